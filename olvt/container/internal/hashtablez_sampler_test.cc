// Tests of the sampling registry with a hook that samples every table:
// registration up to the bound, reuse of handed-back records, iteration
// over live records only, the statistics folds, and the settings with
// their listener and error texts.

#include "olvt/container/internal/hashtablez_sampler.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/stderr_capture.h"

namespace {
// Counts hook calls across the whole process and is never reset. The hook's answer is asked for
// once and kept, so a second call to SampleSlow must leave this at 1.
std::atomic<int> g_hook_calls{0};
}  // namespace

// Replaces the weak default, which answers false.
extern "C" bool OLVT_INTERNAL_C_SYMBOL(
    OlvtContainerInternalSampleEverything)() {
  g_hook_calls.fetch_add(1);
  return true;
}

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {
namespace {

// Collects the addresses of the records themselves, in iteration order, so a test can compare them
// with what Register returned. An address shows identity only while its record stays registered,
// because a later Register may reuse it.
std::vector<const HashtablezInfo*> Live(HashtablezSampler& s) {
  std::vector<const HashtablezInfo*> out;
  s.Iterate([&](const HashtablezInfo& info) { out.push_back(&info); });
  return out;
}

TEST(SampleSlowTest, HookIsAskedOnceAndEveryDecisionSamples) {
  SamplingState state{0, 7};
  HashtablezInfo* a = SampleSlow(state, 16, 8, 16, 1);
  ASSERT_NE(a, nullptr);
  // The stride in force before the call becomes the record's weight, here 7. The call then sets
  // the state to 1 and 1, which is why the second record below weighs 1.
  EXPECT_EQ(a->sample_weight, 7);
  EXPECT_EQ(state.next_sample, 1);
  EXPECT_EQ(state.sample_stride, 1);
  EXPECT_EQ(a->inline_element_size, 16u);
  EXPECT_EQ(a->key_size, 8u);
  EXPECT_EQ(a->value_size, 16u);
  EXPECT_EQ(a->soo_capacity, 1);
  // All ones is the identity for AND, so the first recorded hash passes into the fold unchanged.
  EXPECT_EQ(a->hash_and.load(), ~size_t{0});
  HashtablezInfo* b = SampleSlow(state, 32, 24, 32, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->sample_weight, 1);
  EXPECT_EQ(g_hook_calls.load(), 1);
  // The global recorder is shared by the tests of this process, and ForcedSamplingTest expects it
  // to be empty, so both records must go back.
  UnsampleSlow(a);
  UnsampleSlow(b);
  EXPECT_TRUE(Live(GlobalHashtablezSampler()).empty());
}

TEST(RecorderTest, BoundAllowsMaxSamplesPlusOne) {
  HashtablezSampler recorder;
  recorder.SetMaxSamples(3);
  std::vector<HashtablezInfo*> got;
  // With a bound of 3 the fourth registration still succeeds. Refusals begin once four records are
  // live.
  for (int i = 0; i < 4; ++i) {
    HashtablezInfo* s = recorder.Register(1, 16, 8, 16, 1);
    ASSERT_NE(s, nullptr) << i;
    got.push_back(s);
  }
  EXPECT_EQ(recorder.Register(1, 16, 8, 16, 1), nullptr);
  EXPECT_EQ(recorder.Register(1, 16, 8, 16, 1), nullptr);
  // Iterate returns the number of refused registrations, here the two just above.
  EXPECT_EQ(recorder.Iterate([](const HashtablezInfo&) {}), 2);
  EXPECT_EQ(Live(recorder).size(), 4u);
  for (HashtablezInfo* s : got) recorder.Unregister(s);
}

TEST(RecorderTest, HandedBackRecordIsSkippedThenReused) {
  HashtablezSampler recorder;
  HashtablezInfo* a = recorder.Register(5, 16, 8, 16, 1);
  HashtablezInfo* b = recorder.Register(5, 16, 8, 16, 1);
  // Leaves a nonzero size and hash_or in the record, so the zeros checked after its reuse prove a
  // reset.
  RecordInsertSlow(a, 0xF0, 17);
  recorder.Unregister(a);
  auto live = Live(recorder);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0], b);
  HashtablezInfo* c = recorder.Register(9, 40, 32, 40, 0);
  EXPECT_EQ(c, a) << "the dead record is reused";
  EXPECT_EQ(c->sample_weight, 9);
  EXPECT_EQ(c->size.load(), 0u) << "prepared again";
  EXPECT_EQ(c->hash_or.load(), 0u);
  EXPECT_EQ(c->inline_element_size, 40u);
  EXPECT_EQ(Live(recorder).size(), 2u);
  recorder.Unregister(b);
  recorder.Unregister(c);
}

TEST(RecordTest, StatisticsFolds) {
  HashtablezSampler recorder;
  HashtablezInfo* s = recorder.Register(1, 16, 8, 16, 1);
  // AND gives 1100, 1000, 0000; OR gives 1100, 1110, 1110; XOR gives 1100, 0110, 0000. The
  // distances 0, 16 and 8 count as 0, 2 and 1 groups of eight slots, hence a maximum of 2 and a
  // total of 3.
  RecordInsertSlow(s, 0b1100, 0);
  RecordInsertSlow(s, 0b1010, 16);
  RecordInsertSlow(s, 0b0110, 8);
  EXPECT_EQ(s->hash_and.load(), 0b0000u);
  EXPECT_EQ(s->hash_or.load(), 0b1110u);
  EXPECT_EQ(s->hash_xor.load(), 0b0000u);
  EXPECT_EQ(s->max_probe_length.load(), 2u);  // in groups
  EXPECT_EQ(s->total_probe_length.load(), 3u);
  EXPECT_EQ(s->size.load(), 3u);
  RecordEraseSlow(s);
  EXPECT_EQ(s->size.load(), 2u);
  EXPECT_EQ(s->num_erases.load(), 1u);
  // A rehash replaces the probe total instead of adding to it: 40 / 8 = 5, not 3 + 5. It also
  // clears the erase count.
  RecordRehashSlow(s, 40);
  EXPECT_EQ(s->total_probe_length.load(), 5u);
  EXPECT_EQ(s->num_erases.load(), 0u);
  EXPECT_EQ(s->num_rehashes.load(), 1u);
  RecordReservationSlow(s, 100);
  // The smaller reservation must not lower the recorded maximum.
  RecordReservationSlow(s, 50);
  EXPECT_EQ(s->max_reserve.load(), 100u);
  RecordClearedReservationSlow(s);
  EXPECT_EQ(s->max_reserve.load(), 0u);
  // Makes num_erases nonzero again, so that the storage change has something to clear.
  RecordEraseSlow(s);
  RecordStorageChangedSlow(s, 0, 31);
  EXPECT_EQ(s->size.load(), 0u);
  EXPECT_EQ(s->capacity.load(), 31u);
  EXPECT_EQ(s->num_erases.load(), 0u);
  EXPECT_EQ(s->total_probe_length.load(), 0u);
  recorder.Unregister(s);
}

// The listener is a plain function pointer without a context argument, so its count has to live
// outside the test.
std::atomic<int> g_listener_calls{0};
void CountingListener() { g_listener_calls.fetch_add(1); }

TEST(SettingsTest, ListenerAndRejectedValues) {
  SetHashtablezConfigListener(&CountingListener);
  g_listener_calls = 0;
  EXPECT_FALSE(IsHashtablezEnabled());
  EXPECT_EQ(GetHashtablezSampleParameter(), 1024);
  EXPECT_EQ(GetHashtablezMaxSamples(), size_t{1} << 20);

  SetHashtablezEnabled(true);
  EXPECT_TRUE(IsHashtablezEnabled());
  EXPECT_EQ(g_listener_calls.load(), 1);
  SetHashtablezEnabledInternal(false);
  EXPECT_FALSE(IsHashtablezEnabled());
  EXPECT_EQ(g_listener_calls.load(), 1) << "Internal setters do not notify";

  // Each rejection is one raw log line naming this component's source file
  // by its base name, with the line the message has always carried.
  {
    // The capture must begin before the setter runs. Comparing the whole text also catches any
    // additional output.
    base_internal::StderrCapture capture;
    SetHashtablezSampleParameter(0);
    EXPECT_EQ(capture.Finish(),
              "[hashtablez_sampler.cc : 294] RAW: Invalid hashtablez sample "
              "rate: 0\n");
  }
  EXPECT_EQ(GetHashtablezSampleParameter(), 1024) << "rejected";
  EXPECT_EQ(g_listener_calls.load(), 2) << "notified even when rejected";
  {
    base_internal::StderrCapture capture;
    SetHashtablezSampleParameterInternal(-5);
    EXPECT_EQ(capture.Finish(),
              "[hashtablez_sampler.cc : 294] RAW: Invalid hashtablez sample "
              "rate: -5\n");
  }
  SetHashtablezSampleParameter(77);
  EXPECT_EQ(GetHashtablezSampleParameter(), 77);
  // One more than before: the rejected Internal call in between added nothing.
  EXPECT_EQ(g_listener_calls.load(), 3);

  {
    base_internal::StderrCapture capture;
    SetHashtablezMaxSamples(0);
    EXPECT_EQ(capture.Finish(),
              "[hashtablez_sampler.cc : 311] RAW: Invalid hashtablez max "
              "samples: 0\n");
  }
  EXPECT_EQ(GetHashtablezMaxSamples(), size_t{1} << 20);
  EXPECT_EQ(g_listener_calls.load(), 4);
  SetHashtablezMaxSamplesInternal(10);
  EXPECT_EQ(GetHashtablezMaxSamples(), 10u);
  EXPECT_EQ(g_listener_calls.load(), 4);
  // Restores the default for later tests. This notifies a fifth time, after the last check of the
  // count.
  SetHashtablezMaxSamples(size_t{1} << 20);
  SetHashtablezConfigListener(nullptr);
}

TEST(ForcedSamplingTest, EntryPointsAreEmpty) {
  // Taken as a baseline because refusals accumulate in the shared recorder. An attempt to sample
  // would show up as a live record or a higher refusal count, so both are checked.
  const int64_t dropped =
      GlobalHashtablezSampler().Iterate([](const HashtablezInfo&) {});
  ForcedTrySample(16, 8, 16, 1);
  TestOnlyRefreshSamplingStateForCurrentThread();
  EXPECT_TRUE(Live(GlobalHashtablezSampler()).empty());
  EXPECT_EQ(GlobalHashtablezSampler().Iterate([](const HashtablezInfo&) {}),
            dropped);
}

}  // namespace
}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt
