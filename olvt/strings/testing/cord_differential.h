// A differential run of olvt::Cord against std::string: a stream of
// choices drives random edits of a Cord and of a std::string model, and
// after every edit the Cord is checked against the model (content, chunks,
// iteration, comparison, search, sub-Cords), its tree against the node
// invariants, and every earlier copy against the content it had.
//
// The oracle is the standard library: std::string's own append, insert,
// erase, substr, compare and find.

#ifndef OLVT_STRINGS_TESTING_CORD_DIFFERENTIAL_H_
#define OLVT_STRINGS_TESTING_CORD_DIFFERENTIAL_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "olvt/strings/cord.h"
#include "olvt/strings/internal/cord_internal.h"
#include "olvt/strings/internal/cord_rep_btree.h"
#include "olvt/strings/internal/cord_rep_crc.h"
#include "olvt/strings/internal/cord_rep_flat.h"

namespace olvt {
// Drives random edits of a Cord and compares it with a std::string that receives the same edits.
// Differential draws its decisions from a Chooser, so the same draws replay the same run. Each
// round of Run makes one edit in Step, then Check compares cord_ with model_ and CheckCopies looks
// at the earlier copies in pool_. CheckStructure inspects the nodes themselves, which it reaches
// through CordTestPeer.
OLVT_NAMESPACE_BEGIN

// Reaches the Cord's representation for tests.
class CordTestPeer {
 public:
  static const cord_internal::InlineData& Data(const Cord& cord) {
    return cord.contents_.data_;
  }
  static cord_internal::CordRep* Tree(const Cord& cord) {
    return cord.contents_.tree();
  }
  // The offset of the byte an iterator stands on, given the Cord's size.
  static size_t Offset(const Cord& cord, const Cord::CharIterator& it) {
    // The iterator must belong to this cord. With 10 bytes and 4 remaining it stands at offset 6;
    // the end iterator gives size().
    return cord.size() - it.chunk_iterator_.bytes_remaining_;
  }
  static size_t FlatAllocation(const CordAppendBuffer& buffer) {
    // Nothing is written through b; the cast only drops const for the reads below.
    CordAppendBuffer& b = const_cast<CordAppendBuffer&>(buffer);
    // A short buffer has no flat node, so there is no allocation to report.
    if (b.is_short()) return 0;
    cord_internal::CordRepFlat* flat;
    // In the long form the first bytes of bytes_ are the flat's pointer; memcpy reads it without
    // aliasing or alignment trouble.
    std::memcpy(&flat, b.bytes_, sizeof(flat));
    return flat->AllocatedSize();
  }
  static bool IsShort(const CordAppendBuffer& buffer) {
    return buffer.is_short();
  }
};

namespace cord_testing {

// Checks the invariants of a Cord's representation; returns an empty
// string or what is broken.
inline std::string CheckStructure(const Cord& cord) {
  using cord_internal::CordRep;
  const cord_internal::InlineData& data = CordTestPeer::Data(cord);
  if (!data.is_tree()) {
    const size_t n = data.inline_size();
    if (n > cord_internal::kMaxInlineBytes) return "inline size above 15";
    // The bytes after the content must be zero: for "abc", bytes 3 to 14. A stale byte left by a
    // shrinking edit is caught here.
    for (size_t i = n; i < cord_internal::kMaxInlineBytes; ++i) {
      if (data.as_chars()[i] != 0) return "inline tail not zero";
    }
    return "";
  }
  const CordRep* root = data.as_tree();
  if (root == nullptr) return "tree form with a null root";
  if (root->length != cord.size()) return "root length is not the size";
  // A CRC node is accepted only here, at the root. After this step a second one further down fails
  // as an unexpected node kind.
  if (root->IsCrc()) {
    root = root->crc()->child;
    if (root == nullptr) {
      // Only an empty Cord may have a CRC node without a child; it then holds nothing but the
      // checksum.
      return cord.size() == 0 ? "" : "childless CRC node with a size";
    }
    if (root->length == 0) return "CRC node over an empty child";
  } else if (root->length == 0) {
    // Without a checksum to hold, an empty Cord must be in the inline form.
    return "an empty tree that is not a CRC node";
  }
  // Accepts what may carry bytes: a flat, an external, or a substring directly over one of these.
  // A substring of a substring is refused.
  auto check_data_edge = [](const CordRep* edge) -> std::string {
    if (edge->length == 0) return "empty data edge";
    if (edge->IsSubstring()) {
      const cord_internal::CordRepSubstring* sub = edge->substring();
      const CordRep* child = sub->child;
      if (!child->IsFlat() && !child->IsExternal()) {
        return "substring over a node that is not a flat or external";
      }
      // With start 4 and length 6 the child needs at least 10 bytes.
      if (sub->start + sub->length > child->length) {
        return "substring past its child";
      }
      return "";
    }
    if (edge->IsFlat()) {
      return edge->length <= edge->flat()->Capacity() ? ""
                                                      : "flat over capacity";
    }
    if (edge->IsExternal()) return "";
    return "unexpected node kind below the root";
  };
  // A tree need not have a B-tree in it; its root may be a single data edge.
  if (!root->IsBtree()) return check_data_edge(root);
  const cord_internal::CordRepBtree* tree = root->btree();
  // Not shallow: every node is checked. (The process-wide exhaustive flag
  // is left alone, as runs may share the process.)
  if (!cord_internal::CordRepBtree::IsValid(tree, false)) {
    return "B-tree fails its validation";
  }
  if (tree->height() > cord_internal::CordRepBtree::kMaxHeight) {
    return "B-tree too high";
  }
  // Walks the nodes with a stack of its own instead of recursion. It comes after IsValid, so the
  // walk can rely on the heights when it picks the type of an edge.
  std::vector<const cord_internal::CordRepBtree*> stack = {tree};
  while (!stack.empty()) {
    const cord_internal::CordRepBtree* node = stack.back();
    stack.pop_back();
    if (node->size() == 0) return "B-tree node without edges";
    for (const CordRep* edge : node->Edges()) {
      // Above height 0 the edges are further B-tree nodes; at height 0 they are data edges.
      if (node->height() > 0) {
        stack.push_back(edge->btree());
      } else {
        const std::string error = check_data_edge(edge);
        if (!error.empty()) return error;
      }
    }
  }
  return "";
}

// Chooses from a byte stream (fuzz input) or a seeded generator.
class Chooser {
 public:
  virtual ~Chooser() = default;
  // A value in [0, bound), bound > 0.
  virtual uint64_t Next(uint64_t bound) = 0;
  // By default the choices never run out and only the step count ends a run. A finite source
  // overrides this.
  virtual bool Exhausted() const { return false; }
};

// Edits a Cord and a model side by side and checks them; Run returns the
// first mismatch found, or an empty string.
class Differential {
 public:
  // The chooser is held by reference and must outlive this object.
  explicit Differential(Chooser& chooser) : chooser_(chooser) {}

  std::string Run(int steps) {
    // Exhausted is asked only between steps, so Next must go on giving values below its bound when
    // the source runs dry in the middle of a step.
    for (int step = 0; step < steps && !chooser_.Exhausted(); ++step) {
      const std::string op = Step();
      // The current Cord is checked before the copies, so an error in both is reported for the
      // Cord. The step number and the name of the edit go in front of the message.
      std::string error = Check();
      if (error.empty()) error = CheckCopies();
      if (!error.empty()) {
        return "step " + std::to_string(step) + " (" + op + "): " + error;
      }
    }
    return "";
  }

 private:
  // A Cord kept from an earlier step with the text it had then. If a later edit of cord_ wrote
  // into nodes the two share, this text would no longer match.
  struct Copy {
    Cord cord;
    std::string content;
  };

  // Sizes around the representation's limits, and random ones.
  size_t PickSize() {
    // 14, 15 and 16 straddle the inline limit of 15 bytes, where a Cord changes from the inline
    // form to a tree.
    static constexpr size_t kSizes[] = {0,    1,    14,   15,   16,
                                        100,  511,  512,  513,  4083,
                                        4084, 4096, 8000, 9000, 20000};
    switch (chooser_.Next(3)) {
      case 0:
        return kSizes[chooser_.Next(sizeof(kSizes) / sizeof(kSizes[0]))];
      case 1:
        return chooser_.Next(40);
      default:
        // The inner draw picks the range: below 100000 for one value in eight, below 2000
        // otherwise, so large texts stay rare.
        return chooser_.Next(chooser_.Next(8) == 0 ? 100000 : 2000);
    }
  }

  std::string Text(size_t n) {
    // A small alphabet makes searches hit and comparisons run long.
    std::string s(n, 'a');
    // The letters run from first to first + 2, so they lie between 'a' and 'e'.
    const char first = static_cast<char>('a' + chooser_.Next(3));
    for (size_t i = 0; i < n; ++i) {
      // counter_ grows with each character and carries over between calls, so texts start at
      // different points of the pattern. From counter 0 and 'a' the text is "acbacb", with a
      // period of three.
      s[i] = static_cast<char>(first + (i * 7 + counter_++) % 3);
    }
    // One odd letter breaks the period, so that otherwise equal stretches differ at a single
    // place.
    if (n > 0 && chooser_.Next(2) == 0) s[chooser_.Next(n)] = 'z';
    return s;
  }

  // A Cord of content built with chunks of its own.
  Cord Build(const std::string& content) {
    Cord cord;
    size_t pos = 0;
    while (pos < content.size()) {
      // The 1 added to the draw guarantees progress; a piece has 1 to 3000 bytes.
      const size_t n =
          std::min(content.size() - pos, size_t{1} + chooser_.Next(3000));
      // Mixing the text and the Cord overloads gives chunk boundaries unrelated to those of cord_,
      // with the same content.
      if (chooser_.Next(2) == 0) {
        cord.Append(std::string_view(content).substr(pos, n));
      } else {
        cord.Append(Cord(std::string_view(content).substr(pos, n)));
      }
      pos += n;
    }
    return cord;
  }

  // A string with chosen spare capacity, to exercise adoption.
  std::string Movable(size_t n) {
    std::string s = Text(n);
    // The factor is 1 to 3: for n = 1000 the string asks for room for 1000, 2000 or 3000 bytes.
    if (chooser_.Next(2) == 0) s.reserve(n * (1 + chooser_.Next(3)));
    return s;
  }

  Copy& Pool() {
    // An empty pool gets one empty copy, as Next needs a bound above 0. The returned reference is
    // good only until the pool changes again.
    if (pool_.empty()) pool_.push_back({Cord(), ""});
    return pool_[chooser_.Next(pool_.size())];
  }

  void Keep(const Cord& cord, const std::string& content) {
    // The pool never exceeds six, so an index below 6 is in range here. Dropping a random copy
    // lets some live through many edits.
    if (pool_.size() >= 6) pool_.erase(pool_.begin() + chooser_.Next(6));
    pool_.push_back({cord, content});
  }

  // Makes one edit, drawn from 24 values, on cord_ and repeats it on model_ with std::string
  // operations, then returns its name. The order and bounds of the draws decide what a seed or a
  // saved input does, so a new draw changes the meaning of old ones.
  std::string Step() {
    checksum_ = false;
    const std::string before = model_;
    const uint64_t op = chooser_.Next(24);
    std::string name;
    switch (op) {
      case 0: {
        name = "construct from text";
        model_ = Text(PickSize());
        cord_ = Cord(model_);
        break;
      }
      case 1: {
        name = "construct from a moved string";
        std::string s = Movable(PickSize());
        // The model copies the text before the move, after which s can no longer be relied on.
        model_ = s;
        cord_ = Cord(std::move(s));
        break;
      }
      case 2: {
        name = "append text";
        const std::string s = Text(PickSize());
        cord_.Append(s);
        model_ += s;
        break;
      }
      case 3: {
        name = "prepend text";
        const std::string s = Text(PickSize());
        cord_.Prepend(s);
        model_.insert(0, s);
        break;
      }
      case 4: {
        name = "append a Cord";
        const Copy& src = Pool();
        cord_.Append(src.cord);
        model_ += src.content;
        break;
      }
      case 5: {
        name = "append a moved Cord";
        const std::string s = Text(PickSize());
        Cord src = Build(s);
        cord_.Append(std::move(src));
        model_ += s;
        break;
      }
      case 6: {
        name = "append itself";
        if (chooser_.Next(2) == 0) {
          cord_.Append(cord_);
        } else {
          cord_.Append(std::move(cord_));
        }
        model_ += model_;
        // Repeated doubling would grow without limit. Both sides lose the same tail: 400000 bytes
        // after doubling means 100000 removed.
        if (model_.size() > 300000) {
          cord_.RemoveSuffix(model_.size() - 300000);
          model_.resize(300000);
        }
        break;
      }
      case 7: {
        name = "prepend a Cord";
        if (chooser_.Next(4) == 0) {
          cord_.Prepend(cord_);
          // Prepending a text to itself gives the same bytes as appending it, so += is right here.
          model_ += model_;
        } else {
          const Copy& src = Pool();
          cord_.Prepend(src.cord);
          model_.insert(0, src.content);
        }
        break;
      }
      case 8: {
        name = "append and prepend moved strings";
        std::string a = Movable(PickSize());
        std::string b = Movable(PickSize());
        // The model is built first because the moves below may empty a and b.
        model_ = b + model_ + a;
        cord_.Append(std::move(a));
        cord_.Prepend(std::move(b));
        break;
      }
      case 9: {
        name = "assign";
        switch (chooser_.Next(4)) {
          case 0:
            model_ = Text(PickSize());
            cord_ = std::string_view(model_);
            break;
          case 1: {
            const Copy& src = Pool();
            cord_ = src.cord;
            model_ = src.content;
            // A copy may bring its own checksum along, which is legitimate even though the content
            // changes.
            checksum_ = src.cord.ExpectedChecksum().has_value();
            break;
          }
          case 2: {
            // Self-assignment must leave the content alone, so model_ is not touched. Going
            // through a reference avoids the compiler's self-assignment warning.
            Cord& self = cord_;
            cord_ = self;
            break;
          }
          default: {
            std::string s = Movable(PickSize());
            model_ = s;
            cord_ = std::move(s);
            break;
          }
        }
        break;
      }
      // Two of the 24 values lead here, so copies are made twice as often as a single-value edit.
      case 10:
      case 11: {
        name = "copy";
        Keep(cord_, model_);
        break;
      }
      case 12: {
        name = "clear";
        // Clears only on one draw of three, which lets content build up over longer runs.
        if (chooser_.Next(3) == 0) {
          cord_.Clear();
          model_.clear();
        }
        break;
      }
      case 13: {
        name = "remove prefix";
        // The + 1 allows removing everything and keeps the bound above 0 for an empty model.
        const size_t n = chooser_.Next(model_.size() + 1);
        cord_.RemovePrefix(n);
        model_.erase(0, n);
        break;
      }
      case 14: {
        name = "remove suffix";
        const size_t n = chooser_.Next(model_.size() + 1);
        cord_.RemoveSuffix(n);
        model_.resize(model_.size() - n);
        break;
      }
      case 15: {
        name = "subcord";
        // pos may reach size + 1, one past the last valid start. std::string::substr would throw
        // there, so the expected text is set to empty instead. n may also run past the end, where
        // both sides cut it short.
        const size_t pos = chooser_.Next(model_.size() + 2);
        const size_t n = chooser_.Next(model_.size() + 2);
        Cord sub = cord_.Subcord(pos, n);
        const std::string expected =
            pos > model_.size() ? "" : model_.substr(pos, n);
        if (std::string(sub) != expected) return "subcord content differs";
        if (chooser_.Next(2) == 0) {
          cord_ = std::move(sub);
          model_ = expected;
        } else {
          Keep(sub, expected);
        }
        break;
      }
      case 16: {
        name = "flatten";
        const std::string_view flat = cord_.Flatten();
        if (flat != model_) return "flattened view differs";
        break;
      }
      case 17: {
        name = "append buffer round trip";
        const size_t block = chooser_.Next(2) == 0 ? 0 : PickSize();
        // The buffer may come back already holding bytes taken off the end of cord_, so cord_ can
        // be shorter until the buffer is appended again.
        CordAppendBuffer buffer = cord_.GetCustomAppendBuffer(
            block, PickSize(), 1 + chooser_.Next(64));
        // The model gives up the same bytes: with 20 bytes and a buffer length of 5 it drops to
        // 15, then gets those 5 back in front of the new text.
        model_.resize(model_.size() - std::min(model_.size(), buffer.length()));
        std::string in(buffer.data(), buffer.length());
        // The new text is capped at the free space, since the memcpy below has no check of its
        // own.
        const std::string more = Text(std::min<size_t>(
            buffer.capacity() - buffer.length(), chooser_.Next(5000)));
        std::memcpy(buffer.data() + buffer.length(), more.data(), more.size());
        buffer.IncreaseLengthBy(more.size());
        in += more;
        // What the buffer took from the Cord's end comes back first.
        model_ += in;
        cord_.Append(std::move(buffer));
        break;
      }
      case 18: {
        name = "read and rejoin";
        Cord::CharIterator it = cord_.char_begin();
        const size_t n = chooser_.Next(model_.size() + 1);
        Cord head = Cord::AdvanceAndRead(&it, n);
        // The three reads must add up to the whole: of 10 bytes, n = 4 leaves m between 0 and 6,
        // and the tail takes the rest.
        const size_t m = chooser_.Next(model_.size() - n + 1);
        Cord middle = Cord::AdvanceAndRead(&it, m);
        Cord tail = Cord::AdvanceAndRead(&it, model_.size() - n - m);
        if (it != cord_.char_end()) return "iterator not at the end";
        if (std::string(head) != model_.substr(0, n) ||
            std::string(middle) != model_.substr(n, m)) {
          return "read pieces differ";
        }
        head.Append(middle);
        head.Append(tail);
        // cord_ is replaced only after the last use of the iterator, which walks cord_ itself.
        cord_ = std::move(head);
        break;
      }
      case 19: {
        name = "set checksum";
        // The number is arbitrary and not computed from the content; the Cord only has to give it
        // back.
        const uint32_t crc = static_cast<uint32_t>(chooser_.Next(1u << 31));
        cord_.SetExpectedChecksum(crc);
        if (cord_.ExpectedChecksum() != crc) return "checksum not kept";
        checksum_ = true;
        break;
      }
      case 20: {
        name = "append or prepend empty text";
        cord_.Append(std::string_view());
        if (chooser_.Next(2) == 0) cord_.Prepend(std::string_view());
        break;
      }
      case 21: {
        name = "swap with a copy";
        // The content is the same but the chunks are new, so later edits start from another tree
        // shape and model_ needs no change.
        Cord other = Build(model_);
        cord_.swap(other);
        break;
      }
      default: {
        name = "append small pieces";
        // Adds 1 to 50 pieces of 0 to 19 bytes. Started on a short Cord, this crosses the inline
        // limit piece by piece.
        for (int i = 0, n = 1 + static_cast<int>(chooser_.Next(50)); i < n;
             ++i) {
          const std::string s = Text(chooser_.Next(20));
          cord_.Append(s);
          model_ += s;
        }
        break;
      }
    }
    if (!checksum_ && model_ != before && cord_.ExpectedChecksum()) {
      return name + ": the edit kept the checksum";
    }
    return name;
  }

  // Does not edit cord_, but it draws choices and may add the first entry to the pool. Size and
  // content come first, as later checks index cord_ with positions taken from model_.
  std::string Check() {
    if (cord_.size() != model_.size()) return "size differs";
    if (std::string(cord_) != model_) return "content differs";
    std::string structure = CheckStructure(cord_);
    if (!structure.empty()) return structure;

    std::string joined;
    for (std::string_view chunk : cord_.Chunks()) {
      // Chunks may not yield an empty view, which joining the pieces alone would not reveal.
      if (chunk.empty()) return "empty chunk";
      joined.append(chunk.data(), chunk.size());
    }
    if (joined != model_) return "joined chunks differ";
    // The walk goes byte by byte, so larger contents skip it and rely on the chunk check.
    if (model_.size() <= 20000) {
      std::string chars;
      for (char c : cord_.Chars()) chars.push_back(c);
      if (chars != model_) return "character walk differs";
    }
    for (int i = 0; i < 8 && !model_.empty(); ++i) {
      const size_t at = chooser_.Next(model_.size());
      if (cord_[at] != model_[at]) return "operator[] differs";
    }

    // Comparisons against the same content chunked differently, and
    // against another content.
    const Cord rechunked = Build(model_);
    // Equality must depend on the bytes alone, not on where the chunks end.
    if (!(cord_ == rechunked) || cord_.Compare(rechunked) != 0) {
      return "not equal to a rechunked copy";
    }
    const Copy& other = Pool();
    // The result of std::string::compare is reduced to -1, 0 or 1, and Cord::Compare must return
    // exactly that value.
    const int expected = Sign(model_.compare(other.content));
    if (cord_.Compare(other.cord) != expected ||
        cord_.Compare(std::string_view(other.content)) != expected ||
        (cord_ == other.cord) != (expected == 0)) {
      return "comparison differs";
    }

    // Searches: a piece of the content, which may straddle chunks, and a
    // random needle.
    for (int i = 0; i < 2; ++i) {
      std::string needle;
      if (i == 0 && !model_.empty()) {
        // The needle is under 600 bytes, may be empty, and is cut at the end: with size 10, pos 8
        // and length 5 it has 2 bytes. It surely occurs, though its first match may lie before
        // pos.
        const size_t pos = chooser_.Next(model_.size());
        needle = model_.substr(
            pos, chooser_.Next(std::min<size_t>(600, model_.size())));
      } else {
        needle = Text(chooser_.Next(6));
      }
      const size_t want = model_.find(needle);
      const Cord::CharIterator found = cord_.Find(needle);
      // The end iterator stands for "not found". In an empty Cord the start is also the end, so an
      // empty needle gives npos here while the model says 0.
      const size_t got = found == cord_.char_end()
                             ? std::string::npos
                             : CordTestPeer::Offset(cord_, found);
      // An empty needle is found at the start even in an empty Cord.
      if (got != want && !(needle.empty() && got == std::string::npos)) {
        return "Find differs";
      }
      // The same needle as a Cord with its own chunks, so that matches must also work across the
      // needle's boundaries.
      const Cord cord_needle = Build(needle);
      const Cord::CharIterator found_cord = cord_.Find(cord_needle);
      const size_t got_cord = found_cord == cord_.char_end()
                                  ? std::string::npos
                                  : CordTestPeer::Offset(cord_, found_cord);
      if (got_cord != want &&
          !(needle.empty() && got_cord == std::string::npos)) {
        return "Find of a Cord differs";
      }
      if (cord_.Contains(needle) != (want != std::string::npos)) {
        return "Contains differs";
      }
      // The size test comes first: for a longer needle the subtraction would wrap and compare
      // would throw.
      const bool ends = model_.size() >= needle.size() &&
                        model_.compare(model_.size() - needle.size(),
                                       needle.size(), needle) == 0;
      if (cord_.EndsWith(needle) != ends ||
          cord_.EndsWith(cord_needle) != ends) {
        return "EndsWith differs";
      }
      // No size test is needed: compare at 0 uses what the model has, and a shorter text is
      // unequal to the needle.
      const bool starts = model_.compare(0, needle.size(), needle) == 0;
      if (cord_.StartsWith(needle) != starts) return "StartsWith differs";
    }

    // Here pos is at most the size, where substr is valid and gives an empty string.
    const size_t pos = chooser_.Next(model_.size() + 1);
    const size_t n = chooser_.Next(model_.size() + 1);
    if (std::string(cord_.Subcord(pos, n)) != model_.substr(pos, n)) {
      return "Subcord differs";
    }

    // kTotal is the upper bound; the other two estimates may equal it but not exceed it.
    const size_t total =
        cord_.EstimatedMemoryUsage(CordMemoryAccountingMethod::kTotal);
    if (cord_.EstimatedMemoryUsage(
            CordMemoryAccountingMethod::kTotalMorePrecise) > total ||
        cord_.EstimatedMemoryUsage(CordMemoryAccountingMethod::kFairShare) >
            total) {
      return "estimates out of order";
    }
    return "";
  }

  // Runs after each edit, so damage to a copy is tied to the step that caused it. The structure is
  // checked too, as a copy may keep its bytes and still have a broken tree.
  std::string CheckCopies() const {
    for (const Copy& copy : pool_) {
      if (std::string(copy.cord) != copy.content) return "a copy changed";
      std::string structure = CheckStructure(copy.cord);
      if (!structure.empty()) return "copy: " + structure;
    }
    return "";
  }

  static int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

  Chooser& chooser_;
  // cord_ and model_ both start empty and must hold the same bytes whenever Step returns.
  Cord cord_;
  std::string model_;
  std::vector<Copy> pool_;
  size_t counter_ = 0;
  // True when the current step itself gave cord_ a checksum, by setting one or by assigning a copy
  // that has one. Step resets it at its start.
  bool checksum_ = false;
};

}  // namespace cord_testing
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_TESTING_CORD_DIFFERENTIAL_H_
