// The formatting driver: binding of conversions to arguments and the entry
// points that deliver the text to strings, streams, FILEs and buffers.

#include "olvt/strings/internal/str_format_bind.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "olvt/base/attributes.h"
#include "olvt/strings/internal/str_format_output.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace str_format_internal {
namespace {

// Fetches the value of argument n (1-based) for a `*`.
bool BindFromPosition(int position, int* value,
                      Span<const FormatArgImpl> pack) {
  if (position < 1 || static_cast<size_t>(position) > pack.size()) {
    return false;
  }
  return FormatArgImpl::ToInt(pack[static_cast<size_t>(position) - 1], value);
}

// Converts each conversion at once into the sink.
class ConverterConsumer {
 public:
  ConverterConsumer(FormatSinkImpl* sink, Span<const FormatArgImpl> pack)
      : sink_(sink), pack_(pack) {}

  bool Append(std::string_view s) {
    sink_->Append(s);
    return true;
  }
  bool ConvertOne(const UnboundConversion& conv, std::string_view) {
    // Without flags, width or precision there is nothing to resolve: the
    // binding is the argument at the position (as BindWithPack gives).
    if (conv.flags == Flags::kBasic && conv.position >= 1 &&
        static_cast<size_t>(conv.position) <= pack_.size()) {
      const FormatConversionSpecImpl spec(conv.conv, Flags::kBasic, conv.length,
                                          -1, -1);
      return FormatArgImpl::Convert(
          pack_[static_cast<size_t>(conv.position) - 1], spec, sink_);
    }
    BoundConversion bound;
    if (!BindWithPack(&conv, pack_, &bound)) return false;
    return FormatArgImpl::Convert(*bound.arg(), bound, sink_);
  }

 private:
  FormatSinkImpl* sink_;
  Span<const FormatArgImpl> pack_;
};

// Renders each conversion as a summary of its binding.
class SummarizingConsumer {
 public:
  SummarizingConsumer(std::string* out, Span<const FormatArgImpl> pack)
      : out_(out), pack_(pack) {}

  bool Append(std::string_view s) {
    out_->append(s.data(), s.size());
    return true;
  }
  bool ConvertOne(const UnboundConversion& conv, std::string_view) {
    BoundConversion bound;
    if (!BindWithPack(&conv, pack_, &bound)) return false;
    std::ostringstream os;
    const UntypedFormatSpecImpl d("%d");
    os << "{" << Streamable(d, Span<const FormatArgImpl>(bound.arg(), 1)) << ":"
       << FlagsToString(bound.flags());
    if (bound.width() >= 0) os << bound.width();
    if (bound.precision() >= 0) os << "." << bound.precision();
    os << FormatConversionCharToChar(bound.conversion_char()) << "}";
    Append(os.str());
    return true;
  }

 private:
  std::string* out_;
  Span<const FormatArgImpl> pack_;
};

template <typename Consumer>
bool ConvertAll(UntypedFormatSpecImpl format, Consumer consumer) {
  if (format.has_parsed_conversion()) {
    return format.parsed_conversion()->ProcessFormat(consumer);
  }
  return ParseFormatString(format.str(), consumer);
}

// Whether the format is one plain conversion ("%d", "%s"), with its letter
// in *conv: its first argument is then converted with nothing to parse
// around it.
bool IsOnePlainConversion(UntypedFormatSpecImpl format,
                          Span<const FormatArgImpl> args,
                          FormatConversionChar* conv) {
  if (format.has_parsed_conversion() || args.empty()) return false;
  const std::string_view text = format.str();
  if (text.size() != 2 || text[0] != '%') return false;
  const ConvTag tag = GetTagForChar(text[1]);
  if (!tag.is_conv()) return false;
  *conv = tag.as_conv();
  return true;
}

bool ConvertOnePlain(FormatSinkImpl* sink, const FormatArgImpl& arg,
                     FormatConversionChar conv) {
  return FormatArgImpl::Convert(
      arg,
      FormatConversionSpecImpl(conv, Flags::kBasic, LengthMod::none, -1, -1),
      sink);
}

// The general walk over the format, kept out of line so that the callers'
// frames stay small for the plain conversion.
OLVT_ATTRIBUTE_NOINLINE bool ConvertWalk(FormatSinkImpl* sink,
                                         UntypedFormatSpecImpl format,
                                         Span<const FormatArgImpl> args) {
  return ConvertAll(format, ConverterConsumer(sink, args));
}

// Converts the whole format into the sink. The one choice between the
// plain conversion of the first argument, for a format such as "%d" with
// nothing to parse around it, and the general walk over the format.
OLVT_ATTRIBUTE_ALWAYS_INLINE inline bool ConvertFormat(
    FormatSinkImpl* sink, UntypedFormatSpecImpl format,
    Span<const FormatArgImpl> args) {
  FormatConversionChar conv;
  if (IsOnePlainConversion(format, args, &conv)) {
    return ConvertOnePlain(sink, args[0], conv);
  }
  return ConvertWalk(sink, format, args);
}

// The body of FormatUntyped for a raw sink other than a std::string, which
// the entry points below call directly rather than through the PLT.
bool FormatUntypedImpl(FormatRawSinkImpl raw_sink, UntypedFormatSpecImpl format,
                       Span<const FormatArgImpl> args) {
  FormatSinkImpl sink(raw_sink);
  const bool ok = ConvertFormat(&sink, format, args);
  sink.Flush();
  return ok;
}

// The raw sink behind the sink of every call that formats into a
// std::string. It receives only text that outgrows the sink's buffer, which
// is the step that would grow the destination while the format and the
// arguments may still be read, and a %s argument or the format may view the
// destination (or be it). So that text is gathered aside and reaches the
// destination only when the formatting is done, which gives what the call
// on copies of them gives. A text that fits the buffer, the common case,
// never comes here: it goes once from the buffer into the destination.
class TextAside {
 public:
  void Write(std::string_view v) { aside_.append(v.data(), v.size()); }

  // Appends the gathered text, then the buffered rest, to *out. All or
  // nothing: *out is unchanged if an allocation fails.
  OLVT_ATTRIBUTE_ALWAYS_INLINE void AppendTo(std::string* out,
                                             std::string_view buffered) {
    if (OLVT_PREDICT_TRUE(aside_.empty())) {
      out->append(buffered.data(), buffered.size());
      return;
    }
    AppendGatheredTo(out, buffered);
  }

  // The same text as a new string: for a result made by the call, where
  // the common case copies the buffered text once into a string made at
  // its size, rather than appending it to an empty one.
  OLVT_ATTRIBUTE_ALWAYS_INLINE std::string Take(std::string_view buffered) {
    if (OLVT_PREDICT_TRUE(aside_.empty())) return std::string(buffered);
    aside_.append(buffered.data(), buffered.size());
    return std::move(aside_);
  }

 private:
  // The one step that allocates comes first; what follows it cannot fail.
  OLVT_ATTRIBUTE_NOINLINE void AppendGatheredTo(std::string* out,
                                                std::string_view buffered) {
    if (out->empty()) {
      // Into an empty string the gathered text moves rather than copies.
      aside_.append(buffered.data(), buffered.size());
      *out = std::move(aside_);
      return;
    }
    const size_t needed = out->size() + aside_.size() + buffered.size();
    if (needed > out->capacity()) {
      // Geometric, as append would grow it, so that repeated calls stay
      // amortised.
      out->reserve(std::min(std::max(needed, 2 * out->capacity()),
                            std::max(needed, out->max_size())));
    }
    out->append(aside_);
    out->append(buffered.data(), buffered.size());
  }

  std::string aside_;
};
inline void OlvtFormatFlush(TextAside* aside, std::string_view v) {
  if (!v.empty()) aside->Write(v);
}

// The one body of the calls that format into a std::string, in the shape
// of fmt's vformat over its memory buffer: Format fills the sink (its
// buffer, and the text aside for what outgrows it) and says whether every
// conversion succeeded; each entry point then finishes its own way, by
// AppendTo or Take, or by dropping the text. The destination changes only
// there, after every read of the format and the arguments, which may view
// it. Everything here is inlined into the entry points.
class StringFormatter {
 public:
  StringFormatter() : sink_(&aside_) {}
  StringFormatter(const StringFormatter&) = delete;
  StringFormatter& operator=(const StringFormatter&) = delete;

  OLVT_ATTRIBUTE_ALWAYS_INLINE bool Format(UntypedFormatSpecImpl format,
                                           Span<const FormatArgImpl> args) {
    return ConvertFormat(&sink_, format, args);
  }

  // Appends the text made to *out; all or nothing.
  OLVT_ATTRIBUTE_ALWAYS_INLINE void AppendTo(std::string* out) {
    aside_.AppendTo(out, sink_.TakeBuffered());
  }

  // The text made, as a new string.
  OLVT_ATTRIBUTE_ALWAYS_INLINE std::string Take() {
    return aside_.Take(sink_.TakeBuffered());
  }

 private:
  TextAside aside_;
  FormatSinkImpl sink_;
};

// Ends what a buffer sink stored with a NUL when SnprintF returns, on
// success and failure alike, or when a conversion throws (a user type's
// may): the caller's buffer then always holds a string.
class NulTerminator {
 public:
  NulTerminator(char* output, size_t size, const BufferRawSink* sink)
      : output_(output), size_(size), sink_(sink) {}
  ~NulTerminator() {
    if (size_ != 0) output_[std::min(size_ - 1, sink_->total_written())] = '\0';
  }
  NulTerminator(const NulTerminator&) = delete;
  NulTerminator& operator=(const NulTerminator&) = delete;

 private:
  char* output_;
  size_t size_;
  const BufferRawSink* sink_;
};

}  // namespace

bool BindWithPack(const UnboundConversion* props,
                  Span<const FormatArgImpl> pack, BoundConversion* bound) {
  if (props->position < 1 ||
      static_cast<size_t>(props->position) > pack.size()) {
    return false;
  }
  const FormatArgImpl* arg = &pack[static_cast<size_t>(props->position) - 1];
  bound->set_conversion_char(props->conv);
  bound->set_length_mod(props->length);
  bound->set_arg(arg);
  if (props->flags == Flags::kBasic) {
    bound->set_flags(Flags::kBasic);
    bound->set_width(-1);
    bound->set_precision(-1);
    return true;
  }
  Flags flags = props->flags;
  int width = props->width;
  if (width < -1) {
    // Taken from argument ~width.
    if (!BindFromPosition(~width, &width, pack)) return false;
    if (width < 0) {
      width = width <= INT_MIN + 1 ? INT_MAX : -width;
      flags = flags | static_cast<Flags>(kFlagLeft);
    }
  }
  int precision = props->precision;
  if (precision < -1) {
    if (!BindFromPosition(~precision, &precision, pack)) return false;
  }
  bound->set_flags(flags);
  bound->set_width(width);
  bound->set_precision(precision);
  return true;
}

bool FormatUntyped(FormatRawSinkImpl raw_sink, UntypedFormatSpecImpl format,
                   Span<const FormatArgImpl> args) {
  if (std::string* out = raw_sink.Destination<std::string>()) {
    // The text made before a failure stays, as it would reach any other
    // raw sink.
    StringFormatter formatter;
    const bool ok = formatter.Format(format, args);
    formatter.AppendTo(out);
    return ok;
  }
  return FormatUntypedImpl(raw_sink, format, args);
}

std::string& AppendPack(std::string* out, UntypedFormatSpecImpl format,
                        Span<const FormatArgImpl> args) {
  StringFormatter formatter;
  // A failed call appends nothing.
  if (formatter.Format(format, args)) formatter.AppendTo(out);
  return *out;
}

std::string FormatPack(UntypedFormatSpecImpl format,
                       Span<const FormatArgImpl> args) {
  StringFormatter formatter;
  if (!formatter.Format(format, args)) return std::string();
  return formatter.Take();
}

int FprintF(std::FILE* output, UntypedFormatSpecImpl format,
            Span<const FormatArgImpl> args) {
  FILERawSink sink(output);
  if (!FormatUntypedImpl(&sink, format, args)) {
    errno = EINVAL;
    return -1;
  }
  sink.Finish();
  if (sink.error() != 0) {
    errno = sink.error();
    return -1;
  }
  if (sink.count() > static_cast<size_t>(INT_MAX)) {
    errno = EFBIG;
    return -1;
  }
  return static_cast<int>(sink.count());
}

int SnprintF(char* output, size_t size, UntypedFormatSpecImpl format,
             Span<const FormatArgImpl> args) {
  BufferRawSink sink(output, size ? size - 1 : 0);
  bool ok;
  {
    const NulTerminator terminator(output, size, &sink);
    ok = FormatUntypedImpl(&sink, format, args);
  }
  const size_t total = sink.total_written();
  if (!ok) {
    errno = EINVAL;
    return -1;
  }
  if (total > static_cast<size_t>(INT_MAX)) {
    // The full length does not fit the result: the caller would believe
    // the text fit.
    errno = EOVERFLOW;
    return -1;
  }
  return static_cast<int>(total);
}

std::string Summarize(UntypedFormatSpecImpl format,
                      Span<const FormatArgImpl> args) {
  std::string out;
  if (!ConvertAll(format, SummarizingConsumer(&out, args))) return "";
  return out;
}

std::ostream& Streamable::Print(std::ostream& os) const {
  if (!FormatUntypedImpl(&os, format_, args_)) os.setstate(std::ios::failbit);
  return os;
}

}  // namespace str_format_internal
OLVT_NAMESPACE_END
}  // namespace olvt
