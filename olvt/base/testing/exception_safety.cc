// The replacement global operator new and delete behind
// exception_safety.h, and the countdowns that make allocations and
// Throwers fail on request.

#include "olvt/base/testing/exception_safety.h"

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

// One countdown per thread; plain thread_local integers, so that the
// operators may run before any constructor and during thread exit.
struct Countdown {
  bool armed;
  bool from_then;
  bool fired;
  long remaining;
  unsigned ops;
};

thread_local Countdown alloc_countdown;
thread_local Countdown throw_countdown;

std::atomic<long> live_blocks{0};
std::atomic<long> live_bytes{0};
std::atomic<long> live_throwers{0};

void Arm(Countdown& c, long k, FailureMode mode, unsigned ops) {
  c.armed = true;
  c.from_then = mode == FailureMode::kFromThen;
  c.fired = false;
  c.remaining = k;
  c.ops = ops;
}

// Whether the operation now counted is the one due to fail.
bool Due(Countdown& c) {
  if (!c.armed) return false;
  if (c.fired && c.from_then) return true;
  if (c.fired) return false;
  if (c.remaining-- > 0) return false;
  c.fired = true;
  return true;
}

void* Allocate(size_t n, size_t align, bool nothrow) {
  if (Due(alloc_countdown)) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  if (n == 0) n = 1;
  void* p;
  if (align > alignof(std::max_align_t)) {
    n = (n + align - 1) / align * align;
    p = std::aligned_alloc(align, n);
  } else {
    p = std::malloc(n);
  }
  if (p == nullptr) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  live_blocks.fetch_add(1, std::memory_order_relaxed);
  live_bytes.fetch_add(static_cast<long>(malloc_usable_size(p)),
                       std::memory_order_relaxed);
  return p;
}

void Deallocate(void* p) noexcept {
  if (p == nullptr) return;
  live_blocks.fetch_sub(1, std::memory_order_relaxed);
  live_bytes.fetch_sub(static_cast<long>(malloc_usable_size(p)),
                       std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

ScopedFailingAllocation::ScopedFailingAllocation(long k, FailureMode mode) {
  Arm(alloc_countdown, k, mode, 0);
}
ScopedFailingAllocation::~ScopedFailingAllocation() { Disarm(); }
void ScopedFailingAllocation::Disarm() { alloc_countdown.armed = false; }
bool ScopedFailingAllocation::fired() const { return alloc_countdown.fired; }

HeapCounts LiveHeap() {
  return {live_blocks.load(std::memory_order_relaxed),
          live_bytes.load(std::memory_order_relaxed)};
}

ScopedThrowCountdown::ScopedThrowCountdown(long k, unsigned ops,
                                           FailureMode mode) {
  Arm(throw_countdown, k, mode, ops);
}
ScopedThrowCountdown::~ScopedThrowCountdown() { Disarm(); }
void ScopedThrowCountdown::Disarm() { throw_countdown.armed = false; }
bool ScopedThrowCountdown::fired() const { return throw_countdown.fired; }

void MaybeThrow(ThrowOn op) {
  if ((throw_countdown.ops & op) == 0) return;
  if (Due(throw_countdown)) throw TestException();
}

void Thrower::Born() {
  magic_ = kAlive;
  live_throwers.fetch_add(1, std::memory_order_relaxed);
}

Thrower::~Thrower() {
  CheckAlive();
  magic_ = kDead;
  live_throwers.fetch_sub(1, std::memory_order_relaxed);
}

long Thrower::live() { return live_throwers.load(std::memory_order_relaxed); }

void Thrower::Misuse() const {
  std::fprintf(stderr, "Thrower at %p used while %s\n",
               static_cast<const void*>(this),
               magic_ == kDead ? "destroyed" : "never built");
  std::abort();
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

namespace ob = olvt::base_internal;

void* operator new(size_t n) { return ob::Allocate(n, 0, false); }
void* operator new[](size_t n) { return ob::Allocate(n, 0, false); }
// The nothrow forms return null at a failure point rather than throw.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  return ob::Allocate(n, 0, true);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  return ob::Allocate(n, 0, true);
}
void* operator new(size_t n, std::align_val_t a) {
  return ob::Allocate(n, static_cast<size_t>(a), false);
}
void* operator new[](size_t n, std::align_val_t a) {
  return ob::Allocate(n, static_cast<size_t>(a), false);
}
void operator delete(void* p) noexcept { ob::Deallocate(p); }
void operator delete[](void* p) noexcept { ob::Deallocate(p); }
void operator delete(void* p, size_t) noexcept { ob::Deallocate(p); }
void operator delete[](void* p, size_t) noexcept { ob::Deallocate(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept {
  ob::Deallocate(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  ob::Deallocate(p);
}
void operator delete(void* p, std::align_val_t) noexcept { ob::Deallocate(p); }
void operator delete[](void* p, std::align_val_t) noexcept {
  ob::Deallocate(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  ob::Deallocate(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  ob::Deallocate(p);
}
