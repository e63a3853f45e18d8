// Tests of olvt::Cord: the representation at its limits (inline, copy
// versus share, adoption, growth), edits given arguments that alias the
// Cord, reading, comparison and search, cuts and counts near SIZE_MAX,
// flattening, append buffers, the checksum state, sampling of Cords, the
// node-layout test accessors, and a seeded differential run against
// std::string.

#include "olvt/strings/cord.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/log_severity.h"
#include "olvt/strings/internal/cord_internal.h"
#include "olvt/strings/internal/cord_rep_btree.h"
#include "olvt/strings/internal/cord_rep_crc.h"
#include "olvt/strings/internal/cord_rep_flat.h"
#include "olvt/strings/internal/cordz_functions.h"
#include "olvt/strings/internal/cordz_info.h"
#include "olvt/strings/internal/cordz_sample_token.h"
#include "olvt/strings/testing/cord_differential.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using cord_internal::CordRep;
using cord_internal::CordRepBtree;

std::string Pattern(size_t n, char first = 'a') {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 23);
  return s;
}

// A Cord whose chunks are the given pieces: built from the back with
// prepends, which never copy, so each piece stays its own edge (pieces
// that fit inline together may merge).
Cord FromChunks(const std::vector<std::string>& pieces) {
  Cord cord;
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    if (it->size() > 511) {
      cord.Prepend(Cord(*it));
    } else {
      cord.Prepend(std::string_view(*it));
    }
  }
  return cord;
}

std::vector<std::string> Chunks(const Cord& cord) {
  std::vector<std::string> chunks;
  for (std::string_view chunk : cord.Chunks()) chunks.emplace_back(chunk);
  return chunks;
}

const CordRep* Root(const Cord& cord) { return CordTestPeer::Tree(cord); }

TEST(CordTest, InlineLimitAndFirstFlat) {
  Cord cord("abcde");
  cord.Append("0123456789");
  EXPECT_EQ(Root(cord), nullptr);
  EXPECT_EQ(std::string(cord), "abcde0123456789");
  cord.Append("!");
  ASSERT_NE(Root(cord), nullptr);
  ASSERT_TRUE(Root(cord)->IsFlat());
  EXPECT_EQ(Root(cord)->flat()->AllocatedSize(), 32u);
  EXPECT_EQ(Root(cord)->flat()->Capacity(), 19u);
  EXPECT_EQ(Root(cord)->length, 16u);
  EXPECT_EQ(std::string(cord), "abcde0123456789!");
}

TEST(CordTest, AppendFillsAPrivateFlatThenAddsOneFlat) {
  // A 100-byte Cord's flat is allocated at 120 bytes (capacity 107).
  Cord cord(Pattern(100));
  ASSERT_TRUE(Root(cord)->IsFlat());
  ASSERT_EQ(Root(cord)->flat()->Capacity(), 107u);
  const std::string more = Pattern(1000, 'A');
  cord.Append(more);
  EXPECT_EQ(std::string(cord), Pattern(100) + more);
  ASSERT_TRUE(Root(cord)->IsBtree());
  const CordRepBtree* tree = Root(cord)->btree();
  ASSERT_EQ(tree->height(), 0);
  ASSERT_EQ(tree->size(), 2u);
  EXPECT_EQ(tree->Edge(tree->begin())->length, 107u);
  // 107 / 10 - 993 would be negative: no extra room is asked for.
  EXPECT_EQ(tree->Edge(tree->back())->length, 993u);
}

TEST(CordTest, MovedStringIsAdoptedOnlyWhenLargeAndDense) {
  struct Case {
    size_t size;
    size_t capacity;
    bool adopted;
  };
  // Adoption needs at least 512 bytes and size >= capacity / 2, truncating.
  const Case kCases[] = {
      {600, 1201, true}, {600, 1202, false},  {511, 511, false},
      {512, 512, true},  {5000, 10001, true}, {5000, 10002, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    SCOPED_TRACE(c.capacity);
    std::string s = Pattern(c.size);
    s.reserve(c.capacity);
    ASSERT_EQ(s.capacity(), c.capacity);
    const char* const buffer = s.data();
    Cord cord(std::move(s));
    EXPECT_EQ(std::string(cord), Pattern(c.size));
    const CordRep* root = Root(cord);
    EXPECT_EQ(root->IsExternal(), c.adopted);
    if (c.adopted) {
      EXPECT_EQ(root->external()->base, buffer);
    }
    // Append and assignment of moved strings follow the same rule.
    std::string t = Pattern(c.size);
    t.reserve(c.capacity);
    Cord target("x");
    target = std::move(t);
    EXPECT_EQ(Root(target)->IsExternal(), c.adopted);
  }
}

// The moved-string overloads are declared in the header and defined only in
// the library, so these calls link only against its exported instances.
// Each must be what an rvalue std::string reaches, while literals, views
// and lvalue strings still take the copying std::string_view overloads.
TEST(CordTest, MovedStringOverloadsAdoptAndOtherTextCopies) {
  const std::string text = Pattern(600);
  {
    std::string s = text;
    const char* const buffer = s.data();
    Cord cord("x");
    cord.Append(std::move(s));
    ASSERT_TRUE(Root(cord)->IsBtree());
    const CordRepBtree* tree = Root(cord)->btree();
    const CordRep* back = tree->Edge(tree->back());
    ASSERT_TRUE(back->IsExternal());
    EXPECT_EQ(back->external()->base, buffer);
    EXPECT_EQ(std::string(cord), "x" + text);
  }
  {
    std::string s = text;
    const char* const buffer = s.data();
    Cord cord("x");
    cord.Prepend(std::move(s));
    ASSERT_TRUE(Root(cord)->IsBtree());
    const CordRepBtree* tree = Root(cord)->btree();
    const CordRep* front = tree->Edge(tree->begin());
    ASSERT_TRUE(front->IsExternal());
    EXPECT_EQ(front->external()->base, buffer);
    EXPECT_EQ(std::string(cord), text + "x");
  }
  {
    // Small moved strings are copied by every overload.
    std::string a = "0123456789abcdefghij";
    std::string b = "ABCDEFGHIJKLMNOPQRST";
    std::string c = "klmnopqrstuvwxyz0123";
    Cord cord(std::move(a));
    cord.Append(std::move(b));
    cord.Prepend(std::move(c));
    EXPECT_EQ(std::string(cord),
              "klmnopqrstuvwxyz0123"
              "0123456789abcdefghij"
              "ABCDEFGHIJKLMNOPQRST");
  }
  {
    // An lvalue string is copied and left as it was.
    std::string s = text;
    Cord built(s);
    Cord appended("x");
    appended.Append(s);
    Cord prepended("x");
    prepended.Prepend(s);
    EXPECT_EQ(s, text);
    EXPECT_FALSE(Root(built)->IsExternal());
    EXPECT_EQ(std::string(built), text);
    EXPECT_EQ(std::string(appended), "x" + text);
    EXPECT_EQ(std::string(prepended), text + "x");
  }
  {
    // Literals and views compile without ambiguity.
    Cord cord("lit");
    cord.Append("eral");
    cord.Prepend(std::string_view(">"));
    EXPECT_EQ(std::string(cord), ">literal");
  }
}

// The character iterator's constructor is out of line: begin() of every form
// goes through it.
TEST(CordTest, CharIteratorStartsOnEveryForm) {
  const std::string text = Pattern(5000);
  const Cord forms[] = {Cord(), Cord("abc"), Cord(std::string_view(text)),
                        FromChunks({Pattern(700), Pattern(900, 'R')})};
  for (const Cord& cord : forms) {
    std::string walked;
    for (char c : cord.Chars()) walked.push_back(c);
    EXPECT_EQ(walked, std::string(cord));
    EXPECT_EQ(cord.char_begin() == cord.char_end(), cord.empty());
  }
}

TEST(CordTest, InitializeCordRepExternalSetsTheNode) {
  static const char kText[] = "external bytes";
  cord_internal::CordRepExternal rep;
  cord_internal::InitializeCordRepExternal(kText, &rep);
  EXPECT_EQ(rep.length, sizeof(kText) - 1);
  EXPECT_EQ(rep.tag, cord_internal::EXTERNAL);
  EXPECT_EQ(rep.base, kText);
  EXPECT_EQ(rep.refcount.load(), 2);
}

// ---- The node layout seen through the test accessors.

using strings_internal::CordTestAccess;

TEST(CordTestAccessTest, FixedSizes) {
  EXPECT_EQ(CordTestAccess::FlatOverhead(), 13u);
  EXPECT_EQ(CordTestAccess::MaxFlatLength(), 4083u);
  EXPECT_EQ(CordTestAccess::SizeofCordRepExternal(), 32u);
  EXPECT_EQ(CordTestAccess::SizeofCordRepSubstring(), 32u);
}

// The allocated size of each tag from the class table (32 to 512 bytes in
// steps of 8 at tags 6 to 66, to 8192 in steps of 64 at tags 67 to 186, to
// 262144 in steps of 4096 at tags 187 to 248), checked again against what
// the large-flat allocator makes of each capacity.
TEST(CordTestAccessTest, FlatTagToLengthMatchesTheClassTable) {
  for (int tag = 6; tag <= 248; ++tag) {
    SCOPED_TRACE(tag);
    const size_t allocated = tag <= 66    ? size_t(tag - 2) * 8
                             : tag <= 186 ? size_t(tag - 58) * 64
                                          : size_t(tag - 184) * 4096;
    const size_t length = CordTestAccess::FlatTagToLength(uint8_t(tag));
    EXPECT_EQ(length, allocated - 13);
    cord_internal::CordRepFlat* flat =
        cord_internal::CordRepFlat::NewImpl<262144>(length);
    EXPECT_EQ(flat->tag, tag);
    CordRep::Unref(flat);
  }
  EXPECT_EQ(CordTestAccess::FlatTagToLength(6), 19u);
  EXPECT_EQ(CordTestAccess::FlatTagToLength(122), 4083u);
  EXPECT_EQ(CordTestAccess::FlatTagToLength(248), 262131u);
}

TEST(CordTestAccessTest, LengthToTagRoundsDownToItsClass) {
  // (n + 13) / 8 + 2 below 500, else (n + 13) / 64 + 58, over all n.
  for (size_t n = 0; n <= 4083; ++n) {
    const size_t expected = n < 500 ? (n + 13) / 8 + 2 : (n + 13) / 64 + 58;
    ASSERT_EQ(CordTestAccess::LengthToTag(n), expected) << n;
  }
  // Both ends of every class: a class's capacity and the byte before the
  // next class's capacity give its tag.
  for (int tag = 6; tag < 122; ++tag) {
    SCOPED_TRACE(tag);
    const size_t first = CordTestAccess::FlatTagToLength(uint8_t(tag));
    const size_t last = CordTestAccess::FlatTagToLength(uint8_t(tag + 1)) - 1;
    EXPECT_EQ(CordTestAccess::LengthToTag(first), tag);
    EXPECT_EQ(CordTestAccess::LengthToTag(last), tag);
  }
  struct Case {
    size_t n;
    int tag;
  };
  // 500 is the first length on the 64-byte side of the formula; it still
  // rounds down into the last 8-byte class.
  const Case kCases[] = {{19, 6},     {20, 6},     {26, 6},    {27, 7},
                         {499, 66},   {500, 66},   {562, 66},  {563, 67},
                         {4019, 121}, {4082, 121}, {4083, 122}};
  for (const Case& c : kCases) {
    EXPECT_EQ(CordTestAccess::LengthToTag(c.n), c.tag) << c.n;
  }
}

TEST(CordTestAccessDeathTest, LengthToTagAboveTheLargestFlatIsFatal) {
  EXPECT_DEATH(CordTestAccess::LengthToTag(4084),
               "\\[olvt/strings/cord : 1566\\] RAW: Check s <= "
               "kMaxFlatLength failed: Invalid length 4084\n");
}

void ReturningLogHook(LogSeverity, const char* file, int line,
                      const std::string& message) {
  std::fprintf(stderr, "hook got %s:%d %s\n", file, line, message.c_str());
}

TEST(CordTestAccessDeathTest, LengthToTagAbortsWhenTheLogHookReturns) {
  EXPECT_EXIT(
      {
        raw_log_internal::RegisterInternalLogFunction(ReturningLogHook);
        const int tag = CordTestAccess::LengthToTag(4084);
        std::fprintf(stderr, "survived with tag %d\n", tag);
      },
      testing::KilledBySignal(SIGABRT),
      "hook got olvt/strings/cord:1566 Check s <= kMaxFlatLength failed: "
      "Invalid length 4084\n");
}

// ---- Appends into the room of the last flat, and where they must not go.

// The last flat of a tree-form Cord.
const CordRep* TailFlat(const Cord& cord) {
  const CordRep* rep = Root(cord);
  while (rep->IsBtree()) rep = rep->btree()->Edge(rep->btree()->back());
  return rep;
}

size_t Spare(const CordRep* flat) {
  return flat->flat()->Capacity() - flat->length;
}

TEST(CordTest, AppendFillsTheLastFlatExactlyThenAddsAnEdge) {
  // A flat root (capacity 107 for 100 bytes) and a B-tree root whose last
  // flat holds 917 bytes with room to spare.
  for (size_t size : {size_t{100}, size_t{5000}, size_t{40000}}) {
    SCOPED_TRACE(size);
    for (int over : {-1, 0, 1}) {
      SCOPED_TRACE(over);
      Cord cord(std::string_view(Pattern(size)));
      const CordRep* tail = TailFlat(cord);
      ASSERT_TRUE(tail->IsFlat());
      const size_t spare = Spare(tail);
      ASSERT_GT(spare, 1u);
      const std::string more = Pattern(spare + over, 'A');
      cord.Append(more);
      EXPECT_EQ(std::string(cord), Pattern(size) + more);
      EXPECT_EQ(cord_testing::CheckStructure(cord), "");
      if (over <= 0) {
        // In place: the same flat, and no edge added.
        EXPECT_EQ(TailFlat(cord), tail);
        EXPECT_EQ(tail->length, tail->flat()->Capacity() + over);
      } else {
        // The flat is filled and the one byte left over starts a new one.
        EXPECT_EQ(Spare(tail), 0u);
        EXPECT_NE(TailFlat(cord), tail);
        EXPECT_EQ(TailFlat(cord)->length, 1u);
      }
    }
  }
}

TEST(CordTest, AppendNeverWritesIntoSharedOrForeignTails) {
  {
    // The last flat shared with another Cord.
    Cord cord(std::string_view(Pattern(5000)));
    const CordRep* tail = TailFlat(cord);
    ASSERT_GT(Spare(tail), 2u);
    const Cord holder = cord.Subcord(4083, 917);
    ASSERT_EQ(Root(holder), tail);
    cord.Append("xy");
    EXPECT_EQ(std::string(cord), Pattern(5000) + "xy");
    EXPECT_EQ(std::string(holder), Pattern(5000).substr(4083));
    EXPECT_EQ(tail->length, 917u);
    EXPECT_NE(TailFlat(cord), tail);
  }
  {
    // The whole tree shared, and a shared flat root.
    for (size_t size : {size_t{100}, size_t{5000}}) {
      Cord cord(std::string_view(Pattern(size)));
      const Cord copy = cord;
      cord.Append("xy");
      EXPECT_EQ(std::string(cord), Pattern(size) + "xy");
      EXPECT_EQ(std::string(copy), Pattern(size));
      EXPECT_EQ(cord_testing::CheckStructure(copy), "");
    }
  }
  {
    // An adopted string at the end: external bytes are never written.
    std::string big = Pattern(600, 'E');
    const char* const buffer = big.data();
    Cord cord("x");
    cord.Append(std::move(big));
    ASSERT_TRUE(Root(cord)->IsBtree());
    cord.Append("abc");
    EXPECT_EQ(std::string(cord), "x" + Pattern(600, 'E') + "abc");
    EXPECT_EQ(std::string(buffer, 600), Pattern(600, 'E'));
    EXPECT_EQ(cord_testing::CheckStructure(cord), "");
  }
  {
    // A substring at the end (the suffix cut of a shared tree copies a
    // prefix of its last flat into a substring).
    Cord cord(std::string_view(Pattern(5000)));
    const Cord keep = cord;
    cord.RemoveSuffix(10);
    const CordRep* tail = Root(cord);
    while (tail->IsBtree()) tail = tail->btree()->Edge(tail->btree()->back());
    EXPECT_FALSE(tail->IsFlat());
    cord.Append("abc");
    EXPECT_EQ(std::string(cord), Pattern(4990) + "abc");
    EXPECT_EQ(std::string(keep), Pattern(5000));
    EXPECT_EQ(cord_testing::CheckStructure(cord), "");
  }
  {
    // A checksum at the root: the append drops it and still fills the
    // last flat.
    Cord cord(std::string_view(Pattern(100)));
    cord.SetExpectedChecksum(7);
    cord.Append("xy");
    EXPECT_EQ(cord.ExpectedChecksum(), std::nullopt);
    EXPECT_EQ(std::string(cord), Pattern(100) + "xy");
    EXPECT_TRUE(Root(cord)->IsFlat());
  }
}

TEST(CordTest, CordsOfUpTo511BytesAreCopiedLargerShared) {
  Cord dst(Pattern(100));
  Cord src511 = FromChunks({Pattern(300), Pattern(211, 'B')});
  ASSERT_TRUE(Root(src511)->IsBtree());
  dst.Append(src511);
  EXPECT_TRUE(CordRep::IsPrivate(Root(src511)));
  EXPECT_EQ(std::string(dst), Pattern(100) + std::string(src511));

  Cord src512 = FromChunks({Pattern(300), Pattern(212, 'B')});
  Cord dst2(Pattern(100));
  dst2.Append(src512);
  // The two leaves merge: src512's edges are now shared with dst2.
  const CordRepBtree* src_tree = Root(src512)->btree();
  EXPECT_FALSE(CordRep::IsPrivate(src_tree->Edge(src_tree->begin())));
  EXPECT_EQ(std::string(dst2), Pattern(100) + std::string(src512));

  // Prepending shares whatever the size.
  Cord src20(Pattern(20));
  Cord dst3(Pattern(100));
  dst3.Prepend(src20);
  EXPECT_FALSE(CordRep::IsPrivate(Root(src20)));
  EXPECT_EQ(std::string(dst3), Pattern(20) + Pattern(100));
}

TEST(CordTest, AppendingItselfDoublesTheContents) {
  for (size_t size : {size_t{5}, size_t{100}, size_t{511}, size_t{4000}}) {
    SCOPED_TRACE(size);
    const std::string s = Pattern(size);
    Cord a = FromChunks({s});
    a.Append(a);
    EXPECT_EQ(std::string(a), s + s);
    Cord b = FromChunks({s});
    b.Append(std::move(b));
    EXPECT_EQ(std::string(b), s + s);
    Cord c = FromChunks({s});
    c.Prepend(c);
    EXPECT_EQ(std::string(c), s + s);
  }
}

// ---- Arguments that alias the Cord they change.
//
// A call given a view of the Cord's own bytes, or the Cord itself, must act
// as the same call given a copy of that argument. Each case runs the call on
// two Cords built alike: one takes the aliasing argument, the other a copy of
// the same argument made before the call. The oracle is that second run, and
// std::string's own append, insert or assign of the copy as well.

// The forms an edited Cord can have. Their sizes are where an edit stays
// inline, spills from inline into a flat, fills a flat's room in place, or
// adds to a tree.
enum class AliasForm {
  kInline,
  kFlat,
  kSharedFlat,
  kChunkedBtree,
  kBtree,
  kExternal,
  kSubstring,
  kChecksum,
};

struct AliasShape {
  const char* name;
  AliasForm form;
  size_t size;
};

// Builds the shape; *holder keeps whatever must share the Cord's nodes.
Cord MakeAliasShape(const AliasShape& shape, Cord* holder) {
  const std::string text = Pattern(shape.size);
  switch (shape.form) {
    case AliasForm::kInline:
    case AliasForm::kFlat:
    case AliasForm::kBtree:
      return Cord(std::string_view(text));
    case AliasForm::kSharedFlat: {
      Cord cord{std::string_view(text)};
      *holder = cord;
      return cord;
    }
    case AliasForm::kChunkedBtree:
      return FromChunks({text.substr(0, shape.size / 2), Pattern(20, 'B'),
                         text.substr(shape.size / 2)});
    case AliasForm::kExternal: {
      std::string s = text;
      return Cord(std::move(s));
    }
    case AliasForm::kSubstring: {
      Cord cord{std::string_view(Pattern(shape.size + 10, 'S'))};
      cord.RemovePrefix(10);
      return cord;
    }
    case AliasForm::kChecksum: {
      Cord cord{std::string_view(text)};
      cord.SetExpectedChecksum(7);
      return cord;
    }
  }
  return Cord();
}

const AliasShape kAliasShapes[] = {
    {"empty", AliasForm::kInline, 0},
    {"inline 1", AliasForm::kInline, 1},
    {"inline 6", AliasForm::kInline, 6},
    {"inline 8", AliasForm::kInline, 8},
    {"inline 10", AliasForm::kInline, 10},
    {"inline 14", AliasForm::kInline, 14},
    {"inline 15", AliasForm::kInline, 15},
    {"flat 16", AliasForm::kFlat, 16},
    {"flat 100 with room", AliasForm::kFlat, 100},
    {"flat 107 full", AliasForm::kFlat, 107},
    {"flat 511", AliasForm::kFlat, 511},
    {"flat 4083 largest", AliasForm::kFlat, 4083},
    {"shared flat 100", AliasForm::kSharedFlat, 100},
    {"B-tree of three flats", AliasForm::kChunkedBtree, 1400},
    {"B-tree 5000", AliasForm::kBtree, 5000},
    {"B-tree 40000", AliasForm::kBtree, 40000},
    {"adopted string 600", AliasForm::kExternal, 600},
    {"substring 100", AliasForm::kSubstring, 100},
    {"substring 3000", AliasForm::kSubstring, 3000},
    {"checksum over inline 10", AliasForm::kChecksum, 10},
    {"checksum over flat 100", AliasForm::kChecksum, 100},
    {"checksum over B-tree 5000", AliasForm::kChecksum, 5000},
};

// Where a view of the Cord's bytes comes from. *keep holds a Cord the view
// may point into (a Subcord sharing the Cord's nodes).
struct AliasSource {
  const char* name;
  std::string_view (*view)(Cord& cord, Cord* keep);
};

const AliasSource kAliasSources[] = {
    {"Flatten", [](Cord& cord, Cord*) { return cord.Flatten(); }},
    {"first chunk", [](Cord& cord, Cord*) { return *cord.chunk_begin(); }},
    {"last chunk",
     [](Cord& cord, Cord*) {
       std::string_view last;
       for (std::string_view chunk : cord.Chunks()) last = chunk;
       return last;
     }},
    {"a Subcord's flat",
     [](Cord& cord, Cord* keep) {
       *keep = cord.Subcord(cord.size() / 4, cord.size() / 2 + 1);
       return keep->Flatten();
     }},
};

// The part of a source view passed: whole, head, tail, back half, middle.
std::string_view AliasRange(std::string_view v, int range) {
  const size_t n = v.size();
  switch (range) {
    case 0:
      return v;
    case 1:
      return v.substr(0, 3);
    case 2:
      return v.substr(std::min<size_t>(3, n));
    case 3:
      return v.substr(n / 2);
    default:
      return v.substr(n / 4, n / 2);
  }
}
constexpr int kAliasRanges = 5;

struct AliasViewCall {
  const char* name;
  void (*cord)(Cord& cord, std::string_view arg);
  void (*model)(std::string& s, std::string_view arg);
};

const AliasViewCall kAliasViewCalls[] = {
    {"Append", [](Cord& c, std::string_view v) { c.Append(v); },
     [](std::string& s, std::string_view v) { s.append(v); }},
    {"Prepend", [](Cord& c, std::string_view v) { c.Prepend(v); },
     [](std::string& s, std::string_view v) { s.insert(0, v); }},
    {"assign", [](Cord& c, std::string_view v) { c = v; },
     [](std::string& s, std::string_view v) { s.assign(v); }},
};

// The same part of a Cord and of its model: Subcord and substr clamp alike.
Cord AliasPart(const Cord& c) { return c.Subcord(1, c.size() / 2 + 8); }
std::string AliasPart(const std::string& s) {
  return s.substr(std::min<size_t>(1, s.size()), s.size() / 2 + 8);
}

// Calls given a Cord: `arg` is the edited Cord itself, or a copy of it.
struct AliasCordCall {
  const char* name;
  void (*cord)(Cord& cord, Cord& arg);
  void (*model)(std::string& s, const std::string& arg);
};

const AliasCordCall kAliasCordCalls[] = {
    {"Append(const Cord&)",
     [](Cord& c, Cord& arg) { c.Append(static_cast<const Cord&>(arg)); },
     [](std::string& s, const std::string& a) { s.append(a); }},
    {"Append(Cord&&)", [](Cord& c, Cord& arg) { c.Append(std::move(arg)); },
     [](std::string& s, const std::string& a) { s.append(a); }},
    {"Prepend(const Cord&)", [](Cord& c, Cord& arg) { c.Prepend(arg); },
     [](std::string& s, const std::string& a) { s.insert(0, a); }},
    {"operator=(const Cord&)",
     [](Cord& c, Cord& arg) { c = static_cast<const Cord&>(arg); },
     [](std::string& s, const std::string& a) { s = a; }},
    {"operator=(Cord&&)", [](Cord& c, Cord& arg) { c = std::move(arg); },
     [](std::string& s, const std::string& a) { s = a; }},
    {"Append of a Subcord",
     [](Cord& c, Cord& arg) { c.Append(AliasPart(arg)); },
     [](std::string& s, const std::string& a) { s.append(AliasPart(a)); }},
    {"Prepend of a Subcord",
     [](Cord& c, Cord& arg) { c.Prepend(AliasPart(arg)); },
     [](std::string& s, const std::string& a) { s.insert(0, AliasPart(a)); }},
    {"swap", [](Cord& c, Cord& arg) { c.swap(arg); },
     [](std::string& s, const std::string& a) { s = a; }},
    {"assignment of a Subcord", [](Cord& c, Cord& arg) { c = AliasPart(arg); },
     [](std::string& s, const std::string& a) { s = AliasPart(a); }},
};

// Where two texts first differ, for failure messages that stay short.
std::string FirstDifference(const std::string& got, const std::string& want) {
  const auto at =
      std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  const size_t pos = static_cast<size_t>(at.first - got.begin());
  return "sizes " + std::to_string(got.size()) + " and " +
         std::to_string(want.size()) + ", first difference at " +
         std::to_string(pos);
}

// Compares two texts without printing them whole: they run to 80 KB.
void ExpectSameText(const std::string& got, const std::string& want,
                    const char* what) {
  EXPECT_TRUE(got == want) << what << ": " << FirstDifference(got, want);
}

void ExpectAliasedCallsActOnCopies() {
  for (const AliasShape& shape : kAliasShapes) {
    SCOPED_TRACE(shape.name);
    for (const AliasSource& source : kAliasSources) {
      for (int range = 0; range < kAliasRanges; ++range) {
        for (const AliasViewCall& call : kAliasViewCalls) {
          SCOPED_TRACE(std::string(call.name) + " of " + source.name +
                       ", range " + std::to_string(range));
          Cord holder, keep;
          Cord aliased = MakeAliasShape(shape, &holder);
          const std::string before(aliased);
          const std::string_view view =
              AliasRange(source.view(aliased, &keep), range);
          const std::string arg(view);
          const std::string kept(keep);
          call.cord(aliased, view);

          Cord copy_holder, copy_keep;
          Cord copied = MakeAliasShape(shape, &copy_holder);
          const std::string copied_arg(
              AliasRange(source.view(copied, &copy_keep), range));
          call.cord(copied, copied_arg);

          std::string model = before;
          call.model(model, arg);
          ASSERT_EQ(arg, copied_arg);
          ExpectSameText(std::string(aliased), std::string(copied),
                         "against a copy");
          ExpectSameText(std::string(aliased), model, "against std::string");
          EXPECT_EQ(cord_testing::CheckStructure(aliased), "");
          // Whatever shares the Cord's nodes keeps its bytes.
          ExpectSameText(std::string(holder), std::string(copy_holder),
                         "sharer");
          ExpectSameText(std::string(keep), kept, "Subcord");
        }
      }
    }
    for (const AliasCordCall& call : kAliasCordCalls) {
      SCOPED_TRACE(call.name);
      Cord holder;
      Cord aliased = MakeAliasShape(shape, &holder);
      const std::string before(aliased);
      const std::string held(holder);
      call.cord(aliased, aliased);

      Cord copy_holder;
      Cord copied = MakeAliasShape(shape, &copy_holder);
      Cord arg = copied;
      call.cord(copied, arg);

      std::string model = before;
      call.model(model, before);
      ExpectSameText(std::string(aliased), std::string(copied),
                     "against a copy");
      ExpectSameText(std::string(aliased), model, "against std::string");
      EXPECT_EQ(cord_testing::CheckStructure(aliased), "");
      ExpectSameText(std::string(holder), held, "sharer");
    }
  }
}

TEST(CordAliasingTest, ArgumentsTakenFromTheCordActAsCopies) {
  ExpectAliasedCallsActOnCopies();
}

// The reproducers of the faults, spelled out.
TEST(CordAliasingTest, InlineEditsOfTheirOwnBytes) {
  Cord prepended("abcdef");
  prepended.Prepend(prepended.Flatten().substr(3));
  EXPECT_EQ(std::string(prepended), "defabcdef");

  Cord assigned("abcdefghij");
  assigned = assigned.Flatten().substr(4);
  EXPECT_EQ(std::string(assigned), "efghij");
  EXPECT_EQ(cord_testing::CheckStructure(assigned), "");

  Cord doubled("abc");
  doubled.Prepend(doubled);
  EXPECT_EQ(std::string(doubled), "abcabc");
}

TEST(CordTest, EmptyChecksumNodeSurvivesOnlyAnEmptyAppend) {
  Cord cord;
  cord.SetExpectedChecksum(0x12345678);
  EXPECT_EQ(cord.ExpectedChecksum(), 0x12345678u);
  EXPECT_TRUE(cord.empty());
  cord.Append(std::string_view());
  EXPECT_EQ(cord.ExpectedChecksum(), 0x12345678u);
  cord.Prepend(std::string_view());
  EXPECT_EQ(cord.ExpectedChecksum(), std::nullopt);

  for (int edit = 0; edit < 4; ++edit) {
    SCOPED_TRACE(edit);
    Cord c(Pattern(edit % 2 == 0 ? 10 : 5000));
    c.SetExpectedChecksum(7);
    ASSERT_EQ(c.ExpectedChecksum(), 7u);
    switch (edit) {
      case 0:
        c.Append("x");
        break;
      case 1:
        c.Prepend("x");
        break;
      case 2:
        c.RemovePrefix(1);
        break;
      default:
        c.RemoveSuffix(1);
        break;
    }
    EXPECT_EQ(c.ExpectedChecksum(), std::nullopt);
  }
}

TEST(CordTest, CompareAcrossChunkings) {
  struct Case {
    std::string lhs;
    std::string rhs;
    int expected;
  };
  const std::string long_a = Pattern(5000);
  std::string long_b = long_a;
  long_b[4500] = '~';
  const Case kCases[] = {
      {"abc", "abcd", -1}, {"abd", "abc", 1},          {"abc", "abc", 0},
      {"", "a", -1},       {long_a, long_a, 0},        {long_a, long_b, -1},
      {long_b, long_a, 1}, {long_a, long_a + "x", -1},
  };
  for (const Case& c : kCases) {
    // The same contents split at several places on each side; the standard
    // library's compare is the oracle for the sign.
    for (size_t split : {size_t{1}, size_t{2}, size_t{700}, size_t{4100}}) {
      auto chunked = [split](const std::string& s) {
        if (split >= s.size()) return FromChunks({s});
        return FromChunks({s.substr(0, split), s.substr(split)});
      };
      const Cord lhs = chunked(c.lhs);
      const Cord rhs = FromChunks({c.rhs});
      EXPECT_EQ(lhs.Compare(rhs), c.expected) << c.lhs.size() << " " << split;
      EXPECT_EQ(lhs.Compare(c.rhs), c.expected);
      EXPECT_EQ(lhs == rhs, c.expected == 0);
      EXPECT_EQ(lhs == c.rhs, c.expected == 0);
      EXPECT_EQ(lhs < rhs, c.expected < 0);
    }
  }
}

TEST(CordTest, CompareStopsAtTheBytesAskedFor) {
  // Equal first 600 bytes in one chunk each side, then differing bytes
  // inside the same first chunks: StartsWith must only look at the prefix.
  const std::string base = Pattern(2000);
  std::string other = base;
  other[1500] = '#';
  const Cord cord = FromChunks({base});
  EXPECT_TRUE(cord.StartsWith(std::string_view(other).substr(0, 1500)));
  EXPECT_FALSE(cord.StartsWith(std::string_view(other).substr(0, 1501)));
  EXPECT_TRUE(cord.StartsWith(FromChunks({other.substr(0, 1500)})));
}

TEST(CordTest, FindEdgeCasesAndStraddlingNeedles) {
  const std::string a = Pattern(3000);
  const std::string b = Pattern(3000, 'M');
  const Cord cord = FromChunks({a, b});
  ASSERT_GE(Chunks(cord).size(), 2u);
  EXPECT_EQ(cord.Find(""), cord.char_begin());
  EXPECT_EQ(cord.Find(a + b), cord.char_begin());
  EXPECT_EQ(cord.Find(a + b + "x"), cord.char_end());
  const std::string straddle = a.substr(2990) + b.substr(0, 10);
  const Cord::CharIterator it = cord.Find(straddle);
  ASSERT_NE(it, cord.char_end());
  // std::string::find is the oracle for the position.
  EXPECT_EQ(CordTestPeer::Offset(cord, it), (a + b).find(straddle));
  EXPECT_EQ(CordTestPeer::Offset(cord, cord.Find(FromChunks({straddle}))),
            (a + b).find(straddle));
  EXPECT_TRUE(cord.Contains(straddle));
  EXPECT_FALSE(cord.Contains("a~"));
  // "aaa...ab" in a run of a's: the slow case of the naive search.
  const Cord run = FromChunks({std::string(5000, 'a'), "aaaab" + Pattern(600)});
  EXPECT_EQ(
      CordTestPeer::Offset(run, run.Find(std::string(20, 'a') + "b")),
      (std::string(5000, 'a') + "aaaab").find(std::string(20, 'a') + "b"));
  EXPECT_TRUE(cord.EndsWith(""));
  EXPECT_FALSE(Cord("abc").EndsWith("xabc"));
  EXPECT_TRUE(cord.EndsWith(b.substr(100)));
}

// Find against std::string::find on seeded haystacks over a two-letter
// alphabet, cut into chunks of every size (so needles lie inside a chunk,
// end on a chunk's last byte, start on a chunk's first byte, cross one or
// several chunk ends, or are longer than any chunk), with needles taken
// from the haystack and made up.
TEST(CordTest, FindMatchesStdStringAcrossChunkings) {
  std::mt19937_64 rng(7);
  auto uniform = [&rng](size_t lo, size_t hi) {
    return std::uniform_int_distribution<size_t>(lo, hi)(rng);
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> pieces;
    std::string haystack;
    const size_t max_piece = round % 3 == 0 ? 8 : round % 3 == 1 ? 64 : 700;
    for (size_t n = uniform(1, 12); n > 0; --n) {
      std::string piece(uniform(1, max_piece), 'a');
      for (char& c : piece) c = uniform(0, 7) == 0 ? 'b' : 'a';
      haystack += piece;
      pieces.push_back(piece);
    }
    const Cord cord = FromChunks(pieces);
    ASSERT_EQ(std::string(cord), haystack);
    for (int k = 0; k < 8; ++k) {
      std::string needle;
      if (k % 2 == 0) {
        const size_t pos = uniform(0, haystack.size() - 1);
        needle = haystack.substr(pos, uniform(1, 80));
      } else {
        needle = std::string(uniform(1, 12), 'a') + "b";
        if (k == 3) needle += "bb";
      }
      SCOPED_TRACE(needle);
      const size_t expected = haystack.find(needle);
      const Cord::CharIterator it = cord.Find(needle);
      const Cord::CharIterator it_cord = cord.Find(FromChunks({needle}));
      // A needle Cord of two chunks (one, when both halves fit inline).
      const size_t half = needle.size() / 2;
      const Cord::CharIterator it_split =
          cord.Find(FromChunks({needle.substr(0, half), needle.substr(half)}));
      if (expected == std::string::npos) {
        EXPECT_EQ(it, cord.char_end());
        EXPECT_EQ(it_cord, cord.char_end());
        EXPECT_EQ(it_split, cord.char_end());
      } else {
        ASSERT_NE(it, cord.char_end());
        EXPECT_EQ(CordTestPeer::Offset(cord, it), expected);
        ASSERT_NE(it_cord, cord.char_end());
        EXPECT_EQ(CordTestPeer::Offset(cord, it_cord), expected);
        ASSERT_NE(it_split, cord.char_end());
        EXPECT_EQ(CordTestPeer::Offset(cord, it_split), expected);
      }
    }
  }
}

TEST(CordTest, FindAtChunkEdges) {
  const std::string a = Pattern(3000);
  const std::string b = Pattern(3000, 'M');
  const Cord cord = FromChunks({a, b});
  ASSERT_EQ(Chunks(cord).size(), 2u);
  const std::string text = a + b;
  const std::string kNeedles[] = {
      a.substr(2994),                   // the first chunk's last bytes
      b.substr(0, 6),                   // the second chunk's first bytes
      a.substr(2999) + b.substr(0, 5),  // one byte before the edge
      a.substr(2995) + b.substr(0, 1),  // one byte after it
      b.substr(2994),                   // the Cord's last bytes
      a.substr(1000, 2000) + b.substr(0, 2000),  // longer than the rest
  };
  for (const std::string& needle : kNeedles) {
    SCOPED_TRACE(needle.size());
    const Cord::CharIterator it = cord.Find(needle);
    ASSERT_NE(it, cord.char_end());
    EXPECT_EQ(CordTestPeer::Offset(cord, it), text.find(needle));
    // The iterator stands on the match: reading from it gives the needle.
    Cord::CharIterator copy = it;
    EXPECT_EQ(std::string(Cord::AdvanceAndRead(&copy, needle.size())), needle);
  }
}

TEST(CordTest, AdvanceAndReadShapes) {
  {
    // 15 bytes across three chunks come back inline.
    Cord three = FromChunks({Pattern(600), "abcde", Pattern(700, 'K')});
    ASSERT_EQ(Chunks(three).size(), 3u);
    Cord::CharIterator it = three.char_begin();
    Cord::Advance(&it, 593);
    const Cord read = Cord::AdvanceAndRead(&it, 15);
    EXPECT_EQ(Root(read), nullptr);
    EXPECT_EQ(std::string(read), std::string(three).substr(593, 15));
  }
  const Cord big = FromChunks({Pattern(4083), Pattern(4083, 'Q')});
  {
    Cord::CharIterator it = big.char_begin();
    Cord::Advance(&it, 10);
    const Cord read = Cord::AdvanceAndRead(&it, 100);
    ASSERT_NE(Root(read), nullptr);
    EXPECT_TRUE(Root(read)->IsFlat());  // copied, not shared
    EXPECT_EQ(std::string(read), Pattern(4083).substr(10, 100));
    EXPECT_EQ(CordTestPeer::Offset(big, it), 110u);
  }
  {
    Cord::CharIterator it = big.char_begin();
    Cord::Advance(&it, 3800);
    const Cord read = Cord::AdvanceAndRead(&it, 512);
    ASSERT_TRUE(Root(read)->IsBtree());
    const CordRepBtree* tree = Root(read)->btree();
    EXPECT_TRUE(tree->Edge(tree->begin())->IsSubstring());
    EXPECT_TRUE(tree->Edge(tree->back())->IsSubstring());
    EXPECT_EQ(std::string(read), std::string(big).substr(3800, 512));
  }
  {
    const Cord single(std::string_view(Pattern(3000)));
    Cord::CharIterator it = single.char_begin();
    const Cord read = Cord::AdvanceAndRead(&it, 3000);
    EXPECT_EQ(Root(read), Root(single));
    EXPECT_EQ(it, single.char_end());
  }
}

TEST(CordTest, IndexingThroughASubstringOfAnExternalNode) {
  std::string s = Pattern(4000);
  s.shrink_to_fit();
  std::string moved = s;
  moved.shrink_to_fit();
  Cord cord(std::move(moved));
  ASSERT_TRUE(Root(cord)->IsExternal());
  cord.RemovePrefix(1000);
  ASSERT_TRUE(Root(cord)->IsSubstring());
  for (size_t i : {size_t{0}, size_t{1}, size_t{2999}}) {
    EXPECT_EQ(cord[i], s[1000 + i]);
  }
}

TEST(CordTest, TryFlatAndFlatten) {
  EXPECT_TRUE(FromChunks({Pattern(3000)}).TryFlat().has_value());
  Cord one_edge = FromChunks({Pattern(3000)});
  one_edge.Append(Cord());  // still one flat
  EXPECT_EQ(*one_edge.TryFlat(), Pattern(3000));
  Cord two = FromChunks({Pattern(3000), Pattern(2000, 'Z')});
  ASSERT_TRUE(Root(two)->IsBtree());
  EXPECT_FALSE(two.TryFlat().has_value());
  const std::string expected = std::string(two);
  const std::string_view flat = two.Flatten();
  EXPECT_EQ(flat, expected);
  ASSERT_TRUE(Root(two)->IsExternal());
  EXPECT_EQ(Root(two)->external()->base, flat.data());
  EXPECT_EQ(*two.TryFlat(), expected);
  Cord small = FromChunks({Pattern(600), Pattern(700)});
  EXPECT_EQ(small.Flatten(), Pattern(600) + Pattern(700));
  EXPECT_TRUE(Root(small)->IsFlat());
}

TEST(CordTest, Cuts) {
  {
    const Cord cord("0123456789abcdefghij");
    const Cord sub = cord.Subcord(5, 1000);
    EXPECT_EQ(Root(sub), nullptr);
    EXPECT_EQ(std::string(sub), "56789abcdefghij");
    EXPECT_TRUE(cord.Subcord(30, 5).empty());
  }
  {
    Cord cord = FromChunks({Pattern(3000), Pattern(3000, 'C')});
    cord.RemoveSuffix(cord.size());
    EXPECT_EQ(Root(cord), nullptr);
    EXPECT_TRUE(cord.empty());
  }
  {
    Cord cord = FromChunks({Pattern(3000), Pattern(3000, 'C')});
    const CordRep* old_root = Root(cord);
    const Cord keep = cord;
    cord.RemovePrefix(0);
    // The root over the same edges.
    EXPECT_EQ(Root(cord)->btree()->Edge(Root(cord)->btree()->begin()),
              old_root->btree()->Edge(old_root->btree()->begin()));
    EXPECT_EQ(cord, keep);
    Cord flat(std::string_view(Pattern(3000)));
    const CordRep* flat_root = Root(flat);
    flat.RemovePrefix(0);
    EXPECT_EQ(Root(flat), flat_root);
  }
  {
    // A shared substring root is not nested when cut again.
    Cord cord(std::string_view(Pattern(3000)));
    cord.RemovePrefix(100);
    const Cord copy = cord;
    cord.RemoveSuffix(100);
    cord.RemovePrefix(100);
    ASSERT_TRUE(Root(cord)->IsSubstring());
    EXPECT_TRUE(Root(cord)->substring()->child->IsFlat());
    EXPECT_EQ(std::string(cord), Pattern(3000).substr(200, 2700));
    EXPECT_EQ(std::string(copy), Pattern(3000).substr(100));
  }
}

TEST(CordDeathTest, CutsBeyondTheSizeEndTheProcess) {
  Cord cord("0123456789");
  EXPECT_DEATH(cord.RemovePrefix(11),
               "\\[olvt/strings/cord : 672\\] RAW: Check n <= size\\(\\) "
               "failed: Requested prefix size 11 exceeds Cord's size 10\n");
  EXPECT_DEATH(cord.RemoveSuffix(11),
               "\\[olvt/strings/cord : 703\\] RAW: Check n <= size\\(\\) "
               "failed: Requested suffix size 11 exceeds Cord's size 10\n");
  EXPECT_EQ(std::string(cord), "0123456789");
}

TEST(CordDeathTest, CutAbortsWhenTheLogHookReturns) {
  // An installed hook that returns must not let the cut go on with a
  // wrapped size.
  EXPECT_EXIT(
      {
        raw_log_internal::RegisterInternalLogFunction(ReturningLogHook);
        Cord cord("0123456789");
        cord.RemovePrefix(11);
        std::fprintf(stderr, "survived with %zu bytes\n", cord.size());
      },
      testing::KilledBySignal(SIGABRT),
      "hook got olvt/strings/cord:672 Check n <= size\\(\\) failed: "
      "Requested prefix size 11 exceeds Cord's size 10\n");
}

// Counts a caller passes are compared with the size, never added to a
// position first: Subcord clamps as std::string::substr does (after treating
// a start past the end as the end), cuts beyond the size are refused, and a
// capacity asked of an append buffer saturates.
TEST(CordTest, CountsNearSizeMax) {
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  for (size_t size : {size_t{10}, size_t{100}, size_t{5000}}) {
    SCOPED_TRACE(size);
    const std::string text = Pattern(size);
    const Cord cord{std::string_view(text)};
    for (size_t pos :
         {size_t{0}, size_t{1}, size - 1, size, size + 1, kMax - 1, kMax}) {
      for (size_t n :
           {size_t{0}, size_t{1}, size - pos, kMax - pos, kMax - 1, kMax}) {
        const std::string expected = pos > size ? "" : text.substr(pos, n);
        ExpectSameText(std::string(cord.Subcord(pos, n)), expected,
                       "Subcord against substr");
      }
    }
  }
  for (size_t block : {size_t{0}, kMax}) {
    SCOPED_TRACE(block);
    Cord cord("abc");
    CordAppendBuffer buffer = cord.GetCustomAppendBuffer(block, kMax);
    EXPECT_TRUE(cord.empty());
    EXPECT_EQ(std::string(buffer.data(), buffer.length()), "abc");
    // The largest flat of each kind: 4083 bytes, or 64 KiB less the header.
    EXPECT_EQ(buffer.capacity(), block == 0 ? 4083u : 65523u);
  }
}

TEST(CordDeathTest, CutsOfSizeMaxEndTheProcess) {
  Cord cord{std::string_view(Pattern(5000))};
  EXPECT_DEATH(cord.RemovePrefix(std::numeric_limits<size_t>::max()),
               "Requested prefix size 18446744073709551615 exceeds Cord's "
               "size 5000\n");
  EXPECT_DEATH(cord.RemoveSuffix(std::numeric_limits<size_t>::max()),
               "Requested suffix size 18446744073709551615 exceeds Cord's "
               "size 5000\n");
  EXPECT_EQ(std::string(cord), Pattern(5000));
}

TEST(CordTest, AppendBufferSizes) {
  struct Case {
    size_t block_size;
    size_t capacity;
    size_t allocation;
  };
  // The 100-byte request is rounded up by the flat's size classes to 120.
  const Case kCases[] = {
      {16384, 5000, 4096}, {16384, 8100, 8192},       {65536, 4084, 2048},
      {65536, 100, 120},   {1048576, 1048576, 65536}, {5, 1000, 32},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.capacity);
    Cord cord;
    CordAppendBuffer buffer =
        cord.GetCustomAppendBuffer(c.block_size, c.capacity);
    EXPECT_EQ(CordTestPeer::FlatAllocation(buffer), c.allocation);
    EXPECT_EQ(buffer.capacity(), c.allocation - 13);
    EXPECT_EQ(buffer.length(), 0u);
  }
}

TEST(CordTest, AppendBufferRoundTrips) {
  {
    Cord cord("abc");
    CordAppendBuffer buffer = cord.GetAppendBuffer(10);
    EXPECT_TRUE(CordTestPeer::IsShort(buffer));
    EXPECT_EQ(std::string(buffer.data(), buffer.length()), "abc");
    EXPECT_TRUE(cord.empty());
    std::memcpy(buffer.data() + 3, "defg", 4);
    buffer.IncreaseLengthBy(4);
    cord.Append(std::move(buffer));
    EXPECT_EQ(std::string(cord), "abcdefg");
  }
  {
    // The last flat of a private Cord comes back as the buffer.
    Cord cord(Pattern(100));
    const CordRep* flat = Root(cord);
    CordAppendBuffer buffer = cord.GetAppendBuffer(1000, 5);
    EXPECT_TRUE(cord.empty());
    EXPECT_EQ(buffer.length(), 100u);
    EXPECT_EQ(buffer.data(), flat->flat()->Data());
    buffer.SetLength(buffer.capacity());
    std::memset(buffer.data() + 100, '+', buffer.capacity() - 100);
    cord.Append(std::move(buffer));
    EXPECT_EQ(std::string(cord),
              Pattern(100) + std::string(flat->flat()->Capacity() - 100, '+'));
  }
  {
    // A shared Cord keeps its flat and gets a fresh buffer.
    Cord cord(Pattern(100));
    const Cord copy = cord;
    CordAppendBuffer buffer = cord.GetAppendBuffer(1000, 5);
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(cord, copy);
  }
}

TEST(CordTest, ChecksumStateOnEveryForm) {
  // Inline bytes move into a flat under the checksum node; a tree is
  // wrapped; a second state replaces the first in place.
  for (size_t size : {size_t{0}, size_t{9}, size_t{3000}}) {
    SCOPED_TRACE(size);
    Cord cord{std::string_view(Pattern(size))};
    cord.SetExpectedChecksum(0xabcd);
    ASSERT_NE(Root(cord), nullptr);
    EXPECT_TRUE(Root(cord)->IsCrc());
    EXPECT_EQ(cord.ExpectedChecksum(), 0xabcdu);
    EXPECT_EQ(std::string(cord), Pattern(size));
    EXPECT_EQ(cord.size(), size);
    cord.SetExpectedChecksum(0x1234);
    EXPECT_EQ(cord.ExpectedChecksum(), 0x1234u);
    const Cord copy = cord;  // copies keep the state
    EXPECT_EQ(copy.ExpectedChecksum(), 0x1234u);
    Cord appended;
    appended.Append(copy);  // an append strips it
    EXPECT_EQ(appended.ExpectedChecksum(), std::nullopt);
    EXPECT_EQ(appended, copy);
  }
}

TEST(CordTest, AppendBufferFromTheLastFlatOfATree) {
  Cord cord = FromChunks({Pattern(3000), Pattern(100, 'T')});
  ASSERT_TRUE(Root(cord)->IsBtree());
  CordAppendBuffer buffer = cord.GetAppendBuffer(500, 5);
  // The 100-byte flat (capacity 107) had room: it left the tree.
  EXPECT_EQ(buffer.length(), 100u);
  EXPECT_EQ(std::string(cord), Pattern(3000));
  EXPECT_EQ(std::string(buffer.data(), buffer.length()), Pattern(100, 'T'));
  cord.Append(std::move(buffer));
  EXPECT_EQ(std::string(cord), Pattern(3000) + Pattern(100, 'T'));
}

// ---- Sampling of Cords.

class CordSamplingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cord_internal::set_cordz_mean_interval(1);
    cord_internal::cordz_set_next_sample_for_testing(1);
  }
  void TearDown() override { cord_internal::set_cordz_mean_interval(0); }

  static const cord_internal::CordzInfo* Info(const Cord& cord) {
    const cord_internal::InlineData& data = CordTestPeer::Data(cord);
    return data.is_profiled() ? data.cordz_info() : nullptr;
  }
};

TEST_F(CordSamplingTest, NewTreesCopiesAndSubcordsAreSampled) {
  using Tracker = cord_internal::CordzUpdateTracker;
  Cord cord(Pattern(100));
  const cord_internal::CordzInfo* info = Info(cord);
  ASSERT_NE(info, nullptr);
  {
    cord_internal::CordzSampleToken token;
    EXPECT_EQ(&*token.begin(), info);
  }
  cord.Append(Pattern(50));
  EXPECT_EQ(info->GetUpdateTracker().Value(Tracker::kMethodAppendString), 1);
  const Cord copy = cord;
  ASSERT_NE(Info(copy), nullptr);
  EXPECT_EQ(Info(copy)->GetMethod(), Tracker::kMethodCopyConstruct);
  EXPECT_EQ(Info(copy)->GetParentMethod(), Tracker::kMethodConstructString);
  const Cord sub = cord.Subcord(10, 100);
  ASSERT_NE(Info(sub), nullptr);
  EXPECT_EQ(Info(sub)->GetMethod(), Tracker::kMethodSubcord);
  // A Cord that goes back inline ends its record.
  Cord shrinking = cord;
  shrinking = std::string_view("short");
  EXPECT_EQ(Info(shrinking), nullptr);
}

// Sampled Cords append under their record's lock, never through the
// unlocked shortcut; both ways must build the same chunks.
TEST_F(CordSamplingTest, SampledAndUnsampledAppendsBuildTheSameChunks) {
  using Tracker = cord_internal::CordzUpdateTracker;
  std::mt19937_64 rng(11);
  std::vector<std::string> pieces;
  for (int i = 0; i < 3000; ++i) {
    const size_t n = rng() % 50 == 0 ? 600 : 1 + rng() % 40;
    pieces.push_back(Pattern(n, static_cast<char>('A' + i % 26)));
  }
  auto build = [&pieces](Cord* cord, int64_t* tree_appends) {
    for (const std::string& piece : pieces) {
      const bool was_tree = Root(*cord) != nullptr;
      cord->Append(std::string_view(piece));
      if (was_tree) ++*tree_appends;
    }
  };
  cord_internal::set_cordz_mean_interval(0);
  Cord plain;
  int64_t plain_appends = 0;
  build(&plain, &plain_appends);
  ASSERT_EQ(Info(plain), nullptr);

  cord_internal::set_cordz_mean_interval(1);
  cord_internal::cordz_set_next_sample_for_testing(1);
  Cord skipped("the first new tree is not sampled");
  Cord sampled;
  int64_t sampled_appends = 0;
  build(&sampled, &sampled_appends);
  const cord_internal::CordzInfo* info = Info(sampled);
  ASSERT_NE(info, nullptr);
  // Every append to the tree was counted by the record, after the one that
  // created it.
  EXPECT_EQ(info->GetUpdateTracker().Value(Tracker::kMethodAppendString),
            sampled_appends + 1);
  EXPECT_EQ(Chunks(sampled), Chunks(plain));
  EXPECT_EQ(cord_testing::CheckStructure(sampled), "");
  EXPECT_EQ(cord_testing::CheckStructure(plain), "");
}

TEST_F(CordSamplingTest, SelfAssignmentOfASampledCordKeepsItsRecord) {
  Cord cord(std::string_view(Pattern(1000)));
  const cord_internal::CordzInfo* info = Info(cord);
  ASSERT_NE(info, nullptr);
  Cord& self = cord;
  cord = self;  // would free the record and read it back without the guard
  EXPECT_EQ(Info(cord), info);
  EXPECT_EQ(std::string(cord), Pattern(1000));
}

// Sampled Cords edit under their record's lock, on the general paths.
TEST_F(CordSamplingTest, ArgumentsTakenFromASampledCordActAsCopies) {
  ExpectAliasedCallsActOnCopies();
}

TEST_F(CordSamplingTest, SampledRecordStaysReadableUnderAToken) {
  auto* cord = new Cord(std::string_view(Pattern(5000)));
  const cord_internal::CordzInfo* info = Info(*cord);
  cord_internal::CordzSampleToken token;
  delete cord;
  EXPECT_TRUE(token.DiagnosticsHandleIsSafeToInspect(info));
  EXPECT_EQ(info->GetCordzStatistics().size, 5000u);
}

TEST(CordMemoryTest, EstimatesOfSharedAndRepeatedFlats) {
  // One 4096-byte flat: 4083 bytes.
  Cord a(std::string_view(Pattern(4083)));
  ASSERT_EQ(Root(a)->flat()->AllocatedSize(), 4096u);
  EXPECT_EQ(a.EstimatedMemoryUsage(), sizeof(Cord) + 4096);
  const Cord b = a;
  EXPECT_EQ(a.EstimatedMemoryUsage(CordMemoryAccountingMethod::kFairShare),
            sizeof(Cord) + 2048);
  EXPECT_EQ(b.EstimatedMemoryUsage(CordMemoryAccountingMethod::kFairShare),
            sizeof(Cord) + 2048);
  // The same flat twice in one tree: counted twice in total, once by the
  // precise estimate.
  Cord twice = a;
  twice.Append(a);
  EXPECT_EQ(twice.EstimatedMemoryUsage(), sizeof(Cord) + 64 + 2 * 4096);
  EXPECT_EQ(
      twice.EstimatedMemoryUsage(CordMemoryAccountingMethod::kTotalMorePrecise),
      sizeof(Cord) + 64 + 4096);
}

TEST(CordTest, StringsAndStreams) {
  const Cord cord = FromChunks({Pattern(700), Pattern(900, 'R'), "tail"});
  std::string s = "pre";
  AppendCordToString(cord, &s);
  EXPECT_EQ(s, "pre" + std::string(cord));
  CopyCordToString(cord, &s);
  EXPECT_EQ(s, std::string(cord));
  std::ostringstream out;
  out << cord;
  EXPECT_EQ(out.str(), s);
  std::string visited;
  cord.ForEachChunk([&](std::string_view chunk) { visited.append(chunk); });
  EXPECT_EQ(visited, s);
}

// ---- The differential run.

class SeededChooser : public cord_testing::Chooser {
 public:
  explicit SeededChooser(uint64_t seed) : engine_(seed) {}
  uint64_t Next(uint64_t bound) override {
    return std::uniform_int_distribution<uint64_t>(0, bound - 1)(engine_);
  }

 private:
  std::mt19937_64 engine_;
};

TEST(CordDifferentialTest, SeededEditsMatchAStringModel) {
  for (uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    SeededChooser chooser(seed);
    cord_testing::Differential run(chooser);
    EXPECT_EQ(run.Run(400), "");
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
