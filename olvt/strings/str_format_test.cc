// Tests of the public formatting API and the driver: a seeded table checked
// against glibc snprintf, std::ostringstream for StreamFormat, the
// deliberate differences from printf, SNPrintF/FPrintF results, pre-parsed
// formats, user types and the debugging summary.

#include "olvt/strings/str_format.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/numeric/int128.h"
#include "olvt/strings/testing/call_outcome.h"

namespace {

using olvt::str_format_internal::FormatArgImpl;
using olvt::str_format_internal::UntypedFormatSpecImpl;

// A random printf conversion for conv: flags, width and precision drawn
// from rng, with the length modifier the glibc call needs.
std::string RandomSpec(std::mt19937_64& rng, const char* length, char conv,
                       const char* allowed_flags) {
  std::string spec = "%";
  for (const char* f = allowed_flags; *f != '\0'; ++f) {
    if (rng() % 4 == 0) spec += *f;
  }
  if (rng() % 2 == 0) spec += std::to_string(rng() % 30);
  if (conv != 'c' && rng() % 2 == 0) {
    spec += "." + std::to_string(rng() % 25);
  }
  spec += length;
  spec += conv;
  return spec;
}

// Formats with a run-time format: "<fail>" when formatting fails.
template <typename... Args>
std::string RunFormat(const std::string& format, const Args&... args) {
  std::string out;
  const FormatArgImpl pack[] = {FormatArgImpl(args)...};
  if (!olvt::FormatUntyped(&out, olvt::UntypedFormatSpec(format), pack)) {
    return "<fail>";
  }
  return out;
}

template <typename T>
T RandomValue(std::mt19937_64& rng) {
  // Small values, boundary values and full-width random bits.
  switch (rng() % 4) {
    case 0:
      return static_cast<T>(static_cast<int>(rng() % 201) - 100);
    case 1:
      return rng() % 2 ? std::numeric_limits<T>::max()
                       : std::numeric_limits<T>::min();
    case 2:
      return T{0};
    default:
      return static_cast<T>(rng());
  }
}

template <typename T>
void CheckIntegerType(std::mt19937_64& rng, const char* length) {
  static constexpr char kConvs[] = "diouxXc";
  for (int n = 0; n < 3000; ++n) {
    const char conv = kConvs[rng() % 7];
    T v = RandomValue<T>(rng);
    if (conv == 'c') v = static_cast<T>(static_cast<unsigned char>(v) % 128);
    const bool as_signed =
        std::is_unsigned<T>::value && (conv == 'd' || conv == 'i');
    if (as_signed &&
        static_cast<unsigned long long>(v) >               // NOLINT
            static_cast<unsigned long long>(LLONG_MAX)) {  // NOLINT
      continue;
    }
    const std::string spec = RandomSpec(rng, conv == 'c' ? "" : length, conv,
                                        conv == 'c' ? "-" : "-+ #0");
    char want[128];
    int wn;
    if (as_signed) {
      // The value keeps its type: glibc sees it as a wider signed value,
      // since its own hh/h/l would reinterpret the bits as signed.
      std::string wide = spec;
      wide.erase(wide.size() - 1 - std::strlen(length));
      wide += "ll";
      wide += conv;
      wn = std::snprintf(want, sizeof(want), wide.c_str(),
                         static_cast<long long>(v));  // NOLINT
    } else {
      wn = std::snprintf(want, sizeof(want), spec.c_str(), v);
    }
    ASSERT_GE(wn, 0) << spec;
    EXPECT_EQ(RunFormat(spec, v), std::string(want, static_cast<size_t>(wn)))
        << spec << " of " << +v;
  }
}

TEST(StrFormatOracleTest, IntegersAgreeWithGlibc) {
  // Oracle: glibc snprintf, each type with its own length modifier.
  std::mt19937_64 rng(20261216);
  CheckIntegerType<signed char>(rng, "hh");
  CheckIntegerType<unsigned char>(rng, "hh");
  CheckIntegerType<short>(rng, "h");           // NOLINT
  CheckIntegerType<unsigned short>(rng, "h");  // NOLINT
  CheckIntegerType<int>(rng, "");
  CheckIntegerType<unsigned>(rng, "");
  CheckIntegerType<long>(rng, "l");                 // NOLINT
  CheckIntegerType<unsigned long>(rng, "l");        // NOLINT
  CheckIntegerType<long long>(rng, "ll");           // NOLINT
  CheckIntegerType<unsigned long long>(rng, "ll");  // NOLINT
  CheckIntegerType<intmax_t>(rng, "j");
  CheckIntegerType<size_t>(rng, "z");
  CheckIntegerType<ptrdiff_t>(rng, "t");
}

// The limits of T, one inside them, and every power of ten in T with its
// neighbours and (for signed T) their negations.
template <typename T>
std::vector<T> IntegerBoundaries() {
  using L = std::numeric_limits<T>;
  std::vector<T> values = {T{0},
                           T{1},
                           L::max(),
                           L::min(),
                           static_cast<T>(L::max() - 1),
                           static_cast<T>(L::min() + 1)};
  for (T p = 1;; p = static_cast<T>(p * 10)) {
    for (T v : {p, static_cast<T>(p - 1), static_cast<T>(p + 1)}) {
      values.push_back(v);
      if (std::is_signed<T>::value) values.push_back(static_cast<T>(0 - v));
    }
    if (p > L::max() / 10) break;
  }
  return values;
}

// Plain conversions (no flags, width or precision) take a short path of
// their own: the digits go straight into the sink's buffer when it has room
// for the digit writer's stores, and through a copy when not. Oracle: glibc
// snprintf of the value widened to long long or unsigned long long (%u and
// unsigned T: the unsigned value of T's width; %v prints as %d), after
// prefixes that leave the 1024-byte buffer 0 to 40 bytes of room, and so
// cross the point where the buffer is flushed.
template <typename T>
void CheckPlainIntegerConversions() {
  using U = std::make_unsigned_t<T>;
  for (size_t room = 0; room <= 40; ++room) {
    const std::string prefix(1024 - room, 'x');
    for (T v : IntegerBoundaries<T>()) {
      char want_signed[32];
      char want_unsigned[32];
      if (std::is_signed<T>::value) {
        std::snprintf(want_signed, sizeof(want_signed), "%lld",
                      static_cast<long long>(v));  // NOLINT
      } else {
        std::snprintf(want_signed, sizeof(want_signed), "%llu",
                      static_cast<unsigned long long>(v));  // NOLINT
      }
      std::snprintf(want_unsigned, sizeof(want_unsigned), "%llu",
                    static_cast<unsigned long long>(  // NOLINT
                        static_cast<U>(v)));
      for (const char* conv : {"%s%d", "%s%i", "%s%v", "%1$s%2$d"}) {
        ASSERT_EQ(RunFormat(conv, prefix, v), prefix + want_signed)
            << conv << " of " << +v << " with room " << room;
      }
      ASSERT_EQ(RunFormat("%s%u", prefix, v), prefix + want_unsigned)
          << +v << " with room " << room;
      // The same digits through the padded path: a flag without a width
      // pads nothing.
      ASSERT_EQ(RunFormat("%s%-d", prefix, v), prefix + want_signed)
          << +v << " with room " << room;
    }
  }
}

TEST(StrFormatOracleTest, PlainIntegerConversionsAgreeWithGlibc) {
  CheckPlainIntegerConversions<signed char>();
  CheckPlainIntegerConversions<unsigned char>();
  CheckPlainIntegerConversions<short>();           // NOLINT
  CheckPlainIntegerConversions<unsigned short>();  // NOLINT
  CheckPlainIntegerConversions<int>();
  CheckPlainIntegerConversions<unsigned>();
  CheckPlainIntegerConversions<long>();                // NOLINT
  CheckPlainIntegerConversions<unsigned long>();       // NOLINT
  CheckPlainIntegerConversions<long long>();           // NOLINT
  CheckPlainIntegerConversions<unsigned long long>();  // NOLINT
  // A position past the arguments fails as before.
  EXPECT_EQ(RunFormat("%3$d", 1, 2), "<fail>");
  EXPECT_EQ(RunFormat("%d %d", 1), "<fail>");
}

// A format that is exactly one conversion is converted without the walk
// over the format. Oracle: glibc snprintf of the same format, for each
// conversion letter with an argument it takes; and the failures of the walk
// (no argument, an argument the conversion refuses, no conversion letter).
TEST(StrFormatOracleTest, SingleConversionFormatsAgreeWithGlibc) {
  char want[256];
  const auto glibc = [&want](const char* format, auto arg) {
    const int n = std::snprintf(want, sizeof(want), format, arg);
    return std::string(want, static_cast<size_t>(n));
  };
  const int i = -1234567;
  const double d = 3.0517578125e-05;
  for (const char* f : {"%d", "%i", "%o", "%u", "%x", "%X", "%c"}) {
    const int arg = f[1] == 'c' ? 'q' : i;
    EXPECT_EQ(RunFormat(f, arg), glibc(f, arg)) << f;
  }
  for (const char* f : {"%f", "%F", "%e", "%E", "%g", "%G", "%a", "%A"}) {
    EXPECT_EQ(RunFormat(f, d), glibc(f, d)) << f;
  }
  EXPECT_EQ(RunFormat("%s", "text"), glibc("%s", "text"));
  EXPECT_EQ(RunFormat("%p", &want), glibc("%p", static_cast<void*>(&want)));
  EXPECT_EQ(RunFormat("%v", i), glibc("%d", i));
  EXPECT_EQ(RunFormat("%%", i), "%");
  std::string out;
  EXPECT_FALSE(olvt::FormatUntyped(&out, olvt::UntypedFormatSpec("%d"),
                                   olvt::Span<const FormatArgImpl>()));
  EXPECT_EQ(RunFormat("%d", "text"), "<fail>");
  EXPECT_EQ(RunFormat("%s", i), "<fail>");
  EXPECT_EQ(RunFormat("%y", i), "<fail>");
  EXPECT_EQ(RunFormat("%5", i), "<fail>");
}

TEST(StrFormatOracleTest, StringsPointersAndFloatsAgreeWithGlibc) {
  // Oracle: glibc snprintf.
  std::mt19937_64 rng(7);
  const char* const kWords[] = {"", "a", "hello", "a longer piece of text"};
  std::vector<int> objects(16);
  for (int n = 0; n < 4000; ++n) {
    char want[512];
    const int kind = static_cast<int>(rng() % 3);
    if (kind == 0) {
      const char* w = kWords[rng() % 4];
      const std::string spec = RandomSpec(rng, "", 's', "-");
      std::snprintf(want, sizeof(want), spec.c_str(), w);
      EXPECT_EQ(RunFormat(spec, w), want) << spec;
      EXPECT_EQ(RunFormat(spec, std::string(w)), want) << spec;
    } else if (kind == 1) {
      const void* p = &objects[rng() % objects.size()];
      std::string spec = "%";
      if (rng() % 2) spec += "-";
      if (rng() % 2) spec += std::to_string(rng() % 30);
      spec += "p";
      std::snprintf(want, sizeof(want), spec.c_str(), p);
      EXPECT_EQ(RunFormat(spec, p), want) << spec;
    } else {
      static constexpr char kConvs[] = "feEgGaAF";
      double v;
      const uint64_t bits = rng();
      std::memcpy(&v, &bits, sizeof(v));
      if (rng() % 2) {
        v = static_cast<double>(static_cast<int64_t>(rng() % 2000000) -
                                1000000) /
            64;
      }
      const std::string spec = RandomSpec(rng, "", kConvs[rng() % 8], "-+ #0");
      std::snprintf(want, sizeof(want), spec.c_str(), v);
      EXPECT_EQ(RunFormat(spec, v), want) << spec;
    }
  }
}

TEST(StrFormatOracleTest, StarWidthAndPrecisionAgreeWithGlibc) {
  // Oracle: glibc snprintf with * arguments, negative ones included.
  const int kValues[] = {-12, -1, 0, 1, 5, 17};
  for (int w : kValues) {
    for (int p : kValues) {
      char want[128];
      std::snprintf(want, sizeof(want), "[%*.*d]", w, p, 42);
      EXPECT_EQ(olvt::StrFormat("[%*.*d]", w, p, 42), want) << w << " " << p;
      std::snprintf(want, sizeof(want), "[%2$*1$.*3$s]", w, "text", p);
      EXPECT_EQ(olvt::StrFormat("[%2$*1$.*3$s]", w, "text", p), want);
    }
  }
}

TEST(StrFormatTest, DeliberateDifferencesFromPrintf) {
  // Length modifiers follow the argument's type, not the letters.
  EXPECT_EQ(olvt::StrFormat("%hhd", 300), "300");
  EXPECT_EQ(olvt::StrFormat("%lld", 7), "7");
  EXPECT_EQ(olvt::StrFormat("%hx", 0x12345), "12345");
  // A null char pointer prints nothing (glibc prints "(null)").
  EXPECT_EQ(olvt::StrFormat("[%s]", static_cast<const char*>(nullptr)), "[]");
  // A null pointer is "(nil)" without padding (glibc pads it).
  EXPECT_EQ(olvt::StrFormat("[%10p]", static_cast<void*>(nullptr)), "[(nil)]");
  // %n is refused.
  int count = 0;
  EXPECT_EQ(RunFormat("%d%n", 1, &count), "<fail>");
  // %v prints a value in its natural form.
  EXPECT_EQ(olvt::StrFormat("%v %v %v %v", 1, 2.5, std::string_view("s"), true),
            "1 2.5 s true");
  // A char pointer takes s or p, not v; v takes no flags or width.
  EXPECT_EQ(RunFormat("%v", "s"), "<fail>");
  EXPECT_EQ(RunFormat("%5v", 1), "<fail>");
}

TEST(StrFormatTest, AllEntryPoints) {
  std::string s = "x=";
  olvt::StrAppendFormat(&s, "%d,%s", 5, std::string_view("y"));
  EXPECT_EQ(s, "x=5,y");
  // A failing append leaves the string as it was.
  const std::string bad = "%d and %s";
  olvt::StrAppendFormat(&s, bad, 1, 2);
  EXPECT_EQ(s, "x=5,y");

  char buf[16];
  EXPECT_EQ(olvt::SNPrintF(buf, sizeof(buf), "%05d|%s", 42, "ok"), 8);
  EXPECT_STREQ(buf, "00042|ok");

  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(olvt::FPrintF(f, "%s-%d", "file", 9), 6);
  std::rewind(f);
  char back[16] = {};
  ASSERT_NE(std::fgets(back, sizeof(back), f), nullptr);
  EXPECT_STREQ(back, "file-9");
  std::fclose(f);
}

TEST(StrFormatTest, FormatMismatchReportsThroughResultOnly) {
  const std::string bad = "%d";
  EXPECT_EQ(olvt::StrFormat(bad, "text"), "");
  EXPECT_EQ(olvt::StrFormat(std::string("%")), "");
  EXPECT_EQ(olvt::StrFormat(std::string("%d %1$d"), 1), "");
  EXPECT_EQ(olvt::StrFormat(std::string("%d %d"), 1), "");
  char buf[8] = "xxxxxxx";
  errno = 0;
  EXPECT_EQ(olvt::SNPrintF(buf, sizeof(buf), bad, "text"), -1);
  EXPECT_EQ(errno, EINVAL);
  // What was stored before the failure is terminated.
  const std::string partial = "abc%d";
  EXPECT_EQ(olvt::SNPrintF(buf, sizeof(buf), partial, 1.5), -1);
  EXPECT_STREQ(buf, "abc");
  std::ostringstream os;
  os << olvt::StreamFormat(bad, 2.0);
  EXPECT_TRUE(os.fail());
}

TEST(StrFormatTest, SNPrintFBounds) {
  char buf[8] = "zzzzzzz";
  EXPECT_EQ(olvt::SNPrintF(buf, 0, "%s", "hello"), 5);
  EXPECT_EQ(buf[0], 'z');
  EXPECT_EQ(olvt::SNPrintF(buf, 1, "%s", "hello"), 5);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], 'z');
  EXPECT_EQ(olvt::SNPrintF(buf, sizeof(buf), "%s", "hello world"), 11);
  EXPECT_STREQ(buf, "hello w");
  // glibc agrees on the cut and the result.
  char want[8];
  const char* volatile long_text = "hello world";
  EXPECT_EQ(std::snprintf(want, sizeof(want), "%s", long_text), 11);
  EXPECT_STREQ(want, buf);
}

TEST(StrFormatTest, SNPrintFLengthAboveIntMaxIsOverflow) {
  char buf[8];
  errno = 0;
  // Two conversions of width INT_MAX: the full length is 2^32 - 2.
  EXPECT_EQ(olvt::SNPrintF(buf, sizeof(buf), "%*d%*d", INT_MAX, 1, INT_MAX, 2),
            -1);
  EXPECT_EQ(errno, EOVERFLOW);
  EXPECT_STREQ(buf, "       ");
  // Exactly INT_MAX still fits.
  errno = 0;
  EXPECT_EQ(olvt::SNPrintF(buf, sizeof(buf), "%*d", INT_MAX, 1), INT_MAX);
  EXPECT_EQ(errno, 0);
}

TEST(StrFormatTest, FPrintFReportsWriteFailure) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  std::setvbuf(full, nullptr, _IONBF, 0);
  errno = 0;
  EXPECT_EQ(olvt::FPrintF(full, "%s", "data"), -1);
  EXPECT_EQ(errno, ENOSPC);
  std::fclose(full);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  errno = 0;
  EXPECT_EQ(olvt::FPrintF(f, std::string("%q"), 1), -1);
  EXPECT_EQ(errno, EINVAL);
  std::fclose(f);
}

// Where a failing buffered stream writes: /dev/full (ENOSPC), or a pipe
// whose reader has closed (EPIPE; SIGPIPE is ignored while the tests run).
enum class BrokenKind { kFull, kPipe };

// A descriptor whose writes fail, or -1 when the system has none.
int OpenBrokenDescriptor(BrokenKind kind) {
  if (kind == BrokenKind::kFull) return open("/dev/full", O_WRONLY);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  close(fds[0]);
  return fds[1];
}

using olvt::strings_testing::Outcome;

// The stream buffer's size: glibc's default for both devices, given
// explicitly so that where a call crosses its end does not depend on it.
constexpr size_t kStreamBuffer = 4096;

// Runs print(stream, width) for each width on a new fully buffered stream
// over a broken descriptor; each call writes `width` bytes.
template <typename Print>
std::vector<Outcome> RunOnBrokenStream(BrokenKind kind,
                                       const std::vector<int>& widths,
                                       Print print) {
  std::vector<Outcome> outcomes;
  const int fd = OpenBrokenDescriptor(kind);
  if (fd < 0) return outcomes;
  std::FILE* stream = fdopen(fd, "w");
  if (stream == nullptr) {
    close(fd);
    return outcomes;
  }
  std::vector<char> buffer(kStreamBuffer);
  std::setvbuf(stream, buffer.data(), _IOFBF, buffer.size());
  for (int width : widths) {
    errno = 0;
    const int result = print(stream, width);
    outcomes.push_back({result, result < 0 ? errno : 0});
  }
  std::fclose(stream);
  return outcomes;
}

// Ignores SIGPIPE for its lifetime, so that a write into a closed pipe
// fails with EPIPE rather than ending the process.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() : previous_(std::signal(SIGPIPE, SIG_IGN)) {}
  ~IgnoreSigpipe() { std::signal(SIGPIPE, previous_); }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  void (*previous_)(int);
};

// Call lengths around the stream buffer's end: a call that crosses it
// after one that nearly fills it, one that fills it exactly followed by one
// byte, one longer than the buffer, and a long run of short calls, which
// crosses the end again and again.
std::vector<std::vector<int>> BrokenStreamRows() {
  return {{4090, 36},     {4096, 1},         {1, 4095, 1},
          {5000, 10},     {100, 1000, 3000}, std::vector<int>(1000, 36),
          {2048, 2048, 1}};
}

// Whether some call of the row failed in glibc's fprintf, so that the
// comparison is not between two runs without failures.
bool AnyFailed(const std::vector<Outcome>& outcomes) {
  for (const Outcome& o : outcomes) {
    if (o.result < 0) return true;
  }
  return false;
}

// Runs check(kind, widths, want) for each broken device and row of call
// widths, where `want` is what glibc's fprintf gave call by call on the
// same kind of stream; skips the test where no failing device opens.
template <typename Check>
void ForEachBrokenStreamRow(Check check) {
  const IgnoreSigpipe ignore;
  for (BrokenKind kind : {BrokenKind::kFull, BrokenKind::kPipe}) {
    for (const std::vector<int>& widths : BrokenStreamRows()) {
      SCOPED_TRACE(testing::Message()
                   << (kind == BrokenKind::kFull ? "/dev/full" : "pipe") << ", "
                   << widths.size() << " calls from " << widths[0]);
      const std::vector<Outcome> want =
          RunOnBrokenStream(kind, widths, [](std::FILE* f, int width) {
            return std::fprintf(f, "%*d", width, 7);
          });
      if (want.empty()) GTEST_SKIP() << "no failing device";
      ASSERT_TRUE(AnyFailed(want));
      check(kind, widths, want);
    }
  }
}

// Oracle: glibc's fprintf of the same format on the same kind of stream,
// call by call: its result and errno. A call that crosses the buffer's end
// when the flush fails returns -1; later calls start on the emptied buffer.
TEST(StrFormatTest, FPrintFReportsFailedFlushesAsFprintf) {
  ForEachBrokenStreamRow([](BrokenKind kind, const std::vector<int>& widths,
                            const std::vector<Outcome>& want) {
    EXPECT_EQ(RunOnBrokenStream(kind, widths,
                                [](std::FILE* f, int width) {
                                  return olvt::FPrintF(f, "%*d", width, 7);
                                }),
              want);
  });
}

// PrintF on a stdout that fails, in a child process whose standard output
// is the broken descriptor; the child exits with 0 when every call gave
// what glibc's fprintf gave on the same kind of stream.
TEST(StrFormatTest, PrintFReportsFailedFlushesAsFprintf) {
  ForEachBrokenStreamRow([](BrokenKind kind, const std::vector<int>& widths,
                            const std::vector<Outcome>& want) {
    const auto child = [&] {
      std::signal(SIGPIPE, SIG_IGN);
      std::fflush(stdout);
      const int fd = OpenBrokenDescriptor(kind);
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(2);
      // A new stream over the broken descriptor, as the parent's: the
      // test framework has written to the old one, and a buffer may be
      // given only to a stream not yet used. glibc lets the standard
      // streams be assigned.
      stdout = fdopen(STDOUT_FILENO, "w");
      if (stdout == nullptr) _exit(2);
      static char buffer[kStreamBuffer];
      std::setvbuf(stdout, buffer, _IOFBF, sizeof(buffer));
      for (size_t i = 0; i < widths.size(); ++i) {
        errno = 0;
        const int result = olvt::PrintF("%*d", widths[i], 7);
        const Outcome got = {result, result < 0 ? errno : 0};
        if (!(got == want[i])) {
          std::fprintf(stderr, "call %zu: %d (errno %d), want %d (errno %d)", i,
                       got.result, got.error, want[i].result, want[i].error);
          _exit(1);
        }
      }
      std::fputs("as fprintf", stderr);
      _exit(0);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "as fprintf");
  });
}

TEST(StrFormatTest, StreamFormatMatchesOstringstream) {
  // Oracle: std::ostringstream of the same values.
  std::ostringstream want;
  want << 42 << "|"
       << "text"
       << "|" << std::hex << 255;
  std::ostringstream got;
  got << olvt::StreamFormat("%d|%s|%x", 42, "text", 255);
  EXPECT_EQ(got.str(), want.str());
  EXPECT_FALSE(got.fail());
  // More than four arguments leave the inline room of the copy.
  std::ostringstream many;
  many << olvt::StreamFormat("%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6);
  EXPECT_EQ(many.str(), "123456");
}

TEST(StrFormatTest, ParsedFormats) {
  const olvt::ParsedFormat<'d', 's'> format("%d is %s");
  EXPECT_EQ(olvt::StrFormat(format, 3, "three"), "3 is three");
  EXPECT_EQ(olvt::ParsedFormat<'d'>::New("%s"), nullptr);
  using TwoInts = olvt::ParsedFormat<'d', 'd'>;
  EXPECT_EQ(TwoInts::New("%d"), nullptr);
  auto ignored = TwoInts::NewAllowIgnored("%2$d");
  ASSERT_NE(ignored, nullptr);
  EXPECT_EQ(olvt::StrFormat(*ignored, 1, 2), "2");
  using olvt::FormatConversionCharSet;
  const olvt::ExtendedParsedFormat<FormatConversionCharSet::kIntegral |
                                   FormatConversionCharSet::v>
      ext("[%1$v|%1$x]");
  EXPECT_EQ(olvt::StrFormat(ext, 12), "[12|c]");
}

// A type with OlvtStringify prints with %v and %s.
struct Point {
  int x;
  int y;
  template <typename Sink>
  friend void OlvtStringify(Sink& sink, const Point& p) {
    sink.Append("(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")");
  }
};

// A type that chooses its conversions: d prints the number, s a name.
struct Level {
  int value;
  friend olvt::FormatConvertResult<olvt::FormatConversionCharSet::d |
                                   olvt::FormatConversionCharSet::s>
  OlvtFormatConvert(const Level& l, const olvt::FormatConversionSpec& spec,
                    olvt::FormatSink* sink) {
    if (spec.conversion_char() == olvt::FormatConversionChar::d) {
      sink->Append(std::to_string(l.value));
    } else {
      sink->PutPaddedString(l.value > 2 ? "high" : "low", spec.width(),
                            spec.precision(), spec.has_left_flag());
    }
    return {true};
  }
};

TEST(StrFormatTest, UserTypes) {
  EXPECT_EQ(olvt::StrFormat("%v and %s", Point{1, 2}, Point{3, 4}),
            "(1,2) and (3,4)");
  EXPECT_EQ(olvt::StrFormat("[%-7s]", Point{1, 2}), "[(1,2)  ]");
  EXPECT_EQ(olvt::StrFormat("%d/%6s/%-4s|", Level{3}, Level{3}, Level{1}),
            "3/  high/low |");
  EXPECT_EQ(olvt::StrFormat(std::string("%x"), Level{3}), "");
  EXPECT_EQ(olvt::StrFormat(std::string("%d"), Point{1, 2}), "");
}

// A type whose text is `length` letters a to z over and over, written in
// Append calls of up to `piece` bytes, after which the conversion reports
// `ok`.
struct Filler {
  size_t length;
  size_t piece;
  bool ok;
  friend olvt::FormatConvertResult<olvt::FormatConversionCharSet::kString |
                                   olvt::FormatConversionCharSet::v>
  OlvtFormatConvert(const Filler& f, const olvt::FormatConversionSpec&,
                    olvt::FormatSink* sink) {
    const std::string text = Letters(f.length);
    for (size_t at = 0; at < text.size(); at += f.piece) {
      sink->Append(std::string_view(text).substr(at, f.piece));
    }
    return {f.ok};
  }
  static std::string Letters(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += static_cast<char>('a' + i % 26);
    return out;
  }
};

// StrFormat makes its string from the text left in the formatter's
// 1024-byte buffer at the end and from what outgrew the buffer on the way,
// both for a format that is one plain conversion and for the general walk.
// Texts of every size around the buffer's, in small and large pieces,
// against texts built with std::string alone, and against StrAppendFormat,
// which writes through the buffer's flushes instead.
TEST(StrFormatTest, ResultStringsOfEverySizeAroundTheBuffer) {
  const olvt::ParsedFormat<'v'> parsed("%v");
  for (size_t length :
       {0, 1, 15, 16, 1022, 1023, 1024, 1025, 2047, 2048, 2049, 5000}) {
    for (size_t piece : {1, 7, 1000, 1023, 1024, 4096}) {
      SCOPED_TRACE(testing::Message() << length << " in " << piece);
      const Filler good{length, piece, true};
      const std::string text = Filler::Letters(length);
      EXPECT_EQ(olvt::StrFormat("%v", good), text);
      EXPECT_EQ(olvt::StrFormat("%s", good), text);
      EXPECT_EQ(olvt::StrFormat("<%v>", good), "<" + text + ">");
      EXPECT_EQ(olvt::StrFormat("%v%v", good, good), text + text);
      EXPECT_EQ(olvt::StrFormat(parsed, good), text);
      std::string appended = "x";
      olvt::StrAppendFormat(&appended, "%v", good);
      EXPECT_EQ(appended, "x" + text);
      // A failure after any amount of text gives the empty string.
      const Filler bad{length, piece, false};
      EXPECT_EQ(olvt::StrFormat("%v", bad), "");
      EXPECT_EQ(olvt::StrFormat("<%v>", bad), "");
      EXPECT_EQ(olvt::StrFormat("%v%v", good, bad), "");
      EXPECT_EQ(olvt::StrFormat(parsed, bad), "");
    }
  }
}

enum class Color { kRed = 2 };

TEST(StrFormatTest, EnumsPrintAsTheirValue) {
  EXPECT_EQ(olvt::StrFormat("%d", Color::kRed), "2");
}

TEST(StrFormatTest, Summarize) {
  using olvt::str_format_internal::Summarize;
  const FormatArgImpl seven[] = {FormatArgImpl(7)};
  EXPECT_EQ(Summarize(UntypedFormatSpecImpl("x=%5.2d"), seven), "x={7:5.2d}");
  EXPECT_EQ(Summarize(UntypedFormatSpecImpl("%-+d%%"), seven), "{7:-+d}%");
  const FormatArgImpl text[] = {FormatArgImpl("s")};
  EXPECT_EQ(Summarize(UntypedFormatSpecImpl("x=%5.2d"), text), "x={");
  EXPECT_EQ(Summarize(UntypedFormatSpecImpl("%d %d"), seven), "");
  const FormatArgImpl star[] = {FormatArgImpl(-5), FormatArgImpl(-1),
                                FormatArgImpl(3)};
  EXPECT_EQ(Summarize(UntypedFormatSpecImpl("%*.*d"), star), "{3:-5d}");
}

TEST(StrFormatTest, BindWithPack) {
  using olvt::str_format_internal::BindWithPack;
  using olvt::str_format_internal::BoundConversion;
  using olvt::str_format_internal::UnboundConversion;
  const FormatArgImpl args[] = {FormatArgImpl(INT_MIN), FormatArgImpl(9),
                                FormatArgImpl(2.5)};
  UnboundConversion conv;
  conv.conv = olvt::FormatConversionChar::d;
  conv.flags = olvt::str_format_internal::Flags::kNonBasic;
  conv.position = 2;
  conv.width = ~1;
  BoundConversion bound;
  ASSERT_TRUE(BindWithPack(&conv, args, &bound));
  EXPECT_EQ(bound.width(), INT_MAX);
  EXPECT_TRUE(bound.has_left_flag());
  EXPECT_EQ(bound.arg(), &args[1]);
  conv.width = ~3;  // a double cannot be a width
  EXPECT_FALSE(BindWithPack(&conv, args, &bound));
  conv.width = ~4;  // past the arguments
  EXPECT_FALSE(BindWithPack(&conv, args, &bound));
  conv.width = -1;
  conv.position = 4;
  EXPECT_FALSE(BindWithPack(&conv, args, &bound));
}

}  // namespace
