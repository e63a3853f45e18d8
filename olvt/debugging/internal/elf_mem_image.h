// ElfMemImage: a read-only view of an ELF64 little-endian shared object that
// is already mapped in memory, in practice the kernel's vDSO.
//
// It lists the image's dynamic symbols with their version names and run-time
// addresses, and finds them by name, version and type or by address, without
// allocating:
//
//   ElfMemImage image(reinterpret_cast<const
//   void*>(getauxval(AT_SYSINFO_EHDR))); ElfMemImage::SymbolInfo info; if
//   (image.LookupSymbol("__vdso_getcpu", "LINUX_2.6", STT_FUNC, &info)) {
//     use(info.address);
//   }
//   for (const ElfMemImage::SymbolInfo& s : image) print(s.name, s.version);
//
// The image is trusted: its header, program headers, dynamic section and
// tables are read without bounds checks and must lie inside the mapping.
// Pass only complete images that the kernel or the dynamic loader mapped
// (or a loader-style copy of one); a damaged image can make the reader
// fault or end the process through the checks below. A buffer without the
// ELF identification, or without the tables the reader needs, is simply not
// present.

#ifndef OLVT_DEBUGGING_INTERNAL_ELF_MEM_IMAGE_H_
#define OLVT_DEBUGGING_INTERNAL_ELF_MEM_IMAGE_H_

#include <elf.h>

#include <cstddef>
#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

class ElfMemImage {
 private:
  // Only its address matters: it stands for "no base known yet".
  static const int kInvalidBaseSentinel;

 public:
  // A base that is neither null nor any real image.
  static constexpr const void* const kInvalidBase =
      static_cast<const void*>(&kInvalidBaseSentinel);

  // One dynamic symbol as the image gives it.
  struct SymbolInfo {
    const char* name;     // in the image's string table
    const char* version;  // "" for an unversioned symbol
    const void* address;  // run-time address
    const Elf64_Sym* symbol;
  };

  // Walks the dynamic symbols in table order.
  class SymbolIterator {
   public:
    const SymbolInfo& operator*() const { return info_; }
    const SymbolInfo* operator->() const { return &info_; }
    SymbolIterator& operator++();
    bool operator==(const SymbolIterator& rhs) const;
    bool operator!=(const SymbolIterator& rhs) const { return !(*this == rhs); }

   private:
    friend class ElfMemImage;
    SymbolIterator(const ElfMemImage* image, int index);
    // Moves by `increment` (0 or 1) and fills info_ for the new index.
    void Update(int increment);

    SymbolInfo info_;
    int index_;
    const ElfMemImage* image_;
  };

  // Reads the image at `base`; fatal when `base` is kInvalidBase.
  explicit ElfMemImage(const void* base);

  // (Re)reads the image at `base`; leaves it not present on any mismatch.
  void Init(const void* base);

  bool IsPresent() const { return ehdr_ != nullptr; }

  int GetNumSymbols() const { return symbol_count_; }

  // Checked accessors: an index or offset out of range is fatal.
  const Elf64_Phdr* GetPhdr(int index) const;
  const Elf64_Sym* GetDynsym(int index) const;
  const Elf64_Versym* GetVersym(int index) const;
  const Elf64_Verdef* GetVerdef(int index) const;
  const Elf64_Verdaux* GetVerdefAux(const Elf64_Verdef* verdef) const;
  const char* GetDynstr(Elf64_Word offset) const;
  const char* GetVerstr(Elf64_Word offset) const;

  // The run-time address of `sym`: undefined and special-section symbols
  // keep their value; the rest are moved by the image's load bias.
  const void* GetSymAddr(const Elf64_Sym* sym) const;

  // Finds the first symbol, in table order, with this name, version ("" for
  // unversioned) and type (STT_FUNC, STT_OBJECT, ...); `name` and `version`
  // must not be null. Copies it into *info_out when that is not null.
  bool LookupSymbol(const char* name, const char* version, int symbol_type,
                    SymbolInfo* info_out) const;

  // Finds a symbol whose [address, address + size) contains `address`. The
  // first symbol with global binding wins; when only weak or local symbols
  // contain it, the last of them is reported. Copies the match into
  // *info_out when that is not null.
  bool LookupSymbolByAddress(const void* address, SymbolInfo* info_out) const;

  SymbolIterator begin() const;
  SymbolIterator end() const;

 private:
  void Reset();

  const Elf64_Ehdr* ehdr_;
  const Elf64_Sym* dynsym_;
  const Elf64_Versym* versym_;
  const Elf64_Verdef* verdef_;
  const char* dynstr_;
  int symbol_count_;
  size_t strsize_;
  size_t verdefnum_;
  Elf64_Addr link_base_;  // p_vaddr of the first PT_LOAD; all ones until known
};

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_INTERNAL_ELF_MEM_IMAGE_H_
