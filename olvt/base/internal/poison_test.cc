// The poisoned pointer: the middle of a page without access rights, as the
// kernel's own map of the process shows, that faults on every access.

#include "olvt/base/internal/poison.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "olvt/base/testing/address_space_limit.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OLVT_POISON_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OLVT_POISON_TEST_SANITIZED 1
#endif

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

const uintptr_t kPageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));

// The permissions /proc/self/maps gives the mapping that holds `addr`, or
// an empty string when none does.
std::string PermissionsAt(uintptr_t addr) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3) {
      continue;
    }
    if (start <= addr && addr < end) return perms;
  }
  return "";
}

TEST(Poison, PointsIntoTheMiddleOfAnInaccessiblePage) {
  const auto p =
      reinterpret_cast<uintptr_t>(InitializePoisonedPointerInternal());
  EXPECT_EQ(p % kPageSize, kPageSize / 2);
  EXPECT_EQ(PermissionsAt(p), "---p");
}

TEST(Poison, EveryCallMapsANewPage) {
  const auto a =
      reinterpret_cast<uintptr_t>(InitializePoisonedPointerInternal());
  const auto b =
      reinterpret_cast<uintptr_t>(InitializePoisonedPointerInternal());
  EXPECT_NE(a / kPageSize, b / kPageSize);
}

TEST(PoisonDeathTest, ReadingFaults) {
  auto* p = static_cast<volatile char*>(InitializePoisonedPointerInternal());
#ifdef OLVT_POISON_TEST_SANITIZED
  // The sanitizer reports the fault itself and exits.
  EXPECT_DEATH(static_cast<void>(*p), "");
#else
  EXPECT_EXIT(static_cast<void>(*p), ::testing::KilledBySignal(SIGSEGV), "");
#endif
}

TEST(PoisonDeathTest, WritingFaults) {
  auto* p = static_cast<volatile char*>(InitializePoisonedPointerInternal());
#ifdef OLVT_POISON_TEST_SANITIZED
  EXPECT_DEATH(*p = 1, "");
#else
  EXPECT_EXIT(*p = 1, ::testing::KilledBySignal(SIGSEGV), "");
#endif
}

// Without address space left to map a page, the fixed bad address comes
// back, and it faults as well.
constexpr uintptr_t kFallback = 0xBAD0BAD0BAD0BAD0;

// Runs in a child process: it leaves no address space to map.
uintptr_t PoisonWithoutAddressSpace() {
  rlimit no_address_space = {};
  setrlimit(RLIMIT_AS, &no_address_space);
  return reinterpret_cast<uintptr_t>(InitializePoisonedPointerInternal());
}

TEST(PoisonDeathTest, FallsBackToTheFixedAddressWhenNothingCanBeMapped) {
  if (const char* why = base_internal::AddressSpaceLimitUntestable()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EXIT(_exit(PoisonWithoutAddressSpace() == kFallback ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
  auto* bad = reinterpret_cast<volatile char*>(kFallback);
  EXPECT_EXIT(static_cast<void>(*bad), ::testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
