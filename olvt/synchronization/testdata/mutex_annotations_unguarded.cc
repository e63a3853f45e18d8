// A write without the lock, which the analysis must reject.

#include "olvt/base/thread_annotations.h"
#include "olvt/synchronization/mutex.h"

class Counter {
 public:
  void Add(int n) { count_ += n; }

 private:
  olvt::Mutex mu_;
  int count_ OLVT_GUARDED_BY(mu_) = 0;
};

int main() {
  Counter c;
  c.Add(1);
}
