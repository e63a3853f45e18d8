// Threads calling FPrintF on one stream: each call's text, several of the
// formatter's batches long, reaches the stream in one piece, and a call
// whose conversion writes to the same stream meanwhile does not deadlock.

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/strings/str_format.h"

namespace {

constexpr int kThreads = 4;
constexpr int kCallsPerThread = 200;
// Longer than two of the formatter's 1024-byte batches.
constexpr size_t kLineLength = 2500;

std::FILE* g_stream = nullptr;

// Writes a line of its own to g_stream from inside the conversion.
struct WritesLine {};

olvt::FormatConvertResult<olvt::FormatConversionCharSet::kString>
OlvtFormatConvert(const WritesLine&, const olvt::FormatConversionSpec&,
                  olvt::FormatSink* sink) {
  std::fputs("aside\n", g_stream);
  sink->Append(">");
  return {true};
}

TEST(FPrintFStressTest, ConcurrentCallsReachTheStreamWhole) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // A small buffer, so that the stream flushes inside the calls.
  std::vector<char> buffer(700);
  setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  g_stream = f;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([f, t] {
      const std::string text(kLineLength, static_cast<char>('a' + t));
      for (int i = 0; i < kCallsPerThread; ++i) {
        const int n = i % 2 == 0
                          ? olvt::FPrintF(f, "%s\n", text)
                          : olvt::FPrintF(f, "%s%s\n", WritesLine(), text);
        EXPECT_EQ(n, static_cast<int>(kLineLength + 1 + i % 2));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(std::fflush(f), 0);
  std::rewind(f);
  int lines = 0;
  int asides = 0;
  std::vector<char> line(kLineLength + 8);
  while (std::fgets(line.data(), static_cast<int>(line.size()), f)) {
    std::string s(line.data());
    if (s == "aside\n") {
      ++asides;
      continue;
    }
    ++lines;
    if (!s.empty() && s[0] == '>') s.erase(0, 1);
    ASSERT_EQ(s.size(), kLineLength + 1) << "line " << lines;
    EXPECT_EQ(s.find_first_not_of(s[0]), kLineLength) << "line " << lines;
  }
  EXPECT_EQ(lines, kThreads * kCallsPerThread);
  EXPECT_EQ(asides, kThreads * kCallsPerThread / 2);
  std::fclose(f);
}

}  // namespace
