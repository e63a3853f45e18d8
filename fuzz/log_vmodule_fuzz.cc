// The vmodule text and the glob matcher. The input is "pattern\0text" (no
// NUL: all of it is the pattern, matched against itself). Properties:
// FNMatch agrees with glibc's fnmatch(3) whenever the pattern has no '['
// or '\' (which FNMatch treats as ordinary characters); a pattern matches
// its own text when it has no wildcards; the whole input parsed as a
// vmodule list leaves the global level in force when it has no '='.

#include <fnmatch.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "olvt/log/internal/fnmatch.h"
#include "olvt/log/internal/vlog_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string pattern = input.substr(0, nul);
  const std::string text =
      nul == std::string::npos ? pattern : input.substr(nul + 1);

  const bool ours = olvt::log_internal::FNMatch(pattern, text);
  if (pattern.find_first_of("[\\") == std::string::npos &&
      text.find('\0') == std::string::npos && pattern.size() < 64 &&
      text.size() < 64) {
    // fnmatch(3) backtracks recursively: keep its inputs short.
    const bool theirs = fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
    if (ours != theirs) abort();
  }
  if (pattern.find_first_of("*?") == std::string::npos &&
      !olvt::log_internal::FNMatch(pattern, pattern)) {
    abort();
  }

  // Without any "pattern=level" piece every file has the global level.
  constexpr int kGlobal = 11;
  olvt::log_internal::UpdateGlobalVLogLevel(kGlobal);
  olvt::log_internal::UpdateVModule(input);
  const bool has_entry = input.find('=') != std::string::npos;
  for (std::string_view file :
       {std::string_view(text), std::string_view("a/b.cc"),
        std::string_view("")}) {
    const int level = olvt::log_internal::VLogLevel(file);
    if (!has_entry && level != kGlobal) abort();
  }
  return 0;
}
