// The invokers behind olvt::FunctionRef: each receives the stored pointer
// of the referenced callable followed by the call's arguments.

#ifndef OLVT_FUNCTIONAL_INTERNAL_FUNCTION_REF_H_
#define OLVT_FUNCTIONAL_INTERNAL_FUNCTION_REF_H_

#include <functional>
#include <type_traits>
#include <utility>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace functional_internal {

// The first word of a FunctionRef: the address of a callable object, or a
// plain function pointer (which cannot be stored in a void*).
union VoidPtr {
  const void* obj;
  void (*fun)();
};

// Arguments that are cheap to copy are passed by value to the invoker,
// the rest by reference, so that forwarding costs no extra copies.
template <typename T, bool kIsLarge = (sizeof(T) > 2 * sizeof(void*)) ||
                                      !std::is_trivially_copyable<T>::value>
struct PassByValue : std::integral_constant<bool, !kIsLarge> {};

template <typename T>
struct ForwardT : std::conditional<PassByValue<T>::value, T, T&&> {};

// Calls the object at ptr.obj.
template <typename Obj, typename R, typename... Args>
R InvokeObject(VoidPtr ptr, typename ForwardT<Args>::type... args) {
  auto o = static_cast<const Obj*>(ptr.obj);
  return static_cast<R>(
      std::invoke(*o, std::forward<typename ForwardT<Args>::type>(args)...));
}

// Calls the function pointer at ptr.fun.
template <typename Fun, typename R, typename... Args>
R InvokeFunction(VoidPtr ptr, typename ForwardT<Args>::type... args) {
  auto f = reinterpret_cast<Fun>(ptr.fun);
  return static_cast<R>(
      std::invoke(f, std::forward<typename ForwardT<Args>::type>(args)...));
}

}  // namespace functional_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_FUNCTIONAL_INTERNAL_FUNCTION_REF_H_
