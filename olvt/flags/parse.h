// Parsing the command line into the registered flags.
//
//   int main(int argc, char* argv[]) {
//     olvt::SetProgramUsageMessage("Serves files.");
//     std::vector<char*> files = olvt::ParseCommandLine(argc, argv);
//     return files.size() > 1 ? 0 : 1;
//   }
//
// Flag arguments are --name=value, --name value (not for bool flags),
// --name and --noname (bool flags), with one or two leading dashes; "--"
// ends the flags and everything after it is positional. The help words
// --help, --helpfull, --helpshort, --helppackage, --help=substring,
// --helpmatch=substring, --helpon=file, --version and --only_check_args
// print their output and exit (status 1 for help, 0 for the other two).
// Unknown flags and bad values are reported on standard error and end the
// process with exit status 1. A parse that meets a bad value or a flag
// file it cannot read ends its report with the fixed line "ERROR: NOTE:
// command line flags are disabled in this build", which refers to the
// library's own flags below, not to the program's.
//
// The parser's own flags flagfile, fromenv, tryfromenv and undefok have no
// names in this build (nor have the logging flags of olvt/log/flags.h), so
// on the command line --flagfile=args.txt is an unknown flag. A program
// sets them with the typed set before the parse, which then reads the flag
// files (one argument per line, '#' lines skipped), the variables
// FLAGS_<name> of the environment lists, or tolerates the undefok names:
//
//   OLVT_DECLARE_FLAG(std::vector<std::string>, flagfile);  // global scope
//
// and in main, before the parse:
//
//   olvt::SetFlag(&FLAGS_flagfile, std::vector<std::string>{"args.txt"});
//   std::vector<char*> args = olvt::ParseCommandLine(argc, argv);

#ifndef OLVT_FLAGS_PARSE_H_
#define OLVT_FLAGS_PARSE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// A flag argument naming no registered flag.
struct UnrecognizedFlag {
  enum Source : int32_t {
    kOnCommandLine = 0,  // in argv
    kInFlagFile = 1,     // in a flag file or an environment list
  };
  UnrecognizedFlag(Source o, std::string_view n) : origin(o), name(n) {}

  Source origin;
  // As written, without leading dashes, '=' and value.
  std::string name;
};

// Parses argv into the registered flags. Returns argv[0] followed by the
// positional arguments (pointers into argv). Prints help and exits for the
// help words; exits with status 1 after reporting unknown flags or values
// that do not parse.
std::vector<char*> ParseCommandLine(int argc, char* argv[]);

// Parses argv, appending argv[0] and the positional arguments to
// `positional` and the unknown flags to `unrecognized` instead of
// reporting them. Still exits for the help words and for values that do
// not parse.
void ParseOlvetFlagsOnly(int argc, char* argv[], std::vector<char*>& positional,
                         std::vector<UnrecognizedFlag>& unrecognized);

// Reports each unknown flag on standard error (with spelling suggestions
// for those from argv) as a fatal usage error; does not exit.
void ReportUnrecognizedFlags(
    const std::vector<UnrecognizedFlag>& unrecognized_flags);

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_FLAGS_PARSE_H_
