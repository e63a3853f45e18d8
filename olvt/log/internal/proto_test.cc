// The log record wire primitives: published encodings, full-buffer
// marking, truncation, nested messages, structured fields and decoding,
// held against protoc where it is installed.
//
// Covers olvt/log/internal/proto.h and structured_proto.h.

#include "olvt/log/internal/proto.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "olvt/log/internal/structured_proto.h"

namespace {

using olvt::Span;
using olvt::log_internal::Encode32Bit;
using olvt::log_internal::Encode64Bit;
using olvt::log_internal::EncodeBytes;
using olvt::log_internal::EncodeBytesTruncate;
using olvt::log_internal::EncodeMessageLength;
using olvt::log_internal::EncodeMessageStart;
using olvt::log_internal::EncodeString;
using olvt::log_internal::EncodeStringTruncate;
using olvt::log_internal::EncodeStructuredProtoField;
using olvt::log_internal::EncodeVarint;
using olvt::log_internal::ProtoField;
using olvt::log_internal::StructuredProtoField;
using olvt::log_internal::WireType;

// A buffer and the view that writes advance over it.
struct Buffer {
  // The filler byte 0xee lets a test tell an untouched byte from a written one. The view points
  // into the vector's storage, so `bytes` must not be resized afterwards and must stay declared
  // before `view`.
  explicit Buffer(size_t n) : bytes(n, '\xee'), view(bytes.data(), n) {}
  // Takes the length from how far the view's start has moved. A failed write empties the view but
  // leaves its start in place, so nothing of that write shows up here.
  std::string Written() const {
    return std::string(bytes.data(), view.data() - bytes.data());
  }
  std::vector<char> bytes;
  Span<char> view;
};

// Renders bytes as two-digit hex separated by single spaces, the form of the tables below.
std::string Hex(std::string_view s) {
  std::string out;
  // Room for two digits, the space and the terminating null.
  char b[4];
  // Reading through unsigned char matters: a negative char would be promoted to a negative int and
  // print as eight digits, such as ffffffee.
  for (unsigned char c : s) {
    std::snprintf(b, sizeof(b), "%02x ", c);
    out += b;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// Oracle: the Protocol Buffers encoding documentation's examples, and the
// encoding's rules for negative int32 (sign-extended, ten bytes).
TEST(ProtoEncodeTest, PublishedVectors) {
  struct Case {
    const char* name;
    std::function<bool(Span<char>*)> write;
    const char* hex;
  } cases[] = {
      {"field 1 = 150", [](Span<char>* b) { return EncodeVarint(1, 150, b); },
       "08 96 01"},
      {"field 2 = testing",
       [](Span<char>* b) { return EncodeString(2, "testing", b); },
       "12 07 74 65 73 74 69 6e 67"},
      {"int32 -1",
       [](Span<char>* b) {
         // Widening to int64 first makes -1 into 64 one bits, which fill nine 7-bit groups and
         // leave one bit for the tenth byte, 01.
         return EncodeVarint(1, static_cast<uint64_t>(int64_t{-1}), b);
       },
       "08 ff ff ff ff ff ff ff ff ff 01"},
      {"tag 7 = 300", [](Span<char>* b) { return EncodeVarint(7, 300, b); },
       "38 ac 02"},
      {"fixed64",
       [](Span<char>* b) { return Encode64Bit(1, 0x0102030405060708, b); },
       "09 08 07 06 05 04 03 02 01"},
      {"fixed32", [](Span<char>* b) { return Encode32Bit(2, 0x01020304, b); },
       "15 04 03 02 01"},
      {"tag 16 needs a two-byte key",
       [](Span<char>* b) { return EncodeVarint(16, 0, b); }, "80 01 00"},
      {"uint64 max",
       [](Span<char>* b) { return EncodeVarint(1, ~uint64_t{0}, b); },
       "08 ff ff ff ff ff ff ff ff ff 01"},
  };
  // To trace one row: tag 7 with wire type 0 gives the key 7 << 3 = 0x38, and 300 = 2 * 128 + 44
  // goes out low group first, as 44 | 0x80 = 0xac and then 02. Tag 16 gives 16 << 3 = 128, which
  // no longer fits in one 7-bit group.
  for (const Case& c : cases) {
    Buffer buf(32);
    ASSERT_TRUE(c.write(&buf.view)) << c.name;
    EXPECT_EQ(Hex(buf.Written()), c.hex) << c.name;
    // The view's start and its size have to move together, or later writes would run past the end
    // of the buffer.
    EXPECT_EQ(buf.view.size(), 32 - buf.Written().size()) << c.name;
  }
}

TEST(ProtoEncodeTest, WriteThatDoesNotFitMarksTheBufferFull) {
  // One byte too few: the field needs a one-byte key and two bytes for 300.
  Buffer buf(2);
  EXPECT_FALSE(EncodeVarint(7, 300, &buf.view));
  EXPECT_EQ(buf.view.size(), 0u);
  // The full mark is a zero size at the unchanged start, so the position still tells where the
  // good output ends.
  EXPECT_EQ(buf.view.data(), buf.bytes.data());
  EXPECT_EQ(buf.bytes[0], '\xee') << "nothing may be written";
  // Every later write fails, even one that would have fitted before.
  EXPECT_FALSE(EncodeVarint(7, 0, &buf.view));
  // Even an empty value needs a key and a length byte, so it cannot succeed in a full view.
  EXPECT_FALSE(EncodeBytes(1, {}, &buf.view));
  EXPECT_FALSE(EncodeBytesTruncate(1, {}, &buf.view));
  // A start that fails is reported by a null placeholder, as there is no bool to return.
  EXPECT_EQ(EncodeMessageStart(1, 5, &buf.view).data(), nullptr);

  // Exactly full is not full-marked by a successful write, but nothing
  // more fits: 8 + 1 bytes for a fixed64 into 9 bytes of room.
  Buffer exact(9);
  EXPECT_TRUE(Encode64Bit(1, 1, &exact.view));
  EXPECT_EQ(exact.view.size(), 0u);
  EXPECT_FALSE(Encode32Bit(1, 1, &exact.view));

  // Each encoder fails one byte short of its size.
  Buffer short_by_one(8);
  EXPECT_FALSE(Encode64Bit(1, 1, &short_by_one.view));
  Buffer bytes_short(8);
  // Seven characters plus key and length make nine bytes. EncodeString does not cut the value to
  // fit, unlike EncodeStringTruncate.
  EXPECT_FALSE(EncodeString(1, "1234567", &bytes_short.view));
  EXPECT_EQ(bytes_short.Written(), "");
}

TEST(ProtoEncodeTest, BytesTruncate) {
  const std::string value(300, 'x');
  struct Case {
    // In the first row, 20 bytes of room less one for the key and one for the length leave 18 =
    // 0x12 characters. Two bytes of room still succeed with an empty value, while one byte fails
    // because the header itself does not fit.
    size_t room;
    size_t value_len;
    const char* header_hex;  // key and length
    size_t payload;
    bool ok;
  } cases[] = {
      {20, 100, "12 12", 18, true},
      {2, 100, "12 00", 0, true},
      {1, 100, "", 0, false},
      // The cut length 127 is padded to the width of min(room, n) = 130.
      {130, 300, "12 ff 00", 127, true},
      {200, 5, "12 05", 5, true},  // fits: not cut, view not full
      {7, 5, "12 05", 5, true},    // fits exactly
  };
  for (const Case& c : cases) {
    Buffer buf(c.room);
    EXPECT_EQ(EncodeStringTruncate(
                  2, std::string_view(value).substr(0, c.value_len), &buf.view),
              c.ok)
        << c.room;
    const std::string w = buf.Written();
    // Each byte takes three characters except the last, which has no space after it: "12 ff 00"
    // has 8 characters, and (8 + 1) / 3 = 3 bytes.
    const size_t header = c.ok ? (std::string(c.header_hex).size() + 1) / 3 : 0;
    // An assertion rather than an expectation, because substr below throws if the output is
    // shorter than the header.
    ASSERT_EQ(w.size(), header + c.payload) << c.room;
    EXPECT_EQ(Hex(w.substr(0, header)), c.header_hex) << c.room;
    EXPECT_EQ(w.substr(header), std::string(c.payload, 'x')) << c.room;
    // A cut or failed write has to leave no room, so that no later field can follow a shortened
    // one.
    if (c.payload < c.value_len || !c.ok) {
      EXPECT_EQ(buf.view.size(), 0u) << c.room;
    }
  }
  Buffer buf(130);
  ASSERT_TRUE(EncodeStringTruncate(2, value, &buf.view));
  EXPECT_FALSE(EncodeVarint(1, 0, &buf.view)) << "a cut write fills the view";
}

TEST(ProtoEncodeTest, MessageStartAndLength) {
  struct Case {
    // The maximum picks the width reserved for the length: 5 fits in one 7-bit group, 300 needs
    // two and 1 << 14 needs three. The final length 3 is padded to that width with continuation
    // bits, as in 83 80 00, so the contents never have to move.
    uint64_t max_size;
    const char* start_hex;
    const char* final_hex;
  } cases[] = {
      {5, "3a 00", "3a 03"},
      {300, "3a 80 00", "3a 83 00"},
      {1 << 14, "3a 80 80 00", "3a 83 80 00"},
  };
  for (const Case& c : cases) {
    constexpr size_t kRoom = 1 << 15;  // larger than every maximum
    Buffer buf(kRoom);
    Span<char> placeholder = EncodeMessageStart(7, c.max_size, &buf.view);
    ASSERT_NE(placeholder.data(), nullptr);
    EXPECT_EQ(Hex(buf.Written()), c.start_hex);
    // Measured before the view is moved past the contents, since Written() counts those too from
    // then on.
    const size_t header = buf.Written().size();
    // Three bytes of contents.
    buf.view = Span<char>(buf.bytes.data() + header + 3, kRoom - header - 3);
    // The length comes from the distance between the placeholder's end and the view's start, so
    // the contents can stay as filler here.
    EncodeMessageLength(placeholder, &buf.view);
    EXPECT_EQ(Hex(buf.Written().substr(0, header)), c.final_hex);
  }
  // The placeholder's width follows the room when that is smaller.
  Buffer small(4);
  Span<char> p = EncodeMessageStart(7, 1000, &small.view);
  EXPECT_EQ(p.size(), 1u);
  // One byte would hold the key but not the length.
  Buffer none(1);
  EXPECT_EQ(EncodeMessageStart(7, 5, &none.view).data(), nullptr);
  EXPECT_EQ(none.view.size(), 0u);
  // A null placeholder, or a view before it, leaves everything alone.
  Buffer buf(8);
  EncodeMessageLength(Span<char>(), &buf.view);
  Span<char> ph = EncodeMessageStart(7, 5, &buf.view);
  // This view starts ahead of the placeholder, so the distance to it would be negative. The
  // placeholder must keep its 00.
  Span<char> before(buf.bytes.data(), 8);
  EncodeMessageLength(ph, &before);
  EXPECT_EQ(Hex(buf.Written()), "3a 00");
}

TEST(ProtoEncodeTest, StructuredFields) {
  struct Case {
    StructuredProtoField::Value value;
    // Field number 8 gives the key 8 << 3 = 0x40 plus the wire type: 40 varint, 41 64-bit, 42
    // length-delimited, 45 32-bit. The same 32 one bits take ten value bytes as int32 but five as
    // uint32, because only the signed value is sign-extended.
    const char* hex;
  } cases[] = {
      {StructuredProtoField::Varint(int32_t{-1}),
       "40 ff ff ff ff ff ff ff ff ff 01"},
      {StructuredProtoField::Varint(uint32_t{0xffffffff}), "40 ff ff ff ff 0f"},
      {StructuredProtoField::Varint(true), "40 01"},
      {StructuredProtoField::Varint(int64_t{-2}),
       "40 fe ff ff ff ff ff ff ff ff 01"},
      {StructuredProtoField::I64(1.0), "41 00 00 00 00 00 00 f0 3f"},
      {StructuredProtoField::I64(int64_t{-1}), "41 ff ff ff ff ff ff ff ff"},
      {StructuredProtoField::I32(1.0f), "45 00 00 80 3f"},
      {StructuredProtoField::I32(int32_t{-2}), "45 fe ff ff ff"},
      {StructuredProtoField::LengthDelimited("ab", 2), "42 02 61 62"},
  };
  for (const Case& c : cases) {
    Buffer buf(32);
    StructuredProtoField field{8, c.value};
    // The size function gives an upper bound, not the exact size. The int32 -1 row reaches it with
    // 1 + 10 = 11 bytes, while "ab" uses 4 of 13.
    EXPECT_LE(c.hex == nullptr ? 0 : (std::string(c.hex).size() + 1) / 3,
              olvt::log_internal::BufferSizeForStructuredProtoField(field));
    ASSERT_TRUE(EncodeStructuredProtoField(field, buf.view));
    EXPECT_EQ(Hex(buf.Written()), c.hex);
  }
  // The field needs five bytes: key, length and three characters.
  Buffer tiny(3);
  EXPECT_FALSE(EncodeStructuredProtoField(
      {8, StructuredProtoField::LengthDelimited("abc", 3)}, tiny.view));
  EXPECT_EQ(tiny.view.size(), 0u);
}

TEST(ProtoDecodeTest, ClampsCutFields) {
  struct Case {
    // The literal before "abcd" is split because a hex escape takes in every hex digit that
    // follows it.
    std::string in;
    uint64_t tag;
    WireType type;
    // For a length-delimited field this is the declared length, 10 in the second row, although
    // four bytes are present. Cut numbers keep the bits that arrived: 04 03 reads as 0x0304, and a
    // lone 0x96 as 0x96 & 0x7f = 0x16.
    uint64_t value;
    std::string bytes;
    // Bytes left in the input afterwards. A cut field uses up the rest, so a decoding loop still
    // ends.
    size_t left;
  } cases[] = {
      {"\x39", 7, WireType::k64Bit, 0, "", 0},
      {std::string("\x3a\x0a"
                   "abcd"),
       7, WireType::kLengthDelimited, 10, "abcd", 0},
      {std::string("\x08\x96\x01\x10", 4), 1, WireType::kVarint, 150, "", 1},
      {"\x15\x04\x03", 2, WireType::k32Bit, 0x0304, "", 0},
      {"\x08\x96", 1, WireType::kVarint, 0x16, "", 0},  // cut varint
      {"\x80", 0, WireType::kVarint, 0, "", 0},         // cut key
  };
  for (const Case& c : cases) {
    Span<const char> in(c.in.data(), c.in.size());
    ProtoField f{};
    ASSERT_TRUE(f.DecodeFrom(&in)) << Hex(c.in);
    EXPECT_EQ(f.tag, c.tag) << Hex(c.in);
    EXPECT_EQ(f.type, c.type) << Hex(c.in);
    EXPECT_EQ(f.value, c.value) << Hex(c.in);
    if (c.type == WireType::kLengthDelimited) {
      EXPECT_EQ(f.bytes_value(), c.bytes);
    }
    EXPECT_EQ(in.size(), c.left) << Hex(c.in);
  }
  Span<const char> empty;
  ProtoField f{};
  // Empty input is the one case here that returns false, which is how a caller knows to stop.
  EXPECT_FALSE(f.DecodeFrom(&empty));
}

TEST(ProtoDecodeTest, OverlongVarintKeepsSixtyFourBitsAndIsConsumed) {
  // Twelve continuation bytes then a terminator: bits past 63 are dropped.
  std::string in = "\x08";
  // These carry 12 * 7 = 84 bits, more than the value can hold.
  for (int i = 0; i < 12; ++i) in += '\xff';
  in += '\x01';
  in += "\x10\x05";
  Span<const char> view(in.data(), in.size());
  ProtoField f{};
  ASSERT_TRUE(f.DecodeFrom(&view));
  EXPECT_EQ(f.value, ~uint64_t{0});
  ASSERT_TRUE(f.DecodeFrom(&view));
  // Reading the next field correctly proves that the excess bytes were skipped and not taken for a
  // new key.
  EXPECT_EQ(f.tag, 2u);
  EXPECT_EQ(f.value, 5u);
}

TEST(ProtoDecodeTest, OtherWireTypesKeepValueAndBytes) {
  const std::string in = "\x0b\x0c";  // wire types 3 and 4
  Span<const char> view(in.data(), in.size());
  ProtoField f{};
  // A nonzero value set beforehand shows whether decoding overwrites it.
  f.value = 42;
  ASSERT_TRUE(f.DecodeFrom(&view));
  EXPECT_EQ(f.tag, 1u);
  EXPECT_EQ(static_cast<int>(f.type), 3);
  EXPECT_EQ(f.value, 42u);
  // Just the key 0x0b is consumed, so the next byte is left to be read as a key of its own.
  EXPECT_EQ(view.size(), 1u);
}

// Random values through every encoder read back unchanged.
TEST(ProtoRoundTripTest, RandomFields) {
  // The fixed seed makes a failing iteration repeatable.
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 2000; ++i) {
    // Ample for every kind: tags below 5000 need at most three key bytes, so the largest varint
    // field takes 13 bytes and the longest string field 3 + 1 + 19 = 23.
    Buffer buf(64);
    const uint64_t tag = rng() % 5000;
    // The random shift spreads the values over all varint widths. Without it nearly all of them
    // would need nine or ten bytes.
    const uint64_t v = rng() >> (rng() % 64);
    const int kind = static_cast<int>(rng() % 4);
    const std::string text(rng() % 20, 'q');
    bool ok = false;
    switch (kind) {
      case 0:
        ok = EncodeVarint(tag, v, &buf.view);
        break;
      case 1:
        ok = Encode64Bit(tag, v, &buf.view);
        break;
      case 2:
        ok = Encode32Bit(tag, static_cast<uint32_t>(v), &buf.view);
        break;
      case 3:
        ok = EncodeString(tag, text, &buf.view);
        break;
    }
    ASSERT_TRUE(ok);
    const std::string w = buf.Written();
    Span<const char> in(w.data(), w.size());
    ProtoField f{};
    ASSERT_TRUE(f.DecodeFrom(&in));
    EXPECT_EQ(f.tag, tag);
    EXPECT_EQ(in.size(), 0u);
    if (kind == 2) {
      // The fixed32 encoder was given just the low half of v.
      EXPECT_EQ(f.value, static_cast<uint32_t>(v));
    } else if (kind == 3) {
      EXPECT_EQ(f.bytes_value(), text);
    } else {
      EXPECT_EQ(f.value, v);
    }
  }
}

// protoc as the oracle of the whole wire format.
class ProtocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shell also returns nonzero when it cannot find the command. Skipping in SetUp keeps the
    // test body from running.
    if (std::system("protoc --version > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "protoc (Debian protobuf-compiler) is not installed";
    }
  }
  // Runs protoc with `args` on `record`; returns its output, or sets ok.
  static std::string Run(const std::string& record, const std::string& args,
                         int* status) {
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/olvt_log_record_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, record.data(), record.size()),
              static_cast<ssize_t>(record.size()));
    close(fd);
    // Error text is merged into the output so that a failed expectation can show it. `args`
    // reaches the shell unquoted.
    const std::string cmd = "protoc " + args + " < " + path + " 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), p)) > 0) out.append(chunk, n);
    *status = pclose(p);
    // Removed after pclose has waited for the command, which reads the file as its input.
    unlink(path);
    return out;
  }
};

// A record as the message builder lays it out: the header fields, then
// values written on a copy of the view through length placeholders and
// committed only when whole; a cut value leaves the buffer full.
std::string BuildRecord(size_t room, int values, bool padded) {
  std::vector<char> bytes(room);
  Span<char> view(bytes.data(), bytes.size());
  // The results of the header writes can be ignored: the first one that does not fit empties the
  // view, so the later ones fail too and the record ends after the last field written.
  EncodeStringTruncate(2, "path/to/main.cc", &view);
  EncodeVarint(3, static_cast<uint64_t>(int64_t{-5}), &view);
  EncodeVarint(4, 1700000000123456789, &view);
  EncodeVarint(5, 950, &view);
  EncodeVarint(6, 4242, &view);
  for (int i = 0; i < values && view.size() != 0; ++i) {
    // Leaving the loop early drops the copy, and with it any half-written value, while `view`
    // still ends at the last complete one.
    Span<char> copy = view;
    const std::string text = "value " + std::to_string(i);
    // A maximum of 300 reserves two length bytes where the room allows, which makes the short
    // lengths padded. A maximum of 40 reserves one.
    Span<char> value = EncodeMessageStart(7, padded ? 300 : 40, &copy);
    if (value.data() == nullptr) break;
    if (i % 3 == 2 &&
        !EncodeStructuredProtoField(
            {8, StructuredProtoField::Varint(int32_t{-i})}, copy)) {
      break;
    }
    Span<char> str =
        EncodeMessageStart(i % 2 ? 6 : 1, padded ? 300 : 20, &copy);
    if (str.data() == nullptr) break;
    // With 50 bytes of room the header fields take 44. The two nested headers use four of the
    // remaining six, so the first value is cut to "va".
    const size_t n = text.size() < copy.size() ? text.size() : copy.size();
    std::copy(text.data(), text.data() + n, copy.data());
    copy = Span<char>(copy.data() + n, copy.size() - n);
    // Both lengths are filled in after the text, since both messages end where the copy now
    // starts.
    EncodeMessageLength(str, &copy);
    EncodeMessageLength(value, &copy);
    view = copy;
    if (n < text.size()) view = Span<char>(view.data(), 0);
  }
  return std::string(bytes.data(), view.data() - bytes.data());
}

TEST_F(ProtocTest, DecodeRawAcceptsRecordsCutAndPadded) {
  for (bool padded : {false, true}) {
    // The sizes stop the record at different places: 8 cuts the file name, 20 has no room for the
    // line, 33 and 34 none for the time, 50 cuts the first value, and 2000 holds all forty.
    for (size_t room : {8, 20, 33, 34, 50, 64, 100, 300, 2000}) {
      const std::string record = BuildRecord(room, 40, padded);
      int status = 0;
      const std::string out = Run(record, "--decode_raw", &status);
      EXPECT_EQ(status, 0) << "room " << room << " padded " << padded << "\n"
                           << out << "\n"
                           << Hex(record);
    }
  }
}

TEST_F(ProtocTest, DecodeWithSchemaGivesExactValues) {
  // The room is large enough for everything, and padding is on so that protoc has to accept
  // two-byte lengths for short messages.
  const std::string record = BuildRecord(4000, 3, true);
  int status = 0;
  const std::string out = Run(record,
                              "--proto_path=" OLVT_TEST_DATA_DIR
                              " --decode=olvttest.LogRecord log_record.proto",
                              &status);
  ASSERT_EQ(status, 0) << out;
  // protoc prints fields by number, so str (1) comes before structured_int32 (8) although the
  // record holds them the other way round.
  EXPECT_EQ(out,
            "file_name: \"path/to/main.cc\"\n"
            "file_line: -5\n"
            "time_nsecs: 1700000000123456789\n"
            "severity: 950\n"
            "thread_id: 4242\n"
            "value {\n  str: \"value 0\"\n}\n"
            "value {\n  literal: \"value 1\"\n}\n"
            "value {\n  str: \"value 2\"\n  structured_int32: -2\n}\n");
}

}  // namespace

namespace {

// Oracle: the width is the number of 7-bit groups the value needs.
TEST(ProtoEncodeTest, VarintSizeAtEveryBoundary) {
  EXPECT_EQ(olvt::log_internal::VarintSize(0), 1u);
  for (int groups = 1; groups <= 10; ++groups) {
    // Ten groups could hold 70 bits, so the count is capped at 64. Shifting a 64-bit value by 64
    // or more is undefined, hence the separate case below.
    const int bits = 7 * groups < 64 ? 7 * groups : 64;
    const uint64_t top = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    EXPECT_EQ(olvt::log_internal::VarintSize(top), static_cast<size_t>(groups));
    // For two groups, 16383 takes two bytes and 16384 takes three. At ten groups top + 1 would
    // wrap to zero.
    if (groups < 10) {
      EXPECT_EQ(olvt::log_internal::VarintSize(top + 1),
                static_cast<size_t>(groups + 1));
    }
  }
}

}  // namespace
