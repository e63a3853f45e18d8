// The type-erased argument of the formatter: FormatArgImpl carries one value
// (or a pointer to it) and the dispatcher that checks a conversion against
// the value's type and writes its text into a FormatSinkImpl.

#ifndef OLVT_STRINGS_INTERNAL_STR_FORMAT_ARG_H_
#define OLVT_STRINGS_INTERNAL_STR_FORMAT_ARG_H_

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "olvt/base/config.h"
#include "olvt/numeric/int128.h"
#include "olvt/strings/internal/str_format_extension.h"
#include "olvt/strings/str_cat.h"

namespace olvt {
// Lets the formatter treat arguments of many types alike through one function pointer. The
// FormatArgImpl constructor picks the ArgKind of the decayed type, stores the value or the
// caller's address, and keeps the address of the matching Dispatch instantiation. The driver later
// calls ToInt for a * and Convert for a conversion letter; both go through that pointer, and a
// kNone letter tells the two requests apart. Dispatch checks the letter against the kind's set,
// then hands the value to a FormatConvertImpl overload or to the user's own function. An argument
// kept by address needs the caller's object alive until formatting ends.
OLVT_NAMESPACE_BEGIN

class FormatSink;
// Both classes stay incomplete here, which is enough because this header names them just through
// references and pointers.
class FormatConversionSpec;

namespace str_format_internal {

// The result of a converter whose type also names the conversions it
// accepts.
template <FormatConversionCharSet C>
struct ArgConvertResult {
  bool value;
};

// Conversion sets of the argument kinds; bit 0 marks a value usable as a
// `*` width or precision.
inline constexpr FormatConversionCharSet kIntArgConvs =
    FormatConversionCharSet::c | FormatConversionCharSet::kNumeric |
    FormatConversionCharSet::v | FormatConversionCharSet::kStar;
// Unlike kIntArgConvs this set has no v, so %v of 'a' is refused while %v of 5 is accepted.
inline constexpr FormatConversionCharSet kCharArgConvs =
    FormatConversionCharSet::c | FormatConversionCharSet::kNumeric |
    FormatConversionCharSet::kStar;
// Without kStar, a 128-bit value is refused as a width or precision even when it is as small as 3.
inline constexpr FormatConversionCharSet kInt128ArgConvs =
    FormatConversionCharSet::c | FormatConversionCharSet::kNumeric |
    FormatConversionCharSet::v;
inline constexpr FormatConversionCharSet kFloatArgConvs =
    FormatConversionCharSet::kFloating | FormatConversionCharSet::v;
// The argument is itself a pointer, so p prints its address while s prints the text it points to.
inline constexpr FormatConversionCharSet kCStringArgConvs =
    FormatConversionCharSet::s | FormatConversionCharSet::p;
inline constexpr FormatConversionCharSet kStringArgConvs =
    FormatConversionCharSet::s | FormatConversionCharSet::v;
inline constexpr FormatConversionCharSet kPointerArgConvs =
    FormatConversionCharSet::p;

// An address held as an unsigned integer; it prints only with p.
struct VoidPtr {
  VoidPtr() = default;
  // The unnamed parameter's type exists just where the pointer can be cast to uintptr_t; otherwise
  // the constructor drops out of overload resolution.
  template <typename T,
            decltype(reinterpret_cast<uintptr_t>(std::declval<T*>())) = 0>
  VoidPtr(T* ptr)  // NOLINT: implicit so that any pointer converts
      : value(ptr ? reinterpret_cast<uintptr_t>(ptr) : 0) {}
  uintptr_t value = 0;
};

// The converters of the built-in argument kinds.
bool FormatConvertImpl(VoidPtr v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
// The one overload that returns the wrapper instead of bool, which is why Dispatch passes results
// through ResultOf.
ArgConvertResult<kIntArgConvs> FormatConvertImpl(bool v,
                                                 FormatConversionSpecImpl conv,
                                                 FormatSinkImpl* sink);
bool FormatConvertImpl(char v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(signed char v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(unsigned char v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(wchar_t v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(short v, FormatConversionSpecImpl conv,  // NOLINT
                       FormatSinkImpl* sink);
bool FormatConvertImpl(unsigned short v,  // NOLINT
                       FormatConversionSpecImpl conv, FormatSinkImpl* sink);
bool FormatConvertImpl(int v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(unsigned int v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(long v, FormatConversionSpecImpl conv,  // NOLINT
                       FormatSinkImpl* sink);
bool FormatConvertImpl(unsigned long v,  // NOLINT
                       FormatConversionSpecImpl conv, FormatSinkImpl* sink);
bool FormatConvertImpl(long long v,  // NOLINT
                       FormatConversionSpecImpl conv, FormatSinkImpl* sink);
bool FormatConvertImpl(unsigned long long v,  // NOLINT
                       FormatConversionSpecImpl conv, FormatSinkImpl* sink);
bool FormatConvertImpl(int128 v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(uint128 v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(float v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(double v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(long double v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(const char* v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(const std::string& v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(std::string_view v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(const wchar_t* v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(const std::wstring& v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(std::wstring_view v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);
bool FormatConvertImpl(std::nullptr_t, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);

// Appends "true" or "false".
bool ConvertBoolArg(bool v, FormatSinkImpl* sink);

// The integer converter: c, d i v, u, o, x, X and the floating conversions.
template <typename T>
bool ConvertIntArg(T v, FormatConversionSpecImpl conv, FormatSinkImpl* sink);

// The list stays defined after this header, so a source that includes it can expand the same types
// again. bool is absent: ConvertBoolArg writes its words.
#define OLVT_INTERNAL_INT_ARG_TYPES(X) \
  X(char)                              \
  X(signed char)                       \
  X(unsigned char)                     \
  X(wchar_t)                           \
  X(short)          /* NOLINT */       \
  X(unsigned short) /* NOLINT */       \
  X(int)                               \
  X(unsigned int)                      \
  X(long)               /* NOLINT */   \
  X(unsigned long)      /* NOLINT */   \
  X(long long)          /* NOLINT */   \
  X(unsigned long long) /* NOLINT */   \
  X(int128)                            \
  X(uint128)

// An extern template stops each includer from instantiating the converter itself, so every type in
// the list needs one explicit instantiation in some source file or the link fails.
#define OLVT_INTERNAL_DECLARE_INT_ARG(T)                             \
  extern template bool ConvertIntArg<T>(T, FormatConversionSpecImpl, \
                                        FormatSinkImpl*);
OLVT_INTERNAL_INT_ARG_TYPES(OLVT_INTERNAL_DECLARE_INT_ARG)
#undef OLVT_INTERNAL_DECLARE_INT_ARG

// Writes narrow text through the padded form when the flags byte is not 0.
// As in printf, a precision counts bytes and cuts exactly there, whatever
// the bytes are: narrow text is not assumed to be UTF-8.
bool ConvertStringText(std::string_view v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink);

// User types -------------------------------------------------------------

// True when OlvtFormatConvert(const T&, const FormatConversionSpec&,
// FormatSink*) is found by argument-dependent lookup.
template <typename T, typename = void>
struct HasUserConvert : std::false_type {};
// Chosen when the call is well formed, whatever it returns; UserConvertSet checks the return type
// afterwards.
template <typename T>
struct HasUserConvert<T, std::void_t<decltype(OlvtFormatConvert(
                             std::declval<const T&>(),
                             std::declval<const FormatConversionSpec&>(),
                             std::declval<FormatSink*>()))>> : std::true_type {
};

// Left undefined on purpose of the specialization below: an OlvtFormatConvert that returns
// anything but an ArgConvertResult stops compilation here.
template <typename R>
struct UserConvertSet;
template <FormatConversionCharSet C>
struct UserConvertSet<ArgConvertResult<C>> {
  static constexpr FormatConversionCharSet value = C;
};

template <typename T>
bool ConvertUserArg(const T& v, FormatConversionSpecImpl conv,
                    FormatSinkImpl* sink);
template <typename T>
bool ConvertStringifyArg(const T& v, FormatConversionSpecImpl conv,
                         FormatSinkImpl* sink) {
  // The whole text is gathered first, because width and precision can be applied only once its
  // length is known. With %5.1s, "hello" is cut to "h" and then padded with four spaces.
  strings_internal::StringifySink text;
  OlvtStringify(text, v);
  return ConvertStringText(text.buffer_, conv, sink);
}

// How one argument type travels: which type the value is stored as and
// which conversions it accepts.
template <typename T, typename = void>
struct ArgKind {
  // A user type: printed by its OlvtFormatConvert or OlvtStringify.
  using Stored = T;
  // The object is reached by address, so it is not copied and its size does not matter.
  static constexpr bool kByValue = false;
  // With OlvtFormatConvert, the accepted set is read from its return type without calling it. A
  // type that has neither user function still gets a set here, and then fails to compile in
  // ConvertStringifyArg.
  static constexpr FormatConversionCharSet Convs() {
    if constexpr (HasUserConvert<T>::value) {
      return UserConvertSet<decltype(OlvtFormatConvert(
          std::declval<const T&>(), std::declval<const FormatConversionSpec&>(),
          std::declval<FormatSink*>()))>::value;
    } else {
      return kStringArgConvs;
    }
  }
};

template <typename T>
struct IntKind {
  using Stored = T;
  // Data has 8 bytes for a value, so the 128-bit types travel by address.
  static constexpr bool kByValue = sizeof(T) <= 8;
  static constexpr FormatConversionCharSet Convs() {
    if constexpr (std::is_same<T, bool>::value) return kIntArgConvs;
    // Just plain char and wchar_t are narrowed to the character set; signed char and unsigned char
    // fall through and count as integers, v included.
    if constexpr (std::is_same<T, char>::value ||
                  std::is_same<T, wchar_t>::value) {
      return kCharArgConvs;
    }
    if constexpr (sizeof(T) > 8) return kInt128ArgConvs;
    return kIntArgConvs;
  }
};

template <typename T>
struct ArgKind<T, std::enable_if_t<std::is_integral<T>::value>> : IntKind<T> {};
template <>
struct ArgKind<int128> : IntKind<int128> {};
template <>
struct ArgKind<uint128> : IntKind<uint128> {};
// A plain enum prints as its underlying integer. An enum with a user function is excluded here,
// falls back to the primary template and prints through that function.
template <typename T>
struct ArgKind<
    T, std::enable_if_t<std::is_enum<T>::value && !HasUserConvert<T>::value &&
                        !strings_internal::HasOlvtStringify<T>::value>>
    : IntKind<std::underlying_type_t<T>> {};
template <typename T>
struct ArgKind<T, std::enable_if_t<std::is_floating_point<T>::value>> {
  using Stored = T;
  // double and float fit the buffer; a long double wider than 8 bytes goes by address.
  static constexpr bool kByValue = sizeof(T) <= 8;
  static constexpr FormatConversionCharSet Convs() { return kFloatArgConvs; }
};
// What is stored is the pointer, not the characters: the text stays with the caller and must
// remain valid until the conversion runs.
template <typename C>
struct CStringKind {
  using Stored = const C*;
  static constexpr bool kByValue = true;
  static constexpr FormatConversionCharSet Convs() { return kCStringArgConvs; }
};
// Needed for string literals too: "abc" deduces T as char[4], which decays to char* and not to
// const char*.
template <>
struct ArgKind<char*> : CStringKind<char> {};
template <>
struct ArgKind<const char*> : CStringKind<char> {};
template <>
struct ArgKind<wchar_t*> : CStringKind<wchar_t> {};
template <>
struct ArgKind<const wchar_t*> : CStringKind<wchar_t> {};
// A literal nullptr travels as a null const char*, so it accepts both s and p.
template <>
struct ArgKind<std::nullptr_t> : CStringKind<char> {};
template <typename S>
struct TextKind {
  using Stored = S;
  // Even the views go by address, since a pointer with a length does not fit in 8 bytes; the view
  // object itself must outlive the argument.
  static constexpr bool kByValue = false;
  static constexpr FormatConversionCharSet Convs() { return kStringArgConvs; }
};
template <>
struct ArgKind<std::string> : TextKind<std::string> {};
template <>
struct ArgKind<std::string_view> : TextKind<std::string_view> {};
template <>
struct ArgKind<std::wstring> : TextKind<std::wstring> {};
template <>
struct ArgKind<std::wstring_view> : TextKind<std::wstring_view> {};
// Character pointers are left out because they have their own kinds above; the pointers taken here
// become a VoidPtr and print just their address.
template <typename T>
struct ArgKind<
    T*, std::enable_if_t<!std::is_same<std::remove_cv_t<T>, char>::value &&
                         !std::is_same<std::remove_cv_t<T>, wchar_t>::value>> {
  using Stored = VoidPtr;
  static constexpr bool kByValue = true;
  static constexpr FormatConversionCharSet Convs() { return kPointerArgConvs; }
};
// Without this specialization a VoidPtr would match the primary template and be taken for a user
// type.
template <>
struct ArgKind<VoidPtr> {
  using Stored = VoidPtr;
  static constexpr bool kByValue = true;
  static constexpr FormatConversionCharSet Convs() { return kPointerArgConvs; }
};

// The argument type after decay (arrays become pointers, references and
// cv-qualifiers go).
template <typename T>
using ArgType = std::decay_t<T>;

// The conversions the argument type T accepts.
template <typename T>
constexpr FormatConversionCharSet ArgumentToConv() {
  // Decaying first gives an array and the matching pointer the same answer, as the constructor
  // does when it picks the dispatcher.
  return ArgKind<ArgType<T>>::Convs();
}

inline bool ResultOf(bool b) { return b; }
template <FormatConversionCharSet C>
bool ResultOf(ArgConvertResult<C> r) {
  return r.value;
}

// Narrows a * value by saturation instead of wrapping, so 2^40 becomes INT_MAX and not 0.
template <typename T>
int ClampToInt(T v) {
  if constexpr (std::is_same<T, bool>::value) {
    return v ? 1 : 0;
  } else if constexpr (std::is_signed<T>::value) {
    // The size test matters for narrow types, where the cast bound is meaningless: INT_MAX as a
    // short is -1, so without the test a short 5 would compare greater and turn into INT_MAX.
    if (v > static_cast<T>(INT_MAX) && sizeof(T) > sizeof(int)) return INT_MAX;
    if (v < static_cast<T>(INT_MIN) && sizeof(T) > sizeof(int)) return INT_MIN;
    return static_cast<int>(v);
  } else {
    // Here an equal size needs the check as well: an unsigned int reaches 4294967295, about twice
    // INT_MAX.
    if (v > static_cast<T>(INT_MAX) && sizeof(T) >= sizeof(int)) {
      return INT_MAX;
    }
    return static_cast<int>(v);
  }
}

// One formatting argument: the value (small ones by value, others by the
// address of the caller's object) and the dispatcher of its type.
class FormatArgImpl {
 public:
  // Carries no tag of its own; the Dispatch instantiation stored beside it knows which member is
  // set. The pointer member also gives buf the alignment of a pointer, which Value relies on when
  // it reads buf as a Stored.
  union Data {
    const volatile void* ptr;
    char buf[8];
  };
  using Dispatcher = bool (*)(Data, FormatConversionSpecImpl, void*);

  template <typename T>
  explicit FormatArgImpl(const T& value) {
    using Kind = ArgKind<ArgType<T>>;
    using Stored = typename Kind::Stored;
    // From here on the argument's type is remembered by nothing but this address.
    dispatcher_ = &Dispatch<ArgType<T>>;
    if constexpr (Kind::kByValue) {
      // The cast turns an enum into its integer, an array into a pointer and an object pointer
      // into a VoidPtr, so Value can read back exactly a Stored.
      const Stored v = static_cast<Stored>(value);
      static_assert(sizeof(Stored) <= sizeof(Data), "by value needs 8 bytes");
      // Bytes of buf past sizeof(v) stay unset; Value reads no further than sizeof(Stored).
      std::memcpy(data_.buf, &v, sizeof(v));
    } else {
      // addressof still finds the object when its type overloads the & operator.
      data_.ptr = std::addressof(value);
    }
  }

  // Asks the argument for its value as a `*` width or precision.
  static bool ToInt(const FormatArgImpl& arg, int* out) {
    // The default spec carries the kNone letter, which makes Dispatch treat out as an int*. On
    // refusal *out keeps its old value.
    return arg.dispatcher_(arg.data_, FormatConversionSpecImpl(), out);
  }
  // Writes the argument under the bound conversion.
  static bool Convert(const FormatArgImpl& arg, FormatConversionSpecImpl conv,
                      FormatSinkImpl* sink) {
    // conv must hold a real conversion letter: with kNone, Dispatch would take the sink for an int
    // and write over it.
    return arg.dispatcher_(arg.data_, conv, sink);
  }

  template <typename T>
  static bool Dispatch(Data arg, FormatConversionSpecImpl spec, void* out);

 private:
  // For a by-value kind the reference points into arg itself, so it must not outlive the Data
  // passed in; Dispatch uses it within its own call.
  template <typename T>
  static const typename ArgKind<T>::Stored& Value(const Data& arg) {
    using Stored = typename ArgKind<T>::Stored;
    if constexpr (ArgKind<T>::kByValue) {
      return *reinterpret_cast<const Stored*>(arg.buf);
    } else {
      return *static_cast<const Stored*>(const_cast<const void*>(arg.ptr));
    }
  }

  Data data_;
  Dispatcher dispatcher_;
};

template <typename T>
bool FormatArgImpl::Dispatch(Data arg, FormatConversionSpecImpl spec,
                             void* out) {
  using Kind = ArgKind<T>;
  using Stored = typename Kind::Stored;
  // This test has to come before out is touched, since the letter decides whether out is an int or
  // a sink.
  if (spec.conversion_char() == FormatConversionChar::kNone) {
    // A compile-time test on bit 0, so ClampToInt is not instantiated for strings, floating types
    // and other kinds that lack it.
    if constexpr (Contains(Kind::Convs(), uint64_t{1})) {
      *static_cast<int*>(out) = ClampToInt(Value<T>(arg));
      return true;
    } else {
      return false;
    }
  }
  // A refused letter returns before anything reaches the sink.
  if (!Contains(Kind::Convs(), spec.conversion_char())) return false;
  FormatSinkImpl* sink = static_cast<FormatSinkImpl*>(out);
  // True just for class types handled by the primary ArgKind. The other kinds stored by address,
  // namely the strings, views, 128-bit integers and wide floating types, are excluded by name
  // because they have FormatConvertImpl overloads.
  if constexpr (std::is_same<Stored, T>::value && !Kind::kByValue &&
                !std::is_same<T, std::string>::value &&
                !std::is_same<T, std::string_view>::value &&
                !std::is_same<T, std::wstring>::value &&
                !std::is_same<T, std::wstring_view>::value &&
                !std::is_same<T, int128>::value &&
                !std::is_same<T, uint128>::value &&
                !std::is_floating_point<T>::value) {
    // A type that defines both functions is printed by OlvtFormatConvert, matching the set that
    // Convs reports.
    if constexpr (HasUserConvert<T>::value) {
      return ConvertUserArg(Value<T>(arg), spec, sink);
    } else {
      return ConvertStringifyArg(Value<T>(arg), spec, sink);
    }
  } else {
    // The overload is picked by the stored type, so an enum over int lands in the int converter
    // and an int* in the VoidPtr one.
    return ResultOf(FormatConvertImpl(Value<T>(arg), spec, sink));
  }
}

}  // namespace str_format_internal

// FormatConversionSpec, FormatSink and ConvertUserArg's definition are in
// olvt/strings/str_format.h, the public header of the extension point.

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_STR_FORMAT_ARG_H_
