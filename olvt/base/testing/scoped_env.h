// Test support: sets or unsets an environment variable for one scope and
// restores its old value (or its absence) at the end. A change of TZ is
// also announced to the C library through tzset(), so that localtime_r and
// strftime, which tests use as oracles, follow it.
//
//   {
//     ScopedEnv tz("TZ", "America/New_York");
//     EXPECT_EQ(FormatWithOlvet(t), FormatWithStrftime(t));
//   }  // TZ is back as it was
//
// Environment changes are not thread-safe: use it where no other thread
// reads the environment.

#ifndef OLVT_BASE_TESTING_SCOPED_ENV_H_
#define OLVT_BASE_TESTING_SCOPED_ENV_H_

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

class ScopedEnv {
 public:
  // `value` null unsets the variable for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_.reset(new std::string(old));
    Set(value);
  }
  ScopedEnv(const std::string& name, const std::string& value)
      : ScopedEnv(name.c_str(), value.c_str()) {}
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }

 private:
  void Set(const char* value) {
    if (value != nullptr) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
    if (name_ == "TZ") tzset();
  }

  std::string name_;
  std::unique_ptr<std::string> old_;
};

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_TESTING_SCOPED_ENV_H_
