// Flag value marshalling: the text forms of flag values. Every flag value
// travels as text (command line, flag files, environment, help, saved
// state); these functions convert the built-in value types both ways. A
// user type becomes usable as a flag value by providing the pair
// OlvtParseFlag / OlvtUnparseFlag beside it, found by argument-dependent
// lookup:
//
//   struct Point { int x = 0, y = 0; };
//   bool OlvtParseFlag(std::string_view text, Point* p, std::string* error);
//   std::string OlvtUnparseFlag(const Point& p);
//
// Integers are decimal, or hexadecimal after an optional sign and "0x"
// (a leading 0 does not mean octal), with ASCII white space allowed around
// them; bool accepts 1/0, t/f, true/false, y/n and yes/no in any case; a
// vector of strings is comma-separated with empty pieces kept. Floating
// values render with 15 (double) or 6 (float) significant digits when that
// text reads back as the same value, else with 17 or 9.

#ifndef OLVT_FLAGS_MARSHALLING_H_
#define OLVT_FLAGS_MARSHALLING_H_

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "olvt/base/config.h"
#include "olvt/base/log_severity.h"
#include "olvt/numeric/int128.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {

// Parse: true when `text` is accepted. None of these writes `error`. The
// int, long, long long (signed and unsigned) and 128-bit overloads may
// write `dst` also when they fail, so callers parse into scratch storage.
bool OlvtParseFlag(std::string_view text, bool* dst, std::string* error);
bool OlvtParseFlag(std::string_view text, short* dst, std::string* error);
bool OlvtParseFlag(std::string_view text, unsigned short* dst,
                   std::string* error);
bool OlvtParseFlag(std::string_view text, int* dst, std::string* error);
bool OlvtParseFlag(std::string_view text, unsigned int* dst,
                   std::string* error);
bool OlvtParseFlag(std::string_view text, long* dst, std::string* error);
bool OlvtParseFlag(std::string_view text, unsigned long* dst,
                   std::string* error);
bool OlvtParseFlag(std::string_view text, long long* dst, std::string* error);
bool OlvtParseFlag(std::string_view text, unsigned long long* dst,
                   std::string* error);
bool OlvtParseFlag(std::string_view text, olvt::int128* dst,
                   std::string* error);
bool OlvtParseFlag(std::string_view text, olvt::uint128* dst,
                   std::string* error);
bool OlvtParseFlag(std::string_view text, float* dst, std::string* error);
bool OlvtParseFlag(std::string_view text, double* dst, std::string* error);
bool OlvtParseFlag(std::string_view text, std::string* dst, std::string* error);
bool OlvtParseFlag(std::string_view text, std::vector<std::string>* dst,
                   std::string* error);

// Render.
std::string Unparse(bool v);
std::string Unparse(short v);
std::string Unparse(unsigned short v);
std::string Unparse(int v);
std::string Unparse(unsigned int v);
std::string Unparse(long v);
std::string Unparse(unsigned long v);
std::string Unparse(long long v);
std::string Unparse(unsigned long long v);
std::string Unparse(olvt::int128 v);
std::string Unparse(olvt::uint128 v);
std::string Unparse(float v);
std::string Unparse(double v);

// The shortest of "%.{digits10}g" and "%.{max_digits10}g" that reads back
// as `v` (infinities and NaN keep the first form).
template <typename T>
std::string UnparseFloatingPointVal(T v);

std::string OlvtUnparseFlag(std::string_view v);
std::string OlvtUnparseFlag(const std::vector<std::string>& v);

// What the typed flag layer calls: the ADL-found pair of T, or the
// built-in overloads above.
template <typename T>
bool InvokeParseFlag(std::string_view text, T* dst, std::string* error) {
  return OlvtParseFlag(text, dst, error);
}

template <typename T>
std::string InvokeUnparseFlag(const T& v) {
  if constexpr (std::is_arithmetic<T>::value ||
                std::is_same<T, olvt::int128>::value ||
                std::is_same<T, olvt::uint128>::value) {
    return Unparse(v);
  } else {
    return OlvtUnparseFlag(v);
  }
}

}  // namespace flags_internal

// LogSeverity: "info", "warning", "error", "fatal" with an optional leading
// 'k' (any case), "dfatal" and "klogdebugfatal" (ERROR), or any int.
bool OlvtParseFlag(std::string_view text, LogSeverity* dst, std::string* error);
// "INFO", "WARNING", "ERROR", "FATAL", or the decimal number of any other
// value.
std::string OlvtUnparseFlag(LogSeverity v);

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_FLAGS_MARSHALLING_H_
