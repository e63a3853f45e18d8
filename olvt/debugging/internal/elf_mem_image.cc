// Reads the headers, dynamic section, hash tables, symbol table and version
// definitions of an ELF64 image mapped in memory, and walks its symbols.

#include "olvt/debugging/internal/elf_mem_image.h"

#include <cstring>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/raw_logging.h"

// Like OLVT_RAW_CHECK, but reports `text` as the condition: lets a check
// guard more than its message says (negative indices as well) while keeping
// its message.
#define OLVT_ELF_CHECK(condition, text, message)                 \
  do {                                                           \
    if (OLVT_PREDICT_FALSE(!(condition))) {                      \
      OLVT_RAW_LOG(FATAL, "Check %s failed: %s", text, message); \
    }                                                            \
  } while (0)

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

const int ElfMemImage::kInvalidBaseSentinel = 0;

namespace {

// The version index is the low 15 bits of a version entry; bit 15 marks a
// hidden symbol (ELF symbol versioning, VERSYM_VERSION in <elf.h>).
constexpr Elf64_Versym kVersionIndexMask = 0x7fff;

// Link base of an image whose first PT_LOAD is not known yet.
constexpr Elf64_Addr kUnknownLinkBase = ~Elf64_Addr{0};

template <typename T>
const T* At(const void* base, size_t offset) {
  return reinterpret_cast<const T*>(static_cast<const char*>(base) + offset);
}

// The number of symbols a GNU hash table covers: the chain of the last
// non-empty bucket ends (low bit set) at the highest hashed symbol.
int CountGnuHashSymbols(const uint32_t* table) {
  const uint32_t nbuckets = table[0];
  const uint32_t symoffset = table[1];
  const uint32_t bloom_size = table[2];
  // Header of four words, then bloom words of the ELF class's size (8 bytes
  // on ELF64), the buckets and the chain, which starts at symoffset.
  const uint32_t* buckets =
      At<uint32_t>(table, 4 * sizeof(uint32_t) + bloom_size * sizeof(uint64_t));
  const uint32_t* chain = buckets + nbuckets;
  uint32_t last = 0;
  for (uint32_t b = nbuckets; b > 0; --b) {
    if (buckets[b - 1] != 0) {
      last = buckets[b - 1];
      break;
    }
  }
  // A bucket below symoffset would index before the chain: no symbols.
  if (last == 0 || last < symoffset) return 0;
  uint32_t index = last;
  while ((chain[index - symoffset] & 1) == 0) ++index;
  return static_cast<int>(index + 1);
}

}  // namespace

ElfMemImage::ElfMemImage(const void* base) {
  OLVT_RAW_CHECK(base != kInvalidBase, "bad pointer");
  Init(base);
}

void ElfMemImage::Reset() {
  ehdr_ = nullptr;
  dynsym_ = nullptr;
  versym_ = nullptr;
  verdef_ = nullptr;
  dynstr_ = nullptr;
  symbol_count_ = 0;
  strsize_ = 0;
  verdefnum_ = 0;
  link_base_ = kUnknownLinkBase;
}

void ElfMemImage::Init(const void* base) {
  Reset();
  if (base == nullptr) return;
  const auto* ident = static_cast<const unsigned char*>(base);
  if (ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG1] != ELFMAG1 ||
      ident[EI_MAG2] != ELFMAG2 || ident[EI_MAG3] != ELFMAG3 ||
      ident[EI_CLASS] != ELFCLASS64 || ident[EI_DATA] != ELFDATA2LSB) {
    return;
  }
  ehdr_ = static_cast<const Elf64_Ehdr*>(base);

  const Elf64_Phdr* dynamic_header = nullptr;
  bool have_load = false;
  for (int i = 0; i < ehdr_->e_phnum; ++i) {
    const Elf64_Phdr* phdr = GetPhdr(i);
    if (phdr->p_type == PT_LOAD && !have_load) {
      link_base_ = phdr->p_vaddr;
      have_load = true;
    } else if (phdr->p_type == PT_DYNAMIC && dynamic_header == nullptr) {
      dynamic_header = phdr;
    }
  }
  if (!have_load || dynamic_header == nullptr) {
    Reset();
    return;
  }

  // Link-time addresses become run-time ones by adding the load bias.
  const uintptr_t relocation = reinterpret_cast<uintptr_t>(base) - link_base_;
  auto relocate = [relocation](Elf64_Addr address) {
    return reinterpret_cast<const void*>(address + relocation);
  };
  const auto* dynamic =
      static_cast<const Elf64_Dyn*>(relocate(dynamic_header->p_vaddr));
  const uint32_t* sysv_hash = nullptr;
  const uint32_t* gnu_hash = nullptr;
  for (; dynamic->d_tag != DT_NULL; ++dynamic) {
    const Elf64_Xword value = dynamic->d_un.d_val;
    switch (dynamic->d_tag) {
      case DT_HASH:
        sysv_hash = static_cast<const uint32_t*>(relocate(value));
        break;
      case DT_GNU_HASH:
        gnu_hash = static_cast<const uint32_t*>(relocate(value));
        break;
      case DT_STRTAB:
        dynstr_ = static_cast<const char*>(relocate(value));
        break;
      case DT_SYMTAB:
        dynsym_ = static_cast<const Elf64_Sym*>(relocate(value));
        break;
      case DT_STRSZ:
        strsize_ = value;
        break;
      case DT_VERSYM:
        versym_ = static_cast<const Elf64_Versym*>(relocate(value));
        break;
      case DT_VERDEF:
        verdef_ = static_cast<const Elf64_Verdef*>(relocate(value));
        break;
      case DT_VERDEFNUM:
        verdefnum_ = value;
        break;
      default:
        break;
    }
  }
  if (dynsym_ == nullptr || versym_ == nullptr || verdef_ == nullptr ||
      dynstr_ == nullptr || verdefnum_ == 0 || strsize_ == 0 ||
      (sysv_hash == nullptr && gnu_hash == nullptr)) {
    Reset();
    return;
  }
  // DT_HASH is nbucket, nchain, ...; nchain equals the symbol count.
  symbol_count_ = sysv_hash != nullptr ? static_cast<int>(sysv_hash[1])
                                       : CountGnuHashSymbols(gnu_hash);
}

const Elf64_Phdr* ElfMemImage::GetPhdr(int index) const {
  OLVT_RAW_CHECK(index >= 0 && index < ehdr_->e_phnum, "index out of range");
  return At<Elf64_Phdr>(
      ehdr_, ehdr_->e_phoff + static_cast<size_t>(index) * ehdr_->e_phentsize);
}

const Elf64_Sym* ElfMemImage::GetDynsym(int index) const {
  OLVT_ELF_CHECK(index >= 0 && index < GetNumSymbols(),
                 "index < GetNumSymbols()", "index out of range");
  return dynsym_ + index;
}

const Elf64_Versym* ElfMemImage::GetVersym(int index) const {
  OLVT_ELF_CHECK(index >= 0 && index < GetNumSymbols(),
                 "index < GetNumSymbols()", "index out of range");
  return versym_ + index;
}

const Elf64_Verdef* ElfMemImage::GetVerdef(int index) const {
  OLVT_RAW_CHECK(0 <= index && static_cast<size_t>(index) <= verdefnum_,
                 "index out of range");
  const Elf64_Verdef* verdef = verdef_;
  while (verdef->vd_ndx < index && verdef->vd_next != 0) {
    verdef = At<Elf64_Verdef>(verdef, verdef->vd_next);
  }
  return verdef->vd_ndx == index ? verdef : nullptr;
}

const Elf64_Verdaux* ElfMemImage::GetVerdefAux(
    const Elf64_Verdef* verdef) const {
  return reinterpret_cast<const Elf64_Verdaux*>(verdef + 1);
}

const char* ElfMemImage::GetDynstr(Elf64_Word offset) const {
  OLVT_RAW_CHECK(offset < strsize_, "offset out of range");
  return dynstr_ + offset;
}

const char* ElfMemImage::GetVerstr(Elf64_Word offset) const {
  OLVT_RAW_CHECK(offset < strsize_, "offset out of range");
  return dynstr_ + offset;
}

const void* ElfMemImage::GetSymAddr(const Elf64_Sym* sym) const {
  if (sym->st_shndx == SHN_UNDEF || sym->st_shndx >= SHN_LORESERVE) {
    // Undefined and absolute (or otherwise special) symbols are not moved.
    return reinterpret_cast<const void*>(sym->st_value);
  }
  // A symbol may sit exactly at the link base (the first byte of the image).
  OLVT_RAW_CHECK(link_base_ <= sym->st_value, "symbol out of range");
  return At<void>(ehdr_, sym->st_value - link_base_);
}

bool ElfMemImage::LookupSymbol(const char* name, const char* version,
                               int symbol_type, SymbolInfo* info_out) const {
  for (const SymbolInfo& info : *this) {
    if (ELF64_ST_TYPE(info.symbol->st_info) == symbol_type &&
        std::strcmp(info.name, name) == 0 &&
        std::strcmp(info.version, version) == 0) {
      if (info_out != nullptr) *info_out = info;
      return true;
    }
  }
  return false;
}

bool ElfMemImage::LookupSymbolByAddress(const void* address,
                                        SymbolInfo* info_out) const {
  const uintptr_t target = reinterpret_cast<uintptr_t>(address);
  bool found = false;
  for (const SymbolInfo& info : *this) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(info.address);
    if (target < start || target - start >= info.symbol->st_size) continue;
    if (info_out == nullptr) return true;
    *info_out = info;
    found = true;
    if (ELF64_ST_BIND(info.symbol->st_info) == STB_GLOBAL) return true;
  }
  return found;
}

ElfMemImage::SymbolIterator ElfMemImage::begin() const {
  SymbolIterator it(this, 0);
  it.Update(0);
  return it;
}

ElfMemImage::SymbolIterator ElfMemImage::end() const {
  return SymbolIterator(this, GetNumSymbols());
}

ElfMemImage::SymbolIterator::SymbolIterator(const ElfMemImage* image, int index)
    : info_{}, index_(index), image_(image) {}

bool ElfMemImage::SymbolIterator::operator==(const SymbolIterator& rhs) const {
  return image_ == rhs.image_ && index_ == rhs.index_;
}

ElfMemImage::SymbolIterator& ElfMemImage::SymbolIterator::operator++() {
  Update(1);
  return *this;
}

void ElfMemImage::SymbolIterator::Update(int increment) {
  const ElfMemImage* image = image_;
  OLVT_RAW_CHECK(image->IsPresent() || increment == 0, "");
  if (!image->IsPresent()) return;
  index_ += increment;
  if (index_ >= image->GetNumSymbols()) {
    index_ = image->GetNumSymbols();
    return;
  }
  const Elf64_Sym* symbol = image->GetDynsym(index_);
  const Elf64_Versym* version_symbol = image->GetVersym(index_);
  OLVT_RAW_CHECK(symbol && version_symbol, "");
  const char* const symbol_name = image->GetDynstr(symbol->st_name);
  const Elf64_Versym version_index = version_symbol[0] & kVersionIndexMask;
  const Elf64_Verdef* version_definition = nullptr;
  if (symbol->st_shndx != SHN_UNDEF) {
    version_definition = image->GetVerdef(version_index);
  }
  const char* version_name = "";
  if (version_definition != nullptr) {
    // One entry names the version; a second names the version it inherits.
    OLVT_RAW_CHECK(
        version_definition->vd_cnt == 1 || version_definition->vd_cnt == 2,
        "wrong number of entries");
    const Elf64_Verdaux* version_aux = image->GetVerdefAux(version_definition);
    version_name = image->GetVerstr(version_aux->vda_name);
  }
  info_.name = symbol_name;
  info_.version = version_name;
  info_.address = image->GetSymAddr(symbol);
  info_.symbol = symbol;
}

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
