// The buffered sink's padded strings, the buffer and FILE raw sinks, the
// texts of flags and length modifiers, and the four raw-sink write
// functions of this library, the std::string one defined nowhere else.

#include "olvt/strings/internal/str_format_output.h"

#include <stdio_ext.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace str_format_internal {
namespace {

// A FILE that keeps accepting no bytes while reporting neither errno nor
// its error indicator is retried this many times before the write gives up
// with EIO, so that such a stream cannot hang the caller.
constexpr int kMaxSilentRetries = 64;

}  // namespace

std::string FlagsToString(Flags v) {
  std::string s;
  if (FlagsContains(v, kFlagLeft)) s += '-';
  if (FlagsContains(v, kFlagPlus)) s += '+';
  if (FlagsContains(v, kFlagSpace)) s += ' ';
  if (FlagsContains(v, kFlagAlternate)) s += '#';
  if (FlagsContains(v, kFlagZero)) s += '0';
  return s;
}

bool FormatSinkImpl::PutPaddedString(std::string_view value, int width,
                                     int precision, bool left) {
  size_t space_remaining = 0;
  if (width >= 0) space_remaining = static_cast<size_t>(width);
  size_t n = value.size();
  if (precision >= 0) n = std::min(n, static_cast<size_t>(precision));
  std::string_view shown = value.substr(0, n);
  space_remaining = space_remaining > n ? space_remaining - n : 0;
  if (!left) Append(space_remaining, ' ');
  Append(shown);
  if (left) Append(space_remaining, ' ');
  return true;
}

void BufferRawSink::Write(std::string_view v) {
  const size_t n = std::min(v.size(), room_);
  // A %s argument may view the caller's buffer itself, so the bytes may
  // overlap.
  if (n != 0) std::memmove(cursor_, v.data(), n);
  cursor_ += n;
  room_ -= n;
  offered_ += v.size();
}

void FILERawSink::Write(std::string_view v) {
  if (v.empty() || failure_ != 0) return;
  // fwrite takes fewer bytes than asked when a write fails, with two
  // exceptions: a line-buffered stream takes text that ends in a newline
  // whole even when the flush the newline starts fails, and glibc can
  // count every byte taken after a stream's write function returned -1,
  // which leaves errno set. The first is handled apart; the second is
  // checked where errno shows it, so that a write that fits the buffer
  // costs no more than fwrite.
  if (v.back() == '\n' && __flbf(stream_) != 0) return WriteLineEnd(v);
  int silent_retries = 0;
  while (!v.empty() && failure_ == 0) {
    const int saved_errno = errno;
    errno = 0;
    const size_t result = std::fwrite(v.data(), 1, v.size(), stream_);
    const int err = errno;
    bytes_written_ += result;
    v.remove_prefix(result);
    // A failed flush empties the stream's buffer, so the error indicator
    // being set means bytes may have been lost, and offering the rest
    // again would put it after the gap. Without the indicator nothing was
    // lost: an interrupted write is retried, and a stream that names no
    // error is retried while it makes progress.
    if (v.empty()) {
      if (err != 0 && std::ferror(stream_)) failure_ = err;
    } else if (std::ferror(stream_)) {
      failure_ = err != 0 ? err : EBADF;
    } else if (err != EINTR) {
      if (err != 0) {
        failure_ = err;
      } else if (result != 0) {
        silent_retries = 0;
      } else if (++silent_retries > kMaxSilentRetries) {
        failure_ = EIO;
      }
    }
    if (err == 0) errno = saved_errno;
  }
}

void FILERawSink::WriteLineEnd(std::string_view v) {
  // The error indicator becoming set shows the failed flush. Where it was
  // set before, the newlines that end v go through fputc instead, whose
  // result shows the flush, and errno shows the rest. A short count is a
  // failure, even an interrupted one: the stream may have lost bytes.
  const bool was_in_error = std::ferror(stream_) != 0;
  size_t text = v.size();
  if (was_in_error) {
    const size_t last = v.find_last_not_of('\n');
    text = last == std::string_view::npos ? 0 : last + 1;
  }
  const int saved_errno = errno;
  errno = 0;
  bool failed = false;
  if (text != 0) {
    const size_t result = std::fwrite(v.data(), 1, text, stream_);
    bytes_written_ += result;
    failed = result != text ||
             (was_in_error ? errno != 0 : std::ferror(stream_) != 0);
  }
  for (size_t i = text; i < v.size() && !failed; ++i) {
    failed = std::fputc('\n', stream_) == EOF || errno != 0;
    if (!failed) ++bytes_written_;
  }
  const int err = errno;
  if (failed) failure_ = err != 0 ? err : EBADF;
  if (err == 0) errno = saved_errno;
}

template <>
void FormatRawSinkImpl::Flush<std::string>(void* raw, std::string_view s) {
  OlvtFormatFlush(static_cast<std::string*>(raw), s);
}
template void FormatRawSinkImpl::Flush<std::ostream>(void*, std::string_view);
template void FormatRawSinkImpl::Flush<BufferRawSink>(void*, std::string_view);
template void FormatRawSinkImpl::Flush<FILERawSink>(void*, std::string_view);

}  // namespace str_format_internal

std::string LengthModToString(LengthMod v) {
  static constexpr const char* kNames[] = {"h", "hh", "l", "ll", "L",
                                           "j", "z",  "t", "q"};
  const auto i = static_cast<size_t>(v);
  return i < 9 ? kNames[i] : "";
}

OLVT_NAMESPACE_END
}  // namespace olvt
