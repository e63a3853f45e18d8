#include "olvt/log/log_sink.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

void LogSink::KeyFunction() const {}

OLVT_NAMESPACE_END
}  // namespace olvt
