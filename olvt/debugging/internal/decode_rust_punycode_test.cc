// Punycode decoding of Rust identifiers: RFC 3492's samples, the edge cases
// of the delimiter, limits and buffer sizes, and random round trips through
// Python's "punycode" codec.

#include "olvt/debugging/internal/decode_rust_punycode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/debugging/testing/external_tools.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace {

// Bytes written past the buffer would overwrite these.
constexpr char kCanary = '\x5A';
constexpr size_t kSlack = 16;

struct Decoded {
  bool ok;
  std::string text;  // what the buffer holds up to its NUL
};

// Decodes `input` into a buffer of `size` bytes inside a larger canary
// block, and checks the bound and the NUL termination on every call.
Decoded Decode(const std::string& input, size_t size) {
  std::vector<char> block(size + kSlack, kCanary);
  // The input lives in its own allocation without a NUL, so that reading
  // past its end is caught by the address sanitizer.
  std::vector<char> in(input.begin(), input.end());
  char* const end = DecodeRustPunycode(
      {in.data(), in.data() + in.size(), block.data(), block.data() + size});
  for (size_t i = size; i < block.size(); ++i) {
    EXPECT_EQ(block[i], kCanary) << "wrote past the buffer at " << i;
  }
  Decoded result{end != nullptr, ""};
  if (size == 0) {
    EXPECT_EQ(end, nullptr);
    return result;
  }
  const void* nul = std::memchr(block.data(), '\0', size);
  EXPECT_NE(nul, nullptr) << "no NUL in the buffer";
  if (nul == nullptr) return result;
  result.text.assign(
      block.data(),
      static_cast<size_t>(static_cast<const char*>(nul) - block.data()));
  if (end != nullptr) {
    EXPECT_EQ(end, nul);
  }
  return result;
}

Decoded Decode(const std::string& input) { return Decode(input, 1024); }

// RFC 3492's encoder (section 6.3), used only to build inputs of chosen
// shapes for the limit tests; the decoder's oracles are the RFC samples and
// Python.
std::string Encode(const std::vector<uint32_t>& code_points) {
  std::string out;
  for (uint32_t c : code_points) {
    if (c < 0x80) out += static_cast<char>(c);
  }
  size_t handled = out.size();
  const size_t basic = handled;
  if (basic > 0) out += '_';
  uint64_t n = 128, delta = 0, bias = 72;
  auto digit = [](uint64_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
  };
  while (handled < code_points.size()) {
    uint64_t m = UINT64_MAX;
    for (uint32_t c : code_points) {
      if (c >= n && c < m) m = c;
    }
    delta += (m - n) * (handled + 1);
    n = m;
    for (uint32_t c : code_points) {
      if (c < n) ++delta;
      if (c != n) continue;
      uint64_t q = delta;
      for (uint64_t k = 36;; k += 36) {
        const uint64_t t = k <= bias ? 1 : (k >= bias + 26 ? 26 : k - bias);
        if (q < t) break;
        out += digit(t + (q - t) % (36 - t));
        q = (q - t) / (36 - t);
      }
      out += digit(q);
      // Bias adaptation, RFC 3492 section 6.1.
      uint64_t d = handled == basic ? delta / 700 : delta / 2;
      d += d / (handled + 1);
      uint64_t k = 0;
      while (d > 455) {
        d /= 35;
        k += 36;
      }
      bias = k + 36 * d / (d + 38);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

// RFC 3492 section 7.1, samples (A) to (R) (sample (S) holds characters
// that are not identifier characters), with '-' written as '_' in the
// encoded and the decoded text.
TEST(DecodeRustPunycode, DecodesRfc3492Samples) {
  const struct {
    const char* encoded;
    const char* decoded;
  } kSamples[] = {
      // (A)
      {"egbpdaj6bu4bxfgehfvwxn",
       "\xd9\x84\xd9\x8a\xd9\x87\xd9\x85\xd8\xa7\xd8\xa8\xd8\xaa\xd9\x83\xd9"
       "\x84\xd9\x85\xd9\x88\xd8\xb4\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a\xd8\x9f"},
      // (B)
      {"ihqwcrb4cv8a8dqg056pqjye",
       "\xe4\xbb\x96\xe4\xbb\xac\xe4\xb8\xba\xe4\xbb\x80\xe4\xb9\x88\xe4\xb8"
       "\x8d\xe8\xaf\xb4\xe4\xb8\xad\xe6\x96\x87"},
      // (C)
      {"ihqwctvzc91f659drss3x8bo0yb",
       "\xe4\xbb\x96\xe5\x80\x91\xe7\x88\xb2\xe4\xbb\x80\xe9\xba\xbd\xe4\xb8"
       "\x8d\xe8\xaa\xaa\xe4\xb8\xad\xe6\x96\x87"},
      // (D)
      {"Proprostnemluvesky_uyb24dma41a",
       "Pro\xc4\x8dprost\xc4\x9bnemluv\xc3\xad\xc4\x8d"
       "esky"},
      // (E)
      {"4dbcagdahymbxekheh6e0a7fei0b",
       "\xd7\x9c\xd7\x9e\xd7\x94\xd7\x94\xd7\x9d\xd7\xa4\xd7\xa9\xd7\x95\xd7"
       "\x98\xd7\x9c\xd7\x90\xd7\x9e\xd7\x93\xd7\x91\xd7\xa8\xd7\x99\xd7\x9d"
       "\xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa"},
      // (F)
      {"i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd",
       "\xe0\xa4\xaf\xe0\xa4\xb9\xe0\xa4\xb2\xe0\xa5\x8b\xe0\xa4\x97\xe0\xa4"
       "\xb9\xe0\xa4\xbf\xe0\xa4\xa8\xe0\xa5\x8d\xe0\xa4\xa6\xe0\xa5\x80\xe0"
       "\xa4\x95\xe0\xa5\x8d\xe0\xa4\xaf\xe0\xa5\x8b\xe0\xa4\x82\xe0\xa4\xa8"
       "\xe0\xa4\xb9\xe0\xa5\x80\xe0\xa4\x82\xe0\xa4\xac\xe0\xa5\x8b\xe0\xa4"
       "\xb2\xe0\xa4\xb8\xe0\xa4\x95\xe0\xa4\xa4\xe0\xa5\x87\xe0\xa4\xb9\xe0"
       "\xa5\x88\xe0\xa4\x82"},
      // (G)
      {"n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa",
       "\xe3\x81\xaa\xe3\x81\x9c\xe3\x81\xbf\xe3\x82\x93\xe3\x81\xaa\xe6\x97"
       "\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x82\x92\xe8\xa9\xb1\xe3\x81\x97\xe3"
       "\x81\xa6\xe3\x81\x8f\xe3\x82\x8c\xe3\x81\xaa\xe3\x81\x84\xe3\x81\xae"
       "\xe3\x81\x8b"},
      // (H)
      {"989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c",
       "\xec\x84\xb8\xea\xb3\x84\xec\x9d\x98\xeb\xaa\xa8\xeb\x93\xa0\xec\x82"
       "\xac\xeb\x9e\x8c\xeb\x93\xa4\xec\x9d\xb4\xed\x95\x9c\xea\xb5\xad\xec"
       "\x96\xb4\xeb\xa5\xbc\xec\x9d\xb4\xed\x95\xb4\xed\x95\x9c\xeb\x8b\xa4"
       "\xeb\xa9\xb4\xec\x96\xbc\xeb\xa7\x88\xeb\x82\x98\xec\xa2\x8b\xec\x9d"
       "\x84\xea\xb9\x8c"},
      // (I)
      {"b1abfaaepdrnnbgefbaDotcwatmq2g4l",
       "\xd0\xbf\xd0\xbe\xd1\x87\xd0\xb5\xd0\xbc\xd1\x83\xd0\xb6\xd0\xb5\xd0"
       "\xbe\xd0\xbd\xd0\xb8\xd0\xbd\xd0\xb5\xd0\xb3\xd0\xbe\xd0\xb2\xd0\xbe"
       "\xd1\x80\xd1\x8f\xd1\x82\xd0\xbf\xd0\xbe\xd1\x80\xd1\x83\xd1\x81\xd1"
       "\x81\xd0\xba\xd0\xb8"},
      // (J)
      {"PorqunopuedensimplementehablarenEspaol_fmd56a",
       "Porqu\xc3\xa9nopuedensimplementehablarenEspa\xc3\xb1ol"},
      // (K)
      {"TisaohkhngthchnitingVit_kjcr8268qyxafd2f1b9g",
       "T\xe1\xba\xa1isaoh\xe1\xbb\x8dkh\xc3\xb4ngth\xe1\xbb\x83"
       "ch\xe1\xbb\x89n\xc3\xb3iti\xe1\xba\xbfngVi\xe1\xbb\x87t"},
      // (L)
      {"3B_ww4c5e180e575a65lsy2b",
       "3\xe5\xb9\xb4"
       "B\xe7\xb5\x84\xe9\x87\x91\xe5\x85\xab\xe5\x85\x88\xe7\x94\x9f"},
      // (M)
      {"_with_SUPER_MONKEYS_pc58ag80a8qai00g7n9n",
       "\xe5\xae\x89\xe5\xae\xa4\xe5\xa5\x88\xe7\xbe\x8e\xe6\x81\xb5_with_"
       "SUPER_MONKEYS"},
      // (N)
      {"Hello_Another_Way__fc4qua05auwb3674vfr0b",
       "Hello_Another_Way_"
       "\xe3\x81\x9d\xe3\x82\x8c\xe3\x81\x9e\xe3\x82\x8c\xe3\x81\xae\xe5\xa0"
       "\xb4\xe6\x89\x80"},
      // (O)
      {"2_u9tlzr9756bt3uc0v",
       "\xe3\x81\xb2\xe3\x81\xa8\xe3\x81\xa4\xe5\xb1\x8b\xe6\xa0\xb9\xe3\x81"
       "\xae\xe4\xb8\x8b"
       "2"},
      // (P)
      {"MajiKoi5_783gue6qz075azm5e",
       "Maji\xe3\x81\xa7Koi\xe3\x81\x99\xe3\x82\x8b"
       "5\xe7\xa7\x92\xe5\x89\x8d"},
      // (Q)
      {"de_jg4avhby1noc0d",
       "\xe3\x83\x91\xe3\x83\x95\xe3\x82\xa3\xe3\x83\xbc"
       "de\xe3\x83\xab\xe3\x83\xb3\xe3\x83\x90"},
      // (R)
      {"d9juau41awczczp",
       "\xe3\x81\x9d\xe3\x81\xae\xe3\x82\xb9\xe3\x83\x94\xe3\x83\xbc\xe3\x83"
       "\x89\xe3\x81\xa7"},
  };
  for (const auto& sample : kSamples) {
    const Decoded d = Decode(sample.encoded);
    EXPECT_TRUE(d.ok) << sample.encoded;
    EXPECT_EQ(d.text, sample.decoded) << sample.encoded;
  }
}

TEST(DecodeRustPunycode, DecodesShortCasesAndDelimiterForms) {
  const struct {
    const char* encoded;
    const char* decoded;
  } kCases[] = {
      {"", ""},
      {"gdel_5qa",
       "g\xc3\xb6"
       "del"},
      {"tda", "\xc3\xbc"},
      {"abc_", "abc"},
      {"a_b_", "a_b"},
      {"__", "_"},
      {"a__yka", "a_\xc3\xbc"},
      {"gdel_5QA",
       "g\xc3\xb6"
       "del"},  // digits are case-insensitive
  };
  for (const auto& c : kCases) {
    const Decoded d = Decode(c.encoded);
    EXPECT_TRUE(d.ok) << c.encoded;
    EXPECT_EQ(d.text, c.decoded) << c.encoded;
  }
}

TEST(DecodeRustPunycode, RefusesMalformedInput) {
  const char* const kBad[] = {
      "_",          // delimiter at the first position
      "_tda",       // the same, with an encoded part
      "gdel-5qa",   // '-' is not an identifier character
      "g\xc3\xb6",  // nor are non-ASCII bytes
      "a b_",       // nor spaces
      "gdel_5q",    // the input ends inside an integer ("q" continues)
      "b",          // the same for a lone digit above its threshold
  };
  for (const char* bad : kBad) {
    const Decoded d = Decode(bad);
    EXPECT_FALSE(d.ok) << bad;
  }
}

TEST(DecodeRustPunycode, RefusesSurrogatesAndCodePointsBeyondUnicode) {
  EXPECT_EQ(Decode(Encode({0xD7FF})).text, "\xed\x9f\xbf");
  EXPECT_EQ(Decode(Encode({0xE000})).text, "\xee\x80\x80");
  EXPECT_EQ(Decode(Encode({0x10FFFF})).text, "\xf4\x8f\xbf\xbf");
  EXPECT_FALSE(Decode(Encode({0xD800})).ok);
  EXPECT_FALSE(Decode(Encode({0xDFFF})).ok);
  EXPECT_FALSE(Decode(Encode({0x110000})).ok);
  EXPECT_FALSE(Decode(Encode({0x7FFFFFFF})).ok);
}

// A delta whose value would leave 32 bits (and, unchecked, wrap into a
// plausible code point) fails instead; so does any value above 2^30.
TEST(DecodeRustPunycode, FailsOnOverlongIntegersInsteadOfWrapping) {
  const std::string kHuge[] = {std::string(12, 'z'), std::string(40, '9'),
                               "a_" + std::string(30, 'z'),
                               std::string(200, 'z') + "a"};
  for (const std::string& input : kHuge) {
    EXPECT_FALSE(Decode(input).ok) << input;
  }
}

TEST(DecodeRustPunycode, HoldsAtMost256CodePoints) {
  const std::vector<uint32_t> umlaut{0xFC};
  std::vector<uint32_t> basic255(255, 'a'), basic256(256, 'a');
  std::vector<uint32_t> encoded256(256, 0xFC), encoded257(257, 0xFC);

  EXPECT_TRUE(Decode(std::string(256, 'a') + "_", 4096).ok);
  EXPECT_FALSE(Decode(std::string(257, 'a') + "_", 4096).ok);

  std::vector<uint32_t> mixed = basic255;
  mixed.push_back(0xFC);
  const Decoded ok = Decode(Encode(mixed), 4096);
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, std::string(255, 'a') + "\xc3\xbc");
  mixed = basic256;
  mixed.push_back(0xFC);
  EXPECT_FALSE(Decode(Encode(mixed), 4096).ok);

  std::string all_encoded;
  for (int i = 0; i < 256; ++i) all_encoded += "\xc3\xbc";
  const Decoded full = Decode(Encode(encoded256), 4096);
  EXPECT_TRUE(full.ok);
  EXPECT_EQ(full.text, all_encoded);
  EXPECT_FALSE(Decode(Encode(encoded257), 4096).ok);
}

// Every buffer size from 0 to one past the result: only a buffer with room
// for the NUL succeeds, and none is overrun.
TEST(DecodeRustPunycode, ChecksEveryOutputBufferSize) {
  const char* const kInputs[] = {"Proprostnemluvesky_uyb24dma41a",
                                 "ihqwcrb4cv8a8dqg056pqjye", "abc_",
                                 "MajiKoi5_783gue6qz075azm5e", ""};
  for (const char* input : kInputs) {
    const std::string full = Decode(input).text;
    for (size_t size = 0; size <= full.size() + 1; ++size) {
      const Decoded d = Decode(input, size);
      EXPECT_EQ(d.ok, size >= full.size() + 1) << input << " " << size;
      if (d.ok) {
        EXPECT_EQ(d.text, full);
      }
    }
  }
}

// Seeded random strings of identifier characters and code points of all
// lengths, encoded by Python ('-' written as '_') and decoded here.
TEST(DecodeRustPunycode, RoundTripsPythonsEncodings) {
  if (!olvt_test::HavePython()) GTEST_SKIP() << "python3 is not installed";
  std::string oracle;
  ASSERT_TRUE(olvt_test::RunPython(
      "import random, string\n"
      "rng = random.Random(20250814)\n"
      "basic = string.ascii_letters + string.digits + \"_\"\n"
      "def cp():\n"
      "    r = rng.random()\n"
      "    if r < 0.3: return rng.choice(basic)\n"
      "    if r < 0.6: return chr(rng.randrange(0x80, 0x800))\n"
      "    if r < 0.8: return chr(rng.choice([rng.randrange(0x800, 0xD800),"
      " rng.randrange(0xE000, 0x10000)]))\n"
      "    return chr(rng.randrange(0x10000, 0x110000))\n"
      "for _ in range(3000):\n"
      "    n = rng.choice([1, 2, 3, 5, 8, 20, 60, 200, 256])\n"
      "    s = \"\".join(cp() for _ in range(n))\n"
      "    if s[0] == \"_\" and all(c in basic for c in s): continue\n"
      "    e = s.encode(\"punycode\").decode().replace(\"-\", \"_\")\n"
      "    if e.startswith(\"_\"): continue\n"
      "    print(e, s.encode().hex())\n",
      &oracle));
  size_t begin = 0;
  int checked = 0;
  while (begin < oracle.size()) {
    const size_t end = oracle.find('\n', begin);
    ASSERT_NE(end, std::string::npos);
    const std::string line = oracle.substr(begin, end - begin);
    begin = end + 1;
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos);
    const std::string encoded = line.substr(0, space);
    std::string expected;
    for (size_t i = space + 1; i + 1 < line.size(); i += 2) {
      expected += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    }
    const Decoded d = Decode(encoded, 4096);
    ASSERT_TRUE(d.ok) << encoded;
    ASSERT_EQ(d.text, expected) << encoded;
    ASSERT_EQ(Decode(Encode([&] {
                       // The test's own encoder must agree with Python's.
                       std::vector<uint32_t> cps;
                       for (size_t i = 0; i < expected.size();) {
                         const unsigned char b = expected[i];
                         const int len = b < 0x80   ? 1
                                         : b < 0xE0 ? 2
                                         : b < 0xF0 ? 3
                                                    : 4;
                         uint32_t c = len == 1 ? b : b & (0xFF >> (len + 1));
                         for (int j = 1; j < len; ++j) {
                           c = (c << 6) | (expected[i + j] & 0x3F);
                         }
                         cps.push_back(c);
                         i += len;
                       }
                       return cps;
                     }()),
                     4096)
                  .text,
              expected);
    ++checked;
  }
  EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
