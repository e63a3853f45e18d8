// The default tracing hooks, weak definitions that do nothing for an
// application's own definitions to replace, and the functions that call
// whichever definition the process has.

#include "olvt/base/internal/tracing.h"

#include "olvt/base/attributes.h"

extern "C" {

OLVT_ATTRIBUTE_WEAK void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceWait)(
    const void*, int) {}

OLVT_ATTRIBUTE_WEAK void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceContinue)(
    const void*, int) {}

OLVT_ATTRIBUTE_WEAK void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceSignal)(
    const void*, int) {}

OLVT_ATTRIBUTE_WEAK void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceObserved)(
    const void*, int) {}

}  // extern "C"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

void TraceWait(const void* object, ObjectKind kind) {
  OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceWait)(object, static_cast<int>(kind));
}

void TraceContinue(const void* object, ObjectKind kind) {
  OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceContinue)
  (object, static_cast<int>(kind));
}

void TraceSignal(const void* object, ObjectKind kind) {
  OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceSignal)
  (object, static_cast<int>(kind));
}

void TraceObserved(const void* object, ObjectKind kind) {
  OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceObserved)
  (object, static_cast<int>(kind));
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
