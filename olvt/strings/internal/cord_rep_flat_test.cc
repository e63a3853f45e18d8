// Flat nodes: the size classes and their tags at every class boundary, the
// two allocation caps, and a sweep of every request length checked against
// the class list built independently of the encoding formulas.

#include "olvt/strings/internal/cord_rep_flat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/strings/internal/cord_internal.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {
namespace {

// Every allocated size a flat may have, in order, listed from the class
// steps alone: 32..512 by 8, then by 64 to 8192, then by 4096 to 256 KiB.
std::vector<size_t> ClassSizes() {
  std::vector<size_t> sizes;
  for (size_t s = 32; s <= 512; s += 8) sizes.push_back(s);
  for (size_t s = 576; s <= 8192; s += 64) sizes.push_back(s);
  for (size_t s = 12288; s <= 262144; s += 4096) sizes.push_back(s);
  return sizes;
}

TEST(CordRepFlatTest, TagsNumberTheClassesInOrder) {
  const std::vector<size_t> sizes = ClassSizes();
  ASSERT_EQ(sizes.size(), size_t{MAX_FLAT_TAG - FLAT + 1});
  for (size_t i = 0; i < sizes.size(); ++i) {
    const uint8_t tag = static_cast<uint8_t>(FLAT + i);
    EXPECT_EQ(TagToAllocatedSize(tag), sizes[i]) << int{tag};
    EXPECT_EQ(AllocatedSizeToTagUnchecked(sizes[i]), tag) << sizes[i];
    EXPECT_EQ(TagToLength(tag), sizes[i] - 13) << int{tag};
  }
}

struct Case {
  size_t request;
  size_t allocated;
  uint8_t tag;
  size_t capacity;
};

TEST(CordRepFlatTest, NormalFlatBoundaries) {
  const Case cases[] = {
      {0, 32, 6, 19},          {19, 32, 6, 19},
      {20, 40, 7, 27},         {499, 512, 66, 499},
      {500, 576, 67, 563},     {4083, 4096, 122, 4083},
      {4084, 4096, 122, 4083}, {10000, 4096, 122, 4083},
  };
  for (const Case& c : cases) {
    CordRepFlat* flat = CordRepFlat::New(c.request);
    EXPECT_EQ(flat->tag, c.tag) << c.request;
    EXPECT_EQ(flat->AllocatedSize(), c.allocated) << c.request;
    EXPECT_EQ(flat->Capacity(), c.capacity) << c.request;
    EXPECT_EQ(flat->length, 0u);
    EXPECT_TRUE(CordRep::IsPrivate(flat));
    // The whole capacity is writable (AddressSanitizer checks the bound).
    std::memset(flat->Data(), 'x', flat->Capacity());
    CordRep::Unref(flat);
  }
  EXPECT_EQ(kMaxFlatLength, 4083u);
  EXPECT_EQ(kFlatOverhead, 13u);
}

TEST(CordRepFlatTest, LargeFlatBoundaries) {
  const Case cases[] = {
      {19, 32, 6, 19},
      {4084, 4160, 123, 4147},
      {8179, 8192, 186, 8179},
      {8180, 12288, 187, 12275},
      {262131, 262144, 248, 262131},
      {1000000, 262144, 248, 262131},
  };
  for (const Case& c : cases) {
    CordRepFlat* flat = CordRepFlat::NewImpl<kMaxLargeFlatSize>(c.request);
    EXPECT_EQ(flat->tag, c.tag) << c.request;
    EXPECT_EQ(flat->AllocatedSize(), c.allocated) << c.request;
    EXPECT_EQ(flat->Capacity(), c.capacity) << c.request;
    std::memset(flat->Data(), 'x', flat->Capacity());
    CordRep::Unref(flat);
  }
}

// Every request gets the smallest class that holds it, capped.
TEST(CordRepFlatTest, EveryRequestGetsTheSmallestClassThatFits) {
  const std::vector<size_t> sizes = ClassSizes();
  size_t normal = 0;
  size_t large = 0;
  for (size_t len = 0; len <= kMaxLargeFlatLength + 10; ++len) {
    const size_t want_large = std::min(len, kMaxLargeFlatLength) + 13;
    while (sizes[large] < want_large) ++large;
    const size_t want_normal = std::min(len, kMaxFlatLength) + 13;
    while (sizes[normal] < want_normal) ++normal;
    // The allocators themselves are exercised at the boundaries above; the
    // sweep checks the rounding and encoding they are built from.
    const size_t rounded_large =
        len <= kMinFlatLength ? kMinFlatSize : RoundUpForTag(want_large);
    const size_t rounded_normal =
        len <= kMinFlatLength ? kMinFlatSize : RoundUpForTag(want_normal);
    ASSERT_EQ(rounded_large, sizes[large]) << len;
    ASSERT_EQ(rounded_normal, sizes[normal]) << len;
    ASSERT_EQ(TagToAllocatedSize(AllocatedSizeToTagUnchecked(rounded_large)),
              rounded_large)
        << len;
  }
}

// Tags above 127 are large flats: the tag must compare unsigned.
TEST(CordRepFlatTest, HighTagsAreFlats) {
  CordRep rep;
  for (int tag = 0; tag < 256; ++tag) {
    rep.tag = static_cast<uint8_t>(tag);
    EXPECT_EQ(rep.IsFlat(), tag >= 6 && tag <= 248) << tag;
  }
}

// An allocation below the flat overhead asks for no content, not for a
// wrapped, enormous length.
TEST(CordRepFlatTest, AllocationBelowOverheadGivesSmallestFlat) {
  const Case cases[] = {
      {0, 32, 6, 19},
      {1, 32, 6, 19},
      {12, 32, 6, 19},
      {13, 32, 6, 19},
      {33, 40, 7, 27},
      {8192, 8192, 186, 8179},
      {65536, 65536, 200, 65523},
  };
  for (const Case& c : cases) {
    CordRepFlat* flat = CordRepFlat::NewForAllocation(c.request);
    EXPECT_EQ(flat->tag, c.tag) << c.request;
    EXPECT_EQ(flat->AllocatedSize(), c.allocated) << c.request;
    EXPECT_EQ(flat->Capacity(), c.capacity) << c.request;
    CordRep::Unref(flat);
  }
}

TEST(CordRepFlatTest, ContentStartsAfterTheTagByte) {
  CordRepFlat* flat = CordRepFlat::New(3);
  EXPECT_EQ(flat->Data(), flat->storage);
  std::memcpy(flat->Data(), "abc", 3);
  EXPECT_EQ(std::memcmp(flat->storage, "abc", 3), 0);
  CordRep::Unref(flat);
}

}  // namespace
}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
