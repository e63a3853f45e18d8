// The throw delegates: one out-of-line throw per standard exception type.

#include "olvt/base/internal/throw_delegate.h"

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

// Both overloads of one delegate: the exception type takes either text.
#define OLVT_INTERNAL_THROW_DELEGATE(name, type)                   \
  void name(const std::string& what_arg) { throw type(what_arg); } \
  void name(const char* what_arg) { throw type(what_arg); }

OLVT_INTERNAL_THROW_DELEGATE(ThrowStdLogicError, std::logic_error)
OLVT_INTERNAL_THROW_DELEGATE(ThrowStdInvalidArgument, std::invalid_argument)
OLVT_INTERNAL_THROW_DELEGATE(ThrowStdDomainError, std::domain_error)
OLVT_INTERNAL_THROW_DELEGATE(ThrowStdLengthError, std::length_error)
OLVT_INTERNAL_THROW_DELEGATE(ThrowStdOutOfRange, std::out_of_range)
OLVT_INTERNAL_THROW_DELEGATE(ThrowStdRuntimeError, std::runtime_error)
OLVT_INTERNAL_THROW_DELEGATE(ThrowStdRangeError, std::range_error)
OLVT_INTERNAL_THROW_DELEGATE(ThrowStdOverflowError, std::overflow_error)
OLVT_INTERNAL_THROW_DELEGATE(ThrowStdUnderflowError, std::underflow_error)

#undef OLVT_INTERNAL_THROW_DELEGATE

void ThrowStdBadFunctionCall() { throw std::bad_function_call(); }
void ThrowStdBadAlloc() { throw std::bad_alloc(); }

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
