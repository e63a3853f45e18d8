// Fuzzes the tzdata bundle reader with arbitrary bundle files. For names
// taken from the file's own index (and a few others) it checks that a
// source is found exactly when a plain reading of the layout finds the
// entry, with the bundle's version, and that the source yields exactly the
// entry's bytes that the file holds, never more.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "olvt/time/internal/chrn/zone_info_file_sources.h"
#include "olvt/time/internal/chrn/zone_info_source.h"

namespace chrn = olvt::time_internal::chrn;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::int64_t Be32(const std::string& b, std::size_t at) {
  const std::uint32_t u =
      (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
      (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1]))
       << 16) |
      (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
      static_cast<unsigned char>(b[at + 3]);
  return u >= 0x80000000u ? static_cast<std::int64_t>(u) - 0x100000000LL
                          : static_cast<std::int64_t>(u);
}

struct Expected {
  bool found = false;
  std::string version;
  std::int64_t start = 0;
  std::int64_t length = 0;
};

// The layout read plainly: 24-byte header, then 52-byte entries searched in
// order until a match, a short entry or a negative start or length.
Expected Lookup(const std::string& b, const std::string& name,
                std::vector<std::string>* names) {
  // A leading "file:" is not part of the zone name.
  const std::string zone =
      name.compare(0, 5, "file:") == 0 ? name.substr(5) : name;
  Expected e;
  if (b.size() < 24 || b.compare(0, 6, "tzdata") != 0) return e;
  const std::string version = b[11] == '\0' ? std::string(b.c_str() + 6) : "";
  const std::int64_t index = Be32(b, 12);
  const std::int64_t data = Be32(b, 16);
  if (index < 0 || data < index) return e;
  const std::int64_t size = data - index;
  if (size == 0 || size % 52 != 0) return e;
  for (std::int64_t at = index; at < data; at += 52) {
    if (at + 52 > static_cast<std::int64_t>(b.size())) return e;
    const std::int64_t start = data + Be32(b, at + 40);
    const std::int64_t length = Be32(b, at + 44);
    if (start < 0 || length < 0) return e;
    const std::string entry(b.c_str() + at, strnlen(b.c_str() + at, 40));
    if (names != nullptr && names->size() < 16) names->push_back(entry);
    if (entry == zone) {
      e.found = true;
      e.version = version;
      e.start = start;
      e.length = length;
      return e;
    }
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("tzdata_bundle_fuzz", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> names = {"UTC", "", "America/New_York"};
  Lookup(bytes, std::string(1, '\0'), &names);  // gathers the index's names

  for (const std::string& name : names) {
    const Expected want = Lookup(bytes, name, nullptr);
    std::unique_ptr<chrn::ZoneInfoSource> src =
        chrn::TovaneZoneInfoSource::OpenFromBundles(name, {path});
    Check((src != nullptr) == want.found);
    if (!src) continue;
    Check(src->Version() == want.version);
    std::string got;
    char buf[97];
    for (std::size_t n; (n = src->ReadBytes(buf, sizeof(buf))) != 0;) {
      got.append(buf, n);
      Check(got.size() <= static_cast<std::size_t>(want.length));
    }
    std::string expect;
    if (want.start < static_cast<std::int64_t>(bytes.size())) {
      expect = bytes.substr(static_cast<std::size_t>(want.start),
                            static_cast<std::size_t>(want.length));
    }
    Check(got == expect);
    // "file:" names the same entry.
    if (name.compare(0, 5, "file:") == 0) continue;
    Check(chrn::TovaneZoneInfoSource::OpenFromBundles("file:" + name, {path}) !=
          nullptr);
  }
  return 0;
}
