// The format parser: the classification table, the two conversion grammars
// and the pre-parsed format with its conversion check.

#include "olvt/strings/internal/str_format_parser.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace str_format_internal {
namespace {

// Builds the 256-entry table: conversion letters map to their index,
// length letters to 0x80 | length, flag characters to 0xC0 | flag bit.
struct TagTable {
  int8_t v[256];
  constexpr TagTable() : v() {
    for (int i = 0; i < 256; ++i) v[i] = static_cast<int8_t>(0xFF);
    for (int k = 0; k < 19; ++k) {
      v[static_cast<unsigned char>(kConversionChars[k])] =
          static_cast<int8_t>(k);
    }
    // Only single letters have entries; ConsumeConversion recognises hh and ll by looking at the
    // character after the first.
    constexpr char kLengths[] = {'h', 'l', 'L', 'j', 'z', 't', 'q'};
    constexpr LengthMod kLengthValues[] = {
        LengthMod::h, LengthMod::l, LengthMod::L, LengthMod::j,
        LengthMod::z, LengthMod::t, LengthMod::q};
    for (int k = 0; k < 7; ++k) {
      v[static_cast<unsigned char>(kLengths[k])] =
          static_cast<int8_t>(0x80 | static_cast<int>(kLengthValues[k]));
    }
    // The order of the characters sets the bits: '-' gets 0xC1 and '0' gets 0xD0.
    // ConsumeConversion casts the combined bits straight to Flags, so this order and the Flags
    // values must change together.
    constexpr char kFlagChars[] = {'-', '+', ' ', '#', '0'};
    for (int k = 0; k < 5; ++k) {
      v[static_cast<unsigned char>(kFlagChars[k])] =
          static_cast<int8_t>(0xC0 | (1 << k));
    }
  }
};
constexpr TagTable kTagTable;

// Reads a decimal number of at most 9 digits whose first digit, already
// consumed, is first. Leaves *c on the character after the number. False
// on a tenth digit or when the text ends inside the number.
bool ParseDigits(char first, const char*& p, const char* end, char* c,
                 int* out) {
  // Nine digits reach at most 999999999, so n cannot overflow an int. For "12d", first is '1' and
  // p is on '2'; the loop ends with n = 12, *c = 'd' and p past the 'd'. On failure *out stays
  // unwritten.
  int n = first - '0';
  int digits = 1;
  for (;;) {
    if (p == end) return false;
    *c = *p++;
    if (*c < '0' || *c > '9') break;
    if (++digits > 9) return false;
    n = n * 10 + (*c - '0');
  }
  *out = n;
  return true;
}

}  // namespace

// The entries are spelled out because an array cannot be initialised from another array. As
// constant expressions they are in place before any dynamic initialisation runs.
const int8_t ConvTagHolder::value[256] = {
#define OLVT_TAG_ROW(i)                                                       \
  kTagTable.v[i], kTagTable.v[i + 1], kTagTable.v[i + 2], kTagTable.v[i + 3], \
      kTagTable.v[i + 4], kTagTable.v[i + 5], kTagTable.v[i + 6],             \
      kTagTable.v[i + 7]
#define OLVT_TAG_ROWS(i)                                      \
  OLVT_TAG_ROW(i), OLVT_TAG_ROW(i + 8), OLVT_TAG_ROW(i + 16), \
      OLVT_TAG_ROW(i + 24)
    OLVT_TAG_ROWS(0),   OLVT_TAG_ROWS(32),  OLVT_TAG_ROWS(64),
    OLVT_TAG_ROWS(96),  OLVT_TAG_ROWS(128), OLVT_TAG_ROWS(160),
    OLVT_TAG_ROWS(192), OLVT_TAG_ROWS(224),
#undef OLVT_TAG_ROWS
#undef OLVT_TAG_ROW
};

// Reads one conversion and returns the position after its letter, or nullptr when the text is
// malformed or ends early; conv may then be partly filled. Parts the text omits keep the values
// conv came with. In sequential mode *next_arg counts the arguments taken so far; in positional
// mode it is negative and each conversion names its own argument.
template <bool kPositional>
const char* ConsumeConversion(const char* p, const char* end,
                              UnboundConversion* conv, int* next_arg) {
  const char* const original = p;
  char c = 0;
  uint8_t flags = 0;
#define OLVT_GET_CHAR()           \
  do {                            \
    if (p == end) return nullptr; \
    c = *p++;                     \
  } while (0)

  // A '*' argument: sequential takes the next one, positional names it.
  auto take_star = [&](int* out) -> bool {
    // An argument index n is stored as ~n, so argument 1 becomes -2 and argument 2 becomes -3.
    // These stay apart from literal numbers, which are never negative, and from -1, which
    // MatchesConversions reads as no argument. Index 0 must be refused here because ~0 is -1.
    if constexpr (kPositional) {
      if (p == end) return false;
      char d = *p++;
      if (d < '1' || d > '9') return false;
      int m = 0;
      if (!ParseDigits(d, p, end, &c, &m) || c != '$') return false;
      *out = ~m;
    } else {
      *out = ~++*next_arg;
    }
    if (p == end) return false;
    c = *p++;
    return true;
  };

  if constexpr (kPositional) {
    OLVT_GET_CHAR();
    if (c < '1' || c > '9') return nullptr;
    if (!ParseDigits(c, p, end, &c, &conv->position)) return nullptr;
    if (c != '$') return nullptr;
  }
  OLVT_GET_CHAR();

  // In ASCII, flags, digits, '*', '$' and '.' all sort below 'A', so a conversion that starts with
  // a letter skips this block.
  if (c < 'A') {
    // Flags may repeat and come in any order. A leading '0' is consumed here, so "05d" gives the
    // zero flag and width 5.
    while (GetTagForChar(c).is_flags()) {
      flags |= GetTagForChar(c).as_flags();
      OLVT_GET_CHAR();
    }
    if (c == '*') {
      if (!take_star(&conv->width)) return nullptr;
      flags |= kFlagExtended;
    } else if (c >= '1' && c <= '9') {
      int n = 0;
      if (!ParseDigits(c, p, end, &c, &n)) return nullptr;
      // The number was an argument index, not a width. The switch is allowed only before any
      // argument has been taken, so the two styles cannot mix. The text is read again from its
      // start, which also refuses a flag before the index, and the -1 left in *next_arg keeps
      // later conversions positional.
      if (c == '$') {
        if constexpr (kPositional) {
          return nullptr;
        } else {
          if (*next_arg != 0) return nullptr;
          *next_arg = -1;
          return ConsumeConversion<true>(original, end, conv, next_arg);
        }
      }
      conv->width = n;
      flags |= kFlagExtended;
    }
    if (c == '.') {
      flags |= kFlagExtended;
      OLVT_GET_CHAR();
      if (c >= '0' && c <= '9') {
        if (!ParseDigits(c, p, end, &c, &conv->precision)) return nullptr;
      } else if (c == '*') {
        if (!take_star(&conv->precision)) return nullptr;
      } else {
        // A '.' with no number means precision 0, as in ".f"; c already holds the character after
        // the dot.
        conv->precision = 0;
      }
    }
  }

  // Width and precision set kFlagExtended, so this one test refuses 'v' with a flag, a width or a
  // precision. A positional index sets no flag and is accepted.
  if (c == 'v' && flags != 0) return nullptr;

  ConvTag tag = GetTagForChar(c);
  if (tag.is_length()) {
    LengthMod length = tag.as_length();
    if ((c == 'h' || c == 'l') && p != end && *p == c) {
      length = c == 'h' ? LengthMod::hh : LengthMod::ll;
      ++p;
    }
    OLVT_GET_CHAR();
    if (c == 'v') return nullptr;
    tag = GetTagForChar(c);
    if (!tag.is_conv()) return nullptr;
    // Even a bare "lc" leaves with non-zero flags, so it cannot be taken for a plain 'c'.
    if (length == LengthMod::l && c == 'c') flags |= kFlagExtended;
    conv->length = length;
  }
#undef OLVT_GET_CHAR

  if (!tag.is_conv()) return nullptr;
  conv->conv = tag.as_conv();
  conv->flags = static_cast<Flags>(flags);
  // The value's argument is numbered after those of its stars: a first conversion "*d" takes
  // argument 1 for the width and 2 for the value.
  if constexpr (!kPositional) conv->position = ++*next_arg;
  return p;
}

template const char* ConsumeConversion<true>(const char*, const char*,
                                             UnboundConversion*, int*);
template const char* ConsumeConversion<false>(const char*, const char*,
                                              UnboundConversion*, int*);

// A format starts with *next_arg at 0 and so in the sequential grammar, which hands over to the
// positional one itself when it meets an index.
const char* ConsumeUnboundConversion(const char* p, const char* end,
                                     UnboundConversion* conv, int* next_arg) {
  if (*next_arg < 0) return ConsumeConversion<true>(p, end, conv, next_arg);
  return ConsumeConversion<false>(p, end, conv, next_arg);
}

const char* ConsumeUnboundConversionNoInline(const char* p, const char* end,
                                             UnboundConversion* conv,
                                             int* next_arg) {
  return ConsumeUnboundConversion(p, end, conv, next_arg);
}

// Packs the text of all pieces back to back into text_ and records only where each piece stops; it
// starts where the one before stopped. The copies are not bounds-checked: the parser must hand
// over no more characters in total than the format has.
class ParsedFormatBase::ParsedFormatConsumer {
 public:
  explicit ParsedFormatConsumer(ParsedFormatBase* parsed)
      : parsed_(parsed), data_pos_(parsed->text_.get()) {}

  bool Append(std::string_view s) {
    // Besides avoiding an empty piece, this keeps memcpy from being given the null buffer of an
    // empty format.
    if (s.empty()) return true;
    const size_t stop = AppendText(s);
    auto& pieces = parsed_->pieces_;
    // Adjacent text is merged: "ab" followed by "c" gives one piece that stops at 3.
    if (!pieces.empty() && !pieces.back().is_conv) {
      pieces.back().text_stop = stop;
    } else {
      pieces.push_back({false, stop, {}});
    }
    return true;
  }

  bool ConvertOne(const UnboundConversion& conv, std::string_view s) {
    const size_t stop = AppendText(s);
    parsed_->pieces_.push_back({true, stop, conv});
    return true;
  }

 private:
  size_t AppendText(std::string_view s) {
    std::memcpy(data_pos_, s.data(), s.size());
    data_pos_ += s.size();
    // An offset rather than a pointer lets copied pieces serve a different buffer.
    return static_cast<size_t>(data_pos_ - parsed_->text_.get());
  }

  ParsedFormatBase* parsed_;
  char* data_pos_;
};

ParsedFormatBase::ParsedFormatBase(
    std::string_view format, bool permit_extra,
    std::initializer_list<FormatConversionCharSet> convs)
    : text_(format.empty() ? nullptr : new char[format.size()]) {
  // The arguments are checked only after a successful parse. After a failure the pieces read so
  // far remain, so failed_ has to be consulted before they are used.
  failed_ = !ParseFormatString(format, ParsedFormatConsumer(this)) ||
            !MatchesConversions(permit_extra, convs);
}

ParsedFormatBase& ParsedFormatBase::operator=(const ParsedFormatBase& other) {
  if (this == &other) return *this;
  failed_ = other.failed_;
  pieces_ = other.pieces_;
  // The length is not stored; the last piece's stop is the total, since stops never decrease.
  const size_t size = pieces_.empty() ? 0 : pieces_.back().text_stop;
  text_.reset(size == 0 ? nullptr : new char[size]);
  if (size != 0) std::memcpy(text_.get(), other.text_.get(), size);
  return *this;
}

// The moved-from format keeps no pieces and reports failure, as a format
// that did not parse does: no legitimate format is empty yet accepts
// arguments, and a call with it must not claim success.
ParsedFormatBase& ParsedFormatBase::operator=(ParsedFormatBase&& other) {
  if (this == &other) return *this;
  failed_ = other.failed_;
  text_ = std::move(other.text_);
  pieces_ = std::move(other.pieces_);
  // A moved-from vector has no guaranteed contents, so it is emptied explicitly.
  other.pieces_.clear();
  other.failed_ = true;
  return *this;
}

// Checks that each argument the pieces refer to exists and that its set allows that use.
// Positional formats may use an argument repeatedly; every use is checked, but it counts once in
// distinct.
bool ParsedFormatBase::MatchesConversions(
    bool permit_extra,
    std::initializer_list<FormatConversionCharSet> convs) const {
  const size_t count = convs.size();
  std::vector<bool> used(count, false);
  size_t distinct = 0;
  // Marks argument index (1-based) as used; false when out of range or its
  // set lacks the bits.
  auto use = [&](int index, uint64_t bits) {
    if (index < 1 || static_cast<size_t>(index) > count) return false;
    const FormatConversionCharSet set = convs.begin()[index - 1];
    if (!Contains(set, bits)) return false;
    if (!used[static_cast<size_t>(index - 1)]) {
      used[static_cast<size_t>(index - 1)] = true;
      ++distinct;
    }
    return true;
  };
  for (const FormatPiece& piece : pieces_) {
    if (!piece.is_conv) continue;
    const UnboundConversion& conv = piece.conv;
    // Undoes the ~n encoding: -3 refers to argument 2. Bit 1 is what a set must contain for its
    // argument to serve as a '*'.
    if (conv.width < -1 && !use(~conv.width, 1)) return false;
    if (conv.precision < -1 && !use(~conv.precision, 1)) return false;
    if (!use(conv.position, FormatConversionCharToConvInt(conv.conv))) {
      return false;
    }
  }
  // Arguments that no conversion used are an error unless permit_extra is set; a missing one has
  // already failed above.
  return permit_extra || distinct == count;
}

}  // namespace str_format_internal
OLVT_NAMESPACE_END
}  // namespace olvt
