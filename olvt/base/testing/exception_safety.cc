// The replacement global operator new and delete behind
// exception_safety.h: the countdowns that make allocations and Throwers
// fail on request, the live-heap counts, the observers, and the tag that
// each block carries so that a mismatched release is reported.

#include "olvt/base/testing/exception_safety.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OLVT_EXCEPTION_TESTING_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OLVT_EXCEPTION_TESTING_ASAN 1
#endif

#ifdef OLVT_EXCEPTION_TESTING_ASAN
#include <sanitizer/asan_interface.h>
#endif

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

// The installed observers, each a slot claimed once and kept.
constexpr int kMaxObservers = 4;
std::atomic<const HeapObserver*> observers[kMaxObservers];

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

// The forms of operator new and delete, which must pair: scalar with
// scalar, array with array, and an aligned form with the same alignment.
enum class Form : uint16_t { kScalar, kArray };

// What each block carries in the bytes just before it, for its release to
// check. Under AddressSanitizer the tag is poisoned while the block lives,
// so that a read before the block is still reported.
struct Tag {
  size_t size;     // as asked for
  uint32_t align;  // as asked for; 0 for the forms without an alignment
  Form form;
  uint16_t state;
};
constexpr uint16_t kLive = 0x11fe;
constexpr uint16_t kReleased = 0xdead;
// A tag keeps the block after it aligned as the plain operator new must.
static_assert(sizeof(Tag) % alignof(std::max_align_t) == 0);

// The bytes from the start of the memory taken from malloc to the block.
size_t Room(size_t align) { return align > sizeof(Tag) ? align : sizeof(Tag); }

Tag* TagOf(void* p) { return static_cast<Tag*>(p) - 1; }

void PoisonTag(Tag* tag) {
#ifdef OLVT_EXCEPTION_TESTING_ASAN
  ASAN_POISON_MEMORY_REGION(tag, sizeof(Tag));
#else
  static_cast<void>(tag);
#endif
}

void UnpoisonTag(Tag* tag) {
#ifdef OLVT_EXCEPTION_TESTING_ASAN
  ASAN_UNPOISON_MEMORY_REGION(tag, sizeof(Tag));
#else
  static_cast<void>(tag);
#endif
}

// The operator's name, as a report spells it: "operator new[]",
// "operator delete(align 64)".
void PrintForm(const char* op, Form form, uint32_t align) {
  std::fprintf(stderr, "operator %s%s", op, form == Form::kArray ? "[]" : "");
  if (align != 0) std::fprintf(stderr, "(align %u)", align);
}

[[noreturn]] void MismatchedRelease(void* p, const Tag& tag, Form form,
                                    uint32_t align) {
  std::fprintf(stderr, "mismatched release: ");
  PrintForm("delete", form, align);
  std::fprintf(stderr, " of the block at %p made by ", p);
  PrintForm("new", tag.form, tag.align);
  std::fprintf(stderr, "\n");
  std::abort();
}

[[noreturn]] void MismatchedSize(void* p, const Tag& tag, size_t size) {
  std::fprintf(stderr,
               "mismatched release: sized operator delete of %zu bytes of "
               "the block at %p of %zu bytes\n",
               size, p, tag.size);
  std::abort();
}

[[noreturn]] void UnknownRelease(void* p) {
  std::fprintf(stderr,
               "operator delete of %p, which the replacement operator new "
               "did not make or which was released already\n",
               p);
  std::abort();
}

void* Allocate(size_t n, size_t align, Form form, bool nothrow) {
  if (Due(alloc_countdown)) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  const size_t room = Room(align);
  void* start = nullptr;
  // Room for the tag and for the round-up to the alignment, unwrapped.
  if (n <= SIZE_MAX - 2 * room) {
    if (align > alignof(std::max_align_t)) {
      start = std::aligned_alloc(align, (room + n + align - 1) / align * align);
    } else {
      start = std::malloc(room + n);
    }
  }
  if (start == nullptr) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  void* p = static_cast<char*>(start) + room;
  Tag* tag = TagOf(p);
  *tag = {n, static_cast<uint32_t>(align), form, kLive};
  PoisonTag(tag);
  live_blocks.fetch_add(1, std::memory_order_relaxed);
  live_bytes.fetch_add(static_cast<long>(n), std::memory_order_relaxed);
  for (const auto& slot : observers) {
    const HeapObserver* o = slot.load(std::memory_order_acquire);
    if (o != nullptr) o->on_new(p, n);
  }
  return p;
}

// Releases p, made by the form of operator new that `form` and `align`
// name; `sized` says that the caller named the block's size as `size`.
void Deallocate(void* p, Form form, size_t align, bool sized,
                size_t size) noexcept {
  if (p == nullptr) return;
  Tag* tag = TagOf(p);
  UnpoisonTag(tag);
  const Tag t = *tag;
  if (t.state != kLive) UnknownRelease(p);
  if (t.form != form || t.align != align) {
    MismatchedRelease(p, t, form, static_cast<uint32_t>(align));
  }
  if (sized && size != t.size) MismatchedSize(p, t, size);
  for (const auto& slot : observers) {
    const HeapObserver* o = slot.load(std::memory_order_acquire);
    if (o != nullptr && o->on_delete != nullptr) o->on_delete(p, t.size, sized);
  }
  tag->state = kReleased;
  live_blocks.fetch_sub(1, std::memory_order_relaxed);
  live_bytes.fetch_sub(static_cast<long>(t.size), std::memory_order_relaxed);
  std::free(static_cast<char*>(p) - Room(align));
}

}  // namespace

ScopedFailingAllocation::ScopedFailingAllocation(long k, FailureMode mode) {
  Arm(alloc_countdown, k, mode, 0);
}
ScopedFailingAllocation::~ScopedFailingAllocation() { Disarm(); }
void ScopedFailingAllocation::Disarm() { alloc_countdown.armed = false; }
bool ScopedFailingAllocation::fired() const { return alloc_countdown.fired; }

void AddHeapObserver(const HeapObserver* observer) {
  for (auto& slot : observers) {
    const HeapObserver* empty = nullptr;
    if (slot.compare_exchange_strong(empty, observer,
                                     std::memory_order_acq_rel)) {
      return;
    }
  }
  std::fprintf(stderr, "AddHeapObserver: more than %d observers\n",
               kMaxObservers);
  std::abort();
}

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
using ob::Form;

// Every form of the C++17 global operators: the nothrow forms return null
// at a failure point rather than throw.
void* operator new(size_t n) {
  return ob::Allocate(n, 0, Form::kScalar, false);
}
void* operator new[](size_t n) {
  return ob::Allocate(n, 0, Form::kArray, false);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  return ob::Allocate(n, 0, Form::kScalar, true);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  return ob::Allocate(n, 0, Form::kArray, true);
}
void* operator new(size_t n, std::align_val_t a) {
  return ob::Allocate(n, static_cast<size_t>(a), Form::kScalar, false);
}
void* operator new[](size_t n, std::align_val_t a) {
  return ob::Allocate(n, static_cast<size_t>(a), Form::kArray, false);
}
void* operator new(size_t n, std::align_val_t a,
                   const std::nothrow_t&) noexcept {
  return ob::Allocate(n, static_cast<size_t>(a), Form::kScalar, true);
}
void* operator new[](size_t n, std::align_val_t a,
                     const std::nothrow_t&) noexcept {
  return ob::Allocate(n, static_cast<size_t>(a), Form::kArray, true);
}

void operator delete(void* p) noexcept {
  ob::Deallocate(p, Form::kScalar, 0, false, 0);
}
void operator delete[](void* p) noexcept {
  ob::Deallocate(p, Form::kArray, 0, false, 0);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  ob::Deallocate(p, Form::kScalar, 0, false, 0);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  ob::Deallocate(p, Form::kArray, 0, false, 0);
}
void operator delete(void* p, size_t n) noexcept {
  ob::Deallocate(p, Form::kScalar, 0, true, n);
}
void operator delete[](void* p, size_t n) noexcept {
  ob::Deallocate(p, Form::kArray, 0, true, n);
}
void operator delete(void* p, std::align_val_t a) noexcept {
  ob::Deallocate(p, Form::kScalar, static_cast<size_t>(a), false, 0);
}
void operator delete[](void* p, std::align_val_t a) noexcept {
  ob::Deallocate(p, Form::kArray, static_cast<size_t>(a), false, 0);
}
void operator delete(void* p, std::align_val_t a,
                     const std::nothrow_t&) noexcept {
  ob::Deallocate(p, Form::kScalar, static_cast<size_t>(a), false, 0);
}
void operator delete[](void* p, std::align_val_t a,
                       const std::nothrow_t&) noexcept {
  ob::Deallocate(p, Form::kArray, static_cast<size_t>(a), false, 0);
}
void operator delete(void* p, size_t n, std::align_val_t a) noexcept {
  ob::Deallocate(p, Form::kScalar, static_cast<size_t>(a), true, n);
}
void operator delete[](void* p, size_t n, std::align_val_t a) noexcept {
  ob::Deallocate(p, Form::kArray, static_cast<size_t>(a), true, n);
}
