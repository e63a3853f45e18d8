// The profile builder: exact bytes of small profiles, interning, mappings,
// GNU build ids and sonames, held against protoc and readelf where they are
// installed.

#include "olvt/profiling/internal/profile_builder.h"

#include <elf.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace {

using Label = std::pair<StringId, int64_t>;

const void* Addr(uintptr_t a) { return reinterpret_cast<const void*>(a); }

std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Runs a shell command with `input` on its standard input; returns what it
// prints, and its exit status in *status.
std::string RunWithInput(const std::string& command, const std::string& input,
                         int* status) {
  char path[] = "/tmp/olvt_profile_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  close(fd);
  const std::string cmd = "(" + command + ") < " + path + " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char chunk[512];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), p)) > 0) out.append(chunk, n);
  *status = pclose(p);
  unlink(path);
  return out;
}

std::string RunCommand(const std::string& command) {
  int status = 0;
  return RunWithInput(command, "", &status);
}

bool HaveTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1")
                         .c_str()) == 0;
}

// Typed decoding with protoc and our own schema of the profile fields.
std::string DecodeTyped(const std::string& profile) {
  int status = 0;
  const std::string out =
      RunWithInput(std::string("protoc --proto_path=") + OLVT_TEST_DATA_DIR +
                       " --decode=olvt_profile_test.Profile profile.proto",
                   profile, &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

// The exact bytes of the smallest profiles; hand-derived from the wire
// format (tag = field << 3 | wire type, base-128 varints).
TEST(ProfileBuilderTest, ExactBytesOfSmallProfiles) {
  {
    ProfileBuilder builder;
    EXPECT_EQ(std::move(builder).Emit(),
              Bytes({0x32, 0x00, 0x38, 0x00, 0x68, 0x00, 0x70, 0x00}));
  }
  {
    ProfileBuilder builder;
    const void* stack[] = {Addr(0x1001)};
    builder.AddSample(3, stack, {});
    EXPECT_EQ(builder.InternLocation(Addr(0x1000)), 1);
    EXPECT_EQ(std::move(builder).Emit(),
              Bytes({0x32, 0x00,                                // ""
                     0x12, 0x04, 0x10, 0x03, 0x08, 0x01,        // sample
                     0x22, 0x05, 0x08, 0x01, 0x18, 0x80, 0x20,  // location
                     0x38, 0x00, 0x68, 0x00, 0x70, 0x00}));
  }
}

TEST(ProfileBuilderTest, InterningGivesStableDenseIds) {
  ProfileBuilder builder;
  EXPECT_EQ(builder.InternString(""), 0);
  EXPECT_EQ(builder.InternString("a"), 1);
  EXPECT_EQ(builder.InternString("b"), 2);
  EXPECT_EQ(builder.InternString(std::string("a")), 1);
  EXPECT_EQ(builder.InternString(""), 0);
  // A string with an embedded NUL is its own entry.
  EXPECT_EQ(builder.InternString(std::string_view("a\0", 2)), 3);
  EXPECT_EQ(builder.InternLocation(Addr(0x10)), 1);
  EXPECT_EQ(builder.InternLocation(Addr(0x20)), 2);
  EXPECT_EQ(builder.InternLocation(Addr(0x10)), 1);
  // Many strings: ids stay dense and stable across the table's growth.
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(builder.InternString("s" + std::to_string(i)), 4 + i);
  }
  for (int i = 0; i < 1000; i += 97) {
    EXPECT_EQ(builder.InternString("s" + std::to_string(i)), 4 + i);
  }
}

TEST(ProfileBuilderTest, KnownMappingStartReturnsEarlierId) {
  ProfileBuilder builder;
  EXPECT_EQ(builder.AddMapping(0x1000, 0x2000, 0, "a", "aa"), 1u);
  EXPECT_EQ(builder.AddMapping(0x3000, 0x4000, 0, "b", "bb"), 2u);
  EXPECT_EQ(builder.AddMapping(0x1000, 0x9000, 7, "c", "cc"), 1u);
  const std::string profile = std::move(builder).Emit();
  // The repeated start added nothing: neither its mapping nor its names.
  EXPECT_EQ(profile.find("cc"), std::string::npos);
  EXPECT_NE(profile.find("bb"), std::string::npos);
}

class ProtocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("protoc")) {
      GTEST_SKIP() << "protoc (Debian protobuf-compiler) is not installed";
    }
  }
};

// protoc --decode_raw as the oracle of the wire structure of the two
// smallest profiles.
TEST_F(ProtocTest, DecodeRawStructure) {
  int status = 0;
  EXPECT_EQ(
      RunWithInput("protoc --decode_raw", ProfileBuilder().Emit(), &status),
      "6: \"\"\n7: 0\n13: 0\n14: 0\n");
  EXPECT_EQ(status, 0);
  ProfileBuilder builder;
  const void* stack[] = {Addr(0x1001)};
  builder.AddSample(3, stack, {});
  EXPECT_EQ(
      RunWithInput("protoc --decode_raw", std::move(builder).Emit(), &status),
      "6: \"\"\n"
      "2 {\n  2: 3\n  1: 1\n}\n"
      "4 {\n  1: 1\n  3: 4096\n}\n"
      "7: 0\n13: 0\n14: 0\n");
  EXPECT_EQ(status, 0);
}

// protoc --decode with the schema of the profile as the oracle of every
// field value, including a negative label (ten-byte varint).
TEST_F(ProtocTest, TypedDecodeOfAFullProfile) {
  ProfileBuilder builder;
  const StringId type = builder.InternString("allocations");
  const StringId unit = builder.InternString("count");
  const StringId key = builder.InternString("bytes");
  builder.AddSampleType(type, unit);
  const void* stack[] = {Addr(0x2101), Addr(0x7001)};
  const Label labels[] = {{key, 300}, {key, -1}};
  builder.AddSample(-5, Span<const void* const>(stack, 1), labels);
  builder.AddMapping(0x2000, 0x3000, 0x40, "/lib/x.so", "abcd");
  builder.set_drop_frames_id(builder.InternString("drop"));
  builder.set_comment_id(builder.InternString("note"));
  builder.set_default_sample_type_id(type);
  EXPECT_EQ(DecodeTyped(std::move(builder).Emit()),
            "sample_type {\n  type: 1\n  unit: 2\n}\n"
            "sample {\n  location_id: 1\n  value: -5\n"
            "  label {\n    key: 3\n    num: 300\n  }\n"
            "  label {\n    key: 3\n    num: -1\n  }\n}\n"
            "mapping {\n  id: 1\n  memory_start: 8192\n  memory_limit: 12288\n"
            "  file_offset: 64\n  filename: 6\n  build_id: 7\n}\n"
            "location {\n  id: 1\n  mapping_id: 1\n  address: 8448\n}\n"
            "string_table: \"\"\n"
            "string_table: \"allocations\"\n"
            "string_table: \"count\"\n"
            "string_table: \"bytes\"\n"
            "string_table: \"drop\"\n"
            "string_table: \"note\"\n"
            "string_table: \"/lib/x.so\"\n"
            "string_table: \"abcd\"\n"
            "drop_frames: 4\ncomment: 5\ndefault_sample_type: 1\n");
}

// The mapping of a location: the one with the greatest start not above the
// address, and only while the address is below its limit. protoc decodes.
TEST_F(ProtocTest, LocationMappingBoundaries) {
  struct Case {
    uintptr_t address;
    int mapping;  // 0: none
  } cases[] = {
      {0x1fff, 0}, {0x2000, 1}, {0x2fff, 1}, {0x3000, 0},
      {0x4fff, 0}, {0x5000, 2}, {0x5fff, 2}, {0x6000, 0},
  };
  for (const Case& c : cases) {
    ProfileBuilder builder;
    builder.AddMapping(0x5000, 0x6000, 0, "", "");
    builder.AddMapping(0x2000, 0x3000, 0, "", "");
    // Ids follow the order added: 0x5000 is 1, 0x2000 is 2.
    const int id = c.mapping == 0 ? 0 : 3 - c.mapping;
    const void* stack[] = {Addr(c.address + 1)};
    builder.AddSample(1, stack, {});
    const std::string text = DecodeTyped(std::move(builder).Emit());
    std::string expected = "location {\n  id: 1\n";
    if (id != 0) expected += "  mapping_id: " + std::to_string(id) + "\n";
    expected += "  address: " + std::to_string(c.address) + "\n}\n";
    EXPECT_NE(text.find(expected), std::string::npos)
        << std::hex << c.address << "\n"
        << text;
  }
  // No mappings at all: no mapping id.
  ProfileBuilder builder;
  const void* stack[] = {Addr(0x2001)};
  builder.AddSample(1, stack, {});
  EXPECT_EQ(DecodeTyped(std::move(builder).Emit()).find("mapping_id"),
            std::string::npos);
}

// The mappings of the loaded objects: the test program's own segments and
// build id against readelf -lW and readelf -n of the same file.
TEST_F(ProtocTest, CurrentMappingsMatchReadelf) {
  if (!HaveTool("readelf")) GTEST_SKIP() << "readelf is not installed";
  char exe[4096];
  ASSERT_NE(realpath("/proc/self/exe", exe), nullptr);
  ProfileBuilder builder;
  builder.AddCurrentMappings();
  const std::string text = DecodeTyped(std::move(builder).Emit());

  // The string table and the mappings, from protoc's text.
  std::vector<std::string> strings;
  struct M {
    uint64_t start = 0, limit = 0, offset = 0;
    int64_t filename = 0, build_id = 0;
  };
  std::vector<M> mappings;
  std::istringstream in(text);
  std::string line;
  M* current = nullptr;
  while (std::getline(in, line)) {
    if (line == "mapping {") {
      mappings.emplace_back();
      current = &mappings.back();
    } else if (line == "}") {
      current = nullptr;
    } else if (line.rfind("string_table: \"", 0) == 0) {
      strings.push_back(line.substr(15, line.size() - 16));
    } else if (current != nullptr) {
      std::istringstream fields(line);
      std::string name;
      fields >> name;
      if (name == "memory_start:") fields >> current->start;
      if (name == "memory_limit:") fields >> current->limit;
      if (name == "file_offset:") fields >> current->offset;
      if (name == "filename:") fields >> current->filename;
      if (name == "build_id:") fields >> current->build_id;
    }
  }
  ASSERT_FALSE(mappings.empty());
  // The main program comes first, named through /proc/self/exe.
  const std::string main_name = strings.at(mappings[0].filename);
  EXPECT_EQ(main_name, exe);
  std::vector<M> own;
  for (const M& m : mappings) {
    if (strings.at(m.filename) == main_name) own.push_back(m);
  }

  // readelf -lW: the LOAD segments, offset, virtual address and size.
  const std::string segments =
      RunCommand(std::string("readelf -lW ") + exe + " | grep '^  LOAD'");
  std::istringstream seg(segments);
  std::vector<std::vector<uint64_t>> loads;
  while (std::getline(seg, line)) {
    std::istringstream f(line);
    std::string kind, offset, vaddr, paddr, filesz, memsz;
    f >> kind >> offset >> vaddr >> paddr >> filesz >> memsz;
    loads.push_back({std::stoull(offset, nullptr, 16),
                     std::stoull(vaddr, nullptr, 16),
                     std::stoull(memsz, nullptr, 16)});
  }
  ASSERT_EQ(own.size(), loads.size()) << segments;
  const uint64_t bias = own[0].start - loads[0][1];
  for (size_t i = 0; i < loads.size(); ++i) {
    EXPECT_EQ(own[i].offset, loads[i][0]);
    EXPECT_EQ(own[i].start, bias + loads[i][1]);
    EXPECT_EQ(own[i].limit, bias + loads[i][1] + loads[i][2]);
  }

  // readelf -n: the GNU build id, or none.
  std::string id = RunCommand(std::string("readelf -n ") + exe +
                              " | sed -n 's/^ *Build ID: *//p'");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  for (const M& m : own) EXPECT_EQ(strings.at(m.build_id), id);
}

// A synthetic loaded object: program headers and segment bytes in one
// buffer, with the buffer's address as the load bias.
class FakeObject {
 public:
  FakeObject() : image_(4096, '\0') {}

  // Places `bytes` at `vaddr` in the image.
  void Put(uint64_t vaddr, const std::string& bytes) {
    std::memcpy(&image_[vaddr], bytes.data(), bytes.size());
  }
  void AddHeader(uint32_t type, uint64_t vaddr, uint64_t memsz,
                 uint64_t align = 4) {
    ElfW(Phdr) ph{};
    ph.p_type = type;
    ph.p_vaddr = vaddr;
    ph.p_offset = vaddr;
    ph.p_memsz = memsz;
    ph.p_filesz = memsz;
    ph.p_align = align;
    headers_.push_back(ph);
  }
  dl_phdr_info* info(const char* name = "") {
    info_ = dl_phdr_info{};
    info_.dlpi_addr = reinterpret_cast<ElfW(Addr)>(image_.data());
    info_.dlpi_name = name;
    info_.dlpi_phdr = headers_.data();
    info_.dlpi_phnum = static_cast<ElfW(Half)>(headers_.size());
    return &info_;
  }
  uint64_t base() const { return reinterpret_cast<uintptr_t>(image_.data()); }

 private:
  alignas(8) std::string image_;
  std::vector<ElfW(Phdr)> headers_;
  dl_phdr_info info_;
};

// A note in the standard layout: the 12-byte header and the name, then the
// descriptor and the end each at a multiple of `align` from the note's
// start (the layout readelf -n and the linkers use).
std::string Note(const std::string& name, const std::string& desc,
                 uint32_t type, size_t align = 4) {
  auto pad = [align](std::string s) {
    s.resize((s.size() + align - 1) / align * align, '\0');
    return s;
  };
  uint32_t header[3] = {static_cast<uint32_t>(name.size()),
                        static_cast<uint32_t>(desc.size()), type};
  return pad(
      pad(std::string(reinterpret_cast<const char*>(header), 12) + name) +
      desc);
}

const std::string kGnu("GNU\0", 4);

// Build ids from synthetic note segments; the expected text is the
// descriptor in lower-case hex.
TEST(BuildIdTest, NoteWalkCases) {
  const std::string id1 = Note(kGnu, "\x01\xab\xcd", NT_GNU_BUILD_ID);
  const std::string id2 = Note(kGnu, "\x02\x02", NT_GNU_BUILD_ID);
  const std::string other = Note("XY", "\xff\xff\xff", 1);
  std::string truncated = Note(kGnu, "\x09\x09", NT_GNU_BUILD_ID);
  truncated[4] = 100;  // descriptor runs past the segment
  struct Case {
    const char* what;
    std::string notes;
    uint64_t align;
    bool inside_load;
    std::string expected;
  } cases[] = {
      {"one note", id1, 4, true, "01abcd"},
      {"after a foreign note", other + id1, 4, true, "01abcd"},
      {"two build ids", id1 + id2, 4, true, ""},
      {"alignment 0 counts as 4", id1, 0, true, "01abcd"},
      {"alignment 1 counts as 4", id1, 1, true, "01abcd"},
      {"alignment 8", Note(kGnu, "\x01\xab\xcd", NT_GNU_BUILD_ID, 8), 8, true,
       "01abcd"},
      {"alignment 8 after a property note",
       Note(kGnu, std::string(16, '\x11'), 5, 8) +
           Note(kGnu, "\x01\xab\xcd", NT_GNU_BUILD_ID, 8),
       8, true, "01abcd"},
      {"alignment 16 stops", id1, 16, true, ""},
      {"note outside every load", id1, 4, false, ""},
      {"malformed note stops", truncated + id1, 4, true, ""},
      {"name size 3", Note("GNU", "\x01", NT_GNU_BUILD_ID), 4, true, ""},
  };
  for (const Case& c : cases) {
    FakeObject object;
    object.Put(0x100, c.notes);
    if (c.inside_load) object.AddHeader(PT_LOAD, 0, 0x800);
    object.AddHeader(PT_NOTE, 0x100, c.notes.size(), c.align);
    EXPECT_EQ(GetBuildId(object.info()), c.expected) << c.what;
  }
}

// An object without a name from the loader, met after the first: its
// DT_SONAME names it, with DT_STRTAB either relocated (absolute) or an
// offset from the bias.
TEST(SonameTest, NamesObjectFromDynamicSection) {
  for (bool absolute : {true, false}) {
    FakeObject object;
    object.AddHeader(PT_LOAD, 0, 0x1000);
    object.AddHeader(PT_DYNAMIC, 0x200, 0x100);
    object.Put(0x300, std::string("\0libfake.so.7\0", 14));
    ElfW(Dyn) dyn[4] = {};
    dyn[0].d_tag = DT_STRTAB;
    dyn[0].d_un.d_ptr = absolute ? object.base() + 0x300 : 0x300;
    dyn[1].d_tag = DT_STRSZ;
    dyn[1].d_un.d_val = 14;
    dyn[2].d_tag = DT_SONAME;
    dyn[2].d_un.d_val = 1;
    dyn[3].d_tag = DT_NULL;
    object.Put(0x200,
               std::string(reinterpret_cast<const char*>(dyn), sizeof(dyn)));
    ProfileBuilder builder;
    builder.AddMapping(1, 2, 0, "first", "");
    ProfileBuilder::OnLoadedObject(object.info(), sizeof(dl_phdr_info),
                                   &builder);
    const std::string profile = std::move(builder).Emit();
    EXPECT_NE(profile.find(std::string("\x32\x0clibfake.so.7", 14)),
              std::string::npos)
        << absolute;
  }
}

// The three fatal checks on the dynamic section of an unnamed object.
TEST(SonameDeathTest, MalformedDynamicSection) {
  struct Case {
    bool strtab, strsz;
    uint64_t soname_offset;
    const char* message;
  } cases[] = {
      {false, true, 1,
       "\\[profile_builder.cc : 98\\] RAW: Check dt_strtab != nullptr "
       "failed: Unexpected nullptr"},
      {true, false, 1,
       "\\[profile_builder.cc : 99\\] RAW: Check dt_strsz != nullptr "
       "failed: Unexpected nullptr"},
      {true, true, 14,
       "\\[profile_builder.cc : 103\\] RAW: Check dt_soname->d_un.d_val < "
       "dt_strsz->d_un.d_val failed: Unexpected order"},
  };
  for (const Case& c : cases) {
    FakeObject object;
    object.AddHeader(PT_LOAD, 0, 0x1000);
    object.AddHeader(PT_DYNAMIC, 0x200, 0x100);
    std::vector<ElfW(Dyn)> dyn;
    if (c.strtab) dyn.push_back({DT_STRTAB, {0x300}});
    if (c.strsz) dyn.push_back({DT_STRSZ, {14}});
    dyn.push_back({DT_SONAME, {c.soname_offset}});
    dyn.push_back({DT_NULL, {0}});
    object.Put(0x200, std::string(reinterpret_cast<const char*>(dyn.data()),
                                  dyn.size() * sizeof(ElfW(Dyn))));
    ProfileBuilder builder;
    builder.AddMapping(1, 2, 0, "first", "");
    EXPECT_DEATH(ProfileBuilder::OnLoadedObject(object.info(),
                                                sizeof(dl_phdr_info), &builder),
                 c.message);
  }
}

}  // namespace
}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
