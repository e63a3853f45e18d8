// Annotated use of Mutex that clang's thread-safety analysis accepts: every
// guard and lock call tells the analysis what it holds.

#include "olvt/base/thread_annotations.h"
#include "olvt/synchronization/mutex.h"

class Counter {
 public:
  void Add(int n) {
    olvt::MutexLock l(&mu_);
    count_ += n;
  }
  int Read() {
    olvt::ReaderMutexLock l(&mu_);
    return count_;
  }
  bool TryAdd() {
    if (!mu_.try_lock()) return false;
    ++count_;
    mu_.unlock();
    return true;
  }
  void WaitPositive() {
    olvt::MutexLock l(&mu_, olvt::Condition(this, &Counter::Positive));
    --count_;
  }
  void WaitSignal() {
    olvt::MutexLock l(&mu_);
    while (count_ == 0) cv_.Wait(&mu_);
  }
  void Locked() OLVT_EXCLUSIVE_LOCKS_REQUIRED(mu_) { mu_.AssertHeld(); }

 private:
  bool Positive() const OLVT_SHARED_LOCKS_REQUIRED(mu_) { return count_ > 0; }

  olvt::Mutex mu_;
  olvt::CondVar cv_;
  int count_ OLVT_GUARDED_BY(mu_) = 0;
};

int main() {
  Counter c;
  c.Add(1);
  return c.Read() + (c.TryAdd() ? 0 : 1);
}
