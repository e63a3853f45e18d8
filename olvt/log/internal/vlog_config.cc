// Verbosity settings and the recomputation of every registered site's
// cached level when they change.

#include "olvt/log/internal/vlog_config.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/spinlock.h"
#include "olvt/base/internal/test_hook.h"
#include "olvt/base/thread_annotations.h"
#include "olvt/log/internal/fnmatch.h"
#include "olvt/strings/numbers.h"
#include "olvt/strings/str_split.h"
#include "olvt/synchronization/mutex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {
namespace {

// An entry's level that stands for the global level.
constexpr int kUseFlag = -32768;

struct VModuleEntry {
  std::string module_pattern;
  bool module_is_path;  // the pattern contains '/'
  int vlog_level;
};

// A vmodule list is never changed once made: a change makes a new one and
// shares it with the recomputation of the sites, so that handing it on
// copies nothing (and needs no memory) while the settings lock is held.
using VModuleList = std::vector<VModuleEntry>;
using SharedVModuleList = std::shared_ptr<const VModuleList>;

// Guards the global level and the vmodule list; never held while a
// callback runs.
OLVT_CONST_INIT olvt::base_internal::SpinLock mutex;
int global_v OLVT_GUARDED_BY(mutex) = 0;
// Made before the lock is first taken (SettingsLock); never freed. Holds
// null until the first change.
SharedVModuleList* vmodule_info OLVT_GUARDED_BY(mutex) = nullptr;

// The end of the site list. A linked site's next pointer is never null, so
// a null next pointer means "not linked yet"; while one thread links a site
// its next pointer is the linking marker.
OLVT_CONST_INIT VLogSite list_end(nullptr);
OLVT_CONST_INIT VLogSite linking(nullptr);
std::atomic<VLogSite*> site_list_head{&list_end};

std::atomic<uint64_t> slow_calls{0};

std::atomic<void (*)()> settings_hook{nullptr};

olvt::Mutex* GetUpdateSitesMutex() {
  static olvt::Mutex update_sites_mutex;
  return &update_sites_mutex;
}
// Guarded by the update mutex.
std::vector<std::function<void()>>* update_callbacks = nullptr;

// Holds the settings lock and the update mutex across fork(), in the order
// of every update, which takes the update mutex before it releases the
// settings lock: a child that inherited either held by a thread that does
// not exist there would wait on it for ever at its first new site or
// settings change. Holders of the settings lock allocate with malloc (which
// the C library locks only after every prepare handler) and take no lock
// but the update mutex; its holders (the callbacks, their registration)
// never take the settings lock. A contended update mutex may need the
// thread-identity free list and the allocator's arenas, whose handlers
// belong to libraries this one stands on: registered before these, they
// run after them. The analysis cannot follow a lock taken in one handler
// and released in another; the three handlers pair them by construction.
void LockForFork() OLVT_NO_THREAD_SAFETY_ANALYSIS {
  mutex.lock();
  GetUpdateSitesMutex()->lock();
}
void UnlockAfterFork() OLVT_NO_THREAD_SAFETY_ANALYSIS {
  GetUpdateSitesMutex()->unlock();
  mutex.unlock();
}

// Registered when the library is loaded, before any site is registered;
// the update mutex is made first, so that no handler makes it.
[[maybe_unused]] const int fork_handlers_registered =
    (GetUpdateSitesMutex(),
     pthread_atfork(LockForFork, UnlockAfterFork, UnlockAfterFork));

// The list the next recomputation reads. A change fills it just before
// handing the settings lock on. Made before any lock is taken.
SharedVModuleList& SitesSnapshot() {
  static SharedVModuleList* const snapshot = new SharedVModuleList;
  return *snapshot;
}

// Makes the holders of the lists, once, before the settings lock is taken.
void MakeListHolders() {
  static const bool made = [] {
    SitesSnapshot();
    SharedVModuleList* info = new SharedVModuleList;
    olvt::base_internal::SpinLockHolder l(&mutex);
    vmodule_info = info;
    return true;
  }();
  static_cast<void>(made);
}

// The settings lock of one change. Whatever throws while it is held (the
// change's copies need memory) releases it with nothing changed; once the
// change is committed, UpdateSites hands it to UpdateVLogSites, which
// releases it after taking the update mutex.
class OLVT_SCOPED_LOCKABLE SettingsLock {
 public:
  SettingsLock() OLVT_EXCLUSIVE_LOCK_FUNCTION(mutex) {
    MakeListHolders();
    mutex.lock();
    base_internal::RunTestHook(settings_hook);
  }
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;
  // The analysis cannot follow a release that depends on held_.
  ~SettingsLock() OLVT_UNLOCK_FUNCTION() OLVT_NO_THREAD_SAFETY_ANALYSIS {
    if (held_) mutex.unlock();
  }

  // `infos` is the committed list.
  void UpdateSites(SharedVModuleList infos)
      OLVT_UNLOCK_FUNCTION() OLVT_NO_THREAD_SAFETY_ANALYSIS {
    SitesSnapshot().swap(infos);
    held_ = false;
    UpdateVLogSites();
  }

 private:
  bool held_ = true;
};

int VLogLevel(std::string_view file, const std::vector<VModuleEntry>* infos,
              int current_global_v) {
  if (infos == nullptr || infos->empty()) return current_global_v;
  std::string_view basename = file;
  const size_t last_slash = file.rfind('/');
  if (last_slash != std::string_view::npos) {
    basename = file.substr(last_slash + 1);
  }
  std::string_view stem = basename;
  std::string_view stem_fullname = file;
  const size_t dot = basename.find('.');
  if (dot != std::string_view::npos) {
    stem = basename.substr(0, dot);
    stem_fullname = file.substr(0, file.size() - basename.size() + dot);
  }
  constexpr std::string_view kInlSuffix = "-inl";
  if (stem.size() > kInlSuffix.size() &&
      stem.substr(stem.size() - kInlSuffix.size()) == kInlSuffix) {
    stem.remove_suffix(kInlSuffix.size());
    stem_fullname.remove_suffix(kInlSuffix.size());
  }
  for (const VModuleEntry& info : *infos) {
    const std::string_view text = info.module_is_path ? stem_fullname : stem;
    if (FNMatch(info.module_pattern, text)) {
      return info.vlog_level == kUseFlag ? current_global_v : info.vlog_level;
    }
  }
  return current_global_v;
}

}  // namespace

// Entered with the settings lock held; releases it. The update mutex is
// taken first, so updates recompute in the order they changed settings.
void UpdateVLogSites() OLVT_UNLOCK_FUNCTION(mutex) {
  SharedVModuleList infos;
  infos.swap(SitesSnapshot());
  const int current_global_v = global_v;
  olvt::MutexLock update_lock(GetUpdateSitesMutex());
  mutex.unlock();
  const char* last_file = nullptr;
  int last_file_level = 0;
  for (VLogSite* n = site_list_head.load(std::memory_order_acquire);
       n != nullptr && n != &list_end;
       n = n->next_.load(std::memory_order_acquire)) {
    if (last_file == nullptr || n->file_ != last_file) {
      last_file = n->file_;
      last_file_level = VLogLevel(n->file_, infos.get(), current_global_v);
    }
    n->v_.store(last_file_level, std::memory_order_release);
  }
  if (update_callbacks != nullptr) {
    for (const std::function<void()>& cb : *update_callbacks) cb();
  }
}

int VLogLevel(std::string_view file) {
  olvt::base_internal::SpinLockHolder l(&mutex);
  base_internal::RunTestHook(settings_hook);
  return VLogLevel(
      file, vmodule_info != nullptr ? vmodule_info->get() : nullptr, global_v);
}

int RegisterAndInitialize(VLogSite* v) {
  // Claim the site: only the thread that swaps its null next pointer links
  // it. Every thread computes the level only once the site is in the list,
  // so that an update that misses the computed level still finds the site.
  VLogSite* next = nullptr;
  if (v->next_.compare_exchange_strong(next, &linking,
                                       std::memory_order_acquire)) {
    VLogSite* h = site_list_head.load(std::memory_order_relaxed);
    do {
      v->next_.store(h != nullptr ? h : &list_end, std::memory_order_release);
    } while (!site_list_head.compare_exchange_weak(
        h, v, std::memory_order_acq_rel, std::memory_order_relaxed));
  } else {
    while (next == &linking) {
      std::this_thread::yield();
      next = v->next_.load(std::memory_order_acquire);
    }
  }
  const int new_v = VLogLevel(v->file_);
  int old_v = VLogSite::kUninitialized;
  if (v->v_.compare_exchange_strong(old_v, new_v, std::memory_order_release,
                                    std::memory_order_relaxed)) {
    return new_v;
  }
  return old_v;
}

// Needs no memory: the recomputation shares the committed list.
int UpdateGlobalVLogLevel(int v) {
  SettingsLock lock;
  const int old_global_v = global_v;
  if (v == global_v) return old_global_v;
  global_v = v;
  lock.UpdateSites(*vmodule_info);
  return old_global_v;
}

PreparedVModule PrepareVModule(std::string_view vmodule) {
  MakeListHolders();
  std::vector<std::pair<std::string_view, int>> glob_levels;
  for (std::string_view glob_level : olvt::StrSplit(vmodule, ',')) {
    const size_t eq = glob_level.rfind('=');
    if (eq == std::string_view::npos) continue;
    int32_t level = 0;
    if (!olvt::numbers_internal::safe_strto32_base(glob_level.substr(eq + 1),
                                                   &level, 10)) {
      continue;
    }
    glob_levels.emplace_back(glob_level.substr(0, eq), level);
  }
  auto infos = std::make_shared<VModuleList>();
  for (const auto& glob_level : glob_levels) {
    const bool dropped =
        std::any_of(infos->begin(), infos->end(), [&](const VModuleEntry& e) {
          return FNMatch(e.module_pattern, glob_level.first);
        });
    if (dropped) continue;
    infos->push_back(
        VModuleEntry{std::string(glob_level.first),
                     glob_level.first.find('/') != std::string_view::npos,
                     glob_level.second});
  }
  PreparedVModule prepared;
  prepared.list_ = std::move(infos);
  return prepared;
}

void CommitVModule(PreparedVModule prepared) {
  SharedVModuleList infos =
      std::static_pointer_cast<const VModuleList>(std::move(prepared.list_));
  SettingsLock lock;
  vmodule_info->swap(infos);
  lock.UpdateSites(*vmodule_info);
  // `infos`, the list replaced, goes once the lock is released.
}

void UpdateVModule(std::string_view vmodule) {
  CommitVModule(PrepareVModule(vmodule));
}

int PrependVModule(std::string_view module_pattern, int log_level) {
  SettingsLock lock;
  const VModuleList* const infos = vmodule_info->get();
  const size_t old_size = infos != nullptr ? infos->size() : 0;
  bool matched = false;
  int old_level = 0;
  for (size_t i = 0; i < old_size; ++i) {
    const VModuleEntry& e = (*infos)[i];
    if (FNMatch(e.module_pattern, module_pattern)) {
      matched = true;
      old_level = e.vlog_level;
      break;
    }
  }
  // The new list is built aside and swapped in, so that a copy that throws
  // leaves the old one.
  auto updated = std::make_shared<VModuleList>();
  updated->reserve(old_size + 1);
  updated->push_back(VModuleEntry{
      std::string(module_pattern),
      module_pattern.find('/') != std::string_view::npos, log_level});
  for (size_t i = 0; i < old_size; ++i) {
    const VModuleEntry& e = (*infos)[i];
    if (!FNMatch(module_pattern, e.module_pattern)) updated->push_back(e);
  }
  SharedVModuleList replaced = std::move(updated);
  vmodule_info->swap(replaced);
  const int current_global_v = global_v;
  lock.UpdateSites(*vmodule_info);
  return matched ? old_level : current_global_v;
}

void OnVLogVerbosityUpdate(std::function<void()> cb) {
  // An empty function would throw from inside every later update.
  if (!cb) return;
  olvt::MutexLock l(GetUpdateSitesMutex());
  if (update_callbacks == nullptr) {
    update_callbacks = new std::vector<std::function<void()>>;
  }
  update_callbacks->push_back(std::move(cb));
}

void SetVLogSettingsHookForTesting(void (*holding_settings)()) {
  settings_hook.store(holding_settings, std::memory_order_release);
}

VLogSite* SetVModuleListHeadForTestOnly(VLogSite* v) {
  return site_list_head.exchange(v, std::memory_order_seq_cst);
}

uint64_t VLogSiteSlowCallsForTestOnly() {
  return slow_calls.load(std::memory_order_relaxed);
}

bool VLogSite::SlowIsEnabled(int stale_v, int level) {
  slow_calls.fetch_add(1, std::memory_order_relaxed);
  // A known level was already compared by the caller.
  if (OLVT_PREDICT_TRUE(stale_v != kUninitialized)) return true;
  stale_v = RegisterAndInitialize(this);
  return OLVT_PREDICT_TRUE(level <= stale_v);
}

bool VLogSite::SlowIsEnabled0(int stale_v) { return SlowIsEnabled(stale_v, 0); }
bool VLogSite::SlowIsEnabled1(int stale_v) { return SlowIsEnabled(stale_v, 1); }
bool VLogSite::SlowIsEnabled2(int stale_v) { return SlowIsEnabled(stale_v, 2); }
bool VLogSite::SlowIsEnabled3(int stale_v) { return SlowIsEnabled(stale_v, 3); }
bool VLogSite::SlowIsEnabled4(int stale_v) { return SlowIsEnabled(stale_v, 4); }
bool VLogSite::SlowIsEnabled5(int stale_v) { return SlowIsEnabled(stale_v, 5); }

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
