// The Cord B-tree on raw nodes against std::string and libstdc++'s
// __gnu_cxx::crope: building 1 MiB from small appends (through the last
// flat's append buffer first, as a Cord does) and prepends, taking 1 MiB
// sub-trees of a 16 MiB tree, and walking a tree chunk by chunk.
//
//   build/bench/bench/cord_rep_btree_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "benchmark/benchmark.h"
#include "olvt/strings/internal/cord_internal.h"
#include "olvt/strings/internal/cord_rep_btree.h"
#include "olvt/strings/internal/cord_rep_flat.h"
#if __has_include(<ext/rope>)
#include <ext/rope>
#define OLVT_BENCH_HAVE_CROPE 1
#endif

namespace {

using olvt::cord_internal::AppendExtraCapacity;
using olvt::cord_internal::CordRep;
using olvt::cord_internal::CordRepBtree;
using olvt::cord_internal::CordRepBtreeReader;
using olvt::cord_internal::CordRepFlat;

// Each of the piece sizes 16, 128 and 1024 divides this total, so the build loops end exactly on
// it with no short piece.
constexpr size_t kTotal = size_t{1} << 20;
constexpr size_t kBigTree = size_t{16} << 20;

// The text is as long as the big tree. The build benchmarks use only its first 1 MiB, while the
// sub-tree and chunk benchmarks use all of it.
const std::string& Text() {
  static const std::string text = [] {
    std::string s(kBigTree, ' ');
    std::mt19937_64 rng(42);
    for (char& c : s) c = static_cast<char>('a' + rng() % 26);
    return s;
  }();
  return text;
}

// For 1 MiB these sizes mean 65536, 8192 and 1024 pieces per iteration.
void PieceSizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {16, 128, 1024}) b->Arg(n);
}

void SetBytes(benchmark::State& state, size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// Makes a tree of a single flat, so first must fit in one, at most kMaxFlatLength bytes. The copy
// does not record a length, so it is set by hand before Create. The flat passes to the tree, and
// the caller releases both with one Unref of the tree.
CordRepBtree* NewTree(std::string_view first) {
  CordRepFlat* flat = CordRepFlat::New(first.size());
  std::memcpy(flat->Data(), first.data(), first.size());
  flat->length = first.size();
  return CordRepBtree::Create(flat);
}

// Appends piece the way a Cord does: into the last flat's spare room,
// then the rest as new flats with a tenth of the tree as spare room.
CordRepBtree* AppendPiece(CordRepBtree* tree, std::string_view piece) {
  // The span may be shorter than the piece, or empty. With 50 bytes of room for a piece of 128, 50
  // are copied here and the other 78 go to Append. The length is not updated here, so
  // GetAppendBuffer must already have counted the bytes it hands out, and they have to be filled.
  olvt::Span<char> room = tree->GetAppendBuffer(piece.size());
  if (room.size() != 0) {
    std::memcpy(room.data(), piece.data(), room.size());
    piece.remove_prefix(room.size());
  }
  // When the spare room took the whole piece, no new flat is needed. In the other case Append may
  // return a different root, so callers must go on with the returned pointer and drop the old one.
  if (piece.empty()) return tree;
  return CordRepBtree::Append(tree, piece,
                              AppendExtraCapacity(tree->length, piece.size()));
}

void BM_AppendPieces_Btree(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string_view text(Text());
  for (auto _ : state) {
    CordRepBtree* tree = NewTree(text.substr(0, n));
    // Starts at n because NewTree already holds the first piece.
    for (size_t i = n; i < kTotal; i += n) {
      tree = AppendPiece(tree, text.substr(i, n));
    }
    benchmark::DoNotOptimize(tree->length);
    // Drops the benchmark's reference inside the timed loop, so freeing the nodes counts, as
    // destroying the string and the crope does.
    CordRep::Unref(tree);
  }
  SetBytes(state, kTotal);
}
BENCHMARK(BM_AppendPieces_Btree)->Apply(PieceSizes);

void BM_AppendPieces_String(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string_view text(Text());
  for (auto _ : state) {
    std::string s;
    for (size_t i = 0; i < kTotal; i += n) s.append(text.substr(i, n));
    benchmark::DoNotOptimize(s.data());
  }
  SetBytes(state, kTotal);
}
BENCHMARK(BM_AppendPieces_String)->Apply(PieceSizes);

#if defined(OLVT_BENCH_HAVE_CROPE)
void BM_AppendPieces_Crope(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const char* text = Text().data();
  for (auto _ : state) {
    __gnu_cxx::crope r;
    for (size_t i = 0; i < kTotal; i += n) r.append(text + i, n);
    benchmark::DoNotOptimize(r.size());
  }
  SetBytes(state, kTotal);
}
BENCHMARK(BM_AppendPieces_Crope)->Apply(PieceSizes);
#endif

// Each piece goes to the front, so the tree ends up with the pieces of the text in reverse order.
// Only the length matters here. Unlike the append case, there is no step that fills spare room
// first.
void BM_PrependPieces_Btree(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string_view text(Text());
  for (auto _ : state) {
    CordRepBtree* tree = NewTree(text.substr(0, n));
    for (size_t i = n; i < kTotal; i += n) {
      tree = CordRepBtree::Prepend(tree, text.substr(i, n));
    }
    benchmark::DoNotOptimize(tree->length);
    CordRep::Unref(tree);
  }
  SetBytes(state, kTotal);
}
BENCHMARK(BM_PrependPieces_Btree)->Apply(PieceSizes);

#if defined(OLVT_BENCH_HAVE_CROPE)
void BM_PrependPieces_Crope(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const char* text = Text().data();
  for (auto _ : state) {
    __gnu_cxx::crope r;
    for (size_t i = 0; i < kTotal; i += n) r.insert(0, text + i, n);
    benchmark::DoNotOptimize(r.size());
  }
  SetBytes(state, kTotal);
}
BENCHMARK(BM_PrependPieces_Crope)->Apply(PieceSizes);
#endif

// The tree is built once and shared by the benchmarks that read it. The static pointer keeps its
// reference for the life of the process, so callers must neither Unref nor modify the tree. The
// first flat takes kMaxFlatLength bytes, the most NewTree may be given, and Append divides up the
// rest.
CordRepBtree* BigTree() {
  static CordRepBtree* const tree = [] {
    const std::string_view text(Text());
    return CordRepBtree::Append(
        NewTree(text.substr(0, olvt::cord_internal::kMaxFlatLength)),
        text.substr(olvt::cord_internal::kMaxFlatLength));
  }();
  return tree;
}

// 1 MiB slices at pseudo-random offsets of a 16 MiB tree.
void BM_SubTree_Btree(benchmark::State& state) {
  CordRepBtree* tree = BigTree();
  std::mt19937_64 rng(1);
  for (auto _ : state) {
    // Offsets stay below 15 MiB, so a slice of 1 MiB always ends inside the tree. The string and
    // crope versions use the same seed and so cut at the same sequence of offsets.
    const size_t offset = rng() % (kBigTree - kTotal);
    CordRep* sub = tree->SubTree(offset, kTotal);
    benchmark::DoNotOptimize(sub);
    // Releases only the slice's own reference. The big tree keeps its own and stays whole for the
    // next iteration.
    CordRep::Unref(sub);
  }
}
BENCHMARK(BM_SubTree_Btree);

void BM_SubTree_String(benchmark::State& state) {
  const std::string& text = Text();
  std::mt19937_64 rng(1);
  for (auto _ : state) {
    const size_t offset = rng() % (kBigTree - kTotal);
    std::string sub = text.substr(offset, kTotal);
    benchmark::DoNotOptimize(sub.data());
  }
}
BENCHMARK(BM_SubTree_String);

#if defined(OLVT_BENCH_HAVE_CROPE)
void BM_SubTree_Crope(benchmark::State& state) {
  // The rope is built once and never deleted, so building it stays out of the timed loop and no
  // destructor runs at exit.
  static const __gnu_cxx::crope* const rope =
      new __gnu_cxx::crope(Text().data(), Text().size());
  std::mt19937_64 rng(1);
  for (auto _ : state) {
    const size_t offset = rng() % (kBigTree - kTotal);
    __gnu_cxx::crope sub = rope->substr(offset, kTotal);
    benchmark::DoNotOptimize(sub.size());
  }
}
BENCHMARK(BM_SubTree_Crope);
#endif

// Every chunk of the 16 MiB tree, summing one byte of each.
void BM_ReadChunks_Btree(benchmark::State& state) {
  CordRepBtree* tree = BigTree();
  for (auto _ : state) {
    CordRepBtreeReader reader;
    std::string_view chunk = reader.Init(tree);
    // Init already returns the first chunk, so its byte is added before the loop. remaining()
    // counts what lies after the current chunk, and Next() may be called only while it is not 0.
    size_t sum = static_cast<unsigned char>(chunk[0]);
    while (reader.remaining() != 0) {
      chunk = reader.Next();
      sum += static_cast<unsigned char>(chunk[0]);
    }
    benchmark::DoNotOptimize(sum);
  }
  // The rate is based on the full 16 MiB although one byte per chunk is read, so it shows the
  // speed of walking the tree and not of reading its data.
  SetBytes(state, kBigTree);
}
BENCHMARK(BM_ReadChunks_Btree);

}  // namespace

BENCHMARK_MAIN();
