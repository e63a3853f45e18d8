// The leak-checker interface without a leak checker: every query answers
// that none is active and every request does nothing.

#include "olvt/base/leak_check.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

bool HaveLeakSanitizer() { return false; }
bool LeakCheckerIsActive() { return false; }
void DoIgnoreLeak(const void*) {}
void RegisterLivePointers(const void*, size_t) {}
void UnRegisterLivePointers(const void*, size_t) {}
LeakCheckDisabler::LeakCheckDisabler() {}
LeakCheckDisabler::~LeakCheckDisabler() {}

OLVT_NAMESPACE_END
}  // namespace olvt
