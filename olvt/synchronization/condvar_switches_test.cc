// A Signal made under the mutex hands the waiter to the mutex, so the
// waiter sleeps once per hand-off, where std::condition_variable (glibc)
// wakes the waiter, which then finds the mutex still held and sleeps again.
//
// The same ping-pong runs on both, with the signaller keeping the mutex for
// a while (a millisecond, longer than a wake-up takes on a busy machine)
// after each signal; the voluntary context switches of the two threads
// (getrusage RUSAGE_THREAD, ru_nvcsw) are counted and compared.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "gtest/gtest.h"
#include "olvt/synchronization/mutex.h"
#include "olvt/time/testing/voluntary_switches.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using time_internal::VoluntarySwitches;

constexpr int kRounds = 300;

// Busy for about `us` microseconds, without sleeping.
void Hold(int us) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  while (std::chrono::steady_clock::now() < end) {
  }
}

// Two threads take turns; each, on its turn, passes the turn back with a
// signal under the mutex and holds the mutex on a little longer. `Round`
// (me, turn) plays one turn; the voluntary switches of both threads are
// summed.
template <typename Round>
long PingPongSwitches(Round round) {
  std::atomic<long> switches{0};
  int turn = 0;  // guarded by the mutex that `round` uses
  auto player = [&](int me) {
    const long before = VoluntarySwitches();
    for (int i = 0; i < kRounds; ++i) round(me, turn);
    switches += VoluntarySwitches() - before;
  };
  std::thread a(player, 0);
  std::thread b(player, 1);
  a.join();
  b.join();
  return switches.load();
}

TEST(CondVarSwitches, SignalUnderTheMutexSwitchesLessThanStd) {
  Mutex mu;
  CondVar cv;
  const long ours = PingPongSwitches([&](int me, int& turn) {
    MutexLock l(&mu);
    while (turn != me) cv.Wait(&mu);
    turn = 1 - me;
    cv.Signal();
    Hold(1000);
  });

  std::mutex std_mu;
  std::condition_variable std_cv;
  const long peer = PingPongSwitches([&](int me, int& turn) {
    std::unique_lock<std::mutex> l(std_mu);
    while (turn != me) std_cv.wait(l);
    turn = 1 - me;
    std_cv.notify_one();
    Hold(1000);
  });

  printf(
      "voluntary switches over %d hand-offs: CondVar %ld, "
      "std::condition_variable %ld\n",
      2 * kRounds, ours, peer);
  EXPECT_LT(ours, peer);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
