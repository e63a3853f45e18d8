// The failure-signal handler: installation for the seven fatal signals,
// the alternate signal stack, and the report written from inside the
// handler with stack buffers and raw writes only.

#include "olvt/debugging/failure_signal_handler.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "olvt/base/internal/errno_saver.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/sysinfo.h"
#include "olvt/debugging/internal/examine_stack.h"
#include "olvt/debugging/stacktrace.h"

// Naming anonymous mappings (Linux 5.17); older headers lack the constants.
#ifndef PR_SET_VMA
#define PR_SET_VMA 0x53564d41
#endif
#ifndef PR_SET_VMA_ANON_NAME
#define PR_SET_VMA_ANON_NAME 0
#endif

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// The alternate stack's size before rounding up to whole pages: well above
// the C library's SIGSTKSZ, since the report keeps its line buffers and the
// captured stack on it.
constexpr size_t kAlternateStackBytes = 65536;

// How long a thread that faults while another thread reports waits for
// that report before it dies.
constexpr int kOtherThreadWaitSeconds = 3;

// Frames a report shows at most.
constexpr int kReportFrames = 32;

// A thread's reports that may nest: the first, and one more for a fault
// inside it. A fault inside that one goes straight to the default action,
// so that a faulting unwinder or writer cannot recurse until the stack
// runs out.
constexpr int kMaxNestedReports = 2;

// Buffer sizes of the report's own lines.
constexpr int kCpuTextSize = 32;
constexpr int kHeaderLineSize = 96;

struct FailureSignalData {
  const int signo;
  const char* const as_string;
  struct sigaction previous_action;
};

FailureSignalData failure_signal_data[] = {
    {SIGSEGV, "SIGSEGV", {}}, {SIGILL, "SIGILL", {}},   {SIGFPE, "SIGFPE", {}},
    {SIGABRT, "SIGABRT", {}}, {SIGTERM, "SIGTERM", {}}, {SIGBUS, "SIGBUS", {}},
    {SIGTRAP, "SIGTRAP", {}},
};

FailureSignalHandlerOptions fsh_options;

// The kernel id of the first thread that entered the handler; 0 until then
// and never reset.
std::atomic<pid_t> failed_tid{0};

// Reports in progress on the thread in failed_tid (only that thread
// changes it).
std::atomic<int> reports_in_progress{0};

std::once_flag alternate_stack_once;

void OlvtFailureSignalHandler(int signo, siginfo_t*, void* ucontext);

FailureSignalData* FindSignalData(int signo) {
  for (FailureSignalData& data : failure_signal_data) {
    if (data.signo == signo) return &data;
  }
  return nullptr;
}

bool IsOurHandler(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 &&
         action.sa_sigaction == OlvtFailureSignalHandler;
}

void RaiseToDefaultHandler(int signo) {
  signal(signo, SIG_DFL);
  raise(signo);
}

// The alarm's action: a hung report ends in an abort with the default
// action, which the failure handler cannot intercept again.
void ImmediateAbortSignalHandler(int) { RaiseToDefaultHandler(SIGABRT); }

void SetUpAlternateStack() {
  const long page = sysconf(_SC_PAGESIZE);
  const size_t page_size = page > 0 ? static_cast<size_t>(page) : 4096;
  const size_t stack_size =
      (kAlternateStackBytes + page_size - 1) / page_size * page_size;
  void* const stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) {
    OLVT_RAW_LOG(FATAL, "mmap() for alternate signal stack failed");
  }
  stack_t sigstk;
  std::memset(&sigstk, 0, sizeof(sigstk));
  sigstk.ss_sp = stack;
  sigstk.ss_size = stack_size;
  sigstk.ss_flags = 0;
  if (sigaltstack(&sigstk, nullptr) != 0) {
    OLVT_RAW_LOG(FATAL, "sigaltstack() failed with errno=%d", errno);
  }
  // Kernels without anonymous-mapping names refuse this with EINVAL; the
  // name only helps someone reading /proc/<pid>/maps.
  prctl(PR_SET_VMA, PR_SET_VMA_ANON_NAME, stack, stack_size,
        "olvt-signalstack");
}

void InstallOneFailureHandler(FailureSignalData* data) {
  struct sigaction act;
  std::memset(&act, 0, sizeof(act));
  sigemptyset(&act.sa_mask);
  act.sa_flags |= SA_SIGINFO;
  // The handler re-raises its own signal, which must arrive at once.
  act.sa_flags |= SA_NODEFER;
  if (fsh_options.alternate_stack) {
    std::call_once(alternate_stack_once, SetUpAlternateStack);
    act.sa_flags |= SA_ONSTACK;
  }
  act.sa_sigaction = OlvtFailureSignalHandler;
  // An installation over our own handler would save the handler itself as
  // the action to chain to, and chaining would then report endlessly: keep
  // what the first installation saved (the default action at first).
  const struct sigaction earlier = data->previous_action;
  OLVT_RAW_CHECK(sigaction(data->signo, &act, &data->previous_action) == 0,
                 "sigaction() failed");
  if (IsOurHandler(data->previous_action)) data->previous_action = earlier;
}

void WriteToStderr(const char* text, void*) {
  raw_log_internal::AsyncSignalSafeWriteError(text, std::strlen(text));
}

void WriteToReportWriter(const char* text, void*) {
  fsh_options.report_writer(text);
}

// Sleeps the whole time, resuming after signals.
void SleepForSeconds(int seconds) {
  struct timespec remaining;
  remaining.tv_sec = seconds;
  remaining.tv_nsec = 0;
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

// The report's header line: the signal's name or number, the time and the
// CPU.
void FormatHeader(int signo, int cpu, char* header, size_t header_size) {
  char cpu_text[kCpuTextSize] = "";
  if (cpu != -1) std::snprintf(cpu_text, sizeof(cpu_text), " on cpu %d", cpu);
  const long now = static_cast<long>(time(nullptr));
  const char* const name = debugging_internal::FailureSignalToString(signo);
  if (name[0] != '\0') {
    std::snprintf(header, header_size, "*** %s received at time=%ld%s ***\n",
                  name, now, cpu_text);
  } else {
    std::snprintf(header, header_size,
                  "*** Signal %d received at time=%ld%s ***\n", signo, now,
                  cpu_text);
  }
}

// The stack part of the report, started from the signal context.
void WriteStack(void* ucontext, debugging_internal::StackDumpWriter writer) {
  void* stack[kReportFrames];
  int frame_sizes[kReportFrames];
  int dropped = 0;
  const int depth = internal_stacktrace::GetStackFramesWithContext(
      stack, nullptr, frame_sizes, kReportFrames, 1, ucontext, &dropped);
  debugging_internal::DumpPCAndFrameSizesAndStackTrace(
      debugging_internal::GetProgramCounter(ucontext), stack, frame_sizes,
      depth, dropped, fsh_options.symbolize, writer, nullptr);
}

// The header is formatted once per signal, so that standard error and the
// report writer get the same report even when the clock ticks between the
// two writes.
void WriteReport(const char* header, void* ucontext,
                 debugging_internal::StackDumpWriter writer) {
  writer(header, nullptr);
  WriteStack(ucontext, writer);
}

void OlvtFailureSignalHandler(int signo, siginfo_t*, void* ucontext) {
  // The interrupted code sees its errno again if the raised action returns.
  base_internal::ErrnoSaver errno_saver;
  const pid_t this_tid = base_internal::GetTID();
  pid_t previous_tid = 0;
  if (!failed_tid.compare_exchange_strong(previous_tid, this_tid,
                                          std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
    OLVT_RAW_LOG(ERROR,
                 "Signal %d raised at PC=%p while already in "
                 "OlvtFailureSignalHandler()",
                 signo, debugging_internal::GetProgramCounter(ucontext));
    if (previous_tid != this_tid) {
      // Another thread is reporting: give it time to finish, then die.
      SleepForSeconds(kOtherThreadWaitSeconds);
      RaiseToDefaultHandler(signo);
      return;
    }
  }
  if (reports_in_progress.load(std::memory_order_relaxed) >=
      kMaxNestedReports) {
    RaiseToDefaultHandler(signo);
    return;
  }
  reports_in_progress.fetch_add(1, std::memory_order_relaxed);

  const int cpu = sched_getcpu();

  struct sigaction saved_alarm_action;
  unsigned earlier_alarm = 0;
  const bool alarm_armed = fsh_options.alarm_seconds > 0;
  if (alarm_armed) {
    earlier_alarm = alarm(0);
    struct sigaction alarm_action;
    std::memset(&alarm_action, 0, sizeof(alarm_action));
    sigemptyset(&alarm_action.sa_mask);
    alarm_action.sa_handler = ImmediateAbortSignalHandler;
    sigaction(SIGALRM, &alarm_action, &saved_alarm_action);
    alarm(static_cast<unsigned>(fsh_options.alarm_seconds));
  }

  char header[kHeaderLineSize];
  FormatHeader(signo, cpu, header, sizeof(header));
  WriteReport(header, ucontext, WriteToStderr);
  if (fsh_options.report_writer != nullptr) {
    WriteReport(header, ucontext, WriteToReportWriter);
    fsh_options.report_writer(nullptr);
  }

  FailureSignalData* const data = FindSignalData(signo);
  if (fsh_options.chain_previous && data != nullptr) {
    sigaction(signo, &data->previous_action, nullptr);
    raise(signo);
  } else {
    RaiseToDefaultHandler(signo);
  }

  // The action raised above returned, so the process goes on: the alarm of
  // this report must not kill it later, and SIGALRM gets back its action
  // and any alarm the application had pending.
  if (alarm_armed) {
    alarm(0);
    sigaction(SIGALRM, &saved_alarm_action, nullptr);
    alarm(earlier_alarm);
  }
  reports_in_progress.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

void InstallFailureSignalHandler(const FailureSignalHandlerOptions& options) {
  fsh_options = options;
  for (FailureSignalData& data : failure_signal_data) {
    InstallOneFailureHandler(&data);
  }
}

namespace debugging_internal {

const char* FailureSignalToString(int signo) {
  const FailureSignalData* const data = FindSignalData(signo);
  return data != nullptr ? data->as_string : "";
}

}  // namespace debugging_internal

OLVT_NAMESPACE_END
}  // namespace olvt
