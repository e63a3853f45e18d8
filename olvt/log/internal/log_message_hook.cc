// The weak default of the first-fatal-record hook. It lives apart from its
// caller so that no compiler binds the call to this body: the call goes
// through the dynamic symbol table, and an application's definition wins.

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/log/internal/log_message.h"

extern "C" OLVT_ATTRIBUTE_WEAK OLVT_ATTRIBUTE_NOINLINE void
OLVT_INTERNAL_C_SYMBOL(OlvtInternalOnFatalLogMessage)(const olvt::LogEntry&) {}
