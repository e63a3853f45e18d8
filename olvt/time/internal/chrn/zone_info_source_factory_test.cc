// A program that defines zone_info_source_factory itself replaces the
// library's weak definition for the whole process, so the library's own
// loads come to it too.

#include <dlfcn.h>

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "olvt/time/internal/chrn/zone_info_file_sources.h"
#include "olvt/time/internal/chrn/zone_info_source.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn_extension {
namespace {

int calls = 0;

std::unique_ptr<chrn::ZoneInfoSource> CountingFactory(
    const std::string& name, const ZoneInfoSourceFallback& fallback) {
  ++calls;
  return fallback(name);
}

}  // namespace

// The program's definition of the hook.
ZoneInfoSourceFactory zone_info_source_factory = CountingFactory;

namespace {

TEST(ZoneInfoSourceFactoryHook, TheProgramsDefinitionWins) {
  // The process-wide binding, which the library's references use (it is
  // built without -Bsymbolic), is this program's variable.
  Dl_info info;
  ASSERT_NE(dladdr(&zone_info_source_factory, &info), 0);
  ASSERT_NE(info.dli_sname, nullptr);
  const std::string symbol = info.dli_sname;
  EXPECT_NE(symbol.find("chrn_extension24zone_info_source_factory"),
            std::string::npos);
  void* const global = dlsym(RTLD_DEFAULT, symbol.c_str());
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global, static_cast<void*>(&zone_info_source_factory));

  // The library keeps its own weak definition, which lost.
  void* const lib = dlopen("libolvt_time_zone.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  void* const own = dlsym(lib, symbol.c_str());
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, global);
  dlclose(lib);

  calls = 0;
  std::unique_ptr<chrn::ZoneInfoSource> src =
      zone_info_source_factory("No/Such_Zone", chrn::FallbackZoneInfoSource);
  EXPECT_EQ(src, nullptr);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace chrn_extension
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
