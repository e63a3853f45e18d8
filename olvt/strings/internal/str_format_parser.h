// The printf-format parser: the character classification table, one
// conversion as parsed (before it is bound to an argument), the sequential
// and positional grammars, the whole-text walk and the pre-parsed format.

#ifndef OLVT_STRINGS_INTERNAL_STR_FORMAT_PARSER_H_
#define OLVT_STRINGS_INTERNAL_STR_FORMAT_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "olvt/base/config.h"
#include "olvt/strings/internal/str_format_extension.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace str_format_internal {

// One conversion as parsed. width and precision: -1 absent, >= 0 literal,
// below -1 the complement of the argument that supplies it.
struct UnboundConversion {
  int position = 0;
  int width = -1;
  int precision = -1;
  Flags flags = Flags::kBasic;
  LengthMod length = LengthMod::none;
  FormatConversionChar conv = FormatConversionChar::kNone;
};

// Table entries: 0..18 a conversion, 0x80 | length, 0xC0 | flag bit, 0xFF
// invalid.
struct ConvTagHolder {
  static const int8_t value[256];
};

class ConvTag {
 public:
  explicit constexpr ConvTag(int8_t tag) : tag_(static_cast<uint8_t>(tag)) {}
  constexpr bool is_conv() const { return (tag_ & 0x80) == 0; }
  constexpr bool is_length() const { return (tag_ & 0xC0) == 0x80; }
  constexpr bool is_flags() const { return (tag_ & 0xE0) == 0xC0; }
  constexpr FormatConversionChar as_conv() const {
    return static_cast<FormatConversionChar>(tag_);
  }
  constexpr LengthMod as_length() const {
    return static_cast<LengthMod>(tag_ & 0x3F);
  }
  constexpr uint8_t as_flags() const { return tag_ & 0x1F; }

 private:
  uint8_t tag_;
};

inline ConvTag GetTagForChar(char c) {
  return ConvTag(ConvTagHolder::value[static_cast<unsigned char>(c)]);
}

// Parses one conversion from the character after '%'. Returns the position
// after the conversion letter, or null on any error. *next_arg counts the
// sequential arguments taken so far, or is -1 once the format is positional.
const char* ConsumeUnboundConversion(const char* p, const char* end,
                                     UnboundConversion* conv, int* next_arg);
const char* ConsumeUnboundConversionNoInline(const char* p, const char* end,
                                             UnboundConversion* conv,
                                             int* next_arg);

template <bool kPositional>
const char* ConsumeConversion(const char* p, const char* end,
                              UnboundConversion* conv, int* next_arg);
extern template const char* ConsumeConversion<true>(const char*, const char*,
                                                    UnboundConversion*, int*);
extern template const char* ConsumeConversion<false>(const char*, const char*,
                                                     UnboundConversion*, int*);

// Walks a whole format text: literal text goes to consumer.Append, each
// conversion (with its characters, without the '%') to consumer.ConvertOne.
// Either returning false ends the walk with failure.
template <typename Consumer>
bool ParseFormatString(std::string_view src, Consumer consumer) {
  int next_arg = 0;
  const char* p = src.data();
  const char* const end = p + src.size();
  while (p != end) {
    // A format that starts with its conversion ("%d") needs no search.
    const char* percent = *p == '%'
                              ? p
                              : static_cast<const char*>(std::memchr(
                                    p, '%', static_cast<size_t>(end - p)));
    if (percent == nullptr) {
      return consumer.Append(std::string_view(p, static_cast<size_t>(end - p)));
    }
    if (!consumer.Append(
            std::string_view(p, static_cast<size_t>(percent - p)))) {
      return false;
    }
    if (percent + 1 >= end) return false;
    const ConvTag tag = GetTagForChar(percent[1]);
    if (tag.is_conv()) {
      if (next_arg < 0) return false;  // a plain conversion after positional
      UnboundConversion conv;
      conv.conv = tag.as_conv();
      conv.position = ++next_arg;
      if (!consumer.ConvertOne(conv, std::string_view(percent + 1, 1))) {
        return false;
      }
      p = percent + 2;
    } else if (percent[1] != '%') {
      UnboundConversion conv;
      p = ConsumeUnboundConversion(percent + 1, end, &conv, &next_arg);
      if (p == nullptr) return false;
      if (!consumer.ConvertOne(
              conv, std::string_view(percent + 1,
                                     static_cast<size_t>(p - (percent + 1))))) {
        return false;
      }
    } else {
      if (!consumer.Append("%")) return false;
      p = percent + 2;
    }
  }
  return true;
}

// A format parsed once and kept; immutable afterwards.
class ParsedFormatBase {
 public:
  explicit ParsedFormatBase(
      std::string_view format, bool permit_extra,
      std::initializer_list<FormatConversionCharSet> convs);

  ParsedFormatBase(const ParsedFormatBase& other) { *this = other; }
  ParsedFormatBase(ParsedFormatBase&& other) { *this = std::move(other); }
  ParsedFormatBase& operator=(const ParsedFormatBase& other);
  ParsedFormatBase& operator=(ParsedFormatBase&& other);

  bool has_error() const { return failed_; }

  // Replays the parsed pieces into a consumer with the walk's contract.
  template <typename Consumer>
  bool ProcessFormat(Consumer consumer) const {
    const char* const base = text_.get();
    std::string_view text(base, 0);
    for (const FormatPiece& piece : pieces_) {
      const char* const end = text.data() + text.size();
      text = std::string_view(
          end, static_cast<size_t>((base + piece.text_stop) - end));
      if (piece.is_conv) {
        if (!consumer.ConvertOne(piece.conv, text)) return false;
      } else if (!consumer.Append(text)) {
        return false;
      }
    }
    return !failed_;
  }

  bool MatchesConversions(
      bool permit_extra,
      std::initializer_list<FormatConversionCharSet> convs) const;

 private:
  struct FormatPiece {
    bool is_conv;
    size_t text_stop;
    UnboundConversion conv;
  };

  class ParsedFormatConsumer;

  bool failed_ = false;
  std::unique_ptr<char[]> text_;
  std::vector<FormatPiece> pieces_;
};

// A format as the formatting calls receive it: raw text of length bytes, or
// (length SIZE_MAX) a pointer to a ParsedFormatBase.
class UntypedFormatSpecImpl {
 public:
  static constexpr size_t kParsed = static_cast<size_t>(-1);

  explicit UntypedFormatSpecImpl(std::string_view s)
      : source_(s.data()), length_(s.size()) {}
  explicit UntypedFormatSpecImpl(const ParsedFormatBase* parsed)
      : source_(parsed), length_(kParsed) {}

  bool has_parsed_conversion() const { return length_ == kParsed; }
  std::string_view str() const {
    return std::string_view(static_cast<const char*>(source_), length_);
  }
  const ParsedFormatBase* parsed_conversion() const {
    return static_cast<const ParsedFormatBase*>(source_);
  }

 private:
  const void* source_;
  size_t length_;
};

}  // namespace str_format_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_STR_FORMAT_PARSER_H_
