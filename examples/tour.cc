// A short tour of what Olvet offers so far, one block per area, written as
// an application would use each library.

#include <execinfo.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "olvt/base/internal/call_once.h"
#include "olvt/base/internal/cycleclock.h"
#include "olvt/base/internal/low_level_alloc.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/spinlock.h"
#include "olvt/base/internal/strerror.h"
#include "olvt/base/internal/sysinfo.h"
#include "olvt/base/log_severity.h"
#include "olvt/container/inlined_vector.h"
#include "olvt/crc/crc32c.h"
#include "olvt/debugging/failure_signal_handler.h"
#include "olvt/debugging/internal/demangle.h"
#include "olvt/debugging/internal/examine_stack.h"
#include "olvt/debugging/internal/vdso_support.h"
#include "olvt/debugging/stacktrace.h"
#include "olvt/hash/hash.h"
#include "olvt/numeric/int128.h"
#include "olvt/profiling/internal/exponential_biased.h"
#include "olvt/random/random.h"
#include "olvt/strings/charconv.h"
#include "olvt/strings/str_cat.h"
#include "olvt/strings/str_format.h"
#include "olvt/strings/str_split.h"
#include "olvt/synchronization/internal/graphcycles.h"
#include "olvt/time/clock.h"
#include "olvt/time/internal/chrn/civil_time.h"
#include "olvt/time/internal/chrn/time_zone_fixed.h"
#include "olvt/time/internal/chrn/time_zone_posix.h"
#include "olvt/time/time.h"

namespace bi = olvt::base_internal;

int main() {
  std::cout << "Severities:";
  for (olvt::LogSeverity s :
       {olvt::LogSeverity::kInfo, olvt::LogSeverity::kWarning,
        olvt::LogSeverity::kError, olvt::LogSeverity::kFatal,
        static_cast<olvt::LogSeverity>(7)}) {
    std::cout << ' ' << s;
  }
  std::cout << "\nThresholds: " << olvt::LogSeverityAtLeast::kWarning << ' '
            << olvt::LogSeverityAtLeast::kInfinity << ' '
            << olvt::LogSeverityAtMost::kNegativeInfinity << '\n';

  std::cout << "CPUs: " << bi::NumCPUs() << '\n'
            << "Nominal CPU frequency: " << bi::NominalCPUFrequency() << " Hz\n"
            << "Cycle clock: " << bi::CycleClock::Frequency()
            << " ticks per second\n"
            << "Thread id: " << bi::GetCachedTID() << '\n';

  // Four threads count to 100000 under one spin lock; the first thread to
  // arrive also announces itself, exactly once.
  static bi::SpinLock lock(bi::kSchedKernelOnly);
  static std::atomic<uint32_t> announce_once;
  long counter = 0;
  const int64_t start = bi::CycleClock::Now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counter] {
      bi::LowLevelCallOnce(&announce_once, bi::kSchedKernelOnly, [] {
        std::cout << "First counting thread: " << bi::GetCachedTID() << '\n';
      });
      for (int i = 0; i < 25000; ++i) {
        bi::SpinLockHolder holder(&lock);
        ++counter;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const double ms =
      (bi::CycleClock::Now() - start) / bi::CycleClock::Frequency() * 1e3;
  std::cout << "Counted to " << counter << " under a SpinLock in " << ms
            << " ms\n"
            << std::flush;

  OLVT_RAW_LOG(INFO, "a raw log line from thread %d",
               static_cast<int>(bi::GetCachedTID()));

  // The vDSO the kernel maps into every process, read as an ELF image.
  {
    namespace di = olvt::debugging_internal;
    di::VDSOSupport vdso;
    int symbols = 0;
    for (const di::VDSOSupport::SymbolInfo& s : vdso) symbols += s.name[0] != 0;
    std::cout << "vDSO symbols: " << symbols << ", running on CPU "
              << di::GetCPU() << '\n';
  }

  // Memory for code that must not call malloc (here a signal-safe arena),
  // an errno text that leaves errno alone, and a few sampling strides.
  {
    using bi::LowLevelAlloc;
    LowLevelAlloc::Arena* arena =
        LowLevelAlloc::NewArena(LowLevelAlloc::kSignalSafeArena);
    auto* text = static_cast<char*>(LowLevelAlloc::AllocWithArena(64, arena));
    std::snprintf(text, 64, "%s", bi::StrError(ENOENT).c_str());
    std::cout << "From a signal-safe arena: " << text << '\n';
    LowLevelAlloc::Free(text);
    std::cout << "Arena deleted: " << std::boolalpha
              << LowLevelAlloc::DeleteArena(arena) << '\n';
    olvt::profiling_internal::ExponentialBiased strides;
    std::cout << "Sampling strides of mean 100:";
    for (int i = 0; i < 5; ++i) std::cout << ' ' << strides.GetStride(100);
    std::cout << '\n';
  }

  // Civil times normalise as they are built and step by their own unit; a
  // POSIX rule tells when daylight time starts.
  {
    namespace chrn = olvt::time_internal::chrn;
    const chrn::civil_day leap_day(2024, 2, 29);
    std::cout << "A year after " << leap_day << " is " << leap_day + 365
              << ", a " << chrn::get_weekday(leap_day + 365) << '\n'
              << "2024-02-31 normalises to " << chrn::civil_day(2024, 2, 31)
              << '\n'
              << "Fixed zone of +05:30: "
              << chrn::FixedOffsetToName(chrn::seconds(19800)) << " ("
              << chrn::FixedOffsetToAbbr(chrn::seconds(19800)) << ")\n";
    chrn::PosixTimeZone us;
    if (chrn::ParsePosixSpec("EST5EDT,M3.2.0,M11.1.0", &us)) {
      const chrn::civil_second jan1(2024, 1, 1);
      const int wd = chrn::ToPosixWeekday(chrn::get_weekday(jan1));
      std::cout << "US daylight time in 2024 starts at local "
                << jan1 +
                       chrn::TransitionOffsetInYear(true, wd, us.daylight_start)
                << '\n';
    }
  }

  {
    // Random numbers: a generator seeded from OS entropy, and the discrete
    // and Gaussian distributions drawing from it.
    olvt::BitGen gen;
    olvt::discrete_distribution<int> loaded_die({1, 1, 1, 1, 1, 5});
    olvt::gaussian_distribution<double> height(170.0, 8.0);
    std::cout << "Random: bits " << std::hex << gen() << std::dec
              << ", loaded die " << loaded_die(gen) + 1 << ", height "
              << height(gen) << " cm\n";
  }

  // Durations print in their shortest form; instants convert to Unix counts.
  {
    const olvt::Duration timeout =
        olvt::Hours(1) + olvt::Minutes(30) + olvt::Milliseconds(250);
    const olvt::Time now = olvt::Now();
    std::cout << "A timeout: " << olvt::FormatDuration(timeout) << " ("
              << olvt::ToInt64Milliseconds(timeout) << " ms)\n"
              << "Now: " << olvt::ToUnixSeconds(now) << " s, "
              << olvt::ToUnixNanos(now) << " ns since the Unix epoch\n";
  }

  // Time zones: an instant in a named zone, a local time that the spring
  // change skips, and RFC 3339 text read back.
  {
    olvt::TimeZone nyc;
    if (!olvt::LoadTimeZone("America/New_York", &nyc)) {
      std::cout << "No zone data for America/New_York: using UTC\n";
    }
    const olvt::Time change = olvt::FromUnixSeconds(1710054000);
    std::cout << "In " << nyc.name() << ": " << olvt::FormatTime(change, nyc)
              << '\n';
    const olvt::TimeZone::CivilMapping m =
        nyc.At(olvt::CivilSecond(2024, 3, 10, 2, 30, 0));
    std::cout << "2024-03-10 02:30 there is "
              << (m.kind == olvt::TimeZone::CivilMapping::kSkipped
                      ? "skipped"
                      : "a real time")
              << '\n';
    olvt::Time parsed;
    std::string err;
    if (olvt::ParseTime(olvt::RFC3339_full, "1985-04-12T23:20:50.52Z", &parsed,
                        &err)) {
      std::cout << "1985-04-12T23:20:50.52Z is " << olvt::ToUnixMillis(parsed)
                << " ms after the epoch\n";
    }
  }

  // Exact parsing of a price and a 128-bit product of it, in cents.
  {
    const char price[] = "1234.56";
    double value = 0;
    olvt::from_chars(price, price + sizeof(price) - 1, value);
    const olvt::uint128 cents =
        olvt::uint128(static_cast<uint64_t>(value * 100 + 0.5)) *
        olvt::MakeUint128(1, 0);
    std::cout << "Parsed " << price << " as " << value
              << "; times 2^64 cents: " << cents << '\n';
  }

  // Values hash alike within this process, whatever form they take (the
  // values themselves change from run to run).
  {
    const std::pair<std::string, int> where = {"tour.cc", 42};
    const size_t a = olvt::Hash<std::pair<std::string, int>>{}(where);
    const size_t b = olvt::HashOf(std::string_view("tour.cc"), 42);
    std::cout << "Hash of a (file, line) pair: " << std::hex << a << std::dec
              << (a == b ? ", the same as HashOf its parts" : ", a mismatch")
              << '\n';
  }

  // CRC-32C checksums of pieces combine without reading the pieces again.
  {
    const olvt::crc32c_t hello = olvt::ComputeCrc32c("hello, ");
    const olvt::crc32c_t world = olvt::ComputeCrc32c("world");
    std::cout << "CRC-32C of \"hello, world\" from its two pieces: "
              << olvt::ConcatCrc32c(hello, world, 5)
              << ", computed whole: " << olvt::ComputeCrc32c("hello, world")
              << '\n';
  }

  // A lock-order graph: once a is taken before b, taking a while holding b
  // would close a cycle, and the graph says so.
  {
    namespace si = olvt::synchronization_internal;
    int lock_a = 0, lock_b = 0;
    si::GraphCycles order;
    const si::GraphId a = order.GetId(&lock_a);
    const si::GraphId b = order.GetId(&lock_b);
    const bool first = order.InsertEdge(a, b);
    const bool reverse = order.InsertEdge(b, a);
    si::GraphId path[2];
    std::cout << "Lock order a->b accepted: " << first
              << ", b->a accepted: " << reverse << ", path a to b has "
              << order.FindPath(a, b, 2, path) << " locks\n";
  }

  // Stack traces come from an unwinder that the application installs, here
  // one built on the C library's backtrace(); stack dumps go to a writer of
  // the caller's. The failure-signal handler then reports fatal signals,
  // with the failing thread's stack, on standard error before the process
  // dies (this tour does not fault, so it stays silent).
  {
    void* warm_up[1];
    backtrace(warm_up, 1);  // its first call allocates: not in a handler
    olvt::SetStackUnwinder([](void** pcs, int* sizes, int limit, int skip,
                              const void*, int* dropped) {
      void* all[80];
      const int first = skip + 1;  // this unwinder's own frame, then skip
      const int found = backtrace(all, limit + first < 80 ? limit + first : 80);
      int n = 0;
      for (; n < limit && first + n < found; ++n) {
        pcs[n] = all[first + n];
        if (sizes != nullptr) sizes[n] = 0;
      }
      if (dropped != nullptr) *dropped = 0;
      return n;
    });
    void* pcs[32];
    std::cout << "Frames above main's block: "
              << olvt::GetStackTrace(pcs, 32, 0) << "; the first two:\n"
              << std::flush;
    olvt::debugging_internal::DumpStackTrace(
        0, 2, false, [](const char* line, void*) { std::fputs(line, stdout); },
        nullptr);
    olvt::FailureSignalHandlerOptions options;
    options.alarm_seconds = 5;
    olvt::InstallFailureSignalHandler(options);
    std::cout << "Failure-signal handler installed for SIGSEGV, SIGABRT, ...\n";
  }

  // Symbol names as a stack dump would show them, demangled into a fixed
  // buffer without allocating: a C++ name and a Rust v0 name.
  for (const char* mangled :
       {"_ZNSt6vectorIiSaIiEE9push_backERKi", "_RNvC7mycrate3foo"}) {
    char name[128];
    if (olvt::debugging_internal::Demangle(mangled, name, sizeof name)) {
      std::cout << mangled << " is " << name << '\n';
    }
  }

  // A vector that keeps its first four elements inside the object.
  {
    olvt::InlinedVector<std::string, 4> words = {"inline", "until", "four"};
    words.push_back("elements");
    const bool still_inline = words.capacity() == 4;
    words.push_back("then the heap");
    std::cout << "InlinedVector: " << words.size()
              << " words, inline at four: " << (still_inline ? "yes" : "no")
              << ", capacity now " << words.capacity() << '\n';
  }

  // Splitting a list and building a line from its pieces in one allocation.
  {
    const std::vector<std::string_view> fields =
        olvt::StrSplit("alpha,beta,,gamma", ',', olvt::SkipEmpty());
    std::string line = olvt::StrCat(fields.size(), " fields, first ", fields[0],
                                    ", ratio ", 2.0 / 3);
    olvt::StrAppend(&line, ", mask ", olvt::Hex(255, olvt::kZeroPad4));
    std::cout << "Text: " << line << '\n';
  }

  // Type-safe printf: the argument types are checked against the format.
  {
    const std::string report = olvt::StrFormat(
        "%-8s|%6.2f%%|%#x|%v", "disk", 73.456, 48879, olvt::uint128(1) << 100);
    std::cout << "StrFormat: " << report << '\n';
  }
  return 0;
}
