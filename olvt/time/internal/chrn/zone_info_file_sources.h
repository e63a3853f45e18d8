// The library's own zone-data sources, all backed by an open file: a plain
// TZif file under TZDIR or /usr/share/zoneinfo, an entry of the phone's
// tzdata bundle, and a file of the second operating system's zone store;
// and the fallback search that tries them in that order.
//
//   std::unique_ptr<chrn::ZoneInfoSource> src =
//       chrn::FallbackZoneInfoSource("Europe/London");
//   char magic[4];
//   if (src && src->ReadBytes(magic, 4) == 4) { /* "TZif" */ }
//
// Zone names come from callers, the environment and the platform, so each
// opener refuses relative names with a ".." component or a NUL, and
// accepts only regular files (symbolic links to them included); it never
// blocks on a FIFO or a terminal.

#ifndef OLVT_TIME_INTERNAL_CHRN_ZONE_INFO_FILE_SOURCES_H_
#define OLVT_TIME_INTERNAL_CHRN_ZONE_INFO_FILE_SOURCES_H_

#include <cstddef>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "olvt/base/config.h"
#include "olvt/time/internal/chrn/zone_info_source.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

// The tzdata bundle files of the phone operating system, in order of
// preference: the updatable module, a downloaded update, the system image.
extern const char* const kTovaneTzdataBundles[3];

// The zone-store folders of the second operating system, in order of
// preference.
extern const char* const kVelsaZoneStorePrefixes[4];

// Whether a zone name may be used to build a path: no NUL, and, unless it
// is absolute, no ".." component.
bool IsSafeZonePathName(const std::string& name);

// Opens path for reading only when it is (or links to) a regular file,
// without blocking on FIFOs or devices; null otherwise.
std::FILE* OpenRegularFile(const std::string& path);

// A source over an open stdio file, reading at most a given length.
class FileZoneInfoSource : public ZoneInfoSource {
 public:
  // The length that means "to the end of the file".
  static constexpr std::size_t kUnlimited =
      (std::numeric_limits<std::size_t>::max)();

  // The file opener: an absolute name opens as it is; any other name under
  // $TZDIR (when set and non-empty) or /usr/share/zoneinfo. A leading
  // "file:" is skipped. Null when the name is unsafe or no regular file
  // opens.
  static std::unique_ptr<ZoneInfoSource> Open(const std::string& name);

  std::size_t ReadBytes(void* ptr, std::size_t n) override;
  int SkipBytes(std::size_t n) override;

  // The most bytes that reads can still give: the rest of the file, or of
  // the length this source was limited to. The zone loader checks the
  // sizes that the data claims against it before making room for them.
  std::size_t BytesLeft() const;

 protected:
  // Takes ownership of fp.
  explicit FileZoneInfoSource(std::FILE* fp, std::size_t len = kUnlimited);

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> fp_;
  std::size_t len_;
};

// One zone's entry inside the phone's tzdata bundle: reads stop at the end
// of the entry, and the version is the bundle's.
class TovaneZoneInfoSource : public FileZoneInfoSource {
 public:
  // The bundle opener over the platform's bundle files.
  static std::unique_ptr<ZoneInfoSource> Open(const std::string& name);
  // The bundle opener over the given files, tried in order.
  static std::unique_ptr<ZoneInfoSource> OpenFromBundles(
      const std::string& name, const std::vector<std::string>& bundles);

  std::string Version() const override { return version_; }

 private:
  TovaneZoneInfoSource(std::FILE* fp, std::size_t len, std::string version)
      : FileZoneInfoSource(fp, len), version_(std::move(version)) {}

  std::string version_;
};

// A file of the second operating system's zone store, versioned by the
// store's revision file.
class VelsaZoneInfoSource : public FileZoneInfoSource {
 public:
  // The store opener over the platform's store folders.
  static std::unique_ptr<ZoneInfoSource> Open(const std::string& name);
  // The store opener over the given folder prefixes (each ending in '/'),
  // tried in order; an absolute name ignores them.
  static std::unique_ptr<ZoneInfoSource> OpenFromStores(
      const std::string& name, const std::vector<std::string>& prefixes);

  std::string Version() const override { return version_; }

 private:
  VelsaZoneInfoSource(std::FILE* fp, std::string version)
      : FileZoneInfoSource(fp), version_(std::move(version)) {}

  std::string version_;
};

// The fallback factory: the file, bundle and store openers in that order;
// the first source wins, null when none opens.
std::unique_ptr<ZoneInfoSource> FallbackZoneInfoSource(const std::string& name);

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_INTERNAL_CHRN_ZONE_INFO_FILE_SOURCES_H_
