// The protocol-buffer wire primitives of log records: varint, fixed-width,
// length-delimited and nested-message fields encoded into a fixed buffer
// that marks itself full, and the decoder of one field.

#include "olvt/log/internal/proto.h"

#include <cstring>

namespace olvt {
// Encoders work out the size of the whole field before they write, then advance the caller's view
// past it; on a shortage they call MarkFull and leave the bytes alone. Nested messages take two
// steps: EncodeMessageStart reserves the length, and EncodeMessageLength fills it in from how far
// the view has moved since. Decoding goes the other way, with DecodeFrom reading a key and
// choosing the reader for its wire type.
OLVT_NAMESPACE_BEGIN
namespace log_internal {
namespace {

// Writes `value` in exactly `size` bytes (padded with 0x80 groups when
// `size` is more than it needs; high bits beyond `size` are dropped).
void EncodeRawVarint(uint64_t value, size_t size, olvt::Span<char>* buf) {
  // The caller must have checked that `size` is at least 1 and fits the view. For example, 300 in
  // two bytes gives AC 02, and 5 in two bytes gives 85 00.
  char* p = buf->data();
  for (size_t i = 0; i + 1 < size; ++i) {
    p[i] = static_cast<char>(value | 0x80);
    value >>= 7;
  }
  p[size - 1] = static_cast<char>(value & 0x7f);
  *buf = olvt::Span<char>(p + size, buf->size() - size);
}

// Keeps the start pointer, from which callers compute the encoded length.
void MarkFull(olvt::Span<char>* buf) {
  *buf = olvt::Span<char>(buf->data(), 0);
}

uint64_t DecodeVarint(olvt::Span<const char>* data) {
  uint64_t value = 0;
  size_t i = 0;
  const char* p = data->data();
  const size_t n = data->size();
  while (i < n) {
    const uint64_t byte = static_cast<unsigned char>(p[i]);
    const size_t shift = 7 * i;
    // Shifting a 64-bit value by 64 or more is undefined, so later groups are read but not added.
    if (shift < 64) value |= (byte & 0x7f) << shift;
    ++i;
    if ((byte & 0x80) == 0) break;
  }
  *data = olvt::Span<const char>(p + i, n - i);
  return value;
}

// Low byte first. Missing bytes count as zero: 01 02 read at width 4 gives 513.
uint64_t DecodeFixed(olvt::Span<const char>* data, size_t width) {
  const size_t n = data->size() < width ? data->size() : width;
  uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) {
    value |= uint64_t{static_cast<unsigned char>(data->data()[i])} << (8 * i);
  }
  *data = olvt::Span<const char>(data->data() + n, data->size() - n);
  return value;
}

bool EncodeFixed(uint64_t tag, WireType type, uint64_t value, size_t width,
                 olvt::Span<char>* buf) {
  const uint64_t key = MakeTagType(tag, type);
  const size_t k = VarintSize(key);
  if (k + width > buf->size()) {
    MarkFull(buf);
    return false;
  }
  EncodeRawVarint(key, k, buf);
  for (size_t i = 0; i < width; ++i) {
    buf->data()[i] = static_cast<char>(value >> (8 * i));
  }
  *buf = olvt::Span<char>(buf->data() + width, buf->size() - width);
  return true;
}

}  // namespace

// Tag 3 with value 42 becomes 18 2A.
bool EncodeVarint(uint64_t tag, uint64_t value, olvt::Span<char>* buf) {
  const uint64_t key = MakeTagType(tag, WireType::kVarint);
  const size_t k = VarintSize(key);
  const size_t p = VarintSize(value);
  if (k + p > buf->size()) {
    MarkFull(buf);
    return false;
  }
  EncodeRawVarint(key, k, buf);
  EncodeRawVarint(value, p, buf);
  return true;
}

bool Encode64Bit(uint64_t tag, uint64_t value, olvt::Span<char>* buf) {
  return EncodeFixed(tag, WireType::k64Bit, value, 8, buf);
}

bool Encode32Bit(uint64_t tag, uint32_t value, olvt::Span<char>* buf) {
  return EncodeFixed(tag, WireType::k32Bit, value, 4, buf);
}

bool EncodeBytes(uint64_t tag, olvt::Span<const char> value,
                 olvt::Span<char>* buf) {
  const uint64_t key = MakeTagType(tag, WireType::kLengthDelimited);
  const size_t k = VarintSize(key);
  const size_t w = VarintSize(value.size());
  // Written so that a huge length cannot wrap the sum.
  if (k + w > buf->size() || value.size() > buf->size() - k - w) {
    MarkFull(buf);
    return false;
  }
  EncodeRawVarint(key, k, buf);
  EncodeRawVarint(value.size(), w, buf);
  // An empty span may have a null start, which memcpy must not be given even for zero bytes.
  if (!value.empty()) std::memcpy(buf->data(), value.data(), value.size());
  *buf =
      olvt::Span<char>(buf->data() + value.size(), buf->size() - value.size());
  return true;
}

bool EncodeBytesTruncate(uint64_t tag, olvt::Span<const char> value,
                         olvt::Span<char>* buf) {
  const uint64_t key = MakeTagType(tag, WireType::kLengthDelimited);
  const size_t room = buf->size();
  const size_t n = value.size();
  const size_t k = VarintSize(key);
  // The payload can exceed neither the room nor the value, so this width is enough for any cut
  // length. With 200 bytes, a one-byte key and room for 130, the width is 2 and the cut length
  // 127, written as FF 00, which fills the view exactly.
  const size_t w = VarintSize(room < n ? room : n);
  const size_t h = k + w;
  size_t len = n;
  if (h > room || n > room - h) {
    if (h > room) {
      MarkFull(buf);
      return false;
    }
    len = room - h;
  }
  EncodeRawVarint(key, k, buf);
  EncodeRawVarint(len, w, buf);
  if (len != 0) std::memcpy(buf->data(), value.data(), len);
  *buf = olvt::Span<char>(buf->data() + len, buf->size() - len);
  return true;
}

olvt::Span<char> EncodeMessageStart(uint64_t tag, uint64_t max_size,
                                    olvt::Span<char>* buf) {
  const uint64_t key = MakeTagType(tag, WireType::kLengthDelimited);
  const size_t room = buf->size();
  const size_t k = VarintSize(key);
  // Contents cannot outgrow the buffer, so a `max_size` of 1000 with room for 100 needs only one
  // length byte.
  const size_t w = VarintSize(max_size < room ? max_size : room);
  if (k + w > room) {
    MarkFull(buf);
    return olvt::Span<char>();
  }
  EncodeRawVarint(key, k, buf);
  // Taken before the next call moves the view past these bytes.
  olvt::Span<char> placeholder(buf->data(), w);
  EncodeRawVarint(0, w, buf);
  return placeholder;
}

void EncodeMessageLength(olvt::Span<char> msg, const olvt::Span<char>* buf) {
  // A failed start gives a null placeholder, so callers may pass it on unchecked.
  if (msg.data() == nullptr || buf->data() < msg.data()) return;
  const char* end = msg.data() + msg.size();
  if (buf->data() < end) return;
  olvt::Span<char> out = msg;
  // Five content bytes after a two-byte placeholder are recorded as 85 00.
  EncodeRawVarint(static_cast<uint64_t>(buf->data() - end), msg.size(), &out);
}

bool ProtoField::DecodeFrom(olvt::Span<const char>* data) {
  if (data->empty()) return false;
  const uint64_t key = DecodeVarint(data);
  // Key 12 hex gives tag 2 and type 2.
  tag = key >> 3;
  type = static_cast<WireType>(key & 7);
  switch (key & 7) {
    case 0:
      value = DecodeVarint(data);
      break;
    case 1:
      value = DecodeFixed(data, 8);
      break;
    case 5:
      value = DecodeFixed(data, 4);
      break;
    case 2: {
      value = DecodeVarint(data);
      const size_t n =
          value < data->size() ? static_cast<size_t>(value) : data->size();
      // A declared length of 10 with 4 bytes left gives value 10 and a view of 4. The other wire
      // types leave `bytes` untouched, so a reused field still holds the earlier view.
      bytes = olvt::Span<const char>(data->data(), n);
      *data = olvt::Span<const char>(data->data() + n, data->size() - n);
      break;
    }
    default:
      break;
  }
  return true;
}

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
