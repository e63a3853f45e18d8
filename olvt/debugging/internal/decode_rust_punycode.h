// Decodes the punycode identifiers of Rust v0 symbol names (RFC 3492
// Bootstring with the punycode parameters, '_' as the delimiter) straight
// into UTF-8 in a caller's buffer, without allocating.

#ifndef OLVT_DEBUGGING_INTERNAL_DECODE_RUST_PUNYCODE_H_
#define OLVT_DEBUGGING_INTERNAL_DECODE_RUST_PUNYCODE_H_

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

// The encoded identifier [input_begin, input_end), not NUL-terminated, and
// the output buffer [output_begin, output_end).
struct DecodeRustPunycodeOptions {
  const char* input_begin;
  const char* input_end;
  char* output_begin;
  char* output_end;
};

// Decodes the identifier and returns a pointer to the NUL written after the
// decoded text, or null when the input is not valid punycode, decodes to
// more than 256 code points or does not fit. The output is NUL-terminated
// whenever the buffer is not empty, also after a failure.
//
//   char out[64];
//   const char kGodel[] = "gdel_5qa";
//   char* end = DecodeRustPunycode({kGodel, kGodel + 8, out, out + 64});
//   // out holds "g\xc3\xb6del" and *end == '\0'
char* DecodeRustPunycode(DecodeRustPunycodeOptions options);

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_INTERNAL_DECODE_RUST_PUNYCODE_H_
