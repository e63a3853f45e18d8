// The profile builder: interning, encoding in the protocol-buffer wire
// format, and the mappings of the loaded objects.

#include "olvt/profiling/internal/profile_builder.h"

#include <elf.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "olvt/base/config.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/scope_guard.h"
#include "olvt/strings/escaping.h"
#include "olvt/strings/str_cat.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace {

// Appends `value` as a base-128 varint, lowest group first.
void AppendVarint(uint64_t value, std::string* out) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

// A field of wire type 0: the tag, then the value as a varint. A negative
// value is its 64-bit two's complement (ten bytes).
void AppendInt(int field, uint64_t value, std::string* out) {
  AppendVarint(static_cast<uint64_t>(field) << 3, out);
  AppendVarint(value, out);
}

// A field of wire type 2: the tag, the length, then the bytes.
void AppendBytes(int field, std::string_view bytes, std::string* out) {
  AppendVarint((static_cast<uint64_t>(field) << 3) | 2, out);
  AppendVarint(bytes.size(), out);
  out->append(bytes.data(), bytes.size());
}

// A dynamic-section pointer as the loader left it: absolute when inside a
// segment (glibc relocates in place), else a load-bias offset (the vDSO's).
uintptr_t DynamicPointer(const struct dl_phdr_info* info, uintptr_t value) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (value >= start && value - start < ph.p_memsz) return value;
  }
  return info->dlpi_addr + value;
}

// Whether [vaddr, vaddr + size) lies inside one loadable segment.
bool InsideLoad(const struct dl_phdr_info* info, uint64_t vaddr,
                uint64_t size) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    if (vaddr >= ph.p_vaddr && vaddr - ph.p_vaddr <= ph.p_memsz &&
        size <= ph.p_memsz - (vaddr - ph.p_vaddr)) {
      return true;
    }
  }
  return false;
}

// The DT_SONAME of an object, or empty when it has none.
std::string SharedObjectName(const struct dl_phdr_info* info) {
  const ElfW(Dyn)* dynamic = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_DYNAMIC) {
      dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr +
                                                   info->dlpi_phdr[i].p_vaddr);
      break;
    }
  }
  if (dynamic == nullptr) return std::string();
  const ElfW(Dyn)* dt_strtab = nullptr;
  const ElfW(Dyn)* dt_strsz = nullptr;
  const ElfW(Dyn)* dt_soname = nullptr;
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_STRTAB) dt_strtab = d;
    if (d->d_tag == DT_STRSZ) dt_strsz = d;
    if (d->d_tag == DT_SONAME) dt_soname = d;
  }
  if (dt_soname == nullptr) return std::string();
  OLVT_RAW_CHECK(dt_strtab != nullptr, "Unexpected nullptr");
  OLVT_RAW_CHECK(dt_strsz != nullptr, "Unexpected nullptr");
  // The name is read up to its NUL but never past the string table's end;
  // the check stays on one line, the line that every compiler reports.
  // clang-format off
  OLVT_RAW_CHECK(dt_soname->d_un.d_val < dt_strsz->d_un.d_val, "Unexpected order");
  // clang-format on
  const char* table = reinterpret_cast<const char*>(
      DynamicPointer(info, static_cast<uintptr_t>(dt_strtab->d_un.d_ptr)));
  const size_t limit = dt_strsz->d_un.d_val - dt_soname->d_un.d_val;
  const char* name = table + dt_soname->d_un.d_val;
  return std::string(name, strnlen(name, limit));
}

// The link /proc/self/exe, or empty when it cannot be read or fills the
// whole buffer (a possibly cut name).
std::string ExecutableName() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(buf) - 1) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

// Rounds `n` up to `align` (a power of two).
bool AlignUp(uint64_t n, uint64_t align, uint64_t* out) {
  if (n > UINT64_MAX - (align - 1)) return false;
  *out = (n + align - 1) & ~(align - 1);
  return true;
}

}  // namespace

std::string GetBuildId(const struct dl_phdr_info* info) {
  std::string build_id;
  bool found = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE || ph.p_memsz == 0) continue;
    // Alignments 0 to 4 pad to 4 bytes and 8 to 8; any other stops.
    uint64_t align;
    if (ph.p_align <= 4) {
      align = 4;
    } else if (ph.p_align == 8) {
      align = 8;
    } else {
      continue;
    }
    // Only notes the loader mapped are read.
    if (!InsideLoad(info, ph.p_vaddr, ph.p_memsz)) continue;
    const char* base =
        reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
    uint64_t pos = 0;
    const uint64_t size = ph.p_memsz;
    // Each note: the 12-byte header, the name, then the descriptor and the
    // next note each at the next multiple of the alignment from the
    // segment's start (for alignment 4 this is the name padded to 4).
    while (size - pos >= 12) {
      uint32_t header[3];
      std::memcpy(header, base + pos, sizeof(header));
      const uint64_t namesz = header[0], descsz = header[1], type = header[2];
      const uint64_t rest = size - pos;
      uint64_t desc_at, next;
      if (namesz > rest - 12 || !AlignUp(12 + namesz, align, &desc_at) ||
          desc_at > rest || descsz > rest - desc_at ||
          !AlignUp(desc_at + descsz, align, &next)) {
        break;
      }
      const char* name = base + pos + 12;
      const char* desc = base + pos + desc_at;
      if (namesz == 4 && type == NT_GNU_BUILD_ID &&
          std::memcmp(name, "GNU", 4) == 0) {
        if (found) return std::string();
        found = true;
        build_id = BytesToHexString(
            std::string_view(desc, static_cast<size_t>(descsz)));
      }
      if (next >= rest) break;
      pos += next;
    }
  }
  return build_id;
}

ProfileBuilder::~ProfileBuilder() = default;

StringId ProfileBuilder::InternString(std::string_view str) {
  if (str.empty()) return 0;
  auto it = strings_.find(str);
  if (it != strings_.end()) return it->second;
  const StringId id = static_cast<StringId>(strings_.size());
  strings_.try_emplace(std::string(str), id);
  return id;
}

LocationId ProfileBuilder::InternLocation(const void* address) {
  const uint64_t key = reinterpret_cast<uintptr_t>(address);
  auto it = locations_.find(key);
  if (it != locations_.end()) return it->second;
  const LocationId id = static_cast<LocationId>(locations_.size()) + 1;
  locations_.try_emplace(key, id);
  return id;
}

void ProfileBuilder::AddSample(
    int64_t value, Span<const void* const> stack,
    Span<const std::pair<StringId, int64_t>> labels) {
  std::string sample;
  AppendInt(2, static_cast<uint64_t>(value), &sample);
  for (const void* frame : stack) {
    const LocationId id = InternLocation(
        reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(frame) - 1));
    AppendInt(1, static_cast<uint64_t>(id), &sample);
  }
  for (const auto& label : labels) {
    std::string encoded;
    AppendInt(1, static_cast<uint64_t>(label.first), &encoded);
    AppendInt(3, static_cast<uint64_t>(label.second), &encoded);
    AppendBytes(3, encoded, &sample);
  }
  samples_.push_back(std::move(sample));
}

void ProfileBuilder::AddSampleType(StringId type, StringId unit) {
  std::string encoded;
  AppendInt(1, static_cast<uint64_t>(type), &encoded);
  AppendInt(2, static_cast<uint64_t>(unit), &encoded);
  sample_types_.push_back(std::move(encoded));
}

uint64_t ProfileBuilder::AddMapping(uint64_t start, uint64_t limit,
                                    uint64_t offset, std::string_view filename,
                                    std::string_view build_id) {
  auto known = mappings_by_start_.find(start);
  if (known != mappings_by_start_.end()) return known->second;
  // The mapping goes in first and its start after: a start recorded
  // without its mapping would name a mapping that does not exist, and a
  // second try would take the start as known.
  mappings_.push_back(Mapping{start, limit, offset, std::string(filename),
                              std::string(build_id)});
  const uint64_t id = mappings_.size();
  base_internal::UndoUnlessCommitted drop_mapping(
      [this] { mappings_.pop_back(); });
  mappings_by_start_.insert({start, id});
  drop_mapping.Commit();
  return id;
}

int ProfileBuilder::OnLoadedObject(struct dl_phdr_info* info, size_t,
                                   void* data) {
  ProfileBuilder* builder = static_cast<ProfileBuilder*>(data);
  const bool first = builder->mappings_.empty();
  bool named = false;
  std::string name;
  bool have_build_id = false;
  std::string build_id;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const uint64_t start = info->dlpi_addr + ph.p_vaddr;
    const uint64_t limit = start + ph.p_memsz;
    if (!named) {
      named = true;
      if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
        name = info->dlpi_name;
      } else if (first) {
        name = ExecutableName();
      } else {
        name = SharedObjectName(info);
      }
      if (!name.empty()) {
        char resolved[PATH_MAX];
        if (realpath(name.c_str(), resolved) != nullptr) name = resolved;
      }
    }
    if (!have_build_id) {
      have_build_id = true;
      build_id = GetBuildId(info);
    }
    builder->AddMapping(start, limit, ph.p_offset, name, build_id);
  }
  return 0;
}

void ProfileBuilder::AddCurrentMappings() {
  dl_iterate_phdr(&ProfileBuilder::OnLoadedObject, this);
}

std::string ProfileBuilder::Emit() && {
  std::string body;
  for (const std::string& type : sample_types_) AppendBytes(1, type, &body);
  for (const std::string& sample : samples_) AppendBytes(2, sample, &body);
  for (size_t i = 0; i < mappings_.size(); ++i) {
    const Mapping& m = mappings_[i];
    std::string encoded;
    AppendInt(1, i + 1, &encoded);
    AppendInt(2, m.start, &encoded);
    AppendInt(3, m.limit, &encoded);
    AppendInt(4, m.offset, &encoded);
    AppendInt(5, static_cast<uint64_t>(InternString(m.filename)), &encoded);
    AppendInt(6, static_cast<uint64_t>(InternString(m.build_id)), &encoded);
    AppendBytes(3, encoded, &body);
  }
  for (const auto& location : locations_) {
    const uint64_t address = location.first;
    std::string encoded;
    AppendInt(1, static_cast<uint64_t>(location.second), &encoded);
    AppendInt(3, address, &encoded);
    if (!mappings_.empty()) {
      // The mapping with the greatest start not above the address.
      auto it = mappings_by_start_.upper_bound(address);
      if (it != mappings_by_start_.begin()) {
        --it;
        const Mapping& m = mappings_[it->second - 1];
        if (m.start <= address && address < m.limit) {
          AppendInt(2, it->second, &encoded);
        }
      }
    }
    AppendBytes(4, encoded, &body);
  }
  std::vector<std::string_view> table(strings_.size());
  for (const auto& entry : strings_) {
    table[static_cast<size_t>(entry.second)] = entry.first;
  }
  std::string profile;
  for (std::string_view s : table) AppendBytes(6, s, &profile);
  AppendInt(7, static_cast<uint64_t>(drop_frames_id_), &body);
  AppendInt(13, static_cast<uint64_t>(comment_id_), &body);
  AppendInt(14, static_cast<uint64_t>(default_sample_type_id_), &body);
  profile.append(body);
  return profile;
}

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
