// StrError over the C library's GNU strerror_r, with a cache of the texts
// of the common errno values built on first use.

#include "olvt/base/internal/strerror.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "olvt/base/internal/errno_saver.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

// The cache covers errno values 0 to 134, the range Linux defines.
constexpr int kSysNerr = 135;

// Room for the longest system text and for "Unknown error -2147483648".
constexpr size_t kBufferSize = 100;

// The two strerror_r forms: the GNU one returns the text (which may or may
// not be in the buffer), the POSIX one fills the buffer.
[[maybe_unused]] const char* StrErrorResult(const char* text, const char*) {
  return text;
}
[[maybe_unused]] const char* StrErrorResult(int rc, const char* buffer) {
  return rc == 0 ? buffer : "";
}

std::string StrErrorText(int errnum) {
  char buffer[kBufferSize];
  buffer[0] = '\0';
  const char* text =
      StrErrorResult(strerror_r(errnum, buffer, sizeof(buffer)), buffer);
  if (*text == '\0') {
    std::snprintf(buffer, sizeof(buffer), "Unknown error %d", errnum);
    text = buffer;
  }
  return text;
}

const std::string* NewStrErrorTable() {
  // Never freed: the texts stay usable while the process ends.
  auto* table = new std::string[kSysNerr];
  for (int i = 0; i < kSysNerr; ++i) table[i] = StrErrorText(i);
  return table;
}

}  // namespace

std::string StrError(int errnum) {
  ErrnoSaver errno_saver;
  static const std::string* const table = NewStrErrorTable();
  if (static_cast<unsigned int>(errnum) < static_cast<unsigned int>(kSysNerr)) {
    return table[errnum];
  }
  return StrErrorText(errnum);
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
