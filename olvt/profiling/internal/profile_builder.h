// olvt::debugging_internal::ProfileBuilder: collects the samples of a
// profile and serialises them into one uncompressed byte string in the
// protocol-buffer wire format (string table, value types, samples with
// their stack locations and labels, the mappings of the loaded objects with
// their build ids).
//
//   ProfileBuilder builder;
//   builder.AddSampleType(builder.InternString("allocations"),
//                         builder.InternString("count"));
//   builder.AddSample(3, stack, {});
//   builder.AddCurrentMappings();
//   std::string profile = std::move(builder).Emit();
//
// A builder is used by one thread at a time.

#ifndef OLVT_PROFILING_INTERNAL_PROFILE_BUILDER_H_
#define OLVT_PROFILING_INTERNAL_PROFILE_BUILDER_H_

#include <link.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "olvt/base/config.h"
#include "olvt/base/span.h"
#include "olvt/container/internal/btree_map.h"
#include "olvt/container/internal/raw_hash_set.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

using StringId = int64_t;
using LocationId = int64_t;

class ProfileBuilder {
 public:
  struct Mapping {
    uint64_t start;
    uint64_t limit;
    uint64_t offset;
    std::string filename;
    std::string build_id;
  };

  ProfileBuilder() { strings_.try_emplace(std::string(), 0); }
  ProfileBuilder(const ProfileBuilder&) = delete;
  ProfileBuilder& operator=(const ProfileBuilder&) = delete;
  ~ProfileBuilder();

  // 0 for the empty string; otherwise the id of `str`, adding it with the
  // next free id (the first non-empty string gets 1).
  StringId InternString(std::string_view str);

  // The id of `address`, adding it with the next free id (ids start at 1).
  LocationId InternLocation(const void* address);

  // Encodes one sample now. Each stack entry is a return address; it is
  // interned as the address one byte earlier, inside the calling
  // instruction.
  void AddSample(int64_t value, Span<const void* const> stack,
                 Span<const std::pair<StringId, int64_t>> labels);

  void AddSampleType(StringId type, StringId unit);

  // Adds a mapping and returns its id; a start already known returns the
  // id stored for it and adds nothing.
  uint64_t AddMapping(uint64_t start, uint64_t limit, uint64_t offset,
                      std::string_view filename, std::string_view build_id);

  // One mapping per loadable segment of every loaded object.
  void AddCurrentMappings();

  void set_drop_frames_id(StringId id) { drop_frames_id_ = id; }
  void set_comment_id(StringId id) { comment_id_ = id; }
  void set_default_sample_type_id(StringId id) { default_sample_type_id_ = id; }

  // The whole profile. Interns the mappings' file names and build ids.
  std::string Emit() &&;

  // The per-object step of AddCurrentMappings, for a loader's object
  // description; `data` is the builder.
  static int OnLoadedObject(struct dl_phdr_info* info, size_t size, void* data);

 private:
  container_internal::FlatHashMap<std::string, StringId,
                                  container_internal::StringHash,
                                  container_internal::StringEq>
      strings_;
  container_internal::FlatHashMap<uint64_t, LocationId> locations_;
  container_internal::btree_map<uint64_t, uint64_t> mappings_by_start_;
  std::vector<Mapping> mappings_;
  std::vector<std::string> sample_types_;
  std::vector<std::string> samples_;
  StringId drop_frames_id_ = 0;
  StringId comment_id_ = 0;
  StringId default_sample_type_id_ = 0;
};

// The build id of an object: lower-case hex of the descriptor of its one
// GNU build-id note, read only from notes inside a loadable segment; empty
// when there is none, or more than one.
std::string GetBuildId(const struct dl_phdr_info* info);

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_PROFILING_INTERNAL_PROFILE_BUILDER_H_
