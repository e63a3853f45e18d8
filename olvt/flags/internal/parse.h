// The parser's internals: the unknown-flag policies, the parse steps, the
// record of flags set by the last parse, the spelling hints, and the four
// flags that steer the parser (flag files, environment lists, tolerated
// unknown names).

#ifndef OLVT_FLAGS_INTERNAL_PARSE_H_
#define OLVT_FLAGS_INTERNAL_PARSE_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "olvt/base/config.h"
#include "olvt/flags/flag.h"
#include "olvt/flags/internal/usage.h"
#include "olvt/flags/parse.h"

// Flag files to read next (each line an argument); environment lists whose
// values come from the variables FLAGS_<name> (a missing one is an error
// for fromenv, skipped for tryfromenv); unknown names not to report.
// They are not registered, so only a program can set them, before a parse.
extern ::olvt::Flag<std::vector<std::string>> FLAGS_flagfile;
extern ::olvt::Flag<std::vector<std::string>> FLAGS_fromenv;
extern ::olvt::Flag<std::vector<std::string>> FLAGS_tryfromenv;
extern ::olvt::Flag<std::vector<std::string>> FLAGS_undefok;

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {

enum class UsageFlagsAction : int { kActOnUsageFlags = 0, kSkipUsageFlags = 1 };
enum class OnUndefinedFlag : int {
  kUnknownIgnore = 0,
  kUnknownReport = 1,
  kUnknownReportAndExit = 2,
};

// The whole parse: the loop, the report of unknown flags under `policy`
// (with exit status 1 after printing the help to `error_help_output` when
// the policy says exit), then the help mode's exit.
std::vector<char*> ParseCommandLineImpl(int argc, char* argv[],
                                        UsageFlagsAction usage_flag_action,
                                        OnUndefinedFlag undef_flag_action,
                                        std::ostream& error_help_output);

// The parse loop. Returns kHelpFull when anything failed (after the note on
// standard error), else the help mode after printing its output
// (kActOnUsageFlags) or kHelpOff (kSkipUsageFlags).
HelpMode ParseOlvetFlagsOnlyImpl(int argc, char* argv[],
                                 std::vector<char*>& positional,
                                 std::vector<UnrecognizedFlag>& unrecognized,
                                 UsageFlagsAction usage_flag_action);

// Whether the last parse set the flag `name`. Fatal before any parse.
bool WasPresentOnCommandLine(std::string_view name);

// Registered names (and "no" forms of bool flags, and undefok names)
// nearest to `name` by edit distance.
std::vector<std::string> GetMisspellingHints(std::string_view name);

// At most this many flag files and environment lists are open at once;
// a deeper nesting is a usage error (it can only come from a file that
// names itself).
inline constexpr size_t kMaxArgumentLevels = 64;

}  // namespace flags_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_FLAGS_INTERNAL_PARSE_H_
