// The Cord's reading side: chunk and character iteration, copies out of a
// Cord, searching for a needle and comparison with strings and other Cords.
// None of it changes the Cord, except that reading bytes out through an
// iterator builds a Cord of them.

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "olvt/strings/cord.h"
#include "olvt/strings/internal/cord_rep_btree.h"
#include "olvt/strings/internal/cord_rep_crc.h"
#include "olvt/strings/internal/cord_rep_flat.h"
#include "olvt/strings/internal/cordz_update_tracker.h"

namespace olvt {
// Walks a Cord's bytes as a run of contiguous views, whether they sit inline, in one data node or
// in a B-tree, and builds copying, searching and comparing on those views. ChunkIterator pairs the
// current view with the count of bytes from its start to the Cord's end, and the two must move
// together because tree positions are worked out from that count. Search moves a CharIterator,
// which wraps a ChunkIterator, to candidate starts and checks the needle there. Comparison tries
// the two first chunks in GenericCompare and goes on to CompareSlowPath when they agree and bytes
// are still left to compare. A checksum node at the root is stepped over before node kinds are
// tested.
OLVT_NAMESPACE_BEGIN

using cord_internal::CordRep;
using cord_internal::CordRepBtree;
using cord_internal::CordRepSubstring;
using cord_internal::CordzUpdateTracker;
using cord_internal::kMaxInlineBytes;

// ---- Chunk iteration.

Cord::ChunkIterator::ChunkIterator(const Cord* cord)
    : bytes_remaining_(cord->size()) {
  if (cord->contents_.is_tree()) {
    InitTree(cord->contents_.data_.as_tree());
  } else {
    current_chunk_ = {cord->contents_.data_.as_chars(), bytes_remaining_};
  }
}

// Sets up one of two modes. A B-tree starts btree_reader_, while a single data node is kept in
// current_leaf_ and leaves the reader unset. The advancing and reading methods test the reader to
// tell the modes apart.
void Cord::ChunkIterator::InitTree(CordRep* tree) {
  tree = cord_internal::SkipCrcNode(tree);
  // A checksum can be set on an empty Cord, so a tree may hold no bytes at all. The iterator then
  // starts out at the end.
  if (tree == nullptr || tree->length == 0) {
    current_chunk_ = {};
    return;
  }
  if (tree->IsBtree()) {
    current_chunk_ = btree_reader_.Init(tree->btree());
  } else {
    current_leaf_ = tree;
    current_chunk_ = CordRepBtree::EdgeData(tree);
  }
}

Cord::CharIterator::CharIterator(const Cord* cord) : chunk_iterator_(cord) {}

Cord::ChunkIterator& Cord::ChunkIterator::operator++() {
  assert(bytes_remaining_ >= current_chunk_.size());
  bytes_remaining_ -= current_chunk_.size();
  // Without a reader there is just one chunk, inline or a single node, so stepping past it is the
  // end.
  if (bytes_remaining_ > 0 && btree_reader_) {
    current_chunk_ = btree_reader_.remaining() > 0 ? btree_reader_.Next()
                                                   : std::string_view();
  } else {
    current_chunk_ = {};
  }
  return *this;
}

void Cord::ChunkIterator::AdvanceBytes(size_t n) {
  assert(bytes_remaining_ >= n);
  // The comparison is strict: taking exactly the rest of the chunk has to load the next one, or
  // the iterator would stand on an empty view with bytes still to come.
  if (n < current_chunk_.size()) {
    current_chunk_.remove_prefix(n);
    bytes_remaining_ -= n;
    return;
  }
  if (btree_reader_) {
    AdvanceBytesBtree(n);
  } else {
    // With a single chunk, n is at least the chunk's size and at most the bytes remaining, which
    // are the same number, so this is a move to the end.
    bytes_remaining_ = 0;
    current_chunk_ = {};
  }
}

// Handles moves that use up at least the current chunk. Landing exactly on the next chunk takes
// one Next, and anything farther seeks from the root instead of stepping through the chunks
// between.
Cord::ChunkIterator& Cord::ChunkIterator::AdvanceBytesBtree(size_t n) {
  assert(n >= current_chunk_.size());
  bytes_remaining_ -= n;
  if (bytes_remaining_ == 0) {
    current_chunk_ = {};
  } else if (n == current_chunk_.size()) {
    current_chunk_ = btree_reader_.Next();
  } else {
    // bytes_remaining_ is already reduced, so this is the target's distance from the front of the
    // tree. In a 6000-byte tree of two 3000-byte chunks, advancing 3500 from the start leaves 2500
    // and gives offset 3500, which is byte 500 of the second chunk.
    const size_t offset = btree_reader_.btree()->length - bytes_remaining_;
    current_chunk_ = btree_reader_.Seek(offset);
  }
  return *this;
}

// Returns the next n bytes as a Cord and moves past them. Reads that fit inline are copied
// whatever the chunking, small reads within one B-tree chunk are copied into a new Cord, and
// larger or straddling ones get a tree from the reader. A single node is shared whole or through a
// substring.
Cord Cord::ChunkIterator::AdvanceAndReadBytes(size_t n) {
  assert(bytes_remaining_ >= n);
  Cord result;
  if (n <= kMaxInlineBytes) {
    char* out = result.contents_.data_.as_chars();
    size_t left = n;
    // Uses up whole chunks until the rest lies in the current one. Reading 15 bytes where 7 are
    // left in the chunk, followed by chunks of 5 and 700, copies 7, then 5, then 3, and leaves 697
    // in the last chunk.
    while (left > current_chunk_.size()) {
      std::memcpy(out, current_chunk_.data(), current_chunk_.size());
      out += current_chunk_.size();
      left -= current_chunk_.size();
      ++*this;
    }
    // At the end of the Cord the chunk may be a null view, which memcpy must not be given even for
    // zero bytes.
    if (left != 0) std::memcpy(out, current_chunk_.data(), left);
    result.contents_.data_.set_inline_size(n);
    if (left < current_chunk_.size()) {
      current_chunk_.remove_prefix(left);
      // The whole chunks were subtracted by the increments above, so just the part taken from this
      // last chunk is still to be counted.
      bytes_remaining_ -= left;
    } else if (n > 0) {
      ++*this;
    }
    return result;
  }
  constexpr MethodIdentifier kMethod = CordzUpdateTracker::kMethodChunkRead;
  if (btree_reader_) {
    if (n <= kCopyLimit && n <= current_chunk_.size()) {
      result = Cord(current_chunk_.substr(0, n), kMethod);
      if (n < current_chunk_.size()) {
        current_chunk_.remove_prefix(n);
        bytes_remaining_ -= n;
      } else {
        ++*this;
      }
      return result;
    }
    CordRep* tree = nullptr;
    // The reader stands on an edge, not on a byte within it. The size of the unread part of the
    // chunk tells it where in that edge the read begins.
    current_chunk_ = btree_reader_.Read(n, current_chunk_.size(), tree);
    bytes_remaining_ -= n;
    result.contents_.EmplaceTree(tree, kMethod);
    return result;
  }
  // One data node: share it, or a substring of it.
  CordRep* const leaf = current_leaf_;
  // n can't exceed the bytes remaining, so equality with the node's length means the iterator is
  // still at its first byte and the whole node can be shared with one more reference. A checksum
  // above the node isn't carried over, because InitTree stored the node below it.
  if (n == leaf->length) {
    bytes_remaining_ = 0;
    current_chunk_ = {};
    result.contents_.EmplaceTree(CordRep::Ref(leaf), kMethod);
    return result;
  }
  // What has been consumed so far: with 2990 bytes remaining of a 3000-byte node, the substring
  // starts at 10.
  const size_t offset = leaf->length - bytes_remaining_;
  result.contents_.EmplaceTree(CordRepSubstring::SubstringOf(leaf, offset, n),
                               kMethod);
  bytes_remaining_ -= n;
  current_chunk_.remove_prefix(n);
  return result;
}

// ---- Reading.

bool Cord::GetFlatAux(CordRep* rep, std::string_view* fragment) {
  assert(rep != nullptr);
  // Must come before the checksum node is skipped, since there may be no node beneath it.
  if (rep->length == 0) {
    *fragment = {};
    return true;
  }
  rep = cord_internal::SkipCrcNode(rep);
  if (rep->IsFlat()) {
    *fragment = {rep->flat()->Data(), rep->length};
    return true;
  }
  if (rep->IsExternal()) {
    *fragment = {rep->external()->base, rep->length};
    return true;
  }
  if (rep->IsBtree()) return rep->btree()->IsFlat(fragment);
  if (rep->IsSubstring()) {
    // The substring supplies the start and the length, its child the bytes. Taking the child's
    // length would expose bytes that were cut off.
    const CordRepSubstring* const substring = rep->substring();
    const CordRep* const child = substring->child;
    if (child->IsFlat()) {
      *fragment = {child->flat()->Data() + substring->start, rep->length};
      return true;
    }
    if (child->IsExternal()) {
      *fragment = {child->external()->base + substring->start, rep->length};
      return true;
    }
    // Substrings never wrap a tree; kept for safety.
    if (child->IsBtree()) {
      return child->btree()->IsFlat(substring->start, rep->length, fragment);
    }
  }
  return false;
}

void Cord::ForEachChunkAux(CordRep* rep,
                           FunctionRef<void(std::string_view)> callback) {
  assert(rep != nullptr);
  if (rep->length == 0) return;
  rep = cord_internal::SkipCrcNode(rep);
  if (rep->IsBtree()) {
    cord_internal::CordRepBtreeReader reader;
    for (std::string_view chunk = reader.Init(rep->btree());;
         chunk = reader.Next()) {
      callback(chunk);
      // Tested after the callback and before Next, so the last chunk is still delivered and the
      // reader isn't asked for a chunk past the end.
      if (reader.remaining() == 0) break;
    }
    return;
  }
  callback(CordRepBtree::EdgeData(rep));
}

void Cord::ForEachChunk(FunctionRef<void(std::string_view)> callback) const {
  if (CordRep* const tree = contents_.tree()) {
    ForEachChunkAux(tree, callback);
  } else if (!empty()) {
    callback({contents_.data_.as_chars(), contents_.data_.inline_size()});
  }
}

// Needs a Cord in tree form and room for size() bytes at dst. One contiguous piece is copied in a
// single call, and a tree without bytes falls through to the loop, which then copies nothing.
void Cord::CopyToArraySlowPath(char* dst) const {
  std::string_view fragment;
  if (GetFlatAux(contents_.data_.as_tree(), &fragment) && !fragment.empty()) {
    std::memcpy(dst, fragment.data(), fragment.size());
    return;
  }
  for (std::string_view chunk : Chunks()) {
    std::memcpy(dst, chunk.data(), chunk.size());
    dst += chunk.size();
  }
}

void CopyCordToString(const Cord& src, std::string* dst) {
  if (!src.contents_.is_tree()) {
    dst->assign(src.contents_.data_.as_chars(),
                src.contents_.data_.inline_size());
    return;
  }
  dst->resize(src.size());
  if (!dst->empty()) src.CopyToArraySlowPath(&(*dst)[0]);
}

void AppendCordToString(const Cord& src, std::string* dst) {
  const size_t old_size = dst->size();
  const size_t size = src.size();
  if (size == 0) return;
  if (dst->capacity() < old_size + size) {
    // Growing to at least twice the capacity keeps a long series of appends from reallocating each
    // time. With capacity 100 and 90 bytes held, appending 20 needs 110 but reserves 200.
    dst->reserve(std::max(old_size + size, 2 * dst->capacity()));
  }
  dst->resize(old_size + size);
  // Taken after the resize, which may move the string's buffer.
  char* const out = &(*dst)[old_size];
  if (src.contents_.is_tree()) {
    src.CopyToArraySlowPath(out);
  } else {
    std::memcpy(out, src.contents_.data_.as_chars(), size);
  }
}

Cord::operator std::string() const {
  std::string s;
  CopyCordToString(*this, &s);
  return s;
}

char Cord::operator[](size_t i) const {
  assert(i < size());
  const CordRep* rep = contents_.tree();
  if (rep == nullptr) return contents_.data_.as_chars()[i];
  rep = cord_internal::SkipCrcNode(rep);
  while (true) {
    if (rep->IsFlat()) return rep->flat()->Data()[i];
    if (rep->IsExternal()) return rep->external()->base[i];
    if (rep->IsBtree()) return rep->btree()->GetCharacter(i);
    assert(rep->IsSubstring());
    // Translates the index into the child's bytes: index 1 of a substring starting at 1000 is byte
    // 1001 of its child.
    i += rep->substring()->start;
    rep = rep->substring()->child;
  }
}

// The view points into the Cord's own storage, and for inline contents into the Cord object
// itself, so it must not outlive or be kept across changes to the Cord. A tree of several chunks
// gives nullopt, an empty one an empty view.
std::optional<std::string_view> Cord::TryFlat() const {
  CordRep* const tree = contents_.tree();
  if (tree == nullptr) {
    return std::string_view(contents_.data_.as_chars(),
                            contents_.data_.inline_size());
  }
  std::string_view fragment;
  if (GetFlatAux(tree, &fragment)) return fragment;
  return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, const Cord& cord) {
  for (std::string_view chunk : cord.Chunks()) {
    // An unformatted write, so the stream's width and fill have no effect on the output.
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  return out;
}

// ---- Searching.

namespace {

// Whether the bytes from start on begin with needle (start has at least
// needle.size() bytes left). The iterator is copied only when the needle
// runs past the current chunk.
bool IsSubcordPrefix(const Cord::CharIterator& start, std::string_view needle) {
  const std::string_view first = Cord::ChunkRemaining(start);
  const size_t n = std::min(first.size(), needle.size());
  if (std::memcmp(first.data(), needle.data(), n) != 0) return false;
  needle.remove_prefix(n);
  if (needle.empty()) return true;
  Cord::CharIterator it = start;
  Cord::Advance(&it, n);
  while (!needle.empty()) {
    const std::string_view chunk = Cord::ChunkRemaining(it);
    const size_t m = std::min(chunk.size(), needle.size());
    if (std::memcmp(chunk.data(), needle.data(), m) != 0) return false;
    needle.remove_prefix(m);
    if (needle.empty()) return true;
    Cord::Advance(&it, m);
  }
  return true;
}

bool IsSubcordPrefix(Cord::CharIterator it, const Cord& needle) {
  for (std::string_view chunk : needle.Chunks()) {
    if (!IsSubcordPrefix(it, chunk)) return false;
    // The inner call works on its own copy of the position, so the step past the matched chunk has
    // to be made here.
    Cord::Advance(&it, chunk.size());
  }
  return true;
}

}  // namespace

// Finds the first match at or after it, or returns the end. A chunk at least as long as the needle
// is searched directly; in a shorter one, occurrences of the needle's first byte are candidates,
// each checked across chunk borders.
Cord::CharIterator Cord::FindImpl(CharIterator it,
                                  std::string_view needle) const {
  assert(!needle.empty());
  while (it.chunk_iterator_.bytes_remaining_ >= needle.size()) {
    const std::string_view chunk = ChunkRemaining(it);
    if (chunk.size() >= needle.size()) {
      // The starts from which the whole needle lies in this chunk are
      // searched within it; the first match there is the first overall.
      const size_t pos = chunk.find(needle);
      if (pos != std::string_view::npos) {
        Advance(&it, pos);
        return it;
      }
      // Every start left in the chunk has the needle cross its end.
      Advance(&it, chunk.size() - needle.size() + 1);
      // For a chunk of 10 bytes and a needle of 4, the search covered starts 0 to 6, so the step
      // was 7. The 3 bytes left are shorter than the needle and take the path below.
      continue;
    }
    const size_t pos = chunk.find(needle.front());
    if (pos == std::string_view::npos) {
      Advance(&it, chunk.size());
      continue;
    }
    Advance(&it, pos);
    // Moving to the candidate used up bytes, and IsSubcordPrefix relies on the needle's full
    // length being left. Later starts have even fewer, so the search is over.
    if (it.chunk_iterator_.bytes_remaining_ < needle.size()) break;
    if (IsSubcordPrefix(it, needle)) return it;
    Advance(&it, 1);
  }
  return char_end();
}

Cord::CharIterator Cord::Find(std::string_view needle) const {
  if (needle.empty()) return char_begin();
  if (needle.size() > size()) return char_end();
  // With equal sizes the sole possible match is at the start, so one comparison settles it.
  if (needle.size() == size()) {
    return *this == needle ? char_begin() : char_end();
  }
  return FindImpl(char_begin(), needle);
}

// Searches for the needle's first chunk, then checks the whole needle at each place where that
// chunk is found.
Cord::CharIterator Cord::Find(const Cord& needle) const {
  if (needle.empty()) return char_begin();
  const size_t needle_size = needle.size();
  if (needle_size > size()) return char_end();
  if (needle_size == size()) {
    return *this == needle ? char_begin() : char_end();
  }
  const std::string_view first = *needle.chunk_begin();
  CharIterator it = char_begin();
  while (true) {
    it = FindImpl(it, first);
    if (it == char_end() || it.chunk_iterator_.bytes_remaining_ < needle_size) {
      return char_end();
    }
    if (IsSubcordPrefix(it, needle)) return it;
    // Resumes one byte on, not past the matched chunk, because matches can overlap. Looking for
    // "aab" split as "aa" and "b" in "aaab", start 0 fails on the third byte and start 1 matches.
    Advance(&it, 1);
  }
}

bool Cord::Contains(std::string_view needle) const {
  // The empty needle is tested first because in an empty Cord it is found at the beginning, which
  // is also the end.
  return needle.empty() || Find(needle) != char_end();
}

bool Cord::Contains(const Cord& needle) const {
  return needle.empty() || Find(needle) != char_end();
}

bool Cord::StartsWith(std::string_view prefix) const {
  return prefix.size() <= size() && EqualsImpl(prefix, prefix.size());
}

bool Cord::StartsWith(const Cord& prefix) const {
  return prefix.size() <= size() && EqualsImpl(prefix, prefix.size());
}

bool Cord::EndsWith(std::string_view suffix) const {
  // Guards the subtraction below, which would wrap, and RemovePrefix, which ends the process when
  // asked for more than the size.
  if (suffix.size() > size()) return false;
  Cord tail(*this);
  // The cut is made on a copy, so this Cord stays as it is. For 10 bytes and a suffix of 3, it
  // drops 7.
  tail.RemovePrefix(size() - suffix.size());
  return tail.EqualsImpl(suffix, suffix.size());
}

bool Cord::EndsWith(const Cord& suffix) const {
  if (suffix.size() > size()) return false;
  Cord tail(*this);
  tail.RemovePrefix(size() - suffix.size());
  return tail.EqualsImpl(suffix, suffix.size());
}

// ---- Comparison.

namespace {

std::string_view FirstChunk(const Cord& cord) { return *cord.chunk_begin(); }
std::string_view FirstChunk(std::string_view s) { return s; }

// Compares the shorter of the two chunk heads, within *size_to_compare,
// and drops the compared bytes.
int CompareChunks(std::string_view* lhs, std::string_view* rhs,
                  size_t* size_to_compare) {
  const size_t n = std::min({lhs->size(), rhs->size(), *size_to_compare});
  const int result = n == 0 ? 0 : std::memcmp(lhs->data(), rhs->data(), n);
  lhs->remove_prefix(n);
  rhs->remove_prefix(n);
  *size_to_compare -= n;
  return result;
}

// memcmp promises just the sign of its result, so the int form reduces it to -1, 0 or 1, while the
// bool form reports equality.
template <typename Result>
Result ComputeResult(int memcmp_result);
template <>
bool ComputeResult<bool>(int memcmp_result) {
  return memcmp_result == 0;
}
template <>
int ComputeResult<int>(int memcmp_result) {
  return memcmp_result < 0 ? -1 : memcmp_result > 0 ? 1 : 0;
}

// Refills an empty chunk from the iterator; false at the end.
bool Refill(Cord::ChunkIterator* it, std::string_view* chunk) {
  if (!chunk->empty()) return true;
  ++*it;
  if (*it == Cord::ChunkIterator()) return false;
  *chunk = **it;
  return true;
}

}  // namespace

// Compares up to size_to_compare bytes, starting with what both first chunks hold. If that part is
// equal but too short, CompareSlowPath is told how much to skip: 3000-byte chunks against a
// 4000-byte string leave it 1000 bytes.
template <typename Result, typename RHS>
Result GenericCompare(const Cord& lhs, const RHS& rhs, size_t size_to_compare) {
  const std::string_view lhs_chunk = FirstChunk(lhs);
  const std::string_view rhs_chunk = FirstChunk(rhs);
  // Clamped to the bytes asked for: the first chunks may run past them.
  const size_t compared_size =
      std::min({lhs_chunk.size(), rhs_chunk.size(), size_to_compare});
  const int memcmp_result =
      compared_size == 0
          ? 0
          : std::memcmp(lhs_chunk.data(), rhs_chunk.data(), compared_size);
  if (compared_size == size_to_compare || memcmp_result != 0) {
    return ComputeResult<Result>(memcmp_result);
  }
  return ComputeResult<Result>(
      lhs.CompareSlowPath(rhs, compared_size, size_to_compare));
}

// The template's body is in this source file, so callers elsewhere that see just a declaration can
// link to these four instances.
template bool GenericCompare<bool, std::string_view>(const Cord&,
                                                     const std::string_view&,
                                                     size_t);
template bool GenericCompare<bool, Cord>(const Cord&, const Cord&, size_t);
template int GenericCompare<int, std::string_view>(const Cord&,
                                                   const std::string_view&,
                                                   size_t);
template int GenericCompare<int, Cord>(const Cord&, const Cord&, size_t);

int Cord::CompareSlowPath(std::string_view rhs, size_t compared_size,
                          size_t size_to_compare) const {
  ChunkIterator lhs_it = chunk_begin();
  std::string_view lhs_chunk = *lhs_it;
  std::string_view rhs_chunk = rhs;
  lhs_chunk.remove_prefix(std::min(compared_size, lhs_chunk.size()));
  rhs_chunk.remove_prefix(compared_size);
  size_to_compare -= compared_size;
  while (size_to_compare > 0 && Refill(&lhs_it, &lhs_chunk) &&
         !rhs_chunk.empty()) {
    const int result = CompareChunks(&lhs_chunk, &rhs_chunk, &size_to_compare);
    if (result != 0) return result;
  }
  // Reaching the limit means equal, even if either view still holds bytes beyond it. Otherwise one
  // side ran out first, and the side with bytes left is the greater.
  if (size_to_compare == 0) return 0;
  return static_cast<int>(!lhs_chunk.empty()) -
         static_cast<int>(!rhs_chunk.empty());
}

int Cord::CompareSlowPath(const Cord& rhs, size_t compared_size,
                          size_t size_to_compare) const {
  ChunkIterator lhs_it = chunk_begin();
  ChunkIterator rhs_it = rhs.chunk_begin();
  std::string_view lhs_chunk = *lhs_it;
  std::string_view rhs_chunk = *rhs_it;
  lhs_chunk.remove_prefix(std::min(compared_size, lhs_chunk.size()));
  rhs_chunk.remove_prefix(std::min(compared_size, rhs_chunk.size()));
  size_to_compare -= compared_size;
  // The sides refill independently because their chunk borders need not line up. For chunks of 5
  // and 5 against 3 and 7, the first 3 bytes are already compared, and the rounds here take 2 and
  // then 5.
  while (size_to_compare > 0 && Refill(&lhs_it, &lhs_chunk) &&
         Refill(&rhs_it, &rhs_chunk)) {
    const int result = CompareChunks(&lhs_chunk, &rhs_chunk, &size_to_compare);
    if (result != 0) return result;
  }
  if (size_to_compare == 0) return 0;
  return static_cast<int>(!lhs_chunk.empty()) -
         static_cast<int>(!rhs_chunk.empty());
}

namespace {

// Compares the common prefix; when it is equal, the shorter side is less.
template <typename RHS>
int CompareWhole(const Cord& lhs, const RHS& rhs) {
  const size_t lhs_size = lhs.size();
  const size_t rhs_size = rhs.size();
  if (lhs_size == rhs_size) return GenericCompare<int>(lhs, rhs, lhs_size);
  if (lhs_size < rhs_size) {
    const int result = GenericCompare<int>(lhs, rhs, lhs_size);
    return result == 0 ? -1 : result;
  }
  const int result = GenericCompare<int>(lhs, rhs, rhs_size);
  return result == 0 ? 1 : result;
}

}  // namespace

int Cord::Compare(std::string_view rhs) const {
  return CompareWhole(*this, rhs);
}

int Cord::CompareImpl(const Cord& rhs) const {
  return CompareWhole(*this, rhs);
}

bool Cord::EqualsImpl(std::string_view rhs, size_t size_to_compare) const {
  return GenericCompare<bool>(*this, rhs, size_to_compare);
}

bool Cord::EqualsImpl(const Cord& rhs, size_t size_to_compare) const {
  return GenericCompare<bool>(*this, rhs, size_to_compare);
}

OLVT_NAMESPACE_END
}  // namespace olvt
