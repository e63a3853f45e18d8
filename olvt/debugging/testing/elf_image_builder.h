// Test helper: builds small, well-formed ELF64 shared-object images in a heap
// buffer laid out as the loader would map them, so that tests (and the fuzz
// target) can read them with ElfMemImage and then patch single fields.
//
//   TestImageOptions options;
//   options.symbols.push_back({"f", 2, 0x11000, 16, STB_GLOBAL, STT_FUNC});
//   TestImage image(options);
//   ElfMemImage elf(image.base());
//
// Layout: the ELF header, four program headers (PT_PHDR, PT_LOAD at the
// link base covering the whole buffer, PT_DYNAMIC, a second empty PT_LOAD),
// the dynamic section, symbol table, version table, version definitions,
// the SysV and GNU hash tables and the string table, each 8-byte aligned.
// File offsets equal virtual addresses minus the link base.

#ifndef OLVT_DEBUGGING_TESTING_ELF_IMAGE_BUILDER_H_
#define OLVT_DEBUGGING_TESTING_ELF_IMAGE_BUILDER_H_

#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

struct TestSymbol {
  std::string name;
  // Version index: 0 local, 1 the base definition, 2 and up the entries of
  // TestImageOptions::versions.
  Elf64_Versym version = 0;
  Elf64_Addr value = 0;  // link-time value
  Elf64_Xword size = 0;
  unsigned char bind = STB_GLOBAL;
  unsigned char type = STT_FUNC;
  Elf64_Half shndx = 1;  // a section index; SHN_UNDEF or SHN_ABS on demand
  bool hidden = false;   // sets the hidden bit of the version entry
};

struct TestImageOptions {
  Elf64_Addr link_base = 0x10000;
  std::string soname = "libtest.so.1";
  std::vector<std::string> versions;  // version definitions 2, 3, ...
  // Each definition after the base gets a second entry naming its parent.
  bool version_parents = false;
  std::vector<TestSymbol> symbols;  // after the null symbol at index 0
  bool sysv_hash = true;
  bool gnu_hash = true;
  uint32_t gnu_buckets = 1;  // one bucket keeps the given symbol order
  int unhashed_tail = 0;     // symbols after the GNU hash's last chain
  std::set<Elf64_Sxword> omit_tags;
  bool omit_load = false;
  bool omit_dynamic = false;
};

inline uint32_t SysvHash(const std::string& name) {
  uint32_t h = 0;
  for (unsigned char c : name) {
    h = (h << 4) + c;
    const uint32_t g = h & 0xf0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

inline uint32_t GnuHash(const std::string& name) {
  uint32_t h = 5381;
  for (unsigned char c : name) h = h * 33 + c;
  return h;
}

class TestImage {
 public:
  explicit TestImage(const TestImageOptions& options) { Build(options); }

  const void* base() const { return buffer_.data(); }
  size_t size() const { return buffer_.size() * sizeof(uint64_t); }
  char* bytes() { return reinterpret_cast<char*>(buffer_.data()); }

  Elf64_Ehdr* ehdr() { return reinterpret_cast<Elf64_Ehdr*>(bytes()); }
  Elf64_Phdr* phdr(int i) {
    return reinterpret_cast<Elf64_Phdr*>(bytes() + ehdr()->e_phoff) + i;
  }
  Elf64_Sym* sym(int i) {
    return reinterpret_cast<Elf64_Sym*>(bytes() + dynsym_offset_) + i;
  }
  Elf64_Versym* versym(int i) {
    return reinterpret_cast<Elf64_Versym*>(bytes() + versym_offset_) + i;
  }
  Elf64_Verdef* verdef(int ndx) {
    char* p = bytes() + verdef_offset_;
    for (;;) {
      auto* vd = reinterpret_cast<Elf64_Verdef*>(p);
      if (vd->vd_ndx == ndx || vd->vd_next == 0) return vd;
      p += vd->vd_next;
    }
  }
  uint32_t* gnu_hash() {
    return reinterpret_cast<uint32_t*>(bytes() + gnu_offset_);
  }
  uint32_t* sysv_hash() {
    return reinterpret_cast<uint32_t*>(bytes() + sysv_offset_);
  }
  // The dynamic entry with this tag, or null.
  Elf64_Dyn* dynamic(Elf64_Sxword tag) {
    auto* d = reinterpret_cast<Elf64_Dyn*>(bytes() + dynamic_offset_);
    for (; d->d_tag != DT_NULL; ++d) {
      if (d->d_tag == tag) return d;
    }
    return nullptr;
  }

  int num_symbols() const { return static_cast<int>(order_.size()); }
  // The table index of the named symbol (GNU hashing may reorder them).
  int index_of(const std::string& name) const {
    for (size_t i = 0; i < order_.size(); ++i) {
      if (order_[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }
  const TestSymbol& symbol_at(int i) const { return order_[i]; }
  // The run-time address the reader should give a moved symbol.
  const void* runtime(Elf64_Addr value) const {
    return static_cast<const char*>(base()) + (value - link_base_);
  }
  // Text of the version of entry `i` as the reader should report it.
  std::string version_at(int i) const {
    const TestSymbol& s = order_[i];
    if (s.shndx == SHN_UNDEF || s.version == 0) return "";
    if (s.version == 1) return soname_;
    return versions_[s.version - 2];
  }
  uint32_t hashed_begin() const { return symoffset_; }
  uint32_t hashed_end() const { return hashed_end_; }

 private:
  static size_t Align8(size_t n) { return (n + 7) & ~size_t{7}; }

  // What the steps of Build share: the string table with the offsets of
  // the names in it, the dynamic tags written, and the sizes of the GNU
  // hash table and the version definitions.
  struct Layout {
    std::string strtab;
    std::vector<Elf64_Word> name_offsets;
    std::vector<Elf64_Word> version_offsets;
    std::vector<Elf64_Sxword> used_tags;
    uint32_t nbuckets = 1;
    size_t ndefs = 0;
    size_t def_size = 0;
    size_t strtab_offset = 0;
  };
  static constexpr size_t kNumPhdrs = 4;
  static constexpr uint32_t kSysvBuckets = 3;

  void Build(const TestImageOptions& o) {
    link_base_ = o.link_base;
    soname_ = o.soname;
    versions_ = o.versions;
    Layout l;
    l.nbuckets = std::max<uint32_t>(o.gnu_buckets, 1);
    OrderSymbols(o, l.nbuckets);
    MakeStringTable(o, l);
    ChooseDynamicTags(o, l);
    PlaceTables(o, l);
    WriteHeaders(o, l);
    WriteDynamic(o, l);
    WriteSymbols(l);
    WriteVersionDefinitions(o, l);
    WriteSysvHash();
    WriteGnuHash(l.nbuckets);
    std::memcpy(bytes() + l.strtab_offset, l.strtab.data(), l.strtab.size());
  }

  // Symbol order: the null symbol, undefined ones, the hashed ones
  // (grouped by GNU bucket when that table is built) and the tail.
  void OrderSymbols(const TestImageOptions& o, uint32_t nbuckets) {
    order_.push_back(TestSymbol{});
    order_[0].bind = STB_LOCAL;
    order_[0].type = STT_NOTYPE;
    order_[0].shndx = SHN_UNDEF;
    std::vector<TestSymbol> hashed;
    for (const TestSymbol& s : o.symbols) {
      if (s.shndx == SHN_UNDEF) {
        order_.push_back(s);
      } else {
        hashed.push_back(s);
      }
    }
    if (o.gnu_hash) {
      std::stable_sort(hashed.begin(), hashed.end(),
                       [nbuckets](const TestSymbol& a, const TestSymbol& b) {
                         return GnuHash(a.name) % nbuckets <
                                GnuHash(b.name) % nbuckets;
                       });
    }
    symoffset_ = static_cast<uint32_t>(order_.size());
    order_.insert(order_.end(), hashed.begin(), hashed.end());
    hashed_end_ = static_cast<uint32_t>(order_.size());
    for (int i = 0; i < o.unhashed_tail; ++i) {
      TestSymbol t;
      t.name = "tail" + std::to_string(i);
      t.value = o.link_base;
      order_.push_back(t);
    }
  }

  // The names of the symbols, the soname and the versions.
  void MakeStringTable(const TestImageOptions& o, Layout& l) {
    std::string& strtab = l.strtab;
    strtab.assign(1, '\0');
    auto add_string = [&strtab](const std::string& s) {
      const auto offset = static_cast<Elf64_Word>(strtab.size());
      strtab += s;
      strtab += '\0';
      return offset;
    };
    for (const TestSymbol& s : order_) {
      l.name_offsets.push_back(s.name.empty() ? 0 : add_string(s.name));
    }
    l.version_offsets.push_back(add_string(o.soname));
    for (const std::string& v : o.versions) {
      l.version_offsets.push_back(add_string(v));
    }
  }

  void ChooseDynamicTags(const TestImageOptions& o, Layout& l) {
    const std::vector<Elf64_Sxword> tags = {
        DT_SONAME, DT_HASH,   DT_GNU_HASH, DT_STRTAB, DT_SYMTAB,
        DT_STRSZ,  DT_SYMENT, DT_VERSYM,   DT_VERDEF, DT_VERDEFNUM};
    for (Elf64_Sxword t : tags) {
      if (o.omit_tags.count(t) != 0) continue;
      if (t == DT_HASH && !o.sysv_hash) continue;
      if (t == DT_GNU_HASH && !o.gnu_hash) continue;
      l.used_tags.push_back(t);
    }
  }

  // The offset of each table, each 8-byte aligned, and the storage.
  void PlaceTables(const TestImageOptions& o, Layout& l) {
    l.ndefs = 1 + o.versions.size();
    const size_t aux_per_def = o.version_parents ? 2 : 1;
    l.def_size = sizeof(Elf64_Verdef) + aux_per_def * sizeof(Elf64_Verdaux);
    const uint32_t nhashed = hashed_end_ - symoffset_;

    size_t offset = sizeof(Elf64_Ehdr) + kNumPhdrs * sizeof(Elf64_Phdr);
    dynamic_offset_ = offset;
    offset = Align8(offset + (l.used_tags.size() + 1) * sizeof(Elf64_Dyn));
    dynsym_offset_ = offset;
    offset = Align8(offset + order_.size() * sizeof(Elf64_Sym));
    versym_offset_ = offset;
    offset = Align8(offset + order_.size() * sizeof(Elf64_Versym));
    verdef_offset_ = offset;
    offset = Align8(offset + l.ndefs * l.def_size);
    sysv_offset_ = offset;
    offset =
        Align8(offset + (2 + kSysvBuckets + order_.size()) * sizeof(uint32_t));
    gnu_offset_ = offset;
    offset = Align8(offset + 4 * sizeof(uint32_t) + sizeof(uint64_t) +
                    (l.nbuckets + nhashed) * sizeof(uint32_t));
    l.strtab_offset = offset;
    offset = Align8(offset + l.strtab.size());
    buffer_.assign(offset / sizeof(uint64_t), 0);
  }

  void WriteHeaders(const TestImageOptions& o, const Layout& l) {
    const Elf64_Addr base = o.link_base;
    Elf64_Ehdr* eh = ehdr();
    std::memcpy(eh->e_ident, ELFMAG, SELFMAG);
    eh->e_ident[EI_CLASS] = ELFCLASS64;
    eh->e_ident[EI_DATA] = ELFDATA2LSB;
    eh->e_ident[EI_VERSION] = EV_CURRENT;
    eh->e_type = ET_DYN;
    eh->e_machine = EM_X86_64;
    eh->e_version = EV_CURRENT;
    eh->e_phoff = sizeof(Elf64_Ehdr);
    eh->e_ehsize = sizeof(Elf64_Ehdr);
    eh->e_phentsize = sizeof(Elf64_Phdr);
    eh->e_phnum = kNumPhdrs;

    Elf64_Phdr* ph = phdr(0);
    ph[0].p_type = PT_PHDR;
    ph[0].p_offset = eh->e_phoff;
    ph[0].p_vaddr = base + eh->e_phoff;
    ph[0].p_filesz = ph[0].p_memsz = kNumPhdrs * sizeof(Elf64_Phdr);
    ph[1].p_type = o.omit_load ? PT_NOTE : PT_LOAD;
    ph[1].p_vaddr = base;
    ph[1].p_filesz = ph[1].p_memsz = size();
    ph[1].p_flags = PF_R | PF_X;
    ph[2].p_type = o.omit_dynamic ? PT_NOTE : PT_DYNAMIC;
    ph[2].p_offset = dynamic_offset_;
    ph[2].p_vaddr = base + dynamic_offset_;
    ph[2].p_filesz = ph[2].p_memsz =
        (l.used_tags.size() + 1) * sizeof(Elf64_Dyn);
    // A second PT_LOAD at another address: only the first gives the base.
    ph[3].p_type = o.omit_load ? PT_NOTE : PT_LOAD;
    ph[3].p_vaddr = base + 0x200000;
  }

  void WriteDynamic(const TestImageOptions& o, const Layout& l) {
    const Elf64_Addr base = o.link_base;
    auto* dyn = reinterpret_cast<Elf64_Dyn*>(bytes() + dynamic_offset_);
    for (Elf64_Sxword t : l.used_tags) {
      dyn->d_tag = t;
      switch (t) {
        case DT_SONAME:
          dyn->d_un.d_val = l.version_offsets[0];
          break;
        case DT_HASH:
          dyn->d_un.d_ptr = base + sysv_offset_;
          break;
        case DT_GNU_HASH:
          dyn->d_un.d_ptr = base + gnu_offset_;
          break;
        case DT_STRTAB:
          dyn->d_un.d_ptr = base + l.strtab_offset;
          break;
        case DT_SYMTAB:
          dyn->d_un.d_ptr = base + dynsym_offset_;
          break;
        case DT_STRSZ:
          dyn->d_un.d_val = l.strtab.size();
          break;
        case DT_SYMENT:
          dyn->d_un.d_val = sizeof(Elf64_Sym);
          break;
        case DT_VERSYM:
          dyn->d_un.d_ptr = base + versym_offset_;
          break;
        case DT_VERDEF:
          dyn->d_un.d_ptr = base + verdef_offset_;
          break;
        case DT_VERDEFNUM:
          dyn->d_un.d_val = l.ndefs;
          break;
      }
      ++dyn;
    }
  }

  void WriteSymbols(const Layout& l) {
    for (size_t i = 0; i < order_.size(); ++i) {
      const TestSymbol& s = order_[i];
      Elf64_Sym* es = sym(static_cast<int>(i));
      es->st_name = l.name_offsets[i];
      es->st_info = static_cast<unsigned char>(ELF64_ST_INFO(s.bind, s.type));
      es->st_shndx = s.shndx;
      es->st_value = s.value;
      es->st_size = s.size;
      *versym(static_cast<int>(i)) =
          static_cast<Elf64_Versym>(s.version | (s.hidden ? 0x8000 : 0));
    }
  }

  void WriteVersionDefinitions(const TestImageOptions& o, const Layout& l) {
    for (size_t d = 0; d < l.ndefs; ++d) {
      char* p = bytes() + verdef_offset_ + d * l.def_size;
      auto* vd = reinterpret_cast<Elf64_Verdef*>(p);
      vd->vd_version = VER_DEF_CURRENT;
      vd->vd_flags = d == 0 ? VER_FLG_BASE : 0;
      vd->vd_ndx = static_cast<Elf64_Half>(d + 1);
      vd->vd_cnt = static_cast<Elf64_Half>(d > 0 && o.version_parents ? 2 : 1);
      vd->vd_hash = SysvHash(d == 0 ? o.soname : o.versions[d - 1]);
      vd->vd_aux = sizeof(Elf64_Verdef);
      vd->vd_next = d + 1 < l.ndefs ? static_cast<Elf64_Word>(l.def_size) : 0;
      auto* aux = reinterpret_cast<Elf64_Verdaux*>(p + sizeof(Elf64_Verdef));
      aux->vda_name = l.version_offsets[d];
      if (vd->vd_cnt == 2) {
        aux->vda_next = sizeof(Elf64_Verdaux);
        aux[1].vda_name = l.version_offsets[d - 1];
      }
    }
  }

  void WriteSysvHash() {
    uint32_t* sysv = sysv_hash();
    sysv[0] = kSysvBuckets;
    const size_t nsyms = order_.size();
    sysv[1] = static_cast<uint32_t>(nsyms);
    uint32_t* sysv_bucket = sysv + 2;
    uint32_t* sysv_chain = sysv_bucket + kSysvBuckets;
    for (size_t i = nsyms; i-- > 1;) {
      const uint32_t h = SysvHash(order_[i].name) % kSysvBuckets;
      sysv_chain[i] = sysv_bucket[h];
      sysv_bucket[h] = static_cast<uint32_t>(i);
    }
  }

  void WriteGnuHash(uint32_t nbuckets) {
    uint32_t* gnu = gnu_hash();
    gnu[0] = nbuckets;
    gnu[1] = symoffset_;
    gnu[2] = 1;  // one bloom word
    gnu[3] = 6;  // bloom shift
    uint64_t bloom = 0;
    uint32_t* gnu_bucket = gnu + 4 + 2;  // past the 8-byte bloom word
    uint32_t* gnu_chain = gnu_bucket + nbuckets;
    for (uint32_t i = symoffset_; i < hashed_end_; ++i) {
      const uint32_t h = GnuHash(order_[i].name);
      bloom |= uint64_t{1} << (h % 64) | uint64_t{1} << ((h >> 6) % 64);
      const uint32_t bucket = h % nbuckets;
      if (gnu_bucket[bucket] == 0) gnu_bucket[bucket] = i;
      const bool last = i + 1 == hashed_end_ ||
                        GnuHash(order_[i + 1].name) % nbuckets != bucket;
      gnu_chain[i - symoffset_] = (h & ~1u) | (last ? 1u : 0u);
    }
    std::memcpy(gnu + 4, &bloom, sizeof(bloom));
  }

  std::vector<uint64_t> buffer_;  // 8-byte aligned storage of the image
  std::vector<TestSymbol> order_;
  std::vector<std::string> versions_;
  std::string soname_;
  Elf64_Addr link_base_ = 0;
  uint32_t symoffset_ = 0;
  uint32_t hashed_end_ = 0;
  size_t dynamic_offset_ = 0;
  size_t dynsym_offset_ = 0;
  size_t versym_offset_ = 0;
  size_t verdef_offset_ = 0;
  size_t sysv_offset_ = 0;
  size_t gnu_offset_ = 0;
};

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_TESTING_ELF_IMAGE_BUILDER_H_
