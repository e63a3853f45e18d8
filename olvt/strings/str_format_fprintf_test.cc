// FPrintF and PrintF on streams whose writes fail, call by call against
// glibc's fprintf on a twin stream built the same way: every buffering mode
// and every failure kind, over seeded random call sequences whose sizes
// cluster around the stream buffer's end.

#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/strings/str_format.h"
#include "olvt/strings/testing/call_outcome.h"

namespace {

// The stream buffer a test gives its stream: larger than the formatter's
// 1024-byte batches, so that glibc never writes a batch past the stream
// buffer, and no power of two, so that batches and buffer ends fall apart.
constexpr size_t kOwnBuffer = 1500;

// The formatter hands a FILE its text in batches of this many bytes; an
// unbuffered stream writes each batch as it comes.
constexpr size_t kFormatterBatch = 1024;

enum class Buffering { kNone, kLineDefault, kLineOwn, kFullDefault, kFullOwn };

const char* Name(Buffering b) {
  switch (b) {
    case Buffering::kNone:
      return "unbuffered";
    case Buffering::kLineDefault:
      return "line-buffered, default buffer";
    case Buffering::kLineOwn:
      return "line-buffered, own buffer";
    case Buffering::kFullDefault:
      return "fully buffered, default buffer";
    case Buffering::kFullOwn:
      return "fully buffered, own buffer";
  }
  return "?";
}

// Where the writes of a failing stream go. The first four are descriptors
// that the stream's own descriptor is switched to between calls; the
// cookie kinds fail inside the stream's write function.
enum class Failure {
  kDevFull,          // ENOSPC
  kBrokenPipe,       // EPIPE, with SIGPIPE ignored
  kFullPipe,         // a full non-blocking pipe: EAGAIN
  kInterruptedPipe,  // a full blocking pipe and a timer signal: EINTR
  kCookieZero,       // the cookie returns 0 and leaves errno alone
  kCookieEio,        // -1 with EIO
  kCookieEagain,     // -1 with EAGAIN
  kCookieEintr,      // -1 with EINTR
  kCookieSilent,     // -1 with errno 0
};

const char* Name(Failure f) {
  switch (f) {
    case Failure::kDevFull:
      return "/dev/full";
    case Failure::kBrokenPipe:
      return "broken pipe";
    case Failure::kFullPipe:
      return "full non-blocking pipe";
    case Failure::kInterruptedPipe:
      return "full blocking pipe, interrupted";
    case Failure::kCookieZero:
      return "cookie returning 0";
    case Failure::kCookieEio:
      return "cookie returning -1, EIO";
    case Failure::kCookieEagain:
      return "cookie returning -1, EAGAIN";
    case Failure::kCookieEintr:
      return "cookie returning -1, EINTR";
    case Failure::kCookieSilent:
      return "cookie returning -1, errno 0";
  }
  return "?";
}

bool IsCookie(Failure f) { return f >= Failure::kCookieZero; }

// A cookie stream's destination. While it fails, a write that would take
// it past `limit` takes only the bytes up to it and fails as its kind
// says: a short count (0 where it takes nothing) with errno left alone, or
// with errno set and -1 where it takes nothing. `failures_left` writes
// fail so (-1 for no end); then it takes everything again. The failing
// write is the one that reaches past the limit, however the writes split
// the bytes.
struct Cookie {
  Failure kind = Failure::kCookieZero;
  int failures_left = 0;
  size_t limit = 0;
  std::string delivered;
};

int ErrnoOf(Failure kind) {
  switch (kind) {
    case Failure::kCookieEio:
      return EIO;
    case Failure::kCookieEagain:
      return EAGAIN;
    case Failure::kCookieEintr:
      return EINTR;
    default:
      return 0;
  }
}

ssize_t CookieWrite(void* raw, const char* data, size_t size) {
  auto* c = static_cast<Cookie*>(raw);
  if (c->failures_left == 0 || c->delivered.size() + size <= c->limit) {
    c->delivered.append(data, size);
    return static_cast<ssize_t>(size);
  }
  if (c->failures_left > 0) --c->failures_left;
  const size_t take =
      c->limit > c->delivered.size() ? c->limit - c->delivered.size() : 0;
  c->delivered.append(data, take);
  if (c->kind == Failure::kCookieSilent && take == 0) {
    errno = 0;
    return -1;
  }
  const int error = ErrnoOf(c->kind);
  if (error == 0) return static_cast<ssize_t>(take);
  errno = error;
  return take == 0 ? -1 : static_cast<ssize_t>(take);
}

// Fills a pipe until a write of a single byte would block, so that every
// later write, of any size, finds no room at all.
void FillPipe(int fd) {
  const std::string page(4096, 'p');
  while (write(fd, page.data(), page.size()) > 0) {
  }
  while (write(fd, "p", 1) > 0) {
  }
}

// The timer signal of the interrupted pipe. Its handler is installed
// without SA_RESTART, so that a write blocked on the full pipe fails with
// EINTR. Should the write go on blocking regardless, the handler empties
// the pipe after this many ticks so that the test fails instead of hanging.
constexpr int kWatchdogTicks = 20000;
volatile sig_atomic_t g_ticks = 0;
volatile sig_atomic_t g_watchdog_fired = 0;
int g_drain_fd = -1;

void OnTick(int) {
  // Not ++: C++20 deprecates increments of volatile objects.
  g_ticks = g_ticks + 1;
  if (g_ticks < kWatchdogTicks) return;
  g_watchdog_fired = 1;
  char sink[4096];
  while (read(g_drain_fd, sink, sizeof(sink)) > 0) {
  }
}

// Arms a repeating timer signal for its lifetime.
class TickingTimer {
 public:
  TickingTimer() {
    g_ticks = 0;
    const itimerval every = {{0, 500}, {0, 500}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~TickingTimer() {
    const itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
  }
  TickingTimer(const TickingTimer&) = delete;
  TickingTimer& operator=(const TickingTimer&) = delete;
};

// The failing descriptors, shared by both twins: a failed write delivers
// nothing to any of them, so each stays as broken as it was. Also ignores
// SIGPIPE and installs the timer's handler for its lifetime.
class BrokenDescriptors {
 public:
  BrokenDescriptors() {
    struct sigaction tick = {};
    tick.sa_handler = OnTick;
    sigemptyset(&tick.sa_mask);
    tick.sa_flags = 0;
    sigaction(SIGALRM, &tick, &old_alarm_);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old_pipe_);

    full_ = open("/dev/full", O_WRONLY);
    int fds[2];
    if (pipe(fds) == 0) {
      close(fds[0]);
      broken_pipe_ = fds[1];
    }
    if (pipe(fds) == 0) {
      full_pipe_reader_ = fds[0];
      full_pipe_ = fds[1];
      fcntl(full_pipe_, F_SETFL, O_NONBLOCK);
      FillPipe(full_pipe_);
    }
    if (pipe(fds) == 0) {
      blocking_pipe_reader_ = fds[0];
      blocking_pipe_ = fds[1];
      fcntl(blocking_pipe_reader_, F_SETFL, O_NONBLOCK);
      fcntl(blocking_pipe_, F_SETFL, O_NONBLOCK);
      FillPipe(blocking_pipe_);
      fcntl(blocking_pipe_, F_SETFL, 0);
      g_drain_fd = blocking_pipe_reader_;
    }
  }
  ~BrokenDescriptors() {
    for (int fd : {full_, broken_pipe_, full_pipe_reader_, full_pipe_,
                   blocking_pipe_reader_, blocking_pipe_}) {
      if (fd >= 0) close(fd);
    }
    g_drain_fd = -1;
    sigaction(SIGALRM, &old_alarm_, nullptr);
    sigaction(SIGPIPE, &old_pipe_, nullptr);
  }
  BrokenDescriptors(const BrokenDescriptors&) = delete;
  BrokenDescriptors& operator=(const BrokenDescriptors&) = delete;

  bool ok() const {
    return full_ >= 0 && broken_pipe_ >= 0 && full_pipe_ >= 0 &&
           blocking_pipe_ >= 0;
  }
  int For(Failure f) const {
    switch (f) {
      case Failure::kDevFull:
        return full_;
      case Failure::kBrokenPipe:
        return broken_pipe_;
      case Failure::kFullPipe:
        return full_pipe_;
      default:
        return blocking_pipe_;
    }
  }

 private:
  struct sigaction old_alarm_ = {};
  struct sigaction old_pipe_ = {};
  int full_ = -1;
  int broken_pipe_ = -1;
  int full_pipe_reader_ = -1;
  int full_pipe_ = -1;
  int blocking_pipe_reader_ = -1;
  int blocking_pipe_ = -1;
};

// One stream of a pair: a cookie stream, or a stream over a descriptor
// that is switched between a temporary file (where its bytes are
// delivered) and a broken descriptor.
class TwinStream {
 public:
  TwinStream(Buffering buffering, Failure failure,
             const BrokenDescriptors& broken)
      : failure_(failure), broken_(broken), own_buffer_(kOwnBuffer) {
    if (IsCookie(failure)) {
      cookie_.kind = failure;
      const cookie_io_functions_t io = {nullptr, CookieWrite, nullptr, nullptr};
      stream_ = fopencookie(&cookie_, "w", io);
    } else {
      std::FILE* file = std::tmpfile();
      if (file == nullptr) return;
      file_ = dup(fileno(file));
      std::fclose(file);
      fd_ = dup(file_);
      stream_ = fdopen(fd_, "w");
    }
    if (stream_ == nullptr) return;
    switch (buffering) {
      case Buffering::kNone:
        setvbuf(stream_, nullptr, _IONBF, 0);
        break;
      case Buffering::kLineDefault:
        setvbuf(stream_, nullptr, _IOLBF, 0);
        break;
      case Buffering::kLineOwn:
        setvbuf(stream_, own_buffer_.data(), _IOLBF, own_buffer_.size());
        break;
      case Buffering::kFullDefault:
        break;
      case Buffering::kFullOwn:
        setvbuf(stream_, own_buffer_.data(), _IOFBF, own_buffer_.size());
        break;
    }
  }
  ~TwinStream() {
    if (stream_ != nullptr) Close();
    if (file_ >= 0) close(file_);
  }
  TwinStream(const TwinStream&) = delete;
  TwinStream& operator=(const TwinStream&) = delete;

  std::FILE* stream() const { return stream_; }

  // Makes the writes fail: a cookie takes `room` more bytes first and then
  // fails `failures` writes (-1 for all); a descriptor fails all of them.
  void Break(size_t room, int failures) {
    if (IsCookie(failure_)) {
      cookie_.limit = cookie_.delivered.size() + room;
      cookie_.failures_left = failures;
    } else {
      dup2(broken_.For(failure_), fd_);
    }
  }
  void Mend() {
    if (IsCookie(failure_)) {
      cookie_.failures_left = 0;
    } else {
      dup2(file_, fd_);
    }
  }

  // Mends the destination and closes the stream; fclose's result.
  int Close() {
    Mend();
    const int result = std::fclose(stream_);
    stream_ = nullptr;
    return result;
  }

  // Every byte the destination received; after Close.
  std::string Delivered() const {
    if (IsCookie(failure_)) return cookie_.delivered;
    std::string all;
    char chunk[4096];
    off_t at = 0;
    for (ssize_t n; (n = pread(file_, chunk, sizeof(chunk), at)) > 0; at += n) {
      all.append(chunk, static_cast<size_t>(n));
    }
    return all;
  }

 private:
  Failure failure_;
  const BrokenDescriptors& broken_;
  std::vector<char> own_buffer_;
  Cookie cookie_;
  std::FILE* stream_ = nullptr;
  int file_ = -1;  // the temporary file
  int fd_ = -1;    // the stream's own descriptor
};

// The shapes of the calls. A padded number reaches glibc's stream in
// small pieces and the formatter's in batches of up to 1024 bytes, which
// fill and flush the stream buffer at the same bytes; a line-buffered
// stream flushes at a newline only where the whole piece fits, so newlines
// other than the last byte of a call come in a text written by both
// sides in one piece.
// kUserType formats "%s%s" of a type whose conversion writes its own text
// straight to the stream, before the formatter has handed over any of the
// call's, and then a text.
enum class Shape { kPadded, kPaddedLine, kText, kUserType };

struct Call {
  Shape shape;
  int width;          // kPadded, kPaddedLine
  std::string text;   // kText, kUserType
  std::string aside;  // kUserType: what the conversion writes itself
};

// The stream a WritesAside conversion writes to, and what it writes.
std::FILE* g_aside_stream = nullptr;
const std::string* g_aside_text = nullptr;

struct WritesAside {};

olvt::FormatConvertResult<olvt::FormatConversionCharSet::kString>
OlvtFormatConvert(const WritesAside&, const olvt::FormatConversionSpec&,
                  olvt::FormatSink* sink) {
  std::fputs(g_aside_text->c_str(), g_aside_stream);
  sink->Append("!");
  return {true};
}

// glibc knows no such conversion: its twin writes the aside text with
// fputs and then the call's "!" and text. The rule the formatter keeps for the
// pair: a failure of the fputs that set the indicator ends the call
// there, with fputs's errno.
int GlibcUserType(std::FILE* f, const Call& call) {
  const bool was_in_error = std::ferror(f) != 0;
  errno = 0;
  std::fputs(call.aside.c_str(), f);
  if (!was_in_error && std::ferror(f) != 0) return -1;
  errno = 0;
  return std::fprintf(f, "!%s", call.text.c_str());
}

int GlibcFprintf(std::FILE* f, const Call& call) {
  switch (call.shape) {
    case Shape::kPadded:
      return std::fprintf(f, "%*d", call.width, 7);
    case Shape::kPaddedLine:
      return std::fprintf(f, "%*d\n", call.width, 7);
    case Shape::kText:
      return std::fprintf(f, "%s", call.text.c_str());
    case Shape::kUserType:
      return GlibcUserType(f, call);
  }
  return 0;
}

int OlvetFPrintF(std::FILE* f, const Call& call) {
  switch (call.shape) {
    case Shape::kPadded:
      return olvt::FPrintF(f, "%*d", call.width, 7);
    case Shape::kPaddedLine:
      return olvt::FPrintF(f, "%*d\n", call.width, 7);
    case Shape::kText:
      return olvt::FPrintF(f, "%s", call.text);
    case Shape::kUserType:
      g_aside_stream = f;
      g_aside_text = &call.aside;
      return olvt::FPrintF(f, "%s%s", WritesAside(), call.text);
  }
  return 0;
}

// PrintF onto whatever stdout is: the caller points it at the stream.
int OlvetPrintF(std::FILE* f, const Call& call) {
  stdout = f;
  switch (call.shape) {
    case Shape::kPadded:
      return olvt::PrintF("%*d", call.width, 7);
    case Shape::kPaddedLine:
      return olvt::PrintF("%*d\n", call.width, 7);
    case Shape::kText:
      return olvt::PrintF("%s", call.text);
    case Shape::kUserType:
      g_aside_stream = f;
      g_aside_text = &call.aside;
      return olvt::PrintF("%s%s", WritesAside(), call.text);
  }
  return 0;
}

// A call of about `length` bytes. A text has up to three newlines, each
// at a random place or where the stream buffer's free space ends.
Call RandomCall(std::mt19937_64& rng, size_t length, size_t room) {
  Call call;
  call.shape = static_cast<Shape>(rng() % 4);
  call.width = static_cast<int>(length);
  if (call.shape == Shape::kPaddedLine && length > 1) --call.width;
  if (call.shape == Shape::kPadded || call.shape == Shape::kPaddedLine) {
    return call;
  }
  for (size_t i = 0; i < length; ++i) {
    call.text += static_cast<char>('a' + i % 26);
  }
  if (call.shape == Shape::kUserType) {
    // A short text that fits the stream buffer, ending a line or not; the
    // call's own text stays one line.
    call.aside = std::string(1 + rng() % 16, 'u');
    if (rng() % 2 == 0) call.aside += '\n';
    return call;
  }
  for (uint64_t n = rng() % 4; n > 0; --n) {
    size_t at = rng() % length;
    if (rng() % 2 == 0) at = std::min(length - 1, room + rng() % 3 - 1);
    if (rng() % 3 == 0) at = length - 1;
    call.text[at] = '\n';
  }
  return call;
}

using Print = int (*)(std::FILE*, const Call&);

// The bytes a call formats, not counting a conversion's own writes.
int CallLength(const Call& call) {
  switch (call.shape) {
    case Shape::kPadded:
      return std::max(call.width, 1);
    case Shape::kPaddedLine:
      return std::max(call.width, 1) + 1;
    case Shape::kText:
      return static_cast<int>(call.text.size());
    case Shape::kUserType:
      return static_cast<int>(call.text.size()) + 1;
  }
  return 0;
}

using olvt::strings_testing::Outcome;

// One call; a call on the interrupted pipe while it is broken runs with
// the timer signal ticking.
Outcome Run(Print print, std::FILE* f, const Call& call, Failure failure,
            bool breaking) {
  errno = 0;
  int result;
  if (failure == Failure::kInterruptedPipe && breaking) {
    const TickingTimer timer;
    result = print(f, call);
  } else {
    result = print(f, call);
  }
  return {result, result < 0 ? errno : 0};
}

// The size the calls aim around: the stream's buffer, or for an
// unbuffered stream the formatter's batch.
size_t AimSize(std::FILE* f) {
  const size_t size = __fbufsize(f);
  return size > 1 ? size : kFormatterBatch;
}

// Runs one seeded sequence of calls, breaks, mends and clearerr on the
// formatter's stream and on glibc's twin; returns the first difference in a
// call's outcome, in fclose or in the bytes delivered, or "" when there is
// none.
std::string RunSequence(uint64_t seed, Buffering buffering, Failure failure,
                        const BrokenDescriptors& broken, Print olvet_print,
                        bool* any_failed) {
  std::mt19937_64 rng(seed);
  TwinStream ours(buffering, failure, broken);
  TwinStream twin(buffering, failure, broken);
  if (ours.stream() == nullptr || twin.stream() == nullptr) {
    return "cannot open the streams";
  }
  // A cookie's write function must not return a negative value, says
  // fopencookie. glibc handles one where it flushes the stream buffer, but
  // where it writes straight from the caller's text (every write of an
  // unbuffered stream, a piece of a stream buffer or more) it takes the -1
  // for a count and goes on reading past the text's end: one byte while
  // the cookie still fails, much more once it has recovered. So such a
  // cookie on an unbuffered stream fails until it is mended, and on a
  // buffered one is given texts shorter than the stream buffer.
  const bool returns_minus_one =
      IsCookie(failure) && failure != Failure::kCookieZero;
  const bool fail_until_mended =
      returns_minus_one && buffering == Buffering::kNone;
  bool breaking = rng() % 2 == 0;
  const auto break_both = [&] {
    const size_t room =
        rng() % 3 == 0 ? 0 : rng() % (3 * AimSize(twin.stream()));
    const int counts[] = {-1, 1, 2};
    const int failures = fail_until_mended ? -1 : counts[rng() % 3];
    ours.Break(room, failures);
    twin.Break(room, failures);
  };
  if (breaking) break_both();
  constexpr int kSteps = 24;
  for (int step = 0; step < kSteps; ++step) {
    const uint64_t op = rng() % 20;
    if (op < 3) {
      breaking = true;
      break_both();
      continue;
    }
    if (op < 6) {
      breaking = false;
      ours.Mend();
      twin.Mend();
      continue;
    }
    if (op < 7) {
      clearerr(ours.stream());
      clearerr(twin.stream());
      continue;
    }
    const size_t aim = AimSize(twin.stream());
    const size_t room = aim - std::min(aim, __fpending(twin.stream()));
    size_t length;
    switch (rng() % 4) {
      case 0:
      case 1:  // the buffer's end, give or take two bytes
        length = room + rng() % 5;
        length = length > 2 ? length - 2 : 1;
        break;
      case 2:  // a buffer or two past it
        length = room + aim * (1 + rng() % 2) + rng() % 5;
        break;
      default:
        length = 1 + rng() % 64;
        break;
    }
    Call call = RandomCall(rng, length, room);
    // With the conversion's "!", a user type's call is one byte longer.
    const size_t longest = call.shape == Shape::kUserType ? aim - 2 : aim - 1;
    if (returns_minus_one && buffering != Buffering::kNone &&
        call.text.size() > longest) {
      call.text.resize(longest);
    }
    const bool was_in_error = std::ferror(twin.stream()) != 0;
    const Outcome want =
        Run(GlibcFprintf, twin.stream(), call, failure, breaking);
    const bool became_in_error =
        !was_in_error && std::ferror(twin.stream()) != 0;
    const Outcome got =
        Run(olvet_print, ours.stream(), call, failure, breaking);
    if (want.result < 0) *any_failed = true;
    if (g_watchdog_fired) return "a blocked write was never interrupted";
    Outcome expected = {
        want.result, want.result < 0 && want.error == 0 ? EBADF : want.error};
    // glibc can count every byte offered after a write function returned
    // -1 with errno 0, and then reports success though the stream's error
    // indicator became set: the rule says the call failed.
    if (became_in_error && want.result >= 0) expected = {-1, EBADF};
    // On a stream in error already, such a write looks just like one that
    // succeeded, to anyone but glibc: the formatter may count the call's
    // bytes where glibc fails.
    const bool indistinguishable = failure == Failure::kCookieSilent &&
                                   was_in_error && want.result < 0 &&
                                   got == Outcome{CallLength(call), 0};
    if (!(got == expected) && !indistinguishable) {
      std::ostringstream os;
      os << "step " << step << ", shape " << static_cast<int>(call.shape)
         << ", " << length << " bytes: " << got << ", glibc " << want.result
         << " (errno " << want.error << ")";
      return os.str();
    }
  }
  const int closed_ours = ours.Close();
  const int closed_twin = twin.Close();
  if (closed_ours != closed_twin) return "fclose differs";
  const std::string delivered = ours.Delivered();
  const std::string expected = twin.Delivered();
  if (delivered != expected) {
    std::ostringstream os;
    os << "delivered " << delivered.size() << " bytes, glibc "
       << expected.size();
    return os.str();
  }
  return "";
}

constexpr Buffering kBufferings[] = {
    Buffering::kNone, Buffering::kLineDefault, Buffering::kLineOwn,
    Buffering::kFullDefault, Buffering::kFullOwn};
constexpr Failure kFailures[] = {
    Failure::kDevFull,         Failure::kBrokenPipe,  Failure::kFullPipe,
    Failure::kInterruptedPipe, Failure::kCookieZero,  Failure::kCookieEio,
    Failure::kCookieEagain,    Failure::kCookieEintr, Failure::kCookieSilent};

// Runs `sequences` seeded sequences for every buffering mode and failure
// kind; returns the differences found, one a line.
std::string Sweep(Print olvet_print, int sequences, bool* any_failed) {
  std::string report;
  const BrokenDescriptors broken;
  if (!broken.ok()) return "cannot open the broken descriptors";
  uint64_t seed = 20250814;
  for (Buffering buffering : kBufferings) {
    for (Failure failure : kFailures) {
      for (int i = 0; i < sequences; ++i, ++seed) {
        const std::string diff = RunSequence(seed, buffering, failure, broken,
                                             olvet_print, any_failed);
        if (diff.empty()) continue;
        report += std::string(Name(buffering)) + ", " + Name(failure) +
                  ", seed " + std::to_string(seed) + ": " + diff + "\n";
        // The watchdog emptied the blocking pipe, which no longer fails.
        if (g_watchdog_fired) return report;
        break;
      }
    }
  }
  return report;
}

// Oracle: glibc's fprintf on a twin stream, call by call (result, and
// errno where it failed), then fclose and the bytes each destination
// received. A call fails whenever a write failed during it, also where
// fwrite took all of its text (a line-buffered stream's failed newline
// flush) and where the write was interrupted after the stream dropped its
// buffer.
TEST(FPrintFTest, FailingStreamsMatchFprintfCallByCall) {
  bool any_failed = false;
  EXPECT_EQ(Sweep(OlvetFPrintF, 12, &any_failed), "");
  EXPECT_TRUE(any_failed);
}

// PrintF on a stdout that is such a stream, in a child process, so that
// the test framework's own stdout is left alone.
TEST(FPrintFTest, PrintFOnFailingStdoutMatchesFprintfCallByCall) {
  const auto child = [] {
    std::FILE* const framework_stdout = stdout;
    bool any_failed = false;
    const std::string report = Sweep(OlvetPrintF, 3, &any_failed);
    stdout = framework_stdout;
    std::fputs(report.c_str(), stderr);
    if (!report.empty() || !any_failed) _exit(1);
    std::fputs("as fprintf", stderr);
    _exit(0);
  };
  EXPECT_EXIT(child(), testing::ExitedWithCode(0), "as fprintf");
}

}  // namespace
