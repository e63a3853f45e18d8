// The zone engine against glibc: instants broken down through the compiled
// zone's BreakTime (the path of every log-record prefix) against
// localtime_r and gmtime_r, sequential (the next second each time) and at
// random instants of 1970 to 2037; civil times mapped to instants through
// MakeTime against mktime and timegm. The local zone of glibc is set to
// the same zone through TZ and tzset.
//
//   taskset -c 2 build/bench/bench/time_zone_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <stdlib.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <memory>

#include "benchmark/benchmark.h"
#include "olvt/time/internal/chrn/civil_time.h"
#include "olvt/time/internal/chrn/time_zone.h"
#include "olvt/time/internal/chrn/time_zone_info.h"

namespace {

namespace chrn = olvt::time_internal::chrn;

constexpr char kZone[] = "America/New_York";

// Random instants of 1970 to 2037 (and their civil times), in a table
// that the loops walk so that nothing folds to a constant.
constexpr int kInstants = 4096;

std::array<std::int64_t, kInstants> RandomInstants() {
  std::array<std::int64_t, kInstants> out{};
  std::uint64_t x = 88172645463325252u;  // xorshift64
  for (std::int64_t& t : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    t = static_cast<std::int64_t>(x % 2147483647u);
  }
  return out;
}

const std::array<std::int64_t, kInstants>& Instants() {
  static const auto* t =
      new std::array<std::int64_t, kInstants>(RandomInstants());
  return *t;
}

const chrn::TimeZoneInfo& Zone() {
  static const chrn::TimeZoneInfo* tz = [] {
    setenv("TZ", kZone, 1);
    tzset();
    return chrn::TimeZoneInfo::Make(kZone).release();
  }();
  return *tz;
}

chrn::time_point<chrn::seconds> TP(std::int64_t t) {
  return chrn::time_point<chrn::seconds>(chrn::seconds(t));
}

void BM_BreakTime_Sequential_Olvt(benchmark::State& state) {
  const chrn::TimeZoneInfo& tz = Zone();
  std::int64_t t = 1700000000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tz.BreakTime(TP(t++)));
  }
}
BENCHMARK(BM_BreakTime_Sequential_Olvt);

void BM_BreakTime_Sequential_LocaltimeR(benchmark::State& state) {
  Zone();
  time_t t = 1700000000;
  struct tm tm;
  for (auto _ : state) {
    benchmark::DoNotOptimize(localtime_r(&t, &tm));
    ++t;
  }
}
BENCHMARK(BM_BreakTime_Sequential_LocaltimeR);

void BM_BreakTime_Sequential_GmtimeR(benchmark::State& state) {
  time_t t = 1700000000;
  struct tm tm;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gmtime_r(&t, &tm));
    ++t;
  }
}
BENCHMARK(BM_BreakTime_Sequential_GmtimeR);

void BM_BreakTime_Random_Olvt(benchmark::State& state) {
  const chrn::TimeZoneInfo& tz = Zone();
  const auto& instants = Instants();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tz.BreakTime(TP(instants[i])));
    i = (i + 1) % kInstants;
  }
}
BENCHMARK(BM_BreakTime_Random_Olvt);

void BM_BreakTime_Random_LocaltimeR(benchmark::State& state) {
  Zone();
  const auto& instants = Instants();
  struct tm tm;
  int i = 0;
  for (auto _ : state) {
    const time_t t = static_cast<time_t>(instants[i]);
    benchmark::DoNotOptimize(localtime_r(&t, &tm));
    i = (i + 1) % kInstants;
  }
}
BENCHMARK(BM_BreakTime_Random_LocaltimeR);

void BM_BreakTime_Random_GmtimeR(benchmark::State& state) {
  const auto& instants = Instants();
  struct tm tm;
  int i = 0;
  for (auto _ : state) {
    const time_t t = static_cast<time_t>(instants[i]);
    benchmark::DoNotOptimize(gmtime_r(&t, &tm));
    i = (i + 1) % kInstants;
  }
}
BENCHMARK(BM_BreakTime_Random_GmtimeR);

// The civil times of the random instants in the zone, and as struct tm.
struct CivilTable {
  std::array<chrn::civil_second, kInstants> civil;
  std::array<struct tm, kInstants> local_tm;
  std::array<struct tm, kInstants> utc_tm;
};

const CivilTable& Civil() {
  static const CivilTable* table = [] {
    auto* c = new CivilTable;
    const chrn::TimeZoneInfo& tz = Zone();
    for (int i = 0; i != kInstants; ++i) {
      const time_t t = static_cast<time_t>(Instants()[i]);
      c->civil[i] = tz.BreakTime(TP(Instants()[i])).civil;
      localtime_r(&t, &c->local_tm[i]);
      gmtime_r(&t, &c->utc_tm[i]);
    }
    return c;
  }();
  return *table;
}

void BM_MakeTime_Olvt(benchmark::State& state) {
  const chrn::TimeZoneInfo& tz = Zone();
  const CivilTable& c = Civil();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tz.MakeTime(c.civil[i]));
    i = (i + 1) % kInstants;
  }
}
BENCHMARK(BM_MakeTime_Olvt);

void BM_MakeTime_Mktime(benchmark::State& state) {
  const CivilTable& c = Civil();
  int i = 0;
  for (auto _ : state) {
    struct tm tm = c.local_tm[i];
    tm.tm_isdst = -1;
    benchmark::DoNotOptimize(mktime(&tm));
    i = (i + 1) % kInstants;
  }
}
BENCHMARK(BM_MakeTime_Mktime);

void BM_MakeTime_Timegm(benchmark::State& state) {
  const CivilTable& c = Civil();
  int i = 0;
  for (auto _ : state) {
    struct tm tm = c.utc_tm[i];
    benchmark::DoNotOptimize(timegm(&tm));
    i = (i + 1) % kInstants;
  }
}
BENCHMARK(BM_MakeTime_Timegm);

}  // namespace

BENCHMARK_MAIN();
