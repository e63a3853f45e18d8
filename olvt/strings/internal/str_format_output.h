// Raw sinks for a fixed character buffer and a C FILE: the buffer sink
// stores what fits and counts everything offered, the FILE sink keeps the
// first write error for the caller.

#ifndef OLVT_STRINGS_INTERNAL_STR_FORMAT_OUTPUT_H_
#define OLVT_STRINGS_INTERNAL_STR_FORMAT_OUTPUT_H_

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/strings/internal/str_format_extension.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace str_format_internal {

class BufferRawSink {
 public:
  BufferRawSink(char* buffer, size_t size) : cursor_(buffer), room_(size) {}

  // Stores min(size, room left) bytes; counts all of them as offered.
  void Write(std::string_view v);

  size_t total_written() const { return offered_; }

 private:
  char* cursor_;
  size_t room_;
  size_t offered_ = 0;
};

// Holds the stream's lock from construction to destruction, as fprintf
// does for one call, so that the call's text reaches the stream in one
// piece among threads; the lock is recursive, so a user type's conversion
// may write to the same stream meanwhile. The setup and Finish are
// inline, so that a call that succeeds costs its caller one lock, one
// access to errno and one read of the error indicator beyond its writes.
// A sink serves the one thread that made it.
class FILERawSink {
 public:
  explicit FILERawSink(std::FILE* output) : stream_(output), errno_(&errno) {
    flockfile(stream_);
    was_in_error_ = ferror_unlocked(stream_) != 0;
    // errno at the end of the call then names only what happened during
    // it.
    saved_errno_ = *errno_;
    *errno_ = 0;
  }
  ~FILERawSink() { funlockfile(stream_); }
  FILERawSink(const FILERawSink&) = delete;
  FILERawSink& operator=(const FILERawSink&) = delete;

  // Writes all of v unless a failure is (or gets) recorded. A write that
  // failed is a failure whatever fwrite returned, and so is the stream
  // taking fewer bytes than offered, unless it was interrupted with
  // nothing lost.
  void Write(std::string_view v);

  // Ends the call's writes: the stream's error indicator becoming set since
  // construction is a failure, also where no write of this sink failed (a
  // conversion's own write to the stream). Puts back the errno that
  // construction found unless a failure is recorded or something set
  // errno meanwhile.
  void Finish() {
    if (failure_ != 0) return;
    // A stream already in error when the call began shows nothing more: a
    // write function that failed with errno 0 while fwrite counted every
    // byte looks there just like a write that succeeded.
    if (!was_in_error_ && ferror_unlocked(stream_) != 0) {
      failure_ = *errno_ != 0 ? *errno_ : EBADF;
    } else if (*errno_ == 0) {
      *errno_ = saved_errno_;
    }
  }

  size_t count() const { return bytes_written_; }
  int error() const { return failure_; }

 private:
  // Write for text that ends a line on a line-buffered stream that was in
  // error already, where neither fwrite's count nor the indicator shows
  // whether the flush failed.
  void WriteLineEnd(std::string_view v);

  std::FILE* stream_;
  // The calling thread's errno, found once.
  int* errno_;
  int failure_ = 0;
  size_t bytes_written_ = 0;
  int saved_errno_;
  // The error indicator when the call began. While it was clear, its being
  // set shows a failed write whatever fwrite returned.
  bool was_in_error_;
};

inline void OlvtFormatFlush(BufferRawSink* sink, std::string_view v) {
  sink->Write(v);
}
inline void OlvtFormatFlush(FILERawSink* sink, std::string_view v) {
  sink->Write(v);
}

// The other three write functions of this library (the std::string one is
// declared beside FormatRawSinkImpl).
extern template void FormatRawSinkImpl::Flush<std::ostream>(void*,
                                                            std::string_view);
extern template void FormatRawSinkImpl::Flush<BufferRawSink>(void*,
                                                             std::string_view);
extern template void FormatRawSinkImpl::Flush<FILERawSink>(void*,
                                                           std::string_view);

}  // namespace str_format_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_STR_FORMAT_OUTPUT_H_
