// ElfMemImage over crafted images (both hash tables, version definitions,
// symbols at the link base, broken tables), over the live vDSO and over
// loader-style copies of system libraries, checked against readelf.

#include "olvt/debugging/internal/elf_mem_image.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/debugging/internal/address_is_readable.h"
#include "olvt/debugging/testing/elf_image_builder.h"
#include "olvt/debugging/testing/readelf_symbols.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace {

using SymbolInfo = ElfMemImage::SymbolInfo;

// Nonzero on purpose of the address checks: a symbol valued 0x10100 must come out at base + 0x100,
// which holds only if the reader subtracts the link base.
constexpr Elf64_Addr kLinkBase = 0x10000;

// A small library: two versions, a weak alias before its global twin, an
// undefined import, an absolute symbol, a local and a hidden old version.
TestImageOptions SampleOptions() {
  // The second field of each symbol is its version index. Index 1 is the base definition, so V_1
  // gets 2 and V_2 gets 3, while 0 marks a local symbol. Values are link-time addresses, hence the
  // kLinkBase terms.
  TestImageOptions o;
  o.link_base = kLinkBase;
  o.versions = {"V_1", "V_2"};
  o.symbols = {
      {"imported", 2, 0, 0, STB_GLOBAL, STT_FUNC, SHN_UNDEF},
      {"alias", 3, kLinkBase + 0x100, 0x20, STB_WEAK, STT_FUNC},
      {"impl", 3, kLinkBase + 0x100, 0x20, STB_GLOBAL, STT_FUNC},
      {"impl", 2, kLinkBase + 0x200, 0x10, STB_GLOBAL, STT_FUNC, 1, true},
      {"table", 3, kLinkBase + 0x400, 0x40, STB_GLOBAL, STT_OBJECT},
      {"V_2", 3, 0, 0, STB_GLOBAL, STT_OBJECT, SHN_ABS},
      {"helper", 0, kLinkBase + 0x300, 0x8, STB_LOCAL, STT_FUNC},
      {"unversioned", 1, kLinkBase + 0x500, 0x8, STB_GLOBAL, STT_FUNC},
  };
  return o;
}

// Walks the reader's symbols in step with the builder's table. A failing ASSERT here returns from
// this helper alone, and the calling test then carries on.
void ExpectMatchesBuilder(const ElfMemImage& elf, const TestImage& image) {
  ASSERT_TRUE(elf.IsPresent());
  // The counts must agree before the loop, because i indexes the builder's table for each symbol
  // the reader yields.
  ASSERT_EQ(elf.GetNumSymbols(), image.num_symbols());
  int i = 0;
  for (const SymbolInfo& info : elf) {
    const TestSymbol& want = image.symbol_at(i);
    SCOPED_TRACE("symbol " + std::to_string(i) + " " + want.name);
    EXPECT_STREQ(info.name, want.name.c_str());
    EXPECT_EQ(info.version, image.version_at(i));
    EXPECT_EQ(info.symbol, elf.GetDynsym(i));
    // The same split as in GetSymAddr: undefined symbols and reserved section indices such as
    // SHN_ABS keep their raw value, and the others move with the image.
    if (want.shndx == SHN_UNDEF || want.shndx >= SHN_LORESERVE) {
      EXPECT_EQ(info.address, reinterpret_cast<const void*>(want.value));
    } else {
      EXPECT_EQ(info.address, image.runtime(want.value));
    }
    ++i;
  }
  EXPECT_EQ(i, image.num_symbols());
}

// The reader takes its count from the SysV table whenever there is one, so only the three cases
// with sysv false go through the GNU bucket and chain scan, with 1, 3 and 7 buckets.
TEST(ElfMemImage, ReadsEveryHashStyleOfACraftedImage) {
  struct Case {
    bool sysv, gnu;
    uint32_t buckets;
  } cases[] = {{true, true, 1},  {true, false, 1}, {false, true, 1},
               {false, true, 3}, {false, true, 7}, {true, true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sysv " << c.sysv << " gnu " << c.gnu
                                      << " buckets " << c.buckets);
    TestImageOptions o = SampleOptions();
    o.sysv_hash = c.sysv;
    o.gnu_hash = c.gnu;
    o.gnu_buckets = c.buckets;
    // The reader keeps pointers into the image and copies nothing, so the image must be declared
    // first and outlive it.
    TestImage image(o);
    ElfMemImage elf(image.base());
    ExpectMatchesBuilder(elf, image);
  }
}

// Checks the version name through the iterator for each kind of version index. "impl" occurs twice
// in the sample, so it is looked up by name and version instead.
TEST(ElfMemImage, ReportsVersionsByDefinition) {
  TestImage image(SampleOptions());
  ElfMemImage elf(image.base());
  ASSERT_TRUE(elf.IsPresent());
  struct Want {
    const char* name;
    const char* version;
  } wants[] = {{"imported", ""},  // undefined: no version
               {"alias", "V_2"},
               {"table", "V_2"},
               {"V_2", "V_2"},  // the version's own absolute symbol
               {"helper", ""},  // local version index 0
               {"unversioned", "libtest.so.1"}};  // the base definition
  for (const Want& w : wants) {
    const int i = image.index_of(w.name);
    ASSERT_GE(i, 0);
    // The iterator moves one symbol at a time from index 0, so symbol i is reached by i
    // increments.
    auto it = elf.begin();
    for (int k = 0; k < i; ++k) ++it;
    EXPECT_STREQ(it->version, w.version) << w.name;
  }
  // The hidden bit does not hide the name of the old version.
  SymbolInfo info;
  // The entry of the old "impl" is index 2 with bit 15 set, 0x8002. Masked with 0x7fff it gives 2,
  // which is the definition of V_1.
  ASSERT_TRUE(elf.LookupSymbol("impl", "V_1", STT_FUNC, &info));
  EXPECT_EQ(info.address, image.runtime(kLinkBase + 0x200));
}

// With a parent, a definition has two name entries. The reader takes the one straight after the
// definition record, so the version's own name must come first and the parent's must never be
// reported.
TEST(ElfMemImage, DefinitionsWithAParentUseTheirFirstEntry) {
  TestImageOptions o = SampleOptions();
  o.version_parents = true;
  TestImage image(o);
  ElfMemImage elf(image.base());
  ExpectMatchesBuilder(elf, image);
  // Index 3 is V_2, since the base definition takes 1 and V_1 takes 2.
  const Elf64_Verdef* v2 = elf.GetVerdef(3);
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(v2->vd_cnt, 2);
  EXPECT_STREQ(elf.GetVerstr(elf.GetVerdefAux(v2)->vda_name), "V_2");
}

// GetVerdef follows the vd_next links while vd_ndx is below the index asked for, so it relies on
// definitions in ascending order. Asking for 0 stops at once on definition 1, which is no match,
// and gives null.
TEST(ElfMemImage, GetVerdefFindsDefinitionsByIndex) {
  TestImage image(SampleOptions());
  ElfMemImage elf(image.base());
  EXPECT_EQ(elf.GetVerdef(0), nullptr);  // local: no definition
  // Slot 0 is padding that lets the version index serve directly as the array index.
  const char* names[] = {nullptr, "libtest.so.1", "V_1", "V_2"};
  for (int ndx = 1; ndx <= 3; ++ndx) {
    const Elf64_Verdef* vd = elf.GetVerdef(ndx);
    ASSERT_NE(vd, nullptr);
    EXPECT_EQ(vd->vd_ndx, ndx);
    EXPECT_STREQ(elf.GetVerstr(elf.GetVerdefAux(vd)->vda_name), names[ndx]);
  }
  EXPECT_EQ(elf.GetVerdef(1)->vd_flags, VER_FLG_BASE);
}

// With no SysV table the count comes from the GNU table: the scan skips the empty buckets at the
// end, follows the last used chain to its end mark and adds one to that index. Symbols after it
// are not counted.
TEST(ElfMemImage, GnuHashCountEndsAtTheLastChainOfTheLastBucket) {
  TestImageOptions o = SampleOptions();
  o.sysv_hash = false;
  o.gnu_buckets = 16;  // some buckets, the last ones among them, stay empty
  o.unhashed_tail = 3;
  TestImage image(o);
  ElfMemImage elf(image.base());
  ASSERT_TRUE(elf.IsPresent());
  EXPECT_EQ(elf.GetNumSymbols(), static_cast<int>(image.hashed_end()));
  // The three unhashed symbols are in the symbol table, but no chain covers them, so the reader's
  // count is lower by exactly three.
  EXPECT_EQ(elf.GetNumSymbols() + 3, image.num_symbols());
  // The tail is out of reach of lookups.
  EXPECT_FALSE(elf.LookupSymbol("tail0", "", STT_FUNC, nullptr));
}

TEST(ElfMemImage, GnuHashWithOnlyEmptyBucketsHasNoSymbols) {
  TestImageOptions o = SampleOptions();
  o.sysv_hash = false;
  o.gnu_buckets = 4;
  TestImage image(o);
  // Words 0 to 3 are the header and words 4 and 5 hold one 8-byte Bloom word, so the four buckets
  // are words 6 to 9. Once they are all zero the count is 0 and the chain is never read.
  for (uint32_t b = 0; b < 4; ++b) image.gnu_hash()[4 + 2 + b] = 0;
  ElfMemImage elf(image.base());
  // Being present depends on finding the tables, not on having symbols, so a count of zero still
  // leaves the image present.
  EXPECT_TRUE(elf.IsPresent());
  EXPECT_EQ(elf.GetNumSymbols(), 0);
  EXPECT_TRUE(elf.begin() == elf.end());
}

// The two tables disagree here by design: the unhashed tail is included in nchain but lies outside
// the GNU chains, so the total shows which table was used.
TEST(ElfMemImage, SysvHashChainCountWinsOverTheGnuTable) {
  TestImageOptions o = SampleOptions();
  o.unhashed_tail = 2;
  TestImage image(o);
  ElfMemImage both(image.base());
  EXPECT_EQ(both.GetNumSymbols(), image.num_symbols());  // nchain
  // Word 1 of the SysV table is nchain. The reader stores the count when it reads the image, so
  // the new value shows up only after another Init.
  image.sysv_hash()[1] = 3;
  both.Init(image.base());
  EXPECT_EQ(both.GetNumSymbols(), 3);
}

// Drops one required piece at a time. Init must then undo what it had already gathered, so the
// count is 0 as well. Hash tables are not in the tag list because either one is enough; the
// variant below removes both.
TEST(ElfMemImage, ImagesLackingAPieceAreNotPresent) {
  const Elf64_Sxword required[] = {DT_SYMTAB, DT_VERSYM, DT_VERDEF,
                                   DT_STRTAB, DT_STRSZ,  DT_VERDEFNUM};
  for (Elf64_Sxword tag : required) {
    TestImageOptions o = SampleOptions();
    o.omit_tags = {tag};
    TestImage image(o);
    ElfMemImage elf(image.base());
    EXPECT_FALSE(elf.IsPresent()) << "without tag " << tag;
    EXPECT_EQ(elf.GetNumSymbols(), 0);
  }
  struct Variant {
    const char* what;
    // Lambdas without captures convert to this plain function pointer.
    void (*change)(TestImageOptions*);
  } variants[] = {
      {"no hash table",
       [](TestImageOptions* o) { o->sysv_hash = o->gnu_hash = false; }},
      {"no PT_LOAD", [](TestImageOptions* o) { o->omit_load = true; }},
      {"no PT_DYNAMIC", [](TestImageOptions* o) { o->omit_dynamic = true; }},
  };
  for (const Variant& v : variants) {
    TestImageOptions o = SampleOptions();
    v.change(&o);
    TestImage image(o);
    ElfMemImage elf(image.base());
    EXPECT_FALSE(elf.IsPresent()) << v.what;
  }
}

// Each pass patches one byte of a fresh image, so a single comparison in Init is what rejects it.
// Class and data encoding are tried with both the other valid value and the "none" value.
TEST(ElfMemImage, WrongIdentificationIsNotPresent) {
  struct Patch {
    int offset;
    unsigned char value;
  } patches[] = {{EI_MAG0, 0x7e},        {EI_MAG1, 'e'},
                 {EI_MAG2, 'l'},         {EI_MAG3, 'f'},
                 {EI_CLASS, ELFCLASS32}, {EI_CLASS, ELFCLASSNONE},
                 {EI_DATA, ELFDATA2MSB}, {EI_DATA, ELFDATANONE}};
  for (const Patch& p : patches) {
    TestImage image(SampleOptions());
    image.bytes()[p.offset] = static_cast<char>(p.value);
    ElfMemImage elf(image.base());
    EXPECT_FALSE(elf.IsPresent()) << "byte " << p.offset;
  }
}

TEST(ElfMemImage, NonImagesAreEmptyAndFindNothing) {
  // Aligned like an ELF64 header. The first byte already differs from ELFMAG0, so Init stops there
  // and reads nothing further.
  alignas(8) static const char kText[128] = "not an ELF image, just text";
  for (const void* base :
       {static_cast<const void*>(nullptr), static_cast<const void*>(kText)}) {
    ElfMemImage elf(base);
    EXPECT_FALSE(elf.IsPresent());
    EXPECT_EQ(elf.GetNumSymbols(), 0);
    // On an absent image begin() stays at index 0 and the symbol count is 0, so begin and end
    // coincide and the lookups below run no iterations.
    EXPECT_TRUE(elf.begin() == elf.end());
    EXPECT_FALSE(elf.begin() != elf.end());
    SymbolInfo info;
    EXPECT_FALSE(elf.LookupSymbol("f", "", STT_FUNC, &info));
    EXPECT_FALSE(elf.LookupSymbolByAddress(kText, &info));
    EXPECT_FALSE(elf.LookupSymbolByAddress(kText, nullptr));
  }
}

// A reader can be reused: Init clears all state before it looks at the new base. Null is an
// accepted base for both the constructor and Init, and it simply leaves the image not present.
TEST(ElfMemImage, InitRereadsAndResets) {
  TestImage image(SampleOptions());
  ElfMemImage elf(nullptr);
  EXPECT_FALSE(elf.IsPresent());
  elf.Init(image.base());
  EXPECT_TRUE(elf.IsPresent());
  EXPECT_EQ(elf.GetNumSymbols(), image.num_symbols());
  elf.Init(nullptr);
  EXPECT_FALSE(elf.IsPresent());
  EXPECT_EQ(elf.GetNumSymbols(), 0);
}

// Equality compares the address of the ElfMemImage object and the index, so iterators at the same
// index of two readers differ even when the image contents are equal.
TEST(ElfMemImage, IteratorsOfDifferentImagesDiffer) {
  TestImage a(SampleOptions());
  TestImage b(SampleOptions());
  ElfMemImage ea(a.base());
  ElfMemImage eb(b.base());
  EXPECT_TRUE(ea.begin() == ea.begin());
  EXPECT_TRUE(ea.begin() != eb.begin());
  auto it = ea.begin();
  // The last of these increments reaches the symbol count, where the index is held, and that is
  // the position end() has.
  for (int i = 0; i < ea.GetNumSymbols(); ++i) ++it;
  EXPECT_TRUE(it == ea.end());
}

// The lower bound in GetSymAddr is inclusive: a value of 0x10000 with link base 0x10000 gives
// offset 0, the first byte of the image.
TEST(ElfMemImage, SymbolsExactlyAtTheLinkBaseAreAccepted) {
  TestImageOptions o;
  o.link_base = kLinkBase;
  o.versions = {"V_1"};
  o.symbols = {{"first", 2, kLinkBase, 4, STB_GLOBAL, STT_FUNC}};
  TestImage image(o);
  ElfMemImage elf(image.base());
  SymbolInfo info;
  ASSERT_TRUE(elf.LookupSymbol("first", "V_1", STT_FUNC, &info));
  EXPECT_EQ(info.address, image.base());
  EXPECT_TRUE(elf.LookupSymbolByAddress(image.base(), &info));
  EXPECT_STREQ(info.name, "first");
}

TEST(ElfMemImage, LookupSymbolMatchesNameVersionAndType) {
  TestImage image(SampleOptions());
  ElfMemImage elf(image.base());
  SymbolInfo info;
  // Both "impl" entries have the same name and type, so only the version tells them apart: V_2 is
  // at offset 0x100 and V_1 at 0x200.
  ASSERT_TRUE(elf.LookupSymbol("impl", "V_2", STT_FUNC, &info));
  EXPECT_EQ(info.address, image.runtime(kLinkBase + 0x100));
  EXPECT_STREQ(info.version, "V_2");
  EXPECT_TRUE(elf.LookupSymbol("table", "V_2", STT_OBJECT, nullptr));
  // This and the next three lookups each change one key of the match above. "tab" checks that
  // whole names are compared, not prefixes.
  EXPECT_FALSE(elf.LookupSymbol("table", "V_2", STT_FUNC, nullptr));
  EXPECT_FALSE(elf.LookupSymbol("table", "V_1", STT_OBJECT, nullptr));
  EXPECT_FALSE(elf.LookupSymbol("table", "", STT_OBJECT, nullptr));
  EXPECT_FALSE(elf.LookupSymbol("tab", "V_2", STT_OBJECT, nullptr));
  // The import has version index 2, but undefined symbols are reported without a version, so it is
  // found under the empty string.
  EXPECT_TRUE(elf.LookupSymbol("imported", "", STT_FUNC, nullptr));
  EXPECT_TRUE(elf.LookupSymbol("helper", "", STT_FUNC, nullptr));
}

// Both entries agree in name, version and type, so only their order in the table can decide, and
// the lookup returns at the first match.
TEST(ElfMemImage, LookupSymbolTakesTheFirstInTableOrder) {
  TestImageOptions o;
  o.versions = {"V_1"};
  o.symbols = {{"twin", 2, o.link_base + 0x10, 1, STB_GLOBAL, STT_FUNC},
               {"twin", 2, o.link_base + 0x20, 1, STB_GLOBAL, STT_FUNC}};
  TestImage image(o);
  ElfMemImage elf(image.base());
  SymbolInfo info;
  ASSERT_TRUE(elf.LookupSymbol("twin", "V_1", STT_FUNC, &info));
  EXPECT_EQ(info.address, image.runtime(o.link_base + 0x10));
}

// A containing symbol that is not global is stored and the scan goes on; a global one is stored
// and ends it. So a later global replaces an earlier weak symbol, and without any global the last
// match remains.
TEST(ElfMemImage, LookupSymbolByAddressPrefersTheFirstGlobal) {
  struct Sym {
    const char* name;
    unsigned char bind;
    // The offset is relative to the link base, as is the probe below, and a symbol covers [offset,
    // offset + size). With 0x100 and 0x20, probe 0x11f is inside, while 0x120 and 0xff are
    // outside.
    Elf64_Addr offset, size;
  };
  struct Case {
    const char* what;
    std::vector<Sym> symbols;
    Elf64_Addr probe;
    const char* want;  // null: not found
  } cases[] = {
      {"weak then global",
       {{"w", STB_WEAK, 0x100, 0x20}, {"g", STB_GLOBAL, 0x100, 0x20}},
       0x110,
       "g"},
      {"two globals",
       {{"g1", STB_GLOBAL, 0x100, 0x20}, {"g2", STB_GLOBAL, 0x100, 0x20}},
       0x100,
       "g1"},
      {"global then weak",
       {{"g", STB_GLOBAL, 0x100, 0x20}, {"w", STB_WEAK, 0x100, 0x20}},
       0x100,
       "g"},
      {"weak and local only: the last",
       {{"w", STB_WEAK, 0x100, 0x20}, {"l", STB_LOCAL, 0x108, 0x8}},
       0x10c,
       "l"},
      {"one weak", {{"w", STB_WEAK, 0x100, 0x20}}, 0x11f, "w"},
      {"end is exclusive", {{"g", STB_GLOBAL, 0x100, 0x20}}, 0x120, nullptr},
      {"below the start", {{"g", STB_GLOBAL, 0x100, 0x20}}, 0xff, nullptr},
      {"empty symbol", {{"e", STB_GLOBAL, 0x100, 0}}, 0x100, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestImageOptions o;
    o.versions = {"V_1"};
    for (const Sym& s : c.symbols) {
      // Version index 2 is V_1, the only named version in these images.
      o.symbols.push_back(
          {s.name, 2, o.link_base + s.offset, s.size, s.bind, STT_FUNC});
    }
    TestImage image(o);
    ElfMemImage elf(image.base());
    const void* probe = image.runtime(o.link_base + c.probe);
    SymbolInfo info{};
    const bool found = elf.LookupSymbolByAddress(probe, &info);
    EXPECT_EQ(found, c.want != nullptr);
    // With a null result pointer the search returns at the first containing symbol, whatever its
    // binding. Which symbol that is may differ, but found or not found must be the same.
    EXPECT_EQ(elf.LookupSymbolByAddress(probe, nullptr), c.want != nullptr);
    // The result is written only on a match, so the name may be read only when something was
    // found.
    if (c.want != nullptr && found) {
      EXPECT_STREQ(info.name, c.want);
    }
  }
}

using ElfMemImageDeathTest = ::testing::Test;

// EXPECT_DEATH runs its statement in a child process and matches the pattern against what that
// process writes to stderr. The sentinel is refused by the constructor, before Init runs.
TEST(ElfMemImageDeathTest, InvalidBaseIsFatal) {
  EXPECT_DEATH(ElfMemImage elf(ElfMemImage::kInvalidBase),
               "Check base != kInvalidBase failed: bad pointer");
}

TEST(ElfMemImageDeathTest, CheckedAccessorsAbortOutOfRange) {
  TestImage image(SampleOptions());
  ElfMemImage elf(image.base());
  // Valid indices are 0 to n - 1, so n is the first one out of range.
  const int n = elf.GetNumSymbols();
  // The message names only the upper bound, although the check also refuses negative indices, so
  // the same text is expected for n and for -1. Parentheses are escaped because this is a regular
  // expression.
  const char kSymbolIndex[] =
      "Check index < GetNumSymbols\\(\\) failed: index out of range";
  EXPECT_DEATH(elf.GetDynsym(n), kSymbolIndex);
  EXPECT_DEATH(elf.GetDynsym(-1), kSymbolIndex);
  EXPECT_DEATH(elf.GetVersym(n), kSymbolIndex);
  EXPECT_DEATH(elf.GetPhdr(4),
               "Check index >= 0 && index < ehdr_->e_phnum failed: index out "
               "of range");
  EXPECT_DEATH(elf.GetPhdr(-1), "index out of range");
  // The sample has three definitions and the check allows 0 to 3, so 4 is the first fatal index.
  // Index 0 is allowed and yields null.
  EXPECT_DEATH(elf.GetVerdef(4),
               "Check 0 <= index && static_cast<size_t>\\(index\\) <= "
               "verdefnum_ failed: index out of range");
  EXPECT_DEATH(elf.GetVerdef(-1), "verdefnum_ failed: index out of range");
  // An offset of 1048576 is far past the end of the sample's small string table.
  EXPECT_DEATH(elf.GetDynstr(1 << 20),
               "Check offset < strsize_ failed: offset out of range");
  EXPECT_DEATH(elf.GetVerstr(1 << 20),
               "Check offset < strsize_ failed: offset out of range");
}

// The value is one below the link base, so subtracting would wrap around. Construction does not
// look at symbols; the check fires only when the walk reaches this one.
TEST(ElfMemImageDeathTest, SymbolBelowTheLinkBaseIsFatal) {
  TestImageOptions o;
  o.versions = {"V_1"};
  o.symbols = {{"low", 2, o.link_base - 1, 4, STB_GLOBAL, STT_FUNC}};
  TestImage image(o);
  ElfMemImage elf(image.base());
  EXPECT_DEATH(for (const SymbolInfo& info
                    : elf)(void) info,
               "Check link_base_ <= sym->st_value failed: symbol out of range");
}

// The iterator decodes name, version and address of every symbol it visits before the lookup
// compares anything, so one bad entry ends the process during the walk.
TEST(ElfMemImageDeathTest, BrokenTablesAbortTheWalk) {
  {
    TestImage image(SampleOptions());
    image.sym(image.index_of("table"))->st_name = 1 << 20;
    ElfMemImage elf(image.base());
    EXPECT_DEATH(elf.LookupSymbol("table", "V_2", STT_OBJECT, nullptr),
                 "Check offset < strsize_ failed: offset out of range");
  }
  {
    TestImage image(SampleOptions());
    // Patches the definition of V_2, which several symbols share. The walk aborts at the first
    // defined one it meets, which need not be "table".
    image.verdef(3)->vd_cnt = 3;
    ElfMemImage elf(image.base());
    EXPECT_DEATH(elf.LookupSymbol("table", "V_2", STT_OBJECT, nullptr),
                 "Check version_definition->vd_cnt == 1 \\|\\| "
                 "version_definition->vd_cnt == 2 failed: wrong number of "
                 "entries");
  }
  {
    // Index 9 survives the 15-bit mask unchanged and exceeds the three definitions, so GetVerdef
    // aborts before following any links.
    TestImage image(SampleOptions());
    *image.versym(image.index_of("table")) = 9;  // beyond VERDEFNUM 3
    ElfMemImage elf(image.base());
    EXPECT_DEATH(elf.LookupSymbol("table", "V_2", STT_OBJECT, nullptr),
                 "verdefnum_ failed: index out of range");
  }
}

// begin() updates with an increment of 0, which an absent image permits; ++ passes 1, which it
// does not.
TEST(ElfMemImageDeathTest, AdvancingTheIteratorOfAnAbsentImageIsFatal) {
  ElfMemImage elf(nullptr);
  auto it = elf.begin();
  EXPECT_DEATH(++it,
               "Check image->IsPresent\\(\\) \\|\\| increment == 0 "
               "failed: ");
}

// --- The live vDSO and real libraries, against readelf. ---

const void* VdsoBase() {
  // getauxval gives 0 when the kernel supplied no such entry. That becomes a null base, on which
  // the tests below skip.
  return reinterpret_cast<const void*>(getauxval(AT_SYSINFO_EHDR));
}

// Bytes of the [vdso] mapping, from /proc/self/maps.
std::string VdsoBytes() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("[vdso]") == std::string::npos) continue;
    uintptr_t start = 0, end = 0;
    // A line starts with the range in hexadecimal: "7f0000001000-7f0000003000" gives 0x2000 bytes
    // to copy straight from memory.
    if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2) break;
    return std::string(reinterpret_cast<const char*>(start), end - start);
  }
  // Reached when there is no such mapping or its line does not parse; the caller treats an empty
  // string as a failure.
  return "";
}

std::string WriteTemp(const std::string& bytes) {
  // mkstemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char path[] = "/tmp/olvt_elf_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  // A short write counts as failure, since readelf would otherwise examine a truncated image. On
  // success the file stays, and the caller has to remove it.
  const bool ok = write(fd, bytes.data(), bytes.size()) ==
                  static_cast<ssize_t>(bytes.size());
  close(fd);
  return ok ? path : "";
}

// An 8-byte aligned heap copy of the vDSO, open to patching.
class VdsoCopy {
 public:
  VdsoCopy() {
    const std::string bytes = VdsoBytes();
    // The extra word rounds the size up: 4097 bytes need 513 words. It also keeps the buffer
    // non-empty when no vDSO bytes were found.
    words_.resize(bytes.size() / sizeof(uint64_t) + 1);
    std::memcpy(words_.data(), bytes.data(), bytes.size());
  }
  char* data() { return reinterpret_cast<char*>(words_.data()); }

  // Renames every dynamic entry with one of `tags` to DT_DEBUG, which the
  // reader ignores.
  void HideTags(std::initializer_list<Elf64_Sxword> tags) {
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(data());
    for (int i = 0; i < eh->e_phnum; ++i) {
      const auto* ph = reinterpret_cast<const Elf64_Phdr*>(
          data() + eh->e_phoff + i * eh->e_phentsize);
      if (ph->p_type != PT_DYNAMIC) continue;
      // The dynamic section is located as the reader does it, by its offset from the first load
      // address, so this stays inside the copy.
      auto* d = reinterpret_cast<Elf64_Dyn*>(data() + ph->p_vaddr -
                                             FirstLoadAddress(data()));
      for (; d->d_tag != DT_NULL; ++d) {
        for (Elf64_Sxword tag : tags) {
          // The entry is renamed and not set to DT_NULL, which would end the section early and
          // hide every later entry too. Readers built earlier keep what they read; a new one is
          // needed to see the change.
          if (d->d_tag == tag) d->d_tag = DT_DEBUG;
        }
      }
    }
  }

 private:
  std::vector<uint64_t> words_;
};

// Compares the image at base with what readelf reports for the file at path. Both must hold the
// same library, base as laid out in memory and path as stored on disk.
void ExpectMatchesReadelf(const void* base, const std::string& path) {
  const std::vector<ReadelfSymbol> want = ReadelfDynamicSymbols(path);
  ASSERT_FALSE(want.empty()) << "readelf gave no symbols for " << path;
  ElfMemImage elf(base);
  ASSERT_TRUE(elf.IsPresent());
  // Has to stop the helper on a mismatch, because the loop indexes want once for each symbol the
  // reader yields.
  ASSERT_EQ(elf.GetNumSymbols(), static_cast<int>(want.size()));
  const uint64_t link_base = FirstLoadAddress(base);
  size_t i = 0;
  for (const SymbolInfo& info : elf) {
    const ReadelfSymbol& w = want[i];
    SCOPED_TRACE("symbol " + std::to_string(i) + " " + w.name);
    EXPECT_EQ(info.name, w.name);
    EXPECT_EQ(info.version, w.version);
    EXPECT_EQ(info.symbol->st_size, w.size);
    // readelf prints link-time values. UND and ABS symbols are compared as they are; for the rest,
    // value 0x10c00 with link base 0x10000 means base + 0xc00.
    const void* address =
        w.ndx == "UND" || w.ndx == "ABS"
            ? reinterpret_cast<const void*>(w.value)
            : static_cast<const char*>(base) + (w.value - link_base);
    EXPECT_EQ(info.address, address);
    ++i;
  }
}

TEST(ElfMemImageVdso, MatchesReadelfInPlaceAndInACopy) {
  if (!HaveReadelf()) GTEST_SKIP() << "readelf is not installed";
  if (VdsoBase() == nullptr) GTEST_SKIP() << "no vDSO in this process";
  const std::string bytes = VdsoBytes();
  ASSERT_FALSE(bytes.empty());
  // readelf works on files, so the mapped bytes are written out first. The same file serves both
  // comparisons and the dynamic section listing below.
  const std::string path = WriteTemp(bytes);
  ASSERT_FALSE(path.empty());
  {
    SCOPED_TRACE("in place");
    ExpectMatchesReadelf(VdsoBase(), path);
  }
  {
    SCOPED_TRACE("heap copy");
    VdsoCopy copy;
    ExpectMatchesReadelf(copy.data(), path);
  }
  // readelf -d shows which hash tables the vDSO has; the reader counts the
  // same symbols from the GNU table alone as from DT_HASH.
  const std::string dynamic =
      RunCommand("readelf -W -d '" + HostPath(path) + "'");
  std::remove(path.c_str());
  if (dynamic.find("(HASH)") == std::string::npos ||
      dynamic.find("(GNU_HASH)") == std::string::npos) {
    GTEST_SKIP() << "this vDSO lacks one of the two hash tables";
  }
  VdsoCopy copy;
  const int count = ElfMemImage(copy.data()).GetNumSymbols();
  // Without DT_HASH the reader has to count through the GNU chains, and the total must equal the
  // nchain value taken before.
  copy.HideTags({DT_HASH});
  ElfMemImage gnu_only(copy.data());
  EXPECT_EQ(gnu_only.GetNumSymbols(), count);
}

TEST(ElfMemImageVdso, GetcpuMatchesDlvsym) {
  if (VdsoBase() == nullptr) GTEST_SKIP() << "no vDSO in this process";
  // RTLD_NOLOAD returns a handle only for an object that is already loaded, so this never loads
  // anything from disk.
  void* handle = dlopen("linux-vdso.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) GTEST_SKIP() << "the loader does not name the vDSO";
  void* want = dlvsym(handle, "__vdso_getcpu", "LINUX_2.6");
  ElfMemImage elf(VdsoBase());
  SymbolInfo info;
  const bool found =
      elf.LookupSymbol("__vdso_getcpu", "LINUX_2.6", STT_FUNC, &info);
  // An absent symbol is acceptable as long as the reader and the loader agree on it.
  EXPECT_EQ(found, want != nullptr);
  if (found) {
    EXPECT_EQ(info.address, want);
  }
  // Every GLOBAL function of the vDSO agrees with the loader.
  for (const SymbolInfo& s : elf) {
    if (ELF64_ST_TYPE(s.symbol->st_info) != STT_FUNC ||
        ELF64_ST_BIND(s.symbol->st_info) != STB_GLOBAL) {
      continue;
    }
    EXPECT_EQ(dlvsym(handle, s.name, s.version), s.address) << s.name;
    SymbolInfo by_address;
    ASSERT_TRUE(elf.LookupSymbolByAddress(s.address, &by_address));
    // The symbol s is itself global and contains its own start address, so the search must end at
    // a global symbol, either s or an earlier one such as an alias.
    EXPECT_EQ(ELF64_ST_BIND(by_address.symbol->st_info), STB_GLOBAL);
    EXPECT_EQ(by_address.address, s.address);
  }
  dlclose(handle);
}

// Patched heap copies of the vDSO: each dynamic tag the reader needs, once
// renamed to DT_DEBUG, leaves the image not present.
TEST(ElfMemImageVdso, PatchedCopiesWithoutRequiredTagsAreNotPresent) {
  if (VdsoBase() == nullptr) GTEST_SKIP() << "no vDSO in this process";
  // The two hash tags form one case since the reader accepts either table; hiding just one would
  // leave the image present.
  const std::initializer_list<Elf64_Sxword> cases[] = {
      {DT_SYMTAB},           {DT_STRTAB}, {DT_STRSZ},
      {DT_VERSYM},           {DT_VERDEF}, {DT_VERDEFNUM},
      {DT_HASH, DT_GNU_HASH}};
  for (const auto& tags : cases) {
    VdsoCopy copy;
    // Confirms that the untouched copy is accepted, so the later refusal can only come from the
    // hidden tags.
    ASSERT_TRUE(ElfMemImage(copy.data()).IsPresent());
    copy.HideTags(tags);
    EXPECT_FALSE(ElfMemImage(copy.data()).IsPresent())
        << "without tag " << *tags.begin();
  }
}

TEST(ElfMemImageVdso, PatchedVersionCountIsFatal) {
  if (VdsoBase() == nullptr) GTEST_SKIP() << "no vDSO in this process";
  VdsoCopy copy;
  ElfMemImage elf(copy.data());
  ASSERT_TRUE(elf.IsPresent());
  // The pointer leads into the heap copy, whose storage is writable, so dropping const is allowed
  // here. On the mapped vDSO itself the write would fault.
  auto* vd = const_cast<Elf64_Verdef*>(elf.GetVerdef(2));
  ASSERT_NE(vd, nullptr);
  // A count of 0 is neither 1 nor 2. The reader need not be rebuilt, because it follows its
  // pointers into the copy on each walk.
  vd->vd_cnt = 0;
  EXPECT_DEATH(
      elf.LookupSymbol("__vdso_getcpu", "LINUX_2.6", STT_FUNC, nullptr),
      "failed: wrong number of entries");
}

std::string LibraryPathOf(const void* address) {
  Dl_info info;
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

TEST(ElfMemImageLibrary, LoaderStyleCopyOfTheCLibraryMatchesReadelf) {
  if (!HaveReadelf()) GTEST_SKIP() << "readelf is not installed";
  // Ask the loader for the C library's path: under sanitizers the address
  // of a libc function may be an interceptor in the test itself.
  std::string path;
  if (void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD)) {
    link_map* map = nullptr;
    if (dlinfo(libc, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) {
      // Copies the text into path, so it remains valid after the handle is closed.
      path = map->l_name;
    }
    dlclose(libc);
  }
  ASSERT_FALSE(path.empty());
  LoadedCopy copy(path);
  ASSERT_NE(copy.base(), nullptr);
  ExpectMatchesReadelf(copy.base(), path);
  // A default and an old, hidden version of one function (x86-64 glibc).
  ElfMemImage elf(copy.base());
  SymbolInfo new_memcpy, old_memcpy;
  // The type must match exactly, so STT_FUNC would not find an indirect function. Where either
  // version does not exist, as on other architectures, the comparison is skipped.
  if (elf.LookupSymbol("memcpy", "GLIBC_2.14", STT_GNU_IFUNC, &new_memcpy) &&
      elf.LookupSymbol("memcpy", "GLIBC_2.2.5", STT_GNU_IFUNC, &old_memcpy)) {
    EXPECT_NE(new_memcpy.address, old_memcpy.address);
  }
}

TEST(ElfMemImageLibrary, ALibraryWithoutVersionDefinitionsIsNotPresent) {
  // Olvet's own libraries are linked without a version script.
  const std::string path =
      LibraryPathOf(reinterpret_cast<const void*>(&AddressIsReadable));
  ASSERT_FALSE(path.empty());
  if (HaveReadelf()) {
    // Shows with an independent tool that the library has no DT_VERDEF entry, the reason Init is
    // expected to refuse it. Without readelf the test still runs, minus this check.
    ASSERT_EQ(
        RunCommand("readelf -W -d '" + HostPath(path) + "'").find("(VERDEF)"),
        std::string::npos);
  }
  LoadedCopy copy(path);
  ASSERT_NE(copy.base(), nullptr);
  ElfMemImage elf(copy.base());
  EXPECT_FALSE(elf.IsPresent());
  // A refused image still gives a valid empty range, so a loop over it does nothing.
  EXPECT_TRUE(elf.begin() == elf.end());
}

}  // namespace
}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
