// Test support for death tests whose child runs under an address-space
// limit (RLIMIT_AS): sets the limit, and says where it cannot be tested,
// and why.
//
//   TEST(ThingDeathTest, FailsWithoutAddressSpace) {
//     if (const char* why = AddressSpaceLimitUntestable()) GTEST_SKIP() << why;
//     EXPECT_EXIT((LeaveAddressSpace(4096), _exit(MapAPage() ? 1 : 0)),
//                 ::testing::ExitedWithCode(0), "");
//   }

#ifndef OLVT_BASE_TESTING_ADDRESS_SPACE_LIMIT_H_
#define OLVT_BASE_TESTING_ADDRESS_SPACE_LIMIT_H_

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

// Why a test of an address-space limit cannot run here, or null where it
// can. The sanitizers reserve their shadow memory up front and cannot run
// under such a limit; a user-mode emulator (OLVT_TEST_EMULATOR, set by the
// cross build's test runner) accepts the limit but does not apply it.
inline const char* AddressSpaceLimitUntestable() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return "an address-space limit breaks the sanitizer runtime";
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return "an address-space limit breaks the sanitizer runtime";
#endif
  const char* emulator = std::getenv("OLVT_TEST_EMULATOR");
  if (emulator != nullptr && *emulator != '\0') {
    return "the user-mode emulator accepts an address-space limit but does "
           "not apply it";
  }
  return nullptr;
}

// Limits this process's address space to what it maps now plus `headroom`
// bytes. Meant for a death test's child: exits with 2 where the mapped
// size cannot be read.
inline void LeaveAddressSpace(size_t headroom) {
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) _exit(2);
  std::fclose(statm);
  const rlim_t limit =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(getpagesize()) +
      static_cast<rlim_t>(headroom);
  const rlimit as = {limit, limit};
  setrlimit(RLIMIT_AS, &as);
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_TESTING_ADDRESS_SPACE_LIMIT_H_
