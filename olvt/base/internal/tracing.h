// Tracing hooks: how blocking primitives (Notification, BlockingCounter)
// report their waits and signals to a tracer. By default the hooks do
// nothing; an application that wants the events defines them:
//
//   extern "C" void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceWait)(
//       const void* object, int kind) {
//     MyTracer::Wait(object, kind);   // kind: an ObjectKind value
//   }
//
// The libraries call the hooks through the Trace* functions below.
// A waiter reports TraceWait before it blocks and TraceContinue once it
// goes on; the thread that releases it reports TraceSignal; TraceObserved
// marks a wait that found the object already signalled.

#ifndef OLVT_BASE_INTERNAL_TRACING_H_
#define OLVT_BASE_INTERNAL_TRACING_H_

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"

extern "C" {

OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void OLVT_INTERNAL_C_SYMBOL(
    OlvtInternalTraceWait)(const void* object, int kind);
OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void OLVT_INTERNAL_C_SYMBOL(
    OlvtInternalTraceContinue)(const void* object, int kind);
OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void OLVT_INTERNAL_C_SYMBOL(
    OlvtInternalTraceSignal)(const void* object, int kind);
OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void OLVT_INTERNAL_C_SYMBOL(
    OlvtInternalTraceObserved)(const void* object, int kind);

}  // extern "C"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

// The kind of object an event is about, passed to the hooks as an int.
enum class ObjectKind : int {
  kUnknown = 0,
  kBlockingCounter = 1,
  kNotification = 2,
};

// Report an event through the hooks. They are out of line, so that their
// calls to the hooks bind at load time to whichever definition the process
// has: the application's, or the library's default.
void TraceWait(const void* object, ObjectKind kind);
void TraceContinue(const void* object, ObjectKind kind);
void TraceSignal(const void* object, ObjectKind kind);
void TraceObserved(const void* object, ObjectKind kind);

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_TRACING_H_
