// Protocol Buffers wire-format primitives over a fixed caller buffer, for
// the binary encoding of log records. Nothing here allocates, locks or
// keeps state: all state is the caller's buffer view.
//
//   char buf[64];
//   olvt::Span<char> view(buf);
//   olvt::log_internal::EncodeVarint(3, 42, &view);      // file_line: 42
//   olvt::log_internal::EncodeBytes(2, "main.cc", &view);
//   size_t encoded = view.data() - buf;
//
// A write that does not fit writes nothing and sets the view's size to 0
// (the buffer is full), so every later write fails as well and the bytes
// before the view's start are always a sequence of whole fields.

#ifndef OLVT_LOG_INTERNAL_PROTO_H_
#define OLVT_LOG_INTERNAL_PROTO_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/base/span.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

enum class WireType : uint64_t {
  kVarint = 0,
  k64Bit = 1,
  kLengthDelimited = 2,
  k32Bit = 5,
};

// The varint width of a value: 1 plus one byte for every further 7 bits,
// that is ceil(significant bits / 7) with at least one bit.
constexpr size_t VarintSize(uint64_t value) {
  const size_t bits = 64 - static_cast<size_t>(__builtin_clzll(value | 1));
  return (bits * 9 + 64) / 64;
}
constexpr uint64_t MakeTagType(uint64_t tag, WireType type) {
  return tag << 3 | static_cast<uint64_t>(type);
}

// Each writes one field and returns true, or marks the view full and
// returns false. Negative signed values are passed sign-extended and take
// ten bytes (no zig-zag encoding).
bool EncodeVarint(uint64_t tag, uint64_t value, olvt::Span<char>* buf);
bool Encode64Bit(uint64_t tag, uint64_t value, olvt::Span<char>* buf);
bool Encode32Bit(uint64_t tag, uint32_t value, olvt::Span<char>* buf);
bool EncodeBytes(uint64_t tag, olvt::Span<const char> value,
                 olvt::Span<char>* buf);
inline bool EncodeString(uint64_t tag, std::string_view value,
                         olvt::Span<char>* buf) {
  return EncodeBytes(tag, olvt::Span<const char>(value.data(), value.size()),
                     buf);
}
// As EncodeBytes, but cuts the payload to the room there is. A cut write
// fills the view exactly (its length is then padded to the width of the
// uncut one), which stops every later write; fails only when not even the
// key and the length fit.
bool EncodeBytesTruncate(uint64_t tag, olvt::Span<const char> value,
                         olvt::Span<char>* buf);
inline bool EncodeStringTruncate(uint64_t tag, std::string_view value,
                                 olvt::Span<char>* buf) {
  return EncodeBytesTruncate(
      tag, olvt::Span<const char>(value.data(), value.size()), buf);
}

// Starts a sub-message of at most `max_size` content bytes: writes the key
// and a fixed-width length placeholder and returns the placeholder's bytes,
// or an empty view (null start) when they do not fit. After the contents,
// EncodeMessageLength(placeholder, &buf) writes their length into it; bits
// beyond the placeholder's width are dropped, so write no more than
// `max_size`. An abandoned sub-message is simply not committed: work on a
// copy of the view and copy it back on success.
olvt::Span<char> EncodeMessageStart(uint64_t tag, uint64_t max_size,
                                    olvt::Span<char>* buf);
void EncodeMessageLength(olvt::Span<char> msg, const olvt::Span<char>* buf);

// One decoded field. For a length-delimited field `value` holds the
// declared length and `bytes` what is actually there (read bytes.size()).
struct ProtoField final {
  uint64_t tag;
  WireType type;
  uint64_t value;
  olvt::Span<const char> bytes;

  // Decodes the field at the front of `data` and advances past it. Fails
  // only on empty input: a cut field is clamped to what is there. Bits of
  // an over-long varint past the 64th are ignored (the bytes are still
  // consumed). Wire types 3, 4, 6 and 7 consume only the key and leave
  // value and bytes as they were.
  bool DecodeFrom(olvt::Span<const char>* data);

  std::string_view bytes_value() const {
    return std::string_view(bytes.data(), bytes.size());
  }
  int32_t int32_value() const { return static_cast<int32_t>(value); }
  int64_t int64_value() const { return static_cast<int64_t>(value); }
};

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_INTERNAL_PROTO_H_
