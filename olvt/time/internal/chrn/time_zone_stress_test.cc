// Concurrent use of the zone registry: threads that load the same new
// name at once all get the one Impl that was stored first, a failing name
// is UTC for all of them, lookups through shared handles (whose position
// hints race) always agree with a private copy of the zone, and "libc:"
// lookups, which intern their abbreviations under the registry's lock,
// run beside loads and clears of the registry and agree with glibc.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/scoped_env.h"
#include "olvt/time/internal/chrn/time_zone.h"
#include "olvt/time/internal/chrn/time_zone_impl.h"
#include "olvt/time/internal/chrn/time_zone_info.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace {

constexpr int kThreads = 8;

time_point<seconds> TP(std::int64_t t) {
  return time_point<seconds>(seconds(t));
}

// Releases all threads of a round at once.
class StartLine {
 public:
  explicit StartLine(int n) : waiting_(n) {}
  void ArriveAndWait() {
    waiting_.fetch_sub(1);
    while (waiting_.load() > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> waiting_;
};

TEST(TimeZoneRegistryStress, ConcurrentFirstLoadsShareOneImpl) {
  // Fixed offsets need no zone files, so this runs on any host.
  const std::string names[] = {"Fixed/UTC+03:00:00", "Fixed/UTC-07:30:00",
                               "America/New_York"};
  constexpr int kRounds = 40;
  for (int round = 0; round != kRounds; ++round) {
    time_zone::Impl::ClearTimeZoneMapTestOnly();
    const std::string& name = names[round % 3];
    StartLine start(kThreads);
    std::vector<time_zone> got(kThreads);
    std::vector<int> ok(kThreads);
    std::vector<time_zone> failed(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i != kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.ArriveAndWait();
        ok[i] = load_time_zone(name, &got[i]);
        load_time_zone("No/Such_Zone_" + std::to_string(round), &failed[i]);
      });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i != kThreads; ++i) {
      EXPECT_EQ(got[i], got[0]) << name << " round " << round;
      EXPECT_EQ(ok[i], ok[0]);
      EXPECT_EQ(failed[i], utc_time_zone());
    }
  }
}

TEST(TimeZoneRegistryStress, SharedLookupsAgreeWithAPrivateCopy) {
  time_zone shared;
  if (!load_time_zone("Europe/London", &shared)) {
    GTEST_SKIP() << "Europe/London is not installed";
  }
  const std::unique_ptr<TimeZoneInfo> own = TimeZoneInfo::Make("Europe/London");
  ASSERT_NE(own, nullptr);
  constexpr int kLookups = 20000;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int i = 0; i != kThreads; ++i) {
    threads.emplace_back([&, i] {
      std::uint64_t x = 0x9E3779B97F4A7C15ULL * (i + 1);
      for (int n = 0; n != kLookups; ++n) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Half near the present, half anywhere from 1800 to 2200.
        const std::int64_t t =
            (n % 2 == 0)
                ? 1700000000 + static_cast<std::int64_t>(x % 100000000)
                : -5364662400 + static_cast<std::int64_t>(x % 12622780800ULL);
        const time_zone::instant_fields a = shared.lookup(TP(t));
        const time_zone::instant_fields b = own->BreakTime(TP(t));
        if (a.civil != b.civil || a.offset != b.offset) ++mismatches;
        const time_zone::civil_mapping m = shared.lookup(a.civil);
        if (m.before != TP(t) && m.after != TP(t)) ++mismatches;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(TimeZoneLibCStress, LookupsBesideRegistryUseInternOneCopyPerText) {
  if (TimeZoneInfo::Make("America/New_York") == nullptr) {
    GTEST_SKIP() << "America/New_York is not installed";
  }
  // Set once before the threads start: glibc reads TZ under its own lock,
  // but setenv beside it would race.
  base_internal::ScopedEnv env("TZ", "America/New_York");
  time_zone local;
  time_zone utc;
  ASSERT_TRUE(load_time_zone("libc:localtime", &local));
  ASSERT_TRUE(load_time_zone("libc:UTC", &utc));

  constexpr int kLookups = 4000;
  std::atomic<int> mismatches{0};
  std::vector<std::map<std::string, const char*>> seen(kThreads);
  StartLine start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i != kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.ArriveAndWait();
      std::uint64_t x = 0x2545F4914F6CDD1DULL * (i + 1);
      for (int n = 0; n != kLookups; ++n) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        if (i % 4 == 3) {
          // The other users of the lock: loads (fresh after a clear) and
          // clears of the registry.
          time_zone tz;
          load_time_zone("libc:localtime", &tz);
          load_time_zone("Fixed/UTC+0" + std::to_string(n % 10) + ":00:00",
                         &tz);
          if (n % 64 == 0) time_zone::Impl::ClearTimeZoneMapTestOnly();
          continue;
        }
        // 1850 to 2100: standard, daylight and local mean time.
        const std::int64_t t =
            -3786825600 + static_cast<std::int64_t>(x % 7889400000ULL);
        const time_zone::instant_fields f = local.lookup(TP(t));
        // glibc as the oracle of the text.
        const std::time_t tt = static_cast<std::time_t>(t);
        std::tm tm;
        if (localtime_r(&tt, &tm) == nullptr ||
            std::strcmp(f.abbr, tm.tm_zone) != 0 || f.offset != tm.tm_gmtoff) {
          ++mismatches;
        }
        const char*& first = seen[i][f.abbr];
        if (first == nullptr) first = f.abbr;
        if (first != f.abbr) ++mismatches;
        if (std::strcmp(utc.lookup(TP(t)).abbr, "UTC") != 0) ++mismatches;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);

  // Every thread was handed the one interned copy of each text.
  std::map<std::string, const char*> all;
  for (const auto& per_thread : seen) {
    for (const auto& [text, ptr] : per_thread) {
      const char*& first = all[text];
      if (first == nullptr) first = ptr;
      EXPECT_EQ(first, ptr) << text;
    }
  }
  EXPECT_EQ(all.count("EST"), 1u);
  EXPECT_EQ(all.count("EDT"), 1u);
}

}  // namespace
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
