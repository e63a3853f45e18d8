// The out-of-line part of olvt::CommandLineFlag: the program-write parse.

#include "olvt/flags/commandlineflag.h"

#include <string>
#include <string_view>

namespace olvt {
OLVT_NAMESPACE_BEGIN

bool CommandLineFlag::ParseFrom(std::string_view value, std::string* error) {
  return ParseFrom(value, flags_internal::kSetValue,
                   flags_internal::kFromProgram, *error);
}

OLVT_NAMESPACE_END
}  // namespace olvt
