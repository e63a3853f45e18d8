// The published CRC-32C functions against published vectors (RFC 3720
// appendix B.4, the CRC-32/ISCSI check value) and against a golden table
// made by crcmod's predefined 'crc-32c' (testdata/gen_crc32c_golden.py),
// which the last test regenerates with crcmod where it is installed.

#include "olvt/crc/crc32c.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/crc/internal/crc32c.h"
#include "olvt/crc/testing/bitwise_crc32c.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using crc_internal::UnextendCrc32cByZeroes;

// Rows run from length 0 to this length inclusive, so the table holds 1101 of them.
constexpr size_t kGoldenMaxLength = 1100;
// Eight consecutive start offsets put the first byte at every address modulo 8.
constexpr size_t kGoldenOffsets = 8;

std::string GoldenPath() {
  return std::string(OLVT_TEST_DATA_DIR) + "/crc32c_golden.txt";
}

// Holds the parsed table. Line kinds other than the three parsed in LoadGolden are ignored.
struct Golden {
  // data[length][offset]
  std::vector<std::vector<crc32c_t>> data;
  // Each pair is a run length and the CRC of that many zero bytes.
  std::vector<std::pair<size_t, crc32c_t>> zeros;
  // The CRC of the first `length` buffer bytes, taken from offset 0, followed by `zeros` zero
  // bytes.
  struct DataZeros {
    size_t length;
    size_t zeros;
    crc32c_t crc;
  };
  std::vector<DataZeros> data_zeros;
};

// std::stoul throws when the text holds no hex digits, so a line that lacks its CRC field ends in
// an exception and not in a zero CRC.
crc32c_t ParseHex(const std::string& s) {
  return crc32c_t{static_cast<uint32_t>(std::stoul(s, nullptr, 16))};
}

// Parses the file on the first call and keeps the result for the whole process; the object is
// never deleted, so references to it stay valid. A file that cannot be opened yields an empty
// Golden, which SetUp turns into a test failure.
const Golden& LoadGolden() {
  static const Golden* golden = [] {
    auto* g = new Golden;
    std::ifstream in(GoldenPath());
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string kind;
      fields >> kind;
      if (kind == "data") {
        size_t length;
        fields >> length;
        std::vector<crc32c_t> row;
        std::string hex;
        while (fields >> hex) row.push_back(ParseHex(hex));
        // A row is kept only when its length equals the number of rows so far, which makes the
        // index the length. If row 2 is missing, row 3 arrives while the size is 2 and is dropped,
        // as is every longer one, and the size check in SetUp fails.
        if (g->data.size() == length) g->data.push_back(row);
      } else if (kind == "zeros") {
        size_t n;
        std::string hex;
        fields >> n >> hex;
        g->zeros.emplace_back(n, ParseHex(hex));
      } else if (kind == "datazeros") {
        Golden::DataZeros dz;
        std::string hex;
        fields >> dz.length >> dz.zeros >> hex;
        dz.crc = ParseHex(hex);
        g->data_zeros.push_back(dz);
      }
    }
    return g;
  }();
  return *golden;
}

// The golden CRCs hold only for these exact bytes. The size is 1100 + 8 = 1108, so the longest
// piece at the last offset, bytes 7 to 1106, still fits.
const std::string& Buffer() {
  static const std::string* buffer = new std::string(
      crc_testing::SeededBuffer(kGoldenMaxLength + kGoldenOffsets));
  return *buffer;
}

class Crc32cGolden : public ::testing::Test {
 protected:
  // Crc() indexes the table unchecked, so its shape is asserted first; a fatal failure here keeps
  // the test body from running.
  void SetUp() override {
    const Golden& g = LoadGolden();
    ASSERT_EQ(g.data.size(), kGoldenMaxLength + 1) << GoldenPath();
    for (const auto& row : g.data) ASSERT_EQ(row.size(), kGoldenOffsets);
    ASSERT_FALSE(g.zeros.empty());
    ASSERT_FALSE(g.data_zeros.empty());
  }
  // The CRC of `length` buffer bytes from `offset`, from the table.
  static crc32c_t Crc(size_t offset, size_t length) {
    return LoadGolden().data[length][offset];
  }
  // The view points into the static buffer and so outlives the call. substr would silently shorten
  // a piece running past the end, so offset + length must stay within 1108.
  static std::string_view Bytes(size_t offset, size_t length) {
    return std::string_view(Buffer()).substr(offset, length);
  }
};

// The usage example of crc32c.h.
TEST(Crc32c, HeaderExample) {
  olvt::crc32c_t a = olvt::ComputeCrc32c("hello, ");
  olvt::crc32c_t b = olvt::ComputeCrc32c("world");
  // The 5 is the length of "world", the second piece; the first piece's length is not needed.
  olvt::crc32c_t ab = olvt::ConcatCrc32c(a, b, 5);
  EXPECT_EQ(ab, olvt::ComputeCrc32c("hello, world"));
  const std::string src = "copied";
  std::string dest(src.size(), '\0');
  olvt::crc32c_t copied = olvt::MemcpyCrc32c(&dest[0], src.data(), src.size());
  EXPECT_EQ(copied, olvt::ComputeCrc32c(src));
  EXPECT_EQ(dest, src);
}

TEST(Crc32c, Rfc3720Vectors) {
  std::string zeros(32, '\0');
  std::string ones(32, '\xff');
  std::string up(32, '\0');
  std::string down(32, '\0');
  for (int i = 0; i < 32; ++i) {
    up[i] = static_cast<char>(i);
    down[i] = static_cast<char>(31 - i);
  }
  // An iSCSI SCSI Read (10) command PDU.
  const unsigned char pdu[48] = {
      0x01, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00,
      0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x18, 0x28, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // The RFC prints each CRC least significant byte first.
  EXPECT_EQ(ComputeCrc32c(zeros), crc32c_t{0x8a9136aa});
  EXPECT_EQ(ComputeCrc32c(ones), crc32c_t{0x62a8ab43});
  EXPECT_EQ(ComputeCrc32c(up), crc32c_t{0x46dd794e});
  EXPECT_EQ(ComputeCrc32c(down), crc32c_t{0x113fdb5c});
  EXPECT_EQ(ComputeCrc32c(std::string_view(reinterpret_cast<const char*>(pdu),
                                           sizeof(pdu))),
            crc32c_t{0xd9963a56});
  // A CRC of 0 is that of the empty message, so extending it by 32 zeros must give the first
  // vector's value without reading any bytes.
  EXPECT_EQ(ExtendCrc32cByZeroes(crc32c_t{0}, 32), crc32c_t{0x8a9136aa});
}

TEST(Crc32c, CheckValueAndShortStrings) {
  // The CRC-32/ISCSI check value of the catalogue of parametrised CRCs.
  EXPECT_EQ(ComputeCrc32c("123456789"), crc32c_t{0xe3069283});
  // With no input the two inversions cancel, which leaves 0.
  EXPECT_EQ(ComputeCrc32c(""), crc32c_t{0});
  EXPECT_EQ(ComputeCrc32c("a"), crc32c_t{0xc1d04330});
  EXPECT_EQ(ComputeCrc32c("abc"), crc32c_t{0x364b3fb7});
  EXPECT_EQ(ExtendCrc32c(ComputeCrc32c("1234"), "56789"), crc32c_t{0xe3069283});
}

TEST_F(Crc32cGolden, EveryLengthAndOffset) {
  for (size_t length = 0; length <= kGoldenMaxLength; ++length) {
    for (size_t offset = 0; offset < kGoldenOffsets; ++offset) {
      ASSERT_EQ(ComputeCrc32c(Bytes(offset, length)), Crc(offset, length))
          << "length " << length << " offset " << offset;
    }
  }
}

TEST_F(Crc32cGolden, ZeroRuns) {
  for (const auto& [n, crc] : LoadGolden().zeros) {
    ASSERT_EQ(ExtendCrc32cByZeroes(crc32c_t{0}, n), crc) << n;
    ASSERT_EQ(UnextendCrc32cByZeroes(crc, n), crc32c_t{0}) << n;
    // Longer runs are checked only through the zero extension, which needs no buffer of that size.
    if (n <= 65536) {
      ASSERT_EQ(ComputeCrc32c(std::string(n, '\0')), crc) << n;
    }
  }
}

TEST_F(Crc32cGolden, DataFollowedByZeroes) {
  for (const Golden::DataZeros& dz : LoadGolden().data_zeros) {
    const crc32c_t a = Crc(0, dz.length);
    EXPECT_EQ(ExtendCrc32cByZeroes(a, dz.zeros), dz.crc)
        << dz.length << " + " << dz.zeros;
    EXPECT_EQ(UnextendCrc32cByZeroes(dz.crc, dz.zeros), a);
    // The zero run as the second piece of a concatenation.
    const crc32c_t zeros = ExtendCrc32cByZeroes(crc32c_t{0}, dz.zeros);
    // A zero run has a nonzero CRC of its own because of the inversions, so this takes a different
    // route to the same value as the direct extension.
    EXPECT_EQ(ConcatCrc32c(a, zeros, dz.zeros), dz.crc);
    EXPECT_EQ(RemoveCrc32cSuffix(dz.crc, zeros, dz.zeros), a);
    EXPECT_EQ(RemoveCrc32cPrefix(a, dz.crc, dz.zeros), zeros);
  }
}

// A = buffer[offset, offset + k), B = the n - k bytes after it: pieces
// whose CRCs all come from the crcmod table (B starts within the table's
// eight offsets), combined and taken apart.
TEST_F(Crc32cGolden, SplitsConcatenateAndComeApart) {
  for (size_t offset = 0; offset < kGoldenOffsets; ++offset) {
    // B starts at offset + k, which must itself be one of the table's columns: offset 3 allows k
    // from 0 to 4.
    for (size_t k = 0; offset + k < kGoldenOffsets; ++k) {
      // k reaches at most 7, so the smallest n of 7 keeps n - k from wrapping; n = 7 with k = 7
      // gives an empty B.
      for (size_t n : {7u, 8u, 15u, 16u, 17u, 100u, 257u, 1000u, 1092u}) {
        const crc32c_t a = Crc(offset, k);
        const crc32c_t b = Crc(offset + k, n - k);
        const crc32c_t ab = Crc(offset, n);
        ASSERT_EQ(ConcatCrc32c(a, b, n - k), ab)
            << offset << " " << n << " " << k;
        ASSERT_EQ(RemoveCrc32cPrefix(a, ab, n - k), b) << n << " " << k;
        ASSERT_EQ(RemoveCrc32cSuffix(ab, b, n - k), a) << n << " " << k;
      }
    }
  }
  // Every split of one long row, with the pieces computed here.
  const size_t n = kGoldenMaxLength;
  const crc32c_t ab = Crc(0, n);
  for (size_t k = 0; k <= n; ++k) {
    const crc32c_t a = Crc(0, k);
    // B now starts anywhere in the buffer, beyond the eight offsets of the table, so its CRC
    // cannot be looked up.
    const crc32c_t b = ComputeCrc32c(Bytes(k, n - k));
    ASSERT_EQ(ConcatCrc32c(a, b, n - k), ab) << k;
    ASSERT_EQ(RemoveCrc32cPrefix(a, ab, n - k), b) << k;
    ASSERT_EQ(RemoveCrc32cSuffix(ab, b, n - k), a) << k;
  }
}

TEST(Crc32c, EmptyPiecesChangeNothing) {
  const crc32c_t a = ComputeCrc32c("some bytes");
  EXPECT_EQ(ConcatCrc32c(a, crc32c_t{0}, 0), a);
  // A zero register stays zero over zero bytes, so the 10-byte length of the second piece has no
  // effect and a comes back unchanged.
  EXPECT_EQ(ConcatCrc32c(crc32c_t{0}, a, 10), a);
  EXPECT_EQ(RemoveCrc32cSuffix(a, crc32c_t{0}, 0), a);
  // With B empty, A and AB are the same message, and the two equal CRCs cancel to 0, the CRC of
  // nothing.
  EXPECT_EQ(RemoveCrc32cPrefix(a, a, 0), crc32c_t{0});
  EXPECT_EQ(ExtendCrc32c(a, ""), a);
  EXPECT_EQ(ExtendCrc32cByZeroes(a, 0), a);
  EXPECT_EQ(UnextendCrc32cByZeroes(a, 0), a);
}

// Lengths too large to feed: the published functions keep the raw
// engine's algebra (removal undoes extension; a run splits anywhere).
TEST(Crc32c, HugeZeroRunsObeyTheAlgebra) {
  // The fixed seed makes every run test the same values.
  std::mt19937_64 rng(11);
  for (int i = 0; i < 200; ++i) {
    const crc32c_t c{static_cast<uint32_t>(rng())};
    const size_t n = static_cast<size_t>(rng());
    // n | 1 is never zero, so the modulus is always defined, and a never exceeds n, so n - a below
    // cannot wrap. For n = 6 the modulus is 7 and a is 0 to 6.
    const size_t a = static_cast<size_t>(rng() % (n | 1));
    const crc32c_t whole = ExtendCrc32cByZeroes(c, n);
    ASSERT_EQ(UnextendCrc32cByZeroes(whole, n), c);
    ASSERT_EQ(ExtendCrc32cByZeroes(ExtendCrc32cByZeroes(c, a), n - a), whole);
  }
  // The largest length has every bit set, so each power of two in the length takes part.
  const size_t kMax = ~size_t{0};
  EXPECT_EQ(
      UnextendCrc32cByZeroes(ExtendCrc32cByZeroes(crc32c_t{5}, kMax), kMax),
      crc32c_t{5});
}

TEST(Crc32c, TextForms) {
  std::ostringstream os;
  // The second value shows that leading zeros are kept: always eight digits.
  os << crc32c_t{0xe3069283} << ' ' << crc32c_t{0x1a};
  EXPECT_EQ(os.str(), "e3069283 0000001a");
  // Append taking a string_view is all that OlvtStringify asks of a sink.
  struct Sink {
    void Append(std::string_view s) { text.append(s.data(), s.size()); }
    std::string text;
  } sink;
  // The function is a friend defined inside crc32c_t, so it is found only through its argument's
  // type.
  OlvtStringify(sink, crc32c_t{0xd9963a56});
  EXPECT_EQ(sink.text, "d9963a56");
  EXPECT_EQ(static_cast<uint32_t>(crc32c_t{7}), 7u);
  EXPECT_NE(crc32c_t{7}, crc32c_t{8});
}

// Regenerates the golden table with crcmod and compares it with the
// committed one, so that the table is crcmod's and not ours.
TEST(Crc32cGoldenFile, IsWhatCrcmodComputes) {
  const std::string script =
      std::string(OLVT_TEST_DATA_DIR) + "/gen_crc32c_golden.py";
  std::string python;
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    // Importing the module, not just starting Python, is the probe: an interpreter without crcmod
    // exits nonzero and the next candidate is tried.
    const std::string probe =
        std::string(candidate) + " -c 'import crcmod.predefined' 2>/dev/null";
    if (std::system(probe.c_str()) == 0) {
      python = candidate;
      break;
    }
  }
  if (python.empty()) {
    GTEST_SKIP() << "python3 with crcmod (Debian python3-crcmod) not found";
  }
  FILE* pipe = popen((python + " " + script).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string generated;
  char chunk[4096];
  size_t got;
  // Reads to the end of the output before pclose, so the script can finish writing and its exit
  // status is meaningful.
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
    generated.append(chunk, got);
  }
  ASSERT_EQ(pclose(pipe), 0);
  std::ifstream in(GoldenPath());
  std::stringstream committed;
  committed << in.rdbuf();
  // The comparison is byte for byte, so line order and whitespace count as well as the CRCs.
  EXPECT_EQ(generated, committed.str());
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
