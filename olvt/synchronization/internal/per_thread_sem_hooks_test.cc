// The weak semaphore hooks are replaced by definitions in the application:
// this program defines all four, counting the calls and passing them on to
// the library's own (weak) definitions. The library's calls from inside
// (identity creation initialises the semaphore, the ticker pokes) reach
// this program's definitions, and the process-wide lookup finds them.

#include <dlfcn.h>

#include <atomic>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/synchronization/internal/create_thread_identity.h"
#include "olvt/synchronization/internal/per_thread_sem.h"
#include "olvt/synchronization/internal/waiter_base.h"
#include "olvt/time/clock.h"

#define OLVT_TEST_STRINGIFY_IMPL(x) #x
#define OLVT_TEST_STRINGIFY(x) OLVT_TEST_STRINGIFY_IMPL(x)
// The link name of a hook, as a string.
#define OLVT_TEST_HOOK_NAME(name) \
  OLVT_TEST_STRINGIFY(OLVT_INTERNAL_C_SYMBOL(name))

namespace {

std::atomic<int> init_calls{0};
std::atomic<int> post_calls{0};
std::atomic<int> poke_calls{0};
std::atomic<int> wait_calls{0};

constexpr char kLibrary[] = "libolvt_synchronization.so";

// The library's own definition of a hook.
template <typename F>
F LibraryDefinition(const char* name) {
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) abort();
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) abort();
  return reinterpret_cast<F>(symbol);
}

using olvt::base_internal::ThreadIdentity;
using olvt::synchronization_internal::KernelTimeout;

}  // namespace

extern "C" {

void OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemInit)(
    ThreadIdentity* identity) {
  ++init_calls;
  static const auto library = LibraryDefinition<void (*)(ThreadIdentity*)>(
      OLVT_TEST_HOOK_NAME(OlvtInternalPerThreadSemInit));
  library(identity);
}

void OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemPost)(
    const ThreadIdentity* identity) {
  ++post_calls;
  static const auto library =
      LibraryDefinition<void (*)(const ThreadIdentity*)>(
          OLVT_TEST_HOOK_NAME(OlvtInternalPerThreadSemPost));
  library(identity);
}

void OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemPoke)(
    const ThreadIdentity* identity) {
  ++poke_calls;
  static const auto library =
      LibraryDefinition<void (*)(const ThreadIdentity*)>(
          OLVT_TEST_HOOK_NAME(OlvtInternalPerThreadSemPoke));
  library(identity);
}

bool OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemWait)(KernelTimeout t) {
  ++wait_calls;
  static const auto library = LibraryDefinition<bool (*)(KernelTimeout)>(
      OLVT_TEST_HOOK_NAME(OlvtInternalPerThreadSemWait));
  return library(t);
}

}  // extern "C"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

TEST(PerThreadSemHooks, IdentityCreationInitialisesThroughTheApplication) {
  std::thread([] { GetOrCreateCurrentThreadIdentity(); }).join();
  EXPECT_EQ(init_calls.load(), 1);
  // A recycled identity keeps its semaphore: no second initialisation.
  std::thread([] { GetOrCreateCurrentThreadIdentity(); }).join();
  EXPECT_EQ(init_calls.load(), 1);
}

TEST(PerThreadSemHooks, TickerPokesThroughTheApplication) {
  ThreadIdentity* sleeper_identity = nullptr;
  std::atomic<bool> ready{false};
  std::thread sleeper([&] {
    sleeper_identity = GetOrCreateCurrentThreadIdentity();
    ready = true;
    EXPECT_TRUE(PerThreadSem::Wait(KernelTimeout()));
  });
  while (!ready || sleeper_identity->wait_start_tick.load() == 0) {
    std::this_thread::yield();
  }
  for (int i = 0; i <= WaiterBase::kIdlePeriods; ++i) {
    PerThreadSem::Tick(sleeper_identity);
  }
  EXPECT_EQ(poke_calls.load(), 0);
  PerThreadSem::Tick(sleeper_identity);
  EXPECT_EQ(poke_calls.load(), 1);
  PerThreadSem::Post(sleeper_identity);
  sleeper.join();
  EXPECT_EQ(post_calls.load(), 1);
  EXPECT_EQ(wait_calls.load(), 1);
}

// The symbol every shared library's call binds to is this program's
// definition, not the weak one in the library.
TEST(PerThreadSemHooks, ProcessWideLookupFindsTheApplicationsDefinitions) {
  struct Hook {
    const char* name;
    void* definition;
  } const kHooks[] = {
      {OLVT_TEST_HOOK_NAME(OlvtInternalPerThreadSemInit),
       reinterpret_cast<void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemInit))},
      {OLVT_TEST_HOOK_NAME(OlvtInternalPerThreadSemPost),
       reinterpret_cast<void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemPost))},
      {OLVT_TEST_HOOK_NAME(OlvtInternalPerThreadSemPoke),
       reinterpret_cast<void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemPoke))},
      {OLVT_TEST_HOOK_NAME(OlvtInternalPerThreadSemWait),
       reinterpret_cast<void*>(
           &OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemWait))},
  };
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << "the library is loaded";
  for (const Hook& hook : kHooks) {
    SCOPED_TRACE(hook.name);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, hook.name), hook.definition);
    void* weak_copy = dlsym(library, hook.name);
    ASSERT_NE(weak_copy, nullptr);
    Dl_info info;
    ASSERT_NE(dladdr(weak_copy, &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find(kLibrary), std::string::npos);
    EXPECT_NE(weak_copy, hook.definition);
  }
}

}  // namespace
}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
