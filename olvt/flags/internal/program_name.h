// The program invocation name: argv[0] as the command-line parser saw it,
// kept for help texts and the default usage filters.
//
//   olvt::flags_internal::SetProgramInvocationName("/usr/bin/tool");
//   std::string s = olvt::flags_internal::ShortProgramInvocationName();
//   // s == "tool"

#ifndef OLVT_FLAGS_INTERNAL_PROGRAM_NAME_H_
#define OLVT_FLAGS_INTERNAL_PROGRAM_NAME_H_

#include <string>
#include <string_view>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {

// The stored name, or "UNKNOWN" before any was set.
std::string ProgramInvocationName();

// The stored name after its last '/' or '\' (all of it when it has
// neither), or "UNKNOWN" before any was set.
std::string ShortProgramInvocationName();

// Stores a copy of `name`, replacing an earlier one.
void SetProgramInvocationName(std::string_view name);

}  // namespace flags_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_FLAGS_INTERNAL_PROGRAM_NAME_H_
