// OlvtInternalSleepFor is a weak hook: this program defines its own, which
// then serves every caller in the process, while the library keeps its
// (weak) default. The library's other weak exports are checked here too.

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/time/clock.h"
#include "olvt/time/testing/voluntary_switches.h"
#include "olvt/time/time.h"

namespace {

std::atomic<int> hook_calls{0};
std::atomic<int64_t> last_nanos{0};

}  // namespace

extern "C" void OLVT_INTERNAL_C_SYMBOL(OlvtInternalSleepFor)(
    olvt::Duration duration) {
  hook_calls.fetch_add(1);
  last_nanos.store(olvt::ToInt64Nanoseconds(duration));
}

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

constexpr char kHookName[] =
    OLVT_INTERNAL_C_SYMBOL_STRING(OlvtInternalSleepFor);

using SleepHook = void (*)(Duration);

// The library's own copy of a symbol (its local scope starts with itself).
void* LibrarySymbol(const char* name) {
  void* lib = dlopen("libolvt_time.so", RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return nullptr;
  void* sym = dlsym(lib, name);
  dlclose(lib);
  return sym;
}

// The binding of `name` in the dynamic symbol table of the ELF file that
// holds `addr`, or -1 when it is not found.
int DynamicSymbolBinding(const void* addr, const char* name) {
  Dl_info info;
  if (dladdr(addr, &info) == 0 || info.dli_fname == nullptr) return -1;
  std::ifstream in(info.dli_fname, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  if (file.size() < sizeof(ElfW(Ehdr))) return -1;
  const auto* ehdr = reinterpret_cast<const ElfW(Ehdr)*>(file.data());
  const auto* shdrs =
      reinterpret_cast<const ElfW(Shdr)*>(file.data() + ehdr->e_shoff);
  for (int i = 0; i < ehdr->e_shnum; ++i) {
    if (shdrs[i].sh_type != SHT_DYNSYM) continue;
    const char* strtab = file.data() + shdrs[shdrs[i].sh_link].sh_offset;
    const auto* syms =
        reinterpret_cast<const ElfW(Sym)*>(file.data() + shdrs[i].sh_offset);
    const size_t count = shdrs[i].sh_size / sizeof(ElfW(Sym));
    for (size_t j = 0; j < count; ++j) {
      if (syms[j].st_shndx != SHN_UNDEF &&
          std::strcmp(strtab + syms[j].st_name, name) == 0) {
        return ELF64_ST_BIND(syms[j].st_info);
      }
    }
  }
  return -1;
}

TEST(SleepHook, TheApplicationsDefinitionServesSleepFor) {
  const int before = hook_calls.load();
  const long switches = time_internal::VoluntarySwitches();
  SleepFor(Seconds(30));
  // The library's own sleep would have put the thread to sleep.
  EXPECT_EQ(time_internal::VoluntarySwitches(), switches);
  EXPECT_EQ(hook_calls.load(), before + 1);
  EXPECT_EQ(last_nanos.load(), 30000000000);
}

TEST(SleepHook, ProcessWideLookupFindsTheApplicationsDefinition) {
  // What the dynamic linker binds every library's call to.
  void* global = dlsym(RTLD_DEFAULT, kHookName);
  ASSERT_NE(global, nullptr);
  const int before = hook_calls.load();
  reinterpret_cast<SleepHook>(global)(Milliseconds(7));
  EXPECT_EQ(hook_calls.load(), before + 1);
  EXPECT_EQ(last_nanos.load(), 7000000);
}

TEST(SleepHook, TheLibraryKeepsAWeakDefaultThatReallySleeps) {
  void* library_default = LibrarySymbol(kHookName);
  ASSERT_NE(library_default, nullptr);
  EXPECT_NE(library_default, dlsym(RTLD_DEFAULT, kHookName));
  EXPECT_EQ(DynamicSymbolBinding(library_default, kHookName), STB_WEAK);
  const int before = hook_calls.load();
  const auto start = std::chrono::steady_clock::now();
  reinterpret_cast<SleepHook>(library_default)(Milliseconds(10));
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(10));
  EXPECT_EQ(hook_calls.load(), before);
}

// The mangled name of olvt::<release namespace>::<function>(Duration), one
// of the integer conversions.
std::string ConversionSymbol(const std::string& function) {
  const std::string ns = OLVT_OPTION_INLINE_NAMESPACE_STRING;
  return "_ZN4olvt" + std::to_string(ns.size()) + ns +
         std::to_string(function.size()) + function + "ENS0_8DurationE";
}

TEST(SleepHook, TheIntegerConversionsAreWeakExports) {
  for (const char* function :
       {"ToInt64Nanoseconds", "ToInt64Microseconds", "ToInt64Milliseconds"}) {
    const std::string symbol = ConversionSymbol(function);
    const char* name = symbol.c_str();
    void* sym = LibrarySymbol(name);
    ASSERT_NE(sym, nullptr) << name;
    EXPECT_EQ(DynamicSymbolBinding(sym, name), STB_WEAK) << name;
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
