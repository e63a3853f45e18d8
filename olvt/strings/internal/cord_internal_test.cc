// Node headers and destruction: reference counting, freeing substrings
// over private and shared children, external release, the fatal report of
// unknown tags (also when an installed log hook returns), and the inline
// representation's byte layout.

#include "olvt/strings/internal/cord_internal.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/log_severity.h"
#include "olvt/strings/internal/cord_rep_flat.h"
#include "olvt/strings/testing/cord_rep_makers.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {
namespace {

TEST(CordRepTest, ReferencesCountTwoEach) {
  CordRepFlat* flat = MakeTestFlat("hello");
  EXPECT_EQ(flat->refcount.load(), 2);
  EXPECT_TRUE(CordRep::IsPrivate(flat));
  EXPECT_EQ(CordRep::Ref(flat), flat);
  EXPECT_EQ(flat->refcount.load(), 4);
  EXPECT_FALSE(CordRep::IsPrivate(flat));
  EXPECT_FALSE(CordRep::DecrementRef(flat));
  EXPECT_TRUE(CordRep::IsPrivate(flat));
  CordRep::Unref(flat);  // the last one: freed (AddressSanitizer checks)
  CordRep::Unref(nullptr);
}

TEST(CordRepTest, SubstringOverSharedChildLeavesChildAlive) {
  CordRepFlat* flat = MakeTestFlat("hello world");
  CordRep::Ref(flat);  // the test's own reference
  CordRep::Unref(MakeTestSubstring(flat, 6, 5));
  EXPECT_EQ(flat->refcount.load(), 2);
  EXPECT_EQ(std::string(flat->Data(), flat->length), "hello world");
  CordRep::Unref(flat);
}

TEST(CordRepTest, SubstringOverPrivateChildFreesBoth) {
  // LeakSanitizer reports the flat if the loop stops at the substring.
  CordRep::Unref(MakeTestSubstring(MakeTestFlat("hello world"), 0, 5));
}

// The substring helper over each kind of node: whole and empty ranges
// give the node itself and null, and a substring of a substring is made
// over the innermost child with the offsets added.
TEST(CordRepTest, SubstringHelperNeverNestsSubstrings) {
  CordRep* flat = MakeTestFlat("0123456789");
  CordRep::Ref(flat);  // the test's own reference
  CordRep::Ref(flat);
  EXPECT_EQ(CordRepSubstring::Substring(flat, 0, 10), flat);
  CordRep::Unref(flat);
  CordRep::Ref(flat);
  EXPECT_EQ(CordRepSubstring::Substring(flat, 3, 0), nullptr);
  EXPECT_EQ(flat->refcount.load(), 4);

  CordRep* outer = CordRepSubstring::Substring(CordRep::Ref(flat), 2, 6);
  ASSERT_TRUE(outer->IsSubstring());
  EXPECT_EQ(outer->substring()->child, flat);
  EXPECT_EQ(outer->substring()->start, 2u);
  EXPECT_EQ(outer->length, 6u);

  // A shared outer substring stays with its other holder.
  CordRep::Ref(outer);
  CordRep* inner = CordRepSubstring::Substring(outer, 1, 3);
  ASSERT_TRUE(inner->IsSubstring());
  EXPECT_EQ(inner->substring()->child, flat);
  EXPECT_EQ(inner->substring()->start, 3u);
  EXPECT_EQ(outer->refcount.load(), 2);
  // A private one is freed on the way (LeakSanitizer checks).
  CordRep* last = CordRepSubstring::Substring(outer, 5, 1);
  EXPECT_EQ(last->substring()->start, 7u);
  EXPECT_EQ(last->substring()->child, flat);
  // Held by the test twice, inner and last.
  EXPECT_EQ(flat->refcount.load(), 8);
  CordRep::Unref(inner);
  CordRep::Unref(last);
  CordRep::Unref(flat);
  CordRep::Unref(flat);
}

struct ReleaseRecord {
  int calls = 0;
  CordRepExternal* node = nullptr;
};
ReleaseRecord* release_record = nullptr;

void CountingRelease(CordRepExternal* rep) {
  ++release_record->calls;
  release_record->node = rep;
  delete rep;
}

TEST(CordRepTest, ExternalReleaseRunsOnceWithTheNode) {
  ReleaseRecord record;
  release_record = &record;
  static const char kText[] = "outside bytes";
  CordRepExternal* ext = new CordRepExternal;
  ext->length = sizeof(kText) - 1;
  ext->tag = EXTERNAL;
  ext->base = kText;
  ext->releaser_invoker = CountingRelease;
  CordRep::Ref(ext);
  // Through a substring: the substring goes, then the last reference to
  // the external node.
  CordRep* sub = MakeTestSubstring(ext, 2, 5);
  CordRep::Unref(sub);
  EXPECT_EQ(record.calls, 0);
  CordRep::Unref(ext);
  EXPECT_EQ(record.calls, 1);
  EXPECT_EQ(record.node, ext);
  release_record = nullptr;
}

// A node with a tag that is no node kind; Destroy must not free it as a
// flat.
void DestroyWithTag(uint8_t tag) {
  CordRep* rep = new CordRep;
  rep->tag = tag;
  CordRep::Unref(rep);
}

TEST(CordRepDeathTest, UnknownTagsAreFatal) {
  for (int tag : {0, 4, 249, 255}) {
    SCOPED_TRACE(tag);
    EXPECT_DEATH(DestroyWithTag(static_cast<uint8_t>(tag)),
                 "\\[olvt/strings/internal/cord_internal : 36\\] RAW: "
                 "Unexpected node type: " +
                     std::to_string(tag) + "\n");
  }
}

TEST(CordRepDeathTest, LogFatalNodeTypeReportsTheTag) {
  CordRep rep;
  rep.tag = 200;
  EXPECT_DEATH(LogFatalNodeType(&rep), "Unexpected node type: 200");
}

void ReturningLogHook(LogSeverity, const char* file, int line,
                      const std::string& message) {
  std::fprintf(stderr, "hook got %s:%d %s\n", file, line, message.c_str());
}

TEST(CordRepDeathTest, FatalReportAbortsWhenTheHookReturns) {
  EXPECT_EXIT(
      {
        raw_log_internal::RegisterInternalLogFunction(ReturningLogHook);
        DestroyWithTag(4);
      },
      testing::KilledBySignal(SIGABRT),
      "hook got olvt/strings/internal/cord_internal:36 "
      "Unexpected node type: 4");
}

std::string Bytes(const InlineData& data) {
  return std::string(data.bytes(), 16);
}

TEST(InlineDataTest, InlineFormLayout) {
  InlineData data;
  EXPECT_EQ(Bytes(data), std::string(16, '\0'));
  EXPECT_TRUE(data.is_empty());
  EXPECT_FALSE(data.is_tree());

  // Longer content first, so that the shorter write must clear its tail.
  data.set_inline_data("fifteen bytes!!", 15);
  EXPECT_EQ(Bytes(data), std::string("\x1e") + "fifteen bytes!!");
  EXPECT_EQ(data.inline_size(), 15u);

  data.set_inline_data("seven!!", 7);
  EXPECT_EQ(Bytes(data),
            std::string("\x0e") + "seven!!" + std::string(8, '\0'));
  EXPECT_EQ(data.inline_size(), 7u);
  EXPECT_EQ(std::string(data.as_chars(), 7), "seven!!");

  data.set_inline_data(nullptr, 0);
  EXPECT_EQ(Bytes(data), std::string(16, '\0'));
}

// Every length from every offset, from a separate buffer and from the
// value's own bytes: the result is what a copy of the source would give.
TEST(InlineDataTest, SetInlineDataFromAnySourceActsAsACopy) {
  const std::string text = "ABCDEFGHIJKLMNO";
  for (size_t start = 0; start <= kMaxInlineBytes; ++start) {
    for (size_t n = 0; start + n <= kMaxInlineBytes; ++n) {
      const std::string want = std::string(1, static_cast<char>(n << 1)) +
                               text.substr(start, n) +
                               std::string(kMaxInlineBytes - n, '\0');
      InlineData outside;
      outside.set_inline_data("zzzzzzzzzzzzzzz", kMaxInlineBytes);
      outside.set_inline_data(text.data() + start, n);
      EXPECT_EQ(Bytes(outside), want) << start << " " << n;

      InlineData own;
      own.set_inline_data(text.data(), kMaxInlineBytes);
      own.set_inline_data(own.as_chars() + start, n);
      EXPECT_EQ(Bytes(own), want) << start << " " << n;
    }
  }
}

TEST(InlineDataTest, TreeFormLayout) {
  CordRepFlat* flat = MakeTestFlat("0123456789abcdef");
  InlineData data(flat);
  EXPECT_TRUE(data.is_tree());
  EXPECT_FALSE(data.is_empty());
  EXPECT_FALSE(data.is_profiled());
  EXPECT_EQ(data.as_tree(), flat);
  uint64_t words[2];
  std::memcpy(words, data.bytes(), 16);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[1], reinterpret_cast<uintptr_t>(flat));

  alignas(8) static char record[8];
  CordzInfo* info = reinterpret_cast<CordzInfo*>(record);
  data.set_cordz_info(info);
  EXPECT_TRUE(data.is_profiled());
  EXPECT_EQ(data.cordz_info(), info);
  EXPECT_EQ(data.as_tree(), flat);
  std::memcpy(words, data.bytes(), 16);
  EXPECT_EQ(words[0], reinterpret_cast<uintptr_t>(record) + 1);
  data.clear_cordz_info();
  EXPECT_FALSE(data.is_profiled());
  CordRep::Unref(flat);
}

TEST(CordRepTest, ShallowSubcordsFlagStartsFalse) {
  EXPECT_FALSE(shallow_subcords_enabled);
}

}  // namespace
}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
