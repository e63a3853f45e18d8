// olvt::FunctionRef: a non-owning reference to a callable, two words wide,
// passed by value to functions that call back but keep nothing. It must not
// outlive the object it refers to.
//
//   void ForEach(olvt::FunctionRef<void(int)> visit) { visit(1); visit(2); }
//
// and, at a call, any callable of a matching signature:
//
//   int sum = 0;
//   ForEach([&sum](int v) { sum += v; });

#ifndef OLVT_FUNCTIONAL_FUNCTION_REF_H_
#define OLVT_FUNCTIONAL_FUNCTION_REF_H_

#include <functional>
#include <type_traits>

#include "olvt/base/config.h"
#include "olvt/functional/internal/function_ref.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

template <typename T>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
  template <typename F>
  using EnableIfCompatible =
      std::enable_if_t<std::is_invocable_r<R, const F&, Args...>::value &&
                       !std::is_same<std::decay_t<F>, FunctionRef>::value>;

 public:
  // Refers to a callable object (a lambda, a functor); the object must
  // outlive every call through this reference.
  template <typename F,
            typename = EnableIfCompatible<std::remove_reference_t<F>>>
  FunctionRef(const F& f)  // NOLINT(runtime/explicit)
      : invoker_(&functional_internal::InvokeObject<F, R, Args...>) {
    if constexpr (std::is_function<F>::value) {
      ptr_.fun = reinterpret_cast<void (*)()>(&f);
      invoker_ = &functional_internal::InvokeFunction<F*, R, Args...>;
    } else {
      ptr_.obj = static_cast<const void*>(std::addressof(f));
    }
  }

  // Refers to a plain function.
  template <typename F, typename = EnableIfCompatible<F*>,
            typename = std::enable_if_t<std::is_function<F>::value>>
  FunctionRef(F* f)  // NOLINT(runtime/explicit)
      : invoker_(&functional_internal::InvokeFunction<F*, R, Args...>) {
    ptr_.fun = reinterpret_cast<void (*)()>(f);
  }

  FunctionRef(const FunctionRef&) = default;
  FunctionRef& operator=(const FunctionRef&) = delete;

  R operator()(Args... args) const {
    return invoker_(ptr_, std::forward<Args>(args)...);
  }

 private:
  functional_internal::VoidPtr ptr_;
  using Invoker = R (*)(functional_internal::VoidPtr,
                        typename functional_internal::ForwardT<Args>::type...);
  Invoker invoker_;
};

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_FUNCTIONAL_FUNCTION_REF_H_
