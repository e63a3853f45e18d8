// The buffered sink's batching rules, padded strings, the raw sink's
// destination, and the buffer and FILE raw sinks, including their failure
// paths.

#include "olvt/strings/internal/str_format_output.h"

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

// A cookie stream whose writes take at most two bytes, then fail without
// setting errno once the budget is spent.
struct Budget {
  size_t left;
  std::string got;
};
ssize_t BudgetWrite(void* cookie, const char* data, size_t size) {
  auto* b = static_cast<Budget*>(cookie);
  if (b->left == 0) return 0;
  size_t n = std::min({size, b->left, size_t{2}});
  b->got.append(data, n);
  b->left -= n;
  return static_cast<ssize_t>(n);
}

TEST(FILERawSink, ShortWritesAndTheErrorIndicator) {
  Budget budget{5, ""};
  cookie_io_functions_t io = {nullptr, BudgetWrite, nullptr, nullptr};
  std::FILE* f = fopencookie(&budget, "w", io);
  ASSERT_NE(f, nullptr);
  std::setvbuf(f, nullptr, _IONBF, 0);
  FILERawSink sink(f);
  errno = 0;
  sink.Write("abcd");
  EXPECT_EQ(sink.count(), 4u);
  EXPECT_EQ(sink.error(), 0);
  errno = 1234;
  sink.Write("efgh");
  const int after = errno;
  EXPECT_EQ(after, 1234);
  // One byte went out, then a write of nothing with errno 0 and the error
  // indicator set: EBADF, and the caller's errno is back.
  EXPECT_EQ(sink.error(), EBADF);
  EXPECT_EQ(sink.count(), 5u);
  EXPECT_EQ(budget.got, "abcde");
  std::fclose(f);
}

}  // namespace
}  // namespace str_format_internal
OLVT_NAMESPACE_END
}  // namespace olvt
