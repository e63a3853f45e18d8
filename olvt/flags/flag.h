// Typed process-wide flags: define one with OLVT_FLAG, read it with
// olvt::GetFlag from any thread, write it with olvt::SetFlag, and name it
// in other files with OLVT_DECLARE_FLAG.
//
//   OLVT_FLAG(int, port, 8080, "TCP port to listen on");
//   OLVT_FLAG(std::string, greeting, "hello", "What to say first");
//
//   void Serve() {
//     int port = olvt::GetFlag(FLAGS_port);
//     olvt::SetFlag(&FLAGS_greeting, "hi");
//     std::string text = olvt::GetFlag(FLAGS_greeting);
//   }
//
// Any type with the OlvtParseFlag / OlvtUnparseFlag pair (see
// olvt/flags/marshalling.h) can be a flag type. Flags are constant
// initialised, so they can be read and written during static
// initialisation. Reading an int or bool flag is one atomic load; reading
// a string or vector flag whose value came from its default or the
// command line is lock-free once it has been read once.

#ifndef OLVT_FLAGS_FLAG_H_
#define OLVT_FLAGS_FLAG_H_

#include <new>
#include <string>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/flags/commandlineflag.h"
#include "olvt/flags/internal/flag.h"
#include "olvt/flags/internal/registry.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// A flag holding a value of type T; defined by OLVT_FLAG.
template <typename T>
using Flag = flags_internal::Flag<T>;

// The current value of `flag`.
template <typename T>
T GetFlag(const olvt::Flag<T>& flag) {
  return flag.Get();
}

// Stores `v` (converted to T) as the current value of `flag` and runs its
// change callback.
template <typename T, typename V>
void SetFlag(olvt::Flag<T>* flag, const V& v) {
  T value(v);
  flag->Set(value);
}

// The type-erased view of `flag`, for reflection.
template <typename T>
const CommandLineFlag& GetFlagReflectionHandle(const olvt::Flag<T>& flag) {
  return flag.Reflect();
}

OLVT_NAMESPACE_END
}  // namespace olvt

// OLVT_DECLARE_FLAG(type, name): names a flag defined in another file.
#define OLVT_DECLARE_FLAG(Type, name) extern ::olvt::Flag<Type> FLAGS_##name

// OLVT_FLAG(type, name, default_value, help): defines the flag FLAGS_name,
// the marker FLAGS_noname that reserves its negated spelling, and the
// classes OlvtFlagHelpGenForname and OlvtFlagDefaultGenForname that hold
// its help text and construct its default, and registers the flag under
// its name and the defining file (__FILE__) at start-up, so that the
// command-line parser and reflection find it.
#define OLVT_FLAG(Type, name, default_value, help)                            \
  struct OlvtFlagHelpGenFor##name {                                           \
    static constexpr const char* Text() { return help; }                      \
  };                                                                          \
  struct OlvtFlagDefaultGenFor##name {                                        \
    Type value = default_value;                                               \
    static void Gen(void* dst) {                                              \
      ::new (dst) Type(OlvtFlagDefaultGenFor##name{}.value);                  \
    }                                                                         \
  };                                                                          \
  OLVT_CONST_INIT ::olvt::Flag<Type> FLAGS_##name(                            \
      #name, #Type, __FILE__,                                                 \
      ::olvt::flags_internal::HelpArg(OlvtFlagHelpGenFor##name::Text()),      \
      &OlvtFlagDefaultGenFor##name::Gen);                                     \
  extern bool FLAGS_no##name;                                                 \
  [[maybe_unused]] bool FLAGS_no##name = false;                               \
  [[maybe_unused]] static const bool OlvtFlagRegistrarFor##name =             \
      ::olvt::flags_internal::RegisterCommandLineFlag(FLAGS_##name.Reflect(), \
                                                      __FILE__)

#endif  // OLVT_FLAGS_FLAG_H_
