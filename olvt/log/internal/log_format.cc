// The fixed prefix of log text lines (severity letter, date and time,
// thread id, file and line), cut where the caller's buffer ends, and the
// whole text line for a given time.

#include "olvt/log/internal/log_format.h"

#include <sys/time.h>

#include <cstdint>
#include <cstring>

#include "olvt/log/internal/globals.h"
#include "olvt/strings/numbers.h"
#include "olvt/strings/str_format.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {
namespace {

// The room the time-and-thread part needs even for an 11-character id.
constexpr size_t kMinPrefixRoom = 34;
// The room ':', an 11-character line and "] " need.
constexpr size_t kMinLineRoom = 14;

char SeverityLetter(olvt::LogSeverity severity) {
  switch (severity) {
    case olvt::LogSeverity::kInfo:
      return 'I';
    case olvt::LogSeverity::kWarning:
      return 'W';
    case olvt::LogSeverity::kError:
      return 'E';
    case olvt::LogSeverity::kFatal:
      return 'F';
  }
  return 'U';  // "UNKNOWN"
}

void Advance(size_t n, olvt::Span<char>& buf) {
  buf = olvt::Span<char>(buf.data() + n, buf.size() - n);
}

// Copies as much of `text` as fits; a cut copy leaves the view full.
size_t AppendTruncated(std::string_view text, olvt::Span<char>& buf) {
  const size_t n = text.size() < buf.size() ? text.size() : buf.size();
  if (n != 0) std::memcpy(buf.data(), text.data(), n);
  Advance(n, buf);
  return n;
}

// The time and thread id in the log time zone: 22 bytes plus the id.
size_t FormatBoundedFields(olvt::LogSeverity severity, olvt::Time timestamp,
                           int tid, const olvt::TimeZone& tz,
                           olvt::Span<char>& buf) {
  const olvt::TimeZone::InstantInfo info = tz.At(timestamp);
  // The infinite instants have an infinite subsecond part; six digits
  // cannot hold more than 999999.
  int64_t usecs = olvt::ToInt64Microseconds(info.subsecond);
  if (usecs < 0 || usecs > 999999) usecs = usecs < 0 ? 0 : 999999;
  char* p = buf.data();
  p[0] = SeverityLetter(severity);
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(info.civil.month()),
                                 p + 1);
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(info.civil.day()),
                                 p + 3);
  p[5] = ' ';
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(info.civil.hour()),
                                 p + 6);
  p[8] = ':';
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(info.civil.minute()),
                                 p + 9);
  p[11] = ':';
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(info.civil.second()),
                                 p + 12);
  p[14] = '.';
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(usecs / 10000), p + 15);
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(usecs / 100 % 100),
                                 p + 17);
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(usecs % 100), p + 19);
  p[21] = ' ';
  // The id, right-aligned in seven columns (wider ids take their room).
  char digits[numbers_internal::kFastToBufferSize];
  const size_t len = static_cast<size_t>(
      numbers_internal::FastIntToBuffer(tid, digits) - digits);
  size_t at = 22;
  for (size_t i = len; i < 7; ++i) p[at++] = ' ';
  std::memcpy(p + at, digits, len);
  at += len;
  p[at++] = ' ';
  Advance(at, buf);
  return at;
}

// Before there is a log time zone. The epoch seconds have ten digits today,
// so the text is longer than the guaranteed room: it is formatted into a
// buffer of its own and copied as far as it fits.
size_t FormatUnboundedFields(olvt::LogSeverity severity, olvt::Time timestamp,
                             int tid, olvt::Span<char>& buf) {
  const timeval tv = olvt::ToTimeval(timestamp);
  char text[96];
  const int n =
      olvt::SNPrintF(text, sizeof(text), "%c0000 00:00:%02d.%06d %7d ",
                     SeverityLetter(severity), static_cast<int64_t>(tv.tv_sec),
                     static_cast<int>(tv.tv_usec), tid);
  if (n <= 0) return 0;
  size_t len = static_cast<size_t>(n);
  if (len >= sizeof(text)) len = sizeof(text) - 1;
  const size_t room = buf.size();
  const size_t written = AppendTruncated(std::string_view(text, len), buf);
  if (written < len || written == room) buf = olvt::Span<char>(buf.data(), 0);
  return written;
}

}  // namespace

size_t FormatLogPrefix(olvt::LogSeverity severity, olvt::Time timestamp,
                       int tid, std::string_view basename, int line,
                       PrefixFormat format, olvt::Span<char>& buf) {
  if (buf.size() < kMinPrefixRoom) {
    buf = olvt::Span<char>(buf.data(), 0);
    return 0;
  }
  size_t written = 0;
  if (const olvt::TimeZone* tz = log_internal::TimeZone()) {
    written += FormatBoundedFields(severity, timestamp, tid, *tz, buf);
  } else {
    written += FormatUnboundedFields(severity, timestamp, tid, buf);
  }
  written += AppendTruncated(basename, buf);
  if (buf.size() >= kMinLineRoom) {
    char* p = buf.data();
    char* q = p;
    *q++ = ':';
    q = numbers_internal::FastIntToBuffer(line, q);
    *q++ = ']';
    *q++ = ' ';
    const size_t n = static_cast<size_t>(q - p);
    Advance(n, buf);
    written += n;
  } else {
    buf = olvt::Span<char>(buf.data(), 0);
  }
  if (format == PrefixFormat::kRawPrefix) {
    written += AppendTruncated("RAW: ", buf);
  }
  return written;
}

std::string FormatLogMessage(olvt::LogSeverity severity,
                             olvt::CivilSecond civil_second,
                             olvt::Duration subsecond, int tid,
                             std::string_view basename, int line,
                             PrefixFormat format, std::string_view message) {
  return olvt::StrFormat(
      "%c%02d%02d %02d:%02d:%02d.%06d %7d %s:%d] %s%s",
      SeverityLetter(severity), civil_second.month(), civil_second.day(),
      civil_second.hour(), civil_second.minute(), civil_second.second(),
      olvt::ToInt64Microseconds(subsecond), tid, basename, line,
      format == PrefixFormat::kRawPrefix ? "RAW: " : "", message);
}

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
