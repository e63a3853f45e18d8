// Compiler attributes and hints used across Olvet, each with a fallback for
// compilers that lack it.
//
//   OLVT_CONST_INIT static olvt::base_internal::SpinLock lock(
//       olvt::base_internal::kSchedKernelOnly);
//   if (OLVT_PREDICT_FALSE(broken)) { ... }

#ifndef OLVT_BASE_ATTRIBUTES_H_
#define OLVT_BASE_ATTRIBUTES_H_

#include "olvt/base/config.h"

#ifdef __has_attribute
#define OLVT_HAVE_ATTRIBUTE(x) __has_attribute(x)
#else
#define OLVT_HAVE_ATTRIBUTE(x) 0
#endif

#ifdef __has_cpp_attribute
#define OLVT_HAVE_CPP_ATTRIBUTE(x) __has_cpp_attribute(x)
#else
#define OLVT_HAVE_CPP_ATTRIBUTE(x) 0
#endif

// A weak definition, which a definition in the application replaces.
#if OLVT_HAVE_ATTRIBUTE(weak)
#define OLVT_ATTRIBUTE_WEAK __attribute__((weak))
#else
#define OLVT_ATTRIBUTE_WEAK
#endif

// Exports the declared entity from a shared library whatever visibility the
// translation unit was compiled with (-fvisibility=hidden, say).
//
// Every hook that an application may define is declared with it: the
// definition takes the declaration's default visibility, so it is exported
// and replaces the libraries' weak one even in a translation unit compiled
// with -fvisibility=hidden. A C-linkage hook also takes its link name from
// OLVT_INTERNAL_C_SYMBOL:
//
//   extern "C" OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void
//   OLVT_INTERNAL_C_SYMBOL(OlvtInternalSpinLockDelay)(...);
#if OLVT_HAVE_ATTRIBUTE(visibility)
#define OLVT_ATTRIBUTE_VISIBILITY_DEFAULT __attribute__((visibility("default")))
#else
#define OLVT_ATTRIBUTE_VISIBILITY_DEFAULT
#endif

// printf-style argument checking: the format is argument `fmt`, the values
// start at argument `first` (counting `this` in member functions).
#if OLVT_HAVE_ATTRIBUTE(format)
#define OLVT_PRINTF_ATTRIBUTE(fmt, first) \
  __attribute__((__format__(__printf__, fmt, first)))
#else
#define OLVT_PRINTF_ATTRIBUTE(fmt, first)
#endif

#if OLVT_HAVE_ATTRIBUTE(noinline)
#define OLVT_ATTRIBUTE_NOINLINE __attribute__((noinline))
#else
#define OLVT_ATTRIBUTE_NOINLINE
#endif

#if OLVT_HAVE_ATTRIBUTE(always_inline)
#define OLVT_ATTRIBUTE_ALWAYS_INLINE __attribute__((always_inline))
#else
#define OLVT_ATTRIBUTE_ALWAYS_INLINE
#endif

#if OLVT_HAVE_ATTRIBUTE(cold)
#define OLVT_ATTRIBUTE_COLD __attribute__((cold))
#else
#define OLVT_ATTRIBUTE_COLD
#endif

// Refuses to compile a static whose initialisation is not constant, so that
// it is usable before any static constructor has run.
#if OLVT_HAVE_CPP_ATTRIBUTE(clang::require_constant_initialization)
#define OLVT_CONST_INIT [[clang::require_constant_initialization]]
#else
#define OLVT_CONST_INIT
#endif

#define OLVT_PREDICT_TRUE(x) (__builtin_expect(false || (x), true))
#define OLVT_PREDICT_FALSE(x) (__builtin_expect(false || (x), false))

#define OLVT_INTERNAL_UNREACHABLE() __builtin_unreachable()

#endif  // OLVT_BASE_ATTRIBUTES_H_
