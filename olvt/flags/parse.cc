// The command-line parser: argument levels (argv, flag files, environment
// lists), the flag grammar and value deduction, the built-in parser flags,
// unknown-flag reports with spelling hints, and the exit decision.

#include "olvt/flags/parse.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/scope_guard.h"
#include "olvt/base/log_severity.h"
#include "olvt/flags/commandlineflag.h"
#include "olvt/flags/internal/flag.h"
#include "olvt/flags/internal/parse.h"
#include "olvt/flags/internal/private_handle_accessor.h"
#include "olvt/flags/internal/program_name.h"
#include "olvt/flags/internal/registry.h"
#include "olvt/flags/internal/usage.h"
#include "olvt/flags/reflection.h"
#include "olvt/flags/usage.h"
#include "olvt/flags/usage_config.h"
#include "olvt/strings/internal/damerau_levenshtein_distance.h"
#include "olvt/strings/str_cat.h"
#include "olvt/strings/str_join.h"
#include "olvt/synchronization/mutex.h"

// The built-in flags: empty names, stripped help, empty lists by default.
#define OLVT_INTERNAL_BUILTIN_LIST_FLAG(name)                               \
  struct OlvtFlagHelpGenFor##name {                                         \
    static std::string NonConst() {                                         \
      return std::string(::olvt::flags_internal::kStrippedFlagHelp);        \
    }                                                                       \
  };                                                                        \
  struct OlvtFlagDefaultGenFor##name {                                      \
    static void Gen(void* storage) {                                        \
      ::new (storage) std::vector<std::string>();                           \
    }                                                                       \
  };                                                                        \
  OLVT_CONST_INIT ::olvt::Flag<std::vector<std::string>> FLAGS_##name(      \
      "", "", "",                                                           \
      ::olvt::flags_internal::HelpArg(&OlvtFlagHelpGenFor##name::NonConst), \
      &OlvtFlagDefaultGenFor##name::Gen);                                   \
  extern bool FLAGS_no##name;                                               \
  [[maybe_unused]] bool FLAGS_no##name = false

OLVT_INTERNAL_BUILTIN_LIST_FLAG(flagfile);
OLVT_INTERNAL_BUILTIN_LIST_FLAG(fromenv);
OLVT_INTERNAL_BUILTIN_LIST_FLAG(tryfromenv);
OLVT_INTERNAL_BUILTIN_LIST_FLAG(undefok);

#undef OLVT_INTERNAL_BUILTIN_LIST_FLAG

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {
namespace {

// Reports of this file appear under this source name and these lines.
constexpr const char kParseSourceFile[] = "olvt/flags/parse";
constexpr int kFlagfileTwiceLine = 121;
constexpr int kFromenvTwiceLine = 137;
constexpr int kTryfromenvTwiceLine = 154;
constexpr int kSuspiciousValueLine = 590;
constexpr int kNotParsedLine = 649;
constexpr int kMissingArgv0Line = 752;

// Hints: at most this many names, at most this edit distance.
constexpr size_t kMaxHintCount = 100;
constexpr uint8_t kMaxHintDistance = 3;

constexpr char kFlagfileEntryError[] =
    "Flagfile can't contain position arguments or --";

void Log(LogSeverity severity, int line, const std::string& message) {
  raw_log_internal::internal_log_function(severity, kParseSourceFile, line,
                                          message);
}

// FATAL reports end the process even when an application's log hook
// returns.
[[noreturn]] void Fatal(int line, const std::string& message) {
  Log(LogSeverity::kFatal, line, message);
  std::abort();
}

// ---------------------------------------------------------------------
// The built-in flags' pending work.

// One of flagfile, fromenv and tryfromenv: whether the value stored last
// is a non-empty list, as its preparation saw it, and its warning line,
// built with the state so that the change callback needs no memory.
//
// The mark stays set from the store of a non-empty list until a parse has
// done all that the list stands for: read what it names, parsed those
// arguments and, at its end, emptied the flag (fromenv, tryfromenv) or set
// it to the files read (flagfile). While a parse works on it the mark is
// also `handled`, so that the steps before later arguments do not read it
// again. A parse that throws leaves the mark set and drops `handled`: the
// value is still the list, and the next parse reads it all again.
struct PendingList {
  explicit PendingList(int line_arg, const char* warning_arg)
      : line(line_arg), warning(warning_arg) {}

  // Whether a pending-work step should read the list now.
  bool ToRead() const { return pending && !handled; }

  std::atomic<bool> non_empty{false};
  bool pending = false;  // guarded by BuiltinState::mu
  bool handled = false;  // guarded by BuiltinState::mu
  const int line;
  const std::string warning;
};

struct BuiltinState {
  olvt::Mutex mu;
  PendingList flagfile{kFlagfileTwiceLine,
                       "flagfile set twice before it is handled"};
  PendingList fromenv{kFromenvTwiceLine,
                      "fromenv set twice before it is handled."};
  PendingList tryfromenv{kTryfromenvTwiceLine,
                         "tryfromenv set twice before it is handled."};
};

BuiltinState& Builtins() {
  static BuiltinState* state = new BuiltinState;
  return *state;
}

// The callbacks only set a mark, which can fail neither once the value is
// stored nor when it is handled: the list is copied at its point of use,
// the next parse step, which keeps the mark until that work is done. The
// one thing a callback needs of the value, whether it is empty, its
// preparation records before the store (no copy: the value in hand).
void NoteList(PendingList& list, const void* value) {
  list.non_empty.store(
      !static_cast<const std::vector<std::string>*>(value)->empty(),
      std::memory_order_release);
}

void MarkPending(PendingList& list) {
  if (!list.non_empty.load(std::memory_order_acquire)) return;
  BuiltinState& state = Builtins();
  olvt::MutexLock lock(&state.mu);
  // A list stored while an earlier one is being worked on is new work.
  const bool twice = list.ToRead();
  list.pending = true;
  list.handled = false;
  if (twice) Log(LogSeverity::kWarning, list.line, list.warning);
}

void PrepareFlagfile(const void* value) {
  NoteList(Builtins().flagfile, value);
}
void PrepareFromenv(const void* value) { NoteList(Builtins().fromenv, value); }
void PrepareTryfromenv(const void* value) {
  NoteList(Builtins().tryfromenv, value);
}
void OnFlagfileChange() { MarkPending(Builtins().flagfile); }
void OnFromenvChange() { MarkPending(Builtins().fromenv); }
void OnTryfromenvChange() { MarkPending(Builtins().tryfromenv); }

// The library's one static initialiser: attach the change callbacks (each
// runs once now, which with the empty defaults marks nothing).
[[maybe_unused]] const bool builtin_callbacks_installed = [] {
  Builtins();
  FLAGS_flagfile.Impl().SetCallback(&OnFlagfileChange, &PrepareFlagfile);
  FLAGS_fromenv.Impl().SetCallback(&OnFromenvChange, &PrepareFromenv);
  FLAGS_tryfromenv.Impl().SetCallback(&OnTryfromenvChange, &PrepareTryfromenv);
  return true;
}();

// ---------------------------------------------------------------------
// Argument levels.

// One level of arguments: argv, one flag file or one environment list.
// Element 0 is the program name or "", skipped by the first advance.
struct ArgumentList {
  std::vector<std::string> args;
  size_t index = 0;
  // The flag file this level came from; empty for argv and environments.
  std::string file;
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Reads the lines of an open flag file into a level.
bool ReadFlagfileLines(std::ifstream& in, const std::string& file_name,
                       ArgumentList& level) {
  level.args.assign(1, std::string());
  level.index = 0;
  level.file = file_name;
  bool success = true;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view stripped(line);
    while (!stripped.empty() && IsSpace(stripped.front())) {
      stripped.remove_prefix(1);
    }
    if (stripped.empty() || stripped.front() == '#') continue;
    if (stripped.front() == '-') {
      if (stripped == "--") {
        ReportUsageError(kFlagfileEntryError, true);
        return false;
      }
      level.args.emplace_back(stripped);
      continue;
    }
    ReportUsageError(
        olvt::StrCat("Unexpected line in the flagfile ", file_name, ": ", line),
        true);
    success = false;
  }
  return success;
}

// Reads one flag file into a level. Blank and '#' lines are skipped;
// other lines must be flag arguments, kept as written after leading
// blanks (trailing blanks, a CRLF file's "\r" included, stay).
bool ReadFlagfile(const std::string& file_name, ArgumentList& level) {
  std::ifstream in(file_name);
  if (!in.is_open()) {
    ReportUsageError(olvt::StrCat("Can't open flagfile ", file_name), true);
    return false;
  }
  // A read that fails (a line's memory, or the file's) would otherwise end
  // the loop as the end of the file does, and the lines not yet read would
  // be lost with no report: a failing allocation goes on to the caller, as
  // every other of a parse does, and a file that cannot be read (a
  // directory, an I/O error) is reported as one that cannot be opened.
  in.exceptions(std::ios::badbit);
  try {
    return ReadFlagfileLines(in, file_name, level);
  } catch (const std::ios_base::failure&) {
    ReportUsageError(olvt::StrCat("Can't open flagfile ", file_name), true);
    return false;
  }
}

bool ReadFromEnv(const std::vector<std::string>& names, bool fail_on_absent,
                 std::vector<ArgumentList>& stack) {
  ArgumentList level;
  level.args.assign(1, std::string());
  bool success = true;
  for (const std::string& name : names) {
    if (name == "fromenv" || name == "tryfromenv") {
      ReportUsageError(olvt::StrCat("Infinite recursion on flag ", name), true);
      success = false;
      continue;
    }
    const std::string var = olvt::StrCat("FLAGS_", name);
    const char* value = std::getenv(var.c_str());
    if (value == nullptr) {
      if (fail_on_absent) {
        ReportUsageError(olvt::StrCat(var, " not found in environment"), true);
        success = false;
      }
      continue;
    }
    level.args.push_back(olvt::StrCat("--", name, "=", value));
  }
  if (success) stack.push_back(std::move(level));
  return success;
}

// Runs before every argument: reads the flag files and environment lists
// that were set since the last step, pushing them as new levels. A list is
// marked handled once it is read; its mark stays set until the end of the
// parse (see PendingList).
bool HandlePendingBuiltins(std::vector<ArgumentList>& stack,
                           std::vector<std::string>& flagfiles_from_argv) {
  BuiltinState& state = Builtins();
  olvt::MutexLock lock(&state.mu);
  bool success = true;
  if (state.flagfile.ToRead()) {
    const std::vector<std::string> files = FLAGS_flagfile.Get();
    if (stack.size() == 1) {
      flagfiles_from_argv.insert(flagfiles_from_argv.end(), files.begin(),
                                 files.end());
    }
    // A file being read already (named again from inside itself, directly
    // or through others) would be read again at every level without end.
    const size_t open_levels = stack.size();
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
      bool open = false;
      for (size_t i = 0; i < open_levels; ++i) open |= stack[i].file == *it;
      if (open || stack.size() >= kMaxArgumentLevels) {
        ReportUsageError(olvt::StrCat("Flagfile includes itself: ", *it), true);
        success = false;
        continue;
      }
      ArgumentList level;
      if (ReadFlagfile(*it, level)) {
        stack.push_back(std::move(level));
      } else {
        success = false;
      }
    }
    state.flagfile.handled = true;
  }
  if (state.fromenv.ToRead()) {
    success &= ReadFromEnv(FLAGS_fromenv.Get(), true, stack);
    state.fromenv.handled = true;
  }
  if (state.tryfromenv.ToRead()) {
    success &= ReadFromEnv(FLAGS_tryfromenv.Get(), false, stack);
    state.tryfromenv.handled = true;
  }
  return success;
}

// The end of a parse that throws: what was read of the lists is to be read
// again, from their values, by the next parse.
void ReadAgainAfterThrow() {
  BuiltinState& state = Builtins();
  olvt::MutexLock lock(&state.mu);
  state.flagfile.handled = false;
  state.fromenv.handled = false;
  state.tryfromenv.handled = false;
}

void ResetBuiltins(const std::vector<std::string>& flagfiles_from_argv) {
  BuiltinState& state = Builtins();
  if (!flagfiles_from_argv.empty()) {
    olvt::SetFlag(&FLAGS_flagfile, flagfiles_from_argv);
    olvt::MutexLock lock(&state.mu);
    state.flagfile.pending = false;
    state.flagfile.handled = false;
  }
  if (state.fromenv.non_empty.load(std::memory_order_acquire)) {
    olvt::SetFlag(&FLAGS_fromenv, std::vector<std::string>());
  }
  if (state.tryfromenv.non_empty.load(std::memory_order_acquire)) {
    olvt::SetFlag(&FLAGS_tryfromenv, std::vector<std::string>());
  }
  olvt::MutexLock lock(&state.mu);
  // A flagfile list that only inner levels named was read, and is done.
  if (state.flagfile.handled) {
    state.flagfile.pending = false;
    state.flagfile.handled = false;
  }
  state.fromenv.pending = false;
  state.fromenv.handled = false;
  state.tryfromenv.pending = false;
  state.tryfromenv.handled = false;
}

// ---------------------------------------------------------------------
// The grammar.

struct SplitArg {
  std::string_view name;
  std::string_view value;
  bool is_empty_value = false;
};

// Splits a flag argument after its first '-' was removed.
SplitArg SplitNameAndValue(std::string_view arg) {
  SplitArg out;
  if (!arg.empty() && arg.front() == '-') {
    if (arg == "-") return out;  // "--": the terminator.
    arg.remove_prefix(1);
  }
  std::string_view::size_type eq = arg.find('=');
  out.name = arg.substr(0, eq);
  if (eq != std::string_view::npos) {
    out.value = arg.substr(eq + 1);
    out.is_empty_value = out.value.empty();
  }
  return out;
}

// The registered flag called `name`, or the one called name without a
// leading "no" (then `negative` is set).
CommandLineFlag* LocateFlag(std::string_view name, bool& negative) {
  negative = false;
  CommandLineFlag* flag = FindCommandLineFlag(name);
  if (flag == nullptr && name.size() >= 2 && name.substr(0, 2) == "no") {
    flag = FindCommandLineFlag(name.substr(2));
    negative = flag != nullptr;
  }
  return flag;
}

// Finds the value of a flag argument: from the argument itself, from the
// next argument of the same level, or "1"/"0" for bool flags. Returns false
// (after the report) when the form is not valid for the flag.
bool DeduceFlagValue(const CommandLineFlag& flag, const SplitArg& arg,
                     bool negative, ArgumentList& level,
                     std::string_view& value) {
  value = arg.value;
  if (flag.IsOfType<bool>()) {
    if (arg.value.empty()) {
      if (arg.is_empty_value) {
        ReportUsageError(
            olvt::StrCat("Missing the value after assignment for the boolean "
                         "flag '",
                         flag.Name(), "'"),
            true);
        return false;
      }
      value = negative ? "0" : "1";
    } else if (negative) {
      ReportUsageError(
          olvt::StrCat("Negative form with assignment is not valid for the "
                       "boolean flag '",
                       flag.Name(), "'"),
          true);
      return false;
    }
    return true;
  }
  if (negative) {
    ReportUsageError(olvt::StrCat("Negative form is not valid for the flag '",
                                  flag.Name(), "'"),
                     true);
    return false;
  }
  if (!arg.value.empty() || arg.is_empty_value) return true;
  if (level.index + 1 >= level.args.size()) {
    ReportUsageError(
        olvt::StrCat("Missing the value for the flag '", flag.Name(), "'"),
        true);
    return false;
  }
  ++level.index;
  value = level.args[level.index];
  if (flag.IsOfType<std::string>() && !value.empty() && value.front() == '-') {
    SplitArg next = SplitNameAndValue(value.substr(1));
    bool next_negative;
    if (next.name.empty() || LocateFlag(next.name, next_negative) != nullptr) {
      Log(LogSeverity::kWarning, kSuspiciousValueLine,
          olvt::StrCat("Did you really mean to set flag '", flag.Name(),
                       "' to the value '", value, "'?"));
    }
  }
  return true;
}

// ---------------------------------------------------------------------
// The record of flags set by the last parse.

struct SpecifiedFlags {
  olvt::Mutex mu;
  std::vector<const CommandLineFlag*>* flags = nullptr;
};

SpecifiedFlags& Specified() {
  static SpecifiedFlags* specified = new SpecifiedFlags;
  return *specified;
}

bool NameLess(const CommandLineFlag* a, const CommandLineFlag* b) {
  return a->Name() < b->Name();
}

bool AllowedByUndefok(std::string_view name,
                      const std::vector<std::string>& undefok) {
  for (const std::string& allowed : undefok) {
    if (name == allowed) return true;
    if (name.size() > 2 && name.substr(0, 2) == "no" &&
        name.substr(2) == allowed) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------
// Hints.

class BestHints {
 public:
  explicit BestHints(uint8_t max) : best_distance_(max + 1) {}

  bool AddHint(std::string_view hint, uint8_t distance) {
    if (hints_.size() >= kMaxHintCount) return false;
    if (distance == best_distance_) {
      hints_.emplace_back(hint);
    } else if (distance < best_distance_) {
      best_distance_ = distance;
      hints_.assign(1, std::string(hint));
    }
    return true;
  }

  uint8_t best_distance() const { return best_distance_; }
  std::vector<std::string>& hints() { return hints_; }

 private:
  uint8_t best_distance_;
  std::vector<std::string> hints_;
};

void ReportUnrecognizedFlagsImpl(const std::vector<UnrecognizedFlag>& flags,
                                 bool fatal) {
  for (const UnrecognizedFlag& flag : flags) {
    std::vector<std::string> hints;
    if (flag.origin == UnrecognizedFlag::kOnCommandLine) {
      hints = GetMisspellingHints(flag.name);
    }
    if (hints.empty()) {
      ReportUsageError(
          olvt::StrCat("Unknown command line flag '", flag.name, "'"), fatal);
    } else {
      ReportUsageError(
          olvt::StrCat("Unknown command line flag '", flag.name,
                       "'. Did you mean: ", olvt::StrJoin(hints, ", "), " ?"),
          fatal);
    }
  }
}

}  // namespace

std::vector<std::string> GetMisspellingHints(std::string_view name) {
  const uint8_t cutoff = static_cast<uint8_t>(
      std::min<size_t>(name.size() / 2 + 1, kMaxHintDistance));
  BestHints best(cutoff);
  auto consider = [&](std::string_view candidate, std::string_view hint) {
    return best.AddHint(hint,
                        strings_internal::CappedDamerauLevenshteinDistance(
                            name, candidate, best.best_distance()));
  };
  ForEachFlag([&](const CommandLineFlag& flag) {
    if (best.hints().size() >= kMaxHintCount) return;
    consider(flag.Name(), flag.Name());
    if (flag.IsOfType<bool>()) {
      const std::string negated = olvt::StrCat("no", flag.Name());
      consider(negated, negated);
    }
  });
  for (const std::string& allowed : FLAGS_undefok.Get()) {
    if (best.hints().size() >= kMaxHintCount) break;
    consider(allowed, olvt::StrCat(allowed, " (undefok)"));
  }
  return std::move(best.hints());
}

namespace {

// What one argument did to the parse.
enum class ArgumentOutcome { kGood, kBad, kEndOfFlags };

// Records the flag of a command-line store that throws after the value is
// stored (its change callback failed), as one that returns does: the value
// and its on-command-line bit are set then. A flag other than a FlagImpl
// (a retired name) stores nothing.
class StoreRecorder {
 public:
  StoreRecorder(CommandLineFlag& flag,
                std::vector<const CommandLineFlag*>& specified)
      : flag_(flag),
        impl_(dynamic_cast<const FlagImpl*>(&flag)),
        count_(impl_ != nullptr ? impl_->ModificationCount() : 0),
        specified_(specified) {}
  StoreRecorder(const StoreRecorder&) = delete;
  StoreRecorder& operator=(const StoreRecorder&) = delete;
  ~StoreRecorder() {
    if (impl_ != nullptr && impl_->ModificationCount() != count_) {
      specified_.push_back(&flag_);
    }
  }
  // The call returned: what it stored, its caller records.
  void Returned() { impl_ = nullptr; }

 private:
  const CommandLineFlag& flag_;
  const FlagImpl* impl_;
  const int64_t count_;
  std::vector<const CommandLineFlag*>& specified_;
};

// Sets the flag that one argument names from the value it carries (or the
// next argument, or its negated name); records it as specified.
bool SetFlagFromArgument(CommandLineFlag& flag, const SplitArg& split,
                         bool negative, ArgumentList& level,
                         std::vector<const CommandLineFlag*>& specified) {
  std::string_view value;
  if (!DeduceFlagValue(flag, split, negative, level, value)) {
    // Nothing is stored after a bad form; the empty value is only checked,
    // so that a flag that cannot hold it says so as well.
    if (!PrivateHandleAccessor::ValidateInputValue(flag, "")) {
      ReportUsageError(olvt::StrCat("Illegal value '' specified for flag '",
                                    flag.Name(), "'"),
                       true);
    }
    return false;
  }
  // Room for the record first: once the value is stored, recording it
  // needs no memory, also when the flag's change callback throws.
  if (specified.size() == specified.capacity()) {
    specified.reserve(2 * specified.size() + 1);
  }
  StoreRecorder recorder(flag, specified);
  std::string error;
  if (PrivateHandleAccessor::ParseFrom(flag, value, kSetValue, kFromCommandLine,
                                       error)) {
    recorder.Returned();
    specified.push_back(&flag);
    return true;
  }
  recorder.Returned();
  if (flag.IsRetired()) return true;
  ReportUsageError(error, true);
  return false;
}

// Handles the argument at level.index of the innermost argument list: a
// positional argument (argv only), "--" (argv only), a name no flag has, or
// a flag with its value.
ArgumentOutcome ParseOneArgument(
    ArgumentList& level, bool from_argv, char* argv[],
    std::vector<char*>& positional, std::vector<UnrecognizedFlag>& unrecognized,
    std::vector<const CommandLineFlag*>& specified) {
  const std::string& arg = level.args[level.index];
  if (arg.empty() || arg.front() != '-' || arg == "-") {
    if (from_argv) {
      positional.push_back(argv[level.index]);
      return ArgumentOutcome::kGood;
    }
    ReportUsageError(kFlagfileEntryError, true);
    return ArgumentOutcome::kBad;
  }

  const SplitArg split = SplitNameAndValue(std::string_view(arg).substr(1));
  if (split.name.empty()) {
    if (from_argv) return ArgumentOutcome::kEndOfFlags;
    ReportUsageError(kFlagfileEntryError, true);
    return ArgumentOutcome::kBad;
  }

  bool negative;
  CommandLineFlag* flag = LocateFlag(split.name, negative);
  if (flag == nullptr) {
    if (!DeduceUsageFlags(split.name, split.value)) {
      unrecognized.emplace_back(from_argv ? UnrecognizedFlag::kOnCommandLine
                                          : UnrecognizedFlag::kInFlagFile,
                                split.name);
    }
    return ArgumentOutcome::kGood;
  }
  return SetFlagFromArgument(*flag, split, negative, level, specified)
             ? ArgumentOutcome::kGood
             : ArgumentOutcome::kBad;
}

// Walks argv (after argv[0]) and the flag files and environment lists its
// built-in flags open, innermost first; after "--" the rest of argv is
// positional. Returns whether every argument was good.
bool ParseArguments(int argc, char* argv[], std::vector<char*>& positional,
                    std::vector<UnrecognizedFlag>& unrecognized,
                    std::vector<const CommandLineFlag*>& specified) {
  std::vector<ArgumentList> stack(1);
  stack[0].args.assign(argv, argv + argc);

  std::vector<std::string> flagfiles_from_argv;
  bool success = true;
  bool terminated = false;
  base_internal::UndoUnlessCommitted read_again_on_throw(&ReadAgainAfterThrow);
  while (!stack.empty()) {
    success &= HandlePendingBuiltins(stack, flagfiles_from_argv);

    ArgumentList& level = stack.back();
    if (++level.index >= level.args.size()) {
      stack.pop_back();
      continue;
    }
    const ArgumentOutcome outcome = ParseOneArgument(
        level, stack.size() == 1, argv, positional, unrecognized, specified);
    if (outcome == ArgumentOutcome::kEndOfFlags) {
      terminated = true;
      break;
    }
    if (outcome == ArgumentOutcome::kBad) success = false;
  }

  ResetBuiltins(flagfiles_from_argv);
  read_again_on_throw.Commit();

  if (terminated) {
    for (size_t i = stack[0].index + 1; i < static_cast<size_t>(argc); ++i) {
      positional.push_back(argv[i]);
    }
  }
  return success;
}

// Drops the unknown names that --undefok allows.
void DropAllowedUnrecognized(std::vector<UnrecognizedFlag>& unrecognized) {
  const std::vector<std::string> undefok = FLAGS_undefok.Get();
  unrecognized.erase(std::remove_if(unrecognized.begin(), unrecognized.end(),
                                    [&undefok](const UnrecognizedFlag& f) {
                                      return AllowedByUndefok(f.name, undefok);
                                    }),
                     unrecognized.end());
}

}  // namespace

HelpMode ParseOlvetFlagsOnlyImpl(int argc, char* argv[],
                                 std::vector<char*>& positional,
                                 std::vector<UnrecognizedFlag>& unrecognized,
                                 UsageFlagsAction usage_flag_action) {
  if (argc < 1)
    Fatal(kMissingArgv0Line, "Check argc > 0 failed: Missing argv[0]");

  FinalizeRegistry();

  if (ProgramInvocationName() == "UNKNOWN") SetProgramInvocationName(argv[0]);
  positional.push_back(argv[0]);

  SpecifiedFlags& specified = Specified();
  olvt::MutexLock specified_lock(&specified.mu);
  if (specified.flags == nullptr) {
    specified.flags = new std::vector<const CommandLineFlag*>;
  }
  // The record is built aside and swapped in sorted, so that lookups can
  // bisect it. It starts from the last complete record: a parse that
  // throws (memory, a flag type's parse, a change callback) swaps in that
  // record together with the flags it stored before the throw, whose
  // values and bits came from this command line; one that returns drops
  // the old entries first. Neither step needs memory.
  std::vector<const CommandLineFlag*> record = *specified.flags;
  const size_t old_entries = record.size();
  base_internal::UndoUnlessCommitted commit_on_throw([&] {
    std::sort(record.begin(), record.end(), NameLess);
    specified.flags->swap(record);
  });
  const bool success =
      ParseArguments(argc, argv, positional, unrecognized, record);
  commit_on_throw.Commit();

  record.erase(record.begin(), record.begin() + old_entries);
  record.shrink_to_fit();
  std::stable_sort(record.begin(), record.end(), NameLess);
  specified.flags->swap(record);

  DropAllowedUnrecognized(unrecognized);

  if (!success) {
    ReportUsageError("NOTE: command line flags are disabled in this build",
                     true);
    return HelpMode::kHelpFull;
  }
  if (usage_flag_action == UsageFlagsAction::kActOnUsageFlags) {
    return HandleUsageFlags(std::cout, ProgramUsageMessage());
  }
  return HelpMode::kHelpOff;
}

std::vector<char*> ParseCommandLineImpl(int argc, char* argv[],
                                        UsageFlagsAction usage_flag_action,
                                        OnUndefinedFlag undef_flag_action,
                                        std::ostream& error_help_output) {
  std::vector<char*> positional;
  std::vector<UnrecognizedFlag> unrecognized;
  HelpMode mode = ParseOlvetFlagsOnlyImpl(argc, argv, positional, unrecognized,
                                          usage_flag_action);
  if (undef_flag_action != OnUndefinedFlag::kUnknownIgnore) {
    const bool exit_after =
        undef_flag_action == OnUndefinedFlag::kUnknownReportAndExit;
    ReportUnrecognizedFlagsImpl(unrecognized, exit_after);
    if (exit_after && !unrecognized.empty()) {
      HandleUsageFlags(error_help_output, ProgramUsageMessage());
      std::exit(1);
    }
  }
  MaybeExit(mode);
  return positional;
}

bool WasPresentOnCommandLine(std::string_view name) {
  SpecifiedFlags& specified = Specified();
  olvt::ReaderMutexLock lock(&specified.mu);
  if (specified.flags == nullptr) {
    Fatal(kNotParsedLine,
          "Check specified_flags != nullptr failed: ParseCommandLine is not "
          "invoked yet");
  }
  auto it =
      std::lower_bound(specified.flags->begin(), specified.flags->end(), name,
                       [](const CommandLineFlag* f, std::string_view n) {
                         return f->Name() < n;
                       });
  return it != specified.flags->end() && (*it)->Name() == name;
}

}  // namespace flags_internal

std::vector<char*> ParseCommandLine(int argc, char* argv[]) {
  return flags_internal::ParseCommandLineImpl(
      argc, argv, flags_internal::UsageFlagsAction::kActOnUsageFlags,
      flags_internal::OnUndefinedFlag::kUnknownReportAndExit, std::cout);
}

void ParseOlvetFlagsOnly(int argc, char* argv[], std::vector<char*>& positional,
                         std::vector<UnrecognizedFlag>& unrecognized) {
  flags_internal::MaybeExit(flags_internal::ParseOlvetFlagsOnlyImpl(
      argc, argv, positional, unrecognized,
      flags_internal::UsageFlagsAction::kActOnUsageFlags));
}

void ReportUnrecognizedFlags(
    const std::vector<UnrecognizedFlag>& unrecognized_flags) {
  flags_internal::ReportUnrecognizedFlagsImpl(unrecognized_flags, true);
}

OLVT_NAMESPACE_END
}  // namespace olvt
