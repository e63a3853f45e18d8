// Verbosity per source file: the vmodule table, prepended patterns, sites
// following every change, and the callbacks run after each recomputation.

#include "olvt/log/internal/vlog_config.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

using olvt::log_internal::PrependVModule;
using olvt::log_internal::UpdateGlobalVLogLevel;
using olvt::log_internal::UpdateVModule;
using olvt::log_internal::VLogLevel;
using olvt::log_internal::VLogSite;

// Each test starts from global level 0 and an empty list.
class VLogConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UpdateVModule("");
    UpdateGlobalVLogLevel(0);
  }
  void TearDown() override { SetUp(); }
};

TEST_F(VLogConfigTest, VModuleTable) {
  struct Case {
    const char* vmodule;
    const char* file;
    int level;
  };
  const Case cases[] = {
      {"foo=2,bar/baz=3", "src/foo.h", 2},
      {"foo=2,bar/baz=3", "src/foo-inl.h", 2},
      {"foo=2,bar/baz=3", "bar/baz.h", 3},
      {"foo=2,bar/baz=3", "zap", 0},
      {"foo=2,bar/baz=3", "foo.cc.in", 2},
      {"foo=2,bar/baz=3", "x/bar/baz.h", 0},
      {"*/baz=3", "x/bar/baz.h", 3},
      // -inl goes only from stems longer than its four characters.
      {"-inl=4", "-inl.h", 4},
      {"a-inl=4", "a-inl.h", 0},
      {"foo*=1,foobar=2", "foobar.cc", 1},
      {"x=,x=abc,x,y= 5 ", "x.cc", 0},
      {"x=,x=abc,x,y= 5 ", "y.cc", 5},
      {"=3", ".hidden", 3},
      {"=3", "dir/", 3},
      {"=3", "a.cc", 0},
      // Star backtracking reaches a later occurrence.
      {"*er=2", "src/server.cc", 2},
      // -32768 stands for the global level.
      {"foo=-32768,*=9", "foo.cc", 0},
  };
  for (const Case& c : cases) {
    UpdateVModule(c.vmodule);
    EXPECT_EQ(VLogLevel(c.file), c.level)
        << "vmodule '" << c.vmodule << "' file '" << c.file << "'";
  }
}

TEST_F(VLogConfigTest, PrependVModule) {
  UpdateVModule("foo=2");
  EXPECT_EQ(PrependVModule("foo", 5), 2);
  EXPECT_EQ(VLogLevel("foo.cc"), 5);
  UpdateGlobalVLogLevel(1);
  // No earlier entry matches: the global level.
  EXPECT_EQ(PrependVModule("bar", 3), 1);
  // The new pattern removes the later entries it matches.
  UpdateVModule("ab=1,ac=2,b=3");
  EXPECT_EQ(PrependVModule("a*", 7), 1);
  EXPECT_EQ(VLogLevel("ac.cc"), 7);
  EXPECT_EQ(VLogLevel("b.cc"), 3);
}

TEST_F(VLogConfigTest, SitesFollowEveryChange) {
  OLVT_CONST_INIT static VLogSite site("dir/widget.cc");
  OLVT_CONST_INIT static VLogSite same_file("dir/widget.cc");
  OLVT_CONST_INIT static VLogSite other("dir/other.cc");
  EXPECT_TRUE(site.IsEnabled(0));
  EXPECT_FALSE(site.IsEnabled(1));
  EXPECT_FALSE(same_file.IsEnabled(1));
  EXPECT_FALSE(other.IsEnabled(1));
  UpdateVModule("widget=3");
  EXPECT_TRUE(site.IsEnabled(3));
  EXPECT_TRUE(same_file.IsEnabled(3));
  EXPECT_FALSE(site.IsEnabled(4));
  EXPECT_FALSE(other.IsEnabled(1));
  UpdateGlobalVLogLevel(6);
  EXPECT_TRUE(other.IsEnabled(6));
  EXPECT_TRUE(site.IsEnabled(3));
  EXPECT_FALSE(site.IsEnabled(4));
  EXPECT_TRUE(site.IsEnabled(-5));
  EXPECT_TRUE(site.IsEnabled(-1000));
}

TEST_F(VLogConfigTest, CallbacksRunAfterEveryRecomputation) {
  static int calls = 0;
  static int level_seen = -1;
  OLVT_CONST_INIT static VLogSite site("cb.cc");
  EXPECT_FALSE(site.IsEnabled(5));  // registered
  olvt::log_internal::OnVLogVerbosityUpdate([] {
    ++calls;
    level_seen = site.IsEnabled(2) ? 2 : 0;
  });
  // An empty function is ignored rather than thrown from every update.
  olvt::log_internal::OnVLogVerbosityUpdate(std::function<void()>());
  EXPECT_EQ(calls, 0);  // not at registration
  UpdateGlobalVLogLevel(2);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(level_seen, 2);  // sites are recomputed before callbacks run
  UpdateGlobalVLogLevel(2);  // unchanged: no recomputation
  EXPECT_EQ(calls, 1);
  UpdateVModule("x=1");
  EXPECT_EQ(calls, 2);
  PrependVModule("y", 1);
  EXPECT_EQ(calls, 3);
}

}  // namespace
