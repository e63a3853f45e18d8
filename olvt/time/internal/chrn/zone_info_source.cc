// The zone-data sources: plain files, entries of the phone's tzdata bundle
// and files of the second operating system's zone store, the fallback
// search over them, and the weak factory hook that a program may replace.

#include "olvt/time/internal/chrn/zone_info_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "olvt/base/attributes.h"
#include "olvt/time/internal/chrn/zone_info_file_sources.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

const char* const kTovaneTzdataBundles[3] = {
    "/apex/com.tovane.tzdata/etc/tz/tzdata",
    "/data/misc/zoneinfo/current/tzdata",
    "/system/usr/share/zoneinfo/tzdata",
};

const char* const kVelsaZoneStorePrefixes[4] = {
    "/config/data/tzdata/",
    "/pkg/data/tzdata/",
    "/data/tzdata/",
    "/config/tzdata/",
};

namespace {

// A zone name may start with this, which every opener skips.
constexpr char kFilePrefix[] = "file:";
constexpr std::size_t kFilePrefixLen = sizeof(kFilePrefix) - 1;

// The zone folder when TZDIR is unset or empty.
constexpr char kDefaultZoneDir[] = "/usr/share/zoneinfo";

// The folder of TZif files below a zone-store prefix, and the store's
// revision file beside it.
constexpr char kVelsaZoneSubdir[] = "zoneinfo/tzif2/";
constexpr char kVelsaRevisionFile[] = "revision.txt";

// The tzdata bundle's layout: a 24-byte header ("tzdata", a 6-byte
// NUL-terminated version, the index and data offsets, an unused word) and
// 52-byte index entries (a 40-byte NUL-padded name, the start of the
// zone's data relative to the data offset, its length, an unused word).
// All integers are big-endian signed 32-bit.
constexpr std::size_t kBundleHeaderSize = 24;
constexpr char kBundleMagic[] = "tzdata";
constexpr std::size_t kBundleMagicLen = sizeof(kBundleMagic) - 1;
constexpr std::size_t kBundleVersionAt = 6;
constexpr std::size_t kBundleVersionEnd = 11;
constexpr std::size_t kBundleIndexOffsetAt = 12;
constexpr std::size_t kBundleDataOffsetAt = 16;
constexpr std::size_t kBundleEntrySize = 52;
constexpr std::size_t kBundleEntryNameSize = 40;
constexpr std::size_t kBundleEntryStartAt = 40;
constexpr std::size_t kBundleEntryLengthAt = 44;

std::int32_t Decode32(const char* cp) {
  std::uint32_t v = 0;
  for (int i = 0; i != 4; ++i) {
    v = (v << 8) | static_cast<std::uint8_t>(cp[i]);
  }
  if (v <= static_cast<std::uint32_t>(INT32_MAX)) {
    return static_cast<std::int32_t>(v);
  }
  return -static_cast<std::int32_t>(~v) - 1;
}

// The position of the zone name proper: after a leading "file:".
std::size_t NameStart(const std::string& name) {
  return name.compare(0, kFilePrefixLen, kFilePrefix) == 0 ? kFilePrefixLen : 0;
}

}  // namespace

ZoneInfoSource::~ZoneInfoSource() = default;

bool IsSafeZonePathName(const std::string& name) {
  if (name.find('\0') != std::string::npos) return false;
  if (!name.empty() && name[0] == '/') return true;
  std::size_t begin = 0;
  while (begin <= name.size()) {
    std::size_t end = name.find('/', begin);
    if (end == std::string::npos) end = name.size();
    if (name.compare(begin, end - begin, "..") == 0) return false;
    begin = end + 1;
  }
  return true;
}

std::FILE* OpenRegularFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) return nullptr;
  // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer or a
  // device; it is cleared again once the file is known to be regular.
  const int fd =
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    close(fd);
    return nullptr;
  }
  std::FILE* const fp = fdopen(fd, "rb");
  if (fp == nullptr) close(fd);
  return fp;
}

FileZoneInfoSource::FileZoneInfoSource(std::FILE* fp, std::size_t len)
    : fp_(fp, std::fclose), len_(len) {}

std::size_t FileZoneInfoSource::ReadBytes(void* ptr, std::size_t n) {
  if (n > len_) n = len_;
  const std::size_t nread = std::fread(ptr, 1, n, fp_.get());
  len_ -= nread;
  return nread;
}

int FileZoneInfoSource::SkipBytes(std::size_t n) {
  if (n > len_) n = len_;
  // fseek takes a long: a larger skip would seek backwards.
  if (n > static_cast<std::size_t>(LONG_MAX)) return -1;
  const int rc = std::fseek(fp_.get(), static_cast<long>(n), SEEK_CUR);
  if (rc == 0) len_ -= n;
  return rc;
}

std::size_t FileZoneInfoSource::BytesLeft() const {
  struct stat st;
  const long pos = std::ftell(fp_.get());
  if (pos < 0 || fstat(fileno(fp_.get()), &st) != 0) return len_;
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  const std::size_t at = static_cast<std::size_t>(pos);
  const std::size_t file_left = size > at ? size - at : 0;
  return file_left < len_ ? file_left : len_;
}

std::unique_ptr<ZoneInfoSource> FileZoneInfoSource::Open(
    const std::string& name) {
  const std::string zone = name.substr(NameStart(name));
  if (!IsSafeZonePathName(zone)) return nullptr;
  std::string path;
  if (zone.empty() || zone[0] != '/') {
    const char* const tzdir = std::getenv("TZDIR");
    path = (tzdir != nullptr && *tzdir != '\0') ? tzdir : kDefaultZoneDir;
    path += '/';
  }
  path += zone;
  std::FILE* const fp = OpenRegularFile(path);
  if (fp == nullptr) return nullptr;
  return std::unique_ptr<ZoneInfoSource>(new FileZoneInfoSource(fp));
}

std::unique_ptr<ZoneInfoSource> TovaneZoneInfoSource::Open(
    const std::string& name) {
  return OpenFromBundles(
      name, std::vector<std::string>(std::begin(kTovaneTzdataBundles),
                                     std::end(kTovaneTzdataBundles)));
}

std::unique_ptr<ZoneInfoSource> TovaneZoneInfoSource::OpenFromBundles(
    const std::string& name, const std::vector<std::string>& bundles) {
  // Entry names are compared as C strings: a name with a NUL would match
  // the entry named by its first part.
  if (name.find('\0') != std::string::npos) return nullptr;
  const char* const zone = name.c_str() + NameStart(name);
  for (const std::string& bundle : bundles) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> fp(OpenRegularFile(bundle),
                                                       std::fclose);
    if (fp == nullptr) continue;

    char hbuf[kBundleHeaderSize];
    if (std::fread(hbuf, 1, sizeof(hbuf), fp.get()) != sizeof(hbuf)) continue;
    if (std::memcmp(hbuf, kBundleMagic, kBundleMagicLen) != 0) continue;
    const std::string version =
        hbuf[kBundleVersionEnd] == '\0' ? hbuf + kBundleVersionAt : "";
    const std::int32_t index_offset = Decode32(hbuf + kBundleIndexOffsetAt);
    const std::int32_t data_offset = Decode32(hbuf + kBundleDataOffsetAt);
    if (index_offset < 0 || data_offset < index_offset) continue;
    if (std::fseek(fp.get(), static_cast<long>(index_offset), SEEK_SET) != 0) {
      continue;
    }
    const std::size_t index_size =
        static_cast<std::size_t>(data_offset - index_offset);
    const std::size_t entries = index_size / kBundleEntrySize;
    if (entries == 0 || entries * kBundleEntrySize != index_size) continue;

    for (std::size_t i = 0; i != entries; ++i) {
      char ebuf[kBundleEntrySize];
      if (std::fread(ebuf, 1, sizeof(ebuf), fp.get()) != sizeof(ebuf)) break;
      const std::int64_t start =
          data_offset +
          static_cast<std::int64_t>(Decode32(ebuf + kBundleEntryStartAt));
      const std::int64_t length = Decode32(ebuf + kBundleEntryLengthAt);
      if (start < 0 || length < 0) break;
      ebuf[kBundleEntryNameSize] = '\0';  // a 40-character name still ends
      if (std::strcmp(zone, ebuf) != 0) continue;
      if (std::fseek(fp.get(), static_cast<long>(start), SEEK_SET) != 0) {
        break;
      }
      return std::unique_ptr<ZoneInfoSource>(new TovaneZoneInfoSource(
          fp.release(), static_cast<std::size_t>(length), version));
    }
  }
  return nullptr;
}

std::unique_ptr<ZoneInfoSource> VelsaZoneInfoSource::Open(
    const std::string& name) {
  return OpenFromStores(
      name, std::vector<std::string>(std::begin(kVelsaZoneStorePrefixes),
                                     std::end(kVelsaZoneStorePrefixes)));
}

std::unique_ptr<ZoneInfoSource> VelsaZoneInfoSource::OpenFromStores(
    const std::string& name, const std::vector<std::string>& prefixes) {
  const std::string zone = name.substr(NameStart(name));
  if (!IsSafeZonePathName(zone)) return nullptr;
  const std::vector<std::string> absolute = {std::string()};
  const bool is_absolute = !zone.empty() && zone[0] == '/';
  for (const std::string& prefix : is_absolute ? absolute : prefixes) {
    std::string path = prefix;
    if (!prefix.empty()) path += kVelsaZoneSubdir;
    path += zone;
    std::FILE* const fp = OpenRegularFile(path);
    if (fp == nullptr) continue;
    std::string version;
    if (!prefix.empty()) {
      std::ifstream revision(prefix + kVelsaRevisionFile);
      if (revision.is_open()) std::getline(revision, version);
    }
    return std::unique_ptr<ZoneInfoSource>(
        new VelsaZoneInfoSource(fp, std::move(version)));
  }
  return nullptr;
}

std::unique_ptr<ZoneInfoSource> FallbackZoneInfoSource(
    const std::string& name) {
  if (auto src = FileZoneInfoSource::Open(name)) return src;
  if (auto src = TovaneZoneInfoSource::Open(name)) return src;
  if (auto src = VelsaZoneInfoSource::Open(name)) return src;
  return nullptr;
}

}  // namespace chrn

namespace chrn_extension {
namespace {

// The hook's initial value: the library's own search.
std::unique_ptr<chrn::ZoneInfoSource> DefaultFactory(
    const std::string& name, const ZoneInfoSourceFallback& fallback) {
  return fallback(name);
}

}  // namespace

OLVT_ATTRIBUTE_WEAK ZoneInfoSourceFactory zone_info_source_factory =
    DefaultFactory;

}  // namespace chrn_extension
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
