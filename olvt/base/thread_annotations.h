// Clang thread-safety annotations: they let -Wthread-safety check which lock
// guards which data. Other compilers ignore them.
//
//   olvt::base_internal::SpinLock lock;
//   int count OLVT_GUARDED_BY(lock);

#ifndef OLVT_BASE_THREAD_ANNOTATIONS_H_
#define OLVT_BASE_THREAD_ANNOTATIONS_H_

#include "olvt/base/attributes.h"

#if OLVT_HAVE_ATTRIBUTE(guarded_by)
// Each macro below expands through this one, so the single guarded_by test switches the whole
// family on or off together.
#define OLVT_INTERNAL_THREAD_ANNOTATION(x) __attribute__((x))
#else
// The argument is discarded unparsed, so a misspelled lock name compiles here and only fails where
// the attributes exist.
#define OLVT_INTERNAL_THREAD_ANNOTATION(x)
#endif

#define OLVT_GUARDED_BY(x) OLVT_INTERNAL_THREAD_ANNOTATION(guarded_by(x))
// Covers the data a pointer points to; the pointer itself needs OLVT_GUARDED_BY as well.
#define OLVT_PT_GUARDED_BY(x) OLVT_INTERNAL_THREAD_ANNOTATION(pt_guarded_by(x))
#define OLVT_LOCKABLE OLVT_INTERNAL_THREAD_ANNOTATION(lockable)
#define OLVT_SCOPED_LOCKABLE OLVT_INTERNAL_THREAD_ANNOTATION(scoped_lockable)
// The caller must already hold the locks and still holds them on return.
#define OLVT_EXCLUSIVE_LOCKS_REQUIRED(...) \
  OLVT_INTERNAL_THREAD_ANNOTATION(exclusive_locks_required(__VA_ARGS__))
#define OLVT_LOCKS_EXCLUDED(...) \
  OLVT_INTERNAL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// Without arguments, on a method of an OLVT_LOCKABLE class, the lock meant is the object itself.
#define OLVT_EXCLUSIVE_LOCK_FUNCTION(...) \
  OLVT_INTERNAL_THREAD_ANNOTATION(exclusive_lock_function(__VA_ARGS__))
#define OLVT_UNLOCK_FUNCTION(...) \
  OLVT_INTERNAL_THREAD_ANNOTATION(unlock_function(__VA_ARGS__))
#define OLVT_ASSERT_EXCLUSIVE_LOCK(...) \
  OLVT_INTERNAL_THREAD_ANNOTATION(assert_exclusive_lock(__VA_ARGS__))
#define OLVT_SHARED_LOCKS_REQUIRED(...) \
  OLVT_INTERNAL_THREAD_ANNOTATION(shared_locks_required(__VA_ARGS__))
#define OLVT_SHARED_LOCK_FUNCTION(...) \
  OLVT_INTERNAL_THREAD_ANNOTATION(shared_lock_function(__VA_ARGS__))
// The first argument is the return value that means success: with (true, mu), mu counts as held
// only where the result tested true.
#define OLVT_EXCLUSIVE_TRYLOCK_FUNCTION(...) \
  OLVT_INTERNAL_THREAD_ANNOTATION(exclusive_trylock_function(__VA_ARGS__))
#define OLVT_SHARED_TRYLOCK_FUNCTION(...) \
  OLVT_INTERNAL_THREAD_ANNOTATION(shared_trylock_function(__VA_ARGS__))
#define OLVT_ASSERT_SHARED_LOCK(...) \
  OLVT_INTERNAL_THREAD_ANNOTATION(assert_shared_lock(__VA_ARGS__))
// Switches off checking inside the function's body only.
#define OLVT_NO_THREAD_SAFETY_ANALYSIS \
  OLVT_INTERNAL_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // OLVT_BASE_THREAD_ANNOTATIONS_H_
