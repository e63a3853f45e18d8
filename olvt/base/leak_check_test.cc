// The leak-checker interface of a build without a leak checker: the
// queries say none is active and the requests change nothing.

#include "olvt/base/leak_check.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

TEST(LeakCheck, NoLeakCheckerIsActive) {
  EXPECT_FALSE(HaveLeakSanitizer());
  EXPECT_FALSE(LeakCheckerIsActive());
}

TEST(LeakCheck, RequestsChangeNothing) {
  auto text = std::make_unique<std::string>("kept");
  DoIgnoreLeak(text.get());
  DoIgnoreLeak(nullptr);
  EXPECT_EQ(IgnoreLeak(text.get()), text.get());
  char buffer[64] = "live pointers";
  RegisterLivePointers(buffer, sizeof(buffer));
  UnRegisterLivePointers(buffer, sizeof(buffer));
  RegisterLivePointers(nullptr, 0);
  EXPECT_EQ(std::string(buffer), "live pointers");
  EXPECT_EQ(*text, "kept");
  EXPECT_FALSE(LeakCheckerIsActive());
}

TEST(LeakCheck, DisablerScopesNest) {
  {
    LeakCheckDisabler outer;
    {
      LeakCheckDisabler inner;
      EXPECT_FALSE(LeakCheckerIsActive());
    }
  }
  EXPECT_FALSE(LeakCheckerIsActive());
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
