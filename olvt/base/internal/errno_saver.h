// ErrnoSaver: puts errno back when the enclosing scope ends, however it
// ends. Code that may run inside a signal handler, or that promises its
// callers an unchanged errno, holds one.
//
//   {
//     ErrnoSaver errno_saver;
//     syscall(SYS_futex, ...);  // may set errno
//   }                           // errno is as it was

#ifndef OLVT_BASE_INTERNAL_ERRNO_SAVER_H_
#define OLVT_BASE_INTERNAL_ERRNO_SAVER_H_

#include <cerrno>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

class ErrnoSaver {
 public:
  ErrnoSaver() : saved_errno_(errno) {}
  ~ErrnoSaver() { errno = saved_errno_; }
  ErrnoSaver(const ErrnoSaver&) = delete;
  ErrnoSaver& operator=(const ErrnoSaver&) = delete;

 private:
  const int saved_errno_;
};

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_ERRNO_SAVER_H_
