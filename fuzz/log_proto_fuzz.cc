// The log record decoder on arbitrary bytes: it must never read outside
// the input, and every field it decodes must encode back to the bytes it
// came from wherever those were canonical (a non-minimal or over-long form,
// or a field cut by the end of the input, may re-encode differently).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "olvt/log/internal/proto.h"

namespace {

using olvt::Span;
using olvt::log_internal::ProtoField;
using olvt::log_internal::WireType;

bool Reencode(const ProtoField& f, Span<char>* out) {
  switch (f.type) {
    case WireType::kVarint:
      return olvt::log_internal::EncodeVarint(f.tag, f.value, out);
    case WireType::k64Bit:
      return olvt::log_internal::Encode64Bit(f.tag, f.value, out);
    case WireType::k32Bit:
      return olvt::log_internal::Encode32Bit(
          f.tag, static_cast<uint32_t>(f.value), out);
    case WireType::kLengthDelimited:
      return olvt::log_internal::EncodeBytes(f.tag, f.bytes, out);
  }
  return false;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads one varint from [*p, end); true when it is the minimal, complete
// encoding of a 64-bit value.
bool CanonicalVarint(const char** p, const char* end, uint64_t* value) {
  size_t n = 0;
  uint64_t v = 0;
  unsigned char last = 0x80;
  while (*p < end && (last & 0x80)) {
    last = static_cast<unsigned char>(*(*p)++);
    if (n < 10) v |= uint64_t{last & 0x7fu} << (7 * n);
    ++n;
  }
  *value = v;
  if (last & 0x80) return false;           // cut
  if (n > 10) return false;                // too long
  if (n == 10 && last != 1) return false;  // bits past the 64th
  return n == 1 || last != 0;              // no redundant high zero group
}

// Whether the consumed bytes are the one canonical encoding of a field.
bool Canonical(const char* p, const char* end) {
  uint64_t key = 0, value = 0;
  if (!CanonicalVarint(&p, end, &key)) return false;
  switch (key & 7) {
    case 0:
      return CanonicalVarint(&p, end, &value) && p == end;
    case 1:
      return end - p == 8;
    case 5:
      return end - p == 4;
    case 2:
      return CanonicalVarint(&p, end, &value) &&
             static_cast<uint64_t>(end - p) == value;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  std::unique_ptr<char[]> copy(new char[size]);
  if (size != 0) std::memcpy(copy.get(), data, size);
  Span<const char> in(copy.get(), size);
  ProtoField f{};
  while (true) {
    const char* start = in.data();
    const size_t before = in.size();
    if (!f.DecodeFrom(&in)) {
      Check(before == 0);
      break;
    }
    const size_t consumed = before - in.size();
    Check(consumed >= 1 && in.data() == start + consumed);
    const uint64_t type = static_cast<uint64_t>(f.type);
    if (type != 0 && type != 1 && type != 2 && type != 5) continue;
    if (f.type == WireType::kLengthDelimited) {
      Check(f.bytes.data() >= start &&
            f.bytes.data() + f.bytes.size() <= start + consumed);
      Check(f.bytes.size() <= f.value);
    }
    char out[32 + 16];
    std::string big;
    Span<char> view(out, sizeof(out));
    if (f.type == WireType::kLengthDelimited) {
      big.resize(f.bytes.size() + 32);
      view = Span<char>(&big[0], big.size());
    }
    char* const out_start = view.data();
    Check(Reencode(f, &view));
    const size_t len = static_cast<size_t>(view.data() - out_start);
    const bool same =
        len == consumed && std::memcmp(out_start, start, consumed) == 0;
    if (Canonical(start, start + consumed)) Check(same);
    // Our own encoding reads back as the same field.
    Span<const char> again(out_start, len);
    ProtoField g{};
    Check(g.DecodeFrom(&again) && again.empty());
    Check(g.tag == f.tag && g.type == f.type);
    if (f.type == WireType::kLengthDelimited) {
      Check(g.value == f.bytes.size() &&
            std::memcmp(g.bytes.data(), f.bytes.data(), f.bytes.size()) == 0);
    } else {
      Check(g.value == f.value);
    }
  }
  return 0;
}
