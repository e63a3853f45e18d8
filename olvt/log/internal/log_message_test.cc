// LogMessage: the wire encoding of streamed values, the rendered text line,
// the buffer limits, errno, the metadata setters and the delivery to
// extra and global sinks.

#include "olvt/log/internal/log_message.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iomanip>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/log_severity.h"
#include "olvt/log/globals.h"
#include "olvt/log/internal/proto.h"
#include "olvt/log/internal/structured_proto.h"
#include "olvt/log/log.h"
#include "olvt/log/testing/capture_sink.h"
#include "olvt/log/testing/entry_builder.h"
#include "olvt/time/time.h"

namespace {

using olvt::log_internal::CapturedRecord;
using olvt::log_internal::CaptureSink;
using olvt::log_internal::LogMessage;
using olvt::log_internal::ProtoField;
using olvt::log_internal::WireType;

// The decoded record: header fields by number and the values in order, each
// as (sub-field number, bytes) pairs.
struct Decoded {
  std::string file_name;
  // Zero stands for a header field that the record did not carry, so a test that expects a nonzero
  // number also proves that the field was present.
  int64_t line = 0, time_nsecs = 0, severity = 0, tid = 0;
  // One inner vector per field 7 of the record, in stream order; within it one pair per sub-field,
  // so a typed field and its text stay together in the same entry.
  std::vector<std::vector<std::pair<uint64_t, std::string>>> values;
};

// Walks the top-level fields by letting DecodeFrom advance the span until it returns false. Fields
// with other numbers are skipped, and a repeated header field keeps its last value. The strings
// are copies, so the result does not depend on the lifetime of the input.
Decoded Decode(const std::string& encoded) {
  Decoded d;
  olvt::Span<const char> data(encoded.data(), encoded.size());
  ProtoField f;
  while (f.DecodeFrom(&data)) {
    switch (f.tag) {
      case 2:
        d.file_name = std::string(f.bytes_value());
        break;
      case 3:
        d.line = f.int32_value();
        break;
      case 4:
        d.time_nsecs = f.int64_value();
        break;
      case 5:
        d.severity = f.int32_value();
        break;
      case 6:
        d.tid = f.int32_value();
        break;
      case 7: {
        std::vector<std::pair<uint64_t, std::string>> parts;
        // The nested walk consumes a span of its own, so it stops at the end of this value and
        // leaves the outer position in the data untouched.
        olvt::Span<const char> v = f.bytes;
        ProtoField p;
        while (p.DecodeFrom(&v)) {
          // Numeric sub-fields are stored through the same call; for those the tests look at the
          // number in the pair and not at its bytes.
          parts.emplace_back(p.tag, std::string(p.bytes_value()));
        }
        d.values.push_back(std::move(parts));
        break;
      }
    }
  }
  return d;
}

// Logs only to the returned sink's records, without prefix.
template <typename Build>
CapturedRecord LogOne(Build build) {
  // Declared outside the inner block so that the sink outlives the message, which holds a pointer
  // to it.
  CaptureSink sink;
  {
    LogMessage msg(__FILE__, __LINE__, olvt::LogSeverity::kInfo);
    msg.ToSinkOnly(&sink).NoPrefix();
    build(msg);
    // Needed explicitly: the destructor delivers nothing, so without this call the sink would stay
    // empty.
    msg.Flush();
  }
  const std::vector<CapturedRecord> records = sink.records();
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return a
  // record. The check for empty below then keeps a missing record from being indexed.
  EXPECT_EQ(records.size(), 1u);
  return records.empty() ? CapturedRecord() : records[0];
}

TEST(LogMessageTest, LiteralThenIntGiveALiteralAndAStrValue) {
  CaptureSink sink;
  OLVT_LOG(INFO).ToSinkOnly(&sink) << "hi" << 5;
  const std::vector<CapturedRecord> r = sink.records();
  ASSERT_EQ(r.size(), 1u);
  const Decoded d = Decode(r[0].encoded);
  // Each streamed item becomes its own value: the literal is tagged 6 and the number, already
  // turned into text, is tagged 1. The rendered text joins them with nothing in between.
  ASSERT_EQ(d.values.size(), 2u);
  EXPECT_EQ(d.values[0],
            (std::vector<std::pair<uint64_t, std::string>>{{6, "hi"}}));
  EXPECT_EQ(d.values[1],
            (std::vector<std::pair<uint64_t, std::string>>{{1, "5"}}));
  EXPECT_EQ(r[0].text_message, "hi5");
  // The prefix ends in "] " just before the values.
  const std::string& line = r[0].text_with_prefix_and_newline;
  // The six characters are the bracket, the space, the three characters of the message and the
  // newline.
  EXPECT_EQ(line.substr(line.size() - 6), "] hi5\n");
  EXPECT_EQ(line[0], 'I');
}

// Text of a value streamed through the formatting stream, or copied; the
// number of values it adds.
TEST(LogMessageTest, StreamedValues) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because none of the lambdas captures anything.
    void (*build)(LogMessage&);
    std::string text;
    // Tells apart results that read the same: an empty string still adds a value, while a
    // manipulator that writes nothing adds none. In the hex case the two numbers and the space
    // between them make three.
    size_t values;
  };
  // LogOne builds a new message for each case, so sticky state such as std::hex cannot leak into
  // the next one. A manipulator that does write, such as std::endl, counts as a value, which is
  // why the last case expects two.
  const Case cases[] = {
      {"bool", [](LogMessage& m) { m << true; }, "true", 1},
      {"hex is sticky and shows its base",
       [](LogMessage& m) { m << std::hex << 255 << " " << 16; }, "0xff 0x10",
       3},
      {"null C string",
       [](LogMessage& m) { m << static_cast<const char*>(nullptr); }, "(null)",
       1},
      {"empty std::string", [](LogMessage& m) { m << std::string(); }, "", 1},
      {"setw alone adds nothing", [](LogMessage& m) { m << std::setw(10); }, "",
       0},
      {"setw applies to a streamed number",
       [](LogMessage& m) { m << std::setw(4) << 7; }, "   7", 1},
      {"setw does not apply to copied text",
       [](LogMessage& m) { m << std::setw(4) << std::string("ab"); }, "ab", 1},
      {"characters",
       [](LogMessage& m) {
         // All three character types must come out as letters; a signed or unsigned char taken for
         // a small integer would print its code instead.
         m << 'a' << static_cast<signed char>('b')
           << static_cast<unsigned char>('c');
       },
       "abc", 3},
      {"double in six digits", [](LogMessage& m) { m << 1.0 / 3; }, "0.333333",
       1},
      {"non-const char array is other text",
       [](LogMessage& m) {
         // This array is gone by the time LogOne calls Flush, so the case also depends on the text
         // being copied into the encoding as it is streamed.
         char buf[] = "xyz";
         m << buf;
       },
       "xyz", 1},
      {"string_view", [](LogMessage& m) { m << std::string_view("sv"); }, "sv",
       1},
      {"wide", [](LogMessage& m) { m << L"w\u00e9" << L'!'; }, "w\xC3\xA9!", 2},
      {"null wide string",
       [](LogMessage& m) { m << static_cast<const wchar_t*>(nullptr); },
       "(null)", 1},
      {"long long min", [](LogMessage& m) { m << LLONG_MIN; },
       "-9223372036854775808", 1},
      {"endl writes a newline", [](LogMessage& m) { m << 1 << std::endl; },
       "1\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CapturedRecord r = LogOne(c.build);
    EXPECT_EQ(r.text_message, c.text);
    EXPECT_EQ(Decode(r.encoded).values.size(), c.values);
  }
}

TEST(LogMessageTest, LiteralsAreLiteralOtherTextIsStr) {
  const CapturedRecord r = LogOne([](LogMessage& m) {
    // The characters come from a literal, but through a pointer the array overload no longer
    // matches, so the value is recorded as other text with tag 1.
    const char* p = "ptr";
    m << "lit" << p << std::string("str");
  });
  const Decoded d = Decode(r.encoded);
  ASSERT_EQ(d.values.size(), 3u);
  EXPECT_EQ(d.values[0][0].first, 6u);
  EXPECT_EQ(d.values[1][0].first, 1u);
  EXPECT_EQ(d.values[2][0].first, 1u);
}

TEST(LogMessageTest, OverlongTextFillsTheBufferAndDropsWhatFollows) {
  // Longer than the whole 15000-byte buffer, so the value is cut whatever the size of the header
  // before it.
  const std::string big(20000, 'x');
  CaptureSink sink;
  {
    LogMessage msg(__FILE__, __LINE__, olvt::LogSeverity::kInfo);
    msg.ToSinkOnly(&sink) << big << "after";
    msg.Flush();
  }
  const CapturedRecord r = sink.records().at(0);
  // Exactly full: the cut value takes all the room that the header and its own field overhead
  // leave.
  EXPECT_EQ(r.encoded.size(), olvt::log_internal::kLogMessageBufferSize);
  const Decoded d = Decode(r.encoded);
  // The second literal leaves no trace, not even an empty value, once the buffer is full.
  ASSERT_EQ(d.values.size(), 1u);
  EXPECT_LT(d.values[0][0].second.size(), big.size());
  // The text is the prefix and the cut value, within the 14998 bytes.
  const std::string& line = r.text_with_prefix_and_newline;
  EXPECT_EQ(r.text_message, d.values[0][0].second);
  // 14998 bytes of prefix and text plus the final newline. This is an upper bound because the
  // length here follows from what fitted in the encoding; the later case reaches the limit
  // exactly.
  EXPECT_LE(line.size(), 14999u);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(r.text_message, big.substr(0, r.text_message.size()));
  EXPECT_EQ(line.find("after"), std::string::npos);

  // A location set after the first value lengthens the prefix but not the
  // encoded header, so the text outgrows its room and is cut at 14998.
  const std::string long_name = "d/" + std::string(400, 'n') + ".cc";
  CaptureSink late_sink;
  {
    // The short file name goes into the encoded header with the first value, which leaves more
    // room for the text than the long prefix will later allow in the rendered line.
    LogMessage msg("a.cc", 1, olvt::LogSeverity::kInfo);
    msg.ToSinkOnly(&late_sink) << big;
    msg.AtLocation(long_name, 2);
    msg.Flush();
  }
  const CapturedRecord late = late_sink.records().at(0);
  ASSERT_EQ(late.text_with_prefix_and_newline.size(), 14999u);
  EXPECT_EQ(late.text_with_prefix_and_newline.back(), '\n');
  // The prefix shows the base name, hence the two characters dropped from the path. Finding it
  // whole, up to the closing bracket, shows that the cut fell on the message text and not on the
  // prefix.
  EXPECT_NE(
      late.text_with_prefix_and_newline.find(long_name.substr(2) + ":2] "),
      std::string::npos);
}

// Repeated characters with a count far past the room: the count plus the
// field overhead must not wrap to a small bound.
TEST(LogMessageTest, HugeRepeatCountIsCutToTheRoom) {
  const CapturedRecord r = LogOne([](LogMessage& m) {
    // Four bytes of overhead added to this count would already wrap to zero, since SIZE_MAX - 3 +
    // 4 is 0 in size_t arithmetic.
    m.CopyToEncodedBuffer<LogMessage::kOtherText>('z', SIZE_MAX - 3);
    m << "dropped";
  });
  EXPECT_EQ(r.encoded.size(), olvt::log_internal::kLogMessageBufferSize);
  EXPECT_EQ(r.text_message, std::string(r.text_message.size(), 'z'));
  // The comparison above takes its length from the text itself and would also accept a very short
  // one; this bound is what rejects a wrapped count.
  EXPECT_GT(r.text_message.size(), 14900u);
}

TEST(LogMessageTest, RepeatedCharactersAndStructuredFields) {
  const CapturedRecord r = LogOne([](LogMessage& m) {
    // The count form adds one value holding three characters, not three values.
    m.CopyToEncodedBuffer<LogMessage::kLiteralText>('-', 3);
    m.CopyToEncodedBufferWithStructuredProtoField<LogMessage::kOtherText>(
        olvt::log_internal::StructuredProtoField{
            8, olvt::log_internal::StructuredProtoField::Varint(int32_t{-1})},
        "neg");
  });
  EXPECT_EQ(r.text_message, "---neg");
  const Decoded d = Decode(r.encoded);
  ASSERT_EQ(d.values.size(), 2u);
  EXPECT_EQ(d.values[0][0], (std::pair<uint64_t, std::string>{6, "---"}));
  // The typed field comes first and its text second, both inside one value; the rendered line
  // shows the text alone.
  ASSERT_EQ(d.values[1].size(), 2u);
  EXPECT_EQ(d.values[1][0].first, 8u);
  EXPECT_EQ(d.values[1][1], (std::pair<uint64_t, std::string>{1, "neg"}));
}

// Oracle: glibc's wcrtomb in the C.UTF-8 locale for every valid code point
// drawn; the replacement character for surrogates without a partner.
TEST(LogMessageTest, WideTextIsUtf8) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
    GTEST_SKIP() << "the C.UTF-8 locale is not available";
  }
  // The fixed seed gives the same code points on every run, so a failure can be repeated.
  std::mt19937 rng(20250814);
  std::uniform_int_distribution<uint32_t> cp(1, 0x10FFFF);
  std::wstring wide;
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    uint32_t c = cp(rng);
    // Surrogates are not valid code points for wcrtomb, and two neighbours could form a pair; they
    // are covered by the table below.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    wide.push_back(static_cast<wchar_t>(c));
    char buf[MB_LEN_MAX];
    std::mbstate_t st{};
    const size_t n = std::wcrtomb(buf, static_cast<wchar_t>(c), &st);
    ASSERT_NE(n, static_cast<size_t>(-1));
    expected.append(buf, n);
  }
  // Back to the "C" locale before anything is logged, so a conversion that relied on the locale
  // would not match the expected bytes.
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(LogOne([&](LogMessage& m) { m << wide; }).text_message, expected);

  struct Case {
    std::wstring in;
    std::string out;
  };
  // In order: a lone low surrogate, a high one at the end, a high one before an ordinary letter
  // that must survive, a proper pair, and a value just past the last code point. The pair gives
  // 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which takes four bytes. The literals are split
  // before "b" because it is a hex digit and would be read as part of the escape.
  const Case cases[] = {
      {{L'a', static_cast<wchar_t>(0xDC00), L'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {{L'a', static_cast<wchar_t>(0xD83D)}, "a\xEF\xBF\xBD"},
      {{static_cast<wchar_t>(0xD83D), L'b'},
       "\xEF\xBF\xBD"
       "b"},
      {{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)},
       "\xF0\x9F\x98\x80"},
      {{static_cast<wchar_t>(0x110000)}, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogOne([&](LogMessage& m) { m << c.in; }).text_message, c.out);
  }
}

TEST(LogMessageTest, SeverityIsClampedAndVerbosityNumbered) {
  struct Case {
    int severity;
    int verbosity;  // -1: none set
    olvt::LogSeverity logged;
    int number;
  };
  // INFO, WARNING and ERROR encode as 800, 900 and 950. With a verbosity set, an INFO record
  // encodes as 600 minus the level: 3 gives 597, and -7 is first raised to 0 and gives 600. The
  // severity 5 logs as ERROR, so Flush returns instead of ending the process.
  const Case cases[] = {
      {5, -1, olvt::LogSeverity::kError, 950},
      {-2, -1, olvt::LogSeverity::kInfo, 800},
      {1, -1, olvt::LogSeverity::kWarning, 900},
      {0, -7, olvt::LogSeverity::kInfo, 600},
      {0, 3, olvt::LogSeverity::kInfo, 597},
  };
  for (const Case& c : cases) {
    CaptureSink sink;
    {
      LogMessage msg(__FILE__, __LINE__,
                     static_cast<olvt::LogSeverity>(c.severity));
      msg.ToSinkOnly(&sink);
      if (c.verbosity != -1) msg.WithVerbosity(c.verbosity);
      msg << "v";
      msg.Flush();
    }
    const CapturedRecord r = sink.records().at(0);
    EXPECT_EQ(r.severity, c.logged);
    EXPECT_EQ(Decode(r.encoded).severity, c.number) << c.severity;
    if (c.verbosity == -7) {
      EXPECT_EQ(r.verbosity, 0);
    }
  }
}

TEST(LogMessageTest, HeaderIsWrittenBeforeTheFirstValue) {
  olvt::log_internal::LogEntryTestPeer source;
  source.SetFile("dir/source.cc", "source.cc", 77);
  source.SetSeverity(olvt::LogSeverity::kWarning);
  source.SetTimestamp(olvt::FromUnixSeconds(1700000000));
  source.SetTid(4242);
  source.SetVerbosity(2);
  CaptureSink sink;
  {
    LogMessage copy("other.cc", 1, olvt::LogSeverity::kInfo);
    // The metadata is copied before the first value, so the encoded header carries the source's
    // file, line, time, severity and thread and not those given to the constructor.
    copy.ToSinkOnly(&sink).WithMetadataFrom(source.entry()) << "copied";
    // After a value: the entry changes, the encoded header does not.
    copy.WithTimestamp(olvt::FromUnixSeconds(1)).WithThreadID(7);
    copy.Flush();
  }
  const CapturedRecord r = sink.records().at(0);
  const Decoded d = Decode(r.encoded);
  EXPECT_EQ(d.file_name, "dir/source.cc");
  EXPECT_EQ(d.line, 77);
  EXPECT_EQ(d.time_nsecs, 1700000000LL * 1000000000LL);
  EXPECT_EQ(d.severity, 900);  // verbosity numbers INFO records only
  EXPECT_EQ(d.tid, 4242);
  EXPECT_EQ(r.base_filename, "source.cc");
  EXPECT_EQ(r.verbosity, 2);
  // The sink sees the late time and thread through the entry, while the encoding decoded above
  // still holds the earlier ones.
  EXPECT_EQ(r.timestamp, olvt::FromUnixSeconds(1));
  EXPECT_EQ(r.tid, 7);
}

TEST(LogMessageTest, ToSinkOnlyReplacesEarlierSinks) {
  CaptureSink a, b, only;
  {
    LogMessage msg(__FILE__, __LINE__, olvt::LogSeverity::kInfo);
    // The order matters: the last call discards both sinks added before it.
    msg.ToSinkAlso(&a).ToSinkAlso(&b).ToSinkOnly(&only) << "m";
    msg.Flush();
  }
  EXPECT_TRUE(a.records().empty());
  EXPECT_TRUE(b.records().empty());
  EXPECT_EQ(only.records().size(), 1u);
}

TEST(LogMessageTest, ManyExtraSinksAllReceive) {
  // Sized once and never grown, so the sink addresses handed to the message stay valid.
  std::vector<CaptureSink> sinks(20);
  {
    LogMessage msg(__FILE__, __LINE__, olvt::LogSeverity::kInfo);
    // Must come before the additions in the loop, because ToSinkOnly would drop sinks added
    // earlier.
    msg.ToSinkOnly(&sinks[0]);
    for (size_t i = 1; i < sinks.size(); ++i) msg.ToSinkAlso(&sinks[i]);
    msg << "m";
    msg.Flush();
  }
  for (const CaptureSink& s : sinks) EXPECT_EQ(s.records().size(), 1u);
}

TEST(LogMessageTest, BelowTheMinimumLevelNothingIsDelivered) {
  CaptureSink sink;
  olvt::log_internal::ScopedMinLogLevel level(olvt::LogSeverityAtLeast::kError);
  OLVT_LOG(WARNING).ToSinkOnly(&sink) << "dropped";
  OLVT_LOG(ERROR).ToSinkOnly(&sink) << "kept";
  ASSERT_EQ(sink.records().size(), 1u);
  EXPECT_EQ(sink.records()[0].text_message, "kept");
}

// Oracle: strerror(2) from glibc.
TEST(LogMessageTest, WithPerrorAppendsTheSavedErrno) {
  CaptureSink sink;
  // Set right before the statement, since the message saves errno when it is constructed.
  errno = ENOENT;
  OLVT_LOG(ERROR).ToSinkOnly(&sink).WithPerror() << "open";
  EXPECT_EQ(errno, ENOENT);
  // Set again because the assertion in between may have changed it.
  errno = ENOENT;
  OLVT_LOG(ERROR).ToSinkOnly(&sink).WithPerror() << std::hex << "open";
  const std::vector<CapturedRecord> r = sink.records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].text_message,
            std::string("open: ") + strerror(ENOENT) + " [2]");
  // A manipulator streamed earlier also shapes the number.
  EXPECT_EQ(r[1].text_message,
            std::string("open: ") + strerror(ENOENT) + " [0x2]");
}

TEST(LogMessageTest, LoggingNeverChangesErrno) {
  CaptureSink sink;
  // Zero is included so that a call inside logging that sets errno is noticed even when the caller
  // had none set.
  for (int e : {0, EINTR, ENOENT, EBADF}) {
    errno = e;
    OLVT_LOG(INFO).ToSinkOnly(&sink) << "x" << 1.5 << std::string("y");
    EXPECT_EQ(errno, e);
    // Starts the second statement from the same value even if the first check failed.
    errno = e;
    {
      // The global sinks write to standard error and the platform log.
      OLVT_LOG(WARNING) << "to the global sinks";
    }
    EXPECT_EQ(errno, e);
  }
}

TEST(LogMessageTest, AtLocationMovesTheRecord) {
  CaptureSink sink;
  OLVT_LOG(INFO).AtLocation("a/b/moved.cc", 99).ToSinkOnly(&sink) << "x";
  const CapturedRecord r = sink.records().at(0);
  EXPECT_EQ(r.full_filename, "a/b/moved.cc");
  EXPECT_EQ(r.base_filename, "moved.cc");
  EXPECT_EQ(r.line, 99);
  EXPECT_EQ(Decode(r.encoded).file_name, "a/b/moved.cc");
}

// protoc, with the record's schema, as the oracle of a whole record built
// by a logging statement.
TEST(LogMessageTest, ProtocDecodesTheRecord) {
  if (std::system("protoc --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "protoc (Debian protobuf-compiler) is not installed";
  }
  CaptureSink sink;
  OLVT_LOG(ERROR)
          .AtLocation("path/main.cc", -5)
          .WithTimestamp(olvt::FromUnixNanos(1700000000123456789))
          .WithThreadID(31337)
          .ToSinkOnly(&sink)
      << "n=" << -3 << std::string("") << true;
  const std::string encoded = sink.records().at(0).encoded;
  // A writable array, because mkstemp replaces the trailing X characters in place with the name it
  // chose.
  char path[] = "/tmp/olvt_log_message_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, encoded.data(), encoded.size()),
            static_cast<ssize_t>(encoded.size()));
  close(fd);
  // Standard error is merged into the output, so a decoding failure shows its message in the
  // status assertion below.
  const std::string cmd =
      std::string("protoc --proto_path=") + OLVT_TEST_DATA_DIR +
      " --decode=olvttest.LogRecord log_record.proto < " + path + " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char chunk[512];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), p)) > 0) out.append(chunk, n);
  // Waits for protoc to exit, so the file is removed only after it has been read.
  const int status = pclose(p);
  unlink(path);
  ASSERT_EQ(status, 0) << out;
  // The empty string still appears as a value with an empty str, and the number and the bool
  // appear as text. The negative line number survives the round trip as -5.
  EXPECT_EQ(out,
            "file_name: \"path/main.cc\"\n"
            "file_line: -5\n"
            "time_nsecs: 1700000000123456789\n"
            "severity: 950\n"
            "thread_id: 31337\n"
            "value {\n  literal: \"n=\"\n}\n"
            "value {\n  str: \"-3\"\n}\n"
            "value {\n  str: \"\"\n}\n"
            "value {\n  str: \"true\"\n}\n");
}

}  // namespace
