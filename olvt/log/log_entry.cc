// PrintTo for LogEntry: the metadata, the escaped text line with markers
// under its prefix and message, and the decoded fields of the wire encoding.

#include "olvt/log/log_entry.h"

#include <cstdint>
#include <iomanip>
#include <ios>
#include <ostream>
#include <string>

#include "olvt/log/internal/proto.h"
#include "olvt/strings/escaping.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// Field numbers of the log record encoding.
constexpr uint64_t kFileName = 2;
constexpr uint64_t kFileLine = 3;
constexpr uint64_t kTimeNsecs = 4;
constexpr uint64_t kSeverity = 5;
constexpr uint64_t kThreadId = 6;
constexpr uint64_t kValue = 7;
// These two belong to the message inside kValue, so kValueLiteral can share the number 6 with
// kThreadId. PrintValue tests for these and PrintEncoding for the ones above; mixing the sets
// would mislabel fields.
constexpr uint64_t kValueStr = 1;
constexpr uint64_t kValueLiteral = 6;

// Escaping turns line breaks, quotes and unprintable bytes into visible sequences, so a quoted
// value stays on one output line and its end is unambiguous: the text st" prints as "st\"".
std::string Quoted(std::string_view text) {
  return "\"" + olvt::CHexEscape(text) + "\"";
}

// Only exact matches have a name. Any other number, such as 123, gives nullptr, which the caller
// must test before streaming it.
const char* SeverityScaleName(int value) {
  switch (value) {
    case 300:
      return "FINEST";
    case 400:
      return "FINER";
    case 500:
      return "FINE";
    case 600:
      return "VERBOSE_0";
    case 700:
      return "CONFIG";
    case 800:
      return "INFO";
    case 850:
      return "NOTICE";
    case 900:
      return "WARNING";
    case 950:
      return "ERROR";
    case 1000:
      return "SEVERE";
    case 1100:
      return "FATAL";
  }
  return nullptr;
}

// The rest of the line of a field with no known number.
void PrintUnknownField(const log_internal::ProtoField& field,
                       std::ostream* os) {
  *os << "unknown field " << field.tag;
  // The manipulators stay in force on the stream, so each numeric case goes back to decimal
  // without a base prefix; otherwise the field numbers printed next would come out in hex. A wire
  // type without a case here adds nothing after the number, not even a line end.
  switch (field.type) {
    case log_internal::WireType::kVarint:
      *os << " (VARINT): " << std::hex << std::showbase << field.value
          << std::dec << std::noshowbase << "\n";
      break;
    case log_internal::WireType::k64Bit:
      *os << " (I64): " << std::hex << std::showbase << field.value << std::dec
          << std::noshowbase << "\n";
      break;
    case log_internal::WireType::k32Bit:
      *os << " (I32): " << std::hex << std::showbase
          << static_cast<uint32_t>(field.value) << std::dec << std::noshowbase
          << "\n";
      break;
    case log_internal::WireType::kLengthDelimited:
      *os << " (LEN): " << Quoted(field.bytes_value()) << "\n";
      break;
  }
}

// The span is taken by value, so decoding uses up this copy and leaves the caller's alone.
void PrintValue(olvt::Span<const char> bytes, std::ostream* os) {
  log_internal::ProtoField field{};
  while (field.DecodeFrom(&bytes)) {
    *os << "      ";
    if (field.tag == kValueLiteral &&
        field.type == log_internal::WireType::kLengthDelimited) {
      *os << "literal: " << Quoted(field.bytes_value()) << "\n";
    } else if (field.tag == kValueStr &&
               field.type == log_internal::WireType::kLengthDelimited) {
      *os << "str: " << Quoted(field.bytes_value()) << "\n";
    } else {
      // A field is known only if both its number and its wire type fit, so a varint numbered 6
      // ends up here too instead of being read as text.
      PrintUnknownField(field, os);
    }
  }
}

void PrintEncoding(std::string_view encoding, std::ostream* os) {
  olvt::Span<const char> data(encoding.data(), encoding.size());
  log_internal::ProtoField field{};
  // Each round takes the next field off the front of the local span until no further one decodes.
  // Fields print in the order they were encoded, and a repeated one prints again: two severity
  // fields give two severity lines.
  while (field.DecodeFrom(&data)) {
    *os << "    ";
    // The wire type decides which accessor makes sense. A known number with another type, such as
    // field 2 as a varint, falls through to PrintUnknownField rather than being read the wrong
    // way.
    const bool len = field.type == log_internal::WireType::kLengthDelimited;
    const bool varint = field.type == log_internal::WireType::kVarint;
    if (field.tag == kFileName && len) {
      *os << "file_name: " << Quoted(field.bytes_value()) << "\n";
    } else if (field.tag == kFileLine && varint) {
      *os << "file_line: " << field.int32_value() << "\n";
    } else if (field.tag == kTimeNsecs && varint) {
      *os << "time_nsecs: " << field.int64_value() << " ("
          << olvt::FormatTime(olvt::FromUnixNanos(field.int64_value()))
          << ")\n";
    } else if (field.tag == kSeverity && varint) {
      *os << "severity: " << field.int32_value();
      if (const char* name = SeverityScaleName(field.int32_value())) {
        *os << " (" << name << ")";
      }
      *os << "\n";
    } else if (field.tag == kThreadId && varint) {
      *os << "thread_id: " << field.int64_value() << "\n";
    } else if (field.tag == kValue && len) {
      *os << "value {\n";
      // The outer span has already moved past the whole value field, so the outer loop goes on
      // behind it however much of the payload PrintValue could decode.
      PrintValue(field.bytes, os);
      *os << "    }\n";
    } else {
      PrintUnknownField(field, os);
    }
  }
}

// The picture under the escaped text that locates one part of it: as many
// spaces as the escaped text before the part, then "\" for an empty part,
// "^" for a one-byte part, else "[" and ")" right-aligned under its end.
void PrintMarker(std::string_view label, std::string_view whole, size_t begin,
                 size_t length, std::ostream* os) {
  // Columns are counted in escaped characters because the marker sits under escaped text. A tab is
  // one byte but takes two columns, so byte offsets would put the marker too far left.
  const size_t before = olvt::CHexEscape(whole.substr(0, begin)).size();
  const size_t width = olvt::CHexEscape(whole.substr(begin, length)).size();
  *os << label << std::string(before, ' ');
  // The shape depends on the raw length, not the escaped width: a lone newline gets "^" although
  // its escape is two columns wide. For "hi" and a tab, three bytes and four columns, ")" is
  // padded to four and the result is "[---)".
  if (length == 0) {
    *os << "\\";
  } else if (length == 1) {
    *os << "^";
  } else {
    *os << "[" << std::setw(static_cast<int>(width)) << std::setfill('-')
        << ")";
  }
  *os << "\n";
}

}  // namespace

// As a friend of LogEntry this reads the buffer itself, because the string_view accessors leave
// out the closing NUL, which is to be shown as well.
void PrintTo(const LogEntry& entry, std::ostream* os) {
  const std::string_view whole(
      entry.text_message_with_prefix_and_newline_and_nul_.data(),
      entry.text_message_with_prefix_and_newline_and_nul_.size());
  *os << "LogEntry {\n"
      << "  source_filename: " << Quoted(entry.source_filename()) << "\n"
      << "  source_basename: " << Quoted(entry.source_basename()) << "\n"
      << "  source_line: " << entry.source_line() << "\n"
      << "  prefix: " << std::boolalpha << entry.prefix() << "\n"
      << "  log_severity: " << entry.log_severity() << "\n"
      << "  verbosity: " << entry.verbosity();
  if (entry.verbosity() == LogEntry::kNoVerbosityLevel) {
    *os << " (kNoVerbosityLevel)";
  }
  *os << "\n"
      << "  timestamp: " << olvt::FormatTime(entry.timestamp()) << "\n"
      << "  tid: " << entry.tid() << "\n"
      << "  text_message_with_prefix_and_newline_and_nul_: " << Quoted(whole)
      << "\n";
  // setfill in PrintMarker outlasts the insertion it is used for, unlike setw, so the fill
  // character is kept here and put back after the last marker.
  const char saved_fill = os->fill();
  const std::ios_base::fmtflags saved_flags = os->flags();
  // The labels are as wide as the one above with its opening quote.
  const size_t n = whole.size();
  // The lengths below repeat the arithmetic of the header's accessors and have to change with
  // them: 1 drops the NUL, 2 drops the newline as well. They are unsigned, so they count on both
  // bytes being in the buffer after the prefix.
  const size_t prefix_len = entry.prefix_len_;
  PrintMarker("  text_message_with_prefix_and_newline:           ", whole, 0,
              n - 1, os);
  PrintMarker("  text_message_with_prefix:                       ", whole, 0,
              n - 2, os);
  PrintMarker("  text_message_with_newline:                      ", whole,
              prefix_len, n - prefix_len - 1, os);
  PrintMarker("  text_message:                                   ", whole,
              prefix_len, n - prefix_len - 2, os);
  // The C string is only a pointer to the start of the buffer, so it is marked as an empty part at
  // offset 0.
  PrintMarker("  text_message_with_prefix_and_newline_c_str:     ", whole, 0, 0,
              os);
  os->fill(saved_fill);
  os->flags(saved_flags);
  *os << "  encoded_message (raw): " << Quoted(entry.encoded_message()) << "\n"
      << "  encoded_message {\n";
  PrintEncoding(entry.encoded_message(), os);
  *os << "  }\n"
      << "  stacktrace: " << Quoted(entry.stacktrace()) << "\n"
      << "}";
}

OLVT_NAMESPACE_END
}  // namespace olvt
