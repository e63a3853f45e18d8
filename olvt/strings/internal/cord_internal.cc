// Node destruction and the fatal report of a node with an unknown tag.

#include "olvt/strings/internal/cord_internal.h"

#include <cstdlib>
#include <string>

#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/log_severity.h"
#include "olvt/strings/internal/cord_rep_btree.h"
#include "olvt/strings/internal/cord_rep_crc.h"
#include "olvt/strings/internal/cord_rep_flat.h"
#include "olvt/strings/str_cat.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

bool shallow_subcords_enabled = false;

namespace {

// Where the fatal node-type report says it comes from.
constexpr char kNodeTypeFile[] = "olvt/strings/internal/cord_internal";
constexpr int kNodeTypeLine = 36;

}  // namespace

void LogFatalNodeType(CordRep* rep) {
  raw_log_internal::internal_log_function(
      LogSeverity::kFatal, kNodeTypeFile, kNodeTypeLine,
      StrCat("Unexpected node type: ", static_cast<int>(rep->tag)));
  // An installed hook may return; the caller must not go on with the node.
  std::abort();
}

void CordRep::Destroy(CordRep* rep) {
  while (true) {
    assert(rep != nullptr);
    switch (rep->tag) {
      case SUBSTRING: {
        CordRep* const child = rep->substring()->child;
        delete rep->substring();
        if (!DecrementRef(child)) return;
        rep = child;
        continue;
      }
      case CRC:
        CordRepCrc::Destroy(rep->crc());
        return;
      case BTREE:
        CordRepBtree::Destroy(rep->btree());
        return;
      case EXTERNAL:
        rep->external()->releaser_invoker(rep->external());
        return;
      default:
        // Only a flat tag decodes to an allocated size; anything else (the
        // unused tags 0 and 4 and tags above the largest flat) would free a
        // garbage size.
        if (!rep->IsFlat()) LogFatalNodeType(rep);
        CordRepFlat::Delete(rep);
        return;
    }
  }
}

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
