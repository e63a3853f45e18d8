// The six flags that mirror the logging settings. Setting one through the
// flag API changes the setting at once:
//
//   olvt::SetFlag(&FLAGS_v, 2);                  // VLOG(2) and lower log
//   olvt::SetFlag(&FLAGS_vmodule, "server=3");   // and VLOG(3) in server.cc
//   olvt::SetFlag(&FLAGS_log_backtrace_at, "server.cc:120");
//   int min_level = olvt::GetFlag(FLAGS_minloglevel);
//
//   FLAGS_stderrthreshold  int, 2 (ERROR): lowest severity copied to stderr
//   FLAGS_minloglevel      int, 0 (INFO): lowest severity logged at all
//   FLAGS_log_backtrace_at "file:line": records logged there carry a trace
//   FLAGS_log_prefix       bool, true: text lines start with the prefix
//   FLAGS_v                int, 0: the global verbosity of VLOG
//   FLAGS_vmodule          "pattern=level,...": per-file verbosity
//
// olvt::SetMinLogLevel and olvt::EnableLogPrefix also update their flags;
// olvt::SetStderrThreshold does not. The flags are not registered by name,
// so the command-line parser does not know them: a program sets them.

#ifndef OLVT_LOG_FLAGS_H_
#define OLVT_LOG_FLAGS_H_

#include <string>

#include "olvt/flags/flag.h"

OLVT_DECLARE_FLAG(int, stderrthreshold);
OLVT_DECLARE_FLAG(int, minloglevel);
OLVT_DECLARE_FLAG(std::string, log_backtrace_at);
OLVT_DECLARE_FLAG(bool, log_prefix);
OLVT_DECLARE_FLAG(int, v);
OLVT_DECLARE_FLAG(std::string, vmodule);

#endif  // OLVT_LOG_FLAGS_H_
