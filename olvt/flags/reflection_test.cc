// Tests of the flag registry: lookup before and after freezing, listing,
// retired placeholders, registration conflicts and FlagSaver.
//
// The registry is process-wide and freezing it is permanent; CTest runs
// each test in its own process, and a whole-binary run keeps the tests
// that need the unfrozen registry before the one that freezes it.
//
// Covers olvt/flags/reflection.h and olvt/flags/internal/registry.h.

#include "olvt/flags/reflection.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "olvt/base/testing/stderr_capture.h"
#include "olvt/flags/flag.h"
#include "olvt/flags/internal/flag.h"
#include "olvt/flags/internal/registry.h"

// Three macro-defined flags, one retired name and several hand-built flag objects give the tests
// known registry contents to look up, list, freeze, save and collide. The retired name is
// registered during static initialisation, while the hand-built objects stay outside the registry
// until a test passes them to RegisterCommandLineFlag. Messages are checked through a stderr
// capture, so whatever should log has to happen between creating the capture and calling Finish.
// Flag values are shared by the tests in a whole-binary run, so the FlagSaver tests leave
// refl_port at 8080.
OLVT_FLAG(int, refl_port, 8080, "port to listen on");
OLVT_FLAG(std::string, refl_name, "tool", "the name");
OLVT_FLAG(bool, refl_verbose, false, "chatty");

namespace {

using ::olvt::CommandLineFlag;
using ::olvt::FindCommandLineFlag;
using ::olvt::base_internal::StderrCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Keeps the names in visiting order, which lets callers check the order itself with ElementsAre.
std::vector<std::string> VisitedNames() {
  std::vector<std::string> names;
  olvt::flags_internal::ForEachFlag(
      [&names](CommandLineFlag& flag) { names.emplace_back(flag.Name()); });
  return names;
}

// A flag defined without the macro, so the test chooses when it registers.
void DefaultZero(void* dst) { ::new (dst) int(0); }
olvt::flags_internal::Flag<int> late_flag(
    "aaa_late", "int", "late.cc",
    olvt::flags_internal::HelpArg("registered after the freeze"), &DefaultZero);

// Static storage, because FindCommandLineFlag still hands out the placeholder long after Retire
// has returned. Size and alignment come from the registry's own constants.
alignas(
    olvt::flags_internal::kRetiredFlagObjAlignment) unsigned char retired_buf
    [olvt::flags_internal::kRetiredFlagObjSize];
// Separate storage for the second retirement, so that it cannot build over a placeholder the
// registry already holds.
alignas(olvt::flags_internal::
            kRetiredFlagObjAlignment) unsigned char retired_again_buf
    [olvt::flags_internal::kRetiredFlagObjSize];

// Retired at start-up, as an application retires a name. The second
// retirement of the same name is accepted silently.
const bool retired_at_startup = [] {
  olvt::flags_internal::Retire(
      "refl_old", olvt::base_internal::FastTypeId<int>(), retired_buf);
  olvt::flags_internal::Retire(
      "refl_old", olvt::base_internal::FastTypeId<int>(), retired_again_buf);
  // The result exists so that the lambda call can initialise a namespace-scope constant, which is
  // what runs it at start-up.
  return true;
}();

// Only a whole name matches: the empty name, a prefix shared by several flags and a name with one
// trailing space all give null.
TEST(FlagRegistry, AEmptyNameIsNeverFound) {
  EXPECT_EQ(FindCommandLineFlag(""), nullptr);
  EXPECT_EQ(FindCommandLineFlag("refl_"), nullptr);
  EXPECT_EQ(FindCommandLineFlag("refl_port "), nullptr);
}

TEST(FlagRegistry, BRetiredPlaceholderIsFoundAndReportsAccess) {
  ASSERT_TRUE(retired_at_startup);
  CommandLineFlag* old = FindCommandLineFlag("refl_old");
  ASSERT_NE(old, nullptr);
  EXPECT_TRUE(old->IsRetired());
  EXPECT_TRUE(old->IsOfType<int>());
  EXPECT_FALSE(old->IsOfType<bool>());
  // The capture starts after the lookup and type checks, so the three expected lines answer to
  // Filename, CurrentValue and ParseFrom.
  StderrCapture capture;
  EXPECT_EQ(old->Filename(), "RETIRED");
  EXPECT_EQ(old->CurrentValue(), "");
  // The sentinel shows that a failed parse on a retired flag leaves the error string alone, so a
  // caller cannot count on finding a reason there.
  std::string error = "untouched";
  EXPECT_FALSE(old->ParseFrom("5", &error));
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(capture.Finish(),
            "ERROR: Accessing retired flag 'refl_old'\n"
            "ERROR: Accessing retired flag 'refl_old'\n"
            "ERROR: Accessing retired flag 'refl_old'\n");
}

TEST(FlagRegistry, CListingSkipsRetiredFlags) {
  auto all = olvt::GetAllFlags();
  std::vector<std::string> names;
  for (const auto& entry : all) {
    // Other flags linked into the binary would not disturb this comparison. "refl_old" has the
    // prefix too, so its absence from the result shows that the listing left it out.
    if (entry.first.substr(0, 5) == "refl_") names.emplace_back(entry.first);
  }
  EXPECT_THAT(names,
              UnorderedElementsAre("refl_port", "refl_name", "refl_verbose"));
  EXPECT_EQ(all.find(std::string_view("refl_port"))->second,
            &olvt::GetFlagReflectionHandle(FLAGS_refl_port));
}

TEST(FlagRegistry, DFreezeSortsAndLateFlagsAreStillFound) {
  olvt::flags_internal::FinalizeRegistry();
  // Unlike GetAllFlags, this walk includes the retired "refl_old". The exact match also requires
  // that the binary registers no other flags.
  EXPECT_THAT(VisitedNames(), ElementsAre("refl_name", "refl_old", "refl_port",
                                          "refl_verbose"));
  olvt::flags_internal::FinalizeRegistry();  // A second freeze changes nothing.
  EXPECT_THAT(VisitedNames(), ElementsAre("refl_name", "refl_old", "refl_port",
                                          "refl_verbose"));

  // "aaa_late" sorts first but registers after the freeze: it is found
  // through the locked map and visited after the sorted flags.
  olvt::flags_internal::RegisterCommandLineFlag(late_flag.Reflect(), "late.cc");
  EXPECT_EQ(FindCommandLineFlag("aaa_late"), &late_flag.Reflect());
  EXPECT_THAT(VisitedNames(), ElementsAre("refl_name", "refl_old", "refl_port",
                                          "refl_verbose", "aaa_late"));
  EXPECT_EQ(FindCommandLineFlag("refl_port"),
            &olvt::GetFlagReflectionHandle(FLAGS_refl_port));
  // These misses probe different places in the sorted order: "refl_portx" falls between
  // "refl_port" and "refl_verbose", "a" comes before every name and "zzz" after every name.
  EXPECT_EQ(FindCommandLineFlag("refl_portx"), nullptr);
  EXPECT_EQ(FindCommandLineFlag("a"), nullptr);
  EXPECT_EQ(FindCommandLineFlag("zzz"), nullptr);
}

TEST(FlagSaver, RestoresChangedFlagsOnlyAndLogsEach) {
  StderrCapture capture;
  {
    // The saver records the values at construction, here 8080 and "tool", and puts them back when
    // the inner scope closes. Finish therefore has to come after that brace, or the restore
    // messages would be missed.
    olvt::FlagSaver saver;
    olvt::SetFlag(&FLAGS_refl_port, 9);
    olvt::SetFlag(&FLAGS_refl_name, "changed");
    EXPECT_EQ(olvt::GetFlag(FLAGS_refl_port), 9);
  }
  std::string log = capture.Finish();
  EXPECT_EQ(olvt::GetFlag(FLAGS_refl_port), 8080);
  EXPECT_EQ(olvt::GetFlag(FLAGS_refl_name), "tool");
  EXPECT_THAT(log, HasSubstr("Restore saved value of refl_port"));
  EXPECT_THAT(log, HasSubstr("Restore saved value of refl_name"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("refl_verbose")));
  // One line per changed flag. The count also shows that saving and restoring never triggers the
  // retired-access message for "refl_old".
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

TEST(FlagSaver, MovedFromSaverRestoresNothing) {
  StderrCapture capture;
  {
    olvt::FlagSaver outer;
    olvt::SetFlag(&FLAGS_refl_port, 7);
    {
      // The saved 8080 moves to `inner`, whose destructor replaces the 7 at the end of this scope.
      olvt::FlagSaver inner(std::move(outer));
      // `outer` no longer restores: only `inner` puts 8080 back, once.
    }
    EXPECT_EQ(olvt::GetFlag(FLAGS_refl_port), 8080);
    // Set after `inner` is gone, so a restore by `outer` would show up as 8080 instead of 6 and as
    // a second log line.
    olvt::SetFlag(&FLAGS_refl_port, 6);
  }
  std::string log = capture.Finish();
  EXPECT_EQ(olvt::GetFlag(FLAGS_refl_port), 6);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  // No saver is left to undo the 6, so the default is put back by hand for later tests.
  olvt::SetFlag(&FLAGS_refl_port, 8080);
}

// Registration conflicts end the process with status 1 after one message.
void DefaultFalse(void* dst) { ::new (dst) bool(false); }
// Shares the name and type of the macro-defined flag but not its file, which leads to the plain
// duplicate message; bool_port differs in type as well.
olvt::flags_internal::Flag<int> other_port("refl_port", "int", "elsewhere.cc",
                                           olvt::flags_internal::HelpArg("x"),
                                           &DefaultZero);
olvt::flags_internal::Flag<bool> bool_port("refl_port", "bool", "elsewhere.cc",
                                           olvt::flags_internal::HelpArg("x"),
                                           &DefaultFalse);
alignas(olvt::flags_internal::
            kRetiredFlagObjAlignment) unsigned char retired_port_buf
    [olvt::flags_internal::kRetiredFlagObjSize];

// GoogleTest runs suites whose names end in DeathTest first, so in a whole-binary run the registry
// is not yet frozen here. Each EXPECT_EXIT statement runs in a child process, which leaves the
// parent's registry unchanged for the next case.
TEST(FlagRegistryDeathTest, ConflictsExitWithStatusOne) {
  // Taken from the flag, so the patterns hold whatever path the build recorded.
  const std::string self =
      olvt::GetFlagReflectionHandle(FLAGS_refl_port).Filename();
  EXPECT_EXIT(
      olvt::flags_internal::Retire("refl_port",
                                   olvt::base_internal::FastTypeId<int>(),
                                   retired_port_buf),
      ::testing::ExitedWithCode(1),
      "^ERROR: Retired flag 'refl_port' was defined normally in file '" + self +
          "'.\n$");
  // bool_port differs in both type and file, and the type message is the one expected: that check
  // takes precedence over the duplicate one.
  EXPECT_EXIT(olvt::flags_internal::RegisterCommandLineFlag(bool_port.Reflect(),
                                                            "elsewhere.cc"),
              ::testing::ExitedWithCode(1),
              "^ERROR: Flag 'refl_port' was defined more than once but with "
              "differing types. Defined in files '" +
                  self + "' and 'elsewhere.cc'.\n$");
  EXPECT_EXIT(olvt::flags_internal::RegisterCommandLineFlag(
                  other_port.Reflect(), "elsewhere.cc"),
              ::testing::ExitedWithCode(1),
              "^ERROR: Flag 'refl_port' was defined more than once \\(in "
              "files '" +
                  self + "' and 'elsewhere.cc'\\).\n$");
  // The same object registered twice (a file linked in twice).
  EXPECT_EXIT(olvt::flags_internal::RegisterCommandLineFlag(
                  FLAGS_refl_port.Reflect(), nullptr),
              ::testing::ExitedWithCode(1),
              "^ERROR: Something is wrong with flag 'refl_port' in file '.*' "
              "is being linked both statically and dynamically into this "
              "executable. e.g. some files listed as srcs to a test and also "
              "listed as srcs of some shared lib deps of the same test.\n$");
  // The same object as in the duplicate case, but the file name passed no longer equals the
  // "elsewhere.cc" it recorded. That mismatch is reported instead of the duplicate.
  EXPECT_EXIT(olvt::flags_internal::RegisterCommandLineFlag(
                  other_port.Reflect(), "not_elsewhere.cc"),
              ::testing::ExitedWithCode(1),
              "^ERROR: Inconsistency between flag object and registration for "
              "flag 'refl_port', likely due to duplicate flags or an ODR "
              "violation. Relevant files: elsewhere.cc and "
              "not_elsewhere.cc\n$");
}

}  // namespace
