// Positional substitution: "$0" to "$9" in a format are replaced by the
// text of the matching argument, and "$$" by one '$'.
//
//   std::string s = olvt::FormatPositional("$1 has $0 items", 3, "cart");
//   // "cart has 3 items"
//   olvt::AppendPositional(&s, " at $0", static_cast<const void*>(nullptr));
//
// A malformed format ('$' at the end, '$' before anything but a digit or
// '$', or a digit without an argument) appends nothing and reports nothing.

#ifndef OLVT_STRINGS_SUBSTITUTE_H_
#define OLVT_STRINGS_SUBSTITUTE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "olvt/base/config.h"
#include "olvt/strings/numbers.h"
#include "olvt/strings/str_cat.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace substitute_internal {

// One argument of substitution: a view of the caller's text or of the text
// formatted into the scratch buffer (or, for a Hex or Dec wider than the
// scratch, into an owned string).
class Arg {
 public:
  static constexpr size_t kScratchSize = 32;

  Arg(int x)  // NOLINT(runtime/explicit)
      : piece_(scratch_, Digits(x)) {}
  Arg(unsigned int x)  // NOLINT(runtime/explicit)
      : piece_(scratch_, Digits(x)) {}
  Arg(long x)  // NOLINT(runtime/explicit)
      : piece_(scratch_, Digits(x)) {}
  Arg(unsigned long x)  // NOLINT(runtime/explicit)
      : piece_(scratch_, Digits(x)) {}
  Arg(long long x)  // NOLINT(runtime/explicit)
      : piece_(scratch_, Digits(x)) {}
  Arg(unsigned long long x)  // NOLINT(runtime/explicit)
      : piece_(scratch_, Digits(x)) {}
  Arg(float f)  // NOLINT(runtime/explicit)
      : piece_(scratch_, numbers_internal::SixDigitsToBuffer(f, scratch_)) {}
  Arg(double f)  // NOLINT(runtime/explicit)
      : piece_(scratch_, numbers_internal::SixDigitsToBuffer(f, scratch_)) {}
  Arg(const char* c_str)  // NOLINT(runtime/explicit)
      : piece_(c_str == nullptr ? std::string_view()
                                : std::string_view(c_str)) {}
  Arg(std::string_view s) : piece_(s) {}  // NOLINT(runtime/explicit)
  template <typename Allocator>
  Arg(  // NOLINT(runtime/explicit)
      const std::basic_string<char, std::char_traits<char>, Allocator>& s)
      : piece_(s) {}
  template <typename T,
            typename = std::enable_if_t<
                !std::is_arithmetic<T>::value && !std::is_same<T, Hex>::value &&
                !std::is_same<T, Dec>::value &&
                strings_internal::HasOlvtStringify<T>::value>>
  Arg(  // NOLINT(runtime/explicit)
      const T& v, strings_internal::StringifySink&& sink = {})
      : piece_() {
    OlvtStringify(sink, v);
    piece_ = sink.buffer_;
  }

  // "NULL", or "0x" and the address in lower-case hexadecimal.
  Arg(const void* value);                  // NOLINT(runtime/explicit)
  Arg(std::nullptr_t) : piece_("NULL") {}  // NOLINT(runtime/explicit)
  Arg(Hex hex);                            // NOLINT(runtime/explicit)
  Arg(Dec dec);                            // NOLINT(runtime/explicit)

  // A char would otherwise print as its code.
  Arg(char c) = delete;

  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;

  std::string_view piece() const { return piece_; }

 private:
  template <typename Int>
  size_t Digits(Int x) {
    return static_cast<size_t>(numbers_internal::FastIntToBuffer(x, scratch_) -
                               scratch_);
  }

  std::string_view piece_;
  char scratch_[kScratchSize];
  std::string wide_;
};

// Appends the expansion of format to *output. The format and the arguments
// may refer to *output itself.
void SubstituteAndAppendArray(std::string* output, std::string_view format,
                              const std::string_view* args, size_t num_args);

inline void SubstituteAndAppendList(
    std::string* output, std::string_view format,
    std::initializer_list<std::string_view> args) {
  SubstituteAndAppendArray(output, format, args.begin(), args.size());
}

}  // namespace substitute_internal

// Appends the expansion of format with up to ten arguments to *output.
// The arguments are converted and used within one full expression, so the
// texts they format into live until the expansion is done.
template <typename... Args>
void AppendPositional(std::string* output, std::string_view format,
                      const Args&... args) {
  static_assert(sizeof...(Args) <= 10, "at most ten arguments: $0 to $9");
  substitute_internal::SubstituteAndAppendList(
      output, format,
      {static_cast<const substitute_internal::Arg&>(args).piece()...});
}

// The expansion of format with up to ten arguments.
template <typename... Args>
std::string FormatPositional(std::string_view format, const Args&... args) {
  std::string result;
  AppendPositional(&result, format, args...);
  return result;
}

// The usual spellings of FormatPositional and AppendPositional.
template <typename... Args>
std::string Substitute(std::string_view format, const Args&... args) {
  return FormatPositional(format, args...);
}
template <typename... Args>
void SubstituteAndAppend(std::string* output, std::string_view format,
                         const Args&... args) {
  AppendPositional(output, format, args...);
}

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_SUBSTITUTE_H_
