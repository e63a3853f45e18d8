// The help words, the help state, and the text and XML help output.

#include "olvt/flags/internal/usage.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "olvt/flags/internal/flag.h"
#include "olvt/flags/internal/program_name.h"
#include "olvt/flags/internal/registry.h"
#include "olvt/flags/usage_config.h"
#include "olvt/strings/str_cat.h"
#include "olvt/strings/str_split.h"
#include "olvt/synchronization/mutex.h"

// One-byte objects that reserve the help words' names, so that no
// application flag can take them.
[[maybe_unused]] bool FLAGS_help = false;
[[maybe_unused]] bool FLAGS_helpfull = false;
[[maybe_unused]] bool FLAGS_helpshort = false;
[[maybe_unused]] bool FLAGS_helppackage = false;
[[maybe_unused]] bool FLAGS_version = false;
[[maybe_unused]] bool FLAGS_only_check_args = false;
[[maybe_unused]] bool FLAGS_helpon = false;
[[maybe_unused]] bool FLAGS_helpmatch = false;

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {
namespace {

// Help output lines are wrapped to this width.
constexpr size_t kMaxLineLength = 80;

// The closing hint of every text listing.
constexpr char kHelpHint[] =
    "Try --helpfull to get a list of all flags or --help=substring shows "
    "help for flags which include specified substring in either in the "
    "name, or description or path.\n";

// The fields change only under `mu`, and each accessor below takes the lock once for one field.
// Mode and match text are therefore stored in two separate steps, and a reader that needs both
// fetches them one after the other.
struct HelpState {
  olvt::Mutex mu;
  HelpMode mode = HelpMode::kHelpOff;
  HelpFormat format = HelpFormat::kFormatText;
  std::string match;
};

// The state is allocated on first use and never deleted, so it can still be used by code that runs
// while std::exit destroys static objects.
HelpState& GetHelpState() {
  static HelpState* state = new HelpState;
  return *state;
}

// Writes words, wrapping lines at the maximum length. A token longer than
// the room left goes on a line of its own.
class FlagHelpPrettyPrinter {
 public:
  FlagHelpPrettyPrinter(size_t max_line_len, size_t min_line_len,
                        size_t wrapped_line_indent, std::ostream& out)
      : out_(out),
        max_line_len_(max_line_len),
        min_line_len_(min_line_len),
        wrapped_line_indent_(wrapped_line_indent) {}

  // Without `wrap_line` the whole text is one token and its blanks are kept, so a value with
  // spaces is never broken across lines. With it, the text is cut at line breaks and then at
  // blanks, and runs of blanks shrink to a single space.
  void Write(std::string_view str, bool wrap_line = false) {
    if (str.empty()) return;
    std::vector<std::string_view> tokens;
    if (wrap_line) {
      bool first_line = true;
      for (std::string_view line :
           olvt::StrSplit(str, olvt::ByAnyChar("\n\r"))) {
        // Breaks before the first word are dropped. After that each one counts, so "a\n\nb"
        // becomes a, break, break, b and prints an empty line between the words.
        if (!first_line && !tokens.empty()) tokens.push_back(kLineBreak);
        first_line = false;
        for (std::string_view token :
             olvt::StrSplit(line, olvt::ByAnyChar(" \t"), olvt::SkipEmpty())) {
          tokens.push_back(token);
        }
      }
    } else {
      tokens.push_back(str);
    }
    for (std::string_view token : tokens) {
      // The address is compared, not the characters, so an unwrapped text that happens to be "\n"
      // is still printed as an ordinary token.
      if (token.data() == kLineBreak.data()) {
        EndLine();
        continue;
      }
      // The space before the token is not in the sum, hence `>=`: at width 80 with 75 columns
      // used, a token of 4 still fits (75 + 1 + 4 = 80), while one of 5 starts a new line. The
      // test for a started line keeps an overlong token from producing an empty line first.
      if (line_len_ != 0 && line_len_ + token.size() >= max_line_len_) {
        EndLine();
      }
      if (line_len_ == 0) {
        StartLine();
      } else {
        out_ << ' ';
        ++line_len_;
      }
      out_ << token;
      line_len_ += token.size();
    }
  }

  // Zero marks the next line as not started, so its indent is written only when a token arrives.
  // Two calls in a row thus leave an empty line without trailing spaces.
  void EndLine() {
    out_ << '\n';
    line_len_ = 0;
  }

 private:
  static constexpr std::string_view kLineBreak = "\n";

  // Only the first line a printer ever starts gets the plain indent; later ones get the extra
  // indent too, even after an explicit EndLine. With 4 and 2, as in FlagHelp, the indents are 4,
  // then 6, so each flag entry needs a printer of its own.
  void StartLine() {
    size_t indent = min_line_len_;
    if (first_line_) {
      first_line_ = false;
    } else {
      indent += wrapped_line_indent_;
    }
    out_ << std::string(indent, ' ');
    line_len_ = indent;
  }

  std::ostream& out_;
  const size_t max_line_len_;
  // Used as the indent of the first line, not as a lower limit on line length.
  const size_t min_line_len_;
  const size_t wrapped_line_indent_;
  // Columns used on the current line, indent included; 0 while nothing has been written on it.
  size_t line_len_ = 0;
  bool first_line_ = true;
};

// Markup characters become entities, and tab, newline, vertical tab and form feed become a space.
// Other bytes below 0x20, carriage return among them, are dropped: "a<b\tc" gives "a&lt;b c".
std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\t':
      case '\n':
      case '\v':
      case '\f':
        out += ' ';
        break;
      default:
        // The cast matters where char is signed: bytes from 0x80 up would be negative there, and
        // UTF-8 text would lose them.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
        break;
    }
  }
  return out;
}

// Only the text is escaped; `tag` is written as it stands and must already be a valid element
// name.
void XmlElement(std::ostream& out, std::string_view tag,
                std::string_view text) {
  out << '<' << tag << '>' << XmlEscape(text) << "</" << tag << '>';
}

using FlagFilter = std::function<bool(const CommandLineFlag&)>;

// Prints the heading, collects the accepted flags by package and file, then prints the groups. In
// XML the groups add nothing, because FlagHelp returns early for that format, so the document
// holds just the program name and the usage text.
void FlagsHelpImpl(std::ostream& out, const FlagFilter& filter,
                   HelpFormat format, std::string_view usage) {
  if (format == HelpFormat::kFormatText) {
    out << ShortProgramInvocationName() << ": " << usage << "\n\n";
  } else {
    out << "<?xml version=\"1.0\"?>\n"
        << "<!-- This output should be used with care. We do not report type "
           "names for flags with user defined types -->\n"
        << "<!-- Prefer flag only_check_args for validating flag inputs -->\n"
        << "<AllFlags>\n";
    XmlElement(out, "program", ShortProgramInvocationName());
    out << '\n';
    XmlElement(out, "usage", usage);
    out << '\n';
  }

  // package -> file -> flags, in byte order of both names.
  std::map<std::string,
           std::map<std::string, std::vector<const CommandLineFlag*>>>
      by_package;
  const std::string_view stripped(kStrippedFlagHelp);
  // The visitor only collects pointers. Printing waits until the visit is over, so no flag values
  // are read and no output is written while the registry is being walked.
  ForEachFlag([&](CommandLineFlag& flag) {
    // The filter comes last, so it is never asked about retired flags or those whose help text was
    // stripped.
    if (flag.IsRetired() || flag.Help() == stripped || !filter(flag)) return;
    std::string file = flag.Filename();
    std::string::size_type slash = file.find_last_of("/\\");
    // The package keeps its trailing slash: "a/b/c.cc" belongs to "a/b/". A file without a
    // directory gets the empty package, which sorts first.
    std::string package =
        slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    by_package[package][file].push_back(&flag);
  });

  bool first_package = true;
  for (auto& [package, files] : by_package) {
    if (format == HelpFormat::kFormatText && !first_package) out << "\n\n";
    first_package = false;
    bool first_file = true;
    for (auto& [file, flags] : files) {
      if (format == HelpFormat::kFormatText) {
        if (!first_file) out << "\n";
        out << "  Flags from " << file << ":\n";
      }
      first_file = false;
      // The order of the visit can't be relied on here: flags registered after the registry was
      // frozen come last, in hash order.
      std::sort(flags.begin(), flags.end(),
                [](const CommandLineFlag* a, const CommandLineFlag* b) {
                  return a->Name() < b->Name();
                });
      for (const CommandLineFlag* flag : flags) FlagHelp(out, *flag, format);
    }
  }

  if (format == HelpFormat::kFormatText) {
    FlagHelpPrettyPrinter printer(kMaxLineLength, 0, 0, out);
    // The trailing break in this message ends its line, so the EndLine below adds an empty line
    // before the hint. When flags were listed, the last entry has ended its own line and the same
    // call has the same effect.
    if (by_package.empty()) printer.Write("No flags matched.\n", true);
    printer.EndLine();
    printer.Write(kHelpHint, true);
  } else {
    out << "</AllFlags>\n";
  }
}

// Passes flags of files that the configuration's filter for a mode accepts.
FlagFilter FileFilter(std::function<bool(std::string_view)> file_filter) {
  // The filter is captured by value because the returned function outlives this call. An unset
  // filter rejects every flag; calling it would throw std::bad_function_call.
  return [file_filter](const CommandLineFlag& flag) {
    return file_filter && file_filter(flag.Filename());
  };
}

}  // namespace

// Builds an entry such as `--name (help text); default: 3;`. Only the help text may be split at
// blanks; the name and the values each stay in one piece.
void FlagHelp(std::ostream& out, const CommandLineFlag& flag,
              HelpFormat format) {
  if (format != HelpFormat::kFormatText) return;
  FlagHelpPrettyPrinter printer(kMaxLineLength, 4, 2, out);
  printer.Write(olvt::StrCat("--", flag.Name()));
  printer.Write(olvt::StrCat("(", flag.Help(), ");"), true);

  std::string dflt = flag.DefaultValue();
  std::string curr = flag.CurrentValue();
  // The texts are compared, not whether the flag was ever set, so a flag set back to its default
  // shows no "currently" part.
  const bool modified = dflt != curr;
  // Quotes make an empty string or outer blanks visible. They are added after the comparison and
  // to both values alike.
  if (flag.IsOfType<std::string>()) {
    dflt = olvt::StrCat("\"", dflt, "\"");
    curr = olvt::StrCat("\"", curr, "\"");
  }
  printer.Write(olvt::StrCat("default: ", dflt, ";"));
  if (modified) printer.Write(olvt::StrCat("currently: ", curr, ";"));
  printer.EndLine();
}

void FlagsHelp(std::ostream& out, std::string_view filter, HelpFormat format,
               std::string_view program_usage_message) {
  std::string text(filter);
  FlagsHelpImpl(
      out,
      [text](const CommandLineFlag& flag) {
        // An empty text is found at position 0 of every name, which is how the full listing
        // accepts all flags.
        return flag.Filename().find(text) != std::string::npos;
      },
      format, program_usage_message);
}

// Chooses a filter for the current mode and prints through FlagsHelpImpl. The returned mode is
// what MaybeExit expects, since this function itself never ends the process.
HelpMode HandleUsageFlags(std::ostream& out,
                          std::string_view program_usage_message) {
  const FlagsUsageConfig config = GetUsageConfig();
  const HelpFormat format = GetFlagsHelpFormat();
  switch (GetFlagsHelpMode()) {
    case HelpMode::kHelpImportant:
      FlagsHelpImpl(out, FileFilter(config.help_filter), format,
                    program_usage_message);
      break;
    case HelpMode::kHelpShort:
      FlagsHelpImpl(out, FileFilter(config.helpshort_filter), format,
                    program_usage_message);
      break;
    case HelpMode::kHelpPackage:
      FlagsHelpImpl(out, FileFilter(config.helppackage_filter), format,
                    program_usage_message);
      break;
    case HelpMode::kHelpFull:
      FlagsHelp(out, "", format, program_usage_message);
      break;
    case HelpMode::kHelpMatch: {
      std::string match = GetFlagsHelpMatchSubstr();
      // An empty match text, as from a bare "helpmatch", gives the full listing in the configured
      // format. A non-empty one is always listed as text.
      if (match.empty()) {
        FlagsHelp(out, "", format, program_usage_message);
        break;
      }
      FlagsHelpImpl(
          out,
          [match](const CommandLineFlag& flag) {
            return flag.Name().find(match) != std::string_view::npos ||
                   flag.Filename().find(match) != std::string::npos ||
                   flag.Help().find(match) != std::string::npos;
          },
          HelpFormat::kFormatText, program_usage_message);
      break;
    }
    case HelpMode::kHelpVersion:
      // The version callback may be unset, in which case nothing is printed.
      if (config.version_text) out << config.version_text();
      break;
    case HelpMode::kHelpOff:
    case HelpMode::kHelpOnlyCheckArgs:
      break;
  }
  return GetFlagsHelpMode();
}

void MaybeExit(HelpMode mode) {
  switch (mode) {
    case HelpMode::kHelpOff:
      return;
    case HelpMode::kHelpVersion:
    case HelpMode::kHelpOnlyCheckArgs:
      std::exit(0);
    // Every mode not named above ends here, so a newly added mode exits with status 1 unless it
    // gets its own case.
    default:
      std::exit(1);
  }
}

// Names must match exactly; the "help" prefix merely groups the comparisons. For an unknown name
// such as "helpxyz" the state stays as it was, and the caller can treat it as an ordinary flag.
bool DeduceUsageFlags(std::string_view name, std::string_view value) {
  if (name.substr(0, 4) == "help") {
    if (name == "help") {
      if (value.empty()) {
        SetFlagsHelpMode(HelpMode::kHelpImportant);
      } else {
        SetFlagsHelpMode(HelpMode::kHelpMatch);
        SetFlagsHelpMatchSubstr(value);
      }
      return true;
    }
    if (name == "helpmatch") {
      SetFlagsHelpMode(HelpMode::kHelpMatch);
      SetFlagsHelpMatchSubstr(value);
      return true;
    }
    if (name == "helpon") {
      SetFlagsHelpMode(HelpMode::kHelpMatch);
      // The slash and dot tie the text to a whole file stem: "tool" becomes "/tool.", which is
      // found in "src/tool.cc" but not in "src/mytool.cc" or "src/tool_test.cc".
      SetFlagsHelpMatchSubstr(olvt::StrCat("/", value, "."));
      return true;
    }
    if (name == "helpfull") {
      SetFlagsHelpMode(HelpMode::kHelpFull);
      return true;
    }
    if (name == "helpshort") {
      SetFlagsHelpMode(HelpMode::kHelpShort);
      return true;
    }
    if (name == "helppackage") {
      SetFlagsHelpMode(HelpMode::kHelpPackage);
      return true;
    }
    return false;
  }
  if (name == "version") {
    SetFlagsHelpMode(HelpMode::kHelpVersion);
    return true;
  }
  if (name == "only_check_args") {
    SetFlagsHelpMode(HelpMode::kHelpOnlyCheckArgs);
    return true;
  }
  return false;
}

// The last call wins, and a match text stored earlier stays in place.
void SetFlagsHelpMode(HelpMode mode) {
  HelpState& state = GetHelpState();
  olvt::MutexLock lock(&state.mu);
  state.mode = mode;
}

HelpMode GetFlagsHelpMode() {
  HelpState& state = GetHelpState();
  olvt::MutexLock lock(&state.mu);
  return state.mode;
}

void SetFlagsHelpFormat(HelpFormat format) {
  HelpState& state = GetHelpState();
  olvt::MutexLock lock(&state.mu);
  state.format = format;
}

HelpFormat GetFlagsHelpFormat() {
  HelpState& state = GetHelpState();
  olvt::MutexLock lock(&state.mu);
  return state.format;
}

void SetFlagsHelpMatchSubstr(std::string_view substr) {
  HelpState& state = GetHelpState();
  olvt::MutexLock lock(&state.mu);
  state.match = std::string(substr);
}

std::string GetFlagsHelpMatchSubstr() {
  HelpState& state = GetHelpState();
  olvt::MutexLock lock(&state.mu);
  // The returned copy is made before the lock is released, so a later setter can't change it.
  return state.match;
}

}  // namespace flags_internal
OLVT_NAMESPACE_END
}  // namespace olvt
