// The buffered sink's batching rules, padded strings, the raw sink's
// destination, and the buffer and FILE raw sinks, including their failure
// paths.

#include "olvt/strings/internal/str_format_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/strings/internal/str_format_arg.h"
#include "olvt/strings/internal/str_format_bind.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace str_format_internal {
namespace {

// Records every write it receives.
struct WriteLog {
  std::vector<std::string> writes;
};
void OlvtFormatFlush(WriteLog* log, std::string_view s) {
  log->writes.emplace_back(s);
}

TEST(FormatSinkImpl, TextOfTheFreeSpaceBypassesTheBuffer) {
  WriteLog log;
  {
    FormatSinkImpl sink(&log);
    sink.Append(std::string(24, 'a'));
    EXPECT_TRUE(log.writes.empty());
    sink.Append(std::string(1000, 'b'));  // exactly the free space
    ASSERT_EQ(log.writes.size(), 2u);
    EXPECT_EQ(log.writes[0], std::string(24, 'a'));
    EXPECT_EQ(log.writes[1], std::string(1000, 'b'));
    EXPECT_EQ(sink.size(), 1024u);
    sink.Flush();
  }
  ASSERT_EQ(log.writes.size(), 3u);  // Flush writes even when empty
  EXPECT_EQ(log.writes[2], "");
}

// The owner flushes: a sink destroyed without Flush, as when an exception
// unwinds through it, writes nothing, so that no write can throw there.
TEST(FormatSinkImpl, DestructorWritesNothing) {
  WriteLog log;
  {
    FormatSinkImpl sink(&log);
    sink.Append("buffered");
  }
  EXPECT_TRUE(log.writes.empty());
}

TEST(FormatSinkImpl, RunThatFillsTheBufferStaysBuffered) {
  WriteLog log;
  {
    FormatSinkImpl sink(&log);
    sink.Append(24, 'a');
    sink.Append(1000, 'b');
    EXPECT_TRUE(log.writes.empty());
    sink.Append(1, 'c');
    ASSERT_EQ(log.writes.size(), 1u);
    EXPECT_EQ(log.writes[0], std::string(24, 'a') + std::string(1000, 'b'));
    sink.Append(3000, 'd');
    EXPECT_EQ(sink.size(), 4025u);
    sink.Append(0, 'x');
    sink.Append("");
    EXPECT_EQ(sink.size(), 4025u);
    sink.Flush();
  }
  std::string all;
  for (const auto& w : log.writes) all += w;
  EXPECT_EQ(all, std::string(24, 'a') + std::string(1000, 'b') + "c" +
                     std::string(3000, 'd'));
}

TEST(FormatSinkImpl, PutPaddedString) {
  struct Case {
    const char* text;
    int width;
    int precision;
    bool left;
    const char* expected;
  };
  const Case kCases[] = {
      {"abc", -1, -1, false, "abc"}, {"abc", 5, -1, false, "  abc"},
      {"abc", 5, -1, true, "abc  "}, {"abc", 5, 1, false, "    a"},
      {"abc", 2, -1, false, "abc"},  {"abc", -1, 0, false, ""},
      {"abc", 3, 5, true, "abc"},
  };
  for (const Case& c : kCases) {
    std::string out;
    {
      FormatSinkImpl sink(&out);
      EXPECT_TRUE(sink.PutPaddedString(c.text, c.width, c.precision, c.left));
      sink.Flush();
    }
    EXPECT_EQ(out, c.expected);
  }
}

TEST(FormatSinkImpl, StringAndStreamDestinations) {
  std::string s = "x";
  std::ostringstream os;
  {
    FormatSinkImpl a(&s);
    FormatSinkImpl b(static_cast<std::ostream*>(&os));
    a.Append("yz");
    b.Append("stream");
    a.Flush();
    b.Flush();
  }
  EXPECT_EQ(s, "xyz");
  EXPECT_EQ(os.str(), "stream");
}

TEST(FormatRawSinkImpl, DestinationIsThatOfItsOwnType) {
  std::string s;
  std::ostringstream os;
  WriteLog log;
  const FormatRawSinkImpl to_string(&s);
  const FormatRawSinkImpl to_stream(static_cast<std::ostream*>(&os));
  const FormatRawSinkImpl to_log(&log);
  EXPECT_EQ(to_string.Destination<std::string>(), &s);
  EXPECT_EQ(to_stream.Destination<std::string>(), nullptr);
  EXPECT_EQ(to_log.Destination<std::string>(), nullptr);
  EXPECT_EQ(to_log.Destination<WriteLog>(), &log);
}

// Only a std::string sink has its text held back to the end of the call:
// any other raw sink receives text that outgrows the buffer as it comes.
TEST(FormatUntyped, OtherRawSinksReceiveLongTextAsItComes) {
  WriteLog log;
  const std::string wide(1500, 'w');
  const FormatArgImpl args[] = {FormatArgImpl(wide), FormatArgImpl(1)};
  EXPECT_TRUE(FormatUntyped(&log, UntypedFormatSpecImpl("%s|%d"), args));
  std::string all;
  for (const auto& w : log.writes) all += w;
  EXPECT_EQ(all, wide + "|1");
  ASSERT_FALSE(log.writes.empty());
  EXPECT_EQ(log.writes.back(), "|1");
}

TEST(BufferRawSink, StoresWhatFitsAndCountsEverything) {
  char buf[8] = "-------";
  BufferRawSink sink(buf, 5);
  sink.Write("abc");
  sink.Write("defg");
  sink.Write("hij");
  EXPECT_EQ(std::string(buf, 7), "abcde--");
  EXPECT_EQ(sink.total_written(), 10u);
  BufferRawSink none(nullptr, 0);
  none.Write("text");
  EXPECT_EQ(none.total_written(), 4u);
}

TEST(FILERawSink, WritesAndCounts) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  FILERawSink sink(f);
  sink.Write("hello ");
  sink.Write("");
  sink.Write("world");
  EXPECT_EQ(sink.count(), 11u);
  EXPECT_EQ(sink.error(), 0);
  std::rewind(f);
  char back[16] = {};
  EXPECT_EQ(std::fread(back, 1, sizeof(back), f), 11u);
  EXPECT_STREQ(back, "hello world");
  std::fclose(f);
}

TEST(FILERawSink, KeepsTheFirstErrno) {
  std::FILE* f = std::fopen("/dev/full", "w");
  if (f == nullptr) GTEST_SKIP() << "no /dev/full";
  std::setvbuf(f, nullptr, _IONBF, 0);
  FILERawSink sink(f);
  sink.Write("abc");
  EXPECT_EQ(sink.error(), ENOSPC);
  sink.Write("more");
  EXPECT_EQ(sink.count(), 0u);
  std::fclose(f);
}

// A fully buffered stream on /dev/full takes what fits its buffer before
// the flush fails, so the write that crosses the buffer's end returns a
// short, non-zero count: that is the failure, not progress.
TEST(FILERawSink, AShortCountOfABufferedStreamIsTheFailure) {
  std::FILE* f = std::fopen("/dev/full", "w");
  if (f == nullptr) GTEST_SKIP() << "no /dev/full";
  std::vector<char> buffer(4096);
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  FILERawSink fits(f);
  fits.Write(std::string(4090, 'a'));
  EXPECT_EQ(fits.error(), 0);
  EXPECT_EQ(fits.count(), 4090u);
  FILERawSink crosses(f);
  crosses.Write(std::string(36, 'b'));
  EXPECT_EQ(crosses.error(), ENOSPC);
  // The six bytes that filled the buffer went to the stream.
  EXPECT_EQ(crosses.count(), 6u);
  EXPECT_TRUE(std::ferror(f));
  std::fclose(f);
}

// One write of a scripted cookie stream: the most bytes it takes, and the
// errno it leaves (0 for none).
struct Step {
  size_t take;
  int error;
};

// A cookie stream that answers its writes from a script, then takes
// everything. glibc sets the stream's error indicator whenever a cookie
// write takes fewer bytes than offered.
struct Script {
  std::vector<Step> steps;
  size_t next = 0;
  std::string got;
};
ssize_t ScriptedWrite(void* cookie, const char* data, size_t size) {
  auto* script = static_cast<Script*>(cookie);
  size_t n = size;
  if (script->next < script->steps.size()) {
    const Step& step = script->steps[script->next++];
    n = std::min(n, step.take);
    if (step.error != 0) errno = step.error;
  }
  script->got.append(data, n);
  return static_cast<ssize_t>(n);
}

// Two writes, "abcd" then "efgh", into an unbuffered stream, where each
// fwrite is one cookie write.
TEST(FILERawSink, ShortWritesAreFailuresEvenInterruptedOnes) {
  constexpr int kCallerErrno = 1234;
  const struct {
    const char* name;
    std::vector<Step> steps;
    int error;
    std::string got;
    int errno_after;
  } kCases[] = {
      {"everything taken", {}, 0, "abcdefgh", kCallerErrno},
      // A short count with errno 0: the error indicator names it, and the
      // caller's errno is back.
      {"short, no errno", {{2, 0}}, EBADF, "ab", kCallerErrno},
      {"short, ENOSPC", {{1, ENOSPC}}, ENOSPC, "a", ENOSPC},
      {"nothing, EIO", {{0, EIO}}, EIO, "", EIO},
      {"second write short", {{4, 0}, {3, EPIPE}}, EPIPE, "abcdefg", EPIPE},
      // An interrupted write that set the error indicator is not offered
      // again: the stream may have dropped bytes before the rest.
      {"short, interrupted", {{1, EINTR}}, EINTR, "a", EINTR},
      {"nothing, interrupted", {{0, EINTR}}, EINTR, "", EINTR},
      {"interrupted twice", {{1, EINTR}, {2, EINTR}}, EINTR, "a", EINTR},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Script script{c.steps, 0, ""};
    cookie_io_functions_t io = {nullptr, ScriptedWrite, nullptr, nullptr};
    std::FILE* f = fopencookie(&script, "w", io);
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    FILERawSink sink(f);
    errno = kCallerErrno;
    sink.Write("abcd");
    sink.Write("efgh");
    const int after = errno;
    EXPECT_EQ(sink.error(), c.error);
    // Every byte the stream took counts, and nothing follows a failure.
    EXPECT_EQ(script.got, c.got);
    EXPECT_EQ(sink.count(), c.got.size());
    EXPECT_EQ(after, c.errno_after);
    std::fclose(f);
  }
}

// Successive sinks, one a call, on a line-buffered /dev/full stream, and
// glibc's fprintf of the same text on a twin stream. Oracle: fprintf's
// result, call by call. A flush that a newline starts fails whether or not
// the stream was in error before, also where fwrite takes the whole text.
TEST(FILERawSink, FailsAsFprintfOnALineBufferedStream) {
  std::FILE* ours = std::fopen("/dev/full", "w");
  std::FILE* twin = std::fopen("/dev/full", "w");
  if (ours == nullptr || twin == nullptr) GTEST_SKIP() << "no /dev/full";
  std::setvbuf(ours, nullptr, _IOLBF, 0);
  std::setvbuf(twin, nullptr, _IOLBF, 0);
  // Each text, and whether both error indicators are cleared before it.
  const struct {
    const char* text;
    bool clear;
  } kCalls[] = {{"ab", false}, {"cd\n", false}, {"ef\n", false},
                {"gh", true},  {"\n\n", false}, {"ij\nkl", false},
                {"mn", false}, {"op\n", false}, {"q\n\n", true}};
  for (const auto& call : kCalls) {
    SCOPED_TRACE(call.text);
    if (call.clear) {
      clearerr(ours);
      clearerr(twin);
    }
    errno = 0;
    const int want = std::fprintf(twin, "%s", call.text);
    const int want_errno = errno;
    FILERawSink sink(ours);
    sink.Write(call.text);
    if (want < 0) {
      EXPECT_EQ(sink.error(), want_errno);
    } else {
      EXPECT_EQ(sink.error(), 0);
      EXPECT_EQ(sink.count(), static_cast<size_t>(want));
    }
  }
  std::fclose(ours);
  std::fclose(twin);
}

}  // namespace
}  // namespace str_format_internal
OLVT_NAMESPACE_END
}  // namespace olvt
