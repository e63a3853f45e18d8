// Bounded stress of concurrent flag reads and writes, one flag per storage
// kind. Every written value satisfies an invariant that a torn or freed
// read would break; run under ThreadSanitizer too.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/flags/flag.h"
#include "olvt/flags/internal/private_handle_accessor.h"
#include "olvt/strings/numbers.h"
#include "olvt/strings/str_cat.h"
#include "olvt/strings/str_split.h"

namespace stress {

// Three words that always satisfy y == ~x and z == x + 1.
struct Triple {
  int64_t x = 0;
  int64_t y = ~int64_t{0};
  int64_t z = 1;
};
Triple Make(int64_t x) { return Triple{x, ~x, x + 1}; }
bool Consistent(const Triple& t) { return t.y == ~t.x && t.z == t.x + 1; }
bool OlvtParseFlag(std::string_view text, Triple* t, std::string*) {
  int64_t x;
  if (!olvt::SimpleAtoi(text, &x)) return false;
  *t = Make(x);
  return true;
}
std::string OlvtUnparseFlag(const Triple& t) { return olvt::StrCat(t.x); }

}  // namespace stress

OLVT_FLAG(int, s_int, 0, "int under stress");
OLVT_FLAG(bool, s_bool, false, "bool under stress");
OLVT_FLAG(double, s_double, 0.0, "double under stress");
OLVT_FLAG(stress::Triple, s_triple, stress::Triple{}, "words under stress");
OLVT_FLAG(std::string, s_string, "0000", "string under stress");
OLVT_FLAG(std::string, race_string, "init", "raced at first use");

namespace {

constexpr int kReaders = 4;
constexpr int kWriters = 2;
constexpr int kWritesPerWriter = 2000;
constexpr int kReadsPerReader = 20000;

// A string of four equal digits: a torn or freed read shows as a mix.
std::string Repeated(int i) {
  return std::string(4, static_cast<char>('0' + i % 10));
}
bool Uniform(const std::string& s) {
  return s.size() == 4 && s[0] == s[1] && s[1] == s[2] && s[2] == s[3];
}

TEST(FlagStress, ConcurrentGetAndSetSeeOnlyWrittenValues) {
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  olvt::CommandLineFlag& string_handle = const_cast<olvt::CommandLineFlag&>(
      olvt::GetFlagReflectionHandle(FLAGS_s_string));
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([w, &string_handle] {
      std::string error;
      for (int i = 0; i < kWritesPerWriter; ++i) {
        olvt::SetFlag(&FLAGS_s_int, i * 2);
        olvt::SetFlag(&FLAGS_s_bool, (i & 1) != 0);
        olvt::SetFlag(&FLAGS_s_double, static_cast<double>(i) * 2);
        olvt::SetFlag(&FLAGS_s_triple, stress::Make(i));
        // Alternate command-line and program stores, so that values move
        // between the lock-free and the locked read paths.
        if ((i + w) % 2 == 0) {
          olvt::flags_internal::PrivateHandleAccessor::ParseFrom(
              string_handle, Repeated(i), olvt::flags_internal::kSetValue,
              olvt::flags_internal::kFromCommandLine, error);
        } else {
          olvt::SetFlag(&FLAGS_s_string, Repeated(i));
        }
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&bad, &string_handle] {
      for (int i = 0; i < kReadsPerReader; ++i) {
        if (olvt::GetFlag(FLAGS_s_int) % 2 != 0) ++bad;
        (void)olvt::GetFlag(FLAGS_s_bool);
        double d = olvt::GetFlag(FLAGS_s_double);
        if (d != static_cast<double>(static_cast<int64_t>(d / 2) * 2)) ++bad;
        if (!stress::Consistent(olvt::GetFlag(FLAGS_s_triple))) ++bad;
        if (!Uniform(olvt::GetFlag(FLAGS_s_string))) ++bad;
        if ((i & 255) == 0 && !Uniform(string_handle.CurrentValue())) {
          ++bad;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(FLAGS_s_int.Impl().ModificationCount(),
            kWriters * kWritesPerWriter);
  EXPECT_EQ(FLAGS_s_string.Impl().ModificationCount(),
            kWriters * kWritesPerWriter);
}

// Many threads race to be the first to touch a flag: one initialisation.
TEST(FlagStress, FirstUseRaceInitialisesOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&bad] {
      for (int i = 0; i < 1000; ++i) {
        if (olvt::GetFlag(FLAGS_race_string) != "init") ++bad;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(FLAGS_race_string.Impl().ModificationCount(), 0);
}

}  // namespace
