// One typed field of a structured log value, and its encoder.
//
//   olvt::log_internal::StructuredProtoField field{
//       8, olvt::log_internal::StructuredProtoField::Varint(int32_t{-1})};
//   olvt::log_internal::EncodeStructuredProtoField(field, view);

#ifndef OLVT_LOG_INTERNAL_STRUCTURED_PROTO_H_
#define OLVT_LOG_INTERNAL_STRUCTURED_PROTO_H_

#include <cstddef>
#include <cstdint>
#include <variant>

#include "olvt/base/config.h"
#include "olvt/base/span.h"
#include "olvt/log/internal/proto.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

struct StructuredProtoField final {
  using Varint = std::variant<uint64_t, int64_t, uint32_t, int32_t, bool>;
  using I64 = std::variant<uint64_t, int64_t, double>;
  using LengthDelimited = olvt::Span<const char>;
  using I32 = std::variant<uint32_t, int32_t, float>;
  using Value = std::variant<Varint, I64, LengthDelimited, I32>;

  uint64_t field_number;
  Value value;
};

// The most bytes EncodeStructuredProtoField can write for `field`.
inline size_t BufferSizeForStructuredProtoField(
    const StructuredProtoField& field) {
  const size_t key =
      VarintSize(MakeTagType(field.field_number, WireType::kVarint));
  switch (field.value.index()) {
    case 0:
      return key + 10;
    case 1:
      return key + 8;
    case 2:
      return key + 10 + std::get<2>(field.value).size();
    default:
      return key + 4;
  }
}

// Writes the field with the primitive of its alternative (int32 values
// sign-extended, uint32 zero-extended, bool as 0 or 1, floating values as
// their bit patterns) and returns that primitive's result. A valueless
// variant throws std::bad_variant_access.
bool EncodeStructuredProtoField(StructuredProtoField field,
                                olvt::Span<char>& buf);

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_INTERNAL_STRUCTURED_PROTO_H_
