// Exception safety of the Cord: each edit is swept over every allocation it
// makes (failing once, and failing from then on). After each failure both
// Cords of the case are checked: the one edited has the contents it had
// before (an edit happens whole or not at all), the other one, which often
// shares nodes or a checksum node with it, is unchanged, both are valid
// (size, chunks, copies, comparisons) and nothing leaks. Once the call
// completes its result is checked against the same call on fresh Cords.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gtest/gtest.h"
#include "olvt/base/testing/exception_safety.h"
#include "olvt/strings/cord.h"
#include "olvt/strings/internal/cord_rep_btree.h"
#include "olvt/strings/internal/cordz_functions.h"
#include "olvt/strings/testing/cord_differential.h"
#include "olvt/strings/testing/cord_rep_makers.h"
#include "olvt/strings/testing/no_cord_sampling.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using base_internal::FailureMode;
using base_internal::FailureModeName;
using base_internal::FailureRun;
using base_internal::kFailureModes;
using base_internal::RunWithFailingAllocation;
using base_internal::ScopedFailingAllocation;
using base_internal::ScopedHeapCheck;
using base_internal::SweepFailurePoints;

// Random sampling would add allocations at random points (one test samples
// every Cord).
const auto* const kNoSampling = cord_internal::NoCordSampling::Install();

std::string Text(size_t n, char c) { return std::string(n, c); }

// The contents as read chunk by chunk.
std::string Chunked(const Cord& c) {
  std::string out;
  for (std::string_view chunk : c.Chunks()) {
    // An empty chunk would add nothing to the joined bytes and so go unseen in every later
    // comparison, which is why it is checked on its own.
    EXPECT_FALSE(chunk.empty());
    out.append(chunk.data(), chunk.size());
  }
  return out;
}

// What a caller sees of a Cord: its bytes and its checksum.
struct Seen {
  std::string bytes;
  std::optional<uint32_t> checksum;
};

// Works as a snapshot: the bytes are copied out, so a Seen taken before an edit can still be
// compared after nodes of the Cord were shared, changed or freed.
Seen See(const Cord& c) { return {Chunked(c), c.ExpectedChecksum()}; }

// Uses a Cord as a caller would after the call: its size against its
// chunks and characters, a copy, comparisons, a sub-Cord and an edit of a
// copy, all without failing allocations.
void Exercise(const Cord& c) {
  const std::string bytes = Chunked(c);
  EXPECT_EQ(c.size(), bytes.size());
  size_t chars = 0;
  for (char ch : c.Chars()) {
    EXPECT_EQ(ch, bytes[chars]);
    ++chars;
  }
  EXPECT_EQ(chars, bytes.size());
  EXPECT_EQ(std::string(c), bytes);
  // The copy can share nodes with `c`, so the edits below also show that a Cord which lived
  // through a failed call can still be copied and the copy changed.
  Cord copy = c;
  EXPECT_EQ(copy, c);
  EXPECT_EQ(copy.Compare(c), 0);
  EXPECT_EQ(c, std::string_view(bytes));
  EXPECT_EQ(c.Subcord(0, c.size()), c);
  copy.Append("tail");
  EXPECT_EQ(Chunked(copy), bytes + "tail");
  copy.RemovePrefix(copy.size() / 2);
  // The copy holds four bytes more than `bytes` when the prefix is cut. For an empty Cord the size
  // is 4, two bytes go and "il" is left; for 7200 bytes the size is 7204 and 3602 go.
  EXPECT_EQ(Chunked(copy), (bytes + "tail").substr((bytes.size() + 4) / 2));
}

// A Cord of `chunks` separate 600-byte flats, each of its own letter.
Cord Chunks(int chunks) {
  Cord c;
  for (int i = 0; i < chunks; ++i) {
    // Distinct bytes per chunk make a lost, repeated or swapped chunk show up in the contents.
    // Past 26 chunks the values run beyond the letters (chunk 59 gets 97 + 59 = 156, converted to
    // char) but still differ from each other.
    c.Append(Cord(Text(600, static_cast<char>('a' + i))));
  }
  return c;
}

// 3,704 bytes in a B-tree of two flats.
Cord SmallTree() {
  Cord c(Text(2000, 'x'));
  c.Append(Cord(Text(1704, 'y')));
  return c;
}

// Two Cords and a call that changes or reads the second, `b`. `a` is never
// touched by the call; it often shares b's tree or checksum node.
struct CordCase {
  // Shown in the trace, together with the failure mode, when an expectation fails.
  const char* name;
  // Runs with no failure armed, on two empty Cords, and may leave them empty. It runs again for
  // each failure point, so it has to build the same Cords each time.
  std::function<void(Cord& a, Cord& b)> setup;
  // Runs armed, so every allocation inside it is a failure point, including strings and Cords
  // built as arguments. A std::bad_alloc has to leave the call, since the sweep judges `b` by
  // whether the call threw.
  std::function<void(Cord& b)> call;
};

// `a` takes the Cord by move and `b` copies it, so a tree ends up held by exactly these two. An
// edit of `b` that wrote into a shared node would then show in `a`.
void Shared(Cord& a, Cord& b, Cord c) {
  a = std::move(c);
  b = a;
}

// The move leaves `b` as the sole holder of its tree, which lets an edit work on the nodes in
// place. `a` gets unrelated contents and serves only as the bystander.
void Private(Cord& a, Cord& b, Cord c) {
  a = Cord("the other Cord");
  b = std::move(c);
}

// The value is arbitrary and not computed from the bytes. The sweep only compares what
// ExpectedChecksum() returns, so it need not match the contents.
Cord WithChecksum(Cord c) {
  c.SetExpectedChecksum(1234);
  return c;
}

// Many edits appear in a Shared and a Private form because the two take different paths: a node
// with a second holder has to be copied before it changes, a private one may be changed in place.
// Lengths and chunk counts vary so that the edits allocate different numbers of nodes. A new case
// needs a call that allocates at least once and gives the same result on each run.
const CordCase kCases[] = {
    // Appending to shared trees and checksums.
    {"Append 200 KB to a copy of a B-tree",
     [](Cord& a, Cord& b) { Shared(a, b, SmallTree()); },
     [](Cord& b) { b.Append(Text(200 << 10, 'z')); }},
    {"Append a 200 KB view to a copy of a B-tree",
     [](Cord& a, Cord& b) { Shared(a, b, SmallTree()); },
     [](Cord& b) { b.Append(std::string_view(Text(200 << 10, 'z'))); }},
    {"Append 200 KB to a private B-tree",
     [](Cord& a, Cord& b) { Private(a, b, SmallTree()); },
     [](Cord& b) { b.Append(std::string_view(Text(200 << 10, 'z'))); }},
    {"Append 20 KB to a copy of a 12-chunk tree",
     [](Cord& a, Cord& b) { Shared(a, b, Chunks(12)); },
     [](Cord& b) { b.Append(std::string_view(Text(20 << 10, 'z'))); }},
    {"Append 9 KB to a private 12-chunk tree",
     [](Cord& a, Cord& b) { Private(a, b, Chunks(12)); },
     [](Cord& b) { b.Append(std::string_view(Text(9 << 10, 'z'))); }},
    {"Append 300 bytes to a copy of a checksummed Cord",
     [](Cord& a, Cord& b) { Shared(a, b, WithChecksum(Cord(Text(100, 'c')))); },
     [](Cord& b) { b.Append(std::string_view(Text(300, 'x'))); }},
    {"Append 5000 bytes to a copy of a checksummed tree",
     [](Cord& a, Cord& b) { Shared(a, b, WithChecksum(Chunks(3))); },
     [](Cord& b) { b.Append(std::string_view(Text(5000, 'x'))); }},
    {"Append 300 bytes to a private checksummed Cord",
     [](Cord& a, Cord& b) {
       Private(a, b, WithChecksum(Cord(Text(100, 'c'))));
     },
     [](Cord& b) { b.Append(std::string_view(Text(300, 'x'))); }},
    {"Append 5000 bytes to an empty Cord", [](Cord&, Cord&) {},
     [](Cord& b) { b.Append(std::string_view(Text(5000, 'x'))); }},
    {"Append 30 KB to an inline Cord",
     [](Cord& a, Cord& b) { Private(a, b, Cord("inline")); },
     [](Cord& b) { b.Append(std::string_view(Text(30 << 10, 'x'))); }},
    {"Append 300 bytes to a 100-byte flat",
     [](Cord& a, Cord& b) { Private(a, b, Cord(Text(100, 'f'))); },
     [](Cord& b) { b.Append(std::string_view(Text(300, 'x'))); }},
    {"Append 300 bytes to a shared 100-byte flat",
     [](Cord& a, Cord& b) { Shared(a, b, Cord(Text(100, 'f'))); },
     [](Cord& b) { b.Append(std::string_view(Text(300, 'x'))); }},
    {"Append a moved 2 KB string to a copy of a tree",
     [](Cord& a, Cord& b) { Shared(a, b, Chunks(4)); },
     [](Cord& b) { b.Append(Text(2000, 'm')); }},
    {"Append a moved string, given back when the append fails",
     [](Cord& a, Cord& b) { Shared(a, b, Chunks(7)); },
     [](Cord& b) {
       // This allocation belongs to the armed call too. If it fails, the exception leaves before
       // the try block and `b` has not been touched.
       std::string s = Text(2000, 'm');
       try {
         b.Append(std::move(s));
       } catch (const std::bad_alloc&) {
         // A failed append must not have taken the string: the caller still owns its 2000 bytes
         // and could try again.
         EXPECT_EQ(s, Text(2000, 'm'));
         // Rethrown so that the run still counts as failed. Swallowing it would make the sweep
         // compare the unchanged `b` with the result of a successful append.
         throw;
       }
       // The standard leaves a moved-from string's value unspecified; here it is required to be
       // empty once the append has succeeded.
       EXPECT_TRUE(s.empty());
     }},
    {"Prepend a moved string, given back when the prepend fails",
     [](Cord& a, Cord& b) { Private(a, b, Chunks(7)); },
     [](Cord& b) {
       std::string s = Text(3000, 'm');
       try {
         b.Prepend(std::move(s));
       } catch (const std::bad_alloc&) {
         EXPECT_EQ(s, Text(3000, 'm'));
         throw;
       }
       EXPECT_TRUE(s.empty());
     }},
    {"Append a moved 600-byte string with spare capacity",
     [](Cord& a, Cord& b) { Private(a, b, Chunks(2)); },
     [](Cord& b) {
       std::string s = Text(600, 'm');
       // The string now uses 600 bytes of a buffer of at least 4000. Growing the buffer allocates,
       // so it adds a failure point before `b` is reached.
       s.reserve(4000);
       b.Append(std::move(s));
     }},
    // Appending Cords.
    {"Append a shared tree to a copy of a tree",
     [](Cord& a, Cord& b) { Shared(a, b, Chunks(7)); },
     [](Cord& b) { b.Append(Chunks(40)); }},
    {"Append a copy of a tree (the source kept)",
     [](Cord& a, Cord& b) { Private(a, b, Chunks(2)); },
     [](Cord& b) {
       const Cord src = Chunks(40);
       // A second holder of the source's tree. Comparing the two afterwards shows that appending
       // `src` by reference left it as it was.
       const Cord keep = src;
       b.Append(src);
       EXPECT_EQ(src, keep);
     }},
    {"Append a moved checksummed tree to an inline Cord",
     [](Cord& a, Cord& b) { Private(a, b, Cord("abc")); },
     [](Cord& b) { b.Append(WithChecksum(Chunks(3))); }},
    {"Append a small tree (copied)",
     [](Cord& a, Cord& b) { Private(a, b, Cord(Text(100, 'f'))); },
     [](Cord& b) {
       Cord src(Text(4000, 's'));
       // Leaves 200 of the 4000 bytes; with the 100 prepended next, the source is 300 bytes long
       // and made of pieces, not one fresh flat.
       src.RemovePrefix(3800);
       src.Prepend(Text(100, 'p'));
       b.Append(src);
     }},
    {"Append a moved tree that fits beside a private tree's edges",
     [](Cord& a, Cord& b) { Private(a, b, Chunks(3)); },
     [](Cord& b) { b.Append(Chunks(2)); }},
    {"Append a moved tree to a copy of a tree",
     [](Cord& a, Cord& b) { Shared(a, b, Chunks(9)); },
     [](Cord& b) { b.Append(Chunks(40)); }},
    {"Append a small tree to itself",
     [](Cord& a, Cord& b) {
       Cord c(Text(4000, 's'));
       c.RemovePrefix(3800);
       c.Prepend(Text(100, 'p'));
       // The same 300-byte shape as in the small tree case above, but built in the setup, so only
       // the self-append is swept. Source and target are one object here, and the source must be
       // read correctly while the target grows.
       Shared(a, b, std::move(c));
     },
     [](Cord& b) { b.Append(b); }},
    {"Append a Cord to itself",
     [](Cord& a, Cord& b) { Shared(a, b, Chunks(3)); },
     [](Cord& b) { b.Append(b); }},
    {"Append a buffer", [](Cord& a, Cord& b) { Private(a, b, Chunks(2)); },
     [](Cord& b) {
       CordAppendBuffer buffer = CordAppendBuffer::CreateWithDefaultLimit(900);
       std::string_view room = buffer.available();
       // Writes straight into the buffer's free room, so the buffer must have at least the 900
       // bytes it was created for.
       std::memset(const_cast<char*>(room.data()), 'q', 900);
       // The bytes written count as contents only after this call, so it has to come between the
       // memset and the append.
       buffer.IncreaseLengthBy(900);
       b.Append(std::move(buffer));
     }},
    // Prepending.
    {"Prepend 5 bytes to a private checksummed flat",
     [](Cord& a, Cord& b) {
       Private(a, b, WithChecksum(Cord(Text(100, 'c'))));
     },
     [](Cord& b) { b.Prepend("12345"); }},
    {"Prepend 5000 bytes to a copy of a checksummed tree",
     [](Cord& a, Cord& b) { Shared(a, b, WithChecksum(Chunks(3))); },
     [](Cord& b) { b.Prepend(std::string_view(Text(5000, 'p'))); }},
    {"Prepend 40 KB to a private tree",
     [](Cord& a, Cord& b) { Private(a, b, Chunks(9)); },
     [](Cord& b) { b.Prepend(std::string_view(Text(40 << 10, 'p'))); }},
    {"Prepend 300 bytes to an inline Cord",
     [](Cord& a, Cord& b) { Private(a, b, Cord("inline")); },
     [](Cord& b) { b.Prepend(std::string_view(Text(300, 'p'))); }},
    {"Prepend a shared tree", [](Cord& a, Cord& b) { Shared(a, b, Chunks(7)); },
     [](Cord& b) { b.Prepend(Chunks(40)); }},
    {"Prepend a moved 2 KB string",
     [](Cord& a, Cord& b) { Shared(a, b, Chunks(7)); },
     [](Cord& b) { b.Prepend(Text(2000, 'm')); }},
    // Cutting.
    {"RemovePrefix inside a flat of a private tree",
     [](Cord& a, Cord& b) { Private(a, b, Chunks(12)); },
     [](Cord& b) { b.RemovePrefix(1000); }},
    {"RemovePrefix of a copy of a checksummed tree",
     [](Cord& a, Cord& b) { Shared(a, b, WithChecksum(Chunks(12))); },
     [](Cord& b) { b.RemovePrefix(1000); }},
    {"RemovePrefix of a shared flat",
     [](Cord& a, Cord& b) { Shared(a, b, Cord(Text(100, 'f'))); },
     [](Cord& b) { b.RemovePrefix(10); }},
    {"RemoveSuffix inside a flat of a private tree",
     [](Cord& a, Cord& b) { Private(a, b, Chunks(12)); },
     [](Cord& b) { b.RemoveSuffix(1000); }},
    {"RemoveSuffix of a copy of a tree",
     [](Cord& a, Cord& b) { Shared(a, b, Chunks(12)); },
     [](Cord& b) { b.RemoveSuffix(1000); }},
    {"RemoveSuffix of a tree over a moved string",
     [](Cord& a, Cord& b) {
       Cord c = Chunks(2);
       // The 3000 bytes come last, so cutting 1000 from the end falls inside the piece made from
       // the moved string and leaves 2000 of it.
       c.Append(Text(3000, 'e'));
       Private(a, b, std::move(c));
     },
     [](Cord& b) { b.RemoveSuffix(1000); }},
    {"RemoveSuffix of a copy of a checksummed tree",
     [](Cord& a, Cord& b) { Shared(a, b, WithChecksum(Chunks(40))); },
     [](Cord& b) { b.RemoveSuffix(7000); }},
    {"RemoveSuffix of a shared flat",
     [](Cord& a, Cord& b) { Shared(a, b, Cord(Text(100, 'f'))); },
     [](Cord& b) { b.RemoveSuffix(10); }},
    // Reading and copying out.
    {"Subcord(3, 2000) of a 12-chunk tree",
     [](Cord& a, Cord& b) { Shared(a, b, Chunks(12)); },
     [](Cord& b) {
       // Covers bytes 3 to 2002: it starts inside the first 600-byte chunk and ends 203 bytes into
       // the fourth, so both ends cut through a chunk.
       const Cord sub = b.Subcord(3, 2000);
       EXPECT_EQ(std::string(sub), std::string(b).substr(3, 2000));
     }},
    {"Subcord of a flat",
     [](Cord& a, Cord& b) { Shared(a, b, Cord(Text(100, 'f'))); },
     [](Cord& b) { EXPECT_EQ(b.Subcord(5, 50).size(), 50u); }},
    {"Subcord of a deep tree",
     [](Cord& a, Cord& b) { Shared(a, b, Chunks(60)); },
     [](Cord& b) {
       // Both ends fall inside a chunk: it starts 301 bytes into the first and ends at 30301 = 50
       // * 600 + 301, inside the 51st.
       const Cord sub = b.Subcord(301, 30000);
       EXPECT_EQ(std::string(sub), std::string(b).substr(301, 30000));
     }},
    {"Flatten a 12-chunk tree",
     [](Cord& a, Cord& b) { Shared(a, b, Chunks(12)); },
     [](Cord& b) { EXPECT_EQ(b.Flatten().size(), 7200u); }},
    {"Flatten a private 3-chunk tree",
     [](Cord& a, Cord& b) { Private(a, b, Chunks(3)); },
     [](Cord& b) { EXPECT_EQ(b.Flatten().size(), 1800u); }},
    {"CopyCordToString and AppendCordToString",
     [](Cord& a, Cord& b) { Shared(a, b, Chunks(12)); },
     [](Cord& b) {
       // The string is left as it was by a failure, as its own resize
       // leaves it.
       std::string s = "head";
       // Takes the copy of `s` before the call, so the comparison in the handler needs no new
       // string while allocations may still be failing. The exception is passed on for the sweep
       // to see.
       const auto unchanged_if_throws = [&s](auto call) {
         const std::string before = s;
         try {
           call();
         } catch (const std::bad_alloc&) {
           EXPECT_EQ(s, before);
           throw;
         }
       };
       unchanged_if_throws([&] { AppendCordToString(b, &s); });
       // `s` holds "head" and the 7200 bytes by now. Copying replaces all of it, which is why the
       // final comparison is with `b` alone.
       unchanged_if_throws([&] { CopyCordToString(b, &s); });
       EXPECT_EQ(s, std::string(b));
     }},
    {"AdvanceAndRead through a tree",
     [](Cord& a, Cord& b) { Shared(a, b, Chunks(40)); },
     [](Cord& b) {
       Cord::CharIterator it = b.char_begin();
       Cord::Advance(&it, 10);
       const Cord read = Cord::AdvanceAndRead(&it, 15000);
       EXPECT_EQ(std::string(read), std::string(b).substr(10, 15000));
       // The read has to leave the iterator just past what it returned: 10 + 15000 = 15010, which
       // is 25 * 600 + 10, ten bytes into the 26th chunk.
       EXPECT_EQ(Cord::ChunkRemaining(it).front(), std::string(b)[15010]);
     }},
    {"AdvanceAndRead inside a flat",
     [](Cord& a, Cord& b) { Shared(a, b, Cord(Text(100, 'f'))); },
     [](Cord& b) {
       Cord::CharIterator it = b.char_begin();
       Cord::Advance(&it, 10);
       EXPECT_EQ(Cord::AdvanceAndRead(&it, 50).size(), 50u);
       // Ten bytes skipped and 50 read leave 40 of the flat's 100.
       EXPECT_EQ(Cord::ChunkRemaining(it).size(), 40u);
     }},
    {"Compare and find", [](Cord& a, Cord& b) { Shared(a, b, Chunks(12)); },
     [](Cord& b) {
       const Cord other = Chunks(11);
       // `other` equals the first 11 of the 12 chunks of `b`, so it is a proper prefix and `b`
       // compares greater.
       EXPECT_GT(b.Compare(other), 0);
       // The substring is 600 times 'c', exactly the third chunk, so a match has to take in that
       // chunk from its first byte to its last.
       EXPECT_TRUE(b.Contains(Text(700, 'c').substr(100)));
       EXPECT_TRUE(b.StartsWith(other.Subcord(0, 1000)));
     }},
    // Construction, assignment and the checksum state.
    {"Construct from 30 KB", [](Cord& a, Cord& b) { Private(a, b, Cord()); },
     [](Cord& b) { b = Cord(std::string_view(Text(30 << 10, 'n'))); }},
    {"Construct from a moved string",
     [](Cord& a, Cord& b) { Private(a, b, Cord()); },
     [](Cord& b) { b = Cord(Text(3000, 'n')); }},
    {"Assign 30 KB to a copy of a tree",
     [](Cord& a, Cord& b) { Shared(a, b, Chunks(12)); },
     [](Cord& b) { b = std::string_view(Text(30 << 10, 'n')); }},
    {"Assign 2 KB to a private flat",
     [](Cord& a, Cord& b) { Private(a, b, Cord(Text(100, 'f'))); },
     [](Cord& b) { b = std::string_view(Text(2000, 'n')); }},
    {"Assign a moved string",
     [](Cord& a, Cord& b) { Shared(a, b, Chunks(12)); },
     [](Cord& b) { b = Text(3000, 'n'); }},
    {"Assign a Cord, swap and clear",
     [](Cord& a, Cord& b) { Shared(a, b, WithChecksum(Chunks(3))); },
     [](Cord& b) {
       Cord other = Chunks(5);
       b = other;
       // Both Cords hold the same five chunks at this point, so the swap changes no contents;
       // clearing `other` afterwards must release only its own hold and leave `b` whole.
       swap(b, other);
       other.Clear();
     }},
    {"SetExpectedChecksum on a copy of a checksummed tree",
     [](Cord& a, Cord& b) { Shared(a, b, WithChecksum(Chunks(3))); },
     [](Cord& b) { b.SetExpectedChecksum(99); }},
    {"SetExpectedChecksum on an inline Cord",
     [](Cord& a, Cord& b) { Private(a, b, Cord("abc")); },
     [](Cord& b) { b.SetExpectedChecksum(99); }},
    {"GetAppendBuffer of a private tree",
     [](Cord& a, Cord& b) { Private(a, b, Chunks(3)); },
     [](Cord& b) {
       CordAppendBuffer buffer = b.GetAppendBuffer(5000);
       // Nothing is written to the buffer, so handing it back adds no bytes. The case is about
       // taking room from a tree and returning it.
       buffer.IncreaseLengthBy(0);
       b.Append(std::move(buffer));
     }},
};

// For each case and mode, each failure point gets a new pair of Cords, so no run starts from what
// an earlier failure left behind. Both tests below use it, with sampling off and with every Cord
// sampled.
void SweepEveryCase() {
  for (const CordCase& c : kCases) {
    // The same call on fresh Cords, unarmed: the result once the call
    // completes. It also makes the process-lifetime data exist before any
    // heap is counted.
    Cord expected_a, expected_b;
    c.setup(expected_a, expected_b);
    c.call(expected_b);
    const Seen want = See(expected_b);
    for (FailureMode mode : kFailureModes) {
      SCOPED_TRACE(std::string(c.name) + ", failing " + FailureModeName(mode));
      const long points = SweepFailurePoints([&](long k) {
        SCOPED_TRACE(k);
        // Counting starts before any Cord or snapshot of this run exists and is read after the
        // inner block has destroyed them, so whatever remains was leaked.
        ScopedHeapCheck heap;
        bool completed = false;
        {
          Cord a, b;
          // Setup and snapshots come before the arming, so `k` counts only allocations made by the
          // call itself.
          c.setup(a, b);
          const Seen before_a = See(a);
          const Seen before_b = See(b);
          bool threw = false;
          {
            const FailureRun run =
                RunWithFailingAllocation(k, mode, [&] { c.call(b); });
            threw = run.threw;
            completed = run.completed;
          }
          EXPECT_EQ(See(a).bytes, before_a.bytes);
          EXPECT_EQ(See(a).checksum, before_a.checksum);
          // Decided by `threw`, not `completed`: an allocation can fail without the call failing,
          // as with a sampling record, and then the result must be the full one even though the
          // sweep is not over.
          if (threw) {
            EXPECT_EQ(See(b).bytes, before_b.bytes);
          } else {
            EXPECT_EQ(See(b).bytes, want.bytes);
            EXPECT_EQ(See(b).checksum, want.checksum);
          }
          // Equal bytes alone do not prove a sound tree, so both Cords are also put to further
          // use, after failures as well as after success.
          Exercise(a);
          Exercise(b);
        }
        EXPECT_EQ(heap.leaked_blocks(), 0);
        EXPECT_EQ(heap.leaked_bytes(), 0);
        // Tells the sweep whether the call got through, and so whether there are later failure
        // points to try.
        return completed;
      });
      // A call that never allocates would pass without a single failure having been tested.
      EXPECT_GT(points, 0);
    }
  }
}

TEST(CordExceptionSafety, EveryAllocationOfEveryCallFails) { SweepEveryCase(); }

// With every new tree sampled, the sampling records are allocated too; a
// record that cannot be had leaves the Cord unsampled, never the edit
// failed.
TEST(CordExceptionSafety, EveryAllocationFailsWithEveryCordSampled) {
  cord_internal::set_cordz_mean_interval(1);
  cord_internal::cordz_set_next_sample_for_testing(1);
  Cord sampled(std::string(100, 's'));
  // 100 bytes are too many to be kept inline, so this Cord has a tree to sample. Without this
  // proof that sampling is on, the sweep could silently repeat the test above.
  ASSERT_TRUE(CordTestPeer::Data(sampled).is_profiled());
  SweepEveryCase();
  // The sampling settings outlive this test, so the interval is changed back for whatever runs
  // next in the process.
  cord_internal::set_cordz_mean_interval(0);
  cord_internal::cordz_set_next_sample_for_testing(1);
}

// ---- The B-tree edits under the Cord: a throw leaves every input tree
// (or edge) unconsumed, unchanged and with its count as it was.

using cord_internal::CordRep;
using cord_internal::CordRepBtree;

// Walks the edges depth first from left to right, which is the order of the bytes, and takes no
// references. Null gives an empty string, so a case without a second input needs no special
// treatment.
std::string Contents(const CordRep* rep) {
  if (rep == nullptr) return "";
  if (!rep->IsBtree()) return std::string(CordRepBtree::EdgeData(rep));
  std::string out;
  for (const CordRep* edge : rep->btree()->Edges()) out += Contents(edge);
  return out;
}

// A tree of `flats` flats of 100 bytes, each of its own letter.
CordRepBtree* MakeTree(int flats, char first = 'a') {
  CordRepBtree* tree = nullptr;
  for (int i = 0; i < flats; ++i) {
    CordRep* const flat = cord_internal::MakeTestFlat(
        Text(100, static_cast<char>(first + i % 26)));
    // Each step consumes the tree and the flat and returns the root to go on with, which may be a
    // new one, so the result has to be assigned back. At least one flat is needed, or the tree
    // stays null.
    tree = tree == nullptr ? CordRepBtree::Create(flat)
                           : CordRepBtree::Append(tree, flat);
  }
  return tree;
}

// An edit of `first` (consumed when it succeeds), with a second input
// (`second`, an edge or tree, also consumed, or null) and the expected
// result's contents. `shared` gives each input a second holder.
struct TreeCase {
  const char* name;
  // Returns a new tree with one reference, owned by the test. It must be a B-tree, as the calls
  // and the checks after a throw use it as one.
  std::function<CordRep*()> first;
  std::function<CordRep*()> second;
  // Decides whether the edit may reuse the input nodes or has to copy them, and whether the inputs
  // can still be looked at after a success.
  bool shared;
  // On success it takes over one reference to each input and returns a result the test must
  // release. When it throws, it must have taken neither.
  std::function<CordRep*(CordRep* first, CordRep* second)> call;
};

CordRep* NoSecond() { return nullptr; }

// Second trees start at 'A' and first trees at 'a', so after a merge the bytes show which side
// each flat came from and whether the order was kept.
const TreeCase kTreeCases[] = {
    {"Append an edge to a private tree with full leaves",
     [] { return MakeTree(36); },
     [] { return cord_internal::MakeTestFlat("edge"); }, false,
     [](CordRep* t, CordRep* e) {
       return CordRepBtree::Append(t->btree(), e);
     }},
    {"Prepend an edge to a shared tree", [] { return MakeTree(36); },
     [] { return cord_internal::MakeTestFlat("edge"); }, true,
     [](CordRep* t, CordRep* e) {
       return CordRepBtree::Prepend(t->btree(), e);
     }},
    {"Append 30 KB to a private tree", [] { return MakeTree(8); }, NoSecond,
     false,
     [](CordRep* t, CordRep*) {
       return CordRepBtree::Append(t->btree(), Text(30000, 'd'));
     }},
    {"Prepend 30 KB to a private tree", [] { return MakeTree(8); }, NoSecond,
     false,
     [](CordRep* t, CordRep*) {
       return CordRepBtree::Prepend(t->btree(), Text(30000, 'd'));
     }},
    {"Append 300 KB to a private tree with full leaves",
     [] { return MakeTree(36); }, NoSecond, false,
     [](CordRep* t, CordRep*) {
       return CordRepBtree::Append(t->btree(), Text(300000, 'd'));
     }},
    {"Prepend 30 KB to a shared tree", [] { return MakeTree(8); }, NoSecond,
     true,
     [](CordRep* t, CordRep*) {
       return CordRepBtree::Prepend(t->btree(), Text(30000, 'd'));
     }},
    {"Append 5 KB into a private leaf's room", [] { return MakeTree(2); },
     NoSecond, false,
     [](CordRep* t, CordRep*) {
       return CordRepBtree::Append(t->btree(), Text(5000, 'd'));
     }},
    {"Merge a lower tree that fits into a shared tree",
     [] { return MakeTree(40); }, [] { return MakeTree(2, 'A'); }, true,
     [](CordRep* l, CordRep* r) {
       return CordRepBtree::MergeTrees(l->btree(), r->btree());
     }},
    {"Merge a shared lower tree that does not fit", [] { return MakeTree(40); },
     [] { return MakeTree(5, 'A'); }, true,
     [](CordRep* l, CordRep* r) {
       return CordRepBtree::MergeTrees(l->btree(), r->btree());
     }},
    {"Merge into a taller right tree", [] { return MakeTree(3); },
     [] { return MakeTree(300, 'A'); }, false,
     [](CordRep* l, CordRep* r) {
       return CordRepBtree::MergeTrees(l->btree(), r->btree());
     }},
    {"SubTree across levels", [] { return MakeTree(300); }, NoSecond, true,
     [](CordRep* t, CordRep*) {
       // Cuts through flats at both ends: it starts 50 bytes into the second 100-byte flat and
       // ends at 20150, 50 bytes into the 202nd.
       CordRep* const sub = t->btree()->SubTree(150, 20000);
       // SubTree leaves its input alone, so the reference is dropped here to match the other
       // cases, which consume theirs. It has to come after SubTree: if that throws, `t` must still
       // be held.
       CordRep::Unref(t);
       return sub;
     }},
};

TEST(CordBtreeExceptionSafety, FailedEditsLeaveTheirInputs) {
  for (const TreeCase& c : kTreeCases) {
    // The reference result comes from an unarmed call on unshared inputs, also for shared cases,
    // since sharing must not change the outcome. The call consumes both inputs, so only the result
    // is released.
    const std::string want = [&] {
      CordRep* const first = c.first();
      CordRep* const second = c.second();
      CordRep* const result = c.call(first, second);
      std::string got = Contents(result);
      CordRep::Unref(result);
      return got;
    }();
    for (FailureMode mode : kFailureModes) {
      SCOPED_TRACE(std::string(c.name) + ", failing " + FailureModeName(mode));
      const long points = SweepFailurePoints([&](long k) {
        SCOPED_TRACE(k);
        ScopedHeapCheck heap;
        bool completed = false;
        {
          CordRep* const first = c.first();
          CordRep* const second = c.second();
          if (c.shared) {
            // The extra references are taken before the counts are recorded, so a failed edit has
            // to put back the count that includes them.
            CordRep::Ref(first);
            if (second != nullptr) CordRep::Ref(second);
          }
          const std::string first_bytes = Contents(first);
          const std::string second_bytes = Contents(second);
          const int32_t first_count = first->refcount.load();
          const int32_t second_count =
              second == nullptr ? 0 : second->refcount.load();
          CordRep* result = nullptr;
          bool threw = false;
          {
            const FailureRun run = RunWithFailingAllocation(
                k, mode, [&] { result = c.call(first, second); });
            threw = run.threw;
            completed = run.completed;
          }
          // The failed call consumed nothing, so this branch still owns one reference to each
          // input. An edit that had dropped or kept one would show in the count.
          if (threw) {
            EXPECT_TRUE(CordRepBtree::IsValid(first->btree()));
            EXPECT_EQ(Contents(first), first_bytes);
            EXPECT_EQ(first->refcount.load(), first_count);
            CordRep::Unref(first);
            if (second != nullptr) {
              EXPECT_EQ(Contents(second), second_bytes);
              EXPECT_EQ(second->refcount.load(), second_count);
              CordRep::Unref(second);
            }
          } else {
            EXPECT_EQ(Contents(result), want);
            // The result may be something other than a B-tree, and then there is no tree structure
            // to check.
            if (result->IsBtree()) {
              EXPECT_TRUE(CordRepBtree::IsValid(result->btree()));
            }
            CordRep::Unref(result);
          }
          // Only the extra references keep the inputs alive here. Without them both pointers are
          // dead by now, consumed by a successful call or released above after a throw.
          if (c.shared) {
            // The second holders saw nothing change.
            EXPECT_EQ(Contents(first), first_bytes);
            CordRep::Unref(first);
            if (second != nullptr) {
              EXPECT_EQ(Contents(second), second_bytes);
              CordRep::Unref(second);
            }
          }
        }
        EXPECT_EQ(heap.leaked_blocks(), 0);
        return completed;
      });
      EXPECT_GT(points, 0);
    }
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
