// The Cord B-tree's debugging aids: the validity check of a tree (shallow
// or, with the exhaustive flag, of every node) and the text dump of a tree.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/log_severity.h"
#include "olvt/strings/internal/cord_internal.h"
#include "olvt/strings/internal/cord_rep_btree.h"
#include "olvt/strings/internal/cord_rep_flat.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

namespace {

// The file name and line that the validity reports carry: those of the
// B-tree's edits, whose checks these are.
constexpr char kBtreeFile[] = "cord_rep_btree.cc";
constexpr int kLengthCheckLine = 456;

// How many bytes of a data edge a dump shows.
constexpr size_t kMaxDumpBytes = 60;

// Written by its setter only; a plain flag as the readers only test it.
bool cord_btree_exhaustive_validation = false;

// Logs one failed validity condition and yields false.
bool ReportInvalid(int line, const char* condition) {
  raw_log_internal::RawLog(LogSeverity::kError, kBtreeFile, line,
                           "CordRepBtree::CheckValid() FAILED: %s", condition);
  return false;
}

}  // namespace

void SetCordBtreeExhaustiveValidation(bool do_exhaustive_validation) {
  cord_btree_exhaustive_validation = do_exhaustive_validation;
}

bool IsCordBtreeExhaustiveValidationEnabled() {
  return cord_btree_exhaustive_validation;
}

bool CordRepBtree::IsValid(const CordRepBtree* tree, bool shallow) {
  if (tree == nullptr) return ReportInvalid(439, "tree != nullptr");
  if (!tree->IsBtree()) return ReportInvalid(440, "tree->IsBtree()");
  if (tree->height() > kMaxHeight) {
    return ReportInvalid(441, "tree->height() <= kMaxHeight");
  }
  if (tree->begin() >= tree->capacity()) {
    return ReportInvalid(442, "tree->begin() < tree->capacity()");
  }
  if (tree->end() > tree->capacity()) {
    return ReportInvalid(443, "tree->end() <= tree->capacity()");
  }
  if (tree->begin() > tree->end()) {
    return ReportInvalid(444, "tree->begin() <= tree->end()");
  }
  size_t child_length = 0;
  for (const CordRep* edge : tree->Edges()) {
    if (edge == nullptr) return ReportInvalid(447, "edge != nullptr");
    if (tree->height() > 0) {
      if (!edge->IsBtree()) return ReportInvalid(449, "edge->IsBtree()");
      if (edge->btree()->height() != tree->height() - 1) {
        return ReportInvalid(450,
                             "edge->btree()->height() == tree->height() - 1");
      }
    } else if (!IsDataEdge(edge)) {
      return ReportInvalid(452, "IsDataEdge(edge)");
    }
    child_length += edge->length;
  }
  if (child_length != tree->length) {
    raw_log_internal::RawLog(
        LogSeverity::kError, kBtreeFile, kLengthCheckLine,
        "CordRepBtree::CheckValid() FAILED: %s != %s (%s vs %s)",
        "child_length", "tree->length", std::to_string(child_length).c_str(),
        std::to_string(tree->length).c_str());
    return false;
  }
  if (tree->height() == 0) return true;
  if (shallow && !IsCordBtreeExhaustiveValidationEnabled()) return true;
  bool valid = true;
  for (const CordRep* edge : tree->Edges()) {
    valid = IsValid(edge->btree(), shallow) && valid;
  }
  return valid;
}

namespace {

void DumpContents(const CordRep* edge, bool include_contents,
                  std::ostream& stream) {
  if (include_contents) {
    const std::string_view data = CordRepBtree::EdgeData(edge);
    stream << ", data = \""
           << data.substr(0, std::min(data.size(), kMaxDumpBytes))
           << (data.size() > kMaxDumpBytes ? "\"..." : "\"");
  }
  stream << '\n';
}

void DumpNode(const CordRep* rep, bool include_contents, int depth,
              std::ostream& stream) {
  for (int i = 0; i < depth; ++i) stream << "  ";
  const int32_t count = rep->refcount.load(std::memory_order_acquire);
  if (count == kRefIncrement) {
    stream << "Private";
  } else {
    stream << "Shared(" << count / kRefIncrement << ")";
  }
  stream << " (0x" << std::hex << reinterpret_cast<uintptr_t>(rep) << std::dec
         << ") ";
  if (rep->IsSubstring()) {
    const CordRepSubstring* const substring = rep->substring();
    stream << "Substring, len = " << rep->length
           << ", start = " << substring->start;
    DumpContents(rep, include_contents, stream);
    DumpNode(substring->child, include_contents, depth + 1, stream);
  } else if (rep->IsBtree()) {
    const CordRepBtree* const tree = rep->btree();
    if (tree->height() == 0) {
      stream << "Leaf";
    } else {
      stream << "Node(" << tree->height() << ")";
    }
    stream << ", len = " << tree->length << ", begin = " << tree->begin()
           << ", end = " << tree->end() << '\n';
    for (const CordRep* edge : tree->Edges()) {
      DumpNode(edge, include_contents, depth + 1, stream);
    }
  } else if (rep->IsFlat()) {
    stream << "Flat, len = " << rep->length
           << ", cap = " << rep->flat()->Capacity();
    DumpContents(rep, include_contents, stream);
  } else if (rep->IsExternal()) {
    stream << "Extn, len = " << rep->length;
    DumpContents(rep, include_contents, stream);
  } else {
    // Every line ends with a newline, also for a kind that has no fields
    // here (a CRC node), so the next line starts on its own.
    stream << '\n';
  }
}

}  // namespace

void CordRepBtree::Dump(const CordRep* rep, std::string_view label,
                        bool include_contents, std::ostream& stream) {
  stream << std::string(35, '=') << '\n';
  if (!label.empty()) {
    stream << label << '\n' << std::string(35, '-') << '\n';
  }
  if (rep == nullptr) {
    stream << "NULL\n";
    return;
  }
  DumpNode(rep, include_contents, 0, stream);
}

void CordRepBtree::Dump(const CordRep* rep, std::string_view label,
                        std::ostream& stream) {
  Dump(rep, label, false, stream);
}

void CordRepBtree::Dump(const CordRep* rep, std::ostream& stream) {
  Dump(rep, std::string_view(), false, stream);
}

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
