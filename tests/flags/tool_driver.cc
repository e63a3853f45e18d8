// A small command-line tool run by parse_process_test: when the variable
// OLVT_TOOL_SETUP is present, this file takes over the process before
// main, sets up the flag machinery as the setup text says, parses argv and
// prints what it got. The flags are defined under fixed file names so that
// help texts do not depend on where the tree was built.
//
// Setup text: entries separated by ';', each one of
//   flagfile=a,b  fromenv=x,y  tryfromenv=x  undefok=x,y   (set before parse)
//   xml           (XML help format)
//   only_flags    (ParseOlvetFlagsOnly instead of ParseCommandLine)
//   present=name  (print whether the parse set the flag)
//   usage=text    (the usage message; "Does tool things." otherwise)
//   argc0         (parse with argc 0)
//   present_early=name (ask whether the parse set a flag before parsing)
//   fromenv_twice (set fromenv twice before the parse)

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "olvt/base/internal/fast_type_id.h"
#include "olvt/flags/flag.h"
#include "olvt/flags/internal/parse.h"
#include "olvt/flags/internal/registry.h"
#include "olvt/flags/internal/usage.h"
#include "olvt/flags/parse.h"
#include "olvt/flags/usage.h"
#include "olvt/strings/str_join.h"
#include "olvt/strings/str_split.h"

#line 30 "tool/tool_main.cc"
OLVT_FLAG(int, n, 0, "how many");
OLVT_FLAG(bool, verbose, false, "say more");
OLVT_FLAG(std::string, s, "", "a text");
OLVT_FLAG(std::string, include, "",
          "reads this flag file next; a file may name itself here");
OLVT_FLAG(std::vector<std::string>, list, {}, "some words");
#line 1 "tool/net/net.cc"
OLVT_FLAG(double, ratio, 0.5,
          "the share of requests that the server forwards to its peers when "
          "its own queue is longer than the limit; values outside zero to "
          "one are clamped, and a value of exactly zero turns forwarding off "
          "completely");
OLVT_FLAG(std::string, host, "localhost", "server <name> & \"port\"\r here");
#line 50 "tests/flags/tool_driver.cc"

namespace {

alignas(
    olvt::flags_internal::kRetiredFlagObjAlignment) unsigned char retired_buf
    [olvt::flags_internal::kRetiredFlagObjSize];

void OnInclude() {
  std::string file = olvt::GetFlag(FLAGS_include);
  if (!file.empty())
    olvt::SetFlag(&FLAGS_flagfile, std::vector<std::string>{file});
}

std::vector<std::string> List(std::string_view text) {
  return olvt::StrSplit(text, ',', olvt::SkipEmpty());
}

int RunTool(int argc, char* argv[], std::string_view setup) {
  olvt::flags_internal::Retire(
      "old_port", olvt::base_internal::FastTypeId<int>(), retired_buf);
  FLAGS_include.Impl().SetCallback(&OnInclude);
  std::string usage = "Does tool things.";
  bool only_flags = false;
  bool argc0 = false;
  std::vector<std::string> present;
  for (std::string_view entry : olvt::StrSplit(setup, ';', olvt::SkipEmpty())) {
    std::string_view key = entry.substr(0, entry.find('='));
    std::string_view value =
        key.size() < entry.size() ? entry.substr(key.size() + 1) : "";
    if (key == "flagfile") olvt::SetFlag(&FLAGS_flagfile, List(value));
    if (key == "fromenv") olvt::SetFlag(&FLAGS_fromenv, List(value));
    if (key == "fromenv_twice") {
      olvt::SetFlag(&FLAGS_fromenv, List("n"));
      olvt::SetFlag(&FLAGS_fromenv, List("n"));
    }
    if (key == "tryfromenv") olvt::SetFlag(&FLAGS_tryfromenv, List(value));
    if (key == "undefok") olvt::SetFlag(&FLAGS_undefok, List(value));
    if (key == "xml") {
      olvt::flags_internal::SetFlagsHelpFormat(
          olvt::flags_internal::HelpFormat::kFormatXml);
    }
    if (key == "only_flags") only_flags = true;
    if (key == "usage") usage = std::string(value);
    if (key == "argc0") argc0 = true;
    if (key == "present") present.emplace_back(value);
    if (key == "present_early") {
      olvt::flags_internal::WasPresentOnCommandLine(value);
    }
  }

  olvt::SetProgramUsageMessage(usage);

  std::vector<char*> positional;
  if (argc0) {
    positional = olvt::ParseCommandLine(0, argv);
  } else if (only_flags) {
    std::vector<olvt::UnrecognizedFlag> unrecognized;
    olvt::ParseOlvetFlagsOnly(argc, argv, positional, unrecognized);
    for (const auto& flag : unrecognized) {
      std::cout << "unrecognized: " << flag.name << " " << flag.origin << "\n";
    }
  } else {
    positional = olvt::ParseCommandLine(argc, argv);
  }
  std::cout << "n=" << olvt::GetFlag(FLAGS_n)
            << " verbose=" << olvt::GetFlag(FLAGS_verbose) << " s=["
            << olvt::GetFlag(FLAGS_s) << "] list=["
            << olvt::StrJoin(olvt::GetFlag(FLAGS_list), "|") << "]\n";
  std::cout << "positional:";
  for (char* arg : positional) std::cout << " [" << arg << "]";
  std::cout << "\n";
  std::cout << "flagfile=[" << olvt::StrJoin(olvt::GetFlag(FLAGS_flagfile), "|")
            << "] fromenv=[" << olvt::StrJoin(olvt::GetFlag(FLAGS_fromenv), "|")
            << "]\n";
  for (const std::string& name : present) {
    std::cout << "present " << name << "="
              << olvt::flags_internal::WasPresentOnCommandLine(name) << "\n";
  }
  return 0;
}

// Before main, so that gtest never starts in the tool's process.
[[maybe_unused]] const bool tool_ran = [] {
  const char* setup = std::getenv("OLVT_TOOL_SETUP");
  if (setup == nullptr) return false;
  std::vector<std::string> args;
  std::ifstream cmdline("/proc/self/cmdline");
  std::string arg;
  while (std::getline(cmdline, arg, '\0')) args.push_back(arg);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::exit(RunTool(static_cast<int>(args.size()), argv.data(), setup));
}();

}  // namespace
