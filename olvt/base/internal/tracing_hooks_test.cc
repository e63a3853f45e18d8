// The weak tracing hooks are replaced by definitions in the application:
// this program defines all four. The library's Trace* functions reach
// them, and the process-wide lookup that every shared library binds its
// calls through finds them, though the library's weak copies are loaded.

#include <dlfcn.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/internal/tracing.h"

namespace {

struct Event {
  std::string hook;
  const void* object;
  int kind;
};
std::vector<Event> events;

}  // namespace

extern "C" {

void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceWait)(const void* object,
                                                   int kind) {
  events.push_back({"wait", object, kind});
}
void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceContinue)(const void* object,
                                                       int kind) {
  events.push_back({"continue", object, kind});
}
void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceSignal)(const void* object,
                                                     int kind) {
  events.push_back({"signal", object, kind});
}
void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceObserved)(const void* object,
                                                       int kind) {
  events.push_back({"observed", object, kind});
}

}  // extern "C"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

TEST(TracingHooks, LibraryCallsReachTheApplicationsDefinitions) {
  events.clear();
  int a = 0;
  int b = 0;
  TraceWait(&a, ObjectKind::kNotification);
  TraceContinue(&a, ObjectKind::kNotification);
  TraceSignal(&b, ObjectKind::kBlockingCounter);
  TraceObserved(&b, ObjectKind::kUnknown);
  ASSERT_EQ(events.size(), 4u);
  const Event kExpected[] = {{"wait", &a, 2},
                             {"continue", &a, 2},
                             {"signal", &b, 1},
                             {"observed", &b, 0}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].hook, kExpected[i].hook);
    EXPECT_EQ(events[i].object, kExpected[i].object);
    EXPECT_EQ(events[i].kind, kExpected[i].kind);
  }
}

// The symbol every shared library's call binds to is this program's
// definition, not the weak one in libolvt_tracing_internal.so.
TEST(TracingHooks, ProcessWideLookupFindsTheApplicationsDefinitions) {
  struct Hook {
    const char* name;
    void* definition;
  } const kHooks[] = {
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalTraceWait),
       reinterpret_cast<void*>(&OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceWait))},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalTraceContinue),
       reinterpret_cast<void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceContinue))},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalTraceSignal),
       reinterpret_cast<void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceSignal))},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalTraceObserved),
       reinterpret_cast<void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceObserved))},
  };
  void* library = dlopen("libolvt_tracing_internal.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << "the library is loaded";
  for (const Hook& hook : kHooks) {
    SCOPED_TRACE(hook.name);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, hook.name), hook.definition);
    void* weak_copy = dlsym(library, hook.name);
    EXPECT_NE(weak_copy, nullptr);
    Dl_info info;
    ASSERT_NE(dladdr(weak_copy, &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libolvt_tracing_internal.so"),
              std::string::npos);
  }
  dlclose(library);
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
