// FlagImpl: initialisation, the four storage kinds' reads and stores, the
// change callback, parsing from the default, the setting modes, text
// forms, the typed write's checks and saved state.

#include "olvt/flags/internal/flag.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "olvt/base/internal/call_once.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/test_hook.h"
#include "olvt/base/thread_annotations.h"
#include "olvt/flags/usage_config.h"
#include "olvt/strings/str_cat.h"
#include "olvt/synchronization/mutex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {

// Four marker bytes on each side of " (unknown) ".
const char kStrippedFlagHelp[20] =
    "\001\002\003\004 (unknown) \004\003\002\001";

namespace {

// The source file and lines under which this file's reports appear.
constexpr const char kFlagSourceFile[] = "olvt/flags/internal/flag";
constexpr int kRestoreLine = 147;
constexpr int kTypeMismatchLine = 281;
constexpr int kInvalidWriteLine = 608;
constexpr int kDefaultRoundtripLine = 694;

void Report(LogSeverity severity, int line, const std::string& message) {
  raw_log_internal::internal_log_function(severity, kFlagSourceFile, line,
                                          message);
}

// A FATAL report ends the process even when an application's log hook
// returns, so that no caller goes on with a mistyped value.
[[noreturn]] void ReportFatal(int line, const std::string& message) {
  Report(LogSeverity::kFatal, line, message);
  std::abort();
}

void* Alloc(FlagOpsFunction op) {
  return op(FlagOp::kOpAllocate, nullptr, nullptr, nullptr);
}
void Delete(FlagOpsFunction op, void* obj) {
  op(FlagOp::kOpDestroy, nullptr, obj, nullptr);
}
void Assign(FlagOpsFunction op, const void* src, void* dst) {
  op(FlagOp::kOpAssign, src, dst, nullptr);
}
void ConstructCopy(FlagOpsFunction op, const void* src, void* dst) {
  op(FlagOp::kOpConstructCopy, src, dst, nullptr);
}
// Owns the raw storage of kOpAllocate until a value is built in it. The
// typed operations allocate with plain ::operator new, so ::operator delete
// frees it; a copy or generator that throws then leaks nothing.
struct RawStorageDeleter {
  void operator()(void* ptr) const { ::operator delete(ptr); }
};
using RawStoragePtr = std::unique_ptr<void, RawStorageDeleter>;

void* Clone(FlagOpsFunction op, const void* obj) {
  RawStoragePtr storage(Alloc(op));
  ConstructCopy(op, obj, storage.get());
  return storage.release();
}
size_t Sizeof(FlagOpsFunction op) {
  return static_cast<size_t>(reinterpret_cast<uintptr_t>(
      op(FlagOp::kOpValueSize, nullptr, nullptr, nullptr)));
}
size_t ValueOffset(FlagOpsFunction op) {
  return static_cast<size_t>(reinterpret_cast<uintptr_t>(
      op(FlagOp::kOpValueOffset, nullptr, nullptr, nullptr)));
}
const void* TypeTag(FlagOpsFunction op) {
  return op(FlagOp::kOpTypeTag, nullptr, nullptr, nullptr);
}
const std::type_info* TypeInfo(FlagOpsFunction op) {
  return static_cast<const std::type_info*>(
      op(FlagOp::kOpTypeInfo, nullptr, nullptr, nullptr));
}
bool Parse(FlagOpsFunction op, std::string_view text, void* dst,
           std::string* error) {
  return op(FlagOp::kOpParse, &text, dst, error) != nullptr;
}
std::string Unparse(FlagOpsFunction op, const void* value) {
  std::string result;
  op(FlagOp::kOpUnparse, value, &result, nullptr);
  return result;
}

// The built-in types, whose text forms are known to round-trip.
bool IsBuiltinTypeTag(const void* tag) {
  using base_internal::FastTypeId;
  static const void* const kBuiltinTags[] = {
      FastTypeId<bool>(),
      FastTypeId<short>(),           // NOLINT(runtime/int)
      FastTypeId<unsigned short>(),  // NOLINT(runtime/int)
      FastTypeId<int>(),
      FastTypeId<unsigned int>(),
      FastTypeId<long>(),                // NOLINT(runtime/int)
      FastTypeId<unsigned long>(),       // NOLINT(runtime/int)
      FastTypeId<long long>(),           // NOLINT(runtime/int)
      FastTypeId<unsigned long long>(),  // NOLINT(runtime/int)
      FastTypeId<float>(),
      FastTypeId<double>(),
      FastTypeId<std::string>(),
      FastTypeId<std::vector<std::string>>(),
  };
  for (const void* builtin : kBuiltinTags) {
    if (builtin == tag) return true;
  }
  return false;
}

olvt::Mutex& LeakedValuesGuard() {
  static olvt::Mutex* guard = new olvt::Mutex;
  return *guard;
}
// Created on first use; its values are never freed.
std::vector<void*>* leaked_values = nullptr;

// Room for one more kept value, made before a store changes anything:
// while it lives it holds the list's mutex, so that Add needs no memory. A
// list made here is published only once it holds the value.
class LeakedValueSlot {
 public:
  LeakedValueSlot() : lock_(&LeakedValuesGuard()) {
    if (leaked_values == nullptr) {
      made_ = std::make_unique<std::vector<void*>>();
      made_->reserve(kFirstCapacity);
      return;
    }
    std::vector<void*>& list = *leaked_values;
    if (list.size() == list.capacity()) list.reserve(2 * list.size());
  }
  LeakedValueSlot(const LeakedValueSlot&) = delete;
  LeakedValueSlot& operator=(const LeakedValueSlot&) = delete;

  void Add(void* value) {
    if (made_ != nullptr) leaked_values = made_.release();
    leaked_values->push_back(value);
  }

 private:
  // Replaced values are few (command-line values that were read lock-free
  // and then stored over): a handful of entries covers most programs.
  static constexpr size_t kFirstCapacity = 4;

  olvt::MutexLock lock_;
  std::unique_ptr<std::vector<void*>> made_;
};

// The store of the word kinds: only the value's bytes change; the init
// byte survives.
void StoreOneWord(std::atomic<int64_t>& holder, const void* src, size_t size) {
  int64_t word = holder.load(std::memory_order_acquire);
  std::memcpy(&word, src, size);
  holder.store(word, std::memory_order_release);
}

// The flags that threads are initialising or waiting to see initialised,
// each on the stack of its thread, so that a fork handler can tell which
// init control words were left busy by threads the child does not have.
// The lock is held only to link and unlink a record, never across an
// initialisation, which may read other flags.
struct InitRecord {
  std::atomic<uint32_t>* control;
  pthread_t thread;
  // Set once the flag's data is complete, before its word says so.
  std::atomic<bool> done;
  InitRecord* next;
};

// A test-and-set lock of the records' own: it is held only to link or
// unlink a record, so a waiter yields rather than sleeps, and the library
// needs no lock from a sibling it does not link.
class OLVT_LOCKABLE RecordsLock {
 public:
  void lock() OLVT_EXCLUSIVE_LOCK_FUNCTION() {
    while (held_.exchange(true, std::memory_order_acquire)) sched_yield();
  }
  void unlock() OLVT_UNLOCK_FUNCTION() {
    held_.store(false, std::memory_order_release);
  }

 private:
  std::atomic<bool> held_{false};
};

class OLVT_SCOPED_LOCKABLE RecordsLockHolder {
 public:
  explicit RecordsLockHolder(RecordsLock* lock)
      OLVT_EXCLUSIVE_LOCK_FUNCTION(lock)
      : lock_(lock) {
    lock_->lock();
  }
  RecordsLockHolder(const RecordsLockHolder&) = delete;
  RecordsLockHolder& operator=(const RecordsLockHolder&) = delete;
  ~RecordsLockHolder() OLVT_UNLOCK_FUNCTION() { lock_->unlock(); }

 private:
  RecordsLock* lock_;
};

OLVT_CONST_INIT RecordsLock init_records_lock;
InitRecord* init_records OLVT_GUARDED_BY(init_records_lock) = nullptr;

std::atomic<void (*)()> init_hook{nullptr};

void LinkRecord(InitRecord* record) {
  RecordsLockHolder lock(&init_records_lock);
  record->next = init_records;
  init_records = record;
}

void UnlinkRecord(InitRecord* record) {
  RecordsLockHolder lock(&init_records_lock);
  InitRecord** link = &init_records;
  while (*link != record) link = &(*link)->next;
  *link = record->next;
}

// The one-time initialisation of one flag, recorded for as long as this
// thread may make or wait on it, from before its word can turn busy to
// after it is complete.
OLVT_ATTRIBUTE_NOINLINE void RecordedInit(std::atomic<uint32_t>* control,
                                          void (*init)(void*), void* flag) {
  InitRecord record{control, pthread_self(), {false}, nullptr};
  LinkRecord(&record);
  base_internal::LowLevelCallOnce(
      control, base_internal::kSchedCooperativeAndKernel, [&] {
        base_internal::RunTestHook(init_hook);
        init(flag);
        record.done.store(true, std::memory_order_release);
      });
  UnlinkRecord(&record);
}

bool ForkingThreadHolds(const std::atomic<uint32_t>* control)
    OLVT_NO_THREAD_SAFETY_ANALYSIS {
  const pthread_t self = pthread_self();
  for (const InitRecord* r = init_records; r != nullptr; r = r->next) {
    if (r->control == control && pthread_equal(r->thread, self)) return true;
  }
  return false;
}

void PrepareFork() OLVT_NO_THREAD_SAFETY_ANALYSIS { init_records_lock.lock(); }

void ParentAfterFork() OLVT_NO_THREAD_SAFETY_ANALYSIS {
  init_records_lock.unlock();
}

// A fork taken while another thread was initialising a flag leaves that
// flag's control word busy in the child, where the thread does not exist:
// the child's first use of the flag would wait on it for ever. A flag
// whose data was complete is marked so; any other goes back to idle, and
// the child's first use initialises it again from its default (at worst
// leaking what the other thread had made). The words of the forking
// thread's own initialisations, still running, are left alone. Other
// threads' records are dropped: their stacks are the child's no longer.
void ChildAfterFork() OLVT_NO_THREAD_SAFETY_ANALYSIS {
  const pthread_t self = pthread_self();
  for (const InitRecord* r = init_records; r != nullptr; r = r->next) {
    if (pthread_equal(r->thread, self) || ForkingThreadHolds(r->control) ||
        r->control->load(std::memory_order_relaxed) ==
            base_internal::kOnceComplete) {
      continue;
    }
    bool done = false;
    for (const InitRecord* o = init_records; o != nullptr; o = o->next) {
      done = done || (o->control == r->control &&
                      o->done.load(std::memory_order_relaxed));
    }
    r->control->store(
        done ? base_internal::kOnceComplete : base_internal::kOnceIdle,
        std::memory_order_relaxed);
  }
  InitRecord** link = &init_records;
  while (*link != nullptr) {
    if (pthread_equal((*link)->thread, self)) {
      link = &(*link)->next;
    } else {
      *link = (*link)->next;
    }
  }
  init_records_lock.unlock();
}

// Registered when the library is loaded, before any flag is initialised.
[[maybe_unused]] const int fork_handlers_registered =
    pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork);

}  // namespace

void SetFlagInitHookForTesting(void (*hook)()) {
  init_hook.store(hook, std::memory_order_release);
}

size_t NumLeakedFlagValues() {
  olvt::MutexLock lock(&LeakedValuesGuard());
  return leaked_values == nullptr ? 0 : leaked_values->size();
}

DynValueDeleter::DynValueDeleter(FlagOpsFunction op_arg) : op(op_arg) {}

void DynValueDeleter::operator()(void* ptr) const {
  if (op != nullptr) Delete(op, ptr);
}

void MaskedPointer::Set(FlagOpsFunction op, const void* src,
                        bool is_candidate) {
  Assign(op, src, Ptr());
  if (is_candidate) ApplyMask(kUnprotectedReadCandidate);
}

// The saved value and bits of one flag.
class FlagState : public FlagStateInterface {
 public:
  FlagState(FlagImpl& flag, int64_t one_word, bool modified,
            bool on_command_line, int64_t counter)
      : flag_(flag),
        modified_(modified),
        on_command_line_(on_command_line),
        counter_(counter) {
    value_.one_word = one_word;
  }
  FlagState(FlagImpl& flag, void* heap_value, bool modified,
            bool on_command_line, int64_t counter)
      : flag_(flag),
        modified_(modified),
        on_command_line_(on_command_line),
        counter_(counter) {
    value_.heap_allocated = heap_value;
  }
  ~FlagState() override {
    if (OwnsValue()) Delete(flag_.op_, value_.heap_allocated);
  }

  void Restore() const override {
    const int64_t count = flag_.ModificationCount();
    bool callback_failed = false;
    try {
      if (!flag_.RestoreState(*this)) return;
    } catch (...) {
      // Only the callback throws once the value and its bits are back.
      if (flag_.ModificationCount() == count) throw;
      callback_failed = true;
    }
    ReportRestored();
    // The caller, a FlagSaver's destructor, could not pass the exception
    // on either: the value is back, so the failure is the callback's own.
    if (callback_failed) {
      const std::string_view name = flag_.Name();
      raw_log_internal::RawLog(
          LogSeverity::kError, kFlagSourceFile, kRestoreLine,
          "The change callback of %.*s failed after its saved value was "
          "restored",
          static_cast<int>(name.size()), name.data());
    }
  }

 private:
  friend class FlagImpl;

  // The INFO line of a restore; a line whose text cannot be built (memory,
  // or a type's unparse that throws) is written without its value.
  void ReportRestored() const {
    std::string text;
    try {
      text = olvt::StrCat("Restore saved value of ", flag_.Name(),
                          " to: ", flag_.CurrentValue());
    } catch (...) {
      const std::string_view name = flag_.Name();
      raw_log_internal::RawLog(LogSeverity::kInfo, kFlagSourceFile,
                               kRestoreLine,
                               "Restore saved value of %.*s (the value's text "
                               "could not be built)",
                               static_cast<int>(name.size()), name.data());
      return;
    }
    Report(LogSeverity::kInfo, kRestoreLine, text);
  }

  bool OwnsValue() const {
    FlagValueStorageKind kind = flag_.ValueStorageKind();
    return kind == FlagValueStorageKind::kSeqLockedWords ||
           kind == FlagValueStorageKind::kHeapPointer;
  }

  FlagImpl& flag_;
  union {
    int64_t one_word;
    void* heap_allocated;
  } value_;
  bool modified_;
  bool on_command_line_;
  int64_t counter_;
};

void* FlagImpl::ValueHolder() const {
  return const_cast<char*>(reinterpret_cast<const char*>(this)) +
         ValueOffset(op_);
}
std::atomic<int64_t>& FlagImpl::OneWordValue() const {
  return *static_cast<std::atomic<int64_t>*>(ValueHolder());
}
std::atomic<uint64_t>* FlagImpl::AtomicBufferValue() const {
  return static_cast<std::atomic<uint64_t>*>(ValueHolder());
}
std::atomic<MaskedPointer>& FlagImpl::PtrStorage() const {
  return *static_cast<std::atomic<MaskedPointer>*>(ValueHolder());
}

void FlagImpl::Init() {
  ::new (static_cast<void*>(data_guard_)) olvt::Mutex;
  switch (ValueStorageKind()) {
    case FlagValueStorageKind::kWordWithInitByte:
    case FlagValueStorageKind::kAtomicWord: {
      alignas(int64_t) unsigned char buf[sizeof(int64_t)] = {};
      if (DefaultKind() == FlagDefaultForm::kDefaultGenerator) {
        default_value_.gen_func(buf);
      } else {
        std::memcpy(buf, &default_value_.one_word, Sizeof(op_));
      }
      if (ValueStorageKind() == FlagValueStorageKind::kWordWithInitByte) {
        buf[Sizeof(op_)] = 1;
      }
      int64_t word;
      std::memcpy(&word, buf, sizeof(word));
      OneWordValue().store(word, std::memory_order_release);
      break;
    }
    case FlagValueStorageKind::kSeqLockedWords:
      default_value_.gen_func(AtomicBufferValue());
      break;
    case FlagValueStorageKind::kHeapPointer: {
      MaskedPointer ptr = PtrStorage().load(std::memory_order_acquire);
      default_value_.gen_func(ptr.Ptr());
      PtrStorage().store(MaskedPointer(ptr.Ptr(), true),
                         std::memory_order_release);
      break;
    }
  }
  seq_lock_.MarkInitialized();
}

olvt::Mutex* FlagImpl::DataGuard() const {
  if (OLVT_PREDICT_FALSE(init_control_.load(std::memory_order_acquire) !=
                         base_internal::kOnceComplete)) {
    RecordedInit(
        &init_control_,
        [](void* flag) { static_cast<FlagImpl*>(flag)->Init(); },
        const_cast<FlagImpl*>(this));
  }
  return reinterpret_cast<olvt::Mutex*>(data_guard_);
}

std::string FlagImpl::Filename() const {
  return GetUsageConfig().filename_normalizer(filename_);
}

std::string FlagImpl::Help() const {
  return static_cast<FlagHelpKind>(help_source_kind_) ==
                 FlagHelpKind::kHelpGenerator
             ? help_.gen_func()
             : std::string(help_.literal);
}

const void* FlagImpl::TypeId() const { return TypeTag(op_); }

int64_t FlagImpl::ModificationCount() const {
  return seq_lock_.ModificationCount();
}

bool FlagImpl::IsSpecifiedOnCommandLine() const {
  olvt::MutexLock lock(DataGuard());
  return on_command_line_;
}

int64_t FlagImpl::ReadOneWord() const {
  DataGuard();
  return OneWordValue().load(std::memory_order_acquire);
}

bool FlagImpl::ReadOneBool() const { return (ReadOneWord() & 1) != 0; }

void FlagImpl::Read(void* dst) const {
  olvt::Mutex* guard = DataGuard();
  switch (ValueStorageKind()) {
    case FlagValueStorageKind::kWordWithInitByte:
    case FlagValueStorageKind::kAtomicWord: {
      int64_t word = OneWordValue().load(std::memory_order_acquire);
      std::memcpy(dst, &word, Sizeof(op_));
      break;
    }
    case FlagValueStorageKind::kSeqLockedWords:
      ReadSequenceLockedData(dst);
      break;
    case FlagValueStorageKind::kHeapPointer: {
      olvt::MutexLock lock(guard);
      MaskedPointer ptr = PtrStorage().load(std::memory_order_acquire);
      ConstructCopy(op_, ptr.Ptr(), dst);
      if (ptr.IsUnprotectedReadCandidate() && !ptr.HasBeenRead()) {
        ptr.MarkAsRead();
        PtrStorage().store(ptr, std::memory_order_release);
      }
      break;
    }
  }
}

void FlagImpl::ReadSequenceLockedData(void* dst) const {
  size_t size = Sizeof(op_);
  if (OLVT_PREDICT_TRUE(seq_lock_.TryRead(dst, AtomicBufferValue(), size))) {
    return;
  }
  // A writer overlapped (or the flag is new): writers hold the guard
  // exclusively, so under the shared lock the copy cannot be torn.
  olvt::ReaderMutexLock lock(DataGuard());
  bool ok = seq_lock_.TryRead(dst, AtomicBufferValue(), size);
  static_cast<void>(ok);
}

// Inline, as PutValue is: a call of an exported function goes through the
// PLT.
inline void FlagImpl::Prepare(const void* value) const {
  if (HasPrepare()) {
    callback_->prepare(value);
  }
}

// The word kinds, the int and bool flags, are stored here, inline:
// ReplaceValue is an exported function, so calling it costs a call through
// the PLT. Nothing of this store throws but the preparation, which comes
// first.
inline void FlagImpl::PutValue(const void* src, ValueSource source) {
  const FlagValueStorageKind kind = ValueStorageKind();
  if (kind == FlagValueStorageKind::kWordWithInitByte ||
      kind == FlagValueStorageKind::kAtomicWord) {
    Prepare(src);
    StoreOneWord(OneWordValue(), src, Sizeof(op_));
    seq_lock_.IncrementModificationCount();
    return;
  }
  ReplaceValue(src, source);
}

void FlagImpl::StoreValue(const void* src, ValueSource source) {
  PutValue(src, source);
  modified_ = 1;
  InvokeCallback();
}

// Every step that may throw comes before the one that publishes the new
// value, so a throw leaves the value, the kept values and the count as
// they were. The callback's preparation is the last of them: a value is
// stored exactly when its preparation completed.
void FlagImpl::ReplaceValue(const void* src, ValueSource source) {
  if (ValueStorageKind() == FlagValueStorageKind::kSeqLockedWords) {
    Prepare(src);
    seq_lock_.Write(AtomicBufferValue(), src, Sizeof(op_));
    return;
  }
  MaskedPointer ptr = PtrStorage().load(std::memory_order_acquire);
  const bool from_command_line = source == kFromCommandLine;
  if (!ptr.AllowsUnprotectedRead() && assigns_all_or_nothing_ &&
      !HasPrepare()) {
    // The type's assignment completes or leaves the value as it was.
    ptr.Set(op_, src, from_command_line);
    PtrStorage().store(ptr, std::memory_order_release);
    seq_lock_.IncrementModificationCount();
    return;
  }
  // A flag whose callback prepares builds every value aside, so that no
  // step after the preparation can throw.
  FlagValuePtr fresh(Clone(op_, src), DynValueDeleter(op_));
  void* const old = ptr.Ptr();
  if (ptr.AllowsUnprotectedRead()) {
    // Lock-free readers may hold the old value: keep it alive. A fresh
    // value carries bit 0 only when it comes from the command line.
    LeakedValueSlot slot;
    Prepare(src);
    slot.Add(old);
    PtrStorage().store(MaskedPointer(fresh.release(), from_command_line),
                       std::memory_order_release);
    seq_lock_.IncrementModificationCount();
    return;
  }
  Prepare(src);
  // An assignment that may stop half way is not made onto the live value:
  // the fresh value takes its place with its bits, as an assignment would
  // have left them. No reader holds the old value without the data guard,
  // so it goes now; the in-object value has no block of its own and stays,
  // unused, in the flag object.
  MaskedPointer next(fresh.release(),
                     ptr.IsUnprotectedReadCandidate() || from_command_line);
  if (ptr.HasBeenRead()) next.MarkAsRead();
  PtrStorage().store(next, std::memory_order_release);
  seq_lock_.IncrementModificationCount();
  if (!IsInObjectValue(old)) Delete(op_, old);
}

// The in-object value follows the holder's pointer word within the flag
// object, and a heap value cannot lie inside that object, so an address
// between the word and the end of a value after it is the in-object one.
bool FlagImpl::IsInObjectValue(const void* value) const {
  const uintptr_t holder = reinterpret_cast<uintptr_t>(ValueHolder());
  const uintptr_t address = reinterpret_cast<uintptr_t>(value);
  return address > holder &&
         address < holder + sizeof(std::atomic<MaskedPointer>) + Sizeof(op_);
}

// The caller holds the data guard; the analysis cannot see a lock that is
// released and taken back inside one function.
void FlagImpl::InvokeCallback() const OLVT_NO_THREAD_SAFETY_ANALYSIS {
  if (callback_ == nullptr) return;
  void (*callback)() = callback_->func;
  // The callback may read the flag, so the data guard is free while it
  // runs; its own mutex keeps the calls of one flag from overlapping.
  // A callback that throws still finds the data guard held again, as the
  // caller's lock expects when it unwinds.
  struct Relock {
    olvt::Mutex* guard;
    ~Relock() { guard->lock(); }
  };
  olvt::Mutex* guard = reinterpret_cast<olvt::Mutex*>(data_guard_);
  guard->unlock();
  Relock relock{guard};
  olvt::MutexLock lock(&callback_->guard);
  callback();
}

void FlagImpl::SetCallback(void (*callback)(),
                           void (*prepare)(const void* value)) {
  olvt::MutexLock lock(DataGuard());
  if (callback_ == nullptr) callback_ = new FlagCallbackRecord;
  if (prepare != nullptr) {
    // The callback's first run commits the current value's preparation.
    switch (ValueStorageKind()) {
      case FlagValueStorageKind::kWordWithInitByte:
      case FlagValueStorageKind::kAtomicWord: {
        const int64_t word = OneWordValue().load(std::memory_order_acquire);
        prepare(&word);
        break;
      }
      case FlagValueStorageKind::kSeqLockedWords: {
        FlagValuePtr value(Alloc(op_), DynValueDeleter(op_));
        bool ok =
            seq_lock_.TryRead(value.get(), AtomicBufferValue(), Sizeof(op_));
        static_cast<void>(ok);
        prepare(value.get());
        break;
      }
      case FlagValueStorageKind::kHeapPointer:
        prepare(PtrStorage().load(std::memory_order_acquire).Ptr());
        break;
    }
  }
  callback_->func = callback;
  callback_->prepare = prepare;
  InvokeCallback();
}

FlagValuePtr FlagImpl::MakeInitValue() const {
  void* value;
  switch (DefaultKind()) {
    case FlagDefaultForm::kDefaultDynamic:
      value = Clone(op_, default_value_.dynamic_value);
      break;
    case FlagDefaultForm::kDefaultGenerator: {
      RawStoragePtr storage(Alloc(op_));
      default_value_.gen_func(storage.get());
      value = storage.release();
      break;
    }
    default:
      value = Clone(op_, &default_value_.one_word);
      break;
  }
  return FlagValuePtr(value, DynValueDeleter(op_));
}

FlagValuePtr FlagImpl::TryParse(std::string_view value,
                                std::string& error) const {
  FlagValuePtr tentative = MakeInitValue();
  std::string parse_error;
  if (!Parse(op_, value, tentative.get(), &parse_error)) {
    error = olvt::StrCat("Illegal value '", value, "' specified for flag '",
                         Name(), "'");
    if (!parse_error.empty()) olvt::StrAppend(&error, "; ", parse_error);
    return FlagValuePtr(nullptr, DynValueDeleter(op_));
  }
  return tentative;
}

bool FlagImpl::ParseFrom(std::string_view value, FlagSettingMode mode,
                         ValueSource source, std::string& error) {
  olvt::MutexLock lock(DataGuard());
  switch (mode) {
    case kSetValue: {
      FlagValuePtr tentative = TryParse(value, error);
      if (tentative == nullptr) return false;
      // The bits belong to the stored value: they are set before the
      // callback runs, so a callback that throws leaves them with it.
      PutValue(tentative.get(), source);
      modified_ = 1;
      if (source == kFromCommandLine) on_command_line_ = 1;
      InvokeCallback();
      return true;
    }
    case kSetValueIfUnmodified: {
      if (modified_) return true;
      FlagValuePtr tentative = TryParse(value, error);
      if (tentative == nullptr) return false;
      StoreValue(tentative.get(), source);
      return true;
    }
    case kSetDefaultValue: {
      FlagValuePtr tentative = TryParse(value, error);
      if (tentative == nullptr) return false;
      // An unmodified flag takes the new default as its value, and stays
      // unmodified. That store is the step that may throw, so it comes
      // before the default changes; nothing after it throws but the
      // callback, which sees both.
      const bool also_value = !modified_;
      if (also_value) PutValue(tentative.get(), source);
      if (DefaultKind() == FlagDefaultForm::kDefaultDynamic) {
        void* old_default = default_value_.dynamic_value;
        default_value_.dynamic_value = tentative.release();
        Delete(op_, old_default);
      } else {
        default_value_.dynamic_value = tentative.release();
        def_kind_ = static_cast<uint8_t>(FlagDefaultForm::kDefaultDynamic);
      }
      if (also_value) InvokeCallback();
      return true;
    }
  }
  // Not a setting mode: nothing was set, so the call failed.
  return false;
}

std::string FlagImpl::DefaultValue() const {
  olvt::MutexLock lock(DataGuard());
  FlagValuePtr value = MakeInitValue();
  return Unparse(op_, value.get());
}

std::string FlagImpl::CurrentValue() const {
  olvt::Mutex* guard = DataGuard();
  switch (ValueStorageKind()) {
    case FlagValueStorageKind::kWordWithInitByte:
    case FlagValueStorageKind::kAtomicWord: {
      int64_t word = OneWordValue().load(std::memory_order_acquire);
      alignas(int64_t) unsigned char buf[sizeof(int64_t)];
      std::memcpy(buf, &word, sizeof(buf));
      return Unparse(op_, buf);
    }
    case FlagValueStorageKind::kSeqLockedWords: {
      FlagValuePtr value(Alloc(op_), DynValueDeleter(op_));
      ReadSequenceLockedData(value.get());
      return Unparse(op_, value.get());
    }
    case FlagValueStorageKind::kHeapPointer: {
      olvt::MutexLock lock(guard);
      return Unparse(op_, PtrStorage().load(std::memory_order_acquire).Ptr());
    }
  }
  return std::string();
}

bool FlagImpl::ValidateInputValue(std::string_view value) const {
  olvt::MutexLock lock(DataGuard());
  FlagValuePtr tentative = MakeInitValue();
  std::string ignored;
  return Parse(op_, value, tentative.get(), &ignored);
}

void FlagImpl::CheckDefaultValueParsingRoundtrip() const {
  std::string text = DefaultValue();
  olvt::MutexLock lock(DataGuard());
  FlagValuePtr dst = MakeInitValue();
  std::string error;
  if (!Parse(op_, text, dst.get(), &error)) {
    ReportFatal(kDefaultRoundtripLine,
                olvt::StrCat("Flag ", Name(), " (from ", Filename(),
                             "): string form of default value '", text,
                             "' could not be parsed; error=", error));
  }
}

void FlagImpl::AssertValidType(const void* type_tag,
                               const std::type_info* (*gen_type_info)()) const {
  if (TypeTag(op_) == type_tag) return;
  // Tags of one type can differ where the loader did not unify them.
  const std::type_info* defined = TypeInfo(op_);
  const std::type_info* declared = gen_type_info();
  if (defined == declared || defined->name() == declared->name()) return;
  ReportFatal(kTypeMismatchLine,
              olvt::StrCat("Flag '", Name(),
                           "' is defined as one type and declared as another"));
}

void FlagImpl::Write(const void* src) {
  olvt::MutexLock lock(DataGuard());
  if (!IsBuiltinTypeTag(TypeTag(op_))) {
    FlagValuePtr copy(Clone(op_, src), DynValueDeleter(op_));
    std::string text = Unparse(op_, src);
    std::string ignored;
    if (!Parse(op_, text, copy.get(), &ignored)) {
      Report(LogSeverity::kError, kInvalidWriteLine,
             olvt::StrCat("Attempt to set flag '", Name(),
                          "' to invalid value ", text));
    }
  }
  StoreValue(src, kFromProgram);
}

// The value stays owned by `value` until the state that takes it exists.
std::unique_ptr<FlagStateInterface> FlagImpl::SavedState(FlagValuePtr value,
                                                         bool modified,
                                                         bool on_command_line) {
  auto state = std::make_unique<FlagState>(
      *this, value.get(), modified, on_command_line, ModificationCount());
  value.release();
  return state;
}

std::unique_ptr<FlagStateInterface> FlagImpl::SaveState() {
  olvt::MutexLock lock(DataGuard());
  const bool modified = modified_;
  const bool on_command_line = on_command_line_;
  switch (ValueStorageKind()) {
    case FlagValueStorageKind::kWordWithInitByte:
    case FlagValueStorageKind::kAtomicWord:
      return std::make_unique<FlagState>(
          *this, OneWordValue().load(std::memory_order_acquire), modified,
          on_command_line, ModificationCount());
    case FlagValueStorageKind::kSeqLockedWords: {
      // Trivially copyable: the bytes read make the value, and the deleter
      // may destroy it.
      FlagValuePtr cloned(Alloc(op_), DynValueDeleter(op_));
      // The guard is held, so no writer runs and one copy suffices.
      bool ok =
          seq_lock_.TryRead(cloned.get(), AtomicBufferValue(), Sizeof(op_));
      static_cast<void>(ok);
      return SavedState(std::move(cloned), modified, on_command_line);
    }
    case FlagValueStorageKind::kHeapPointer: {
      FlagValuePtr cloned(
          Clone(op_, PtrStorage().load(std::memory_order_acquire).Ptr()),
          DynValueDeleter(op_));
      return SavedState(std::move(cloned), modified, on_command_line);
    }
  }
  return nullptr;
}

bool FlagImpl::RestoreState(const FlagState& state) {
  olvt::MutexLock lock(DataGuard());
  if (state.counter_ == ModificationCount()) return false;
  const FlagValueStorageKind kind = ValueStorageKind();
  const bool one_word = kind == FlagValueStorageKind::kWordWithInitByte ||
                        kind == FlagValueStorageKind::kAtomicWord;
  PutValue(one_word ? &state.value_.one_word : state.value_.heap_allocated,
           kFromProgram);
  // The saved bits come back with the value, before the callback runs.
  modified_ = state.modified_;
  on_command_line_ = state.on_command_line_;
  InvokeCallback();
  return true;
}

}  // namespace flags_internal
OLVT_NAMESPACE_END
}  // namespace olvt
