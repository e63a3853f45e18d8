/*
 * Walks a directory tree depth first to list its TZif files by relative path, and can thin such a
 * list to one name per underlying file. Entries that cannot be opened or examined are skipped
 * without a report.
 */
#include "olvt/time/internal/chrn/testing/system_zones.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace testing {
namespace {

void FindZones(const std::string& dir, const std::string& prefix,
               bool with_copies, std::vector<std::string>* out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // An empty prefix marks the top level, so a deeper folder named posix is still walked.
    if (name == "." || name == ".." ||
        (!with_copies && prefix.empty() &&
         (name == "posix" || name == "right"))) {
      continue;
    }
    const std::string path = dir + "/" + name;
    struct stat st;
    // Follows symbolic links, so a linked zone passes as a regular file and a dangling link is
    // skipped.
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The prefix carries its slash: "America/" and "New_York" give "America/New_York".
      FindZones(path, prefix + name + "/", with_copies, out);
    } else if (S_ISREG(st.st_mode)) {
      char magic[4] = {};
      std::FILE* fp = std::fopen(path.c_str(), "rb");
      if (fp == nullptr) continue;
      const bool tzif = std::fread(magic, 1, 4, fp) == 4 &&
                        std::memcmp(magic, "TZif", 4) == 0;
      std::fclose(fp);
      if (tzif) out->push_back(prefix + name);
    }
  }
  closedir(d);
}

}  // namespace

std::vector<std::string> SystemZoneNames(const std::string& dir,
                                         bool with_copies) {
  std::vector<std::string> names;
  FindZones(dir, "", with_copies, &names);
  return names;
}

std::vector<std::string> DistinctZoneFiles(
    const std::string& dir, const std::vector<std::string>& names) {
  std::set<std::pair<dev_t, ino_t>> seen;
  std::vector<std::string> distinct;
  for (const std::string& name : names) {
    struct stat st;
    const std::string path = dir + "/" + name;
    if (stat(path.c_str(), &st) != 0) continue;
    // Inode numbers are unique only within a device, hence the pair. Hard and symbolic links to
    // one file share it, so the first in `names` wins.
    if (seen.insert({st.st_dev, st.st_ino}).second) distinct.push_back(name);
  }
  return distinct;
}

}  // namespace testing
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
