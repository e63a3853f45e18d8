// Expansion of "$n" formats and the text of pointer, Hex and Dec arguments.

#include "olvt/strings/substitute.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "olvt/base/internal/overlap.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/strings/ascii.h"
#include "olvt/strings/internal/resize_uninitialized.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace substitute_internal {
namespace {

// The file and line that the size-overflow report names.
constexpr char kSubstituteFile[] = "olvt/strings/substitute.cc";
constexpr int kSizeOverflowLine = 91;

// The expansion does not fit size_t: fatal, as nothing sound can be built.
[[noreturn]] void SizeOverflow() {
  raw_log_internal::internal_log_function(
      LogSeverity::kFatal, kSubstituteFile, kSizeOverflowLine,
      "Check size <= std::numeric_limits<size_t>::max() - original_size "
      "failed: size_t overflow");
  std::abort();
}

}  // namespace

Arg::Arg(const void* value) {
  if (value == nullptr) {
    piece_ = "NULL";
    return;
  }
  char* const end = scratch_ + kScratchSize;
  char* p = end;
  uintptr_t v = reinterpret_cast<uintptr_t>(value);
  do {
    *--p = numbers_internal::kHexChar[v & 0xF];
    v >>= 4;
  } while (v != 0);
  *--p = 'x';
  *--p = '0';
  piece_ = std::string_view(p, static_cast<size_t>(end - p));
}

Arg::Arg(Hex hex) {
  // The digits fit the scratch; a wider field is built in wide_ so that the
  // requested width is kept without writing past the scratch.
  char* const end = scratch_ + kScratchSize;
  char* p = end;
  uint64_t v = hex.value;
  do {
    *--p = numbers_internal::kHexChar[v & 0xF];
    v >>= 4;
  } while (v != 0);
  const size_t length = static_cast<size_t>(end - p);
  if (hex.width <= length) {
    piece_ = std::string_view(p, length);
    return;
  }
  if (hex.width <= kScratchSize) {
    const size_t pad = hex.width - length;
    p -= pad;
    std::memset(p, hex.fill, pad);
    piece_ = std::string_view(p, hex.width);
    return;
  }
  wide_.assign(hex.width - length, hex.fill);
  wide_.append(p, length);
  piece_ = wide_;
}

Arg::Arg(Dec dec) {
  char* const end = scratch_ + kScratchSize;
  char* p = end;
  uint64_t v = dec.value;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  const size_t digits = static_cast<size_t>(end - p);
  const size_t length = digits + (dec.neg ? 1 : 0);
  const size_t pad = dec.width > length ? dec.width - length : 0;
  if (length + pad > kScratchSize - 1) {
    // Wider than the scratch: build the field in wide_.
    if (dec.fill == '0') {
      if (dec.neg) wide_.push_back('-');
      wide_.append(pad, '0');
    } else {
      wide_.append(pad, dec.fill);
      if (dec.neg) wide_.push_back('-');
    }
    wide_.append(p, digits);
    piece_ = wide_;
    return;
  }
  if (dec.fill == '0') {
    p -= pad;
    std::memset(p, '0', pad);
    if (dec.neg) *--p = '-';
  } else {
    if (dec.neg) *--p = '-';
    p -= pad;
    std::memset(p, dec.fill, pad);
  }
  piece_ = std::string_view(p, static_cast<size_t>(end - p));
}

void SubstituteAndAppendArray(std::string* output, std::string_view format,
                              const std::string_view* args, size_t num_args) {
  // First pass: the size of the expansion, or nothing at all on a bad '$'.
  size_t size = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '$') {
      ++size;
      continue;
    }
    if (i + 1 >= format.size()) return;
    const char next = format[i + 1];
    if (next == '$') {
      ++size;
    } else if (ascii_isdigit(static_cast<unsigned char>(next))) {
      const size_t index = static_cast<size_t>(next - '0');
      if (index >= num_args) return;
      // A format may name one argument any number of times.
      if (__builtin_add_overflow(size, args[index].size(), &size)) {
        SizeOverflow();
      }
    } else {
      return;
    }
    ++i;
  }
  if (size == 0) return;

  const size_t original_size = output->size();
  if (size > std::numeric_limits<size_t>::max() - original_size) {
    SizeOverflow();
  }
  // The format and the arguments that point into *output are read again at
  // their offset after the growth, which may move its buffer. Their bytes
  // are compared with the old text as addresses only: it may be gone.
  const char* const old_data = output->data();
  const auto in_old_text = [old_data, original_size](const char* p) {
    return base_internal::RangesOverlap(p, 1, old_data, original_size);
  };
  const auto offset_in_old_text = [old_data](const char* p) {
    return reinterpret_cast<uintptr_t>(p) -
           reinterpret_cast<uintptr_t>(old_data);
  };
  const bool format_in_old_text = in_old_text(format.data());
  const size_t format_offset = offset_in_old_text(format.data());
  strings_internal::STLStringResizeUninitializedAmortized(output,
                                                          original_size + size);
  if (format_in_old_text) {
    format = std::string_view(output->data() + format_offset, format.size());
  }
  char* out = &(*output)[original_size];
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '$') {
      *out++ = format[i];
      continue;
    }
    const char next = format[++i];
    if (next == '$') {
      *out++ = '$';
      continue;
    }
    const std::string_view arg = args[next - '0'];
    if (arg.empty()) continue;
    const char* src = arg.data();
    if (in_old_text(src)) src = output->data() + offset_in_old_text(src);
    std::memcpy(out, src, arg.size());
    out += arg.size();
  }
}

}  // namespace substitute_internal
OLVT_NAMESPACE_END
}  // namespace olvt
