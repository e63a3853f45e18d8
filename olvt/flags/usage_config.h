// Usage configuration: the replaceable functions that decide which source
// files' flags the short, normal and package help list, produce the
// version text, and normalise the file names shown in help. Members left
// empty take the defaults.
//
//   olvt::FlagsUsageConfig config;
//   config.version_text = [] { return std::string("tool 1.2\n"); };
//   olvt::SetFlagsUsageConfig(config);
//
// The default filters pass the files named after the program: with the
// program name /usr/bin/tool, tool.cc, src/tool-main.cc and tool_main.c
// pass; tool and toolkit.cc do not. The default version text is the short
// program name and a newline; the default normaliser drops every leading
// '/' and '\'.

#ifndef OLVT_FLAGS_USAGE_CONFIG_H_
#define OLVT_FLAGS_USAGE_CONFIG_H_

#include <functional>
#include <string>
#include <string_view>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// The five replaceable help functions; an empty member stands for the
// default.
struct FlagsUsageConfig {
  FlagsUsageConfig();
  FlagsUsageConfig(const FlagsUsageConfig& other);
  FlagsUsageConfig& operator=(const FlagsUsageConfig& other) = default;
  ~FlagsUsageConfig();

  // Whether flags defined in this file are listed by --helpshort.
  std::function<bool(std::string_view file_name)> helpshort_filter;
  // Whether flags defined in this file are listed by --help.
  std::function<bool(std::string_view file_name)> help_filter;
  // Whether flags defined in this file are listed by --helppackage.
  std::function<bool(std::string_view file_name)> helppackage_filter;
  // The text --version prints.
  std::function<std::string()> version_text;
  // The file name shown for a flag, from the name its definition recorded.
  std::function<std::string(std::string_view file_name)> filename_normalizer;
};

// Fills the empty members of `config` with the defaults and makes it the
// process's usage configuration, replacing every member of an earlier one.
void SetFlagsUsageConfig(FlagsUsageConfig config);

namespace flags_internal {

// A copy of the configuration set last, or of the defaults when none was.
FlagsUsageConfig GetUsageConfig();

// Writes "ERROR: ", `message` and a newline to std::cerr and flushes; when
// `is_fatal`, then calls the fatal usage hook. It never ends the process
// itself: callers that treat the error as fatal exit afterwards.
void ReportUsageError(std::string_view message, bool is_fatal);

}  // namespace flags_internal
OLVT_NAMESPACE_END
}  // namespace olvt

// The fatal usage hook. The default does nothing; an application may
// define its own under this link name.
extern "C" OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void OLVT_INTERNAL_C_SYMBOL(
    OlvtInternalReportFatalUsageError)(std::string_view message);

#endif  // OLVT_FLAGS_USAGE_CONFIG_H_
