// Release and platform configuration shared by every Olvet header.
//
// Every public name lives in namespace olvt inside the release's inline
// namespace, so that two releases can be linked into one program without
// clashing. Write a header or source file like this:
//
//   namespace olvt {
//   OLVT_NAMESPACE_BEGIN
//   namespace base_internal { ... }
//   OLVT_NAMESPACE_END
//   }  // namespace olvt
//
// C-linkage hooks carry the release in their link symbol instead, and are
// declared with OLVT_ATTRIBUTE_VISIBILITY_DEFAULT (olvt/base/attributes.h):
//
//   extern "C" OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void
//   OLVT_INTERNAL_C_SYMBOL(OlvtInternalSpinLockDelay)(...);

#ifndef OLVT_BASE_CONFIG_H_
#define OLVT_BASE_CONFIG_H_

// The release date, which names the inline namespace and the hook suffix.
// It is the one place the release is written: the build reads the project
// version from this line too.
#define OLVT_LTS_RELEASE_VERSION 20250814

#define OLVT_INTERNAL_TOKEN_CONCAT_IMPL(a, b) a##b
#define OLVT_INTERNAL_TOKEN_CONCAT(a, b) OLVT_INTERNAL_TOKEN_CONCAT_IMPL(a, b)

// lts_ followed by the release date: the inline namespace of this release.
#define OLVT_OPTION_INLINE_NAMESPACE_NAME \
  OLVT_INTERNAL_TOKEN_CONCAT(lts_, OLVT_LTS_RELEASE_VERSION)

#define OLVT_NAMESPACE_BEGIN \
  inline namespace OLVT_OPTION_INLINE_NAMESPACE_NAME {
#define OLVT_NAMESPACE_END }

// The link name of a C-linkage hook: the name followed by _lts_ and the
// release date.
#define OLVT_INTERNAL_C_SYMBOL(name)                                  \
  OLVT_INTERNAL_TOKEN_CONCAT(OLVT_INTERNAL_TOKEN_CONCAT(name, _lts_), \
                             OLVT_LTS_RELEASE_VERSION)

#define OLVT_INTERNAL_STRINGIFY_IMPL(x) #x
#define OLVT_INTERNAL_STRINGIFY(x) OLVT_INTERNAL_STRINGIFY_IMPL(x)

// The same two names as string literals, for code that looks symbols up by
// name (dlsym, symbol tables): OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalX)
// is the link name of the hook OlvtInternalX.
#define OLVT_OPTION_INLINE_NAMESPACE_STRING \
  OLVT_INTERNAL_STRINGIFY(OLVT_OPTION_INLINE_NAMESPACE_NAME)
#define OLVT_INTERNAL_C_SYMBOL_STRING(name) \
  OLVT_INTERNAL_STRINGIFY(OLVT_INTERNAL_C_SYMBOL(name))

#if __cplusplus < 201703L
#error "Olvet needs C++17 or later"
#endif

#if !defined(__linux__)
#error "Olvet is built for Linux kernels (the Tovane OS and its build hosts)"
#endif

#endif  // OLVT_BASE_CONFIG_H_
