// The formatting driver: walks a format (raw text or pre-parsed), binds each
// conversion to its argument and delivers the text to a string, a stream, a
// FILE or a caller's buffer.

#ifndef OLVT_STRINGS_INTERNAL_STR_FORMAT_BIND_H_
#define OLVT_STRINGS_INTERNAL_STR_FORMAT_BIND_H_

#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>

#include "olvt/base/config.h"
#include "olvt/base/span.h"
#include "olvt/container/inlined_vector.h"
#include "olvt/strings/internal/str_format_arg.h"
#include "olvt/strings/internal/str_format_extension.h"
#include "olvt/strings/internal/str_format_parser.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace str_format_internal {

// Binds one parsed conversion to its argument and resolves `*` width and
// precision; false when the argument is missing or refuses to be a `*`.
bool BindWithPack(const UnboundConversion* props,
                  Span<const FormatArgImpl> pack, BoundConversion* bound);

// Formats everything into the raw sink; false on any error (what was
// written before the error stays written). A std::string sink receives the
// text after every read of the format and arguments, which may view it.
bool FormatUntyped(FormatRawSinkImpl raw_sink, UntypedFormatSpecImpl format,
                   Span<const FormatArgImpl> args);

// Appends the formatted text to *out; on failure *out is cut back to its
// length before the call.
std::string& AppendPack(std::string* out, UntypedFormatSpecImpl format,
                        Span<const FormatArgImpl> args);

// The formatted text, or the empty string on failure.
std::string FormatPack(UntypedFormatSpecImpl format,
                       Span<const FormatArgImpl> args);

// Writes to output; the byte count, or -1 with errno set.
int FprintF(std::FILE* output, UntypedFormatSpecImpl format,
            Span<const FormatArgImpl> args);

// Writes at most size - 1 bytes and a NUL; the full length of the text, or
// -1 with errno set.
int SnprintF(char* output, size_t size, UntypedFormatSpecImpl format,
             Span<const FormatArgImpl> args);

// A debugging rendering of the format with every conversion replaced by a
// summary of its binding.
std::string Summarize(UntypedFormatSpecImpl format,
                      Span<const FormatArgImpl> args);

// A format with its arguments, printed when streamed.
class Streamable {
 public:
  Streamable(const UntypedFormatSpecImpl& format,
             Span<const FormatArgImpl> args)
      : format_(format), args_(args.begin(), args.end()) {}

  std::ostream& Print(std::ostream& os) const;

  friend std::ostream& operator<<(std::ostream& os, const Streamable& l) {
    return l.Print(os);
  }

 private:
  const UntypedFormatSpecImpl& format_;
  InlinedVector<FormatArgImpl, 4> args_;
};

}  // namespace str_format_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_STR_FORMAT_BIND_H_
