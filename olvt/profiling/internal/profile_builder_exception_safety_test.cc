// Exception safety of the profile builder: each call is swept over every
// allocation it makes (failing once, and failing from then on). A failed
// call may leave part of its work done, as a range insert does (the
// locations of a sample interned, some of the mappings added), but the
// builder leaks nothing, keeps the ids it gave out, and the same call made
// again completes it: the profile is then that of a builder that never
// failed. Profiles are compared by size, since the locations come out in
// their table's order, which may differ from one builder to the next.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/exception_safety.h"
#include "olvt/profiling/internal/profile_builder.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace {

using base_internal::FailureMode;
using base_internal::FailureModeName;
using base_internal::FailureRun;
using base_internal::kFailureModes;
using base_internal::RunWithFailingAllocation;
using base_internal::ScopedHeapCheck;
using base_internal::SweepFailurePoints;

const void* Addr(uintptr_t a) { return reinterpret_cast<const void*>(a); }

// A builder with strings, locations, samples, types and mappings, so that
// every table and list of it holds something when the call under test
// runs. The names are long enough that their strings allocate.
void Populate(ProfileBuilder* b) {
  const StringId type = b->InternString("allocations-of-the-test-heap");
  const StringId unit = b->InternString("count-of-blocks-in-the-profile");
  b->AddSampleType(type, unit);
  const void* stack[] = {Addr(0x1001), Addr(0x2001), Addr(0x3001)};
  const std::pair<StringId, int64_t> labels[] = {{type, 7}};
  b->AddSample(3, stack, labels);
  b->AddMapping(0x1000, 0x2000, 0, "/usr/lib/first-library-of-the-test.so",
                "0123456789abcdef0123456789abcdef");
}

struct Row {
  const char* name;
  std::function<void(ProfileBuilder*)> call;
};

std::vector<Row> Rows() {
  return {
      {"InternString of a new string",
       [](ProfileBuilder* b) {
         b->InternString("a-string-that-the-builder-has-not-seen-yet");
       }},
      {"InternString of a known string",
       [](ProfileBuilder* b) {
         b->InternString("allocations-of-the-test-heap");
       }},
      {"InternLocation",
       [](ProfileBuilder* b) { b->InternLocation(Addr(0x4000)); }},
      {"AddSample with new locations",
       [](ProfileBuilder* b) {
         const void* stack[] = {Addr(0x5001), Addr(0x6001), Addr(0x1001)};
         const std::pair<StringId, int64_t> labels[] = {{1, 9}, {2, 10}};
         b->AddSample(11, stack, labels);
       }},
      {"AddSampleType",
       [](ProfileBuilder* b) {
         b->AddSampleType(b->InternString("bytes-of-the-test-heap"), 2);
       }},
      {"AddMapping of a new start",
       [](ProfileBuilder* b) {
         b->AddMapping(0x8000, 0x9000, 0x100,
                       "/usr/lib/second-library-of-the-test.so", "");
       }},
      {"AddMapping of a known start",
       [](ProfileBuilder* b) {
         b->AddMapping(0x1000, 0x3000, 0, "/elsewhere/of-the-test.so", "");
       }},
      {"AddCurrentMappings",
       [](ProfileBuilder* b) { b->AddCurrentMappings(); }},
  };
}

// What a builder populated and then given `calls` emits, built with every
// allocation succeeding.
std::string Reference(const std::vector<const Row*>& calls) {
  ProfileBuilder b;
  Populate(&b);
  for (const Row* row : calls) row->call(&b);
  return std::move(b).Emit();
}

TEST(ProfileBuilderExceptionSafetyTest, FailedCallLeavesAUsableBuilder) {
  const std::vector<Row> rows = Rows();
  for (const Row& row : rows) {
    const std::string with = Reference({&row});
    for (FailureMode mode : kFailureModes) {
      SCOPED_TRACE(std::string(row.name) + ", failing " +
                   FailureModeName(mode));
      SweepFailurePoints([&](long k) {
        ScopedHeapCheck heap;
        bool completed = false;
        std::string emitted;
        {
          ProfileBuilder b;
          Populate(&b);
          const StringId known = b.InternString("allocations-of-the-test-heap");
          const FailureRun run =
              RunWithFailingAllocation(k, mode, [&] { row.call(&b); });
          completed = run.completed;
          // The ids given out before stay as they were.
          EXPECT_EQ(b.InternString("allocations-of-the-test-heap"), known);
          if (run.threw) row.call(&b);
          emitted = std::move(b).Emit();
        }
        const size_t size = emitted.size();
        std::string().swap(emitted);
        const long leaked = heap.leaked_blocks();
        EXPECT_EQ(size, with.size()) << "k=" << k;
        EXPECT_EQ(leaked, 0) << "k=" << k;
        return completed;
      });
    }
  }
}

// Emit consumes the builder: a failure leaks nothing and, once it
// completes, gives the profile of a builder that never failed.
TEST(ProfileBuilderExceptionSafetyTest, FailedEmitLeaksNothing) {
  for (FailureMode mode : kFailureModes) {
    SCOPED_TRACE(FailureModeName(mode));
    SweepFailurePoints([&](long k) {
      ScopedHeapCheck heap;
      bool completed = false;
      std::string emitted;
      {
        ProfileBuilder b;
        Populate(&b);
        b.AddCurrentMappings();
        ProfileBuilder reference_builder;
        Populate(&reference_builder);
        reference_builder.AddCurrentMappings();
        const std::string full = std::move(reference_builder).Emit();
        const FailureRun run = RunWithFailingAllocation(
            k, mode, [&] { emitted = std::move(b).Emit(); });
        completed = run.completed;
        if (!run.threw) {
          EXPECT_EQ(emitted.size(), full.size()) << "k=" << k;
        }
      }
      std::string().swap(emitted);
      EXPECT_EQ(heap.leaked_blocks(), 0) << "k=" << k;
      return completed;
    });
  }
}

}  // namespace
}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
