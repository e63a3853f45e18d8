// A tour of Olvet as an application uses it: a command-line program whose
// options are Olvet flags, which logs through Olvet's logging and prints one
// line per public component, using public headers and targets only.
//
//   olvt_tour                      every block, the time in UTC
//   olvt_tour --zone=Asia/Tokyo    the time block in another zone
//   olvt_tour --v=1 --threads=8    verbose log lines, eight threads
//   olvt_tour --help               the tour's flags

#include <execinfo.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <numeric>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "olvt/base/leak_check.h"
#include "olvt/base/log_severity.h"
#include "olvt/base/span.h"
#include "olvt/base/thread_annotations.h"
#include "olvt/container/inlined_vector.h"
#include "olvt/crc/crc32c.h"
#include "olvt/debugging/failure_signal_handler.h"
#include "olvt/debugging/stacktrace.h"
#include "olvt/debugging/symbolize.h"
#include "olvt/flags/flag.h"
#include "olvt/flags/parse.h"
#include "olvt/flags/reflection.h"
#include "olvt/flags/usage.h"
#include "olvt/flags/usage_config.h"
#include "olvt/functional/function_ref.h"
#include "olvt/hash/hash.h"
#include "olvt/log/flags.h"
#include "olvt/log/globals.h"
#include "olvt/log/initialize.h"
#include "olvt/log/log.h"
#include "olvt/log/log_entry.h"
#include "olvt/log/log_sink.h"
#include "olvt/numeric/int128.h"
#include "olvt/profiling/hashtable_profiler.h"
#include "olvt/random/discrete_distribution.h"
#include "olvt/random/gaussian_distribution.h"
#include "olvt/random/random.h"
#include "olvt/random/seed_sequences.h"
#include "olvt/status/status.h"
#include "olvt/status/statusor.h"
#include "olvt/strings/ascii.h"
#include "olvt/strings/cord.h"
#include "olvt/strings/match.h"
#include "olvt/strings/numbers.h"
#include "olvt/strings/str_cat.h"
#include "olvt/strings/str_format.h"
#include "olvt/strings/str_join.h"
#include "olvt/strings/str_split.h"
#include "olvt/synchronization/barrier.h"
#include "olvt/synchronization/blocking_counter.h"
#include "olvt/synchronization/condvar.h"
#include "olvt/synchronization/mutex.h"
#include "olvt/synchronization/notification.h"
#include "olvt/time/civil_time.h"
#include "olvt/time/clock.h"
#include "olvt/time/time.h"

OLVT_FLAG(std::string, zone, "UTC",
          "the time zone the time block shows the current time in, such as "
          "Europe/Paris");
OLVT_FLAG(int, threads, 4, "how many threads the synchronization block runs");

// The logging flags are not registered by name in this build, so the tour
// offers its own --v and hands the value to the logging flag FLAGS_v.
namespace tour {
OLVT_FLAG(int, v, 0, "show the tour's verbose log lines up to this level");
}  // namespace tour

namespace {

// Counts the records logged with .ToSinkAlso(&sink).
class CountingSink : public olvt::LogSink {
 public:
  void Send(const olvt::LogEntry& entry) override {
    if (entry.log_severity() == olvt::LogSeverity::kInfo) ++infos;
  }
  int infos = 0;
};

// A stack unwinder built on the C library's backtrace(): Olvet captures no
// frames until the application installs one.
int BacktraceUnwinder(void** pcs, int* sizes, int limit, int skip, const void*,
                      int* dropped) {
  void* all[64];
  const int first = skip + 1;  // this unwinder's own frame, then `skip`
  const int found = backtrace(all, limit + first < 64 ? limit + first : 64);
  int n = 0;
  for (; n < limit && first + n < found; ++n) {
    pcs[n] = all[first + n];
    if (sizes != nullptr) sizes[n] = 0;
  }
  if (dropped != nullptr) *dropped = 0;
  return n;
}

int SumOf(olvt::Span<const int> values) {
  return std::accumulate(values.begin(), values.end(), 0);
}

void ForEachSquare(int n, olvt::FunctionRef<void(int)> visit) {
  for (int i = 1; i <= n; ++i) visit(i * i);
}

// An operation that can fail: the port of a "host:port" text.
olvt::StatusOr<int> ParsePort(std::string_view address) {
  const std::vector<std::string_view> parts = olvt::StrSplit(address, ':');
  int port = 0;
  if (parts.size() != 2 || !olvt::SimpleAtoi(parts[1], &port) || port <= 0 ||
      port > 65535) {
    olvt::Status error = olvt::InvalidArgumentError(
        olvt::StrCat("no port in \"", address, "\""));
    error.SetPayload("type.example/address", olvt::Cord(address));
    return error;
  }
  return port;
}

}  // namespace

int main(int argc, char* argv[]) {
  olvt::SetProgramUsageMessage(
      "A tour of Olvet: one line per public component.\n"
      "Usage: olvt_tour [--zone=NAME] [--threads=N] [--v=LEVEL]");
  // --help lists by default only the flags of files named after the
  // program (olvt_tour.cc, ...), so the tour lists those of this file. A
  // flag records the path its compiler was given, which here is absolute
  // and the build machine's; the help names the file from the source
  // tree's root instead, as the reader knows it.
  olvt::FlagsUsageConfig usage;
  usage.help_filter = [](std::string_view file) {
    return olvt::EndsWith(file, "tour.cc");
  };
  usage.helpshort_filter = usage.help_filter;
  usage.filename_normalizer = [](std::string_view file) {
    const size_t at = file.rfind("examples/");
    if (at != std::string_view::npos && (at == 0 || file[at - 1] == '/')) {
      file.remove_prefix(at);
    }
    while (!file.empty() && file.front() == '/') file.remove_prefix(1);
    return std::string(file);
  };
  olvt::SetFlagsUsageConfig(usage);
  const std::vector<char*> args = olvt::ParseCommandLine(argc, argv);

  olvt::SetFlag(&FLAGS_v, olvt::GetFlag(tour::FLAGS_v));
  olvt::InitializeLog();
  // From here on only ERROR and above would reach standard error, but a
  // command-line tool shows its INFO and WARNING records (and the VLOG
  // lines that --v turns on) too. The logging flags are not command-line
  // flags in this build, so no --stderrthreshold can ask for that: the
  // program lowers the threshold itself.
  olvt::SetStderrThreshold(olvt::LogSeverityAtLeast::kInfo);
  CountingSink sink;
  OLVT_LOG(INFO).ToSinkAlso(&sink) << "the tour starts with " << args.size() - 1
                                   << " positional argument(s)";
  OLVT_VLOG(1).ToSinkAlso(&sink)
      << "verbose lines are on (--v=" << olvt::GetFlag(tour::FLAGS_v) << ")";

  // base: severities print by name; a Span views any array.
  {
    const int values[] = {1, 2, 3, 4};
    std::cout << "base: severities " << olvt::LogSeverity::kInfo << ' '
              << olvt::LogSeverity::kWarning << ' ' << olvt::LogSeverity::kError
              << ' ' << olvt::LogSeverity::kFatal << ", a span of 4 sums to "
              << SumOf(values) << ", leak checker "
              << (olvt::LeakCheckerIsActive() ? "on" : "off") << '\n';
  }

  // container: a vector that keeps its first four elements in the object.
  {
    olvt::InlinedVector<std::string, 4> words = {"kept", "inside", "the"};
    words.push_back("object");
    const bool inline_at_four = words.capacity() == 4;
    words.push_back("then on the heap");
    std::cout << "container: InlinedVector of " << words.size()
              << " words, inline at four: " << (inline_at_four ? "yes" : "no")
              << '\n';
  }

  // crc: checksums of pieces combine without reading the pieces again.
  {
    const olvt::crc32c_t hello = olvt::ComputeCrc32c("hello, ");
    const olvt::crc32c_t world = olvt::ComputeCrc32c("world");
    std::cout << "crc: CRC-32C of \"hello, world\" from its pieces "
              << olvt::ConcatCrc32c(hello, world, 5) << ", whole "
              << olvt::ComputeCrc32c("hello, world") << '\n';
  }

  // debugging: stack capture through the unwinder installed here, and a
  // report on standard error should the process die of a signal.
  {
    olvt::SetStackUnwinder(&BacktraceUnwinder);
    void* pcs[32];
    const int frames = olvt::GetStackTrace(pcs, 32, 0);
    char name[128];
    const bool named = frames > 0 && olvt::Symbolize(pcs[0], name, sizeof name);
    olvt::FailureSignalHandlerOptions options;
    options.alarm_seconds = 5;
    olvt::InstallFailureSignalHandler(options);
    std::cout << "debugging: " << frames << " frames captured through "
              << "backtrace(), symbol names "
              << (named ? "found" : "not available here")
              << ", failure-signal handler installed\n";
  }

  // flags: reflection over the flags the command line was parsed into.
  {
    const olvt::CommandLineFlag* zone = olvt::FindCommandLineFlag("zone");
    OLVT_CHECK(zone != nullptr) << "the tour defines --zone";
    std::vector<std::string> set;
    for (const auto& [name, flag] : olvt::GetAllFlags()) {
      if (flag->CurrentValue() != flag->DefaultValue()) {
        set.push_back(olvt::StrCat(name, "=", flag->CurrentValue()));
      }
    }
    std::sort(set.begin(), set.end());
    std::cout << "flags: --zone defaults to " << zone->DefaultValue()
              << ", set on this command line: "
              << (set.empty() ? "none" : olvt::StrJoin(set, " ")) << '\n';
  }

  // functional: a callback parameter that owns nothing.
  {
    int sum = 0;
    ForEachSquare(4, [&sum](int square) { sum += square; });
    std::cout << "functional: the squares of 1 to 4, visited through a "
              << "FunctionRef, sum to " << sum << '\n';
  }

  // hash: equal values hash alike, whatever form they take (the values
  // themselves change from run to run).
  {
    const std::pair<std::string, int> where = {"tour.cc", 42};
    const bool same = olvt::Hash<std::pair<std::string, int>>{}(where) ==
                      olvt::HashOf(std::string_view("tour.cc"), 42);
    std::cout << "hash: a (file, line) pair hashes "
              << (same ? "the same as" : "unlike") << " HashOf its parts\n";
  }

  // log: the records above went to standard error and, named in their
  // statements, to the sink too; a failed check would end the process.
  {
    OLVT_CHECK_EQ(olvt::StrCat(2 + 2), "4");
    std::cout << "log: " << sink.infos << " INFO record(s) sent to standard "
              << "error and to a sink (--v=1 adds one)\n";
  }

  // numeric: 128-bit arithmetic and its decimal text.
  {
    const olvt::uint128 big = olvt::MakeUint128(1, 0) * 1000;
    std::cout << "numeric: 2^64 * 1000 = " << big << ", its high word "
              << olvt::Uint128High64(big) << '\n';
  }

  // profiling: the sampled hash tables as one protocol-buffer profile.
  {
    olvt::StatusOr<std::string> profile = olvt::MarshalHashtableProfile();
    OLVT_CHECK(profile.ok()) << profile.status();
    std::cout << "profiling: a hash-table profile of " << profile->size()
              << " bytes (table sampling is compiled out here)\n";
  }

  // random: a generator seeded from OS entropy, and two distributions.
  {
    olvt::BitGen gen(olvt::MakeSeedSeq());
    olvt::discrete_distribution<int> loaded_die({1, 1, 1, 1, 1, 5});
    olvt::gaussian_distribution<double> height(170.0, 8.0);
    std::cout << "random: a loaded die rolls " << loaded_die(gen) + 1
              << ", a height of " << olvt::StrFormat("%.1f", height(gen))
              << " cm\n";
  }

  // status: a value or an error that explains itself, payload included.
  {
    const olvt::StatusOr<int> good = ParsePort("example.org:8080");
    const olvt::StatusOr<int> bad = ParsePort("example.org");
    std::cout << "status: port " << good.value_or(-1) << ", then "
              << bad.status() << '\n';
  }

  // strings: splitting, trimming, joining and type-safe printf.
  {
    std::vector<std::string_view> fields =
        olvt::StrSplit("alpha, beta,,gamma", ',', olvt::SkipEmpty());
    for (std::string_view& f : fields) f = olvt::StripAsciiWhitespace(f);
    std::cout << "strings: " << olvt::StrJoin(fields, "|") << ", "
              << olvt::StrFormat("%-6s|%6.2f%%|%#x", "disk", 73.456, 48879)
              << ", " << olvt::StrCat(olvt::Hex(255, olvt::kZeroPad4)) << '\n';
  }

  // cord: a rope of pieces, the large one shared rather than copied.
  {
    olvt::Cord cord("header;");
    cord.Append(std::string(4000, 'x'));
    cord.Append(olvt::Cord(";trailer"));
    cord.Prepend("<");
    const olvt::Cord body = cord.Subcord(8, 4000);
    olvt::crc32c_t crc{0};
    cord.ForEachChunk([&crc](std::string_view chunk) {
      crc = olvt::ExtendCrc32c(crc, chunk);
    });
    cord.SetExpectedChecksum(static_cast<uint32_t>(crc));
    const bool all_x = body == olvt::Cord(std::string(4000, 'x'));
    std::cout << "cord: " << cord.size() << " bytes in pieces, a cut of "
              << body.size() << (all_x ? " x's" : " other bytes") << ", "
              << (cord.Compare(body) < 0 ? "before" : "after")
              << " its cut, CRC-32C " << crc << " kept as expected: "
              << (cord.ExpectedChecksum() == static_cast<uint32_t>(crc) ? "yes"
                                                                        : "no")
              << '\n';
  }

  // synchronization: workers wait for the start, count under the mutex and
  // wait on a condition variable to be released; main waits on a Condition
  // for the count and releases them; they meet at the barrier and report
  // done.
  {
    const int n = std::max(1, olvt::GetFlag(FLAGS_threads));
    struct Tally {
      olvt::Mutex mu;
      olvt::CondVar released_cv;
      int counted OLVT_GUARDED_BY(mu) = 0;
      bool released OLVT_GUARDED_BY(mu) = false;
      int goal = 0;
      bool Reached() const OLVT_EXCLUSIVE_LOCKS_REQUIRED(mu) {
        return counted == goal;
      }
    } tally;
    tally.goal = 1000 * n;
    int last = -1;
    olvt::Notification start;
    olvt::Barrier barrier(n);
    olvt::BlockingCounter done(n);
    std::vector<std::thread> workers;
    for (int i = 0; i < n; ++i) {
      workers.emplace_back([&, i] {
        start.WaitForNotification();
        {
          olvt::MutexLock lock(&tally.mu);
          tally.counted += 1000;
          while (!tally.released) tally.released_cv.Wait(&tally.mu);
        }
        if (barrier.Block()) last = i;
        done.DecrementCount();
      });
    }
    start.Notify();
    tally.mu.LockWhen(olvt::Condition(&tally, &Tally::Reached));
    const int total = tally.counted;
    tally.released = true;
    tally.released_cv.SignalAll();
    tally.mu.unlock();
    done.Wait();
    for (std::thread& t : workers) t.join();
    OLVT_VLOG(1) << "thread " << last << " left the barrier last";
    std::cout << "synchronization: " << n << " threads counted to " << total
              << " under a Mutex, released by a CondVar, met at a Barrier,"
              << " one left it last\n";
  }

  // time: the current time in the zone that --zone names.
  {
    olvt::TimeZone zone;
    const std::string name = olvt::GetFlag(FLAGS_zone);
    if (!olvt::LoadTimeZone(name, &zone)) {
      OLVT_LOG(WARNING) << "no zone data for " << name << ": using UTC";
    }
    const olvt::Time now = olvt::Now();
    const olvt::CivilDay today(zone.At(now).civil);
    const olvt::Duration left =
        zone.At(olvt::CivilSecond(today + 1)).before - now;
    const bool weekend = olvt::GetWeekday(today) == olvt::Weekday::saturday ||
                         olvt::GetWeekday(today) == olvt::Weekday::sunday;
    std::cout << "time: now "
              << olvt::FormatTime("%Y-%m-%d %H:%M %Z, a %A", now, zone)
              << " in " << zone.name() << (weekend ? " (weekend), " : ", ")
              << olvt::FormatDuration(olvt::Trunc(left, olvt::Minutes(1)))
              << " to midnight\n";
  }

  OLVT_LOG(INFO) << "the tour ends";
  return 0;
}
