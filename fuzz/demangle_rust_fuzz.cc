// Fuzzes the Rust v0 demangler with "_R" followed by arbitrary bytes. The
// first byte picks the output buffer size. Checks: the output stays inside
// the buffer and is NUL-terminated, a success in a small buffer gives the
// text of a large one, and, for names c++filt also demangles, the two agree
// once c++filt's text is brought to the abbreviated forms (a disagreement is
// fatal under OLVT_FUZZ_ORACLE=strict, see oracle_pipe.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/oracle_pipe.h"
#include "olvt/debugging/internal/demangle_rust.h"
#include "olvt/debugging/testing/bounded_output.h"
#include "olvt/debugging/testing/rust_text_normaliser.h"

namespace {

using olvt::debugging_internal::DemangleRustSymbolEncoding;

constexpr size_t kLargeBuffer = 1 << 16;
// c++filt gets this long for one name; slower answers are dropped.
constexpr int kOracleTimeoutMs = 100;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Demangles into `size` bytes and checks the bounds.
bool DemangleChecked(const std::string& mangled, size_t size,
                     std::string* text) {
  const olvt_test::BoundedResult r = olvt_test::WriteBounded(
      [&](char* out, size_t n) {
        return DemangleRustSymbolEncoding(mangled.c_str(), out, n);
      },
      size);
  Check(r.fault.empty());
  *text = r.text;
  return r.ok;
}

// c++filt reads whole words of these characters as one name.
bool IsPlainWord(const std::string& s) {
  for (char c : s) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '_';
    if (!word) return false;
  }
  return true;
}

// Constants are printed with their digits as written, which may have
// leading zeros, where c++filt prints their value: drop such zeros before
// comparing.
std::string WithoutLeadingZeros(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text.compare(i, 2, "0x") == 0 &&
        (i == 0 || text[i - 1] == ' ' || text[i - 1] == '-')) {
      out += 'x';
      ++i;
      while (i + 2 < text.size() && text[i + 1] == '0' &&
             ((text[i + 2] >= '0' && text[i + 2] <= '9') ||
              (text[i + 2] >= 'a' && text[i + 2] <= 'f'))) {
        ++i;
      }
    }
  }
  return out;
}

bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '}' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// An empty identifier prints here as nothing between its "::" and the
// next piece ("a::" or "::b" or "<::<>>"); c++filt leaves out the "::" as
// well, so such names are not compared.
bool HasEmptyIdentifier(const std::string& text) {
  for (size_t i = text.find("::"); i != std::string::npos;
       i = text.find("::", i + 2)) {
    const bool nothing_before = i == 0 || !IsNameByte(text[i - 1]);
    const char next = i + 2 < text.size() ? text[i + 2] : '\0';
    const bool nothing_after = next != '<' && !IsNameByte(next) && next != '{';
    if (nothing_before || nothing_after) return true;
  }
  return false;
}

olvt_fuzz::OraclePipe& CxxFilt() {
  static olvt_fuzz::OraclePipe* pipe = new olvt_fuzz::OraclePipe(
      "exec stdbuf -oL c++filt -i 2>/dev/null", "_RNvC1a1f");
  return *pipe;
}

}  // namespace

// c++filt starts before the first comparison.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::getenv("OLVT_NO_ORACLE") == nullptr && !CxxFilt().running()) {
    std::fprintf(stderr, "%s did not start: comparing bounds only\n",
                 "c++filt");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t out_size = data[0];
  std::string mangled = "_R";
  mangled.append(reinterpret_cast<const char*>(data + 1), size - 1);
  mangled = mangled.c_str();  // the demangler sees a C string

  std::string small, large;
  const bool small_ok = DemangleChecked(mangled, out_size, &small);
  const bool large_ok = DemangleChecked(mangled, kLargeBuffer, &large);
  if (small_ok) Check(large_ok && small == large);
  if (large_ok) Check(small_ok == (large.size() < out_size));

  if (!large_ok || !IsPlainWord(mangled) || std::getenv("OLVT_NO_ORACLE")) {
    return 0;
  }
  std::string oracle;
  if (!CxxFilt().Ask(mangled, &oracle, kOracleTimeoutMs) || oracle == mangled) {
    return 0;
  }
  // c++filt prints char constants as quoted characters, this demangler in
  // hexadecimal; c++filt garbles constants beyond 64 bits (it prints "0x",
  // the digits but one and the closing '_'); and a disambiguator past this
  // demangler's base-62 bound prints as "?", where c++filt wraps it.
  if (oracle.find("; '") != std::string::npos ||
      oracle.find("0x") != std::string::npos || HasEmptyIdentifier(large) ||
      large.find("#?}") != std::string::npos) {
    return 0;
  }
  const std::string expected = olvt_test::RustTextNormaliser::Normalise(oracle);
  if (expected != WithoutLeadingZeros(large)) {
    olvt_fuzz::ReportDisagreement(
        "mangled: " + mangled + "\nc++filt: " + oracle +
        "\nexpected: " + expected + "\nours: " + large + "\n");
  }
  return 0;
}
