// Fuzzes ParseTime and the zone engine's parser behind it. The input is a
// format, a newline and the text (without a newline, the text alone, read
// by RFC3339_full). Every failure carries one of the parser's three
// messages; a success formats back within a bound of the format's length
// and the widths it asks for; text read by RFC3339_full formats and parses
// back to the same Time; and the RFC 3339 formats, which ParseTime reads
// without the engine when it can, give the engine's answer: the same
// format behind a space (which the input's skipped leading whitespace
// matches) always goes through it. Where the format is one the test
// support's model reads (glibc's strptime and timegm with the parser's
// own precedence written out), the result is the model's (a disagreement
// is fatal under OLVT_FUZZ_ORACLE=strict, see oracle_pipe.h); the
// infinite instants' texts, which the model leaves out, give those
// instants whatever the format.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/oracle_pipe.h"
#include "olvt/time/testing/strptime_model.h"
#include "olvt/time/time.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsParserMessage(const std::string& err) {
  return err == "Failed to parse input" ||
         err == "Illegal trailing data in input string" ||
         err == "Out-of-range field";
}

// The most padding a format may ask for and still be rendered.
constexpr std::size_t kMaxWidths = std::size_t{1} << 22;

// The sum of every run of decimal digits in the format, each saturated
// past kMaxWidths: no less than the widths of its conversions.
std::size_t SumOfWidths(const std::string& format) {
  std::size_t sum = 0;
  std::size_t run = 0;
  for (const char c : format) {
    if (c >= '0' && c <= '9') {
      run = std::min(run * 10 + static_cast<std::size_t>(c - '0'),
                     kMaxWidths + 1);
      continue;
    }
    sum += run;
    run = 0;
  }
  return sum + run;
}

constexpr char kSpaces[] = " \t\n\v\f\r";

// Whether input is one of the infinite instants' texts with spaces around
// it, which ParseTime reads as that instant whatever the format; the
// instant in *t.
bool IsInfiniteText(std::string_view input, olvt::Time* t) {
  const std::string_view text =
      input.substr(std::min(input.find_first_not_of(kSpaces), input.size()));
  const std::string_view word = text.substr(0, text.find_first_of(kSpaces));
  if (text.find_first_not_of(kSpaces, word.size()) != std::string_view::npos) {
    return false;
  }
  if (word == "infinite-future") *t = olvt::InfiniteFuture();
  if (word == "infinite-past") *t = olvt::InfinitePast();
  return word == "infinite-future" || word == "infinite-past";
}

// The model's answer against ParseTime's, where the model has one.
void CheckAgainstModel(const std::string& format, std::string_view input,
                       bool parsed, olvt::Time t, const std::string& err) {
  using olvt::time_internal::ModelResult;
  const ModelResult want =
      olvt::time_internal::ModelParse(format, std::string(input));
  if (want.outcome == ModelResult::kNotModelled) return;
  const bool agrees = want.outcome == ModelResult::kTime
                          ? parsed && t == olvt::FromUnixSeconds(want.seconds)
                          : !parsed && err == "Out-of-range field";
  if (agrees) return;
  olvt_fuzz::ReportDisagreement(
      "format: " + format + "\ninput: " + std::string(input) + "\nours: " +
      (parsed ? olvt::FormatTime(olvt::RFC3339_full, t, olvt::UTCTimeZone())
              : err) +
      "\nmodel: " +
      (want.outcome == ModelResult::kTime
           ? olvt::FormatTime(olvt::RFC3339_full,
                              olvt::FromUnixSeconds(want.seconds),
                              olvt::UTCTimeZone())
           : std::string("Out-of-range field")) +
      "\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = all.find('\n');
  const std::string format = nl == std::string_view::npos
                                 ? olvt::RFC3339_full
                                 : std::string(all.substr(0, nl));
  const std::string_view input =
      nl == std::string_view::npos ? all : all.substr(nl + 1);
  const olvt::TimeZone utc = olvt::UTCTimeZone();

  olvt::Time t = olvt::UnixEpoch() + olvt::Nanoseconds(7);
  std::string err;
  const bool parsed = olvt::ParseTime(format, input, utc, &t, &err);
  if (format == olvt::RFC3339_full || format == olvt::RFC3339_sec) {
    olvt::Time engine_t = olvt::UnixEpoch() + olvt::Nanoseconds(7);
    std::string engine_err;
    Check(olvt::ParseTime(" " + format, input, utc, &engine_t, &engine_err) ==
          parsed);
    Check(engine_t == t);
    Check(parsed || engine_err == err);
  }
  olvt::Time infinite;
  if (IsInfiniteText(input, &infinite)) Check(parsed && t == infinite);
  CheckAgainstModel(format, input, parsed, t, err);
  if (!parsed) {
    Check(IsParserMessage(err));
    Check(t == olvt::UnixEpoch() + olvt::Nanoseconds(7));  // untouched
    return 0;
  }
  // A format renders at most a few dozen characters per character of it
  // in the "C" locale, and a conversion handed to strftime at most twice
  // its width beyond that (a width such as "%1985e" pads to the width;
  // glibc's %z pads its digits to the width and then the whole), all of
  // it kept whatever its length. Formats that ask for more than a few MiB
  // of padding are not rendered, to keep the run's memory small.
  const std::size_t widths = SumOfWidths(format);
  if (widths > kMaxWidths) return 0;
  const std::string text = olvt::FormatTime(format, t, utc);
  Check(text.size() <= 32 * format.size() + 32 + 2 * widths);
  if (format == olvt::RFC3339_full) {
    // In UTC the offset is +00:00, so RFC 3339 text holds all of t.
    const std::string canonical = olvt::FormatTime(olvt::RFC3339_full, t, utc);
    olvt::Time back;
    Check(olvt::ParseTime(olvt::RFC3339_full, canonical, utc, &back, &err));
    Check(back == t);
  }
  return 0;
}
