// olvt::Mutex: a reader/writer lock in one word, with conditional critical
// sections, and (through olvt/synchronization/condvar.h, included here)
// olvt::CondVar, its condition variable. A thread can take the lock
// exclusively or shared, and can ask for it only once a Condition holds; a
// releasing thread evaluates the waiters' conditions for them and wakes
// exactly those that can proceed.
//
//   olvt::Mutex mu;
//   int count = 0;  // guarded by mu
//   { olvt::MutexLock l(&mu); ++count; }               // exclusive
//   { olvt::ReaderMutexLock l(&mu); Use(count); }      // shared
//   mu.LockWhen(olvt::Condition(&ready));  ...  mu.unlock();  // waits for it
//
// A Mutex is one std::atomic<intptr_t>, zero when unlocked: a Mutex in
// zero-filled or static storage is ready without any constructor running.
// Neither locking nor waiting allocates. The lock is not reentrant.
//
// Names chosen here for the calls and guards:
//   - LockWhen / ReaderLockWhen take the lock (exclusive / shared) once the
//     condition holds; the ...WithTimeout (Duration) and ...WithDeadline
//     (Time) forms give up when the time is over, returning whether the
//     condition held. All of them return holding the lock.
//   - Await / AwaitWithTimeout / AwaitWithDeadline wait, with the lock held,
//     until the condition holds, releasing the lock meanwhile.
//   - MutexLock (exclusive), ReaderMutexLock (shared) and WriterMutexLock
//     (exclusive, a synonym that reads well next to ReaderMutexLock) lock in
//     their constructor and unlock in their destructor; MutexLock and
//     ReaderMutexLock also take a Condition (LockWhen / ReaderLockWhen).
//     ReleasableMutexLock may unlock early, once, with Release().
//
// Conditions run on the releasing thread with the mutex held: they must be
// quick, must not block and must not touch this mutex.
//
// Deadlock detection is not compiled into this build: AssertNotHeld,
// ForgetDeadlockInfo and SetMutexDeadlockDetectionMode do nothing.

#ifndef OLVT_SYNCHRONIZATION_MUTEX_H_
#define OLVT_SYNCHRONIZATION_MUTEX_H_

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/thread_annotations.h"
#include "olvt/synchronization/condvar.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

class Condition;
struct MuHowS;
struct SynchWaitParams;

namespace base_internal {
struct PerThreadSynch;
}  // namespace base_internal

namespace synchronization_internal {
struct MutexTestPeer;

// The bits of a Mutex's word, defined here once for the inline fast paths
// and the library alike. The low byte holds the flags; the bits above count
// the readers in units of kMuOneReader or, with kMuWait set, hold the
// address of the last waiter (whose reader_count then does the counting).
inline constexpr intptr_t kMuReader = 0x0001;         // held shared
inline constexpr intptr_t kMuDesignated = 0x0002;     // a woken waker runs
inline constexpr intptr_t kMuWait = 0x0004;           // waiters queued
inline constexpr intptr_t kMuWriter = 0x0008;         // held exclusively
inline constexpr intptr_t kMuDebug = 0x0010;          // debug record attached
inline constexpr intptr_t kMuWrWait = 0x0020;         // a writer waits
inline constexpr intptr_t kMuQueueSpin = 0x0040;      // guards the queue
inline constexpr intptr_t kMuOneReader = 0x0100;      // one reader
inline constexpr intptr_t kMuFlagMask = 0x00ff;       // the flags
inline constexpr intptr_t kMuPtrMask = ~kMuFlagMask;  // count or last waiter
}  // namespace synchronization_internal

class OLVT_LOCKABLE Mutex {
 public:
  // An unlocked mutex; all-zero storage is the same unlocked mutex.
  constexpr Mutex() : word_(0) {}
  ~Mutex() { Dtor(); }

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Exclusive (writer) locking. lock blocks until the lock is free;
  // try_lock never blocks and returns whether it took the lock.
  void lock() OLVT_EXCLUSIVE_LOCK_FUNCTION();
  void unlock() OLVT_UNLOCK_FUNCTION();
  bool try_lock() OLVT_EXCLUSIVE_TRYLOCK_FUNCTION(true);

  // Shared (reader) locking: any number of readers may hold the lock at
  // once, but a waiting writer holds off newly arriving readers, so a
  // thread that already holds it shared must not lock it shared again.
  void lock_shared() OLVT_SHARED_LOCK_FUNCTION();
  void unlock_shared() OLVT_UNLOCK_FUNCTION();
  bool try_lock_shared() OLVT_SHARED_TRYLOCK_FUNCTION(true);

  // Lock exclusively once `cond` holds; `cond` is true on return.
  void LockWhen(const Condition& cond) OLVT_EXCLUSIVE_LOCK_FUNCTION() {
    LockWhenCommon(cond, synchronization_internal::KernelTimeout::Never(),
                   true);
  }
  // As LockWhen, giving up after `timeout` or at `deadline`. Returns
  // whether `cond` held; the lock is held on return either way.
  bool LockWhenWithTimeout(const Condition& cond, olvt::Duration timeout)
      OLVT_EXCLUSIVE_LOCK_FUNCTION() {
    return LockWhenCommon(
        cond, synchronization_internal::KernelTimeout(timeout), true);
  }
  bool LockWhenWithDeadline(const Condition& cond, olvt::Time deadline)
      OLVT_EXCLUSIVE_LOCK_FUNCTION() {
    return LockWhenCommon(
        cond, synchronization_internal::KernelTimeout(deadline), true);
  }

  // The same in shared mode.
  void ReaderLockWhen(const Condition& cond) OLVT_SHARED_LOCK_FUNCTION() {
    LockWhenCommon(cond, synchronization_internal::KernelTimeout::Never(),
                   false);
  }
  bool ReaderLockWhenWithTimeout(const Condition& cond, olvt::Duration timeout)
      OLVT_SHARED_LOCK_FUNCTION() {
    return LockWhenCommon(
        cond, synchronization_internal::KernelTimeout(timeout), false);
  }
  bool ReaderLockWhenWithDeadline(const Condition& cond, olvt::Time deadline)
      OLVT_SHARED_LOCK_FUNCTION() {
    return LockWhenCommon(
        cond, synchronization_internal::KernelTimeout(deadline), false);
  }

  // With the lock held (in either mode), wait until `cond` holds, releasing
  // the lock while waiting and holding it again, in the same mode, on
  // return. The timed forms return whether `cond` held.
  void Await(const Condition& cond) OLVT_SHARED_LOCKS_REQUIRED(this) {
    AwaitCommon(cond, synchronization_internal::KernelTimeout::Never());
  }
  bool AwaitWithTimeout(const Condition& cond, olvt::Duration timeout)
      OLVT_SHARED_LOCKS_REQUIRED(this) {
    return AwaitCommon(cond, synchronization_internal::KernelTimeout(timeout));
  }
  bool AwaitWithDeadline(const Condition& cond, olvt::Time deadline)
      OLVT_SHARED_LOCKS_REQUIRED(this) {
    return AwaitCommon(cond, synchronization_internal::KernelTimeout(deadline));
  }

  // Fatal unless the mutex is held exclusively / in either mode. Neither
  // can tell which thread holds it.
  void AssertHeld() const OLVT_ASSERT_EXCLUSIVE_LOCK();
  void AssertReaderHeld() const OLVT_ASSERT_SHARED_LOCK();
  // Would check that the caller does not hold the mutex; does nothing in
  // this build.
  void AssertNotHeld() const;

  // Debug events: from now on each operation on this mutex writes one raw
  // INFO line with `name` and a stack trace. The first name given sticks.
  void EnableDebugLog(const char* name);
  // With EnableMutexInvariantDebugging(true), `invariant(arg)` runs after
  // each acquisition and before each release of this mutex. Ignored while
  // the switch is off or `invariant` is null.
  void EnableInvariantDebugging(void (*invariant)(void*), void* arg);

  // Lets a fatal-signal handler take mutexes that the interrupted code of
  // the same thread may be in the middle of using, by turning off the
  // recursion checks for the calling thread.
  static void InternalAttemptToUseMutexInFatalSignalHandler();

  // Would forget the lock-order records of this mutex; does nothing in this
  // build.
  void ForgetDeadlockInfo();

 private:
  friend class CondVar;
  friend struct synchronization_internal::MutexTestPeer;

  // Whether unlock() may release `v` with one compare-and-swap: held
  // exclusively, no debug record, and not waiters without a designated
  // waker. The three tests fold into one comparison.
  static constexpr bool UnlockFastPathAllowed(intptr_t v) {
    using synchronization_internal::kMuDebug;
    using synchronization_internal::kMuDesignated;
    using synchronization_internal::kMuWait;
    using synchronization_internal::kMuWriter;
    return ((v ^ (kMuWriter | kMuDesignated)) &
            (kMuDebug | kMuWriter | kMuWait | kMuDesignated)) <
           (kMuWait | kMuDesignated);
  }

  bool LockWhenCommon(const Condition& cond,
                      synchronization_internal::KernelTimeout t, bool write);
  bool AwaitCommon(const Condition& cond,
                   synchronization_internal::KernelTimeout t);

  // The paths below the inline fast paths.
  void LockSpinThenSlow();
  void ReaderLockSlow();
  bool TryLockSlow();
  bool ReaderTryLockSlow();
  void LockSlow(const MuHowS* how, const Condition* cond, int flags);
  bool LockSlowWithDeadline(const MuHowS* how, const Condition* cond,
                            synchronization_internal::KernelTimeout t,
                            int flags);
  void LockSlowLoop(SynchWaitParams* waitp, int flags);
  void UnlockSlow(SynchWaitParams* waitp);

  // The waiter queue.
  void TryRemove(base_internal::PerThreadSynch* s);
  void Block(base_internal::PerThreadSynch* s);
  base_internal::PerThreadSynch* Wakeup(base_internal::PerThreadSynch* w);
  static void IncrementSynchSem(Mutex* mu, base_internal::PerThreadSynch* w);
  static bool DecrementSynchSem(Mutex* mu, base_internal::PerThreadSynch* w,
                                synchronization_internal::KernelTimeout t);

  // For condition variables: reacquire after a wait, and take over a
  // signalled waiter.
  void Trans(const MuHowS* how);
  void Fer(base_internal::PerThreadSynch* w);

  void Dtor();

  std::atomic<intptr_t> word_;
};

// A predicate for LockWhen, Await and their kin, evaluated by whichever
// thread holds the mutex when it matters:
//
//   bool ready = false;                    // guarded by mu
//   mu.LockWhen(olvt::Condition(&ready));  // waits until ready is true
//
//   struct Queue { bool NonEmpty() const; } q;
//   mu.Await(olvt::Condition(&q, &Queue::NonEmpty));
//
//   auto done = [&] { return n == 0; };
//   mu.Await(olvt::Condition(&done));      // a functor, by pointer
//
// A Condition only refers to its function, object and argument: they must
// outlive every wait that uses it. Its function must not throw: a thread
// that releases the mutex may evaluate it on the waiter's behalf, and an
// exception there would escape that thread's unlock in the middle of the
// release. (Evaluated by the waiting call itself, a throw releases the
// lock that call took and reaches its caller.)
class Condition {
 public:
  // Calls func(arg).
  Condition(bool (*func)(void*), void* arg);

  // Calls func(arg) with the argument's own type.
  template <typename T>
  Condition(bool (*func)(T*), T* arg);

  // Calls (object->*method)().
  template <typename T>
  Condition(T* object, bool (T::*method)());
  template <typename T>
  Condition(const T* object, bool (T::*method)() const);

  // True while *cond is true.
  explicit Condition(const bool* cond);

  // Calls (*functor)(); the functor must be callable as const and return
  // something convertible to bool.
  template <typename T, typename = decltype(!std::declval<const T&>()())>
  explicit Condition(const T* functor);

  // The condition's current value.
  bool Eval() const { return eval_(this); }

  // True only when `a` and `b` are certainly the same predicate (the same
  // function or method and argument); false may also mean "cannot tell".
  // Null pointers are equal only to each other.
  static bool GuaranteedEqual(const Condition* a, const Condition* b);

  // Always true.
  static const Condition kTrue;

 private:
  using InternalFunctionType = bool (*)(void*);
  using InternalMethodType = bool (Condition::*)();
  using InternalMethodCallerType = bool (*)(const Condition*);

  // Room for a function pointer (first word, second word zero) or a
  // member-function pointer (both words, per the Itanium ABI).
  static constexpr size_t kCallbackSize = sizeof(InternalMethodType);
  static_assert(kCallbackSize == 2 * sizeof(void*),
                "a member-function pointer is expected to take two words");

  constexpr Condition() : callback_{}, eval_(&AlwaysTrue), arg_(nullptr) {}

  template <typename T>
  void StoreCallback(T callback) {
    static_assert(sizeof(callback) <= kCallbackSize, "callback too large");
    std::memcpy(callback_, &callback, sizeof(callback));
  }
  template <typename T>
  void ReadCallback(T* callback) const {
    std::memcpy(callback, callback_, sizeof(*callback));
  }

  static bool AlwaysTrue(const Condition*) { return true; }
  static bool CallVoidPtrFunction(const Condition* c);
  template <typename T>
  static bool CastAndCallFunction(const Condition* c);
  template <typename T, typename Method>
  static bool CastAndCallMethod(const Condition* c);
  template <typename T>
  static bool CastAndCallFunctor(const Condition* c);

  char callback_[kCallbackSize];
  InternalMethodCallerType eval_;
  void* arg_;
};

// Holds `mu` exclusively for the guard's scope.
class OLVT_SCOPED_LOCKABLE MutexLock {
 public:
  explicit MutexLock(Mutex* mu) OLVT_EXCLUSIVE_LOCK_FUNCTION(mu) : mu_(mu) {
    mu_->lock();
  }
  // Locks once `cond` holds (Mutex::LockWhen).
  MutexLock(Mutex* mu, const Condition& cond) OLVT_EXCLUSIVE_LOCK_FUNCTION(mu)
      : mu_(mu) {
    mu_->LockWhen(cond);
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  ~MutexLock() OLVT_UNLOCK_FUNCTION() { mu_->unlock(); }

 private:
  Mutex* const mu_;
};

// Holds `mu` shared for the guard's scope.
class OLVT_SCOPED_LOCKABLE ReaderMutexLock {
 public:
  explicit ReaderMutexLock(Mutex* mu) OLVT_SHARED_LOCK_FUNCTION(mu) : mu_(mu) {
    mu_->lock_shared();
  }
  // Locks shared once `cond` holds (Mutex::ReaderLockWhen).
  ReaderMutexLock(Mutex* mu, const Condition& cond)
      OLVT_SHARED_LOCK_FUNCTION(mu)
      : mu_(mu) {
    mu_->ReaderLockWhen(cond);
  }
  ReaderMutexLock(const ReaderMutexLock&) = delete;
  ReaderMutexLock& operator=(const ReaderMutexLock&) = delete;
  ~ReaderMutexLock() OLVT_UNLOCK_FUNCTION() { mu_->unlock_shared(); }

 private:
  Mutex* const mu_;
};

// Holds `mu` exclusively for the guard's scope (the same as MutexLock).
class OLVT_SCOPED_LOCKABLE WriterMutexLock {
 public:
  explicit WriterMutexLock(Mutex* mu) OLVT_EXCLUSIVE_LOCK_FUNCTION(mu)
      : mu_(mu) {
    mu_->lock();
  }
  WriterMutexLock(const WriterMutexLock&) = delete;
  WriterMutexLock& operator=(const WriterMutexLock&) = delete;
  ~WriterMutexLock() OLVT_UNLOCK_FUNCTION() { mu_->unlock(); }

 private:
  Mutex* const mu_;
};

// Holds `mu` exclusively until Release() or the end of its scope. Calling
// Release() twice is fatal.
class OLVT_SCOPED_LOCKABLE ReleasableMutexLock {
 public:
  explicit ReleasableMutexLock(Mutex* mu) OLVT_EXCLUSIVE_LOCK_FUNCTION(mu)
      : mu_(mu) {
    mu_->lock();
  }
  ReleasableMutexLock(Mutex* mu, const Condition& cond)
      OLVT_EXCLUSIVE_LOCK_FUNCTION(mu)
      : mu_(mu) {
    mu_->LockWhen(cond);
  }
  ReleasableMutexLock(const ReleasableMutexLock&) = delete;
  ReleasableMutexLock& operator=(const ReleasableMutexLock&) = delete;
  ~ReleasableMutexLock() OLVT_UNLOCK_FUNCTION() {
    if (mu_ != nullptr) mu_->unlock();
  }

  void Release() OLVT_UNLOCK_FUNCTION();

 private:
  Mutex* mu_;
};

// Turns invariant checking (Mutex::EnableInvariantDebugging) on or off for
// the whole process; off at start.
void EnableMutexInvariantDebugging(bool enabled);

// What a lock-order cycle would do, were deadlock detection compiled in.
enum class OnDeadlockCycle {
  kIgnore,  // nothing
  kReport,  // log it
  kAbort,   // log it and abort
};

// Does nothing in this build: deadlock detection is compiled out.
void SetMutexDeadlockDetectionMode(OnDeadlockCycle mode);

// Contention hooks; the first registration of each wins and later ones are
// ignored. The profiler receives the cycle-clock ticks that woken lock
// waiters spent waiting; the tracers receive a short event text, the object
// and (for mutexes) the same wait.
void RegisterMutexProfiler(void (*fn)(int64_t wait_cycles));
void RegisterMutexTracer(void (*fn)(const char* msg, const void* obj,
                                    int64_t wait_cycles));
void RegisterCondVarTracer(void (*fn)(const char* msg, const void* cv));

// ----------------------------------------------------------------------
// Implementation details of the inline code above.

inline void Mutex::lock() {
  using synchronization_internal::kMuDebug;
  using synchronization_internal::kMuReader;
  using synchronization_internal::kMuWriter;
  intptr_t v = word_.load(std::memory_order_relaxed);
  if (OLVT_PREDICT_TRUE((v & (kMuWriter | kMuReader | kMuDebug)) == 0) &&
      OLVT_PREDICT_TRUE(word_.compare_exchange_strong(
          v, v | kMuWriter, std::memory_order_acquire,
          std::memory_order_relaxed))) {
    return;
  }
  LockSpinThenSlow();
}

inline bool Mutex::try_lock() {
  using synchronization_internal::kMuDebug;
  using synchronization_internal::kMuReader;
  using synchronization_internal::kMuWriter;
  intptr_t v = word_.load(std::memory_order_relaxed);
  if (OLVT_PREDICT_TRUE((v & (kMuWriter | kMuReader | kMuDebug)) == 0)) {
    return word_.compare_exchange_strong(
        v, v | kMuWriter, std::memory_order_acquire, std::memory_order_relaxed);
  }
  if (OLVT_PREDICT_FALSE((v & kMuDebug) != 0)) return TryLockSlow();
  return false;
}

inline void Mutex::unlock() {
  using synchronization_internal::kMuWriter;
  using synchronization_internal::kMuWrWait;
  intptr_t v = word_.load(std::memory_order_relaxed);
  if (OLVT_PREDICT_TRUE(UnlockFastPathAllowed(v)) &&
      OLVT_PREDICT_TRUE(word_.compare_exchange_strong(
          v, v & ~(kMuWrWait | kMuWriter), std::memory_order_release,
          std::memory_order_relaxed))) {
    return;
  }
  UnlockSlow(nullptr);
}

inline void Mutex::lock_shared() {
  using synchronization_internal::kMuDebug;
  using synchronization_internal::kMuOneReader;
  using synchronization_internal::kMuReader;
  using synchronization_internal::kMuWait;
  using synchronization_internal::kMuWriter;
  intptr_t v = word_.load(std::memory_order_relaxed);
  while (OLVT_PREDICT_TRUE((v & (kMuWriter | kMuWait | kMuDebug)) == 0)) {
    if (OLVT_PREDICT_TRUE(word_.compare_exchange_strong(
            v, (v | kMuReader) + kMuOneReader, std::memory_order_acquire,
            std::memory_order_relaxed))) {
      return;
    }
  }
  ReaderLockSlow();
}

inline bool Mutex::try_lock_shared() {
  using synchronization_internal::kMuDebug;
  using synchronization_internal::kMuOneReader;
  using synchronization_internal::kMuReader;
  using synchronization_internal::kMuWait;
  using synchronization_internal::kMuWriter;
  intptr_t v = word_.load(std::memory_order_relaxed);
  for (int attempts = 0; attempts < 5; ++attempts) {
    if ((v & (kMuWriter | kMuWait | kMuDebug)) != 0) break;
    if (word_.compare_exchange_strong(v, (v | kMuReader) + kMuOneReader,
                                      std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
      return true;
    }
  }
  if (OLVT_PREDICT_FALSE((v & kMuDebug) != 0)) return ReaderTryLockSlow();
  return false;
}

inline void Mutex::unlock_shared() {
  using synchronization_internal::kMuDebug;
  using synchronization_internal::kMuOneReader;
  using synchronization_internal::kMuReader;
  using synchronization_internal::kMuWait;
  intptr_t v = word_.load(std::memory_order_relaxed);
  while (
      OLVT_PREDICT_TRUE((v & (kMuReader | kMuWait | kMuDebug)) == kMuReader)) {
    // The last reader also clears kMuReader.
    const intptr_t clear =
        v >= 2 * kMuOneReader ? kMuOneReader : kMuOneReader | kMuReader;
    if (OLVT_PREDICT_TRUE(word_.compare_exchange_strong(
            v, v - clear, std::memory_order_release,
            std::memory_order_relaxed))) {
      return;
    }
  }
  UnlockSlow(nullptr);
}

template <typename T>
bool Condition::CastAndCallFunction(const Condition* c) {
  bool (*function)(T*);
  c->ReadCallback(&function);
  return (*function)(static_cast<T*>(c->arg_));
}

template <typename T, typename Method>
bool Condition::CastAndCallMethod(const Condition* c) {
  Method method;
  c->ReadCallback(&method);
  T* object = static_cast<T*>(c->arg_);
  return (object->*method)();
}

template <typename T>
bool Condition::CastAndCallFunctor(const Condition* c) {
  return static_cast<bool>((*static_cast<const T*>(c->arg_))());
}

template <typename T>
Condition::Condition(bool (*func)(T*), T* arg)
    : callback_{},
      eval_(&CastAndCallFunction<T>),
      arg_(const_cast<void*>(static_cast<const void*>(arg))) {
  StoreCallback(func);
}

template <typename T>
Condition::Condition(T* object, bool (T::*method)())
    : callback_{}, eval_(&CastAndCallMethod<T, bool (T::*)()>), arg_(object) {
  StoreCallback(method);
}

template <typename T>
Condition::Condition(const T* object, bool (T::*method)() const)
    : callback_{},
      eval_(&CastAndCallMethod<const T, bool (T::*)() const>),
      arg_(const_cast<void*>(static_cast<const void*>(object))) {
  StoreCallback(method);
}

template <typename T, typename>
Condition::Condition(const T* functor)
    : callback_{},
      eval_(&CastAndCallFunctor<T>),
      arg_(const_cast<void*>(static_cast<const void*>(functor))) {}

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_MUTEX_H_
