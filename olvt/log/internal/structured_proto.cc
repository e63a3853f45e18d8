// Encodes one typed field of a structured log value (a varint, fixed-width
// or length-delimited value) with the wire primitives.

#include "olvt/log/internal/structured_proto.h"

#include <cstring>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {
namespace {

template <typename To, typename From>
To Bits(From v) {
  // Equal sizes are required, as the copy below would otherwise read or write past one of the
  // objects.
  static_assert(sizeof(To) == sizeof(From), "");
  To out;
  // Copying the bytes keeps the bit pattern, where a cast would convert the number: 1.0f becomes
  // 0x3f800000, not 1.
  std::memcpy(&out, &v, sizeof(out));
  return out;
}

// Visitor with one overload per alternative of Value, so an alternative added without one fails to
// compile. It holds a pointer to the caller's span, which lets the caller see the advance or the
// full mark.
struct Encoder {
  uint64_t tag;
  olvt::Span<char>* buf;

  bool operator()(const StructuredProtoField::Varint& v) const {
    // Varint is itself a variant, so a second visit finds the integer type and widens it to 64
    // bits.
    const uint64_t value = std::visit(
        [](auto x) -> uint64_t {
          using T = decltype(x);
          if constexpr (std::is_same_v<T, bool>) {
            return x ? 1 : 0;
          } else if constexpr (std::is_same_v<T, int32_t>) {
            return static_cast<uint64_t>(static_cast<int64_t>(x));
          } else {
            return static_cast<uint64_t>(x);
          }
        },
        v);
    return EncodeVarint(tag, value, buf);
  }
  bool operator()(const StructuredProtoField::I64& v) const {
    const uint64_t value = std::visit(
        [](auto x) -> uint64_t {
          if constexpr (std::is_same_v<decltype(x), double>) {
            return Bits<uint64_t>(x);
          } else {
            return static_cast<uint64_t>(x);
          }
        },
        v);
    return Encode64Bit(tag, value, buf);
  }
  bool operator()(const StructuredProtoField::LengthDelimited& v) const {
    // Does not shorten the value: if it does not fit whole, the write fails.
    return EncodeBytes(tag, v, buf);
  }
  bool operator()(const StructuredProtoField::I32& v) const {
    const uint32_t value = std::visit(
        [](auto x) -> uint32_t {
          if constexpr (std::is_same_v<decltype(x), float>) {
            return Bits<uint32_t>(x);
          } else {
            return static_cast<uint32_t>(x);
          }
        },
        v);
    return Encode32Bit(tag, value, buf);
  }
};

}  // namespace

bool EncodeStructuredProtoField(StructuredProtoField field,
                                olvt::Span<char>& buf) {
  return std::visit(Encoder{field.field_number, &buf}, field.value);
}

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
