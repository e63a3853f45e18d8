// The program invocation name, a heap string behind its own mutex.

#include "olvt/flags/internal/program_name.h"

#include <string>
#include <string_view>

#include "olvt/synchronization/mutex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {
namespace {

olvt::Mutex& NameGuard() {
  static olvt::Mutex* guard = new olvt::Mutex;
  return *guard;
}

// Null until the first SetProgramInvocationName; never freed.
std::string* program_name = nullptr;

}  // namespace

std::string ProgramInvocationName() {
  olvt::MutexLock lock(&NameGuard());
  return program_name != nullptr ? *program_name : "UNKNOWN";
}

std::string ShortProgramInvocationName() {
  olvt::MutexLock lock(&NameGuard());
  if (program_name == nullptr) return "UNKNOWN";
  std::string_view name = *program_name;
  std::string_view::size_type pos = name.find_last_of("/\\");
  if (pos != std::string_view::npos) name.remove_prefix(pos + 1);
  return std::string(name);
}

void SetProgramInvocationName(std::string_view name) {
  olvt::MutexLock lock(&NameGuard());
  if (program_name == nullptr) {
    program_name = new std::string(name);
  } else {
    program_name->assign(name.data(), name.size());
  }
}

}  // namespace flags_internal
OLVT_NAMESPACE_END
}  // namespace olvt
