// The flag registry (a locked map until the parser freezes it, a sorted
// vector searched without a lock afterwards), retired-flag placeholders,
// the application-facing lookups and FlagSaver.

#include "olvt/flags/reflection.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "olvt/flags/internal/commandlineflag.h"
#include "olvt/flags/internal/private_handle_accessor.h"
#include "olvt/flags/internal/registry.h"
#include "olvt/flags/usage_config.h"
#include "olvt/strings/str_cat.h"
#include "olvt/synchronization/mutex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {

class FlagRegistry {
 public:
  static FlagRegistry& GlobalRegistry();

  void RegisterFlag(CommandLineFlag& flag, const char* filename);
  CommandLineFlag* FindFlag(std::string_view name);
  void Finalize();
  void ForEach(const std::function<void(CommandLineFlag&)>& visitor);

 private:
  // Bisection of the frozen vector; call only once finalized_ is true.
  CommandLineFlag* FindFrozen(std::string_view name) const;

  FlagMap flags_ OLVT_GUARDED_BY(lock_);
  std::vector<CommandLineFlag*> flat_flags_;
  // The names of flat_flags_, in the same order: bisection compares these
  // without a virtual call and a strlen per probe.
  std::vector<std::string_view> flat_names_;
  std::atomic<bool> finalized_{false};
  olvt::Mutex lock_;
};

FlagRegistry& FlagRegistry::GlobalRegistry() {
  // Never destroyed: flags may be looked up from other static destructors.
  static FlagRegistry* registry = new FlagRegistry;
  return *registry;
}

namespace {

// Ends the process after a registration conflict; the registry lock is
// still held, which no one will wait for any more.
[[noreturn]] void RegistrationFailure(std::string_view message) {
  ReportUsageError(message, true);
  std::exit(1);
}

}  // namespace

void FlagRegistry::RegisterFlag(CommandLineFlag& flag, const char* filename) {
  if (filename != nullptr) {
    std::string normalized = GetUsageConfig().filename_normalizer(filename);
    if (flag.Filename() != normalized) {
      RegistrationFailure(olvt::StrCat(
          "Inconsistency between flag object and registration for flag '",
          flag.Name(),
          "', likely due to duplicate flags or an ODR violation. Relevant "
          "files: ",
          flag.Filename(), " and ", normalized));
    }
  }

  olvt::MutexLock lock(&lock_);
  auto [it, inserted] = flags_.try_emplace(flag.Name(), &flag);
  if (inserted) return;

  CommandLineFlag& old_flag = *it->second;
  if (flag.IsRetired() != old_flag.IsRetired()) {
    const CommandLineFlag& normal = flag.IsRetired() ? old_flag : flag;
    RegistrationFailure(olvt::StrCat("Retired flag '", flag.Name(),
                                     "' was defined normally in file '",
                                     normal.Filename(), "'."));
  }
  if (PrivateHandleAccessor::TypeId(flag) !=
      PrivateHandleAccessor::TypeId(old_flag)) {
    RegistrationFailure(olvt::StrCat(
        "Flag '", flag.Name(),
        "' was defined more than once but with differing types. Defined in "
        "files '",
        old_flag.Filename(), "' and '", flag.Filename(), "'."));
  }
  if (old_flag.IsRetired()) return;
  if (flag.Filename() != old_flag.Filename()) {
    RegistrationFailure(olvt::StrCat(
        "Flag '", flag.Name(), "' was defined more than once (in files '",
        old_flag.Filename(), "' and '", flag.Filename(), "')."));
  }
  RegistrationFailure(olvt::StrCat(
      "Something is wrong with flag '", flag.Name(), "' in file '",
      flag.Filename(), "'. One possibility: file '", flag.Filename(),
      "' is being linked both statically and dynamically into this "
      "executable. e.g. some files listed as srcs to a test and also listed "
      "as srcs of some shared lib deps of the same test."));
}

CommandLineFlag* FlagRegistry::FindFlag(std::string_view name) {
  if (finalized_.load(std::memory_order_acquire)) {
    if (CommandLineFlag* flag = FindFrozen(name)) return flag;
  }
  olvt::MutexLock lock(&lock_);
  // A freeze may have moved the flags to the vector since the check above.
  if (finalized_.load(std::memory_order_relaxed)) {
    if (CommandLineFlag* flag = FindFrozen(name)) return flag;
  }
  auto it = flags_.find(name);
  return it == flags_.end() ? nullptr : it->second;
}

CommandLineFlag* FlagRegistry::FindFrozen(std::string_view name) const {
  auto it = std::lower_bound(flat_names_.begin(), flat_names_.end(), name);
  if (it == flat_names_.end() || *it != name) return nullptr;
  return flat_flags_[static_cast<size_t>(it - flat_names_.begin())];
}

void FlagRegistry::Finalize() {
  olvt::MutexLock lock(&lock_);
  if (finalized_.load(std::memory_order_relaxed)) return;
  // Built aside and swapped in, so that a freeze that runs out of memory
  // leaves the map alone and a later one starts afresh.
  std::vector<CommandLineFlag*> flags;
  flags.reserve(flags_.size());
  for (const auto& entry : flags_) flags.push_back(entry.second);
  std::sort(flags.begin(), flags.end(),
            [](const CommandLineFlag* a, const CommandLineFlag* b) {
              return a->Name() < b->Name();
            });
  std::vector<std::string_view> names;
  names.reserve(flags.size());
  for (const CommandLineFlag* flag : flags) names.push_back(flag->Name());
  flat_flags_.swap(flags);
  flat_names_.swap(names);
  // Release the map's memory; later registrations start a new one.
  flags_ = FlagMap();
  finalized_.store(true, std::memory_order_release);
}

void FlagRegistry::ForEach(
    const std::function<void(CommandLineFlag&)>& visitor) {
  const bool was_finalized = finalized_.load(std::memory_order_acquire);
  if (was_finalized) {
    for (CommandLineFlag* flag : flat_flags_) visitor(*flag);
  }
  olvt::MutexLock lock(&lock_);
  // A freeze may have moved the flags to the vector since the check above.
  if (!was_finalized && finalized_.load(std::memory_order_relaxed)) {
    for (CommandLineFlag* flag : flat_flags_) visitor(*flag);
  }
  for (const auto& entry : flags_) visitor(*entry.second);
}

bool RegisterCommandLineFlag(CommandLineFlag& flag, const char* filename) {
  FlagRegistry::GlobalRegistry().RegisterFlag(flag, filename);
  return true;
}

void FinalizeRegistry() { FlagRegistry::GlobalRegistry().Finalize(); }

void ForEachFlag(std::function<void(CommandLineFlag&)> visitor) {
  FlagRegistry::GlobalRegistry().ForEach(visitor);
}

namespace {

// Stands for a flag name that is no longer defined, so that command lines
// naming it still parse. Every access that would need a real flag is
// reported.
class RetiredFlagObj final : public CommandLineFlag {
 public:
  constexpr RetiredFlagObj(const char* name, const void* type_tag)
      : name_(name), type_tag_(type_tag) {}

 private:
  std::string_view Name() const override {
    return name_ == nullptr ? std::string_view() : name_;
  }
  std::string Filename() const override {
    ReportAccess();
    return "RETIRED";
  }
  std::string Help() const override {
    ReportAccess();
    return "";
  }
  bool IsRetired() const override { return true; }
  std::string DefaultValue() const override {
    ReportAccess();
    return "";
  }
  std::string CurrentValue() const override {
    ReportAccess();
    return "";
  }
  bool ParseFrom(std::string_view, FlagSettingMode, ValueSource,
                 std::string&) override {
    ReportAccess();
    return false;
  }
  const void* TypeId() const override { return type_tag_; }
  std::unique_ptr<FlagStateInterface> SaveState() override { return nullptr; }
  void Read(void*) const override { ReportAccess(); }
  bool IsSpecifiedOnCommandLine() const override {
    ReportAccess();
    return false;
  }
  bool ValidateInputValue(std::string_view) const override {
    ReportAccess();
    return true;
  }
  void CheckDefaultValueParsingRoundtrip() const override { ReportAccess(); }

  void ReportAccess() const {
    ReportUsageError(olvt::StrCat("Accessing retired flag '", Name(), "'"),
                     false);
  }

  const char* const name_;
  const void* const type_tag_;
};

static_assert(sizeof(RetiredFlagObj) == kRetiredFlagObjSize, "");
static_assert(alignof(RetiredFlagObj) == kRetiredFlagObjAlignment, "");

}  // namespace

void Retire(const char* name, const void* type_tag, unsigned char* buf) {
  auto* flag = ::new (static_cast<void*>(buf)) RetiredFlagObj(name, type_tag);
  FlagRegistry::GlobalRegistry().RegisterFlag(*flag, nullptr);
}

class FlagSaverImpl {
 public:
  void SaveFromRegistry() {
    ForEachFlag([this](CommandLineFlag& flag) {
      if (auto state = PrivateHandleAccessor::SaveState(flag)) {
        states_.push_back(std::move(state));
      }
    });
  }
  // Runs in FlagSaver's destructor, which cannot pass an exception on: a
  // flag that cannot be put back (memory, or its type's copy throwing) is
  // reported with a fixed line that needs no memory, and the other flags
  // are still restored.
  void RestoreToRegistry() noexcept {
    for (const auto& state : states_) {
      try {
        state->Restore();
      } catch (...) {
        ReportUsageError("A saved flag value could not be restored", false);
      }
    }
  }

 private:
  std::vector<std::unique_ptr<FlagStateInterface>> states_;
};

}  // namespace flags_internal

CommandLineFlag* FindCommandLineFlag(std::string_view name) {
  if (name.empty()) return nullptr;
  return flags_internal::FlagRegistry::GlobalRegistry().FindFlag(name);
}

FlagMap GetAllFlags() {
  FlagMap result;
  flags_internal::ForEachFlag([&result](CommandLineFlag& flag) {
    if (!flag.IsRetired()) result.try_emplace(flag.Name(), &flag);
  });
  return result;
}

FlagSaver::FlagSaver() : impl_(nullptr) {
  // Owned here until every flag is saved, so that a save that throws
  // frees the states made so far.
  auto impl = std::make_unique<flags_internal::FlagSaverImpl>();
  impl->SaveFromRegistry();
  impl_ = impl.release();
}

FlagSaver::FlagSaver(FlagSaver&& other) noexcept : impl_(other.impl_) {
  other.impl_ = nullptr;
}

FlagSaver::~FlagSaver() {
  if (impl_ == nullptr) return;
  impl_->RestoreToRegistry();
  delete impl_;
}

OLVT_NAMESPACE_END
}  // namespace olvt
