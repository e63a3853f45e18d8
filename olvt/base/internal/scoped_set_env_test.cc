// ScopedSetEnv: values set and removed for a scope, and what was there
// before (a value, an empty value, or nothing) put back afterwards.

#include "olvt/base/internal/scoped_set_env.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

constexpr char kVar[] = "OLVT_SCOPED_SET_ENV_TEST_VAR";

std::optional<std::string> Get(const char* name) {
  const char* value = getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Every before/during combination: absent, empty or set before; set,
// empty or removed during.
TEST(ScopedSetEnv, RestoresWhatWasThereBefore) {
  const std::optional<std::string> kBefore[] = {std::nullopt, "", "old value"};
  const char* const kDuring[] = {"new value", "", nullptr};
  for (const auto& before : kBefore) {
    for (const char* during : kDuring) {
      SCOPED_TRACE(before.value_or("(absent)") + " / " +
                   (during ? during : "(removed)"));
      if (before) {
        setenv(kVar, before->c_str(), 1);
      } else {
        unsetenv(kVar);
      }
      {
        ScopedSetEnv scoped(kVar, during);
        if (during) {
          EXPECT_EQ(Get(kVar), std::string(during));
        } else {
          EXPECT_EQ(Get(kVar), std::nullopt);
        }
      }
      EXPECT_EQ(Get(kVar), before);
    }
  }
  unsetenv(kVar);
}

TEST(ScopedSetEnv, NestedScopesUnwindInOrder) {
  unsetenv(kVar);
  {
    ScopedSetEnv outer(kVar, "outer");
    {
      ScopedSetEnv inner(kVar, "inner");
      EXPECT_EQ(Get(kVar), "inner");
      {
        ScopedSetEnv removed(kVar, nullptr);
        EXPECT_EQ(Get(kVar), std::nullopt);
      }
      EXPECT_EQ(Get(kVar), "inner");
    }
    EXPECT_EQ(Get(kVar), "outer");
  }
  EXPECT_EQ(Get(kVar), std::nullopt);
}

// The saved value is a copy: changing the variable in the scope does not
// change what comes back.
TEST(ScopedSetEnv, KeepsACopyOfTheOldValue) {
  setenv(kVar, "original", 1);
  {
    ScopedSetEnv scoped(kVar, "x");
    setenv(kVar, "changed inside", 1);
  }
  EXPECT_EQ(Get(kVar), "original");
  unsetenv(kVar);
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
