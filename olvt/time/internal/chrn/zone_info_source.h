// The byte source through which compiled zone data reaches the zone
// loader, and the hook through which a program can supply zone data of its
// own for every zone load.
//
//   // In the program, replacing the library's weak definition:
//   namespace olvt::time_internal::chrn_extension {
//   ZoneInfoSourceFactory zone_info_source_factory = MyFactory;
//   }
//   // MyFactory(name, fallback) returns its own source or fallback(name).

#ifndef OLVT_TIME_INTERNAL_CHRN_ZONE_INFO_SOURCE_H_
#define OLVT_TIME_INTERNAL_CHRN_ZONE_INFO_SOURCE_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

// A sequential reader of one zone's compiled data.
class ZoneInfoSource {
 public:
  virtual ~ZoneInfoSource();

  // Reads up to n bytes into ptr; returns the count read (short at the end).
  virtual std::size_t ReadBytes(void* ptr, std::size_t n) = 0;
  // Skips n bytes forwards; 0 on success.
  virtual int SkipBytes(std::size_t n) = 0;
  // The version of the zone data, "" when unknown.
  virtual std::string Version() const { return std::string(); }
};

}  // namespace chrn

namespace chrn_extension {

// The loader's own way to find a zone's data: null when there is none.
using ZoneInfoSourceFallback =
    std::function<std::unique_ptr<chrn::ZoneInfoSource>(const std::string&)>;

// Returns the source for a zone name, or null for none; `fallback` is the
// library's own search.
using ZoneInfoSourceFactory = std::unique_ptr<chrn::ZoneInfoSource> (*)(
    const std::string& name, const ZoneInfoSourceFallback& fallback);

// Called for every zone load of a name that is not a fixed offset. The
// library's weak definition returns fallback(name); a program that defines
// this variable itself intercepts every load. Set it before any zone is
// loaded: it is read without a lock.
extern OLVT_ATTRIBUTE_VISIBILITY_DEFAULT ZoneInfoSourceFactory
    zone_info_source_factory;

}  // namespace chrn_extension
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_INTERNAL_CHRN_ZONE_INFO_SOURCE_H_
