// CRC nodes: wrapping data and empty trees, taking a new state in place on
// a private node, unwrapping a shared one (with and without a child), and
// freeing the child with the node.

#include "olvt/strings/internal/cord_rep_crc.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "gtest/gtest.h"
#include "olvt/crc/crc32c.h"
#include "olvt/crc/internal/crc_cord_state.h"
#include "olvt/strings/internal/cord_internal.h"
#include "olvt/strings/internal/cord_rep_flat.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {
namespace {

using crc_internal::CrcCordState;

// The published CRC-32C check value of "123456789".
constexpr std::string_view kCheckText = "123456789";
constexpr uint32_t kCheckCrc = 0xe3069283;

CrcCordState StateFor(size_t length, uint32_t crc) {
  CrcCordState state;
  state.mutable_rep()->prefix_crc.emplace_back(length, crc32c_t{crc});
  return state;
}

CordRepFlat* CheckFlat() {
  CordRepFlat* flat = CordRepFlat::New(kCheckText.size());
  std::memcpy(flat->Data(), kCheckText.data(), kCheckText.size());
  flat->length = kCheckText.size();
  return flat;
}

TEST(CordRepCrcTest, WrapsAChild) {
  CordRepFlat* flat = CheckFlat();
  CordRepCrc* crc = CordRepCrc::New(flat, StateFor(9, kCheckCrc));
  EXPECT_EQ(crc->tag, CRC);
  EXPECT_EQ(crc->length, 9u);
  EXPECT_EQ(crc->child, flat);
  EXPECT_TRUE(CordRep::IsPrivate(crc));
  EXPECT_TRUE(CordRep::IsPrivate(flat));
  EXPECT_EQ(crc->checksum_state.Checksum(),
            ComputeCrc32c(std::string_view(flat->Data(), flat->length)));
  EXPECT_EQ(SkipCrcNode(crc), flat);
  EXPECT_EQ(SkipCrcNode(flat), flat);
  CordRep::Unref(crc);  // frees the flat too (LeakSanitizer checks)
}

TEST(CordRepCrcTest, NullChildGivesEmptyNode) {
  CordRepCrc* crc = CordRepCrc::New(nullptr, StateFor(0, 0));
  EXPECT_EQ(crc->length, 0u);
  EXPECT_EQ(crc->child, nullptr);
  CordRep::Unref(crc);
}

TEST(CordRepCrcTest, PrivateNodeTakesTheStateInPlace) {
  CordRepCrc* crc = CordRepCrc::New(CheckFlat(), StateFor(9, 1));
  CordRepCrc* again = CordRepCrc::New(crc, StateFor(9, kCheckCrc));
  EXPECT_EQ(again, crc);
  EXPECT_TRUE(CordRep::IsPrivate(again));
  EXPECT_EQ(again->checksum_state.Checksum(), crc32c_t{kCheckCrc});
  CordRep::Unref(again);
}

TEST(CordRepCrcTest, SharedNodeIsUnwrapped) {
  CordRepFlat* flat = CheckFlat();
  CordRepCrc* old_node = CordRepCrc::New(flat, StateFor(9, 1));
  CordRep::Ref(old_node);  // a second holder keeps it
  CordRepCrc* fresh = CordRepCrc::New(old_node, StateFor(9, kCheckCrc));
  ASSERT_NE(fresh, old_node);
  EXPECT_EQ(fresh->child, flat);
  EXPECT_EQ(fresh->length, 9u);
  EXPECT_EQ(fresh->checksum_state.Checksum(), crc32c_t{kCheckCrc});
  // The old node lost the reference New consumed and keeps its state; the
  // flat gained one for the new node.
  EXPECT_TRUE(CordRep::IsPrivate(old_node));
  EXPECT_EQ(old_node->checksum_state.Checksum(), crc32c_t{1});
  EXPECT_EQ(flat->refcount.load(), 4);
  CordRep::Unref(old_node);
  EXPECT_TRUE(CordRep::IsPrivate(flat));
  CordRep::Unref(fresh);
}

TEST(CordRepCrcTest, SharedEmptyNodeIsUnwrappedToNoChild) {
  CordRepCrc* old_node = CordRepCrc::New(nullptr, StateFor(0, 1));
  CordRep::Ref(old_node);
  CordRepCrc* fresh = CordRepCrc::New(old_node, StateFor(0, 2));
  ASSERT_NE(fresh, old_node);
  EXPECT_EQ(fresh->child, nullptr);
  EXPECT_EQ(fresh->length, 0u);
  EXPECT_TRUE(CordRep::IsPrivate(old_node));
  EXPECT_EQ(old_node->checksum_state.Checksum(), crc32c_t{1});
  EXPECT_EQ(fresh->checksum_state.Checksum(), crc32c_t{2});
  CordRep::Unref(old_node);
  CordRep::Unref(fresh);
}

TEST(CordRepCrcTest, SharedChildSurvivesTheNode) {
  CordRepFlat* flat = CheckFlat();
  CordRep::Ref(flat);
  CordRep::Unref(CordRepCrc::New(flat, CrcCordState()));
  EXPECT_TRUE(CordRep::IsPrivate(flat));
  EXPECT_EQ(std::string_view(flat->Data(), flat->length), kCheckText);
  CordRep::Unref(flat);
}

}  // namespace
}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
