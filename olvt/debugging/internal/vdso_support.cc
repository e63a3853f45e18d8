// Finds the vDSO in the auxiliary vector, binds its getcpu entry and falls
// back to the getcpu system call.

#include "olvt/debugging/internal/vdso_support.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/raw_logging.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

namespace {

// The vDSO entry and the version it is exported under (x86-64 kernels).
constexpr char kGetCpuName[] = "__vdso_getcpu";
constexpr char kGetCpuVersion[] = "LINUX_2.6";

// Reads /proc/self/auxv for AT_SYSINFO_EHDR; false when the file cannot be
// opened. *base is null when the vector has no such entry.
bool ReadVdsoBaseFromAuxv(const void** base) {
  *base = nullptr;
  int fd;
  do {
    fd = open("/proc/self/auxv", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  Elf64_auxv_t entry;
  for (;;) {
    const ssize_t got = read(fd, &entry, sizeof(entry));
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof(entry))) break;
    if (entry.a_type == AT_SYSINFO_EHDR) {
      *base = reinterpret_cast<const void*>(entry.a_un.a_val);
      break;
    }
  }
  close(fd);
  return true;
}

}  // namespace

OLVT_CONST_INIT std::atomic<const void*> VDSOSupport::vdso_base_(
    ElfMemImage::kInvalidBase);
OLVT_CONST_INIT std::atomic<VDSOSupport::GetCpuFn> VDSOSupport::getcpu_fn_(
    &InitAndGetCPU);

VDSOSupport::VDSOSupport()
    : image_(vdso_base_.load(std::memory_order_acquire) ==
                     ElfMemImage::kInvalidBase
                 ? Init()
                 : vdso_base_.load(std::memory_order_acquire)) {}

const void* VDSOSupport::Init() {
  if (vdso_base_.load(std::memory_order_acquire) == ElfMemImage::kInvalidBase) {
    const void* base = nullptr;
    if (!ReadVdsoBaseFromAuxv(&base)) {
      vdso_base_.store(nullptr, std::memory_order_release);
      getcpu_fn_.store(&GetCPUViaSyscall, std::memory_order_release);
      return nullptr;
    }
    // Concurrent first calls read the same vector and store the same value.
    vdso_base_.store(base, std::memory_order_release);
  }
  const void* const base = vdso_base_.load(std::memory_order_acquire);
  GetCpuFn fn = &GetCPUViaSyscall;
  if (base != nullptr) {
    const ElfMemImage image(base);
    SymbolInfo info;
    if (image.LookupSymbol(kGetCpuName, kGetCpuVersion, STT_FUNC, &info)) {
      fn = reinterpret_cast<GetCpuFn>(const_cast<void*>(info.address));
    }
  }
  getcpu_fn_.store(fn, std::memory_order_release);
  return base;
}

const void* VDSOSupport::SetBase(const void* base) {
  OLVT_RAW_CHECK(base != debugging_internal::ElfMemImage::kInvalidBase,
                 "internal error");
  const void* const old_base = vdso_base_.load(std::memory_order_acquire);
  vdso_base_.store(base, std::memory_order_release);
  image_.Init(base);
  getcpu_fn_.store(&InitAndGetCPU, std::memory_order_release);
  return old_base;
}

bool VDSOSupport::LookupSymbol(const char* name, const char* version,
                               int symbol_type, SymbolInfo* info_out) const {
  return image_.LookupSymbol(name, version, symbol_type, info_out);
}

bool VDSOSupport::LookupSymbolByAddress(const void* address,
                                        SymbolInfo* info_out) const {
  return image_.LookupSymbolByAddress(address, info_out);
}

long VDSOSupport::InitAndGetCPU(unsigned* cpu, void* cache, void* unused) {
  Init();
  const GetCpuFn fn = getcpu_fn_.load(std::memory_order_acquire);
  OLVT_RAW_CHECK(fn != &InitAndGetCPU, "Init() did not set getcpu_fn_");
  return (*fn)(cpu, cache, unused);
}

long VDSOSupport::GetCPUViaSyscall(unsigned* cpu, void*, void*) {
  // The kernel ignores the cache argument; the node is not wanted.
  return syscall(SYS_getcpu, cpu, nullptr, nullptr);
}

int GetCPU() {
  unsigned cpu = 0;
  const VDSOSupport::GetCpuFn fn =
      VDSOSupport::getcpu_fn_.load(std::memory_order_acquire);
  const long result = (*fn)(&cpu, nullptr, nullptr);
  return result != 0 ? static_cast<int>(result) : static_cast<int>(cpu);
}

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
