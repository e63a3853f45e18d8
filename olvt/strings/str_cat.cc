// Concatenation and appending in one allocation, and the text of Hex and Dec
// for OlvtStringify.

#include "olvt/strings/str_cat.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "olvt/strings/internal/resize_uninitialized.h"

namespace olvt {
// Joins text by summing the sizes of the pieces, sizing the string, then copying each piece into
// place. The StrCat and StrAppend overloads defined here put views of their arguments in a local
// array, while calls with five or more arguments arrive through an initializer list; both routes
// meet in CatArray or AppendArray. The OlvtStringify functions write padded digits into a sink,
// which an AlphaNum then views, so a Hex or Dec reaches the join as an ordinary piece.
OLVT_NAMESPACE_BEGIN

void OlvtStringify(strings_internal::StringifySink& sink, Hex hex) {
  // All sixteen digits, then the significant ones (at least one).
  char digits[16];
  uint64_t v = hex.value;
  // Fills pairs from the right, since the low byte of v comes first: 255 puts "ff" at digits[14]
  // and "00" in the seven pairs before it.
  for (int i = 7; i >= 0; --i) {
    std::memcpy(digits + 2 * i, numbers_internal::kHexTable + 2 * (v & 0xFF),
                2);
    v >>= 8;
  }
  // The scan stops at index 15 so that zero still prints one digit. For 255 it ends at 14, giving
  // length 2.
  size_t first = 0;
  while (first < 15 && digits[first] == '0') ++first;
  const size_t length = 16 - first;
  // The test also keeps the unsigned subtraction from wrapping when the digits are wider than the
  // field.
  if (hex.width > length) sink.Append(hex.width - length, hex.fill);
  sink.Append(std::string_view(digits + first, length));
}

void OlvtStringify(strings_internal::StringifySink& sink, Dec dec) {
  char digits[numbers_internal::kFastToBufferSize];
  const char* const end = numbers_internal::FastIntToBuffer(dec.value, digits);
  // The sign counts towards the width: -5 at width 4 has length 2 and pad 2, so it prints "-005"
  // or "  -5".
  const size_t length = static_cast<size_t>(end - digits) + (dec.neg ? 1 : 0);
  const size_t pad = dec.width > length ? dec.width - length : 0;
  if (dec.fill == '0') {
    if (dec.neg) sink.Append(1, '-');
    sink.Append(pad, '0');
  } else {
    sink.Append(pad, dec.fill);
    if (dec.neg) sink.Append(1, '-');
  }
  sink.Append(std::string_view(digits, static_cast<size_t>(end - digits)));
}

namespace strings_internal {
namespace {

// Copies the pieces behind the first `old_size` bytes of *dest, which has
// already been grown to hold them. A piece that pointed into the old buffer
// of *dest (at `old_data`, `old_size` bytes) is read again at the same offset
// of the current buffer, which may have moved; the bytes it covers lie in the
// part that the growth kept.
void CopyPieces(std::string* dest, const char* old_data, size_t old_size,
                const std::string_view* pieces, size_t count) {
  // Compared as integers because ordering pointers into unrelated buffers with < has no specified
  // result.
  const uintptr_t old_begin = reinterpret_cast<uintptr_t>(old_data);
  const uintptr_t old_end = old_begin + old_size;
  char* out = &(*dest)[0] + old_size;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view piece = pieces[i];
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (piece.empty()) continue;
    const char* src = piece.data();
    const uintptr_t at = reinterpret_cast<uintptr_t>(src);
    // A piece that began 3 bytes into the old buffer is now read 3 bytes into the current one.
    if (at >= old_begin && at < old_end) {
      src = dest->data() + (at - old_begin);
    }
    std::memcpy(out, src, piece.size());
    out += piece.size();
  }
}

void AppendArray(std::string* dest, const std::string_view* pieces,
                 size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += pieces[i].size();
  if (total == 0) return;
  // Size and address must be taken before the resize, which may move the buffer; CopyPieces uses
  // the old address only for comparison and offsets, and never reads through it.
  const size_t old_size = dest->size();
  const char* const old_data = dest->data();
  STLStringResizeUninitializedAmortized(dest, old_size + total);
  CopyPieces(dest, old_data, old_size, pieces, count);
}

std::string CatArray(const std::string_view* pieces, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += pieces[i].size();
  std::string result;
  // The new bytes need no initial value, because the pieces add up to exactly total and overwrite
  // them all.
  STLStringResizeUninitialized(&result, total);
  char* out = &result[0];
  for (size_t i = 0; i < count; ++i) {
    if (pieces[i].empty()) continue;
    std::memcpy(out, pieces[i].data(), pieces[i].size());
    out += pieces[i].size();
  }
  return result;
}

}  // namespace

std::string CatPieces(std::initializer_list<std::string_view> pieces) {
  return CatArray(pieces.begin(), pieces.size());
}

void AppendPieces(std::string* dest,
                  std::initializer_list<std::string_view> pieces) {
  AppendArray(dest, pieces.begin(), pieces.size());
}

}  // namespace strings_internal

std::string StrCat(const AlphaNum& a, const AlphaNum& b) {
  // The views may point into the digit buffers of a and b, which outlive this call.
  const std::string_view pieces[] = {a.Piece(), b.Piece()};
  return strings_internal::CatArray(pieces, 2);
}

std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c) {
  const std::string_view pieces[] = {a.Piece(), b.Piece(), c.Piece()};
  return strings_internal::CatArray(pieces, 3);
}

std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c,
                   const AlphaNum& d) {
  const std::string_view pieces[] = {a.Piece(), b.Piece(), c.Piece(),
                                     d.Piece()};
  return strings_internal::CatArray(pieces, 4);
}

void StrAppend(std::string* dest, const AlphaNum& a) {
  const std::string_view pieces[] = {a.Piece()};
  strings_internal::AppendArray(dest, pieces, 1);
}

void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b) {
  const std::string_view pieces[] = {a.Piece(), b.Piece()};
  strings_internal::AppendArray(dest, pieces, 2);
}

void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b,
               const AlphaNum& c) {
  const std::string_view pieces[] = {a.Piece(), b.Piece(), c.Piece()};
  strings_internal::AppendArray(dest, pieces, 3);
}

void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b,
               const AlphaNum& c, const AlphaNum& d) {
  const std::string_view pieces[] = {a.Piece(), b.Piece(), c.Piece(),
                                     d.Piece()};
  strings_internal::AppendArray(dest, pieces, 4);
}

OLVT_NAMESPACE_END
}  // namespace olvt
