// Test support: what ParseTime reads from a text, by glibc's strptime and
// timegm in the "C" locale over the same text, with the few places where
// the parser decides otherwise on purpose written out as a rewrite of the
// format that strptime is given. Each such rule turns a conversion into
// the literal text it read, so that strptime matches the text but no
// longer uses the field:
//
// - a year read by %Y outranks a century, a two-digit year and the year
//   of a composite (%c), wherever they stand (glibc applies a century to
//   a whole year, and lets a later %y or %c replace it);
// - a composite's year is the one strptime reads, as a later %y, %C or
//   composite replaces it: a century or two-digit year read before it
//   gives way (glibc applies the century to it);
// - a week number with its weekday (Thursday when none is read) decides
//   the month and day over every month, day and day of the year read
//   (glibc lets a day of the year or a month read win), unless a numeric
//   month or day read after it clears it; only the last week counts
//   (glibc takes a Sunday week start from any %U read);
// - a day of the year builds the date only without a month or a day of
//   the month read anywhere (glibc mixes it with the one it lacks), and
//   whether or not a weekday was read (glibc then drops it);
// - without a week number a weekday decides nothing;
// - %s gives its second alone, and %z's offset moves the result (timegm
//   ignores it);
// - %k reads an hour of the day but leaves the twelve-hour clock of an
//   earlier %I or %r as it is, so that a later or earlier %p of the
//   afternoon moves it by twelve hours (glibc reads it as %H); this one
//   is written out as twelve hours added to glibc's result.
//
// A day that its month lacks is "Out-of-range field" (glibc reads it and
// timegm rolls it into the next month). The O and E forms are read as
// their plain forms, as POSIX has them in a locale without alternative
// digits or eras, and the composites %D, %x, %R, %T, %r, %X and %c as
// their "C" locale formats.
//
// The texts "infinite-future" and "infinite-past", which ParseTime reads
// as the infinite instants whatever the format (where glibc's %Z, say,
// reads them as a zone's name), are not modelled.
//
// Formats with anything else, and texts whose fields the two read
// differently by design (glibc's numbers skip leading spaces and stop
// early before a digit past their bound, its %Y at four digits; its %S
// reads 61, its %z hh:mm and hours past 23), and week dates before year
// 1, where glibc's weekdays go wrong, are not modelled.
//
//   const olvt::time_internal::ModelResult want =
//       olvt::time_internal::ModelParse("%Y %W %a %b", "2024 10 Sat Mar");
//   // want.outcome == kTime, want.seconds == 2024-03-09 00:00:00 UTC.

#ifndef OLVT_TIME_TESTING_STRPTIME_MODEL_H_
#define OLVT_TIME_TESTING_STRPTIME_MODEL_H_

#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {

struct ModelResult {
  enum Outcome { kNotModelled, kTime, kOutOfRange };
  Outcome outcome = kNotModelled;
  std::int64_t seconds = 0;
};

namespace strptime_model {

// One piece of a format: a run of whitespace, a literal character, or a
// plain conversion.
struct Piece {
  enum Kind { kSpace, kLiteral, kConversion };
  Kind kind;
  char c;            // the literal or the conversion character
  std::string text;  // what a conversion read
  bool in_composite = false;
};

// The "C" locale's text of a composite, or null.
inline const char* CompositeFormat(char c) {
  switch (c) {
    case 'D':
    case 'x':
      return "%m/%d/%y";
    case 'R':
      return "%H:%M";
    case 'T':
    case 'X':
      return "%H:%M:%S";
    case 'r':
      return "%I:%M:%S %p";
    case 'c':
      return "%a %b %e %H:%M:%S %Y";
    default:
      return nullptr;
  }
}

// The plain conversion of an O or E form in a locale without alternative
// digits or eras, or NUL.
inline char PlainForm(char modifier, char c) {
  if (modifier == 'E') return std::strchr("CyYxXc", c) != nullptr ? c : '\0';
  return std::strchr("deHImMSUwWy", c) != nullptr ? c : '\0';
}

inline bool IsModelSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The pieces of fmt with the composites spelled out; false for what the
// model does not know.
inline bool Split(const char* fmt, int depth, std::vector<Piece>* pieces) {
  while (*fmt != '\0') {
    if (IsModelSpace(*fmt)) {
      while (IsModelSpace(*fmt)) ++fmt;
      pieces->push_back({Piece::kSpace, ' ', "", depth != 0});
      continue;
    }
    if (*fmt != '%') {
      // Signs and digits would run into the numbers beside them, where
      // the two read numbers of different widths.
      if (IsDigit(*fmt) || *fmt == '+' || *fmt == '-') return false;
      pieces->push_back({Piece::kLiteral, *fmt++, "", depth != 0});
      continue;
    }
    char c = *++fmt;
    if (c == 'E' || c == 'O') {
      c = PlainForm(c, fmt[1]);
      if (c == '\0') return false;
      ++fmt;
    }
    ++fmt;
    if (c == '%') {
      pieces->push_back({Piece::kLiteral, '%', "", depth != 0});
      continue;
    }
    if (const char* composite = CompositeFormat(c)) {
      if (depth != 0 || !Split(composite, 1, pieces)) return false;
      continue;
    }
    if (c == '\0' || std::strchr("YCymdebBhjaAuwUWHIkpMSszZ", c) == nullptr) {
      return false;
    }
    pieces->push_back({Piece::kConversion, c, "", depth != 0});
  }
  return true;
}

// Whether the parser reads conversion c itself, as a number. strptime
// skips spaces before a number and stops before a digit that would take
// it past its bound (or past four digits of a year), where the parser
// reads its whole width: the two read the same number only when it
// starts with a digit and no digit follows it.
inline bool IsOwnNumber(char c) {
  return std::strchr("YmdeuwUWHMSs", c) != nullptr;
}

// Reads the text piece by piece as the parser does, each conversion by
// strptime on its own, keeping what each read; false when the text does
// not match or the two would read it differently.
inline bool ReadPieces(const char* p, std::vector<Piece>* pieces) {
  for (Piece& piece : *pieces) {
    if (piece.kind == Piece::kSpace) {
      while (IsModelSpace(*p)) ++p;
      continue;
    }
    if (piece.kind == Piece::kLiteral) {
      if (*p != piece.c) return false;
      ++p;
      continue;
    }
    if (*p == '\0' || IsModelSpace(*p)) return false;
    const char spec[3] = {'%', piece.c, '\0'};
    struct tm tm {};
    tm.tm_year = 70;
    tm.tm_mday = 1;
    const char* const end = strptime(p, spec, &tm);
    if (end == nullptr) return false;
    piece.text.assign(p, end);
    if (IsOwnNumber(piece.c) && (!IsDigit(*p) || IsDigit(*end))) return false;
    if (piece.c == 'S' && tm.tm_sec > 59) return false;  // glibc's 60, 61
    if (piece.c == 'z' &&
        !(piece.text.size() == 5 && *end != ':' && IsDigit(piece.text[4]) &&
          piece.text.compare(1, 2, "23") <= 0 && piece.text[3] <= '5')) {
      return false;  // glibc's +hh, +hh:mm and hours past 23
    }
    if (piece.c == 's' && piece.text.size() > 18) return false;
    p = end;
  }
  while (IsModelSpace(*p)) ++p;
  return *p == '\0';
}

// Whether text is one of the infinite instants' texts, then spaces.
inline bool IsInfiniteText(const char* text) {
  for (const char* literal : {"infinite-future", "infinite-past"}) {
    const std::size_t size = std::strlen(literal);
    if (std::strncmp(text, literal, size) != 0) continue;
    const char* p = text + size;
    while (IsModelSpace(*p)) ++p;
    if (*p == '\0') return true;
  }
  return false;
}

inline bool IsWeek(char c) { return c == 'U' || c == 'W'; }
inline bool IsWeekday(char c) { return std::strchr("aAuw", c) != nullptr; }
inline bool IsMonthOrDay(char c) { return std::strchr("mdebBh", c) != nullptr; }
inline bool ClearsWeek(char c) { return std::strchr("mde", c) != nullptr; }

inline void AppendLiteral(const std::string& text, std::string* fmt) {
  for (const char c : text) {
    if (c == '%') *fmt += '%';
    *fmt += c;
  }
}

inline bool IsLeap(std::int64_t y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

}  // namespace strptime_model

// What ParseTime (format, input) in UTC gives in the "C" locale, by the
// rules above.
inline ModelResult ModelParse(const std::string& format,
                              const std::string& input) {
  using strptime_model::Piece;
  namespace m = strptime_model;
  ModelResult result;
  std::vector<Piece> pieces;
  if (!m::Split(format.c_str(), 0, &pieces)) return result;
  const char* text = input.c_str();
  if (std::strlen(text) != input.size()) return result;
  while (m::IsModelSpace(*text)) ++text;
  if (m::IsInfiniteText(text)) return result;
  if (!m::ReadPieces(text, &pieces)) return result;

  // The fields that decide, in the parser's order.
  bool whole_year = false, any_year = false, month_or_day = false,
       weekday = false, twelve_hour = false, afternoon = false;
  int last_composite_year = -1;
  char last_hour = '\0';
  int last_week = -1;
  int week_cleared_at = -1;
  int last_unix_seconds = -1;
  int last_offset = -1;
  for (int i = 0; i != static_cast<int>(pieces.size()); ++i) {
    const char c = pieces[i].kind == Piece::kConversion ? pieces[i].c : '\0';
    if (c == '\0') continue;
    whole_year |= c == 'Y' && !pieces[i].in_composite;
    if (c == 'Y' && pieces[i].in_composite) last_composite_year = i;
    any_year |= c == 'Y' || c == 'C' || c == 'y';
    if (c == 'H' || c == 'I') twelve_hour = c == 'I';
    if (c == 'H' || c == 'I' || c == 'k') last_hour = c;
    if (c == 'p') afternoon = pieces[i].text == "PM";
    month_or_day |= m::IsMonthOrDay(c);
    weekday |= m::IsWeekday(c);
    if (m::IsWeek(c)) last_week = i;
    if (m::ClearsWeek(c)) week_cleared_at = i;
    if (c == 's') last_unix_seconds = i;
    if (c == 'z') last_offset = i;
  }
  if (last_unix_seconds != -1) {
    result.outcome = ModelResult::kTime;
    result.seconds =
        std::strtoll(pieces[last_unix_seconds].text.c_str(), nullptr, 10);
    return result;
  }
  const bool week = last_week > week_cleared_at;
  if (week) {
    // Weeks past the first and last whole ones take glibc out of the
    // year, where it reads outside its tables.
    const int n = std::atoi(pieces[last_week].text.c_str());
    if (n < 1 || n > 51) return result;
  }

  std::string oracle;
  bool year_day = false;
  for (int i = 0; i != static_cast<int>(pieces.size()); ++i) {
    const Piece& piece = pieces[i];
    if (piece.kind == Piece::kSpace) {
      oracle += ' ';
      continue;
    }
    if (piece.kind == Piece::kLiteral) {
      m::AppendLiteral(std::string(1, piece.c), &oracle);
      continue;
    }
    const char c = piece.c;
    const bool dropped =
        (whole_year &&
         (c == 'C' || c == 'y' || (c == 'Y' && piece.in_composite))) ||
        (i < last_composite_year && (c == 'C' || c == 'y')) ||
        (week && (m::IsMonthOrDay(c) || c == 'j')) ||
        (m::IsWeek(c) && i != last_week) || (!week && m::IsWeek(c)) ||
        (!week && m::IsWeekday(c)) || (month_or_day && c == 'j');
    if (dropped) {
      m::AppendLiteral(piece.text, &oracle);
    } else {
      if (c == 'j' && piece.text == "366") return result;  // past glibc's table
      year_day |= c == 'j';
      oracle += '%';
      oracle += c;
    }
  }
  std::string oracle_text(text);
  if (week && !weekday) {
    oracle += " %w";
    oracle_text += " 4";  // the parser's weekday before any is read
  }
  if (year_day && !any_year) {
    // glibc builds a date from a day of the year only beside a year.
    oracle += " %Y";
    oracle_text += " 1970";
  }

  struct tm tm {};
  tm.tm_year = 70;
  tm.tm_mday = 1;
  const char* const end = strptime(oracle_text.c_str(), oracle.c_str(), &tm);
  if (end == nullptr) return result;
  for (const char* p = end; *p != '\0'; ++p) {
    if (!m::IsModelSpace(*p)) return result;
  }
  // glibc's weekday of a day in January divides the year before it by
  // four toward zero, a day off from year 0 down, which moves its weeks.
  if (week && tm.tm_year + 1900 < 1) return result;
  const long offset = last_offset == -1 ? 0 : tm.tm_gmtoff;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const std::int64_t year = tm.tm_year + std::int64_t{1900};
  const int days = kDays[tm.tm_mon] + (tm.tm_mon == 1 && m::IsLeap(year));
  if (tm.tm_mday > days) {
    result.outcome = ModelResult::kOutOfRange;
    return result;
  }
  result.outcome = ModelResult::kTime;
  result.seconds = static_cast<std::int64_t>(timegm(&tm)) - offset;
  if (last_hour == 'k' && twelve_hour && afternoon && tm.tm_hour < 12) {
    result.seconds += 12 * 3600;
  }
  return result;
}

}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_TESTING_STRPTIME_MODEL_H_
