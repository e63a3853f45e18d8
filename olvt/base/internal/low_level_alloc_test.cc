// LowLevelAlloc on one thread: the block format, first fit, splitting,
// merging, region growth, arena deletion, and the fatal reports of misuse.
//
// The tests read block headers directly: a block's 32-byte header {size,
// magic, arena, reserved} precedes the caller's memory, and the magic is
// the kind XOR the header's address, so the headers of free blocks show
// how the allocator split and merged. Whether memory is still mapped is
// asked of the kernel with mincore().

#include "olvt/base/internal/low_level_alloc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

using ::testing::HasSubstr;
using Arena = LowLevelAlloc::Arena;

constexpr uint32_t kAllFlags[] = {0, LowLevelAlloc::kHookedArena,
                                  LowLevelAlloc::kSignalSafeArena};
constexpr uint32_t kPlainAndSignalSafe[] = {0, LowLevelAlloc::kSignalSafeArena};

constexpr uintptr_t kMagicAllocated = 0x4C833E95;
constexpr uintptr_t kMagicUnallocated = 0xFFFFFFFFB37CC16A;
constexpr size_t kHeaderSize = 32;

struct Header {
  uintptr_t size;
  uintptr_t magic;
  Arena* arena;
  void* reserved;
};

const size_t kPageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
const size_t kRegionSize = 16 * kPageSize;

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

const Header* HeaderAt(uintptr_t addr) {
  return reinterpret_cast<const Header*>(addr);
}

// The header of the block whose caller memory starts at p.
const Header* HeaderOf(const void* p) {
  return HeaderAt(Addr(p) - kHeaderSize);
}

bool IsAllocatedBlock(const Header* h, const Arena* arena) {
  return h->magic == (kMagicAllocated ^ Addr(h)) && h->arena == arena;
}

bool IsFreeBlock(const Header* h, const Arena* arena) {
  return h->magic == (kMagicUnallocated ^ Addr(h)) && h->arena == arena;
}

// The block size a request takes: the request plus the header, rounded up
// to a multiple of 32.
size_t BlockSize(size_t request) {
  return (request + kHeaderSize + 31) / 32 * 32;
}

// Whether all pages of [addr, addr + size) are mapped.
bool IsMapped(uintptr_t addr, size_t size) {
  const uintptr_t start = addr / kPageSize * kPageSize;
  std::vector<unsigned char> pages((addr + size - start + kPageSize - 1) /
                                   kPageSize);
  return mincore(reinterpret_cast<void*>(start), addr + size - start,
                 pages.data()) == 0;
}

// Each test works in arenas of its own, deleted at the end.
class LowLevelAllocTest : public ::testing::Test {
 protected:
  Arena* NewArena(uint32_t flags = 0) {
    Arena* arena = LowLevelAlloc::NewArena(flags);
    arenas_.push_back(arena);
    return arena;
  }
  void TearDown() override {
    for (Arena* arena : arenas_) EXPECT_TRUE(LowLevelAlloc::DeleteArena(arena));
  }

 private:
  std::vector<Arena*> arenas_;
};

TEST_F(LowLevelAllocTest, ZeroBytesIsNull) {
  EXPECT_EQ(LowLevelAlloc::Alloc(0), nullptr);
  EXPECT_EQ(LowLevelAlloc::AllocWithArena(0, NewArena()), nullptr);
  LowLevelAlloc::Free(nullptr);
}

TEST_F(LowLevelAllocTest, OneByteTakesA64ByteBlockBehindItsHeader) {
  void* p = LowLevelAlloc::Alloc(1);
  ASSERT_NE(p, nullptr);
  const Header* h = HeaderOf(p);
  EXPECT_EQ(h->size, 64u);
  EXPECT_TRUE(IsAllocatedBlock(h, LowLevelAlloc::DefaultArena()));
  LowLevelAlloc::Free(p);
}

TEST_F(LowLevelAllocTest, BlockSizesRoundUpToMultiplesOf32) {
  Arena* arena = NewArena();
  for (size_t request : {1, 31, 32, 33, 64, 100, 1000, 4096, 5000}) {
    SCOPED_TRACE(request);
    void* p = LowLevelAlloc::AllocWithArena(request, arena);
    EXPECT_EQ(Addr(p) % 32, 0u);
    EXPECT_EQ(HeaderOf(p)->size, BlockSize(request));
    EXPECT_TRUE(IsAllocatedBlock(HeaderOf(p), arena));
    std::memset(p, 0xA5, request);  // the whole request is usable
    LowLevelAlloc::Free(p);
  }
}

// The first allocation maps one 16-page region, takes its start and leaves
// the rest as one free block.
TEST_F(LowLevelAllocTest, FirstAllocationMapsOne16PageRegion) {
  Arena* arena = NewArena();
  void* p = LowLevelAlloc::AllocWithArena(1, arena);
  const uintptr_t region = Addr(HeaderOf(p));
  EXPECT_EQ(region % kPageSize, 0u);
  const Header* rest = HeaderAt(region + 64);
  EXPECT_TRUE(IsFreeBlock(rest, arena));
  EXPECT_EQ(rest->size, kRegionSize - 64);
  EXPECT_TRUE(IsMapped(region, kRegionSize));
  LowLevelAlloc::Free(p);
  // Freed again, the block merges with the rest into the whole region.
  EXPECT_TRUE(IsFreeBlock(HeaderAt(region), arena));
  EXPECT_EQ(HeaderAt(region)->size, kRegionSize);
}

// A request above 16 pages maps a region rounded up to a multiple of 16
// pages.
TEST_F(LowLevelAllocTest, LargeRequestMapsAMultipleOf16Pages) {
  struct Case {
    size_t request;
    size_t region_size;
  } const kCases[] = {
      {kRegionSize - 64, kRegionSize},
      {kRegionSize + 1, 2 * kRegionSize},
      {2 * kRegionSize - 32, 2 * kRegionSize},
      {2 * kRegionSize, 3 * kRegionSize},
      {5 * kRegionSize + 12345, 6 * kRegionSize},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.request);
    Arena* arena = LowLevelAlloc::NewArena(0);
    void* p = LowLevelAlloc::AllocWithArena(c.request, arena);
    const uintptr_t region = Addr(HeaderOf(p));
    EXPECT_EQ(region % kPageSize, 0u);
    EXPECT_TRUE(IsMapped(region, c.region_size));
    LowLevelAlloc::Free(p);
    const Header* whole = HeaderAt(region);
    EXPECT_TRUE(IsFreeBlock(whole, arena));
    EXPECT_EQ(whole->size, c.region_size);
    EXPECT_TRUE(LowLevelAlloc::DeleteArena(arena));
    EXPECT_FALSE(IsMapped(region, c.region_size));
  }
}

// A block is split only when what is left over can be a block itself (64
// bytes at least); a smaller remainder stays with the allocation.
TEST_F(LowLevelAllocTest, SplitsOnlyWhenTheRemainderIsLargeEnough) {
  struct Case {
    size_t remainder;
    bool split;
  } const kCases[] = {{0, false}, {32, false}, {64, true}, {96, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.remainder);
    Arena* arena = LowLevelAlloc::NewArena(0);
    const size_t request = kRegionSize - c.remainder - kHeaderSize;
    void* p = LowLevelAlloc::AllocWithArena(request, arena);
    const Header* h = HeaderOf(p);
    if (c.split) {
      EXPECT_EQ(h->size, kRegionSize - c.remainder);
      const Header* rest = HeaderAt(Addr(h) + h->size);
      EXPECT_TRUE(IsFreeBlock(rest, arena));
      EXPECT_EQ(rest->size, c.remainder);
    } else {
      EXPECT_EQ(h->size, kRegionSize);
    }
    LowLevelAlloc::Free(p);
    EXPECT_TRUE(LowLevelAlloc::DeleteArena(arena));
  }
}

// Blocks of one arena are carved from a region in address order.
std::vector<void*> AllocConsecutive(Arena* arena, size_t request, int count) {
  std::vector<void*> blocks;
  for (int i = 0; i < count; ++i) {
    blocks.push_back(LowLevelAlloc::AllocWithArena(request, arena));
    if (i > 0) {
      EXPECT_EQ(Addr(blocks[i]), Addr(blocks[i - 1]) + BlockSize(request));
    }
  }
  return blocks;
}

TEST_F(LowLevelAllocTest, FirstFitTakesTheLowestFreeBlockThatFits) {
  Arena* arena = NewArena();
  std::vector<void*> b = AllocConsecutive(arena, 100, 5);
  LowLevelAlloc::Free(b[3]);
  LowLevelAlloc::Free(b[1]);
  // A request too big for the holes comes from the region's rest...
  void* big = LowLevelAlloc::AllocWithArena(1000, arena);
  EXPECT_GT(Addr(big), Addr(b[4]));
  // ...and requests that fit take the holes, lowest first.
  void* first = LowLevelAlloc::AllocWithArena(100, arena);
  void* second = LowLevelAlloc::AllocWithArena(90, arena);
  EXPECT_EQ(first, b[1]);
  EXPECT_EQ(second, b[3]);
  // The 90-byte request took the 160-byte hole whole: 160 - 128 < 64.
  EXPECT_EQ(HeaderOf(second)->size, BlockSize(100));
  for (void* p : {big, first, second, b[0], b[2], b[4]}) {
    LowLevelAlloc::Free(p);
  }
}

// Three adjacent blocks freed in any of the six orders end as one free
// block, whether each merges with the block after it, the block before it,
// or both.
TEST_F(LowLevelAllocTest, MergesWithBothNeighboursInEveryFreeOrder) {
  std::array<int, 3> order = {0, 1, 2};
  do {
    SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2]);
    Arena* arena = LowLevelAlloc::NewArena(0);
    // Blocks 0 and 4 stay allocated and bound the three.
    std::vector<void*> b = AllocConsecutive(arena, 100, 5);
    for (int i : order) LowLevelAlloc::Free(b[1 + i]);
    const Header* merged = HeaderOf(b[1]);
    EXPECT_TRUE(IsFreeBlock(merged, arena));
    EXPECT_EQ(merged->size, 3 * BlockSize(100));
    // The blocks merged into a predecessor lost their magic and arena.
    for (int i : {2, 3}) {
      EXPECT_EQ(HeaderOf(b[i])->magic, 0u);
      EXPECT_EQ(HeaderOf(b[i])->arena, nullptr);
    }
    // The merged block serves a request of its whole size.
    void* whole =
        LowLevelAlloc::AllocWithArena(3 * BlockSize(100) - kHeaderSize, arena);
    EXPECT_EQ(whole, b[1]);
    LowLevelAlloc::Free(whole);
    LowLevelAlloc::Free(b[0]);
    LowLevelAlloc::Free(b[4]);
    // Everything freed, the region is one free block again.
    EXPECT_EQ(HeaderOf(b[0])->size, kRegionSize);
    EXPECT_TRUE(LowLevelAlloc::DeleteArena(arena));
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(LowLevelAllocTest, DeleteArenaIsFalseWhileABlockLives) {
  Arena* arena = LowLevelAlloc::NewArena(0);
  void* p = LowLevelAlloc::AllocWithArena(10, arena);
  void* q = LowLevelAlloc::AllocWithArena(10, arena);
  EXPECT_FALSE(LowLevelAlloc::DeleteArena(arena));
  LowLevelAlloc::Free(p);
  EXPECT_FALSE(LowLevelAlloc::DeleteArena(arena));
  // The arena still works after a refused deletion.
  std::memset(q, 1, 10);
  LowLevelAlloc::Free(q);
  EXPECT_TRUE(LowLevelAlloc::DeleteArena(arena));
}

// Deleting an empty arena unmaps every region it mapped.
TEST_F(LowLevelAllocTest, DeleteArenaUnmapsAllRegions) {
  for (uint32_t flags : kAllFlags) {
    SCOPED_TRACE(flags);
    Arena* arena = LowLevelAlloc::NewArena(flags);
    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i) {
      blocks.push_back(LowLevelAlloc::AllocWithArena(4096, arena));
    }
    blocks.push_back(LowLevelAlloc::AllocWithArena(3 * kRegionSize, arena));
    for (void* p : blocks) EXPECT_TRUE(IsMapped(Addr(p), 1));
    for (void* p : blocks) LowLevelAlloc::Free(p);
    EXPECT_TRUE(LowLevelAlloc::DeleteArena(arena));
    for (void* p : blocks) EXPECT_FALSE(IsMapped(Addr(p), 1));
  }
}

// Where each arena's record lives: signal-safe arenas in the static
// signal-safe arena, hooked ones in the default arena, others in the
// unhooked arena.
TEST_F(LowLevelAllocTest, ArenaRecordsLiveInTheArenaMatchingTheirFlags) {
  Arena* hooked = NewArena(LowLevelAlloc::kHookedArena);
  Arena* plain = NewArena(0);
  Arena* safe = NewArena(LowLevelAlloc::kSignalSafeArena);
  Arena* safe_hooked =
      NewArena(LowLevelAlloc::kSignalSafeArena | LowLevelAlloc::kHookedArena);
  Arena* deflt = LowLevelAlloc::DefaultArena();
  EXPECT_TRUE(IsAllocatedBlock(HeaderOf(hooked), deflt));
  Arena* unhooked = HeaderOf(plain)->arena;
  Arena* static_safe = HeaderOf(safe)->arena;
  EXPECT_TRUE(IsAllocatedBlock(HeaderOf(plain), unhooked));
  EXPECT_TRUE(IsAllocatedBlock(HeaderOf(safe), static_safe));
  EXPECT_TRUE(IsAllocatedBlock(HeaderOf(safe_hooked), static_safe));
  EXPECT_NE(unhooked, deflt);
  EXPECT_NE(static_safe, deflt);
  EXPECT_NE(static_safe, unhooked);
  EXPECT_EQ(LowLevelAlloc::DefaultArena(), deflt);
}

// Random allocations and frees against a model of the live blocks: blocks
// never overlap, keep their contents, and the arena empties completely.
TEST_F(LowLevelAllocTest, RandomUseKeepsBlocksDisjointAndIntact) {
  for (uint32_t flags : kPlainAndSignalSafe) {
    SCOPED_TRACE(flags);
    Arena* arena = LowLevelAlloc::NewArena(flags);
    std::mt19937 rng(20250814 + flags);
    struct Live {
      size_t size;
      unsigned char fill;
    };
    std::map<uintptr_t, Live> live;
    auto check_and_free = [&](std::map<uintptr_t, Live>::iterator it) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(it->first);
      const size_t n = it->second.size;
      EXPECT_TRUE(bytes[0] == it->second.fill &&
                  bytes[n - 1] == it->second.fill &&
                  bytes[n / 2] == it->second.fill);
      LowLevelAlloc::Free(reinterpret_cast<void*>(it->first));
      live.erase(it);
    };
    for (int step = 0; step < 20000; ++step) {
      if (live.empty() || rng() % 3 != 0) {
        const size_t size = 1 + rng() % (rng() % 8 == 0 ? 40000 : 4096);
        void* p = LowLevelAlloc::AllocWithArena(size, arena);
        const uintptr_t a = Addr(p);
        auto next = live.lower_bound(a);
        if (next != live.end()) {
          ASSERT_LE(a + size, next->first);
        }
        if (next != live.begin()) {
          auto before = std::prev(next);
          ASSERT_LE(before->first + before->second.size, a);
        }
        const auto fill = static_cast<unsigned char>(rng());
        std::memset(p, fill, size);
        live[a] = {size, fill};
      } else {
        auto it = live.begin();
        std::advance(it, rng() % live.size());
        check_and_free(it);
      }
    }
    EXPECT_FALSE(LowLevelAlloc::DeleteArena(arena));
    while (!live.empty()) check_and_free(live.begin());
    EXPECT_TRUE(LowLevelAlloc::DeleteArena(arena));
  }
}

// Growing an arena calls mmap and prctl, whose refusals must not reach the
// caller's errno.
TEST_F(LowLevelAllocTest, AllocationLeavesErrnoAlone) {
  for (uint32_t flags : kPlainAndSignalSafe) {
    Arena* arena = NewArena(flags);
    errno = 1234;
    void* p = LowLevelAlloc::AllocWithArena(10, arena);
    EXPECT_EQ(errno, 1234);
    LowLevelAlloc::Free(p);
    EXPECT_EQ(errno, 1234);
  }
}

TEST(LowLevelAllocSigSafe, NullUntilInitialisedThenStable) {
  EXPECT_EXIT(
      {
        const bool null_before = SigSafeArena() == nullptr;
        InitSigSafeArena();
        Arena* arena = SigSafeArena();
        InitSigSafeArena();
        _exit(null_before && arena != nullptr && SigSafeArena() == arena ? 0
                                                                         : 1);
      },
      ::testing::ExitedWithCode(0), "");
  InitSigSafeArena();
  void* p = LowLevelAlloc::AllocWithArena(100, SigSafeArena());
  EXPECT_TRUE(IsAllocatedBlock(HeaderOf(p), SigSafeArena()));
  LowLevelAlloc::Free(p);
}

using LowLevelAllocDeathTest = LowLevelAllocTest;

TEST_F(LowLevelAllocDeathTest, DeletingADefaultArenaIsFatal) {
  EXPECT_DEATH(LowLevelAlloc::DeleteArena(LowLevelAlloc::DefaultArena()),
               HasSubstr("low_level_alloc.cc : "));
  EXPECT_DEATH(LowLevelAlloc::DeleteArena(LowLevelAlloc::DefaultArena()),
               HasSubstr("RAW: Check arena != nullptr && arena != "
                         "DefaultArena() && arena != UnhookedArena() failed: "
                         "may not delete default arena"));
  EXPECT_DEATH(LowLevelAlloc::DeleteArena(nullptr),
               HasSubstr("may not delete default arena"));
  // The unhooked arena, reachable through the record of an unhooked arena.
  Arena* plain = NewArena(0);
  Arena* unhooked = HeaderOf(plain)->arena;
  EXPECT_DEATH(LowLevelAlloc::DeleteArena(unhooked),
               HasSubstr("may not delete default arena"));
}

TEST_F(LowLevelAllocDeathTest, OverflowingRequestIsFatal) {
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  Arena* arena = NewArena();
  // The header addition overflows for the first two, the rounding to 32
  // for the others.
  for (size_t request : {kMax, kMax - 31, kMax - 32, kMax - 62}) {
    SCOPED_TRACE(request);
    EXPECT_DEATH(LowLevelAlloc::AllocWithArena(request, arena),
                 HasSubstr("Check sum >= a failed: "
                           "LowLevelAlloc arithmetic overflow"));
  }
  // Rounding up to whole regions overflows.
  EXPECT_DEATH(LowLevelAlloc::AllocWithArena(kMax - 4096, arena),
               HasSubstr("LowLevelAlloc arithmetic overflow"));
}

TEST_F(LowLevelAllocDeathTest, FailedMappingIsFatal) {
  // More than the 47- or 48-bit user address space can hold.
  EXPECT_DEATH(LowLevelAlloc::AllocWithArena(size_t{1} << 60, NewArena()),
               HasSubstr("RAW: mmap error: 12"));
  EXPECT_DEATH(LowLevelAlloc::AllocWithArena(
                   size_t{1} << 60, NewArena(LowLevelAlloc::kSignalSafeArena)),
               HasSubstr("RAW: mmap error: 12"));
}

TEST_F(LowLevelAllocDeathTest, NullArenaIsFatal) {
  EXPECT_DEATH(LowLevelAlloc::AllocWithArena(8, nullptr),
               HasSubstr("Check arena != nullptr failed: "
                         "must pass a valid arena"));
}

constexpr char kBadMagic[] =
    "Check f->header.magic == Magic(kMagicAllocated, &f->header) failed: "
    "bad magic number in AddToFreelist()";

TEST_F(LowLevelAllocDeathTest, FreeingABlockTwiceIsFatal) {
  Arena* arena = NewArena();
  std::vector<void*> b = AllocConsecutive(arena, 100, 3);
  LowLevelAlloc::Free(b[1]);  // between two live blocks: nothing merges
  EXPECT_DEATH(LowLevelAlloc::Free(b[1]), HasSubstr(kBadMagic));
  LowLevelAlloc::Free(b[0]);
  LowLevelAlloc::Free(b[2]);
}

// A block freed twice after it merged into its predecessor has neither
// magic nor arena left; the second free is still reported, not a crash.
TEST_F(LowLevelAllocDeathTest, FreeingAMergedBlockAgainIsFatal) {
  Arena* arena = NewArena();
  std::vector<void*> b = AllocConsecutive(arena, 100, 3);
  LowLevelAlloc::Free(b[1]);
  LowLevelAlloc::Free(b[0]);  // b[1] merges into b[0]
  ASSERT_EQ(HeaderOf(b[1])->arena, nullptr);
  EXPECT_DEATH(LowLevelAlloc::Free(b[1]), HasSubstr(kBadMagic));
  // The same for the rest of a region merged into a freed block.
  void* last = b[2];
  LowLevelAlloc::Free(last);  // merges with b[0] and the region's rest
  EXPECT_DEATH(LowLevelAlloc::Free(last), HasSubstr(kBadMagic));
  EXPECT_DEATH(LowLevelAlloc::Free(b[0]), HasSubstr(kBadMagic));
}

TEST_F(LowLevelAllocDeathTest, FreeingForeignMemoryIsFatal) {
  alignas(32) static unsigned char zeros[128];
  EXPECT_DEATH(LowLevelAlloc::Free(zeros + kHeaderSize), HasSubstr(kBadMagic));
  // A pointer into the middle of a live block has no header of its own.
  Arena* arena = NewArena();
  auto* p =
      static_cast<unsigned char*>(LowLevelAlloc::AllocWithArena(200, arena));
  std::memset(p, 0, 200);
  EXPECT_DEATH(LowLevelAlloc::Free(p + 64), HasSubstr(kBadMagic));
  LowLevelAlloc::Free(p);
}

// The first-fit walk checks every free block it steps to. A 100-byte
// request walks level 2, which every free block of 160 bytes or more is
// on (two levels for its size plus at least one random one).
TEST_F(LowLevelAllocDeathTest, DamagedFreeBlockStopsTheFirstFitWalk) {
  Arena* arena = NewArena();
  Arena* other = NewArena();
  std::vector<void*> b = AllocConsecutive(arena, 100, 3);
  LowLevelAlloc::Free(b[1]);
  auto* h = const_cast<Header*>(HeaderOf(b[1]));
  EXPECT_DEATH(
      {
        h->magic ^= 1;
        LowLevelAlloc::AllocWithArena(100, arena);
      },
      HasSubstr("Check next->header.magic == Magic(kMagicUnallocated, "
                "&next->header) failed: bad magic number in Next()"));
  EXPECT_DEATH(
      {
        h->arena = other;
        LowLevelAlloc::AllocWithArena(100, arena);
      },
      HasSubstr("Check next->header.arena == arena failed: "
                "bad arena pointer in Next()"));
  LowLevelAlloc::Free(b[0]);
  LowLevelAlloc::Free(b[2]);
}

TEST_F(LowLevelAllocDeathTest, DamagedRegionStopsDeleteArena) {
  Arena* arena = LowLevelAlloc::NewArena(0);
  void* p = LowLevelAlloc::AllocWithArena(100, arena);
  LowLevelAlloc::Free(p);
  auto* region = const_cast<Header*>(HeaderOf(p));
  EXPECT_DEATH(
      {
        region->magic = 0;
        LowLevelAlloc::DeleteArena(arena);
      },
      HasSubstr("bad magic number in DeleteArena()"));
  EXPECT_DEATH(
      {
        region->size -= 32;
        LowLevelAlloc::DeleteArena(arena);
      },
      HasSubstr("Check size % arena->pagesize == 0 failed: "
                "empty arena has non-page-aligned block size"));
  EXPECT_TRUE(LowLevelAlloc::DeleteArena(arena));
}

// A header that passes the magic test but names no arena (a corrupted
// header) is refused before any arena is touched.
TEST_F(LowLevelAllocDeathTest, BlockWithANullArenaIsFatal) {
  Arena* arena = NewArena();
  void* p = LowLevelAlloc::AllocWithArena(100, arena);
  auto* h = const_cast<Header*>(HeaderOf(p));
  EXPECT_DEATH(
      {
        h->arena = nullptr;
        LowLevelAlloc::Free(p);
      },
      HasSubstr("Check arena != nullptr failed: "
                "bad arena pointer in AddToFreelist()"));
  LowLevelAlloc::Free(p);
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
