// ScopedSetEnv: sets (or removes) one environment variable for the
// lifetime of an object and puts back what was there before.
//
//   {
//     olvt::base_internal::ScopedSetEnv tz("TZ", "UTC");
//     olvt::base_internal::ScopedSetEnv no_home("HOME", nullptr);  // unset
//     ...
//   }  // TZ and HOME are as they were, absent ones absent again
//
// It changes the process environment: no other thread may read or write
// the environment meanwhile. Failures of setenv and unsetenv are ignored.

#ifndef OLVT_BASE_INTERNAL_SCOPED_SET_ENV_H_
#define OLVT_BASE_INTERNAL_SCOPED_SET_ENV_H_

#include <string>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

class ScopedSetEnv {
 public:
  // Sets `var_name` to `new_value`, or removes it when `new_value` is null.
  ScopedSetEnv(const char* var_name, const char* new_value);
  ~ScopedSetEnv();

  ScopedSetEnv(const ScopedSetEnv&) = delete;
  ScopedSetEnv& operator=(const ScopedSetEnv&) = delete;

 private:
  std::string name_;
  std::string saved_value_;
  bool was_absent_;
};

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_SCOPED_SET_ENV_H_
