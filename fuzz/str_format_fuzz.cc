// Fuzzes the public formatter with random arguments under random formats.
// Checks: (1) a format built from the input with conversions that glibc
// defines for the argument types prints exactly what glibc snprintf prints;
// (2) the raw input used as a format with the same arguments never crashes,
// and StrFormat, SNPrintF and StrAppendFormat agree on the text and length.

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "olvt/strings/str_format.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads the input a byte at a time; zeros once it runs out.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint64_t Word() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | Byte();
    return v;
  }
  std::string Rest() {
    std::string s(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A conversion for an argument from the input: flags, width and precision
// up to 40, and a conversion letter out of those allowed.
std::string Spec(Reader& in, const char* length, const char* convs,
                 const char* flags) {
  std::string spec = "%";
  const uint8_t f = in.Byte();
  for (int i = 0; flags[i] != '\0'; ++i) {
    if (f & (1 << i)) spec += flags[i];
  }
  const uint8_t w = in.Byte();
  if (w & 0x80) spec += std::to_string(w % 41);
  const uint8_t p = in.Byte();
  if (p & 0x80) spec += "." + std::to_string(p % 41);
  spec += length;
  spec += convs[in.Byte() % std::strlen(convs)];
  return spec;
}

// Text without '%' from the input, up to 8 bytes.
std::string Literal(Reader& in) {
  std::string s;
  const int n = in.Byte() % 9;
  for (int i = 0; i < n; ++i) {
    char c = static_cast<char>(in.Byte());
    if (c == '%' || c == '\0') c = '_';
    s += c;
  }
  return s;
}

std::string Glibc(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Glibc(const char* fmt, ...) {
  // The formats reach past 512 characters (%+40.40f of the largest double
  // alone takes 351), so the first answer sizes the text.
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  char buf[512];
  const int n = std::vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  Check(n >= 0);
  if (static_cast<size_t>(n) < sizeof(buf)) {
    va_end(again);
    return std::string(buf, static_cast<size_t>(n));
  }
  std::string text(static_cast<size_t>(n) + 1, '\0');
  Check(std::vsnprintf(&text[0], text.size(), fmt, again) == n);
  va_end(again);
  text.resize(static_cast<size_t>(n));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const int64_t i = static_cast<int64_t>(in.Word());
  const uint32_t u = static_cast<uint32_t>(in.Word());
  double d;
  const uint64_t bits = in.Word();
  std::memcpy(&d, &bits, sizeof(d));
  // The last word is not UTF-8: a precision must cut it at the byte count.
  static const char* const kWords[] = {"", "x", "text", "a longer text",
                                       "]\xa7\xbc vsfp\x8d\xbf!"};
  const char* s = kWords[in.Byte() % 5];

  // (1) Agreement with glibc on conversions both define.
  const std::string f1 = Literal(in) + Spec(in, "ll", "dioxXu", "-+ #0");
  const std::string f2 = Literal(in) + Spec(in, "", "ouxX", "-#0");
  const std::string f3 = Literal(in) + Spec(in, "", "feEgGaA", "-+ #0");
  const std::string f4 = Literal(in) + Spec(in, "", "s", "-") + Literal(in);
  const std::string all = f1 + f2 + f3 + f4;
  const std::string ours =
      olvt::StrFormat(all, static_cast<long long>(i), u, d, s);  // NOLINT
  const std::string want =
      Glibc(all.c_str(), static_cast<long long>(i), u, d, s);  // NOLINT
  if (ours != want) {
    std::fprintf(stderr, "format [%s]\nours [%s]\nglibc [%s]\n", all.c_str(),
                 ours.c_str(), want.c_str());
    std::abort();
  }

  // (2) The raw input as a format with the same kinds of arguments; the
  // integers are cut to 16 bits so that a `*` stays a modest width.
  const std::string raw = in.Rest();
  // Widths of five digits or more would make the texts huge: skip those.
  int run = 0;
  for (char c : raw) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run > 4) return 0;
  }
  const int16_t i16 = static_cast<int16_t>(i);
  const uint16_t u16 = static_cast<uint16_t>(u);
  const std::string text = olvt::StrFormat(raw, i16, u16, d, s);
  char buf[64];
  const int n = olvt::SNPrintF(buf, sizeof(buf), raw, i16, u16, d, s);
  if (n < 0) {
    Check(text.empty());
    Check(std::strlen(buf) < sizeof(buf));
  } else {
    Check(static_cast<size_t>(n) == text.size());
    const size_t stored = std::min(text.size(), sizeof(buf) - 1);
    Check(text.compare(0, stored, std::string(buf, stored)) == 0);
    Check(buf[stored] == '\0');
  }
  std::string appended = "pre";
  olvt::StrAppendFormat(&appended, raw, i16, u16, d, s);
  Check(appended == "pre" + text);
  return 0;
}
