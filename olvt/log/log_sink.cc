// The out-of-line key function of LogSink, which anchors its virtual
// table in this library.

#include "olvt/log/log_sink.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

void LogSink::KeyFunction() const {}

OLVT_NAMESPACE_END
}  // namespace olvt
