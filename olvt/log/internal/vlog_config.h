// Verbose-logging control: a global verbosity level, overridden per source
// file by the vmodule list of glob patterns, and the call-site records
// through which each verbose statement caches the level of its file.
//
//   olvt::log_internal::UpdateVModule("server=2,net/*=1");
//   olvt::log_internal::UpdateGlobalVLogLevel(0);
//   int level = olvt::log_internal::VLogLevel("src/server.cc");   // 2
//
// A pattern without '/' names a file by its base name without extension
// (and without a trailing "-inl"); a pattern with '/' is matched against
// the whole name as the statement gave it, also without extension.
//
// Callbacks registered with OnVLogVerbosityUpdate run after every change,
// with the update mutex held. A callback must not change the settings, and
// must not call VLogLevel or reach a verbose statement that has not yet
// cached its level: an update running at the same time holds the settings
// lock while it waits for the update mutex, so either deadlocks. For the
// same reason a callback must not fork.
//
// Start-up work: loading the library registers, with pthread_atfork,
// handlers that hold the settings lock across fork(), so that a forked
// child can always register its first site and change the settings.

#ifndef OLVT_LOG_INTERNAL_VLOG_CONFIG_H_
#define OLVT_LOG_INTERNAL_VLOG_CONFIG_H_

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

class VLogSite;

int RegisterAndInitialize(VLogSite* v);
void UpdateVLogSites();

// The record of one verbose statement, a constant-initialised static. The
// enabled check is one relaxed load and a compare; only a site whose level
// is not yet known, or an enabled one, calls into the library.
class VLogSite final {
 public:
  explicit constexpr VLogSite(const char* f)
      : file_(f), v_(kUninitialized), next_(nullptr) {}
  VLogSite(const VLogSite&) = delete;
  VLogSite& operator=(const VLogSite&) = delete;

  OLVT_ATTRIBUTE_ALWAYS_INLINE bool IsEnabled(int level) {
    const int stale_v = v_.load(std::memory_order_relaxed);
    if (OLVT_PREDICT_TRUE(level > stale_v)) return false;
    switch (level) {
      case 0:
        return SlowIsEnabled0(stale_v);
      case 1:
        return SlowIsEnabled1(stale_v);
      case 2:
        return SlowIsEnabled2(stale_v);
      case 3:
        return SlowIsEnabled3(stale_v);
      case 4:
        return SlowIsEnabled4(stale_v);
      case 5:
        return SlowIsEnabled5(stale_v);
      default:
        return SlowIsEnabled(stale_v, level);
    }
  }

 private:
  friend int log_internal::RegisterAndInitialize(VLogSite* v);
  friend void log_internal::UpdateVLogSites();

  // The cached level before the first check computes it.
  static constexpr int kUninitialized = INT_MAX;

  bool SlowIsEnabled(int stale_v, int level) OLVT_ATTRIBUTE_NOINLINE;
  bool SlowIsEnabled0(int stale_v) OLVT_ATTRIBUTE_NOINLINE;
  bool SlowIsEnabled1(int stale_v) OLVT_ATTRIBUTE_NOINLINE;
  bool SlowIsEnabled2(int stale_v) OLVT_ATTRIBUTE_NOINLINE;
  bool SlowIsEnabled3(int stale_v) OLVT_ATTRIBUTE_NOINLINE;
  bool SlowIsEnabled4(int stale_v) OLVT_ATTRIBUTE_NOINLINE;
  bool SlowIsEnabled5(int stale_v) OLVT_ATTRIBUTE_NOINLINE;

  const char* const file_;
  std::atomic<int> v_;
  // Null until the site is linked into the site list.
  std::atomic<VLogSite*> next_;
};

// The level that applies to `file` now.
int VLogLevel(std::string_view file);

// Sets the global level; returns the previous one.
int UpdateGlobalVLogLevel(int v);

// Replaces the vmodule list with "pattern=level" pieces separated by ','.
// Pieces without '=' or with a level that is no integer are skipped; an
// entry whose pattern an earlier entry matches is dropped.
void UpdateVModule(std::string_view vmodule);

// UpdateVModule in two steps, for a caller that must do everything that
// may fail before it changes anything of its own (the vmodule flag, whose
// callback runs after its value is stored): PrepareVModule builds the new
// list, and may throw; CommitVModule puts a prepared list in force and
// needs no memory. An empty (default-made) PreparedVModule commits the
// empty list.
class PreparedVModule {
 public:
  PreparedVModule() = default;

 private:
  friend PreparedVModule PrepareVModule(std::string_view vmodule);
  friend void CommitVModule(PreparedVModule prepared);

  // The list, of a type private to the settings.
  std::shared_ptr<const void> list_;
};
PreparedVModule PrepareVModule(std::string_view vmodule);
void CommitVModule(PreparedVModule prepared);

// Puts pattern=level in front of the list, removing the later entries it
// matches. Returns the level the pattern had before (the first entry
// matching it), or the global level.
int PrependVModule(std::string_view module_pattern, int log_level);

// Runs `cb` after every recomputation of the sites' levels (not now). An
// empty function is ignored.
void OnVLogVerbosityUpdate(std::function<void()> cb);

// Test support, so that a test can hold a thread with the settings lock
// held while another forks: `holding_settings` runs in every thread that
// takes the settings lock, just after it took it, whether to read the
// level of a new site or to change the settings. Null (the default) turns
// the hook off.
void SetVLogSettingsHookForTesting(void (*holding_settings)());

// Replaces the head of the site list and returns the old one; for tests.
VLogSite* SetVModuleListHeadForTestOnly(VLogSite* v);

// How many times a verbose check left the inline fast path; for tests that
// show a disabled statement never does.
uint64_t VLogSiteSlowCallsForTestOnly();

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_INTERNAL_VLOG_CONFIG_H_
