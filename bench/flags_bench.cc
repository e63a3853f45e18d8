// Flag reads, stores and value marshalling against their peers: Get of an
// int and a bool flag against std::atomic<int>::load, Get of a string flag
// against a copy under std::shared_mutex, SetFlag and ParseFrom of int,
// string and string-list flags against an assignment under
// std::shared_mutex, and integer and double parsing and rendering against
// std::from_chars / std::to_chars.
//
//   taskset -c 2 build/bench/bench/flags_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <atomic>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "olvt/flags/flag.h"
#include "olvt/flags/internal/private_handle_accessor.h"
#include "olvt/flags/marshalling.h"

// Times one flag operation or one peer operation per loop iteration, with random inputs built
// before the timed loop starts. An operation and its peer work on equal texts or equally seeded
// values, so their times compare directly. The flags are process-wide state: reads and stores use
// different flags, while SetFlag and ParseFrom store into the same string flag and the same list
// flag. BM_GetStringFlag must first bring its flag into the state it measures, and the string
// peers for reading and storing share one mutex.
OLVT_FLAG(int, bench_int, 42, "an int flag");
OLVT_FLAG(bool, bench_bool, true, "a bool flag");
OLVT_FLAG(std::string, bench_string, "a typical value of some length",
          "a string flag");
// Kept apart from the flags read above, so the store benchmarks cannot change what the read
// benchmarks return.
OLVT_FLAG(int, bench_store_int, 0, "an int flag that the stores change");
OLVT_FLAG(std::string, bench_store_string, "", "a string flag to store into");
OLVT_FLAG(std::vector<std::string>, bench_store_list, {},
          "a string-list flag to store into");

namespace {

// Must stay a power of two: the loops wrap their index with `i++ & (kInputs - 1)`, so index 4095
// is followed by 4096 & 4095 = 0. Another value would skip some inputs.
constexpr int kInputs = 4096;

void BM_GetIntFlag(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(olvt::GetFlag(FLAGS_bench_int));
}
BENCHMARK(BM_GetIntFlag);

void BM_GetBoolFlag(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(olvt::GetFlag(FLAGS_bench_bool));
  }
}
BENCHMARK(BM_GetBoolFlag);

// Holds the same value as bench_int, read without any flag machinery around it.
std::atomic<int> peer_int{42};
void BM_PeerAtomicLoad(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(peer_int.load(std::memory_order_acquire));
  }
}
BENCHMARK(BM_PeerAtomicLoad);

void BM_GetStringFlag(benchmark::State& state) {
  // A command-line value read once: the lock-free state.
  std::string error;
  // The text equals the flag's default, so this changes how the value was set and not what is
  // read. The const_cast is needed because the reflection handle is const while ParseFrom modifies
  // the flag.
  olvt::flags_internal::PrivateHandleAccessor::ParseFrom(
      const_cast<olvt::CommandLineFlag&>(
          olvt::GetFlagReflectionHandle(FLAGS_bench_string)),
      "a typical value of some length", olvt::flags_internal::kSetValue,
      olvt::flags_internal::kFromCommandLine, error);
  // This read happens before the loop, so any one-time work of the first read after a parse stays
  // out of the timing.
  benchmark::DoNotOptimize(olvt::GetFlag(FLAGS_bench_string));
  for (auto _ : state) {
    benchmark::DoNotOptimize(olvt::GetFlag(FLAGS_bench_string));
  }
}
BENCHMARK(BM_GetStringFlag);

std::shared_mutex peer_mu;
// At 30 characters this is longer than the 15 that libstdc++ stores inside a string object, so
// each copy includes a heap allocation.
std::string peer_string = "a typical value of some length";
void BM_PeerSharedMutexStringCopy(benchmark::State& state) {
  for (auto _ : state) {
    // Declared before the copy and therefore destroyed after it: both making and freeing the copy
    // happen while the shared lock is held.
    std::shared_lock<std::shared_mutex> lock(peer_mu);
    std::string copy = peer_string;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_PeerSharedMutexStringCopy);

// Stores. Each flag is set by the program, so every store after the first
// replaces a value that no lock-free reader holds.
void BM_SetIntFlag(benchmark::State& state) {
  int v = 0;
  // The pre-increment makes each store in a run differ from the one before it: 1, 2, 3 and so on.
  for (auto _ : state) olvt::SetFlag(&FLAGS_bench_store_int, ++v);
}
BENCHMARK(BM_SetIntFlag);

// Two values of the same length taken in turn, so that every store
// changes the value.
const std::string kStoreTexts[2] = {"a typical value of some length",
                                    "another value of the same size"};

void BM_SetStringFlag(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    // The low bit of the counter picks the text: 0, 1, 0, 1.
    olvt::SetFlag(&FLAGS_bench_store_string, kStoreTexts[i++ & 1]);
  }
}
BENCHMARK(BM_SetStringFlag);

void BM_SetStringListFlag(benchmark::State& state) {
  // Both lists are built once, outside the loop, so constructing them is not part of the measured
  // store.
  const std::vector<std::string> lists[2] = {
      {kStoreTexts[0], "second", kStoreTexts[1]},
      {kStoreTexts[1], "other", kStoreTexts[0]}};
  size_t i = 0;
  for (auto _ : state) olvt::SetFlag(&FLAGS_bench_store_list, lists[i++ & 1]);
}
BENCHMARK(BM_SetStringListFlag);

// Stores the same texts into the same flag as BM_SetStringFlag, but through the untyped handle and
// its text parser. The gap between the two is the cost of that path.
void BM_ParseFromStringFlag(benchmark::State& state) {
  olvt::CommandLineFlag& flag = const_cast<olvt::CommandLineFlag&>(
      olvt::GetFlagReflectionHandle(FLAGS_bench_store_string));
  std::string error;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(flag.ParseFrom(kStoreTexts[i++ & 1], &error));
  }
}
BENCHMARK(BM_ParseFromStringFlag);

void BM_ParseFromStringListFlag(benchmark::State& state) {
  olvt::CommandLineFlag& flag = const_cast<olvt::CommandLineFlag&>(
      olvt::GetFlagReflectionHandle(FLAGS_bench_store_list));
  // The comma-joined forms of the lists in BM_SetStringListFlag, 68 and 67 characters long.
  // Joining them here keeps that work out of the loop.
  const std::string texts[2] = {kStoreTexts[0] + ",second," + kStoreTexts[1],
                                kStoreTexts[1] + ",other," + kStoreTexts[0]};
  std::string error;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(flag.ParseFrom(texts[i++ & 1], &error));
  }
}
BENCHMARK(BM_ParseFromStringListFlag);

// Separate from peer_string, so the copy benchmark keeps reading its own text, though both are
// guarded by peer_mu.
std::string peer_store_string;
void BM_PeerSharedMutexStringStore(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    // The copy is made before the lock is taken, so its allocation does not lengthen the exclusive
    // section. Only the assignment, and the release of nothing but the lock itself, follow.
    std::string value = kStoreTexts[i++ & 1];
    std::unique_lock<std::shared_mutex> lock(peer_mu);
    peer_store_string = value;
  }
}
BENCHMARK(BM_PeerSharedMutexStringStore);

// Gives decimal texts of widely varying length. The shift is 0 to 59 bits, so a value may use all
// 64 bits or, at 59, lie between -16 and 15. The fixed seed makes the lists of the two parse
// benchmarks identical.
std::vector<std::string> RandomInts() {
  std::mt19937_64 rng(7);
  std::vector<std::string> out;
  for (int i = 0; i < kInputs; ++i) {
    out.push_back(std::to_string(static_cast<int64_t>(rng()) >> (rng() % 60)));
  }
  return out;
}

void BM_ParseInt64(benchmark::State& state) {
  // Static because the library may call this function several times with growing iteration counts;
  // the texts are built on the first call only.
  static const std::vector<std::string> inputs = RandomInts();
  size_t i = 0;
  std::string error;
  for (auto _ : state) {
    int64_t v = 0;
    benchmark::DoNotOptimize(olvt::flags_internal::OlvtParseFlag(
        inputs[i++ & (kInputs - 1)], &v, &error));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ParseInt64);

void BM_PeerFromCharsInt64(benchmark::State& state) {
  static const std::vector<std::string> inputs = RandomInts();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = inputs[i++ & (kInputs - 1)];
    int64_t v = 0;
    // Takes the end of the text as a pointer, so no terminating NUL is looked for.
    benchmark::DoNotOptimize(std::from_chars(s.data(), s.data() + s.size(), v));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_PeerFromCharsInt64);

void BM_UnparseInt64(benchmark::State& state) {
  std::mt19937_64 rng(8);
  std::vector<int64_t> values(kInputs);
  // Seed 8 and this expression are repeated in BM_PeerToCharsInt64; change both together or the
  // two sides render different numbers.
  for (int64_t& v : values) v = static_cast<int64_t>(rng()) >> (rng() % 60);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        olvt::flags_internal::Unparse(values[i++ & (kInputs - 1)]));
  }
}
BENCHMARK(BM_UnparseInt64);

void BM_PeerToCharsInt64(benchmark::State& state) {
  std::mt19937_64 rng(8);
  std::vector<int64_t> values(kInputs);
  for (int64_t& v : values) v = static_cast<int64_t>(rng()) >> (rng() % 60);
  size_t i = 0;
  for (auto _ : state) {
    // The longest int64_t text, -9223372036854775808, has 20 characters, so to_chars cannot run
    // out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof(buf), values[i++ & (kInputs - 1)]);
    // to_chars writes no NUL; r.ptr marks the end of the digits. Building a string charges the
    // peer for an owned result too.
    std::string s(buf, r.ptr);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_PeerToCharsInt64);

void BM_ParseDouble(benchmark::State& state) {
  std::mt19937_64 rng(9);
  std::vector<std::string> inputs;
  std::uniform_real_distribution<double> dist(-1e6, 1e6);
  for (int i = 0; i < kInputs; ++i) {
    // The inputs are rendered by the library's own Unparse, untimed, and the peer below repeats
    // seed, range and rendering to parse the same texts.
    inputs.push_back(olvt::flags_internal::Unparse(dist(rng)));
  }
  size_t i = 0;
  std::string error;
  for (auto _ : state) {
    double v = 0;
    benchmark::DoNotOptimize(olvt::flags_internal::OlvtParseFlag(
        inputs[i++ & (kInputs - 1)], &v, &error));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ParseDouble);

void BM_PeerFromCharsDouble(benchmark::State& state) {
  std::mt19937_64 rng(9);
  std::vector<std::string> inputs;
  std::uniform_real_distribution<double> dist(-1e6, 1e6);
  for (int i = 0; i < kInputs; ++i) {
    inputs.push_back(olvt::flags_internal::Unparse(dist(rng)));
  }
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = inputs[i++ & (kInputs - 1)];
    double v = 0;
    benchmark::DoNotOptimize(std::from_chars(s.data(), s.data() + s.size(), v));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_PeerFromCharsDouble);

void BM_UnparseDouble(benchmark::State& state) {
  // Same seed and range as in BM_PeerToCharsDouble, so both render the same 4096 values.
  std::mt19937_64 rng(10);
  std::vector<double> values(kInputs);
  std::uniform_real_distribution<double> dist(-1e6, 1e6);
  for (double& v : values) v = dist(rng);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        olvt::flags_internal::Unparse(values[i++ & (kInputs - 1)]));
  }
}
BENCHMARK(BM_UnparseDouble);

// The peer renders the shortest round-trip text, which is the same
// contract met a different way.
void BM_PeerToCharsDouble(benchmark::State& state) {
  std::mt19937_64 rng(10);
  std::vector<double> values(kInputs);
  std::uniform_real_distribution<double> dist(-1e6, 1e6);
  for (double& v : values) v = dist(rng);
  size_t i = 0;
  for (auto _ : state) {
    char buf[32];
    // Without a format or precision argument, to_chars picks the shortest form that reads back
    // exactly. That needs at most 24 characters for a double, so 32 are enough.
    auto r = std::to_chars(buf, buf + sizeof(buf), values[i++ & (kInputs - 1)]);
    std::string s(buf, r.ptr);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_PeerToCharsDouble);

}  // namespace

BENCHMARK_MAIN();
