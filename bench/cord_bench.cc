// olvt::Cord against std::string and libstdc++'s __gnu_cxx::crope: building
// from small appends; copy, Subcord, RemovePrefix, Prepend and Compare on
// 1 and 64 MiB; Find against std::string::find and memmem (with the
// "aaa...ab" case); and new trees with sampling on (mean 50000) and off.
//
//   build/bench/bench/cord_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "benchmark/benchmark.h"
#include "olvt/strings/cord.h"
#include "olvt/strings/internal/cordz_functions.h"
#if __has_include(<ext/rope>)
#include <ext/rope>
// <ext/rope> is a libstdc++ extension. Where the header is absent, the crope benchmarks drop out
// and the rest still build.
#define OLVT_BENCH_HAVE_CROPE 1
#endif

namespace {

// Holds 64 MiB of letters from a fixed seed, as long as the largest size that Sizes asks for. It
// is filled once, on first use, and the views that Prefix returns point into it, so it must not
// change.
const std::string& Text() {
  static const std::string text = [] {
    std::string s(size_t{64} << 20, ' ');
    std::mt19937_64 rng(42);
    for (char& c : s) c = static_cast<char>('a' + rng() % 26);
    return s;
  }();
  return text;
}

// Copies nothing. substr cuts an n beyond the end of the text down to the text's length.
std::string_view Prefix(size_t n) {
  return std::string_view(Text()).substr(0, n);
}

// Appends in steps of 4000 bytes, with substr shortening the last one: 1 MiB is 262 full pieces
// and one of 576 bytes.
olvt::Cord BuildCord(size_t n) {
  olvt::Cord cord;
  const std::string_view text = Prefix(n);
  for (size_t pos = 0; pos < n; pos += 4000)
    cord.Append(text.substr(pos, 4000));
  return cord;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1 << 20)->Arg(64 << 20);
}

// Call this after the timed loop, when the iteration count is final.
void SetBytes(benchmark::State& state, size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// ---- Building 1 MiB from 16-byte pieces.
constexpr size_t kBuild = size_t{1} << 20;

void BM_Append16_Cord(benchmark::State& state) {
  const std::string_view text = Prefix(kBuild);
  for (auto _ : state) {
    olvt::Cord cord;
    // This makes 65536 appends per iteration. kBuild is a multiple of 16, so no piece is short.
    for (size_t pos = 0; pos < kBuild; pos += 16)
      cord.Append(text.substr(pos, 16));
    benchmark::DoNotOptimize(cord);
  }
  SetBytes(state, kBuild);
}
BENCHMARK(BM_Append16_Cord);

void BM_Append16_String(benchmark::State& state) {
  const std::string_view text = Prefix(kBuild);
  for (auto _ : state) {
    // A new string without reserve() makes the cost of its repeated regrowth part of the result,
    // as is the destruction at the end of each iteration.
    std::string s;
    for (size_t pos = 0; pos < kBuild; pos += 16)
      s.append(text.substr(pos, 16));
    benchmark::DoNotOptimize(s);
  }
  SetBytes(state, kBuild);
}
BENCHMARK(BM_Append16_String);

#ifdef OLVT_BENCH_HAVE_CROPE
void BM_Append16_Crope(benchmark::State& state) {
  const std::string_view text = Prefix(kBuild);
  for (auto _ : state) {
    __gnu_cxx::crope r;
    for (size_t pos = 0; pos < kBuild; pos += 16)
      r.append(text.data() + pos, 16);
    benchmark::DoNotOptimize(r);
  }
  SetBytes(state, kBuild);
}
BENCHMARK(BM_Append16_Crope);
#endif

// ---- Large operations. Each is timed on its own copy of the value.
void BM_Copy_Cord(benchmark::State& state) {
  const olvt::Cord cord = BuildCord(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // The copy dies at the end of each iteration, so the figure covers both making and destroying
    // it. The string and crope versions time the same pair.
    olvt::Cord copy = cord;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_Copy_Cord)->Apply(Sizes);

void BM_Copy_String(benchmark::State& state) {
  const std::string s(Prefix(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    std::string copy = s;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_Copy_String)->Apply(Sizes);

void BM_Subcord_Cord(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const olvt::Cord cord = BuildCord(n);
  for (auto _ : state) {
    // The middle half is taken, so the cut falls inside the value at both ends: for 1 MiB, 524288
    // bytes from offset 262144.
    olvt::Cord sub = cord.Subcord(n / 4, n / 2);
    benchmark::DoNotOptimize(sub);
  }
}
BENCHMARK(BM_Subcord_Cord)->Apply(Sizes);

void BM_Subcord_String(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string s(Prefix(n));
  for (auto _ : state) {
    std::string sub = s.substr(n / 4, n / 2);
    benchmark::DoNotOptimize(sub);
  }
}
BENCHMARK(BM_Subcord_String)->Apply(Sizes);

void BM_RemovePrefix_Cord(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const olvt::Cord cord = BuildCord(n);
  for (auto _ : state) {
    // RemovePrefix changes its object, so it works on a new copy. Applied to cord itself it would
    // take a third of the original length each time and soon run out of bytes. The copy is part of
    // the measured time.
    olvt::Cord copy = cord;
    copy.RemovePrefix(n / 3);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_RemovePrefix_Cord)->Apply(Sizes);

void BM_RemovePrefix_String(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string s(Prefix(n));
  for (auto _ : state) {
    std::string copy = s;
    // Erasing at the front moves the remaining two thirds of the bytes down, on top of the full
    // copy above.
    copy.erase(0, n / 3);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_RemovePrefix_String)->Apply(Sizes);

void BM_Prepend_Cord(benchmark::State& state) {
  const olvt::Cord cord = BuildCord(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    olvt::Cord copy = cord;
    copy.Prepend("header: ");
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_Prepend_Cord)->Apply(Sizes);

void BM_Prepend_String(benchmark::State& state) {
  const std::string s(Prefix(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    std::string copy = s;
    // Inserting at the front has to shift the whole text by 8 bytes.
    copy.insert(0, "header: ");
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_Prepend_String)->Apply(Sizes);

void BM_Compare_Cord(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const olvt::Cord a = BuildCord(n);
  // b holds the same bytes as a but is put together differently: a piece of 1000 bytes, then a
  // Subcord of a second cord from offset 1000. The comparison therefore meets pieces that need not
  // line up.
  olvt::Cord b(Prefix(n).substr(0, 1000));
  b.Append(BuildCord(n).Subcord(1000, n - 1000));
  // The contents are equal, so no early difference ends the comparison and the byte rate over n is
  // meaningful.
  for (auto _ : state) benchmark::DoNotOptimize(a.Compare(b));
  SetBytes(state, n);
}
BENCHMARK(BM_Compare_Cord)->Apply(Sizes);

void BM_Compare_String(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string a(Prefix(n));
  const std::string b(Prefix(n));
  for (auto _ : state) benchmark::DoNotOptimize(a.compare(b));
  SetBytes(state, n);
}
BENCHMARK(BM_Compare_String)->Apply(Sizes);

#ifdef OLVT_BENCH_HAVE_CROPE
__gnu_cxx::crope BuildRope(size_t n) {
  __gnu_cxx::crope r;
  const std::string_view text = Prefix(n);
  for (size_t pos = 0; pos < n; pos += 4000) {
    // This append takes a pointer and a count and cannot shorten the last piece itself, so min
    // keeps it from reading past n.
    r.append(text.data() + pos, std::min<size_t>(4000, n - pos));
  }
  return r;
}

void BM_Copy_Crope(benchmark::State& state) {
  const __gnu_cxx::crope r = BuildRope(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    __gnu_cxx::crope copy = r;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_Copy_Crope)->Apply(Sizes);

void BM_Subcord_Crope(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const __gnu_cxx::crope r = BuildRope(n);
  for (auto _ : state) {
    __gnu_cxx::crope sub = r.substr(n / 4, n / 2);
    benchmark::DoNotOptimize(sub);
  }
}
BENCHMARK(BM_Subcord_Crope)->Apply(Sizes);

void BM_RemovePrefix_Crope(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const __gnu_cxx::crope r = BuildRope(n);
  for (auto _ : state) {
    // substr leaves r unchanged, so no copy is needed first. The length is n - n / 3 because the
    // division truncates: for 1048576 it is 1048576 - 349525 = 699051, which reaches exactly to
    // the end.
    __gnu_cxx::crope copy = r.substr(n / 3, n - n / 3);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_RemovePrefix_Crope)->Apply(Sizes);

void BM_Prepend_Crope(benchmark::State& state) {
  const __gnu_cxx::crope r = BuildRope(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // The concatenation yields a new rope and leaves r as it was for the next iteration.
    __gnu_cxx::crope copy = __gnu_cxx::crope("header: ") + r;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_Prepend_Crope)->Apply(Sizes);

void BM_Compare_Crope(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const __gnu_cxx::crope a = BuildRope(n);
  const __gnu_cxx::crope b = BuildRope(n);
  for (auto _ : state) benchmark::DoNotOptimize(a.compare(b));
  SetBytes(state, n);
}
BENCHMARK(BM_Compare_Crope)->Arg(1 << 20);
#endif

// ---- Find over 1 MiB: a needle that is absent, and "aaa...ab" in a run of
// a's (the naive search's worst case).
std::string Haystack(bool run) {
  // In the run case the only b is the last byte, so the needle of 63 a's and a b matches only at
  // offset 1048576 - 64 = 1048512, after the whole haystack has been passed.
  return run ? std::string(kBuild - 1, 'a') + "b" : std::string(Prefix(kBuild));
}
std::string Needle(bool run) {
  // Against the run of a's, a naive search matches 63 characters at nearly every offset before it
  // fails on the b, about 64 comparisons per haystack byte.
  return run ? std::string(63, 'a') + "b" : std::string("zzzzqq");
}

void BM_Find_Cord(benchmark::State& state) {
  const bool run = state.range(0) != 0;
  const std::string h = Haystack(run);
  olvt::Cord cord;
  // The haystack goes in with the same 4000-byte steps as BuildCord, but from h, since the run
  // case is not a prefix of Text().
  for (size_t pos = 0; pos < h.size(); pos += 4000) {
    cord.Append(std::string_view(h).substr(pos, 4000));
  }
  const std::string needle = Needle(run);
  for (auto _ : state) benchmark::DoNotOptimize(cord.Find(needle));
  SetBytes(state, h.size());
}
BENCHMARK(BM_Find_Cord)->Arg(0)->Arg(1);

void BM_Find_String(benchmark::State& state) {
  const bool run = state.range(0) != 0;
  const std::string h = Haystack(run);
  const std::string needle = Needle(run);
  for (auto _ : state) benchmark::DoNotOptimize(h.find(needle));
  SetBytes(state, h.size());
}
BENCHMARK(BM_Find_String)->Arg(0)->Arg(1);

void BM_Find_Memmem(benchmark::State& state) {
  const bool run = state.range(0) != 0;
  const std::string h = Haystack(run);
  const std::string needle = Needle(run);
  for (auto _ : state) {
    // memmem takes explicit lengths and returns a pointer where find returns an index. The search
    // is the same.
    benchmark::DoNotOptimize(
        memmem(h.data(), h.size(), needle.data(), needle.size()));
  }
  SetBytes(state, h.size());
}
BENCHMARK(BM_Find_Memmem)->Arg(0)->Arg(1);

// ---- New trees with sampling at mean 50000 (arg 1) and off (arg 0).
void BM_NewTree_Sampling(benchmark::State& state) {
  olvt::cord_internal::set_cordz_mean_interval(state.range(0) != 0 ? 50000 : 0);
  // Both arguments start from the same value here, whatever the benchmarks before them left
  // behind.
  olvt::cord_internal::cordz_set_next_sample_for_testing(1);
  const std::string_view text = Prefix(100);
  for (auto _ : state) {
    olvt::Cord cord(text);
    benchmark::DoNotOptimize(cord);
  }
  // The interval outlives this function, so it goes back to 0. Otherwise benchmarks that run later
  // would build their cords with sampling on.
  olvt::cord_internal::set_cordz_mean_interval(0);
}
BENCHMARK(BM_NewTree_Sampling)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
