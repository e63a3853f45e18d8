// olvt::Hash and olvt::HashOf: what each kind of value folds, checked
// against the fold primitives; the extension point for user types; and the
// process-dependent seed, checked across child processes.

#include "olvt/hash/hash.h"

#include <spawn.h>
#include <sys/personality.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

// Builds each expected hash by hand from a start state, Seed(), and two steps, FoldWord for one
// 64-bit word and FoldBytes for a run of bytes, then compares it with what the public hashers
// return. The start state is an address that can change from run to run, so expectations are
// computed at run time, not written as literals. The binary is also its own child program:
// kChildMode is initialised ahead of the tests and may print and exit there. The last test starts
// such children and compares what they print.
extern char** environ;

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using hash_internal::CombineContiguousImpl;
using hash_internal::kFoldMultiplier;
using hash_internal::MixingHashState;
using hash_internal::MultiplyFold;

// Reads the pointer stored in kSeed instead of calling MixingHashState::Seed(), so the
// expectations do not rest on that accessor; SeedHoldsItsOwnAddress checks that the two agree.
uint64_t Seed() { return reinterpret_cast<uintptr_t>(MixingHashState::kSeed); }

// Each result becomes the next call's state, which makes a chain depend on order. The parameter is
// 64 bits wide, so callers must pass a negative value already cast to its own unsigned width: a
// plain int -1 would arrive as 64 one bits, not as 0xffffffff.
uint64_t FoldWord(uint64_t state, uint64_t v) {
  return MultiplyFold(state ^ v, kFoldMultiplier);
}

uint64_t FoldBytes(uint64_t state, std::string_view s) {
  return CombineContiguousImpl(state,
                               reinterpret_cast<const unsigned char*>(s.data()),
                               s.size(), std::integral_constant<int, 8>{});
}

// The environment variable under which this test binary, started as a
// child, prints one hash and exits before any test runs.
constexpr char kChildVariable[] = "OLVT_HASH_TEST_PRINT_HASH";

// The initialiser calls getenv, so it runs during start-up, and ahead of the test registrations
// because those stand further down in this file. Without the variable it yields false and the
// tests run as usual.
const bool kChildMode = [] {
  if (std::getenv(kChildVariable) == nullptr) return false;
  std::printf("%zx %zx\n", Hash<std::string>{}("the same value"),
              Hash<uint64_t>{}(42));
  // _Exit does not flush stdio, and text written to a pipe sits in the buffer, so without this
  // call the parent would read nothing.
  std::fflush(stdout);
  std::_Exit(0);
}();

TEST(Hash, SeedHoldsItsOwnAddress) {
  EXPECT_EQ(MixingHashState::kSeed, &MixingHashState::kSeed);
  EXPECT_EQ(MixingHashState::Seed(), Seed());
}

TEST(Hash, UnsignedIntegersFoldOnce) {
  for (uint64_t k :
       {uint64_t{0}, uint64_t{1}, uint64_t{0x1234567890abcdef}, ~uint64_t{0}}) {
    EXPECT_EQ(Hash<uint64_t>{}(k), FoldWord(Seed(), k));
  }
}

// A signed value is converted to the unsigned type of its own width before widening: int8_t -1
// folds as 0xff and int16_t -2 as 0xfffe. That is also why int32_t 7 and uint32_t 7 hash alike.
TEST(Hash, SignedIntegersFoldTheirOwnWidthZeroExtended) {
  EXPECT_EQ(Hash<int32_t>{}(-1), FoldWord(Seed(), 0xffffffff));
  EXPECT_EQ(Hash<int32_t>{}(7), FoldWord(Seed(), 7));
  EXPECT_EQ(Hash<int8_t>{}(-1), FoldWord(Seed(), 0xff));
  EXPECT_EQ(Hash<int16_t>{}(-2), FoldWord(Seed(), 0xfffe));
  EXPECT_EQ(Hash<int64_t>{}(-1), FoldWord(Seed(), ~uint64_t{0}));
  EXPECT_EQ(Hash<char>{}('\xff'), FoldWord(Seed(), 0xff));
  EXPECT_EQ(Hash<bool>{}(true), FoldWord(Seed(), 1));
  EXPECT_EQ(Hash<bool>{}(false), FoldWord(Seed(), 0));
  EXPECT_EQ(Hash<uint32_t>{}(7), Hash<int32_t>{}(7));
}

TEST(Hash, StringsFoldTheirBytesAndNotTheirLength) {
  for (std::string_view s :
       {std::string_view(), std::string_view("a"), std::string_view("hello"),
        std::string_view("a string of more than thirty-two bytes, to reach "
                         "the block mixer")}) {
    const uint64_t expected = FoldBytes(Seed(), s);
    EXPECT_EQ(Hash<std::string_view>{}(s), expected);
    EXPECT_EQ(Hash<std::string>{}(std::string(s)), expected);
    EXPECT_EQ(MixingHashState::hash(s), expected);
  }
  // Embedded NULs are bytes like any other.
  EXPECT_NE(Hash<std::string>{}(std::string("a\0b", 3)),
            Hash<std::string>{}(std::string("a")));
}

// The backtrace-location recipe of the logging globals: the file name's
// bytes, then the line as an unsigned 32-bit value zero-extended.
TEST(Hash, StringThenIntIsTheLocationHash) {
  const std::string_view file = "log_message.cc";
  const int line = 1234;
  const uint64_t expected =
      FoldWord(FoldBytes(Seed(), file), static_cast<uint32_t>(line));
  EXPECT_EQ(HashOf(file, line), expected);
  EXPECT_EQ((Hash<std::pair<std::string, int>>{}({std::string(file), line})),
            expected);
  EXPECT_EQ((Hash<std::tuple<std::string_view, int>>{}({file, line})),
            expected);
  // A negative line shows the width that 1234 cannot: sign extension to 64 bits would give a
  // different word.
  EXPECT_EQ(HashOf(file, -1),
            FoldWord(FoldBytes(Seed(), file), uint64_t{0xffffffff}));
}

TEST(Hash, HashOfFoldsInOrder) {
  EXPECT_EQ(HashOf(uint64_t{1}, uint64_t{2}), FoldWord(FoldWord(Seed(), 1), 2));
  EXPECT_NE(HashOf(uint64_t{1}, uint64_t{2}), HashOf(uint64_t{2}, uint64_t{1}));
  EXPECT_EQ(HashOf(uint64_t{5}), Hash<uint64_t>{}(5));
  // With no arguments nothing is folded, and the start state comes back unchanged.
  EXPECT_EQ(HashOf(), Seed());
}

enum class Color : uint16_t { kRed = 3, kBlue = 0xffff };
// No underlying type is fixed here, so the compiler picks one that can hold -1; the test asks
// std::underlying_type_t for it instead of assuming int.
enum Plain { kPlainA = -1 };

TEST(Hash, EnumsFoldTheirUnderlyingValue) {
  EXPECT_EQ(Hash<Color>{}(Color::kRed), Hash<uint16_t>{}(3));
  EXPECT_EQ(Hash<Color>{}(Color::kBlue), FoldWord(Seed(), 0xffff));
  EXPECT_EQ(Hash<Plain>{}(kPlainA),
            Hash<std::underlying_type_t<Plain>>{}(kPlainA));
}

TEST(Hash, PointersFoldTheirAddress) {
  int x = 0;
  EXPECT_EQ(Hash<int*>{}(&x),
            FoldWord(Seed(), reinterpret_cast<uintptr_t>(&x)));
  EXPECT_EQ(Hash<const int*>{}(&x), Hash<int*>{}(&x));
  EXPECT_EQ(Hash<std::nullptr_t>{}(nullptr), FoldWord(Seed(), 0));
  EXPECT_EQ(Hash<int*>{}(nullptr), FoldWord(Seed(), 0));
  auto owned = std::make_unique<int>(3);
  // Smart pointers hash as the address they hold, not as the object behind it, so two owners of
  // equal ints would fold different words.
  EXPECT_EQ(Hash<std::unique_ptr<int>>{}(owned), Hash<int*>{}(owned.get()));
  std::shared_ptr<int> shared(new int(4));
  EXPECT_EQ(Hash<std::shared_ptr<int>>{}(shared), Hash<int*>{}(shared.get()));
  // A char pointer is an address, not text.
  const char* text = "abc";
  EXPECT_EQ(Hash<const char*>{}(text),
            FoldWord(Seed(), reinterpret_cast<uintptr_t>(text)));
}

TEST(Hash, FloatingValuesFoldTheirBitsWithZerosEqual) {
  // The two zeros compare equal though their sign bits differ; a hasher for equality-based
  // containers must give equal keys equal hashes.
  EXPECT_EQ(Hash<double>{}(0.0), Hash<double>{}(-0.0));
  EXPECT_EQ(Hash<float>{}(0.0f), Hash<float>{}(-0.0f));
  EXPECT_EQ(Hash<double>{}(1.0), FoldWord(Seed(), 0x3ff0000000000000));
  EXPECT_EQ(Hash<float>{}(1.0f), FoldWord(Seed(), 0x3f800000));
  // The second literal is the next double above 1.0, one bit away in the lowest place.
  EXPECT_NE(Hash<double>{}(1.0), Hash<double>{}(1.0000000000000002));
}

TEST(Hash, SequencesFoldElementsThenSize) {
  const std::vector<int> v = {1, 2, 3};
  const std::string_view bytes(reinterpret_cast<const char*>(v.data()),
                               v.size() * sizeof(int));
  // The three ints go in as one run of 12 bytes, followed by the size 3 as a word. Strings and
  // vector<bool> below go in element by element instead, again with the size last.
  EXPECT_EQ(Hash<std::vector<int>>{}(v), FoldWord(FoldBytes(Seed(), bytes), 3));
  const std::array<int, 3> a = {1, 2, 3};
  EXPECT_EQ((Hash<std::array<int, 3>>{}(a)), Hash<std::vector<int>>{}(v));
  const std::vector<std::string> strings = {"ab", "c"};
  EXPECT_EQ(Hash<std::vector<std::string>>{}(strings),
            FoldWord(FoldBytes(FoldBytes(Seed(), "ab"), "c"), 2));
  const std::vector<bool> bits = {true, false};
  EXPECT_EQ(Hash<std::vector<bool>>{}(bits),
            FoldWord(FoldWord(FoldWord(Seed(), 1), 0), 2));
  // Nested sequences with the same elements in total differ.
  using Nested = std::vector<std::vector<int>>;
  // The sizes keep these apart: the inner ones fold as 1 then 0 on the left, and as 0 then 1 on
  // the right.
  EXPECT_NE(Hash<Nested>{}(Nested{{1}, {}}), Hash<Nested>{}(Nested{{}, {1}}));
  EXPECT_NE(Hash<std::vector<int>>{}({}), Hash<std::vector<int>>{}({0}));
}

TEST(Hash, OptionalsFoldPresence) {
  EXPECT_EQ(Hash<std::optional<int>>{}(std::nullopt), FoldWord(Seed(), 0));
  EXPECT_EQ(Hash<std::optional<int>>{}(5), FoldWord(FoldWord(Seed(), 5), 1));
  // Present false folds 0 and then the flag 1, while an empty optional folds a single 0.
  EXPECT_NE(Hash<std::optional<bool>>{}(false),
            Hash<std::optional<bool>>{}(std::nullopt));
}

// A user type hashed through the extension point, as the header shows.
struct Point {
  int x, y;
  template <typename H>
  friend H OlvtHashValue(H h, const Point& p) {
    // The state is moved in and the advanced state returned; x goes before y, and no size or type
    // marker is added, so Point{1, 2} equals HashOf(1, 2).
    return H::combine(std::move(h), p.x, p.y);
  }
};

// A user type that folds an array of its own through combine_contiguous.
struct Polygon {
  std::vector<Point> points;
  std::string name;
  template <typename H>
  friend H OlvtHashValue(H h, const Polygon& p) {
    // The inner call's result is the state for the outer one, which puts the points before the
    // name. Unlike hashing the vector itself, combine_contiguous adds no element count.
    return H::combine(
        H::combine_contiguous(std::move(h), p.points.data(), p.points.size()),
        p.name);
  }
};

TEST(Hash, UserTypesHashThroughOlvtHashValue) {
  EXPECT_EQ(Hash<Point>{}(Point{1, 2}), HashOf(1, 2));
  EXPECT_NE(Hash<Point>{}(Point{1, 2}), Hash<Point>{}(Point{2, 1}));
  const Polygon poly{{{1, 2}, {3, 4}}, "square"};
  EXPECT_EQ(Hash<Polygon>{}(poly),
            HashOf(1, 2, 3, 4, std::string_view("square")));
  EXPECT_EQ((Hash<std::pair<Point, std::string>>{}({Point{5, 6}, "p"})),
            HashOf(5, 6, std::string_view("p")));
  EXPECT_EQ(Hash<std::vector<Point>>{}({Point{1, 2}}),
            FoldWord(HashOf(1, 2), 1));
}

struct NotHashable {};

// The checks are all static_asserts, so a regression stops the build and nothing is left to run.
TEST(Hash, TypesWithoutAnOverloadAreNotHashable) {
  using hash_internal::IsHashableWith;
  static_assert(IsHashableWith<int, MixingHashState>::value, "");
  static_assert(IsHashableWith<Point, MixingHashState>::value, "");
  static_assert(IsHashableWith<std::vector<std::pair<int, std::string>>,
                               MixingHashState>::value,
                "");
  static_assert(!IsHashableWith<NotHashable, MixingHashState>::value, "");
  static_assert(!IsHashableWith<long double, MixingHashState>::value, "");
  // C arrays (string literals among them) do not decay to a pointer hash.
  static_assert(!IsHashableWith<char[4], MixingHashState>::value, "");
  static_assert(!IsHashableWith<int[2], MixingHashState>::value, "");
}

TEST(Hash, WorksAsTheHasherOfStandardContainers) {
  std::unordered_map<std::string, int, Hash<std::string>> map;
  std::unordered_set<std::pair<int, int>, Hash<std::pair<int, int>>> set;
  for (int i = 0; i < 1000; ++i) {
    map[std::to_string(i)] = i;
    set.insert({i, -i});
  }
  EXPECT_EQ(map.size(), 1000u);
  EXPECT_EQ(map.at("517"), 517);
  EXPECT_EQ(set.count({517, -517}), 1u);
  EXPECT_EQ(set.count({517, 517}), 0u);
}

// No two of many distinct short strings, integers and small pairs collide
// in 64 bits: the fold spreads every input bit.
TEST(Hash, DistinctValuesGiveDistinctHashes) {
  std::set<size_t> seen;
  size_t inserted = 0;
  for (int i = 0; i < 20000; ++i) {
    seen.insert(Hash<std::string>{}(std::to_string(i)));
    // i stays below 2^15, so the two copies occupy separate bits and the key varies in both its
    // high and low half.
    seen.insert(Hash<uint64_t>{}(uint64_t(i) << 40 | uint64_t(i)));
    // Quotient and remainder identify i uniquely: 517 gives (17, 5).
    seen.insert(HashOf(i % 100, i / 100));
    inserted += 3;
  }
  // All three kinds of key share one set, so a collision between kinds fails this as well.
  EXPECT_EQ(seen.size(), inserted);
}

// Under address randomisation the seed, and with it every hash outside
// tables, differs between processes.
TEST(Hash, DiffersBetweenProcesses) {
  // The argument 0xffffffff queries the persona without changing it. Children inherit the flag, so
  // with it set they would all load alike.
  if (personality(0xffffffff) & ADDR_NO_RANDOMIZE) {
    GTEST_SKIP() << "address randomisation is off for this process";
  }
  const char* emulator = std::getenv("OLVT_TEST_EMULATOR");
  if (emulator != nullptr && *emulator != '\0') {
    GTEST_SKIP() << "the user-mode emulator loads every process at the same "
                    "addresses";
  }
  std::ifstream randomize("/proc/sys/kernel/randomize_va_space");
  int level = 2;
  // The level counts only after a successful read, since a failed parse can store 0; if the file
  // cannot be read, the test goes ahead.
  if (randomize >> level && level == 0) {
    GTEST_SKIP() << "address randomisation is off on this machine";
  }
  std::set<std::string> outputs;
  constexpr int kChildren = 4;
  for (int i = 0; i < kChildren; ++i) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) env_strings.push_back(*e);
    env_strings.push_back(std::string(kChildVariable) + "=1");
    std::vector<char*> envp;
    // Pointers are taken only once env_strings is complete: a later push_back could reallocate the
    // vector and leave them dangling.
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    // Names the running binary, so the child is this same test program. It is a mutable array
    // because argv holds char*.
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, self, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before reading; while it stays open, read would wait for
    // more data after the child exits and never report end of file.
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, n);
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, so a child cannot block on a full pipe while the
    // parent waits for it; the call also reaps the child.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_FALSE(out.empty());
    outputs.insert(out);
  }
  // Four identical load addresses of the library would be a broken
  // randomisation, not bad luck.
  EXPECT_GT(outputs.size(), 1u);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
