// The texts of failed comparison checks: the check's expression followed by
// both operand values, "a == b (1 vs. 2)". The comparison runs inline; only
// a failure calls into the library, which builds the text once and keeps it
// until the process ends.
//
//   const char* failure = olvt::log_internal::Check_EQImpl(x, 4, "x == 4");
//   // null when x == 4, else e.g. "x == 4 (3 vs. 4)"

#ifndef OLVT_LOG_INTERNAL_CHECK_OP_H_
#define OLVT_LOG_INTERNAL_CHECK_OP_H_

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

// Builds "<expression> (<value 1> vs. <value 2>)" with default stream
// formatting.
class CheckOpMessageBuilder final {
 public:
  // Writes the expression and " (".
  explicit CheckOpMessageBuilder(const char* exprtext);
  CheckOpMessageBuilder(const CheckOpMessageBuilder&) = delete;
  CheckOpMessageBuilder& operator=(const CheckOpMessageBuilder&) = delete;

  std::ostream& ForVar1() { return stream_; }
  // Writes " vs. ".
  CheckOpMessageBuilder& ForVar2();
  std::ostream& stream() { return stream_; }
  // Writes ")" and returns a copy of the text that is never freed.
  const char* NewString();

 private:
  std::ostringstream stream_;
};

namespace detect_specialization {

// The sink through which a value's OlvtStringify extension prints into a
// check text.
class StringifySink final {
 public:
  explicit StringifySink(std::ostream& os) : os_(os) {}
  void Append(std::string_view text);
  void Append(size_t count, char ch);
  friend void OlvtFormatFlush(StringifySink* sink, std::string_view text);

 private:
  std::ostream& os_;
};
void OlvtFormatFlush(StringifySink* sink, std::string_view text);

template <typename T, typename = void>
struct HasOlvtStringify : std::false_type {};
template <typename T>
struct HasOlvtStringify<
    T, std::void_t<decltype(OlvtStringify(std::declval<StringifySink&>(),
                                          std::declval<const T&>()))>>
    : std::true_type {};

template <typename T, typename = void>
struct IsStreamable : std::false_type {};
template <typename T>
struct IsStreamable<T, std::void_t<decltype(std::declval<std::ostream&>()
                                            << std::declval<const T&>())>>
    : std::true_type {};

}  // namespace detect_specialization

// Characters print quoted when printable ('A'), else as "char value 10".
void MakeCheckOpValueString(std::ostream& os, char v);
void MakeCheckOpValueString(std::ostream& os, signed char v);
void MakeCheckOpValueString(std::ostream& os, unsigned char v);
// Null prints "(null)".
void MakeCheckOpValueString(std::ostream& os, const void* p);
void MakeCheckOpValueString(std::ostream& os, const char* s);
void MakeCheckOpValueString(std::ostream& os, const signed char* s);
void MakeCheckOpValueString(std::ostream& os, const unsigned char* s);
void MakeCheckOpValueString(std::ostream& os, std::nullptr_t);
// Writes "UNPRINTABLE", for values with no way to print them.
void MakeCheckOpUnprintableString(std::ostream& os);

template <typename T>
void MakeCheckOpValueString(std::ostream& os, const T& v) {
  using detect_specialization::HasOlvtStringify;
  using detect_specialization::IsStreamable;
  if constexpr (std::is_enum<T>::value && !IsStreamable<T>::value) {
    os << static_cast<typename std::underlying_type<T>::type>(v);
  } else if constexpr (IsStreamable<T>::value) {
    os << v;
  } else if constexpr (HasOlvtStringify<T>::value) {
    detect_specialization::StringifySink sink(os);
    OlvtStringify(sink, v);
  } else {
    MakeCheckOpUnprintableString(os);
  }
}

// Builds the text of a failed check, `write` printing the two values into
// the builder. A text that cannot be built (memory is exhausted, or a
// value's printer throws) gives `exprtext` alone: the check has failed, and
// its message must still be made so that the process ends.
using CheckOpValuesWriter = void (*)(CheckOpMessageBuilder& comb,
                                     const void* v1, const void* v2);
const char* BuildCheckOpString(const char* exprtext, CheckOpValuesWriter write,
                               const void* v1, const void* v2);

// The operand types may be spelled as references
// (MakeCheckOpString<const std::string&, const std::string&>); the values'
// pointers are to the types referred to.
template <typename T1, typename T2>
void WriteCheckOpValues(CheckOpMessageBuilder& comb, const void* v1,
                        const void* v2) {
  using V1 = std::remove_reference_t<T1>;
  using V2 = std::remove_reference_t<T2>;
  MakeCheckOpValueString(comb.ForVar1(), *static_cast<const V1*>(v1));
  MakeCheckOpValueString(comb.ForVar2().stream(), *static_cast<const V2*>(v2));
}

template <typename T1, typename T2>
const char* MakeCheckOpString(const T1& v1, const T2& v2,
                              const char* exprtext) OLVT_ATTRIBUTE_NOINLINE;

template <typename T1, typename T2>
const char* MakeCheckOpString(const T1& v1, const T2& v2,
                              const char* exprtext) {
  return BuildCheckOpString(exprtext, &WriteCheckOpValues<T1, T2>, &v1, &v2);
}

// The pairs the library builds itself.
#define OLVT_LOG_INTERNAL_DECLARE_CHECK_OP_STRING(type)      \
  extern template const char* MakeCheckOpString<type, type>( \
      type const& v1, type const& v2, const char* exprtext);
OLVT_LOG_INTERNAL_DECLARE_CHECK_OP_STRING(bool)
OLVT_LOG_INTERNAL_DECLARE_CHECK_OP_STRING(long)
OLVT_LOG_INTERNAL_DECLARE_CHECK_OP_STRING(unsigned long)
OLVT_LOG_INTERNAL_DECLARE_CHECK_OP_STRING(float)
OLVT_LOG_INTERNAL_DECLARE_CHECK_OP_STRING(double)
OLVT_LOG_INTERNAL_DECLARE_CHECK_OP_STRING(char)
OLVT_LOG_INTERNAL_DECLARE_CHECK_OP_STRING(unsigned char)
OLVT_LOG_INTERNAL_DECLARE_CHECK_OP_STRING(std::string)
OLVT_LOG_INTERNAL_DECLARE_CHECK_OP_STRING(std::string_view)
OLVT_LOG_INTERNAL_DECLARE_CHECK_OP_STRING(const char*)
OLVT_LOG_INTERNAL_DECLARE_CHECK_OP_STRING(const signed char*)
OLVT_LOG_INTERNAL_DECLARE_CHECK_OP_STRING(const unsigned char*)
OLVT_LOG_INTERNAL_DECLARE_CHECK_OP_STRING(const void*)
#undef OLVT_LOG_INTERNAL_DECLARE_CHECK_OP_STRING

// Operand normalisation, so that most checks reach one of the pairs above:
// smaller integers widen to long or unsigned long, character arrays and
// pointers to characters become C strings.
inline long CheckOpNormalize(short v) { return v; }
inline long CheckOpNormalize(int v) { return v; }
inline long CheckOpNormalize(long v) { return v; }
inline unsigned long CheckOpNormalize(unsigned short v) { return v; }
inline unsigned long CheckOpNormalize(unsigned int v) { return v; }
inline unsigned long CheckOpNormalize(unsigned long v) { return v; }
inline const char* CheckOpNormalize(const char* v) { return v; }
inline const char* CheckOpNormalize(char* v) { return v; }
inline const signed char* CheckOpNormalize(const signed char* v) { return v; }
inline const signed char* CheckOpNormalize(signed char* v) { return v; }
inline const unsigned char* CheckOpNormalize(const unsigned char* v) {
  return v;
}
inline const unsigned char* CheckOpNormalize(unsigned char* v) { return v; }
inline const void* CheckOpNormalize(const void* v) { return v; }
inline const void* CheckOpNormalize(void* v) { return v; }
// Other object pointers print as addresses, and null as "(null)".
template <typename T>
inline decltype(auto) CheckOpNormalize(const T& v) {
  if constexpr (std::is_pointer<T>::value &&
                std::is_object<std::remove_pointer_t<T>>::value) {
    return static_cast<const void*>(v);
  } else {
    return (v);
  }
}

// Check_<OP>Impl: null when `v1 <op> v2` holds, else the failure text.
#define OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_IMPL(name, op)       \
  template <typename T1, typename T2>                          \
  inline const char* name##Impl(const T1& v1, const T2& v2,    \
                                const char* exprtext) {        \
    if (OLVT_PREDICT_TRUE(v1 op v2)) return nullptr;           \
    return ::olvt::log_internal::MakeCheckOpString(            \
        ::olvt::log_internal::CheckOpNormalize(v1),            \
        ::olvt::log_internal::CheckOpNormalize(v2), exprtext); \
  }
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_IMPL(Check_EQ, ==)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_IMPL(Check_NE, !=)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_IMPL(Check_LE, <=)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_IMPL(Check_LT, <)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_IMPL(Check_GE, >=)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_IMPL(Check_GT, >)
#undef OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_IMPL

// C-string checks: null when the check holds, else the failure text, in
// which a null pointer shows as nothing (or `exprtext` alone when the text
// cannot be built). Two null pointers are equal.
const char* CheckstrcmptrueImpl(const char* s1, const char* s2,
                                const char* exprtext);
const char* CheckstrcmpfalseImpl(const char* s1, const char* s2,
                                 const char* exprtext);
const char* CheckstrcasecmptrueImpl(const char* s1, const char* s2,
                                    const char* exprtext);
const char* CheckstrcasecmpfalseImpl(const char* s1, const char* s2,
                                     const char* exprtext);

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_INTERNAL_CHECK_OP_H_
