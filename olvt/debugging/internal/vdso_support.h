// VDSOSupport: finds the kernel's vDSO through the auxiliary vector and
// binds its getcpu entry; GetCPU: the CPU the calling thread runs on.
//
//   int cpu = olvt::debugging_internal::GetCPU();  // vDSO or system call
//
//   VDSOSupport vdso;
//   VDSOSupport::SymbolInfo info;
//   if (vdso.LookupSymbol("__vdso_time", "LINUX_2.6", STT_FUNC, &info)) ...
//
// The first GetCPU reads /proc/self/auxv for AT_SYSINFO_EHDR and looks up
// "__vdso_getcpu" (version "LINUX_2.6") in the vDSO; without a vDSO, or
// without that entry, GetCPU uses the getcpu system call. The vDSO image is
// trusted as ElfMemImage describes: SetBase accepts only the real vDSO, a
// complete image mapped by the loader, or null.

#ifndef OLVT_DEBUGGING_INTERNAL_VDSO_SUPPORT_H_
#define OLVT_DEBUGGING_INTERNAL_VDSO_SUPPORT_H_

#include <atomic>

#include "olvt/base/config.h"
#include "olvt/debugging/internal/elf_mem_image.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

class VDSOSupport {
 public:
  using SymbolInfo = ElfMemImage::SymbolInfo;
  using SymbolIterator = ElfMemImage::SymbolIterator;

  // The shape of getcpu: fills *cpu, passes the other two pointers through
  // and returns 0 on success.
  using GetCpuFn = long (*)(unsigned* cpu, void* cache, void* unused);

  // An image over the process's vDSO (looked up on first use), or over the
  // base last given to SetBase.
  VDSOSupport();

  bool IsPresent() const { return image_.IsPresent(); }
  SymbolIterator begin() const { return image_.begin(); }
  SymbolIterator end() const { return image_.end(); }

  // Forward to ElfMemImage::LookupSymbol and LookupSymbolByAddress.
  bool LookupSymbol(const char* name, const char* version, int symbol_type,
                    SymbolInfo* info_out) const;
  bool LookupSymbolByAddress(const void* address, SymbolInfo* info_out) const;

  // Makes `base` (null: no vDSO) the process's vDSO base, re-reads this
  // image over it and lets the next GetCPU bind getcpu again. Returns the
  // previous base. Fatal for ElfMemImage::kInvalidBase. Meant for start-up
  // and tests: a GetCPU running beside it may find its binding just reset
  // and end the process.
  const void* SetBase(const void* base);

  // Finds the vDSO on first use and binds getcpu; returns the vDSO base or
  // null when the process has none.
  static const void* Init();

  // The getcpu functions GetCPU calls through: the first binds the real one
  // and calls it; the second is the getcpu system call.
  static long InitAndGetCPU(unsigned* cpu, void* cache, void* unused);
  static long GetCPUViaSyscall(unsigned* cpu, void* cache, void* unused);

 private:
  friend int GetCPU();
  friend class VDSOSupportTestPeer;

  // kInvalidBase until Init has looked; then the vDSO base or null.
  static std::atomic<const void*> vdso_base_;
  // InitAndGetCPU until Init binds the vDSO entry or GetCPUViaSyscall.
  static std::atomic<GetCpuFn> getcpu_fn_;

  ElfMemImage image_;
};

// The number of the CPU the caller runs on, or the non-zero result of the
// getcpu function when it fails.
int GetCPU();

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_INTERNAL_VDSO_SUPPORT_H_
