// Fuzzes the TZif loader through a source in memory, as a program's
// zone-source factory would give it. Every input must load or fail
// without allocating more than a small multiple of its own size (the
// counts in the header are not to be trusted), and a zone that loads must
// map the civil time of each instant it breaks down back to that instant.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "olvt/time/internal/chrn/testing/allocation_probe.h"
#include "olvt/time/internal/chrn/time_zone.h"
#include "olvt/time/internal/chrn/time_zone_info.h"
#include "olvt/time/internal/chrn/zone_info_source.h"

namespace chrn = olvt::time_internal::chrn;

namespace {

// What the loader may hold for n input bytes: its transition table (48
// bytes for each 5 input bytes of a 32-bit transition) and the 804
// transitions a rule may add, with room to spare.
std::size_t AllocationBound(std::size_t n) { return 16 * n + 64 * 1024; }

void Check(bool ok) {
  if (!ok) std::abort();
}

class MemorySource : public chrn::ZoneInfoSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}
  std::size_t ReadBytes(void* ptr, std::size_t n) override {
    if (n > size_ - pos_) n = size_ - pos_;
    if (n != 0) std::memcpy(ptr, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  int SkipBytes(std::size_t n) override {
    if (n > size_ - pos_) return -1;
    pos_ += n;
    return 0;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

chrn::time_point<chrn::seconds> TP(std::int64_t t) {
  return chrn::time_point<chrn::seconds>(chrn::seconds(t));
}

// BreakTime and MakeTime are inverse: the instant is one of the civil
// time's instants.
void CheckRoundTrip(const chrn::TimeZoneInfo& tz, std::int64_t t) {
  const chrn::time_zone::instant_fields f = tz.BreakTime(TP(t));
  Check(f.abbr != nullptr);
  Check(-86400 < f.offset && f.offset < 86400);
  const chrn::time_zone::civil_mapping m = tz.MakeTime(f.civil);
  Check(m.before == TP(t) || m.after == TP(t));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  chrn::testing::ResetLargestAllocation();
  chrn::TimeZoneInfo tz;
  MemorySource src(data, size);
  const bool loaded = tz.Load(&src);
  Check(chrn::testing::LargestAllocation() <= AllocationBound(size));
  if (!loaded) return 0;

  // Around each transition within a wide span, and a few fixed instants.
  const std::int64_t kSpan = std::int64_t{1} << 40;  // about 35,000 years
  int checked = 0;
  for (const chrn::Transition& tr : tz.transitions()) {
    if (tr.when < -kSpan || tr.when > kSpan) continue;
    for (std::int64_t d : {-1, 0, 1}) CheckRoundTrip(tz, tr.when + d);
    if (++checked == 64) break;
  }
  for (std::int64_t t :
       {std::int64_t{0}, -kSpan, kSpan, std::int64_t{1700000000}}) {
    CheckRoundTrip(tz, t);
  }
  // A transition may change only the abbreviation, so the two civil
  // times may be equal; they differ by less than the two offsets can.
  chrn::time_zone::civil_transition trans;
  for (bool next : {true, false}) {
    const bool found = next ? tz.NextTransition(TP(0), &trans)
                            : tz.PrevTransition(TP(0), &trans);
    if (!found) continue;
    const std::int64_t jump = trans.new_civil - trans.old_civil;
    Check(-2 * 86400 < jump && jump < 2 * 86400);
  }
  return 0;
}
