// The default tracing hooks: the library's weak definitions, which every
// caller reaches when the application defines none, and which do nothing.

#include "olvt/base/internal/tracing.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

// The file of the object that defines the symbol the process resolves
// `name` to.
std::string DefiningObject(const char* name) {
  void* address = dlsym(RTLD_DEFAULT, name);
  Dl_info info;
  if (address == nullptr || dladdr(address, &info) == 0) return "";
  return info.dli_fname;
}

TEST(Tracing, HooksResolveToTheLibrarysDefaults) {
  for (const char* name :
       {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalTraceWait),
        OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalTraceContinue),
        OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalTraceSignal),
        OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalTraceObserved)}) {
    SCOPED_TRACE(name);
    EXPECT_NE(DefiningObject(name).find("libolvt_tracing_internal.so"),
              std::string::npos);
  }
}

TEST(Tracing, DefaultsDoNothing) {
  int object = 0;
  errno = 55;
  for (ObjectKind kind : {ObjectKind::kUnknown, ObjectKind::kBlockingCounter,
                          ObjectKind::kNotification}) {
    TraceWait(&object, kind);
    TraceContinue(&object, kind);
    TraceSignal(&object, kind);
    TraceObserved(&object, kind);
  }
  TraceWait(nullptr, static_cast<ObjectKind>(-1));
  EXPECT_EQ(object, 0);
  EXPECT_EQ(errno, 55);
}

TEST(Tracing, ObjectKindsHaveTheirHookValues) {
  EXPECT_EQ(static_cast<int>(ObjectKind::kUnknown), 0);
  EXPECT_EQ(static_cast<int>(ObjectKind::kBlockingCounter), 1);
  EXPECT_EQ(static_cast<int>(ObjectKind::kNotification), 2);
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
