// The public time-zone API against glibc: TimeZone::At(Time) against
// localtime_r, FormatTime(RFC3339_full) against localtime_r + strftime of
// the same fields, ParseTime (of "%Y-%m-%dT%H:%M:%S%z" and of RFC3339_full)
// against strptime + timegm, and
// FormatTime(Time), which looks the local zone up on every call, against
// FormatTime with a TimeZone held by the caller. glibc
// and Olvet use the same zone, through TZ and tzset.
//
//   taskset -c 2 build/bench/bench/time_format_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <stdlib.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <string>

#include "benchmark/benchmark.h"
#include "olvt/time/time.h"

namespace {

constexpr char kZone[] = "America/New_York";
constexpr int kInstants = 4096;

const std::array<int64_t, kInstants>& Instants() {
  static const auto* t = [] {
    auto* out = new std::array<int64_t, kInstants>;
    uint64_t x = 88172645463325252u;  // xorshift64
    for (int64_t& v : *out) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v = static_cast<int64_t>(x % 2147483647u);
    }
    return out;
  }();
  return *t;
}

olvt::TimeZone Zone() {
  static const olvt::TimeZone tz = [] {
    setenv("TZ", kZone, 1);
    tzset();
    olvt::TimeZone z;
    olvt::LoadTimeZone(kZone, &z);
    return z;
  }();
  return tz;
}

void BM_At_Olvt(benchmark::State& state) {
  const olvt::TimeZone tz = Zone();
  const auto& instants = Instants();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tz.At(olvt::FromUnixSeconds(instants[i])));
    i = (i + 1) % kInstants;
  }
}
BENCHMARK(BM_At_Olvt);

void BM_At_LocaltimeR(benchmark::State& state) {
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
BENCHMARK(BM_At_LocaltimeR);

void BM_FormatRfc3339_Olvt(benchmark::State& state) {
  const olvt::TimeZone tz = Zone();
  const auto& instants = Instants();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(olvt::FormatTime(
        olvt::RFC3339_full, olvt::FromUnixSeconds(instants[i]), tz));
    i = (i + 1) % kInstants;
  }
}
BENCHMARK(BM_FormatRfc3339_Olvt);

void BM_FormatRfc3339_LocaltimeRStrftime(benchmark::State& state) {
  Zone();
  const auto& instants = Instants();
  struct tm tm;
  char buf[64];
  int i = 0;
  for (auto _ : state) {
    const time_t t = static_cast<time_t>(instants[i]);
    localtime_r(&t, &tm);
    // The same text without the colon in the offset, which strftime lacks.
    const size_t n = strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%S%z", &tm);
    benchmark::DoNotOptimize(std::string(buf, n));
    i = (i + 1) % kInstants;
  }
}
BENCHMARK(BM_FormatRfc3339_LocaltimeRStrftime);

// RFC 3339 texts of the instants in UTC, with whole seconds and "+0000"
// offsets for strptime, whose %z reads no colon.
const std::array<std::string, kInstants>& Texts() {
  static const auto* t = [] {
    auto* out = new std::array<std::string, kInstants>;
    for (int i = 0; i != kInstants; ++i) {
      (*out)[i] = olvt::FormatTime("%Y-%m-%dT%H:%M:%S%z",
                                   olvt::FromUnixSeconds(Instants()[i]),
                                   olvt::UTCTimeZone());
    }
    return out;
  }();
  return *t;
}

void BM_ParseTime_Olvt(benchmark::State& state) {
  const auto& texts = Texts();
  olvt::Time t;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        olvt::ParseTime("%Y-%m-%dT%H:%M:%S%z", texts[i], &t, nullptr));
    i = (i + 1) % kInstants;
  }
}
BENCHMARK(BM_ParseTime_Olvt);

// The same texts through RFC3339_full, which reads the "+0000" offsets
// too.
void BM_ParseTimeRfc3339_Olvt(benchmark::State& state) {
  const auto& texts = Texts();
  olvt::Time t;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        olvt::ParseTime(olvt::RFC3339_full, texts[i], &t, nullptr));
    i = (i + 1) % kInstants;
  }
}
BENCHMARK(BM_ParseTimeRfc3339_Olvt);

void BM_ParseTime_StrptimeTimegm(benchmark::State& state) {
  const auto& texts = Texts();
  int i = 0;
  for (auto _ : state) {
    struct tm tm = {};
    strptime(texts[i].c_str(), "%Y-%m-%dT%H:%M:%S%z", &tm);
    const long off = tm.tm_gmtoff;
    benchmark::DoNotOptimize(timegm(&tm) - off);
    i = (i + 1) % kInstants;
  }
}
BENCHMARK(BM_ParseTime_StrptimeTimegm);

void BM_FormatTime_LocalZoneEachCall(benchmark::State& state) {
  Zone();
  const auto& instants = Instants();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        olvt::FormatTime(olvt::FromUnixSeconds(instants[i])));
    i = (i + 1) % kInstants;
  }
}
BENCHMARK(BM_FormatTime_LocalZoneEachCall);

void BM_FormatTime_CachedZone(benchmark::State& state) {
  Zone();
  const olvt::TimeZone local = olvt::LocalTimeZone();
  const auto& instants = Instants();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        olvt::FormatTime(olvt::FromUnixSeconds(instants[i]), local));
    i = (i + 1) % kInstants;
  }
}
BENCHMARK(BM_FormatTime_CachedZone);

}  // namespace

BENCHMARK_MAIN();
