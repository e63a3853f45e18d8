// The help words of the command line (help, helpfull, helpshort,
// helppackage, helpmatch, helpon, version, only_check_args), the help mode
// they select, and the help output: a text listing of the registered flags
// grouped by package and file and wrapped at 80 columns, or an XML
// document.

#ifndef OLVT_FLAGS_INTERNAL_USAGE_H_
#define OLVT_FLAGS_INTERNAL_USAGE_H_

#include <ostream>
#include <string>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/flags/commandlineflag.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {

enum class HelpMode : int {
  kHelpOff = 0,
  kHelpImportant = 1,      // --help
  kHelpShort = 2,          // --helpshort
  kHelpFull = 3,           // --helpfull, and every failed parse
  kHelpPackage = 4,        // --helppackage
  kHelpMatch = 5,          // --help=text, --helpmatch, --helpon
  kHelpVersion = 6,        // --version
  kHelpOnlyCheckArgs = 7,  // --only_check_args
};

enum class HelpFormat : int { kFormatText = 0, kFormatXml = 1 };

// Whether `name` (with `value`, the text after '=') is a help word; if so,
// records its mode (and match text).
bool DeduceUsageFlags(std::string_view name, std::string_view value);

// Prints the output of the current help mode to `out` and returns the mode.
HelpMode HandleUsageFlags(std::ostream& out,
                          std::string_view program_usage_message);

// Returns for kHelpOff; exits with status 0 for version and
// only_check_args, with status 1 for every other mode.
void MaybeExit(HelpMode mode);

// Lists the flags whose file name contains `filter` (all when it is empty).
void FlagsHelp(std::ostream& out, std::string_view filter, HelpFormat format,
               std::string_view program_usage_message);

// One flag's entry; prints nothing in the XML form.
void FlagHelp(std::ostream& out, const CommandLineFlag& flag,
              HelpFormat format = HelpFormat::kFormatText);

void SetFlagsHelpMode(HelpMode mode);
HelpMode GetFlagsHelpMode();
void SetFlagsHelpFormat(HelpFormat format);
HelpFormat GetFlagsHelpFormat();
void SetFlagsHelpMatchSubstr(std::string_view substr);
std::string GetFlagsHelpMatchSubstr();

}  // namespace flags_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_FLAGS_INTERNAL_USAGE_H_
