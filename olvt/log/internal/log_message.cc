// The log message: lazy record header, transactional value writes into the
// fixed encoded buffer, the text line rendered from that encoding, and the
// delivery and fatal road of Flush.

#include "olvt/log/internal/log_message.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/strerror.h"
#include "olvt/base/internal/sysinfo.h"
#include "olvt/container/inlined_vector.h"
#include "olvt/debugging/internal/examine_stack.h"
#include "olvt/log/globals.h"
#include "olvt/log/internal/globals.h"
#include "olvt/log/internal/log_format.h"
#include "olvt/log/internal/log_sink_set.h"
#include "olvt/log/internal/nullguard.h"
#include "olvt/log/internal/proto.h"
#include "olvt/strings/internal/utf8.h"
#include "olvt/time/clock.h"

// Present only in a process built with the coverage runtime.
extern "C" void __gcov_dump() OLVT_ATTRIBUTE_WEAK;
extern "C" void __gcov_flush() OLVT_ATTRIBUTE_WEAK;

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {
namespace {

// Field numbers of the log record and of one of its values.
constexpr uint64_t kFileNameTag = 2;
constexpr uint64_t kFileLineTag = 3;
constexpr uint64_t kTimeNsecsTag = 4;
constexpr uint64_t kSeverityTag = 5;
constexpr uint64_t kThreadIdTag = 6;
// Used for each streamed value that is recorded. kStrTag and kLiteralTag are numbers inside such a
// field, not at the record's top level, which is why kLiteralTag can be 6 although kThreadIdTag is
// 6 too.
constexpr uint64_t kValueTag = 7;
constexpr uint64_t kStrTag = 1;
constexpr uint64_t kLiteralTag = 6;

// Bytes a value field adds around its text at most: the field's key and a
// length of up to ten bytes, with one spare.
constexpr size_t kValueOverhead = 11;

// The record's severity scale.
int SeverityNumber(olvt::LogSeverity severity, int verbosity) {
  // Plain info is 800, while info with a verbosity level starts at 600 and sinks as the level
  // grows: level 2 gives 598. The final return catches values outside the enum.
  switch (severity) {
    case olvt::LogSeverity::kInfo:
      return verbosity == olvt::LogEntry::kNoVerbosityLevel ? 800
                                                            : 600 - verbosity;
    case olvt::LogSeverity::kWarning:
      return 900;
    case olvt::LogSeverity::kError:
      return 950;
    case olvt::LogSeverity::kFatal:
      return 1100;
  }
  return 800;
}

// An unknown severity must not become fatal: 7 turns into kError and -1 into kInfo, so a bad cast
// at a call site cannot end the process through Flush.
olvt::LogSeverity ClampSeverity(olvt::LogSeverity severity) {
  const int s = static_cast<int>(severity);
  if (s < 0) return olvt::LogSeverity::kInfo;
  if (s > static_cast<int>(olvt::LogSeverity::kFatal)) {
    return olvt::LogSeverity::kError;
  }
  return severity;
}

// Returns a view into the same characters, so it lives only as long as `file` does. "a/b.cc" gives
// "b.cc", and a name without a slash comes back whole.
std::string_view Basename(std::string_view file) {
  const size_t slash = file.rfind('/');
  return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

// Sums that a huge count cannot wrap: the room is never near the limit.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b
             ? std::numeric_limits<uint64_t>::max()
             : a + b;
}
// Four is the most bytes one wide character can take in UTF-8.
uint64_t SaturatingMul4(uint64_t a) {
  return a > std::numeric_limits<uint64_t>::max() / 4
             ? std::numeric_limits<uint64_t>::max()
             : 4 * a;
}

// Leaves the start where it is and the size at 0. What is already encoded stays valid, later
// values find no room, and the non-null start keeps EncodedRemaining from writing the header
// again. It is used when a value is lost, so that a shorter one after it cannot slip in and hide
// the gap.
void MarkFull(olvt::Span<char>& buf) { buf = buf.subspan(buf.size()); }

// These two are callbacks for DumpStackTrace; `arg` must be the very type each one casts to, a
// std::string* here and a std::ostream* below.
void WriteToString(const char* text, void* arg) {
  static_cast<std::string*>(arg)->append(text);
}
void WriteToStream(const char* text, void* arg) {
  *static_cast<std::ostream*>(arg) << text;
}

// The first FATAL record of the process takes the hook.
std::atomic<bool> seen_fatal{false};

// What the fallback line of a FATAL record says after its text.
constexpr char kUnbuiltNote[] = "the log message could not be built";
constexpr char kUncompletedNote[] = "the log message could not be completed";
// Room for the source file's name in the fallback line.
constexpr size_t kFallbackFileSize = 256;

// Ends the process for a FATAL record that could not be made or delivered
// (memory is exhausted, or a streamed value or a sink threw): one RawLog
// line, which needs no memory, with the text so far and a note. A quiet
// record exits with status 1; any other aborts, as RawLog FATAL does.
[[noreturn]] void DieWithFallbackLine(bool quietly, std::string_view file,
                                      int line, const char* text, int size,
                                      const char* note) {
  // A string_view need not end in a NUL, but RawLog takes a C string, so the name is copied and
  // cut at 255 bytes. The array is on the stack because the heap may be exhausted.
  char name[kFallbackFileSize];
  const size_t n = std::min(file.size(), sizeof(name) - 1);
  if (n > 0) std::memcpy(name, file.data(), n);
  name[n] = '\0';
  // The quiet case logs at ERROR because a FATAL RawLog would abort before the exit with status 1
  // is reached.
  raw_log_internal::RawLog(
      quietly ? olvt::LogSeverity::kError : olvt::LogSeverity::kFatal, name,
      line, "%.*s (%s)", size, text, note);
  if (quietly) _exit(1);
  std::abort();
}

// The same for a check's record whose message could not be made.
[[noreturn]] void DieUnbuilt(bool quietly, const char* file, int line,
                             const char* failure_msg) {
  constexpr char kCheckFailed[] = "Check failed: ";
  char text[raw_log_internal::kLogBufSize];
  int size = 0;
  if (failure_msg != nullptr) {
    size =
        std::snprintf(text, sizeof(text), "%s%s ", kCheckFailed, failure_msg);
    // snprintf returns the length it wanted to write, which can exceed the buffer, or a negative
    // number on error. Clamping gives the count of characters really in `text`.
    size = std::max(0, std::min(size, static_cast<int>(sizeof(text)) - 1));
  }
  DieWithFallbackLine(quietly, Basename(file), line, text, size, kUnbuiltNote);
}

}  // namespace

// All state of one message. Values are encoded into encoded_buf as they are streamed, and
// string_buf is filled from that encoding at the end. Both are arrays inside this one allocation,
// so storing text takes no further memory; the entry handed to sinks holds views into them and is
// valid only while this object lives.
struct LogMessage::LogMessageData final {
  LogMessageData(const char* file, int line, olvt::LogSeverity severity,
                 olvt::Time timestamp);
  LogMessageData(const LogMessageData&) = delete;
  LogMessageData& operator=(const LogMessageData&) = delete;

  // The free tail of the encoded buffer; the record header is written on
  // first use.
  olvt::Span<char>& EncodedRemaining();
  void InitializeEncodingAndFormat();
  void FinalizeEncodingAndFormat();
  // Calling EncodedRemaining first makes sure the header exists even when nothing was streamed.
  // The length is the distance to the free tail, which stays right after MarkFull because that
  // leaves the start alone.
  olvt::Span<char> EncodedSoFar() {
    EncodedRemaining();
    return olvt::Span<char>(
        encoded_buf,
        static_cast<size_t>(encoded_remaining.data() - encoded_buf));
  }

  olvt::LogEntry entry;
  // Set by Flush for the one record that wins seen_fatal, and read by PrepareToDie to call the
  // fatal hook.
  bool first_fatal = false;
  bool fail_quietly = false;
  bool is_perror = false;
  // Set once the sinks have had the record; a FATAL message destroyed
  // before then (its text threw) writes a fallback line as it dies.
  bool delivered = false;
  olvt::InlinedVector<olvt::LogSink*, 16> extra_sinks;
  bool extra_sinks_only = false;
  // One stream for the whole message, so std::hex and the like last from one value to the next. It
  // has a buffer only while an OstreamView is alive.
  std::ostream manipulated;
  char encoded_buf[kLogMessageBufferSize];
  // A null start means the header has not been written yet.
  olvt::Span<char> encoded_remaining;
  // Bytes of the record header, which rendering skips: it holds no values.
  size_t header_size = 0;
  char string_buf[kLogMessageBufferSize];
};

LogMessage::LogMessageData::LogMessageData(const char* file, int line,
                                           olvt::LogSeverity severity,
                                           olvt::Time timestamp)
    : manipulated(nullptr) {
  // Booleans print as true and false, and hexadecimal integers carry their 0x.
  manipulated.setf(std::ios_base::showbase | std::ios_base::boolalpha);
  entry.full_filename_ = file;
  entry.base_filename_ = Basename(file);
  entry.line_ = line;
  entry.prefix_ = olvt::ShouldPrependLogPrefix();
  entry.severity_ = ClampSeverity(severity);
  entry.verbose_level_ = olvt::LogEntry::kNoVerbosityLevel;
  entry.timestamp_ = timestamp;
  entry.tid_ =
      static_cast<olvt::LogEntry::tid_t>(olvt::base_internal::GetCachedTID());
}

olvt::Span<char>& LogMessage::LogMessageData::EncodedRemaining() {
  // Writing the header late lets setters such as WithThreadID or WithTimestamp still reach it when
  // they run before the first value. A setter that runs later changes the entry, and so the text
  // prefix, but not the encoded header.
  if (encoded_remaining.data() == nullptr) {
    encoded_remaining = olvt::Span<char>(encoded_buf, sizeof(encoded_buf));
    InitializeEncodingAndFormat();
    // Must be taken right after the header is written, before a value follows, since rendering
    // starts at this offset.
    header_size = static_cast<size_t>(encoded_remaining.data() - encoded_buf);
  }
  return encoded_remaining;
}

void LogMessage::LogMessageData::InitializeEncodingAndFormat() {
  EncodeStringTruncate(kFileNameTag, entry.source_filename(),
                       &encoded_remaining);
  // Widening through int64_t extends the sign, as protobuf does for signed varints: a negative
  // number becomes a large 64-bit one that a reader turns back into the same negative number. The
  // severity and thread id below go the same way.
  EncodeVarint(kFileLineTag,
               static_cast<uint64_t>(static_cast<int64_t>(entry.source_line())),
               &encoded_remaining);
  EncodeVarint(kTimeNsecsTag,
               static_cast<uint64_t>(olvt::ToUnixNanos(entry.timestamp())),
               &encoded_remaining);
  EncodeVarint(kSeverityTag,
               static_cast<uint64_t>(static_cast<int64_t>(
                   SeverityNumber(entry.log_severity(), entry.verbosity()))),
               &encoded_remaining);
  EncodeVarint(kThreadIdTag,
               static_cast<uint64_t>(static_cast<int64_t>(entry.tid())),
               &encoded_remaining);
}

// Builds the text by decoding the record, so text and encoding cannot disagree about the values.
// It starts over from the beginning of string_buf each time, which lets DieIfUndelivered call it
// on a message that Flush may already have rendered.
void LogMessage::LogMessageData::FinalizeEncodingAndFormat() {
  olvt::Span<const char> encoded = EncodedSoFar().subspan(header_size);
  // Two bytes stay free for the newline and the NUL.
  olvt::Span<char> text(string_buf, sizeof(string_buf) - 2);
  entry.prefix_len_ = 0;
  if (entry.prefix()) {
    // FormatLogPrefix moves `text` past the prefix, so the values follow directly. prefix_len_
    // lets the entry tell prefix and message apart.
    entry.prefix_len_ =
        FormatLogPrefix(entry.log_severity(), entry.timestamp(), entry.tid(),
                        entry.source_basename(), entry.source_line(),
                        ThreadIsLoggingToLogSink() ? PrefixFormat::kRawPrefix
                                                   : PrefixFormat::kPlainPrefix,
                        text);
  }
  ProtoField field;
  while (field.DecodeFrom(&encoded)) {
    if (field.tag != kValueTag || field.type != WireType::kLengthDelimited) {
      continue;
    }
    // With fewer than two bytes left a value is skipped. `text` only shrinks, so later values are
    // skipped as well.
    if (text.size() < 2) continue;
    olvt::Span<const char> value = field.bytes;
    ProtoField part;
    // Fields of a value other than its string or literal, such as a structured field, remain in
    // the encoding and do not show in the text.
    while (part.DecodeFrom(&value)) {
      if ((part.tag != kStrTag && part.tag != kLiteralTag) ||
          part.type != WireType::kLengthDelimited) {
        continue;
      }
      // A value that does not fit is cut at the end of the room, and the break below leaves only
      // the inner loop.
      const size_t n = std::min(part.bytes.size(), text.size());
      if (n > 0) std::memcpy(text.data(), part.bytes.data(), n);
      text = text.subspan(n);
      if (n < part.bytes.size()) break;
    }
  }
  char* end = text.data();
  // In bounds even when the text filled its span, because that span was made two bytes shorter
  // than string_buf.
  end[0] = '\n';
  end[1] = '\0';
  entry.text_message_with_prefix_and_newline_and_nul_ =
      olvt::Span<char>(string_buf, static_cast<size_t>(end + 2 - string_buf));
}

// --- OstreamView ------------------------------------------------------------

LogMessage::OstreamView::OstreamView(LogMessageData& message_data)
    : data_(message_data),
      encoded_remaining_copy_(message_data.EncodedRemaining()) {
  // Opens a value and a string inside it, both in a private copy of the free tail. The message
  // itself does not change until the destructor, so a view that writes nothing leaves no trace.
  // The remaining size is passed as the upper limit for the length still to come.
  message_start_ = EncodeMessageStart(kValueTag, encoded_remaining_copy_.size(),
                                      &encoded_remaining_copy_);
  string_start_ = EncodeMessageStart(kStrTag, encoded_remaining_copy_.size(),
                                     &encoded_remaining_copy_);
  // The stream writes straight into the encoded buffer, and its put area ends where that buffer
  // ends.
  setp(encoded_remaining_copy_.data(),
       encoded_remaining_copy_.data() + encoded_remaining_copy_.size());
  // Attaching a buffer also clears the stream's error bits, so a failure while printing one value
  // does not silence the next.
  data_.manipulated.rdbuf(this);
}

// Commits the value. It also runs when an insertion throws, and then keeps the characters written
// up to that point.
LogMessage::OstreamView::~OstreamView() {
  data_.manipulated.rdbuf(nullptr);
  // There was no room even to open the string, so this value is lost and the record is closed to
  // later ones.
  if (string_start_.data() == nullptr) {
    MarkFull(data_.encoded_remaining);
    return;
  }
  const size_t written = static_cast<size_t>(pptr() - pbase());
  // Returning without touching encoded_remaining drops the opened field, so manipulators and empty
  // strings add no empty value.
  if (written == 0) return;
  encoded_remaining_copy_ = encoded_remaining_copy_.subspan(written);
  // The lengths can be filled in only now that the end is known; the assignment after them makes
  // the value part of the record.
  EncodeMessageLength(string_start_, &encoded_remaining_copy_);
  EncodeMessageLength(message_start_, &encoded_remaining_copy_);
  data_.encoded_remaining = encoded_remaining_copy_;
}

std::ostream& LogMessage::OstreamView::stream() { return data_.manipulated; }

// --- Construction and metadata ----------------------------------------------

LogMessage::LogMessage(const char* file, int line, olvt::LogSeverity severity)
    : errno_saver_(errno),
      data_(new LogMessageData(file, line, severity, olvt::Now())) {
  // Runs before the caller streams anything, so a requested stack trace stands at the front of the
  // message.
  LogBacktraceIfNeeded();
}
LogMessage::LogMessage(const char* file, int line, InfoTag)
    : LogMessage(file, line, olvt::LogSeverity::kInfo) {}
LogMessage::LogMessage(const char* file, int line, WarningTag)
    : LogMessage(file, line, olvt::LogSeverity::kWarning) {}
LogMessage::LogMessage(const char* file, int line, ErrorTag)
    : LogMessage(file, line, olvt::LogSeverity::kError) {}

LogMessage::~LogMessage() {
  data_.reset();
  // Comes after the data is freed, since freeing may change errno. A log statement thus leaves the
  // caller's errno as it found it.
  errno = errno_saver_;
}

LogMessage& LogMessage::AtLocation(std::string_view file, int line) {
  data_->entry.full_filename_ = file;
  data_->entry.base_filename_ = Basename(file);
  data_->entry.line_ = line;
  // Backtraces are chosen by file and line, so the new location needs its own check.
  LogBacktraceIfNeeded();
  return *this;
}

LogMessage& LogMessage::NoPrefix() {
  data_->entry.prefix_ = false;
  return *this;
}

LogMessage& LogMessage::WithVerbosity(int verbose_level) {
  // kNoVerbosityLevel passes unchanged because it means that no level was given. Other negative
  // levels become 0, which keeps the record's number for verbose info at 600 or below.
  if (verbose_level != olvt::LogEntry::kNoVerbosityLevel && verbose_level < 0) {
    verbose_level = 0;
  }
  data_->entry.verbose_level_ = verbose_level;
  return *this;
}

LogMessage& LogMessage::WithTimestamp(olvt::Time timestamp) {
  data_->entry.timestamp_ = timestamp;
  return *this;
}

LogMessage& LogMessage::WithThreadID(olvt::LogEntry::tid_t tid) {
  data_->entry.tid_ = tid;
  return *this;
}

// Takes over the metadata only: text, encoding and stack trace of the other entry stay behind. The
// severity comes along, so copying from a fatal entry makes this message fatal too.
LogMessage& LogMessage::WithMetadataFrom(const olvt::LogEntry& entry) {
  olvt::LogEntry& e = data_->entry;
  e.full_filename_ = entry.full_filename_;
  e.base_filename_ = entry.base_filename_;
  e.line_ = entry.line_;
  e.prefix_ = entry.prefix_;
  e.severity_ = entry.severity_;
  e.verbose_level_ = entry.verbose_level_;
  e.timestamp_ = entry.timestamp_;
  e.tid_ = entry.tid_;
  return *this;
}

LogMessage& LogMessage::WithPerror() {
  // Only a flag: Flush adds the error text, so it lands after everything the caller streams.
  data_->is_perror = true;
  return *this;
}

LogMessage& LogMessage::ToSinkAlso(olvt::LogSink* sink) {
  OLVT_INTERNAL_CHECK(sink, "null LogSink*");
  data_->extra_sinks.push_back(sink);
  return *this;
}

LogMessage& LogMessage::ToSinkOnly(olvt::LogSink* sink) {
  OLVT_INTERNAL_CHECK(sink, "null LogSink*");
  // Drops the sinks added so far. extra_sinks_only is not reset afterwards, so a later ToSinkAlso
  // adds to the exclusive list rather than bringing the registered sinks back.
  olvt::InlinedVector<olvt::LogSink*, 16>().swap(data_->extra_sinks);
  data_->extra_sinks.push_back(sink);
  data_->extra_sinks_only = true;
  return *this;
}

void LogMessage::LogBacktraceIfNeeded() {
  // Before logging is initialised no trace is taken, whatever the location.
  if (!IsInitialized()) return;
  if (!ShouldLogBacktraceAt(data_->entry.source_basename(),
                            data_->entry.source_line())) {
    return;
  }
  // The whole trace becomes one value, written through the stream callback; it counts against the
  // same fixed buffer as the caller's text.
  OstreamView view(*data_);
  view.stream() << " (stacktrace:\n";
  olvt::debugging_internal::DumpStackTrace(1, MaxFramesInLogStackTrace(),
                                           ShouldSymbolizeLogStackTrace(),
                                           WriteToStream, &view.stream());
  view.stream() << ") ";
}

// --- Streaming --------------------------------------------------------------

#define OLVT_LOG_MESSAGE_STREAMED(type)        \
  LogMessage& LogMessage::operator<<(type v) { \
    OstreamView view(*data_);                  \
    view.stream() << v;                        \
    return *this;                              \
  }
// Each of these types is printed by the ostream, so base, precision and width set earlier in the
// message apply, and each insertion becomes a value of its own.
OLVT_LOG_MESSAGE_STREAMED(char)
OLVT_LOG_MESSAGE_STREAMED(signed char)
OLVT_LOG_MESSAGE_STREAMED(unsigned char)
OLVT_LOG_MESSAGE_STREAMED(short)
OLVT_LOG_MESSAGE_STREAMED(unsigned short)
OLVT_LOG_MESSAGE_STREAMED(int)
OLVT_LOG_MESSAGE_STREAMED(unsigned int)
OLVT_LOG_MESSAGE_STREAMED(long)
OLVT_LOG_MESSAGE_STREAMED(unsigned long)
OLVT_LOG_MESSAGE_STREAMED(long long)
OLVT_LOG_MESSAGE_STREAMED(unsigned long long)
OLVT_LOG_MESSAGE_STREAMED(float)
OLVT_LOG_MESSAGE_STREAMED(double)
OLVT_LOG_MESSAGE_STREAMED(bool)
OLVT_LOG_MESSAGE_STREAMED(void*)
OLVT_LOG_MESSAGE_STREAMED(const void*)
#undef OLVT_LOG_MESSAGE_STREAMED

LogMessage& LogMessage::operator<<(std::ostream& (*m)(std::ostream& os)) {
  // A manipulator such as std::hex writes no characters, so the record is unchanged while the
  // stream keeps the new flag. One that writes, such as std::endl, adds a value.
  OstreamView view(*data_);
  view.stream() << m;
  return *this;
}
LogMessage& LogMessage::operator<<(std::ios_base& (*m)(std::ios_base& os)) {
  OstreamView view(*data_);
  view.stream() << m;
  return *this;
}

LogMessage& LogMessage::CString(const char* v) {
  OstreamView view(*data_);
  view.stream() << (v != nullptr ? v : kCharNull);
  return *this;
}

template <>
LogMessage& LogMessage::operator<< <const char*>(const char* const& v) {
  return CString(v);
}
template <>
LogMessage& LogMessage::operator<< <char*>(char* const& v) {
  return CString(v);
}

// Strings skip the ostream and are copied directly into the record. Width and fill therefore do
// not act on them, and a pending std::setw waits for the next value that does use the stream.
LogMessage& LogMessage::operator<<(const std::string& v) {
  CopyToEncodedBuffer<kOtherText>(std::string_view(v));
  return *this;
}
LogMessage& LogMessage::operator<<(std::string_view v) {
  CopyToEncodedBuffer<kOtherText>(v);
  return *this;
}
LogMessage& LogMessage::operator<<(const std::wstring& v) {
  CopyToEncodedBuffer<kOtherText>(std::wstring_view(v));
  return *this;
}
LogMessage& LogMessage::operator<<(std::wstring_view v) {
  CopyToEncodedBuffer<kOtherText>(v);
  return *this;
}
LogMessage& LogMessage::operator<<(const wchar_t* v) {
  if (v == nullptr) {
    CopyToEncodedBuffer<kOtherText>(std::string_view(kCharNull));
  } else {
    CopyToEncodedBuffer<kOtherText>(std::wstring_view(v));
  }
  return *this;
}
LogMessage& LogMessage::operator<<(wchar_t v) {
  // Treated as a complete text of one character. No state passes between calls, so a high
  // surrogate streamed alone becomes U+FFFD.
  CopyToEncodedBuffer<kOtherText>(std::wstring_view(&v, 1));
  return *this;
}

template <LogMessage::StringType str_type>
void LogMessage::CopyToEncodedBuffer(std::string_view str) {
  constexpr uint64_t tag = str_type == kLiteralText ? kLiteralTag : kStrTag;
  // Works on a copy of the free tail and assigns it back only at the end. On the failure path the
  // half-written value is simply left behind, outside the record.
  olvt::Span<char> copy = data_->EncodedRemaining();
  // The limit covers the text plus the inner key and length: 5 characters give 16.
  const olvt::Span<char> value_start = EncodeMessageStart(
      kValueTag, SaturatingAdd(str.size(), kValueOverhead), &copy);
  if (!EncodeStringTruncate(tag, str, &copy)) {
    MarkFull(data_->encoded_remaining);
    return;
  }
  EncodeMessageLength(value_start, &copy);
  data_->encoded_remaining = copy;
}

template <LogMessage::StringType str_type>
void LogMessage::CopyToEncodedBuffer(char ch, size_t num) {
  constexpr uint64_t tag = str_type == kLiteralText ? kLiteralTag : kStrTag;
  olvt::Span<char> copy = data_->EncodedRemaining();
  const olvt::Span<char> value_start =
      EncodeMessageStart(kValueTag, SaturatingAdd(num, kValueOverhead), &copy);
  const olvt::Span<char> str_start = EncodeMessageStart(tag, num, &copy);
  if (str_start.data() == nullptr) {
    MarkFull(data_->encoded_remaining);
    return;
  }
  // The field was opened for `num` characters, but only as many as fit are written. The length is
  // filled in afterwards from what was really used.
  const size_t n = std::min(num, copy.size());
  std::memset(copy.data(), ch, n);
  copy = copy.subspan(n);
  EncodeMessageLength(str_start, &copy);
  EncodeMessageLength(value_start, &copy);
  data_->encoded_remaining = copy;
}

template <LogMessage::StringType str_type>
void LogMessage::CopyToEncodedBuffer(std::wstring_view str) {
  constexpr uint64_t tag = str_type == kLiteralText ? kLiteralTag : kStrTag;
  // U+FFFD, the replacement character.
  constexpr char kReplacement[] = "\xEF\xBF\xBD";
  // An upper limit for opening the fields: three wide characters count as 12 bytes, and 23 with
  // the overhead.
  const uint64_t max_bytes = SaturatingMul4(str.size());
  olvt::Span<char> copy = data_->EncodedRemaining();
  const olvt::Span<char> value_start = EncodeMessageStart(
      kValueTag, SaturatingAdd(max_bytes, kValueOverhead), &copy);
  const olvt::Span<char> str_start = EncodeMessageStart(tag, max_bytes, &copy);
  if (str_start.data() == nullptr) {
    MarkFull(data_->encoded_remaining);
    return;
  }
  olvt::strings_internal::ShiftState state;
  // Where the pending high surrogate's two bytes start, or null.
  char* pending_high = nullptr;
  for (const wchar_t wc : str) {
    // Stops before a character that might not fit whole, so no UTF-8 sequence is split. Up to
    // three bytes can stay unused.
    if (copy.size() < olvt::strings_internal::kMaxEncodedUTF8Size) break;
    const uint32_t v = static_cast<uint32_t>(wc);
    const bool is_low = v >= 0xDC00 && v <= 0xDFFF;
    if (pending_high != nullptr && !is_low) {
      // A high surrogate with no low one after it: its two bytes would
      // not be UTF-8. Put the replacement character in its place.
      std::memcpy(pending_high, kReplacement, 3);
      // The two bytes of the high surrogate are overwritten by three, so the tail starts one byte
      // later: with S bytes free before, S + 2 - 3 = S - 1 remain.
      copy = olvt::Span<char>(
          pending_high + 3,
          copy.size() + static_cast<size_t>(copy.data() - pending_high) - 3);
      // Forgets the unmatched high surrogate, so the current character is converted on its own.
      state = olvt::strings_internal::ShiftState();
      pending_high = nullptr;
      // The replacement took one more byte than it replaced, so the room checked at the top of the
      // loop has to be checked again.
      if (copy.size() < olvt::strings_internal::kMaxEncodedUTF8Size) break;
    }
    const bool is_high = v >= 0xD800 && v <= 0xDBFF;
    char* at = copy.data();
    // A surrogate pair is written in two steps, with `state` carrying the first half over: for
    // D83D DE00 the high one writes F0 9F and the low one adds 98 80.
    size_t len = olvt::strings_internal::WideToUtf8(wc, at, state);
    if (len == static_cast<size_t>(-1)) {
      std::memcpy(at, kReplacement, 3);
      len = 3;
    }
    // Cleared after a low surrogate too, since its pair is then complete and its bytes must not be
    // replaced.
    pending_high = is_high ? at : nullptr;
    copy = copy.subspan(len);
  }
  if (pending_high != nullptr) {
    // The text ends on a high surrogate. The two bytes it wrote are
    // replaced by the three of U+FFFD, which fit: room was at least four
    // bytes before it.
    std::memcpy(pending_high, kReplacement, 3);
    copy = olvt::Span<char>(
        pending_high + 3,
        copy.size() + static_cast<size_t>(copy.data() - pending_high) - 3);
  }
  EncodeMessageLength(str_start, &copy);
  EncodeMessageLength(value_start, &copy);
  data_->encoded_remaining = copy;
}

template <LogMessage::StringType str_type>
void LogMessage::CopyToEncodedBufferWithStructuredProtoField(
    StructuredProtoField field, std::string_view str) {
  // The structured field goes in first and the text after it, in the same value. Rendering copies
  // only the text, which is tagged kStrTag here whichever str_type is given.
  olvt::Span<char> copy = data_->EncodedRemaining();
  const olvt::Span<char> value_start = EncodeMessageStart(
      kValueTag,
      SaturatingAdd(
          SaturatingAdd(BufferSizeForStructuredProtoField(field), str.size()),
          kValueOverhead),
      &copy);
  if (!EncodeStructuredProtoField(field, copy) ||
      !EncodeStringTruncate(kStrTag, str, &copy)) {
    MarkFull(data_->encoded_remaining);
    return;
  }
  EncodeMessageLength(value_start, &copy);
  data_->encoded_remaining = copy;
}

// The template bodies are in this source file, so the forms that other translation units call have
// to be instantiated here.
template void LogMessage::CopyToEncodedBuffer<LogMessage::kLiteralText>(
    std::string_view str);
template void LogMessage::CopyToEncodedBuffer<LogMessage::kOtherText>(
    std::string_view str);
template void LogMessage::CopyToEncodedBuffer<LogMessage::kLiteralText>(
    char ch, size_t num);
template void LogMessage::CopyToEncodedBuffer<LogMessage::kOtherText>(
    char ch, size_t num);
template void LogMessage::CopyToEncodedBuffer<LogMessage::kLiteralText>(
    std::wstring_view str);
template void LogMessage::CopyToEncodedBuffer<LogMessage::kOtherText>(
    std::wstring_view str);
template void LogMessage::CopyToEncodedBufferWithStructuredProtoField<
    LogMessage::kLiteralText>(StructuredProtoField field, std::string_view str);
template void LogMessage::CopyToEncodedBufferWithStructuredProtoField<
    LogMessage::kOtherText>(StructuredProtoField field, std::string_view str);

// --- Flush, delivery, fatal -------------------------------------------------

void LogMessage::Flush() {
  if (static_cast<int>(data_->entry.log_severity()) <
      static_cast<int>(olvt::MinLogLevel())) {
    // Below the minimum level the record is meant for no sink.
    data_->delivered = true;
    return;
  }
  // Has to come before the record is finalised, because the text is rendered from the encoded
  // values. With errno 2 on Linux this adds ": No such file or directory [2]". It uses the errno
  // saved at construction, not the current one.
  if (data_->is_perror) {
    *this << ": " << olvt::base_internal::StrError(errno_saver_) << " ["
          << errno_saver_ << "]";
  }
  if (data_->entry.log_severity() == olvt::LogSeverity::kFatal &&
      ExitOnDFatal()) {
    bool expected = false;
    // When several threads fail at once, exactly one exchange succeeds. Relaxed order is enough
    // because the flag guards no other data.
    if (seen_fatal.compare_exchange_strong(expected, true,
                                           std::memory_order_relaxed)) {
      data_->first_fatal = true;
    }
  }
  data_->FinalizeEncodingAndFormat();
  const olvt::Span<char> encoded = data_->EncodedSoFar();
  // A view into encoded_buf, not a copy, taken after the last value has been written.
  data_->entry.encoding_ = std::string_view(encoded.data(), encoded.size());
  SendToLog();
}

bool LogMessage::IsFatal() const {
  return data_->entry.log_severity() == olvt::LogSeverity::kFatal &&
         ExitOnDFatal();
}

void LogMessage::SetFailQuietly() { data_->fail_quietly = true; }

void LogMessage::SendToLog() {
  if (IsFatal()) PrepareToDie();
  // A fatal record that is not quiet reaches the sinks a second time here, now with its stack
  // trace; PrepareToDie has already sent it without one. A quiet one is sent only here.
  LogToSinks(data_->entry,
             olvt::Span<olvt::LogSink*>(data_->extra_sinks.data(),
                                        data_->extra_sinks.size()),
             data_->extra_sinks_only);
  // Not reached when a sink throws, so a fatal message's destructor can still tell that its record
  // did not get through.
  data_->delivered = true;
  if (IsFatal()) Die();
}

void LogMessage::PrepareToDie() {
  // The hook runs before the sinks, and for quiet records as well.
  if (data_->first_fatal) {
    OLVT_INTERNAL_C_SYMBOL(OlvtInternalOnFatalLogMessage)(data_->entry);
  }
  if (data_->fail_quietly) return;
  // Sent before the stack is walked: if the walk itself crashes, the message is already out.
  LogToSinks(data_->entry,
             olvt::Span<olvt::LogSink*>(data_->extra_sinks.data(),
                                        data_->extra_sinks.size()),
             data_->extra_sinks_only);
  data_->delivered = true;
  data_->entry.stacktrace_ = "*** Check failure stack trace: ***\n";
  olvt::debugging_internal::DumpStackTrace(
      0, MaxFramesInLogStackTrace(), ShouldSymbolizeLogStackTrace(),
      WriteToString, &data_->entry.stacktrace_);
}

void LogMessage::Die() {
  // Neither _exit nor abort can be relied on to write out buffered output, so the sinks are
  // flushed first.
  FlushLogSinks();
  // FailQuietly does not return, so only noisy records go on to abort.
  if (data_->fail_quietly) FailQuietly();
  FailWithoutStackTrace();
}

void LogMessage::FailWithoutStackTrace() {
  // The trace has already been sent with the record; this keeps the SIGABRT handler from printing
  // another.
  SetSuppressSigabortTrace(true);
  // A weak function that was not linked in has a null address. abort skips the exit handlers that
  // normally save coverage counts, so they are written here, by whichever of the two functions
  // exists.
  if (&__gcov_dump != nullptr) {
    __gcov_dump();
  } else if (&__gcov_flush != nullptr) {
    __gcov_flush();
  }
  abort();
}

// _exit runs no atexit handlers or static destructors.
void LogMessage::FailQuietly() { _exit(1); }

// Returns only if the record was delivered or deliberately dropped; otherwise the process ends
// here. The fatal destructors call it before anything else.
void LogMessage::DieIfUndelivered() {
  if (data_->delivered) return;
  // Rendering the record so far takes no memory.
  data_->FinalizeEncodingAndFormat();
  const std::string_view text = data_->entry.text_message();
  DieWithFallbackLine(data_->fail_quietly, data_->entry.source_basename(),
                      data_->entry.source_line(), text.data(),
                      static_cast<int>(text.size()), kUncompletedNote);
}

// --- Fatal variants ---------------------------------------------------------

// A FATAL message that cannot be made (its record is allocated) still ends
// the process, and one destroyed before its record reached the sinks (a
// streamed value threw) writes what it has; neither lets an exception
// carry the caller past a failed check.

LogMessageFatal::LogMessageFatal(const char* file, int line) try
    : LogMessage(file, line, olvt::LogSeverity::kFatal) {
} catch (...) {
  // When a constructor's function-try handler runs, the base and its data are already destroyed,
  // so only the parameters may be used. DieUnbuilt does not return; otherwise the exception would
  // be rethrown at the handler's end.
  DieUnbuilt(false, file, line, nullptr);
}
LogMessageFatal::LogMessageFatal(const char* file, int line,
                                 const char* failure_msg) try
    : LogMessage(file, line, olvt::LogSeverity::kFatal) {
  *this << "Check failed: " << failure_msg << " ";
} catch (...) {
  DieUnbuilt(false, file, line, failure_msg);
}
LogMessageFatal::~LogMessageFatal() {
  DieIfUndelivered();
  // Reached when Flush did not end the process itself, for example when the record was below the
  // minimum level. The base destructor does not run after this.
  FailWithoutStackTrace();
}

LogMessageDebugFatal::LogMessageDebugFatal(const char* file, int line) try
    : LogMessage(file, line, olvt::LogSeverity::kFatal) {
} catch (...) {
  DieUnbuilt(false, file, line, nullptr);
}
LogMessageDebugFatal::~LogMessageDebugFatal() {
  DieIfUndelivered();
  // Aborts without asking ExitOnDFatal, unlike Flush.
  FailWithoutStackTrace();
}

LogMessageQuietlyFatal::LogMessageQuietlyFatal(const char* file, int line) try
    : LogMessage(file, line, olvt::LogSeverity::kFatal) {
  SetFailQuietly();
} catch (...) {
  // The flag is passed by hand: if the base constructor threw, SetFailQuietly has not run and
  // there is no data to read it from.
  DieUnbuilt(true, file, line, nullptr);
}
LogMessageQuietlyFatal::LogMessageQuietlyFatal(const char* file, int line,
                                               const char* failure_msg) try
    : LogMessage(file, line, olvt::LogSeverity::kFatal) {
  // Set before the failure text is streamed, so the message is quiet from its first value on.
  SetFailQuietly();
  *this << "Check failed: " << failure_msg << " ";
} catch (...) {
  DieUnbuilt(true, file, line, failure_msg);
}
LogMessageQuietlyFatal::~LogMessageQuietlyFatal() {
  DieIfUndelivered();
  // Ends with status 1 and no abort, even if Flush returned without delivering a record below the
  // minimum level.
  FailQuietly();
}

LogMessageQuietlyDebugFatal::LogMessageQuietlyDebugFatal(const char* file,
                                                         int line) try
    : LogMessage(file, line, olvt::LogSeverity::kFatal) {
  SetFailQuietly();
} catch (...) {
  DieUnbuilt(true, file, line, nullptr);
}
LogMessageQuietlyDebugFatal::~LogMessageQuietlyDebugFatal() {
  DieIfUndelivered();
  // As in the other quiet variant, this is the exit for a message that Flush let pass.
  FailQuietly();
}

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
