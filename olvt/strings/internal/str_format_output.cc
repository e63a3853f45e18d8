// The buffered sink's padded strings, the buffer and FILE raw sinks, the
// texts of flags and length modifiers, and the four raw-sink write
// functions of this library, the std::string one defined nowhere else.

#include "olvt/strings/internal/str_format_output.h"

#include <algorithm>
#include <cerrno>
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
  int silent_retries = 0;
  while (!v.empty() && failure_ == 0) {
    const int saved_errno = errno;
    errno = 0;
    const size_t result = std::fwrite(v.data(), 1, v.size(), stream_);
    const int err = errno;
    // fwrite takes fewer bytes than asked only on a write error; a buffered
    // stream still takes what fitted before the flush that failed, and
    // those bytes count. Offering the rest again would put it into the
    // buffer that the failed flush emptied, where it fits and hides the
    // error, so a short count is a failure, named by errno or the error
    // indicator. An interrupted write is retried, and a stream that names
    // no error is retried while it makes progress.
    bytes_written_ += result;
    v.remove_prefix(result);
    if (!v.empty() && err != EINTR) {
      if (err != 0) {
        failure_ = err;
      } else if (std::ferror(stream_)) {
        failure_ = EBADF;
      } else if (result != 0) {
        silent_retries = 0;
      } else if (++silent_retries > kMaxSilentRetries) {
        failure_ = EIO;
      }
    }
    if (err == 0) errno = saved_errno;
  }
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
