// OS seed material, the salt and the seed mixing hash. The hash's expected
// words come from a separate Python rendering of O'Neill's seed_seq_fe
// mixing steps.

#include "olvt/random/internal/seed_material.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {
namespace {

TEST(ReadSeedMaterialFromOSEntropy, NullSpanIsFalseEmptySpanTrue) {
  EXPECT_FALSE(ReadSeedMaterialFromOSEntropy(Span<uint32_t>()));
  EXPECT_FALSE(ReadSeedMaterialFromOSEntropy(Span<uint32_t>(nullptr, 4)));
  uint32_t word = 0x12345678;
  EXPECT_TRUE(ReadSeedMaterialFromOSEntropy(Span<uint32_t>(&word, 0)));
  EXPECT_EQ(word, 0x12345678u);  // nothing read
}

TEST(ReadSeedMaterialFromOSEntropy, FillsTheWholeSpan) {
  // Two reads of 2048 bytes agree nowhere but by chance.
  std::vector<uint32_t> a(512, 0), b(512, 0);
  ASSERT_TRUE(ReadSeedMaterialFromOSEntropy(Span<uint32_t>(a)));
  ASSERT_TRUE(ReadSeedMaterialFromOSEntropy(Span<uint32_t>(b)));
  int zero_words = 0, equal_words = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    zero_words += a[i] == 0;
    equal_words += a[i] == b[i];
  }
  EXPECT_LT(zero_words, 3);
  EXPECT_LT(equal_words, 3);
  EXPECT_NE(a.back(), 0u);
}

TEST(MixIntoSeedMaterial, MatchesTheSeedSeqFeHash) {
  struct Case {
    std::vector<uint32_t> sequence, seed, want;
  };
  const Case cases[] = {
      {{1, 2}, {0, 0, 0}, {0xcf9c7090, 0x9cac316b, 0x19f5e45f}},
      {{1}, {0, 0, 0}, {0x635c0457, 0x1c72a0c6, 0x2051c651}},
      {{0xdeadbeef},
       {1, 2, 3, 4},
       {0x82ffee80, 0x9a6e16c2, 0x3e5159e2, 0xf0d7def4}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> seed = c.seed;
    MixIntoSeedMaterial(Span<const uint32_t>(c.sequence), Span<uint32_t>(seed));
    EXPECT_EQ(seed, c.want);
  }
}

TEST(MixIntoSeedMaterial, EmptyInputsChangeNothing) {
  std::vector<uint32_t> seed = {5, 6, 7};
  MixIntoSeedMaterial(Span<const uint32_t>(), Span<uint32_t>(seed));
  EXPECT_EQ(seed, (std::vector<uint32_t>{5, 6, 7}));
  const uint32_t values[] = {1, 2};
  MixIntoSeedMaterial(Span<const uint32_t>(values), Span<uint32_t>());
}

// A sequence that shares words with the material it is mixed into gives
// what mixing a copy of it (taken before the call) gives.
TEST(MixIntoSeedMaterial, ASequenceInsideTheMaterialActsAsACopy) {
  struct Case {
    const char* name;
    size_t begin, size;  // the sequence's words within the material
  } const kCases[] = {
      {"the whole material", 0, 6}, {"its first half", 0, 3},
      {"its last half", 3, 3},      {"a middle word", 2, 1},
      {"its first word", 0, 1},     {"its last word", 5, 1},
  };
  const std::vector<uint32_t> initial = {11, 22, 33, 44, 55, 66};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> aliased = initial;
    std::vector<uint32_t> copied = initial;
    const std::vector<uint32_t> copy(copied.begin() + c.begin,
                                     copied.begin() + c.begin + c.size);
    MixIntoSeedMaterial(Span<const uint32_t>(aliased.data() + c.begin, c.size),
                        Span<uint32_t>(aliased));
    MixIntoSeedMaterial(Span<const uint32_t>(copy), Span<uint32_t>(copied));
    EXPECT_EQ(aliased, copied);
  }
  // A sequence that runs past the material's end overlaps it too.
  std::vector<uint32_t> words = {1, 2, 3, 4, 5, 6};
  std::vector<uint32_t> copied(words.begin(), words.begin() + 3);
  const std::vector<uint32_t> copy(words.begin() + 2, words.end());
  MixIntoSeedMaterial(Span<const uint32_t>(words.data() + 2, 4),
                      Span<uint32_t>(words.data(), 3));
  MixIntoSeedMaterial(Span<const uint32_t>(copy), Span<uint32_t>(copied));
  EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 3), copied);
}

TEST(MixIntoSeedMaterial, TwoValuesApplyTheHashTwicePerElement) {
  // Mixing {1, 2} at once differs from mixing {1} then {2}: the running
  // constant carries across the values, and each element is stepped twice.
  std::vector<uint32_t> together = {0, 0, 0}, apart = {0, 0, 0};
  const uint32_t both[] = {1, 2}, one[] = {1}, two[] = {2};
  MixIntoSeedMaterial(Span<const uint32_t>(both), Span<uint32_t>(together));
  MixIntoSeedMaterial(Span<const uint32_t>(one), Span<uint32_t>(apart));
  MixIntoSeedMaterial(Span<const uint32_t>(two), Span<uint32_t>(apart));
  EXPECT_NE(together, apart);
  EXPECT_EQ(together,
            (std::vector<uint32_t>{0xcf9c7090, 0x9cac316b, 0x19f5e45f}));
}

TEST(GetSaltMaterial, IsReadOnceAndKept) {
  const std::optional<uint32_t> salt = GetSaltMaterial();
  ASSERT_TRUE(salt.has_value());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(GetSaltMaterial(), salt);
}

TEST(GetSaltMaterial, ChildOfForkGetsItsOwnSalt) {
  const std::optional<uint32_t> parent = GetSaltMaterial();
  ASSERT_TRUE(parent.has_value());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::optional<uint32_t> child = GetSaltMaterial();
    const uint32_t value = child.value_or(0);
    const bool ok = child.has_value() &&
                    write(fds[1], &value, sizeof(value)) == sizeof(value);
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  uint32_t child_salt = 0;
  ASSERT_EQ(read(fds[0], &child_salt, sizeof(child_salt)),
            static_cast<ssize_t>(sizeof(child_salt)));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Equal by chance once in 2^32 runs.
  EXPECT_NE(child_salt, *parent);
  EXPECT_EQ(GetSaltMaterial(), parent);
}

}  // namespace
}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
