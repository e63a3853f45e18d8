// Test helpers: run a tool (python3, c++filt, rustc, nm) and collect what it
// prints, for the tests that compare against independent implementations.

#ifndef OLVT_DEBUGGING_TESTING_EXTERNAL_TOOLS_H_
#define OLVT_DEBUGGING_TESTING_EXTERNAL_TOOLS_H_

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace olvt_test {

// True when `tool` is on the PATH.
inline bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool HavePython() { return HaveTool("python3"); }

// `text` quoted for the shell.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs a shell command and stores its standard output; false when it could
// not be started or did not exit with status 0.
inline bool RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  output->clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output->append(buffer, n);
  }
  return pclose(pipe) == 0;
}

// Runs `script` with python3 and stores its standard output.
inline bool RunPython(const std::string& script, std::string* output) {
  return RunCommand("python3 -c " + ShellQuote(script), output);
}

// Splits text into its lines, without the newlines.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

}  // namespace olvt_test

#endif  // OLVT_DEBUGGING_TESTING_EXTERNAL_TOOLS_H_
