// The walk of a loaded object's note segment for its GNU build id. The
// first byte picks the segment's declared alignment, the second where the
// note segment ends relative to the loadable segment around it (inside,
// at its end, or past it), the rest are the segment's bytes. The walk must
// read nothing outside the loadable segment, and what it finds is either
// nothing or the lower-case hex of a descriptor.

#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "olvt/profiling/internal/profile_builder.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const uint64_t kAligns[] = {0, 1, 2, 4, 8, 16, 3};
  const uint64_t align = kAligns[data[0] % 7];
  const int extent = data[1] % 3;
  data += 2;
  size -= 2;
  // The loadable segment is exactly the bytes, so ASan sees any read past.
  std::vector<char> image(data, data + size);
  if (image.empty()) image.push_back('\0');
  ElfW(Phdr) headers[2] = {};
  headers[0].p_type = PT_LOAD;
  headers[0].p_vaddr = 0;
  headers[0].p_memsz = size;
  headers[1].p_type = PT_NOTE;
  headers[1].p_vaddr = 0;
  headers[1].p_memsz = extent == 0 ? size / 2 : extent == 1 ? size : size + 16;
  headers[1].p_align = align;
  dl_phdr_info info{};
  info.dlpi_addr = reinterpret_cast<ElfW(Addr)>(image.data());
  info.dlpi_name = "";
  info.dlpi_phdr = headers;
  info.dlpi_phnum = 2;
  const std::string id = olvt::debugging_internal::GetBuildId(&info);
  Check(id.size() % 2 == 0);
  for (char c : id) {
    Check((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  }
  if (extent == 2) Check(id.empty());
  return 0;
}
