// Exception safety of the typed flag calls and of reflection: each call is
// swept over every allocation it makes (failing once, and failing from then
// on) and over every operation of a flag type whose copy throws. After a
// failure the flag must read as before the call and nothing may leak; once
// the call completes the flag holds what the same call gives unarmed.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/internal/scope_guard.h"
#include "olvt/base/testing/exception_safety.h"
#include "olvt/base/testing/scoped_env.h"
#include "olvt/base/testing/stderr_capture.h"
#include "olvt/flags/flag.h"
#include "olvt/flags/internal/parse.h"
#include "olvt/flags/internal/private_handle_accessor.h"
#include "olvt/flags/internal/registry.h"
#include "olvt/flags/internal/usage.h"
#include "olvt/flags/marshalling.h"
#include "olvt/flags/parse.h"
#include "olvt/flags/reflection.h"
#include "olvt/strings/match.h"
#include "olvt/strings/numbers.h"
#include "olvt/strings/str_cat.h"

namespace flags_es_test {

// A flag type whose every construction, copy, move and assignment can be
// made to throw.
struct Guarded {
  olvt::base_internal::Thrower value;
};

bool OlvtParseFlag(std::string_view text, Guarded* dst, std::string* error) {
  int n = 0;
  if (!olvt::SimpleAtoi(text, &n)) {
    *error = "not a number";
    return false;
  }
  dst->value = olvt::base_internal::Thrower(n);
  return true;
}

std::string OlvtUnparseFlag(const Guarded& g) {
  return olvt::StrCat(g.value.value());
}

// A flag type whose copy assignment gives only the basic guarantee: the
// member-wise assignment changes the words before the tag's assignment may
// throw. Its text is the tag, a colon and the words joined by commas.
struct Record {
  std::vector<std::string> words;
  olvt::base_internal::Thrower tag;
};

Record DefaultRecord() { return Record{{}, olvt::base_internal::Thrower(0)}; }

bool OlvtParseFlag(std::string_view text, Record* dst, std::string* error) {
  const size_t colon = text.find(':');
  int n = 0;
  if (colon == std::string_view::npos ||
      !olvt::SimpleAtoi(text.substr(0, colon), &n)) {
    *error = "not a tagged list";
    return false;
  }
  dst->tag = olvt::base_internal::Thrower(n);
  return olvt::flags_internal::InvokeParseFlag(text.substr(colon + 1),
                                               &dst->words, error);
}

std::string OlvtUnparseFlag(const Record& r) {
  return olvt::StrCat(r.tag.value(), ":",
                      olvt::flags_internal::InvokeUnparseFlag(r.words));
}

}  // namespace flags_es_test

// Long enough that every copy of the text allocates.
#define ES_TEXT_DEFAULT "the default text, too long for the string's own bytes"
OLVT_FLAG(std::string, es_text, ES_TEXT_DEFAULT, "a text");
OLVT_FLAG(int, es_watched, 0, "a flag with a change callback");
OLVT_FLAG(flags_es_test::Guarded, es_guarded,
          flags_es_test::Guarded{olvt::base_internal::Thrower(7)},
          "a guarded value");
OLVT_FLAG(std::vector<std::string>, es_list, {}, "a list of long words");
OLVT_FLAG(flags_es_test::Record, es_record, flags_es_test::DefaultRecord(),
          "a tagged list of long words");
OLVT_FLAG(int, es_effect, 0,
          "set only by the flag files and environments of the callback sweep");
OLVT_FLAG(std::string, es_copying, "", "a text whose callback copies it");
OLVT_FLAG(int, es_throwing, 0, "a number whose callback throws");
OLVT_FLAG(std::string, es_include, "",
          "a flag file that its callback names in flagfile, read next");

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using base_internal::FailureMode;
using base_internal::FailureModeName;
using base_internal::FailureRun;
using base_internal::kFailureModes;
using base_internal::RunWithFailingAllocation;
using base_internal::RunWithFailure;
using base_internal::ScopedFailingAllocation;
using base_internal::ScopedHeapCheck;
using base_internal::ScopedThrowCountdown;
using base_internal::SweepFailurePoints;
using base_internal::TestException;
using base_internal::Thrower;
using flags_internal::PrivateHandleAccessor;

constexpr char kTextDefault[] = ES_TEXT_DEFAULT;
std::string Long(std::string_view word) {
  return StrCat(word, " and enough more text to need the heap");
}

// Everything a caller can observe of one flag.
std::string TextState() {
  const CommandLineFlag& f = GetFlagReflectionHandle(FLAGS_es_text);
  return StrCat(GetFlag(FLAGS_es_text), "|", f.CurrentValue(), "|",
                f.DefaultValue(), "|",
                PrivateHandleAccessor::IsSpecifiedOnCommandLine(f));
}
std::string GuardedState() {
  const CommandLineFlag& f = GetFlagReflectionHandle(FLAGS_es_guarded);
  return StrCat(GetFlag(FLAGS_es_guarded).value.value(), "|", f.CurrentValue(),
                "|", f.DefaultValue(), "|",
                PrivateHandleAccessor::IsSpecifiedOnCommandLine(f));
}

CommandLineFlag& Handle(Flag<std::string>& flag) { return flag.Reflect(); }
CommandLineFlag& Handle(Flag<flags_es_test::Guarded>& flag) {
  return flag.Reflect();
}

// How the flag holds its old value: set by the program (stored in place),
// or from the command line and read once, so that lock-free readers may
// hold it and a store must build a fresh value.
enum class Old { kFromProgram, kReadLockFree };

void SetText(Old how, const std::string& value) {
  std::string error;
  if (how == Old::kFromProgram) {
    SetFlag(&FLAGS_es_text, value);
    return;
  }
  ASSERT_TRUE(PrivateHandleAccessor::ParseFrom(
      Handle(FLAGS_es_text), value, flags_internal::kSetValue,
      flags_internal::kFromCommandLine, error));
  static_cast<void>(GetFlag(FLAGS_es_text));
  static_cast<void>(GetFlag(FLAGS_es_text));
}
void SetGuarded(Old how, int value) {
  std::string error;
  if (how == Old::kFromProgram) {
    SetFlag(&FLAGS_es_guarded, flags_es_test::Guarded{Thrower(value)});
    return;
  }
  ASSERT_TRUE(PrivateHandleAccessor::ParseFrom(
      Handle(FLAGS_es_guarded), StrCat(value), flags_internal::kSetValue,
      flags_internal::kFromCommandLine, error));
  static_cast<void>(GetFlag(FLAGS_es_guarded));
  static_cast<void>(GetFlag(FLAGS_es_guarded));
}

void SetTextDefault(const std::string& text) {
  std::string error;
  EXPECT_TRUE(PrivateHandleAccessor::ParseFrom(
      Handle(FLAGS_es_text), text, flags_internal::kSetDefaultValue,
      flags_internal::kFromProgram, error));
}
void SetGuardedDefault(const std::string& text) {
  std::string error;
  EXPECT_TRUE(PrivateHandleAccessor::ParseFrom(
      Handle(FLAGS_es_guarded), text, flags_internal::kSetDefaultValue,
      flags_internal::kFromProgram, error));
}

struct FlagCase {
  std::string name;
  std::function<void()> setup;  // puts the flag in its old state, unarmed
  std::function<void()> call;
  std::string (*state)();
  // What one value of the flag that a store keeps for lock-free readers
  // holds: heap blocks (a text: the string and its buffer) and Throwers.
  long blocks_per_value;
  long throwers_per_value;
};

std::vector<FlagCase> Cases() {
  std::vector<FlagCase> cases;
  for (Old how : {Old::kFromProgram, Old::kReadLockFree}) {
    const std::string old_how = how == Old::kFromProgram
                                    ? " (old value set by the program)"
                                    : " (old value read lock-free)";
    // The value first, so that the flag is modified and setting the
    // default changes only the default.
    auto text = [how] {
      SetText(how, Long("old"));
      SetTextDefault(kTextDefault);
    };
    auto guarded = [how] {
      SetGuarded(how, 11);
      SetGuardedDefault("7");
    };
    auto add = [&](const char* name, std::function<void()> setup,
                   std::function<void()> call, std::string (*state)()) {
      const bool text_flag = state == &TextState;
      cases.push_back({name + old_how, std::move(setup), std::move(call), state,
                       text_flag ? 2 : 1, text_flag ? 0 : 1});
    };
    add(
        "SetFlag of a text", text, [] { SetFlag(&FLAGS_es_text, Long("new")); },
        TextState);
    add(
        "GetFlag of a text", text,
        [] { EXPECT_EQ(GetFlag(FLAGS_es_text), Long("old")); }, TextState);
    add(
        "CommandLineFlag::ParseFrom of a text", text,
        [] {
          std::string error;
          EXPECT_TRUE(Handle(FLAGS_es_text).ParseFrom(Long("new"), &error));
        },
        TextState);
    add(
        "ParseFrom from the command line of a text", text,
        [] {
          std::string error;
          EXPECT_TRUE(PrivateHandleAccessor::ParseFrom(
              Handle(FLAGS_es_text), Long("new"), flags_internal::kSetValue,
              flags_internal::kFromCommandLine, error));
        },
        TextState);
    add(
        "a failing ParseFrom of a guarded value", guarded,
        [] {
          std::string error;
          EXPECT_FALSE(Handle(FLAGS_es_guarded).ParseFrom("x", &error));
        },
        GuardedState);
    add(
        "CurrentValue and DefaultValue of a text", text,
        [] {
          const CommandLineFlag& f = Handle(FLAGS_es_text);
          EXPECT_EQ(f.CurrentValue(), Long("old"));
          EXPECT_FALSE(f.DefaultValue().empty());
        },
        TextState);
    add(
        "SetFlag of a guarded value", guarded,
        [] { SetFlag(&FLAGS_es_guarded, flags_es_test::Guarded{Thrower(5)}); },
        GuardedState);
    add(
        "GetFlag of a guarded value", guarded,
        [] { EXPECT_EQ(GetFlag(FLAGS_es_guarded).value.value(), 11); },
        GuardedState);
    add(
        "CommandLineFlag::ParseFrom of a guarded value", guarded,
        [] {
          std::string error;
          EXPECT_TRUE(Handle(FLAGS_es_guarded).ParseFrom("5", &error));
        },
        GuardedState);
    add(
        "CurrentValue and DefaultValue of a guarded value", guarded,
        [] {
          const CommandLineFlag& f = Handle(FLAGS_es_guarded);
          EXPECT_EQ(f.CurrentValue(), "11");
          EXPECT_EQ(f.DefaultValue(), "7");
        },
        GuardedState);
    add(
        "ValidateInputValue of a guarded value", guarded,
        [] {
          const CommandLineFlag& f = Handle(FLAGS_es_guarded);
          EXPECT_TRUE(PrivateHandleAccessor::ValidateInputValue(f, "3"));
          EXPECT_FALSE(PrivateHandleAccessor::ValidateInputValue(f, "y"));
        },
        GuardedState);
    add(
        "ParseFrom setting the default of a text", text,
        [] { SetTextDefault(Long("new default")); }, TextState);
    add(
        "ParseFrom setting the default of a guarded value", guarded,
        [] { SetGuardedDefault("9"); }, GuardedState);
  }
  return cases;
}

// The failure kinds: every allocation, or every Thrower operation.
enum class Kind { kAllocation, kThrowerOperation };

// Runs `call` with failure point k of `kind` armed.
FailureRun RunArmed(Kind kind, long k, FailureMode mode,
                    const std::function<void()>& call) {
  if (kind == Kind::kAllocation) return RunWithFailingAllocation(k, mode, call);
  return RunWithFailure<ScopedThrowCountdown>(call, k,
                                              base_internal::kThrowOnAll, mode);
}

TEST(FlagsExceptionSafety, EveryFailurePointOfEveryCall) {
  for (const FlagCase& c : Cases()) {
    // The same call unarmed: its result, and the process-lifetime data
    // (the registry, the record of leaked values) made before counting.
    c.setup();
    c.call();
    const std::string expected = c.state();
    long points = 0;
    for (Kind kind : {Kind::kAllocation, Kind::kThrowerOperation}) {
      for (FailureMode mode : kFailureModes) {
        SCOPED_TRACE(StrCat(
            c.name, ", failing ", FailureModeName(mode),
            kind == Kind::kAllocation ? ", allocations" : ", Thrower ops"));
        points += SweepFailurePoints([&](long k) {
          SCOPED_TRACE(k);
          c.setup();
          const std::string before = c.state();
          const long live = Thrower::live();
          const size_t leaked_before = flags_internal::NumLeakedFlagValues();
          ScopedHeapCheck heap;
          const FailureRun out = RunArmed(kind, k, mode, c.call);
          // Replaced values that lock-free readers may hold are kept on
          // purpose; nothing else may stay.
          const long kept = static_cast<long>(
              flags_internal::NumLeakedFlagValues() - leaked_before);
          EXPECT_EQ(heap.leaked_blocks(), kept * c.blocks_per_value);
          EXPECT_EQ(Thrower::live(), live + kept * c.throwers_per_value);
          if (out.threw) {
            EXPECT_EQ(kept, 0);
            EXPECT_EQ(c.state(), before);
          } else {
            EXPECT_EQ(c.state(), expected);
          }
          return out.completed;
        });
      }
    }
    EXPECT_GT(points, 0) << c.name;
  }
}

// ---------------------------------------------------------------------
// Every store path over values whose copy assignment is not all or
// nothing: a list of long words (std::vector's assignment changes the
// elements one by one) and a Record (its words are assigned before its
// tag, whose assignment may throw). The old value {a, a} follows an earlier
// value of three words, so that an assignment in place finds room for a
// third. A store that fails leaves the value, the default, the modified and
// command-line bits, the modification count and the values kept for
// lock-free readers as they were, and leaks nothing.

// Every word needs the heap, and an old word has too little room for a
// new one, so that assigning a new word allocates.
constexpr size_t kOldWordLength = 100;
constexpr size_t kNewWordLength = 300;

// `n` words of `length` times `c`, joined by commas as the list's text is.
std::string Words(char c, size_t length, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    StrAppend(&out, i == 0 ? "" : ",", std::string(length, c));
  }
  return out;
}

// A text of long words for the messages: each run of more than three of
// one character becomes the character, "x" and the run's length.
std::string Brief(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t j = i;
    while (j < text.size() && text[j] == text[i]) ++j;
    if (j - i > 3) {
      StrAppend(&out, text.substr(i, 1), "x", j - i);
    } else {
      StrAppend(&out, text.substr(i, j - i));
    }
    i = j;
  }
  return out;
}

// One flag of the store sweep, the texts of its values and its state
// before anything was stored.
struct SweptFlag {
  std::string name;
  flags_internal::FlagImpl* impl;
  std::function<std::string()> read;  // GetFlag, as text
  // A SetFlag call of the value that the text parses to, built unarmed.
  std::function<std::function<void()>(const std::string&)> set;
  std::string older;   // three words: the value before the old one
  std::string old;     // {a, a}
  std::string stored;  // three new words: SetFlag, ParseFrom, flag files
  std::string parsed;  // two new words: the command line
  bool throwers;       // the value holds a Thrower, whose operations throw
  std::unique_ptr<flags_internal::FlagStateInterface> pristine;
};

template <typename T>
SweptFlag MakeSweptFlag(Flag<T>& flag, const char* name, bool tagged) {
  SweptFlag f;
  f.name = name;
  f.impl = &flag.Impl();
  f.read = [&flag] { return flags_internal::InvokeUnparseFlag(GetFlag(flag)); };
  f.set = [&flag](const std::string& text) {
    auto value = std::make_shared<T>();
    std::string error;
    EXPECT_TRUE(flags_internal::InvokeParseFlag(text, value.get(), &error))
        << error;
    return std::function<void()>([&flag, value] { SetFlag(&flag, *value); });
  };
  // A record's text starts with its tag.
  auto text = [tagged](int tag, std::string words) {
    return tagged ? StrCat(tag, ":", words) : words;
  };
  f.older = text(1, Words('x', kOldWordLength, 3));
  f.old = text(2, Words('a', kOldWordLength, 2));
  f.stored = text(3, Words('b', kNewWordLength, 3));
  f.parsed = text(4, Words('b', kNewWordLength, 2));
  f.throwers = tagged;
  f.pristine = PrivateHandleAccessor::SaveState(*f.impl);
  return f;
}

// Whether the flag was ever stored into. Setting it only if unmodified
// parses, and so allocates, only when it was not; with every allocation
// failing that parse throws before anything changes.
bool IsModified(flags_internal::FlagImpl& flag) {
  std::string error;
  return !RunWithFailingAllocation(0, FailureMode::kFromThen, [&] {
            PrivateHandleAccessor::ParseFrom(
                flag, "", flags_internal::kSetValueIfUnmodified,
                flags_internal::kFromProgram, error);
          }).threw;
}

// Everything a caller can observe of the flag but the modification count.
std::string StoreState(SweptFlag& f) {
  return StrCat(Brief(f.read()), " | current ", Brief(f.impl->CurrentValue()),
                " | default ", Brief(f.impl->DefaultValue()), " | modified ",
                IsModified(*f.impl), " | on the command line ",
                PrivateHandleAccessor::IsSpecifiedOnCommandLine(*f.impl));
}

void SetDefaultText(flags_internal::FlagImpl& flag, const std::string& text,
                    flags_internal::ValueSource source) {
  std::string error;
  EXPECT_TRUE(PrivateHandleAccessor::ParseFrom(
      flag, text, flags_internal::kSetDefaultValue, source, error))
      << error;
}

// Puts the flag in its old state: {a, a} after three words, stored through
// the default so that the flag stays unmodified. With Old::kFromProgram no
// lock-free reader may hold it (later stores assign in place); with
// Old::kReadLockFree it came from the command line and was read, so that a
// store must build a fresh value and keep this one.
void SetUpOld(SweptFlag& f, Old how) {
  if (IsModified(*f.impl) ||
      PrivateHandleAccessor::IsSpecifiedOnCommandLine(*f.impl)) {
    f.pristine->Restore();
  }
  // Reading twice makes a value from the command line one that lock-free
  // readers hold; the program's store then replaces it with its own.
  f.read();
  f.read();
  SetDefaultText(*f.impl, f.older, flags_internal::kFromProgram);
  if (how == Old::kFromProgram) {
    SetDefaultText(*f.impl, f.old, flags_internal::kFromProgram);
    return;
  }
  SetDefaultText(*f.impl, f.older, flags_internal::kFromCommandLine);
  SetDefaultText(*f.impl, f.old, flags_internal::kFromCommandLine);
  f.read();
  f.read();
}

// A flag file, removed at the end of the test.
class FlagFile {
 public:
  explicit FlagFile(const std::string& contents) {
    char name[] = "/tmp/olvt_es_flagfile_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    path_ = name;
    if (fd >= 0) {
      EXPECT_EQ(write(fd, contents.data(), contents.size()),
                static_cast<ssize_t>(contents.size()));
      close(fd);
    }
  }
  ~FlagFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A ParseCommandLine call over its own copy of the arguments.
std::function<void()> ParseCall(std::vector<std::string> args) {
  struct Argv {
    std::vector<std::string> args;
    std::vector<char*> argv;
  };
  auto a = std::make_shared<Argv>();
  a->args = std::move(args);
  for (std::string& arg : a->args) a->argv.push_back(arg.data());
  return [a] {
    ParseCommandLine(static_cast<int>(a->argv.size()), a->argv.data());
  };
}

std::function<void()> ParseFromCall(flags_internal::FlagImpl* flag,
                                    std::string text,
                                    flags_internal::FlagSettingMode mode,
                                    flags_internal::ValueSource source) {
  return [flag, text, mode, source] {
    std::string error;
    EXPECT_TRUE(
        PrivateHandleAccessor::ParseFrom(*flag, text, mode, source, error))
        << error;
  };
}

// One store path: the call (built unarmed, after the old state is set up)
// and whether it is the parser's, which may throw after the store is done.
struct StorePath {
  const char* name;
  std::function<std::function<void()>(SweptFlag&, const FlagFile&)> make;
  bool parser;
};

std::vector<StorePath> StorePaths() {
  using flags_internal::kFromCommandLine;
  using flags_internal::kFromProgram;
  return {
      {"SetFlag", [](SweptFlag& f, const FlagFile&) { return f.set(f.stored); },
       false},
      {"CommandLineFlag::ParseFrom",
       [](SweptFlag& f, const FlagFile&) {
         CommandLineFlag* flag = f.impl;
         std::string text = f.stored;
         return std::function<void()>([flag, text] {
           std::string error;
           EXPECT_TRUE(flag->ParseFrom(text, &error)) << error;
         });
       },
       false},
      {"ParseFrom from the command line",
       [](SweptFlag& f, const FlagFile&) {
         return ParseFromCall(f.impl, f.stored, flags_internal::kSetValue,
                              kFromCommandLine);
       },
       false},
      {"ParseFrom if unmodified",
       [](SweptFlag& f, const FlagFile&) {
         return ParseFromCall(f.impl, f.stored,
                              flags_internal::kSetValueIfUnmodified,
                              kFromProgram);
       },
       false},
      {"ParseFrom setting the default",
       [](SweptFlag& f, const FlagFile&) {
         return ParseFromCall(f.impl, f.stored,
                              flags_internal::kSetDefaultValue, kFromProgram);
       },
       false},
      {"ParseCommandLine",
       [](SweptFlag& f, const FlagFile&) {
         return ParseCall({"prog", StrCat("--", f.name, "=", f.parsed)});
       },
       true},
      {"a flag file",
       [](SweptFlag&, const FlagFile& file) {
         SetFlag(&FLAGS_flagfile, std::vector<std::string>{file.path()});
         return ParseCall({"prog"});
       },
       true},
  };
}

// What one run of a call did.
struct StoreRun {
  FailureRun out;
  std::string before, after;
  long blocks = 0;    // heap blocks left by the call
  long throwers = 0;  // Throwers left by the call
  long kept = 0;      // values kept for lock-free readers
  int64_t stores = 0;
};

template <typename Arm>
StoreRun RunStore(SweptFlag& f, const StorePath& path, const FlagFile& file,
                  Old how, Arm arm) {
  StoreRun run;
  SetUpOld(f, how);
  const std::function<void()> call = path.make(f, file);
  run.before = StoreState(f);
  const long live = Thrower::live();
  const size_t kept_before = flags_internal::NumLeakedFlagValues();
  const int64_t count = f.impl->ModificationCount();
  {
    ScopedHeapCheck heap;
    run.out = arm(call);
    run.blocks = heap.leaked_blocks();
  }
  run.throwers = Thrower::live() - live;
  run.kept =
      static_cast<long>(flags_internal::NumLeakedFlagValues() - kept_before);
  run.stores = f.impl->ModificationCount() - count;
  run.after = StoreState(f);
  return run;
}

TEST(FlagsExceptionSafety, EveryStorePathLeavesTheOldValueOrTheNew) {
  std::vector<SweptFlag> flags;
  flags.push_back(MakeSweptFlag(FLAGS_es_list, "es_list", false));
  flags.push_back(MakeSweptFlag(FLAGS_es_record, "es_record", true));
  for (SweptFlag& f : flags) {
    const FlagFile file(StrCat("--", f.name, "=", f.stored, "\n"));
    for (const StorePath& path : StorePaths()) {
      for (Old how : {Old::kFromProgram, Old::kReadLockFree}) {
        const std::string trace =
            StrCat(f.name, ", ", path.name,
                   how == Old::kFromProgram ? ", old value set by the program"
                                            : ", old value read lock-free");
        // Unarmed, twice: the first run also makes what lives for the
        // process (the registry's sorted list, the parser's records).
        StoreRun ref;
        for (int i = 0; i < 2; ++i) {
          ref =
              RunStore(f, path, file, how, [](const std::function<void()>& c) {
                c();
                return FailureRun{false, true};
              });
        }
        ASSERT_NE(ref.after, ref.before) << trace;
        std::vector<Kind> kinds = {Kind::kAllocation};
        if (f.throwers) kinds.push_back(Kind::kThrowerOperation);
        for (Kind kind : kinds) {
          for (FailureMode mode : kFailureModes) {
            SCOPED_TRACE(StrCat(
                trace, ", failing ", FailureModeName(mode),
                kind == Kind::kAllocation ? ", allocations" : ", Thrower ops"));
            const long points = SweepFailurePoints([&](long k) {
              SCOPED_TRACE(k);
              const StoreRun run = RunStore(
                  f, path, file, how, [&](const std::function<void()>& c) {
                    return RunArmed(kind, k, mode, c);
                  });
              // Outside the parser a throw means that nothing was stored;
              // the parser may throw after its store.
              if (run.out.threw && !path.parser) {
                EXPECT_EQ(run.after, run.before);
              }
              if (run.after == run.before) {
                EXPECT_FALSE(run.out.completed);
                EXPECT_EQ(run.stores, 0);
                EXPECT_EQ(run.blocks, 0);
                EXPECT_EQ(run.throwers, 0);
                EXPECT_EQ(run.kept, 0);
              } else {
                EXPECT_EQ(run.after, ref.after);
                EXPECT_EQ(run.stores, ref.stores);
                EXPECT_EQ(run.blocks, ref.blocks);
                EXPECT_EQ(run.throwers, ref.throwers);
                EXPECT_EQ(run.kept, ref.kept);
              }
              return run.out.completed;
            });
            EXPECT_GT(points, 0);
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------
// Every flag with a change callback over every store path: the parser's
// flagfile, fromenv and tryfromenv, and two test flags whose callbacks
// allocate (a copy of the value) and throw. Each store runs with every
// allocation failing in turn (once, and from then on) and, for the test
// flags, with the callback throwing. Whatever the call did, the flag holds
// its old value with its old bits or the new one with the bits the store
// gives it; for the parser's flags the next ParseCommandLine reads exactly
// what the value names (a flag file, the environment), which sets
// es_effect; a test flag's callback ran once for each value stored. The
// oracle of the effect is the value itself: es_effect is 7 after the next
// parse exactly when the list is not empty.
//
// The parser's flags are also swept while a parse handles them: their list
// is pending and the parse reads it, with every allocation failing in turn
// and with es_throwing's callback throwing on the value the list brings.
// The flag file names an inner one through es_include, whose callback sets
// flagfile while the outer file is read; the inner file and the environment
// set es_effect and then es_throwing. After the parse the list's work is
// done exactly once (es_effect is 7 after it, the next parse reads nothing,
// and the flag is as a complete parse leaves it) or still to come (the flag
// holds a list, which the next parse reads).

constexpr int kEffect = 7;

std::string copying_seen;  // the last value es_copying's callback copied
int copying_runs = 0;
void CopyingCallback() {
  ++copying_runs;
  copying_seen = GetFlag(FLAGS_es_copying);
}
int throwing_runs = 0;
bool throwing_armed = false;  // from after its installation's run on
void ThrowingOnEveryRun() {
  ++throwing_runs;
  if (throwing_armed) throw TestException();
}
void IncludingCallback() {
  const std::string file = GetFlag(FLAGS_es_include);
  if (!file.empty()) SetFlag(&FLAGS_flagfile, std::vector<std::string>{file});
}

// Runs `call` with es_throwing's callback throwing or quiet.
void WithThrowing(bool armed, const std::function<void()>& call) {
  const bool was = throwing_armed;
  throwing_armed = armed;
  base_internal::UndoUnlessCommitted restore([was] { throwing_armed = was; });
  call();
}

// What the next ParseCommandLine makes of the parser's flags, as es_effect.
int NextParseEffect() {
  SetFlag(&FLAGS_es_effect, 0);
  WithThrowing(false, ParseCall({"prog"}));
  return GetFlag(FLAGS_es_effect);
}

// One flag with a callback: how to set it from a text, its old and new
// texts, and what its callback did.
struct CallbackFlag {
  std::string name;
  flags_internal::FlagImpl* impl;
  std::function<void(const std::string&)> set;  // SetFlag, built unarmed
  std::string old_text, new_text;
  bool registered;  // the parser knows its name
  bool parser;      // its effect is what the next parse reads
  int* runs;        // a test flag's callback runs, or null
  std::unique_ptr<flags_internal::FlagStateInterface> pristine;
};

template <typename T>
CallbackFlag MakeCallbackFlag(Flag<T>& flag, std::string name,
                              std::string old_text, std::string new_text,
                              bool parser, int* runs) {
  CallbackFlag f;
  f.name = std::move(name);
  f.impl = &flag.Impl();
  f.set = [&flag](const std::string& text) {
    T value;
    std::string error;
    EXPECT_TRUE(flags_internal::InvokeParseFlag(text, &value, &error));
    SetFlag(&flag, value);
  };
  f.old_text = std::move(old_text);
  f.new_text = std::move(new_text);
  f.registered = !parser;
  f.parser = parser;
  f.runs = runs;
  f.pristine = PrivateHandleAccessor::SaveState(*f.impl);
  return f;
}

// The value and the bits.
std::string ValueAndBits(CallbackFlag& f) {
  return StrCat(f.impl->CurrentValue(), " | modified ", IsModified(*f.impl),
                " | on the command line ",
                PrivateHandleAccessor::IsSpecifiedOnCommandLine(*f.impl));
}

// Back to the flag's first state (unmodified, its empty default), with no
// work pending, then to `text` when it is not the default.
void SetUpCallbackFlag(CallbackFlag& f, const std::string& text) {
  f.pristine->Restore();
  if (f.parser) NextParseEffect();
  if (!text.empty()) f.set(text);
}

// One store path of the sweep: the call, built unarmed after the setup,
// and the text the flag holds before it.
struct CallbackPath {
  const char* name;
  bool needs_name;    // reaches only registered flags
  bool command_line;  // the store sets the on-command-line bit
  bool handles;       // a parse handling the parser's flag, set before it
  // Sets the flag up and returns the call.
  std::function<std::function<void()>(CallbackFlag&)> make;
};

std::vector<CallbackPath> CallbackPaths() {
  using flags_internal::kFromCommandLine;
  using flags_internal::kFromProgram;
  auto parse_from = [](flags_internal::FlagSettingMode mode,
                       flags_internal::ValueSource source) {
    return [mode, source](CallbackFlag& f) {
      SetUpCallbackFlag(f, "");
      return ParseFromCall(f.impl, f.new_text, mode, source);
    };
  };
  auto handling = [](bool throwing) {
    return [throwing](CallbackFlag& f) {
      SetUpCallbackFlag(f, f.new_text);
      SetFlag(&FLAGS_es_effect, 0);
      const std::function<void()> parse = ParseCall({"prog"});
      return std::function<void()>(
          [throwing, parse] { WithThrowing(throwing, parse); });
    };
  };
  return {
      {"SetFlag", false, false, false,
       [](CallbackFlag& f) {
         SetUpCallbackFlag(f, "");
         const std::string text = f.new_text;
         auto set = f.set;
         return std::function<void()>([set, text] { set(text); });
       }},
      {"CommandLineFlag::ParseFrom", false, false, false,
       [](CallbackFlag& f) {
         SetUpCallbackFlag(f, "");
         CommandLineFlag* flag = f.impl;
         const std::string text = f.new_text;
         return std::function<void()>([flag, text] {
           std::string error;
           flag->ParseFrom(text, &error);
         });
       }},
      {"ParseFrom from the command line", false, true, false,
       parse_from(flags_internal::kSetValue, kFromCommandLine)},
      {"ParseFrom if unmodified", false, false, false,
       parse_from(flags_internal::kSetValueIfUnmodified, kFromProgram)},
      {"ParseFrom setting the default", false, false, false,
       parse_from(flags_internal::kSetDefaultValue, kFromProgram)},
      {"a FlagSaver's restore", false, false, false,
       [](CallbackFlag& f) {
         SetUpCallbackFlag(f, "");
         std::shared_ptr<flags_internal::FlagStateInterface> saved =
             PrivateHandleAccessor::SaveState(*f.impl);
         try {
           f.set(f.new_text);
         } catch (const TestException&) {
         }
         return std::function<void()>([saved] { saved->Restore(); });
       }},
      {"ParseCommandLine", true, true, false,
       [](CallbackFlag& f) {
         SetUpCallbackFlag(f, "");
         return ParseCall({"prog", StrCat("--", f.name, "=", f.new_text)});
       }},
      {"ParseCommandLine handling it", false, false, true, handling(false)},
      {"ParseCommandLine handling it, a callback throwing", false, false, true,
       handling(true)},
  };
}

// Everything one run left: the value and bits, the effect and the runs.
struct CallbackRun {
  FailureRun out;
  std::string before, after;
  std::string value;  // the value's text after the call
  int during = 0;     // es_effect after the call
  int effect = 0;
  int runs = 0;
};

template <typename Arm>
CallbackRun RunCallbackPath(CallbackFlag& f, const CallbackPath& path,
                            Arm arm) {
  CallbackRun run;
  const std::function<void()> call = path.make(f);
  run.before = ValueAndBits(f);
  const int runs = f.runs != nullptr ? *f.runs : 0;
  run.out = arm(call);
  run.after = ValueAndBits(f);
  run.value = f.impl->CurrentValue();
  run.during = GetFlag(FLAGS_es_effect);
  if (f.runs != nullptr) run.runs = *f.runs - runs;
  if (f.parser) run.effect = NextParseEffect();
  return run;
}

TEST(FlagsExceptionSafety, EveryFlagWithACallbackOverEveryStorePath) {
  const FlagFile inner(StrCat("--es_effect=", kEffect, "\n--es_throwing=5\n"));
  const FlagFile file(StrCat("--es_include=", inner.path(), "\n"));
  base_internal::ScopedEnv env("FLAGS_es_effect", StrCat(kEffect).c_str());
  base_internal::ScopedEnv throwing_env("FLAGS_es_throwing", "5");
  FLAGS_es_copying.Impl().SetCallback(&CopyingCallback);
  FLAGS_es_throwing.Impl().SetCallback(&ThrowingOnEveryRun);
  FLAGS_es_include.Impl().SetCallback(&IncludingCallback);
  throwing_armed = true;
  std::vector<CallbackFlag> flags;
  flags.push_back(MakeCallbackFlag(FLAGS_flagfile, "flagfile", "", file.path(),
                                   true, nullptr));
  flags.push_back(MakeCallbackFlag(FLAGS_fromenv, "fromenv", "",
                                   "es_effect,es_throwing", true, nullptr));
  flags.push_back(MakeCallbackFlag(FLAGS_tryfromenv, "tryfromenv", "",
                                   "es_effect,es_throwing", true, nullptr));
  flags.push_back(MakeCallbackFlag(FLAGS_es_copying, "es_copying", "",
                                   Long("copied"), false, &copying_runs));
  flags.push_back(MakeCallbackFlag(FLAGS_es_throwing, "es_throwing", "", "5",
                                   false, &throwing_runs));
  for (CallbackFlag& f : flags) {
    for (const CallbackPath& path : CallbackPaths()) {
      if (path.needs_name && !f.registered) continue;
      if (path.handles && !f.parser) continue;
      const std::string trace = StrCat(f.name, ", ", path.name);
      // Unarmed, twice: the first run also makes what lives for the
      // process.
      CallbackRun ref;
      for (int i = 0; i < 2; ++i) {
        ref = RunCallbackPath(f, path, [](const std::function<void()>& c) {
          bool threw = false;
          try {
            c();
          } catch (const TestException&) {
            threw = true;
          }
          return FailureRun{threw, true};
        });
      }
      if (!path.handles) {
        ASSERT_NE(ref.after, ref.before) << trace;
      }
      for (FailureMode mode : kFailureModes) {
        SCOPED_TRACE(StrCat(trace, ", failing ", FailureModeName(mode)));
        const long points = SweepFailurePoints([&](long k) {
          SCOPED_TRACE(k);
          const CallbackRun run =
              RunCallbackPath(f, path, [&](const std::function<void()>& c) {
                return RunWithFailingAllocation(k, mode, [&] {
                  try {
                    c();
                  } catch (const TestException&) {
                  }
                });
              });
          if (path.handles) {
            if (run.effect == kEffect) {
              // Still to come: a list, which the next parse read.
              EXPECT_FALSE(run.value.empty()) << run.after;
            } else {
              // Done once: by this parse, as a complete parse leaves it.
              EXPECT_EQ(run.effect, 0) << run.after;
              EXPECT_EQ(run.during, kEffect) << run.after;
              EXPECT_EQ(run.after, ref.after);
            }
            return run.out.completed;
          }
          const bool stored = run.after != run.before;
          if (stored) {
            EXPECT_EQ(run.after, ref.after);
            // The bits of the new value, whatever its callback did.
            EXPECT_TRUE(EndsWith(
                run.after, StrCat("on the command line ", path.command_line)));
          }
          // The effect that the value names, or a callback run per store.
          if (f.parser) {
            EXPECT_EQ(run.effect, run.value.empty() ? 0 : kEffect) << run.after;
          } else {
            EXPECT_EQ(run.runs, stored ? ref.runs : 0) << run.after;
          }
          return run.out.completed;
        });
        // Storing an int from the program needs no memory.
        if (f.runs != &throwing_runs || std::string(path.name) != "SetFlag") {
          EXPECT_GT(points, 0);
        }
      }
    }
  }
}

// A saver around a change, with the failures armed in its constructor
// (the save) or in its destructor (the restore). A save that throws leaks
// nothing and changes nothing. A restore that fails in the destructor,
// which cannot pass an exception on, is reported and leaves that flag
// valid with the changed value; the process goes on.
TEST(FlagsExceptionSafety, FlagSaverSavesAndRestoresUnderFailures) {
  // The saver copies every registered flag, and a flag's first use builds
  // its default, which lives for the process: the flags this test does not
  // set are used once before anything is counted.
  static_cast<void>(GetFlag(FLAGS_es_list));
  static_cast<void>(GetFlag(FLAGS_es_record));
  struct Row {
    const char* name;
    bool arm_restore;  // else the save is armed
    Kind kind;
  };
  const Row rows[] = {
      {"save, allocations", false, Kind::kAllocation},
      {"save, Thrower ops", false, Kind::kThrowerOperation},
      {"restore, allocations", true, Kind::kAllocation},
      {"restore, Thrower ops", true, Kind::kThrowerOperation},
  };
  for (const Row& row : rows) {
    for (Old how : {Old::kFromProgram, Old::kReadLockFree}) {
      for (FailureMode mode : kFailureModes) {
        SCOPED_TRACE(StrCat(row.name, ", failing ", FailureModeName(mode),
                            how == Old::kFromProgram ? ", set by the program"
                                                     : ", read lock-free"));
        const long points = SweepFailurePoints([&](long k) {
          SCOPED_TRACE(k);
          SetText(how, Long("old"));
          SetGuarded(how, 11);
          const std::string text_before = TextState();
          const std::string guarded_before = GuardedState();
          const long live = Thrower::live();
          const size_t leaked_before = flags_internal::NumLeakedFlagValues();
          ScopedHeapCheck heap;
          FailureRun out;
          {
            std::optional<FlagSaver> saver;
            if (row.arm_restore) {
              saver.emplace();
            } else {
              out = RunArmed(row.kind, k, mode, [&] { saver.emplace(); });
            }
            if (!out.threw) {
              SetFlag(&FLAGS_es_text, Long("new"));
              SetFlag(&FLAGS_es_guarded, flags_es_test::Guarded{Thrower(5)});
            }
            if (row.arm_restore) {
              out = RunArmed(row.kind, k, mode, [&] { saver.reset(); });
              EXPECT_FALSE(out.threw);
            }
          }
          const long kept = static_cast<long>(
              flags_internal::NumLeakedFlagValues() - leaked_before);
          // A kept text is the string and its buffer; a kept guarded value
          // is one block holding one Thrower. Saved states are all gone.
          EXPECT_GE(heap.leaked_blocks(), kept);
          EXPECT_LE(heap.leaked_blocks(), 2 * kept);
          EXPECT_LE(Thrower::live(), live + kept);
          if (out.threw) {
            EXPECT_EQ(kept, 0);
            EXPECT_EQ(heap.leaked_blocks(), 0);
          }
          if (out.threw || out.completed) {
            EXPECT_EQ(TextState(), text_before);
            EXPECT_EQ(GuardedState(), guarded_before);
          } else {
            const std::string text = GetFlag(FLAGS_es_text);
            EXPECT_TRUE(text == Long("old") || text == Long("new")) << text;
            const int guarded = GetFlag(FLAGS_es_guarded).value.value();
            EXPECT_TRUE(guarded == 11 || guarded == 5) << guarded;
          }
          return out.completed;
        });
        if (row.kind == Kind::kAllocation) {
          EXPECT_GT(points, 0);
        }
      }
    }
  }
}

// A change callback that throws: the exception reaches the setter, the
// value is stored, and the flag's lock is free again for the next call.
bool callback_throws = false;
int callback_runs = 0;
void ThrowingCallback() {
  ++callback_runs;
  if (callback_throws) throw TestException();
}

TEST(FlagsExceptionSafety, ChangeCallbackThatThrows) {
  FLAGS_es_watched.Impl().SetCallback(&ThrowingCallback);
  struct Row {
    const char* name;
    std::function<void()> set;
    int expected;
    // A destructor runs the callback: it cannot pass the exception on, so
    // the failure is reported and the value is back.
    bool in_destructor;
  };
  const Row rows[] = {
      {"SetFlag", [] { SetFlag(&FLAGS_es_watched, 4); }, 4, false},
      {"CommandLineFlag::ParseFrom",
       [] {
         std::string error;
         FLAGS_es_watched.Reflect().ParseFrom("6", &error);
       },
       6, false},
      {"a FlagSaver's restore",
       [] {
         FlagSaver saver;
         callback_throws = false;
         SetFlag(&FLAGS_es_watched, 8);
         callback_throws = true;
       },
       1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    callback_throws = false;
    SetFlag(&FLAGS_es_watched, 1);
    callback_throws = true;
    const int runs = callback_runs;
    if (row.in_destructor) {
      // The value is back: the saver does not call it lost.
      base_internal::StderrCapture capture;
      row.set();
      const std::string err = capture.Finish();
      EXPECT_EQ(err.find("could not be restored"), std::string::npos) << err;
      EXPECT_NE(err.find("failed after its saved value was restored"),
                std::string::npos)
          << err;
    } else {
      EXPECT_THROW(row.set(), TestException);
    }
    EXPECT_GT(callback_runs, runs);
    callback_throws = false;
    EXPECT_EQ(GetFlag(FLAGS_es_watched), row.expected);
    EXPECT_EQ(FLAGS_es_watched.Reflect().CurrentValue(), StrCat(row.expected));
    SetFlag(&FLAGS_es_watched, 2);
    EXPECT_EQ(GetFlag(FLAGS_es_watched), 2);
  }
}

// The parser's record of specified flags stays searchable after a parse
// that throws, and the next parse works.
TEST(FlagsExceptionSafety, ParseUnderFailingAllocations) {
  std::string arg0 = "prog", arg1 = StrCat("--es_text=", Long("parsed"));
  char* argv[] = {arg0.data(), arg1.data()};
  std::vector<char*> positional;
  std::vector<UnrecognizedFlag> unrecognized;
  struct Row {
    const char* name;
    std::function<void()> parse;
  };
  const Row rows[] = {
      {"ParseOlvetFlagsOnly",
       [&] { ParseOlvetFlagsOnly(2, argv, positional, unrecognized); }},
      {"ParseCommandLine", [&] { positional = ParseCommandLine(2, argv); }},
  };
  for (const Row& row : rows) {
    // Unarmed first: the registry is frozen and the record exists.
    positional.clear();
    row.parse();
    for (FailureMode mode : kFailureModes) {
      SCOPED_TRACE(StrCat(row.name, ", failing ", FailureModeName(mode)));
      const long points = SweepFailurePoints([&](long k) {
        SCOPED_TRACE(k);
        SetText(Old::kFromProgram, Long("old"));
        positional.clear();
        unrecognized.clear();
        bool completed;
        {
          ScopedHeapCheck heap;
          {
            const FailureRun run =
                RunWithFailingAllocation(k, mode, [&] { row.parse(); });
            completed = run.completed;
          }
          EXPECT_EQ(heap.leaked_blocks(), 0);
        }
        const std::string now = GetFlag(FLAGS_es_text);
        if (completed) {
          EXPECT_EQ(now, Long("parsed"));
          EXPECT_EQ(positional, std::vector<char*>({argv[0]}));
        } else {
          EXPECT_TRUE(now == Long("old") || now == Long("parsed")) << now;
        }
        EXPECT_TRUE(unrecognized.empty());
        EXPECT_TRUE(flags_internal::WasPresentOnCommandLine("es_text"));
        EXPECT_FALSE(flags_internal::WasPresentOnCommandLine("es_guarded"));
        return completed;
      });
      EXPECT_GT(points, 0);
    }
  }
}

// Freezing the registry builds its sorted vectors aside: a freeze that
// runs out of memory leaves the map, and the one that completes lists each
// flag once. (Each test runs in its own process, so the registry is not
// frozen yet.)
TEST(FlagsExceptionSafety, RegistryFreezeUnderFailingAllocations) {
  auto visits = [](std::string_view name) {
    int n = 0;
    flags_internal::ForEachFlag([&](CommandLineFlag& flag) {
      if (flag.Name() == name) ++n;
    });
    return n;
  };
  const long points = SweepFailurePoints([&](long k) {
    SCOPED_TRACE(k);
    bool completed;
    {
      const FailureRun run =
          RunWithFailingAllocation(k, FailureMode::kFromThen,
                                   [&] { flags_internal::FinalizeRegistry(); });
      completed = run.completed;
    }
    EXPECT_EQ(visits("es_text"), 1);
    EXPECT_EQ(FindCommandLineFlag("es_text"), &Handle(FLAGS_es_text));
    return completed;
  });
  static_cast<void>(points);
  EXPECT_EQ(visits("es_text"), 1);
  EXPECT_EQ(visits("es_guarded"), 1);
}

// The help text of the flags: no leak after a failure, and the same text
// once it completes.
TEST(FlagsExceptionSafety, HelpTextUnderFailingAllocations) {
  auto help = [] {
    std::ostringstream out;
    flags_internal::FlagsHelp(out, "flags_exception_safety",
                              flags_internal::HelpFormat::kFormatText, "usage");
    return out.str();
  };
  const std::string expected = help();
  for (FailureMode mode : kFailureModes) {
    SCOPED_TRACE(FailureModeName(mode));
    SweepFailurePoints([&](long k) {
      ScopedHeapCheck heap;
      bool completed;
      {
        std::string text;
        const FailureRun run =
            RunWithFailingAllocation(k, mode, [&] { text = help(); });
        completed = run.completed;
        if (completed) {
          EXPECT_EQ(text, expected);
        }
      }
      EXPECT_EQ(heap.leaked_blocks(), 0);
      return completed;
    });
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
