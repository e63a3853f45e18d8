// The program usage message: the one-paragraph description of the program
// that help output prints first. Set it once, before parsing the command
// line.
//
//   olvt::SetProgramUsageMessage("Copies files. Usage: tool SRC DST");
//   std::string_view text = olvt::ProgramUsageMessage();

#ifndef OLVT_FLAGS_USAGE_H_
#define OLVT_FLAGS_USAGE_H_

#include <string_view>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// Stores a copy of `message`. A second call ends the process with the
// FATAL message "SetProgramUsageMessage() called twice.", even when the
// text is the same.
void SetProgramUsageMessage(std::string_view message);

// The stored message, or "Warning: SetProgramUsageMessage() never called".
// The text never changes once set, so the view stays valid.
std::string_view ProgramUsageMessage();

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_FLAGS_USAGE_H_
