// Fuzzes the command-line parser in-process: the input holds the command
// line (arguments separated by NUL bytes) and, after the first "\n\n", the
// text of one flag file that the parse reads first. The parse runs without
// acting on help words, so it never exits; every outcome (values, unknown
// flags, failures) must come back without a crash or a sanitizer report,
// and the positional arguments must be argv pointers, argv[0] first.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "olvt/flags/flag.h"
#include "olvt/flags/internal/parse.h"
#include "olvt/flags/parse.h"

OLVT_FLAG(int, n, 0, "an int");
OLVT_FLAG(bool, b, false, "a bool");
OLVT_FLAG(std::string, s, "", "a string");
OLVT_FLAG(double, d, 0, "a double");
OLVT_FLAG(std::vector<std::string>, v, {}, "a list");
OLVT_FLAG(int64_t, nobody, 0, "an int whose name starts with no");

namespace {

int flagfile_fd = -1;
std::string flagfile_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Usage errors go to std::cerr; drop them (the fuzzer reports on fd 2).
  std::cerr.rdbuf(nullptr);
  flagfile_fd = memfd_create("flagfile", 0);
  if (flagfile_fd < 0) std::abort();
  flagfile_path = "/proc/self/fd/" + std::to_string(flagfile_fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view command_line = input;
  std::string_view file;
  const bool with_file = input.find("\n\n") != std::string_view::npos;
  if (with_file) {
    command_line = input.substr(0, input.find("\n\n"));
    file = input.substr(input.find("\n\n") + 2);
  }

  std::vector<std::string> args = {"fuzz"};
  size_t start = 0;
  while (start <= command_line.size() && args.size() < 200) {
    size_t end = command_line.find('\0', start);
    if (end == std::string_view::npos) end = command_line.size();
    args.emplace_back(command_line.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  if (with_file) {
    if (ftruncate(flagfile_fd, 0) != 0 ||
        pwrite(flagfile_fd, file.data(), file.size(), 0) !=
            static_cast<ssize_t>(file.size())) {
      std::abort();
    }
    olvt::SetFlag(&FLAGS_flagfile, std::vector<std::string>{flagfile_path});
  }

  std::vector<char*> positional;
  std::vector<olvt::UnrecognizedFlag> unrecognized;
  olvt::flags_internal::ParseOlvetFlagsOnlyImpl(
      static_cast<int>(args.size()), argv.data(), positional, unrecognized,
      olvt::flags_internal::UsageFlagsAction::kSkipUsageFlags);
  olvt::ReportUnrecognizedFlags(unrecognized);

  if (positional.empty() || positional[0] != argv[0]) std::abort();
  for (char* p : positional) {
    bool from_argv = false;
    for (size_t i = 0; i < args.size(); ++i) from_argv |= p == argv[i];
    if (!from_argv) std::abort();
  }
  return 0;
}
