// Hooks defined by an application compiled with -fvisibility=hidden and
// -fvisibility-inlines-hidden (this file's options): the declarations in
// Olvet's headers give each definition default visibility, so it is
// exported and the libraries call it rather than their own weak default.
// This program defines one of every hook family. Each definition counts
// its calls and, where the process needs the hook to work (the spin-lock
// and semaphore sleeps, the sleep and yield), passes the call on to the
// library's own weak definition. The table test checks that the symbol the
// dynamic linker binds every library's call to is this program's
// definition; the other tests show the library's own code calling it.

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "gtest/gtest.h"
#include "olvt/base/internal/spinlock.h"
#include "olvt/base/internal/spinlock_wait.h"
#include "olvt/base/internal/tracing.h"
#include "olvt/container/internal/hashtablez_sampler.h"
#include "olvt/debugging/stacktrace.h"
#include "olvt/flags/usage_config.h"
#include "olvt/log/log.h"
#include "olvt/log/log_entry.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/synchronization/internal/mutex_internal.h"
#include "olvt/synchronization/internal/per_thread_sem.h"
#include "olvt/synchronization/notification.h"
#include "olvt/time/clock.h"
#include "olvt/time/internal/chrn/zone_info_source.h"
#include "olvt/time/time.h"

namespace {

using olvt::base_internal::SchedulingMode;
using olvt::base_internal::ThreadIdentity;
using olvt::synchronization_internal::KernelTimeout;

// The library's own definition of a hook: the first definition in the
// library's local scope, which starts with the library itself.
template <typename F>
F LibraryDefinition(const char* library, const char* name) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) abort();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) abort();
  return reinterpret_cast<F>(symbol);
}

constexpr char kSpinLockWait[] = "libolvt_spinlock_wait.so";
constexpr char kSynchronization[] = "libolvt_synchronization.so";
constexpr char kTime[] = "libolvt_time.so";

std::atomic<int> spin_delay_calls{0};
std::atomic<int> spin_wake_calls{0};
std::atomic<int> trace_wait_calls{0};
std::atomic<int> trace_continue_calls{0};
std::atomic<int> trace_signal_calls{0};
std::atomic<int> trace_observed_calls{0};
std::atomic<const void*> traced_object{nullptr};
std::atomic<int> sample_calls{0};
std::atomic<int> fix_up_calls{0};
bool fix_up_enabled = false;
int usage_hook_calls = 0;
std::string usage_hook_message;
std::atomic<int> sem_init_calls{0};
std::atomic<int> sem_post_calls{0};
std::atomic<int> sem_poke_calls{0};
std::atomic<int> sem_wait_calls{0};
std::atomic<int> yield_calls{0};
std::atomic<int> sleep_calls{0};
std::atomic<int> factory_calls{0};

// Waits until `calls` differs from `before`, however long that takes: with
// no wall-clock give-up, a hook that is never entered hangs the test until
// its TIMEOUT fails it.
void AwaitCall(const std::atomic<int>& calls, int before) {
  while (calls.load() == before) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

extern "C" {

// Declared in olvt/base/internal/spinlock_wait.h.
void OLVT_INTERNAL_C_SYMBOL(OlvtInternalSpinLockDelay)(std::atomic<uint32_t>* w,
                                                       uint32_t value, int loop,
                                                       SchedulingMode mode) {
  ++spin_delay_calls;
  static const auto library = LibraryDefinition<void (*)(
      std::atomic<uint32_t>*, uint32_t, int, SchedulingMode)>(
      kSpinLockWait, OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalSpinLockDelay));
  library(w, value, loop, mode);
}

void OLVT_INTERNAL_C_SYMBOL(OlvtInternalSpinLockWake)(std::atomic<uint32_t>* w,
                                                      bool all) {
  ++spin_wake_calls;
  static const auto library =
      LibraryDefinition<void (*)(std::atomic<uint32_t>*, bool)>(
          kSpinLockWait,
          OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalSpinLockWake));
  library(w, all);
}

// Declared in olvt/base/internal/tracing.h.
void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceWait)(const void* object, int) {
  traced_object = object;
  ++trace_wait_calls;
}
void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceContinue)(const void* object,
                                                       int) {
  traced_object = object;
  ++trace_continue_calls;
}
void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceSignal)(const void* object, int) {
  traced_object = object;
  ++trace_signal_calls;
}
void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceObserved)(const void* object,
                                                       int) {
  traced_object = object;
  ++trace_observed_calls;
}

// Declared in olvt/container/internal/hashtablez_sampler.h.
bool OLVT_INTERNAL_C_SYMBOL(OlvtContainerInternalSampleEverything)() {
  ++sample_calls;
  return false;
}

// Declared in olvt/flags/usage_config.h.
void OLVT_INTERNAL_C_SYMBOL(OlvtInternalReportFatalUsageError)(
    std::string_view message) {
  ++usage_hook_calls;
  usage_hook_message = std::string(message);
}

// Declared in olvt/log/internal/log_message.h (included by log.h).
void OLVT_INTERNAL_C_SYMBOL(OlvtInternalOnFatalLogMessage)(
    const olvt::LogEntry& entry) {
  const std::string line =
      "hidden hook saw: " + std::string(entry.text_message()) + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
}

// Declared in olvt/synchronization/internal/per_thread_sem.h.
void OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemInit)(
    ThreadIdentity* identity) {
  ++sem_init_calls;
  static const auto library = LibraryDefinition<void (*)(ThreadIdentity*)>(
      kSynchronization,
      OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalPerThreadSemInit));
  library(identity);
}

void OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemPost)(
    const ThreadIdentity* identity) {
  ++sem_post_calls;
  static const auto library =
      LibraryDefinition<void (*)(const ThreadIdentity*)>(
          kSynchronization,
          OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalPerThreadSemPost));
  library(identity);
}

void OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemPoke)(
    const ThreadIdentity* identity) {
  ++sem_poke_calls;
  static const auto library =
      LibraryDefinition<void (*)(const ThreadIdentity*)>(
          kSynchronization,
          OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalPerThreadSemPoke));
  library(identity);
}

bool OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemWait)(KernelTimeout t) {
  ++sem_wait_calls;
  static const auto library = LibraryDefinition<bool (*)(KernelTimeout)>(
      kSynchronization,
      OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalPerThreadSemWait));
  return library(t);
}

// Declared in olvt/synchronization/internal/mutex_internal.h.
void OLVT_INTERNAL_C_SYMBOL(OlvtInternalMutexYield)() {
  ++yield_calls;
  static const auto library = LibraryDefinition<void (*)()>(
      kSynchronization, OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalMutexYield));
  library();
}

// Declared in olvt/time/clock.h.
void OLVT_INTERNAL_C_SYMBOL(OlvtInternalSleepFor)(olvt::Duration duration) {
  ++sleep_calls;
  static const auto library = LibraryDefinition<void (*)(olvt::Duration)>(
      kTime, OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalSleepFor));
  library(duration);
}

}  // extern "C"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// Declared in olvt/debugging/stacktrace.h.
namespace internal_stacktrace {

bool ShouldFixUpStack() { return fix_up_enabled; }

void FixUpStack(void**, uintptr_t*, int*, size_t, size_t&) { ++fix_up_calls; }

}  // namespace internal_stacktrace

// Declared in olvt/time/internal/chrn/zone_info_source.h.
namespace time_internal {
namespace chrn_extension {
namespace {

std::unique_ptr<chrn::ZoneInfoSource> CountingFactory(
    const std::string& name, const ZoneInfoSourceFallback& fallback) {
  ++factory_calls;
  return fallback(name);
}

}  // namespace

ZoneInfoSourceFactory zone_info_source_factory = CountingFactory;

}  // namespace chrn_extension
}  // namespace time_internal

namespace {

// The mangled name of a hook in namespace olvt::<release>::`space`, for the
// C++ hooks: `entity` is the name with its length, `suffix` what follows.
std::string CxxHookName(const std::string& space, const std::string& entity,
                        const std::string& suffix) {
  const std::string release = OLVT_OPTION_INLINE_NAMESPACE_STRING;
  return "_ZN4olvt" + std::to_string(release.size()) + release + space +
         entity + suffix;
}

// The factory's type names std::string, which libstdc++'s ABI tags.
#if defined(_GLIBCXX_USE_CXX11_ABI) && _GLIBCXX_USE_CXX11_ABI
constexpr char kStringAbiTag[] = "B5cxx11";
#else
constexpr char kStringAbiTag[] = "";
#endif

TEST(HiddenVisibilityHooks, EveryHookBindsToTheDefinitionHere) {
  const std::string stacktrace = "19internal_stacktrace";
  const std::string chrn_extension = "13time_internal14chrn_extension";
  const struct Hook {
    std::string name;
    const void* definition;
  } kHooks[] = {
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalSpinLockDelay),
       reinterpret_cast<const void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalSpinLockDelay))},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalSpinLockWake),
       reinterpret_cast<const void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalSpinLockWake))},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalTraceWait),
       reinterpret_cast<const void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceWait))},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalTraceContinue),
       reinterpret_cast<const void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceContinue))},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalTraceSignal),
       reinterpret_cast<const void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceSignal))},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalTraceObserved),
       reinterpret_cast<const void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceObserved))},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtContainerInternalSampleEverything),
       reinterpret_cast<const void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtContainerInternalSampleEverything))},
      {CxxHookName(stacktrace, "16ShouldFixUpStack", "Ev"),
       reinterpret_cast<const void*>(&internal_stacktrace::ShouldFixUpStack)},
      {CxxHookName(stacktrace, "10FixUpStack", "EPPvPmPimRm"),
       reinterpret_cast<const void*>(&internal_stacktrace::FixUpStack)},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalReportFatalUsageError),
       reinterpret_cast<const void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalReportFatalUsageError))},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalOnFatalLogMessage),
       reinterpret_cast<const void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalOnFatalLogMessage))},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalPerThreadSemInit),
       reinterpret_cast<const void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemInit))},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalPerThreadSemPost),
       reinterpret_cast<const void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemPost))},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalPerThreadSemPoke),
       reinterpret_cast<const void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemPoke))},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalPerThreadSemWait),
       reinterpret_cast<const void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemWait))},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalMutexYield),
       reinterpret_cast<const void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalMutexYield))},
      {OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalSleepFor),
       reinterpret_cast<const void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalSleepFor))},
      {CxxHookName(chrn_extension, "24zone_info_source_factory",
                   std::string(kStringAbiTag) + "E"),
       static_cast<const void*>(
           &time_internal::chrn_extension::zone_info_source_factory)},
  };
  for (const Hook& hook : kHooks) {
    SCOPED_TRACE(hook.name);
    // A hidden definition is not in this program's dynamic symbol table, so
    // the lookup would find a library's weak one instead.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, hook.name.c_str()), hook.definition);
  }
}

TEST(HiddenVisibilityHooks, ContendedSpinLockSleepsAndWakesThroughHooksHere) {
  base_internal::SpinLock lock(base_internal::kSchedKernelOnly);
  const int delays = spin_delay_calls.load();
  const int wakes = spin_wake_calls.load();
  lock.lock();
  std::thread waiter([&] { base_internal::SpinLockHolder holder(&lock); });
  AwaitCall(spin_delay_calls, delays);
  lock.unlock();
  waiter.join();
  EXPECT_GT(spin_wake_calls.load(), wakes);
}

// A notification that a thread waits for: the library traces the wait,
// the signal and the continuation, and the waiter sleeps and is woken on
// its semaphore, all through the hooks here.
TEST(HiddenVisibilityHooks, NotificationTracesAndSleepsThroughHooksHere) {
  Notification notification;
  const int waits = sem_wait_calls.load();
  const int posts = sem_post_calls.load();
  const int trace_waits = trace_wait_calls.load();
  const int trace_signals = trace_signal_calls.load();
  const int trace_continues = trace_continue_calls.load();
  std::thread waiter([&] { notification.WaitForNotification(); });
  AwaitCall(sem_wait_calls, waits);
  notification.Notify();
  waiter.join();
  EXPECT_GT(sem_post_calls.load(), posts);
  EXPECT_GT(sem_init_calls.load(), 0);
  EXPECT_EQ(trace_wait_calls.load(), trace_waits + 1);
  EXPECT_EQ(trace_signal_calls.load(), trace_signals + 1);
  EXPECT_EQ(trace_continue_calls.load(), trace_continues + 1);
  EXPECT_EQ(traced_object.load(), &notification);
}

TEST(HiddenVisibilityHooks, SamplerAsksTheHookHere) {
  const int before = sample_calls.load();
  container_internal::SamplingState state{0, 5};
  EXPECT_EQ(container_internal::SampleSlow(state, 16, 8, 16, 1), nullptr);
  EXPECT_EQ(sample_calls.load(), before + 1);
}

int OneFrame(void** addresses, int*, int depth_limit, int, const void*, int*) {
  if (depth_limit < 1) return 0;
  addresses[0] = nullptr;
  return 1;
}

TEST(HiddenVisibilityHooks, StackCaptureAsksAndFixesUpThroughHooksHere) {
  SetStackUnwinder(OneFrame);
  void* addresses[4];
  const int before = fix_up_calls.load();
  EXPECT_EQ(GetStackTrace(addresses, 4, 0), 1);
  EXPECT_EQ(fix_up_calls.load(), before);
  fix_up_enabled = true;
  EXPECT_EQ(GetStackTrace(addresses, 4, 0), 1);
  fix_up_enabled = false;
  SetStackUnwinder(nullptr);
  EXPECT_EQ(fix_up_calls.load(), before + 1);
}

TEST(HiddenVisibilityHooks, ZoneLoadsGoThroughTheFactoryHere) {
  const int before = factory_calls.load();
  TimeZone tz;
  EXPECT_FALSE(LoadTimeZone("No/Such_Zone_Of_The_Hidden_Hooks", &tz));
  EXPECT_GT(factory_calls.load(), before);
}

TEST(HiddenVisibilityHooks, FatalLogHookDefinedHereIsCalled) {
  EXPECT_DEATH(OLVT_LOG(FATAL) << "boom", "hidden hook saw: boom\n");
}

TEST(HiddenVisibilityHooks, FatalUsageHookDefinedHereIsCalled) {
  olvt::flags_internal::ReportUsageError("not fatal", false);
  EXPECT_EQ(usage_hook_calls, 0);
  olvt::flags_internal::ReportUsageError("bad flag", true);
  EXPECT_EQ(usage_hook_calls, 1);
  EXPECT_EQ(usage_hook_message, "bad flag");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
