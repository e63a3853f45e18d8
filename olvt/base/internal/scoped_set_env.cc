// ScopedSetEnv over getenv, setenv and unsetenv.

#include "olvt/base/internal/scoped_set_env.h"

#include <cstdlib>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

// Sets the variable to `value`, or removes it when `value` is null.
void SetEnvVar(const char* name, const char* value) {
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, /*overwrite=*/1);
  }
}

}  // namespace

ScopedSetEnv::ScopedSetEnv(const char* var_name, const char* new_value)
    : name_(var_name), was_absent_(true) {
  if (const char* old = getenv(var_name); old != nullptr) {
    saved_value_ = old;
    was_absent_ = false;
  }
  SetEnvVar(name_.c_str(), new_value);
}

ScopedSetEnv::~ScopedSetEnv() {
  SetEnvVar(name_.c_str(), was_absent_ ? nullptr : saved_value_.c_str());
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
