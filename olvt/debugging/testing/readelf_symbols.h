// Test helper: the dynamic symbols of an ELF file as readelf reports them
// (`readelf -W --dyn-syms -V`), and loader-style copies of ELF files, so
// that tests can hold ElfMemImage against an independent reader.

#ifndef OLVT_DEBUGGING_TESTING_READELF_SYMBOLS_H_
#define OLVT_DEBUGGING_TESTING_READELF_SYMBOLS_H_

#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

struct ReadelfSymbol {
  std::string name;
  std::string version;  // as ElfMemImage should report it
  uint64_t value = 0;
  uint64_t size = 0;
  std::string type;  // FUNC, OBJECT, ...
  std::string bind;  // GLOBAL, WEAK, LOCAL
  std::string ndx;   // UND, ABS or a section number
};

inline bool HaveReadelf() {
  return std::system("readelf -v >/dev/null 2>&1") == 0;
}

// The host's name for a file that the program under test opened as
// `path`. Under a user-mode emulator (the cross build's test runs) the
// program's absolute paths resolve in the target's sysroot first, while
// readelf runs on the host and sees the host's files; OLVT_TEST_SYSROOT
// names that sysroot. Natively, and for files outside it, `path` itself.
inline std::string HostPath(const std::string& path) {
  const char* sysroot = std::getenv("OLVT_TEST_SYSROOT");
  if (sysroot == nullptr || *sysroot == '\0' || path.empty() ||
      path[0] != '/') {
    return path;
  }
  const std::string mapped = sysroot + path;
  return access(mapped.c_str(), F_OK) == 0 ? mapped : path;
}

inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

// Parses readelf's symbol table, version table and version definitions.
// The version of a defined symbol follows its version-table entry: none for
// *local*, the base definition's name (the soname) for *global*, otherwise
// the named definition; undefined symbols have none.
inline std::vector<ReadelfSymbol> ReadelfDynamicSymbols(
    const std::string& path) {
  const std::string text = RunCommand("readelf -W --dyn-syms -V '" +
                                      HostPath(path) + "' 2>/dev/null");
  std::vector<ReadelfSymbol> symbols;
  std::map<int, std::string> versym;  // symbol index -> version text
  std::string base_name;
  enum { kNone, kSymbols, kVersym, kVerdef } section = kNone;
  const std::regex symbol_line(
      R"(^\s*(\d+):\s+([0-9a-f]+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s?(.*)$)");
  const std::regex versym_line(R"(^\s*([0-9a-f]+):(.*)$)");
  const std::regex versym_entry(R"(([0-9a-f]+)h?\s*\(([^)]*)\))");
  const std::regex base_line(R"(Flags: BASE.*Name: (\S+))");
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Symbol table '.dynsym'", 0) == 0) {
      section = kSymbols;
      continue;
    }
    if (line.rfind("Version symbols section", 0) == 0) {
      section = kVersym;
      continue;
    }
    if (line.rfind("Version definition section", 0) == 0) {
      section = kVerdef;
      continue;
    }
    if (line.rfind("Version needs section", 0) == 0) {
      section = kNone;
      continue;
    }
    std::smatch m;
    if (section == kSymbols && std::regex_match(line, m, symbol_line)) {
      ReadelfSymbol s;
      s.value = std::strtoull(m[2].str().c_str(), nullptr, 16);
      s.size = std::strtoull(m[3].str().c_str(), nullptr, 0);
      s.type = m[4];
      s.bind = m[5];
      s.ndx = m[7];
      std::string name = m[8];
      const size_t at = name.find('@');
      if (at != std::string::npos) name.resize(at);
      const size_t blank = name.find(' ');
      if (blank != std::string::npos) name.resize(blank);
      // readelf shows a section symbol (AArch64's C library exports
      // several) under its section's name; its own name is empty.
      s.name = s.type == "SECTION" ? "" : name;
      symbols.push_back(s);
    } else if (section == kVersym && std::regex_match(line, m, versym_line) &&
               line.find("Addr:") == std::string::npos) {
      int index =
          static_cast<int>(std::strtol(m[1].str().c_str(), nullptr, 16));
      const std::string rest = m[2];
      for (std::sregex_iterator it(rest.begin(), rest.end(), versym_entry), e;
           it != e; ++it, ++index) {
        versym[index] = (*it)[2];
      }
    } else if (section == kVerdef && std::regex_search(line, m, base_line)) {
      base_name = m[1];
    }
  }
  for (size_t i = 0; i < symbols.size(); ++i) {
    const std::string v = versym[static_cast<int>(i)];
    if (symbols[i].ndx == "UND" || v == "*local*") {
      symbols[i].version = "";
    } else if (v == "*global*") {
      symbols[i].version = base_name;
    } else {
      symbols[i].version = v;
    }
  }
  return symbols;
}

// The p_vaddr of the first PT_LOAD of an ELF64 image.
inline uint64_t FirstLoadAddress(const void* image) {
  const auto* eh = static_cast<const Elf64_Ehdr*>(image);
  for (int i = 0; i < eh->e_phnum; ++i) {
    const auto* ph = reinterpret_cast<const Elf64_Phdr*>(
        static_cast<const char*>(image) + eh->e_phoff + i * eh->e_phentsize);
    if (ph->p_type == PT_LOAD) return ph->p_vaddr;
  }
  return 0;
}

// An ELF file's PT_LOAD segments copied into one anonymous mapping at their
// offsets from the first, as the loader lays them out but without
// relocating anything (the loader rewrites the dynamic section in place).
class LoadedCopy {
 public:
  explicit LoadedCopy(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    file_.assign(std::istreambuf_iterator<char>(in),
                 std::istreambuf_iterator<char>());
    if (file_.size() < sizeof(Elf64_Ehdr)) return;
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file_.data());
    uint64_t first = 0, end = 0;
    bool have = false;
    for (int i = 0; i < eh->e_phnum; ++i) {
      const Elf64_Phdr* ph = Phdr(i);
      if (ph->p_type != PT_LOAD) continue;
      if (!have) first = ph->p_vaddr;
      have = true;
      end = std::max<uint64_t>(end, ph->p_vaddr + ph->p_memsz);
    }
    if (!have) return;
    size_ = end - first;
    void* m = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    base_ = static_cast<char*>(m);
    for (int i = 0; i < eh->e_phnum; ++i) {
      const Elf64_Phdr* ph = Phdr(i);
      if (ph->p_type != PT_LOAD) continue;
      std::memcpy(base_ + (ph->p_vaddr - first), file_.data() + ph->p_offset,
                  ph->p_filesz);
    }
  }
  ~LoadedCopy() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  LoadedCopy(const LoadedCopy&) = delete;
  LoadedCopy& operator=(const LoadedCopy&) = delete;

  const void* base() const { return base_; }

 private:
  const Elf64_Phdr* Phdr(int i) const {
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file_.data());
    return reinterpret_cast<const Elf64_Phdr*>(file_.data() + eh->e_phoff +
                                               i * eh->e_phentsize);
  }

  std::vector<char> file_;
  char* base_ = nullptr;
  size_t size_ = 0;
};

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_TESTING_READELF_SYMBOLS_H_
