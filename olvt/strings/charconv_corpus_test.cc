// Every line of the public parse-number-fxx corpus (testdata/, Apache-2.0,
// see its LICENSE) must parse to exactly the listed float32 and float64 bits.
// Where the listed value is infinity and the text is a finite number,
// from_chars stores the largest finite value and reports
// result_out_of_range instead.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>

#include "gtest/gtest.h"
#include "olvt/strings/charconv.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

const char* const kFiles[] = {
    "exhaustive-float16.txt", "freetype-2-7.txt",    "google-wuffs.txt",
    "lemire-fast-float.txt",  "more-test-cases.txt", "tencent-rapidjson.txt",
};

std::string CorpusDir() {
  return std::string(OLVT_TEST_DATA_DIR) + "/parse-number-fxx/";
}

template <typename T, typename Bits>
void CheckLine(const std::string& text, Bits expected, Bits infinity, Bits max,
               int* failures) {
  T value = 0;
  const from_chars_result r =
      olvt::from_chars(text.data(), text.data() + text.size(), value);
  Bits bits;
  std::memcpy(&bits, &value, sizeof(bits));
  bool ok = r.ptr == text.data() + text.size();
  if (expected == infinity) {
    ok = ok && bits == max && r.ec == std::errc::result_out_of_range;
  } else if (expected == 0) {
    ok = ok && bits == 0 &&
         (r.ec == std::errc() || r.ec == std::errc::result_out_of_range);
  } else {
    ok = ok && bits == expected && r.ec == std::errc();
  }
  if (!ok && ++*failures <= 20) {
    ADD_FAILURE() << text << ": got bits " << std::hex << bits << ", want "
                  << expected << std::dec << ", ec " << static_cast<int>(r.ec);
  }
}

TEST(CharconvCorpus, EveryLineGivesTheListedBits) {
  int lines = 0;
  int failures = 0;
  for (const char* name : kFiles) {
    std::ifstream in(CorpusDir() + name);
    ASSERT_TRUE(in.is_open()) << CorpusDir() + name;
    std::string line;
    while (std::getline(in, line)) {
      // Columns: f16 (4 hex digits), f32 (8), f64 (16), then the text.
      ASSERT_GT(line.size(), 31u) << name << ": " << line;
      const uint32_t f32 =
          static_cast<uint32_t>(std::stoul(line.substr(5, 8), nullptr, 16));
      const uint64_t f64 = std::stoull(line.substr(14, 16), nullptr, 16);
      const std::string text = line.substr(31);
      CheckLine<float, uint32_t>(text, f32, 0x7F800000u, 0x7F7FFFFFu,
                                 &failures);
      CheckLine<double, uint64_t>(text, f64, 0x7FF0000000000000u,
                                  0x7FEFFFFFFFFFFFFFu, &failures);
      ++lines;
    }
  }
  EXPECT_EQ(failures, 0) << "of " << lines << " lines";
  // The six files hold tens of thousands of lines; an empty read would
  // prove nothing.
  EXPECT_GT(lines, 10000);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
