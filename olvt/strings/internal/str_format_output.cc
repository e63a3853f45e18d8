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

// fwrite without taking the stream's lock, which the sink holds.
size_t WriteUnlocked(std::string_view v, std::FILE* stream) {
#if defined(__ANDROID__) && __ANDROID_API__ < 28
  return std::fwrite(v.data(), 1, v.size(), stream);
#else
  return fwrite_unlocked(v.data(), 1, v.size(), stream);
#endif
}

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
  // A conversion's own write to the stream may have failed since the last
  // write; the call has failed then, and no more of it goes out.
  if (!was_in_error_ && ferror_unlocked(stream_) != 0) {
    failure_ = *errno_ != 0 ? *errno_ : EBADF;
    return;
  }
  // On a stream that was in error already, a line-buffered stream takes
  // text that ends in a newline whole even when the flush the newline
  // starts fails, and nothing else shows that failure.
  if (was_in_error_ && v.back() == '\n' && __flbf(stream_) != 0) {
    return WriteLineEnd(v);
  }
  int silent_retries = 0;
  while (!v.empty() && failure_ == 0) {
    const int saved_errno = *errno_;
    *errno_ = 0;
    const size_t result = WriteUnlocked(v, stream_);
    const int err = *errno_;
    bytes_written_ += result;
    v.remove_prefix(result);
    // A failed flush empties the stream's buffer and sets the error
    // indicator, so bytes may have been lost, and offering the rest again
    // would put it after the gap. glibc can count every byte offered after
    // the stream's write function failed (a line end on a line-buffered
    // stream, a write function returning -1), so while the indicator was
    // clear it alone decides; on a stream in error already a short count
    // or errno does. Without a failure nothing was lost: an interrupted
    // write is retried, and a stream that names no error is retried while
    // it makes progress.
    const bool failed =
        was_in_error_ ? !v.empty() || err != 0 : ferror_unlocked(stream_) != 0;
    if (failed) {
      failure_ = err != 0 ? err : EBADF;
    } else if (!v.empty() && err != EINTR) {
      if (err != 0) {
        failure_ = err;
      } else if (result != 0) {
        silent_retries = 0;
      } else if (++silent_retries > kMaxSilentRetries) {
        failure_ = EIO;
      }
    }
    if (err == 0) *errno_ = saved_errno;
  }
}

void FILERawSink::WriteLineEnd(std::string_view v) {
  // The newlines that end v go through putc, whose result shows the flush,
  // and errno shows the rest. A short count is a failure, even an
  // interrupted one: the stream may have lost bytes.
  const size_t last = v.find_last_not_of('\n');
  const size_t text = last == std::string_view::npos ? 0 : last + 1;
  const int saved_errno = *errno_;
  *errno_ = 0;
  bool failed = false;
  if (text != 0) {
    const size_t result = WriteUnlocked(v.substr(0, text), stream_);
    bytes_written_ += result;
    failed = result != text || *errno_ != 0;
  }
  for (size_t i = text; i < v.size() && !failed; ++i) {
    failed = putc_unlocked('\n', stream_) == EOF || *errno_ != 0;
    if (!failed) ++bytes_written_;
  }
  const int err = *errno_;
  if (failed) failure_ = err != 0 ? err : EBADF;
  if (err == 0) *errno_ = saved_errno;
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
