// Fuzzes the reader of the kernel's CPU-frequency files with arbitrary file
// contents, and checks its answer against a plain reading of the rule: up
// to 1023 bytes, cut at the first NUL; optional blanks and sign; at least
// one digit; then a newline or the end; a value above zero that fits a
// long.

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "olvt/base/internal/sysinfo.h"

namespace {

bool Expected(const uint8_t* data, size_t size, long* value) {
  std::string text(reinterpret_cast<const char*>(data),
                   size < 1023 ? size : 1023);
  text = text.c_str();  // the reader sees a C string
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t digits_start = i;
  unsigned long long magnitude = 0;
  bool overflow = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (magnitude > (ULLONG_MAX - digit) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + digit;
    ++i;
  }
  if (i == digits_start) return false;
  if (i < text.size() && text[i] != '\n') return false;
  if (negative || overflow || magnitude == 0 ||
      magnitude > static_cast<unsigned long long>(LONG_MAX)) {
    return false;
  }
  *value = static_cast<long>(magnitude);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("decimal_file_fuzz", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  long got = -1;
  long want = -1;
  const bool ok = olvt::base_internal::ReadDecimalFile(path.c_str(), &got);
  const bool want_ok = Expected(data, size, &want);
  if (ok != want_ok || got != want) std::abort();
  return 0;
}
