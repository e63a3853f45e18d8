// The three memory-usage estimates of a Cord tree, by one walk with a
// pluggable charge.

#include "olvt/strings/internal/cord_analysis.h"

#include <unordered_set>

#include "olvt/strings/internal/cord_rep_btree.h"
#include "olvt/strings/internal/cord_rep_crc.h"
#include "olvt/strings/internal/cord_rep_flat.h"

namespace olvt {
// Estimates the bytes behind a Cord tree in three ways, using a fresh Walker for each call. Run
// handles an optional CRC root, then Walk descends recursively, handing each node's size to Charge
// along with the fraction of it owed by this path. Both sums are kept in every mode, and Result
// picks one at the end.
OLVT_NAMESPACE_BEGIN
namespace cord_internal {
namespace {

// What the nodes cost: the fixed-size nodes their size, a flat its
// allocation, an external node its bytes plus its own 40 bytes.
constexpr size_t kExternalOverhead = sizeof(CordRepExternal) + 8;

enum class Mode { kTotal, kFairShare, kPrecise };

int32_t Refs(const CordRep* rep) {
  return rep->refcount.load(std::memory_order_acquire) / kRefIncrement;
}

class Walker {
 public:
  explicit Walker(Mode mode) : mode_(mode) {}

  size_t Run(const CordRep* rep) {
    if (rep == nullptr) return 0;
    double fraction = 1.0 / Refs(rep);
    if (rep->IsCrc()) {
      Charge(rep, sizeof(CordRepCrc), fraction);
      rep = rep->crc()->child;
      if (rep == nullptr) return Result();
      fraction = Divide(fraction, rep);
    }
    Walk(rep, fraction);
    return Result();
  }

 private:
  // Fractions multiply down the path: under a root with 2 holders (0.5), an edge with 3 is charged
  // at 0.5 / 3, so 600 bytes add 100.
  double Divide(double fraction, const CordRep* child) const {
    const int32_t refs = Refs(child);
    return refs > 1 ? fraction / refs : fraction;
  }

  void Charge(const CordRep* rep, size_t size, double fraction) {
    // Only the charge is skipped for a repeated node; Walk still descends below it, where its
    // children are rejected here in turn.
    if (mode_ == Mode::kPrecise && !visited_.insert(rep).second) return;
    total_ += size;
    fair_share_ += static_cast<double>(size) * fraction;
  }

  void Walk(const CordRep* rep, double fraction) {
    if (rep->IsBtree()) {
      Charge(rep, sizeof(CordRepBtree), fraction);
      for (const CordRep* edge : rep->btree()->Edges()) {
        Walk(edge, Divide(fraction, edge));
      }
      return;
    }
    if (rep->IsSubstring()) {
      Charge(rep, sizeof(CordRepSubstring), fraction);
      rep = rep->substring()->child;
      fraction = Divide(fraction, rep);
    }
    // A substring's child is a flat or external node, so one unwrapping is enough, and the size
    // charged is the child's whole size, not the substring's length.
    if (rep->IsFlat()) {
      Charge(rep, rep->flat()->AllocatedSize(), fraction);
    } else {
      Charge(rep, rep->length + kExternalOverhead, fraction);
    }
  }

  size_t Result() const {
    // Truncating once, after summing, keeps the fractional bytes of single nodes from being lost.
    return mode_ == Mode::kFairShare ? static_cast<size_t>(fair_share_)
                                     : total_;
  }

  const Mode mode_;
  size_t total_ = 0;
  double fair_share_ = 0;
  std::unordered_set<const CordRep*> visited_;
};

}  // namespace

size_t GetEstimatedMemoryUsage(const CordRep* rep) {
  return Walker(Mode::kTotal).Run(rep);
}

size_t GetEstimatedFairShareMemoryUsage(const CordRep* rep) {
  return Walker(Mode::kFairShare).Run(rep);
}

size_t GetMorePreciseMemoryUsage(const CordRep* rep) {
  return Walker(Mode::kPrecise).Run(rep);
}

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
