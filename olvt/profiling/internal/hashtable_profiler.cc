// The hash-table profile: the records of the sampling registry turned into
// samples of a profile builder.

#include "olvt/profiling/hashtable_profiler.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "olvt/base/config.h"
#include "olvt/base/span.h"
#include "olvt/container/internal/hashtablez_sampler.h"
#include "olvt/profiling/internal/hashtable_profiler.h"
#include "olvt/profiling/internal/profile_builder.h"
#include "olvt/strings/str_cat.h"
#include "olvt/time/clock.h"
#include "olvt/time/time.h"

namespace olvt {
// Turns the live records of a sample recorder into one encoded profile. The public entry point
// passes the process-wide sampler and the current time to the overload in debugging_internal,
// which does the work. That function first interns the fixed strings, then walks the recorder,
// adding one sample per record whose labels refer to those strings by id. The dropped count exists
// only once the walk is over, so the comment string is interned last, just before the mappings are
// added and the builder is consumed.
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

StatusOr<std::string> MarshalHashtableProfile(
    profiling_internal::SampleRecorder<container_internal::HashtablezInfo>&
        recorder,
    Time now) {
  ProfileBuilder builder;
  // The frames of the tables' own code are not the callers of interest.
  builder.set_drop_frames_id(builder.InternString(
      "(::)?olvt::container_internal::.*|(::)?olvt::(flat|node)_hash_(map|set)"
      ".*"));
  // Interned one by one: the fixed ids must not hang on the evaluation
  // order of function arguments.
  const StringId capacity_type = builder.InternString("capacity");
  const StringId count_unit = builder.InternString("count");
  builder.AddSampleType(capacity_type, count_unit);
  builder.set_default_sample_type_id(capacity_type);

  // Interning a repeated string yields the id it already has, so this is the same id 2 as
  // capacity_type. Ids follow the order of first interning: size is 4, stuck_bits 9, max_reserve
  // 16. Adding or moving a name shifts the later ids, which the tests spell out as numbers.
  const StringId capacity_id = builder.InternString("capacity");
  const StringId size_id = builder.InternString("size");
  const StringId num_erases_id = builder.InternString("num_erases");
  const StringId num_rehashes_id = builder.InternString("num_rehashes");
  const StringId max_probe_length_id = builder.InternString("max_probe_length");
  const StringId total_probe_length_id =
      builder.InternString("total_probe_length");
  const StringId stuck_bits_id = builder.InternString("stuck_bits");
  const StringId inline_element_size_id =
      builder.InternString("inline_element_size");
  const StringId key_size_id = builder.InternString("key_size");
  const StringId value_size_id = builder.InternString("value_size");
  const StringId soo_capacity_id = builder.InternString("soo_capacity");
  const StringId checksum_id = builder.InternString("checksum");
  const StringId table_age_id = builder.InternString("table_age");
  const StringId max_reserve_id = builder.InternString("max_reserve");

  const int64_t dropped =
      recorder.Iterate([&](const container_internal::HashtablezInfo& info) {
        // Read once, so that the capacity label and the sample value agree even if the table grows
        // meanwhile. The other counters are loaded separately with relaxed order, so the labels of
        // one sample need not describe a single instant.
        const size_t capacity = info.capacity.load(std::memory_order_relaxed);
        std::vector<std::pair<StringId, int64_t>> labels;
        // A zero statistic gets no label, so a reader of the profile has to take a missing label
        // as 0.
        auto add = [&labels](StringId key, int64_t value) {
          if (value != 0) labels.emplace_back(key, value);
        };
        auto load = [](const std::atomic<size_t>& v) {
          return static_cast<int64_t>(v.load(std::memory_order_relaxed));
        };
        add(capacity_id, static_cast<int64_t>(capacity));
        add(size_id, load(info.size));
        add(num_erases_id, load(info.num_erases));
        add(num_rehashes_id, load(info.num_rehashes));
        add(max_probe_length_id, load(info.max_probe_length));
        add(total_probe_length_id, load(info.total_probe_length));
        // The hash bits that never varied: never set, or always set.
        add(stuck_bits_id, static_cast<int64_t>(
                               ~info.hash_or.load(std::memory_order_relaxed) |
                               info.hash_and.load(std::memory_order_relaxed)));
        add(inline_element_size_id,
            static_cast<int64_t>(info.inline_element_size));
        add(key_size_id, static_cast<int64_t>(info.key_size));
        add(value_size_id, static_cast<int64_t>(info.value_size));
        add(soo_capacity_id, static_cast<int64_t>(info.soo_capacity));
        add(checksum_id, load(info.hash_xor));
        // Negative for a record created after `now`, which can happen when a table is registered
        // between taking the time and reaching its record.
        add(table_age_id, ToInt64Microseconds(now - info.created_at));
        add(max_reserve_id, load(info.max_reserve));
        // Weighting scales a sampled table up to the tables it stands for: capacity 7 with weight
        // 3 counts as 21.
        builder.AddSample(
            static_cast<int64_t>(capacity) * info.sample_weight,
            Span<const void* const>(info.frames,
                                    static_cast<size_t>(info.frame_count)),
            Span<const std::pair<StringId, int64_t>>(labels.data(),
                                                     labels.size()));
      });
  builder.set_comment_id(
      builder.InternString(StrCat("dropped_samples: ", dropped)));
  builder.AddCurrentMappings();
  return std::move(builder).Emit();
}

}  // namespace debugging_internal

StatusOr<std::string> MarshalHashtableProfile() {
  // The time is taken before the walk starts, so all ages in one profile are measured against the
  // same instant.
  return debugging_internal::MarshalHashtableProfile(
      container_internal::GlobalHashtablezSampler(), Now());
}

OLVT_NAMESPACE_END
}  // namespace olvt
