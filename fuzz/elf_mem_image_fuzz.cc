// Builds a well-formed ELF image from the fuzzer's bytes (hash tables,
// version definitions, symbols of every binding, type and section kind) and
// checks that ElfMemImage gives back exactly what was built: the symbol
// walk, lookups by name, version and type (first in table order) and by
// address (first global, else the last weak or local match). The reader
// trusts its images, so the input shapes the image rather than being one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "olvt/debugging/internal/elf_mem_image.h"
#include "olvt/debugging/testing/elf_image_builder.h"

namespace {

namespace di = olvt::debugging_internal;

constexpr Elf64_Addr kLinkBase = 0x40000;
constexpr int kMaxSymbols = 48;
const char* const kNames[] = {
    "a", "b", "ab", "getcpu", "__vdso_getcpu", "x", "y_1", "long_symbol_name"};
const unsigned char kBinds[] = {STB_LOCAL, STB_GLOBAL, STB_WEAK};
const unsigned char kTypes[] = {STT_NOTYPE, STT_OBJECT, STT_FUNC};

void Check(bool ok) {
  if (!ok) std::abort();
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool Done() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  di::TestImageOptions o;
  o.link_base = kLinkBase;
  const uint8_t flags = in.Byte();
  o.sysv_hash = (flags & 1) != 0;
  o.gnu_hash = (flags & 2) != 0;
  o.version_parents = (flags & 4) != 0;
  o.gnu_buckets = 1 + in.Byte() % 16;
  o.unhashed_tail = o.sysv_hash ? 0 : in.Byte() % 4;
  const int num_versions = in.Byte() % 4;
  for (int v = 0; v < num_versions; ++v)
    o.versions.push_back("V" + std::to_string(v));
  while (!in.Done() && static_cast<int>(o.symbols.size()) < kMaxSymbols) {
    di::TestSymbol s;
    s.name = kNames[in.Byte() % 8];
    s.version = static_cast<Elf64_Versym>(in.Byte() % (num_versions + 2));
    s.bind = kBinds[in.Byte() % 3];
    s.type = kTypes[in.Byte() % 3];
    const uint8_t section = in.Byte();
    s.shndx = section % 8 == 0 ? SHN_UNDEF : section % 8 == 1 ? SHN_ABS : 1;
    s.hidden = (section & 0x80) != 0;
    s.value = kLinkBase + in.Byte() * 8;
    s.size = in.Byte() % 64;
    o.symbols.push_back(s);
  }
  const di::TestImage image(o);
  const di::ElfMemImage elf(image.base());
  Check(elf.IsPresent() == (o.sysv_hash || o.gnu_hash));
  if (!elf.IsPresent()) {
    Check(elf.GetNumSymbols() == 0 && elf.begin() == elf.end());
    return 0;
  }
  // DT_HASH counts every symbol. The GNU table alone ends at its last
  // chain, leaving the tail out, and counts nothing when no symbol is
  // hashed (only undefined ones below its first index).
  int n = image.num_symbols();
  if (!o.sysv_hash) {
    n = image.hashed_end() > image.hashed_begin()
            ? static_cast<int>(image.hashed_end())
            : 0;
  }
  Check(elf.GetNumSymbols() == n);

  std::vector<di::ElfMemImage::SymbolInfo> walked;
  for (const di::ElfMemImage::SymbolInfo& info : elf) {
    const int i = static_cast<int>(walked.size());
    const di::TestSymbol& want = image.symbol_at(i);
    Check(want.name == info.name);
    Check(image.version_at(i) == info.version);
    const bool moved = want.shndx != SHN_UNDEF && want.shndx < SHN_LORESERVE;
    Check(info.address == (moved ? image.runtime(want.value)
                                 : reinterpret_cast<const void*>(want.value)));
    walked.push_back(info);
  }
  Check(static_cast<int>(walked.size()) == n);

  for (const di::ElfMemImage::SymbolInfo& info : walked) {
    di::ElfMemImage::SymbolInfo got;
    const int type = ELF64_ST_TYPE(info.symbol->st_info);
    Check(elf.LookupSymbol(info.name, info.version, type, &got));
    for (const di::ElfMemImage::SymbolInfo& first : walked) {
      if (std::strcmp(first.name, info.name) == 0 &&
          std::strcmp(first.version, info.version) == 0 &&
          ELF64_ST_TYPE(first.symbol->st_info) == type) {
        Check(got.symbol == first.symbol);
        break;
      }
    }
  }

  for (int probe = 0; probe < 256 * 8 + 64; probe += 4) {
    const void* address = image.runtime(kLinkBase + probe);
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    const di::ElfMemImage::SymbolInfo* want = nullptr;
    for (const di::ElfMemImage::SymbolInfo& info : walked) {
      const uintptr_t start = reinterpret_cast<uintptr_t>(info.address);
      if (a < start || a - start >= info.symbol->st_size) continue;
      want = &info;
      if (ELF64_ST_BIND(info.symbol->st_info) == STB_GLOBAL) break;
    }
    di::ElfMemImage::SymbolInfo got{};
    Check(elf.LookupSymbolByAddress(address, &got) == (want != nullptr));
    Check(elf.LookupSymbolByAddress(address, nullptr) == (want != nullptr));
    if (want != nullptr) Check(got.symbol == want->symbol);
  }
  return 0;
}
