// Fuzzes the C++ demangler with "_Z" followed by arbitrary bytes. The first
// byte picks the output buffer size. Checks: the output stays inside the
// buffer and is NUL-terminated, a success in a small buffer gives the text
// of a large one, and, for names c++filt also demangles, the text agrees
// with c++filt's once that is brought to the simplified forms (the judge
// olvt/debugging/internal/testdata/cxxfilt_judge.py, with its rules; a
// disagreement is fatal under OLVT_FUZZ_ORACLE=strict, see oracle_pipe.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/oracle_pipe.h"
#include "olvt/debugging/internal/demangle.h"
#include "olvt/debugging/testing/bounded_output.h"

namespace {

using olvt::debugging_internal::Demangle;

constexpr size_t kLargeBuffer = 1 << 16;
// The judge gets this long for one name; slower answers are dropped.
constexpr int kOracleTimeoutMs = 200;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Demangles into `size` bytes and checks the bounds.
bool DemangleChecked(const std::string& mangled, size_t size,
                     std::string* text) {
  const olvt_test::BoundedResult r = olvt_test::WriteBounded(
      [&](char* out, size_t n) { return Demangle(mangled.c_str(), out, n); },
      size);
  Check(r.fault.empty());
  *text = r.text;
  return r.ok;
}

bool IsPlainWord(const std::string& s) {
  for (char c : s) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!word) return false;
  }
  return true;
}

// The judge, started and warmed up before the first comparison.
olvt_fuzz::OraclePipe& Judge() {
  static olvt_fuzz::OraclePipe* pipe = new olvt_fuzz::OraclePipe(
      "exec python3 " OLVT_TEST_DATA_DIR "/cxxfilt_judge.py --pipe 2>/dev/null",
      "_Z1fv\tf()");
  return *pipe;
}

std::string WithoutOperatorWords(std::string text) {
  for (size_t at; (at = text.find("operator ")) != std::string::npos;) {
    text.erase(at, 9);
  }
  return text;
}

// A vendor operator ('v', a digit, a name) prints its bare name by design,
// where c++filt writes "operator " before it.
bool IsVendorOperatorDifference(const std::string& mangled,
                                const std::string& ours,
                                const std::string& verdict) {
  bool vendor_operator = false;
  for (size_t i = 0; i + 1 < mangled.size(); ++i) {
    vendor_operator |=
        mangled[i] == 'v' && mangled[i + 1] >= '0' && mangled[i + 1] <= '9';
  }
  const size_t tab = verdict.find('\t');
  return vendor_operator && tab != std::string::npos &&
         WithoutOperatorWords(verdict.substr(tab + 1)) ==
             WithoutOperatorWords(ours);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::getenv("OLVT_NO_ORACLE") == nullptr && !Judge().running()) {
    std::fprintf(stderr, "%s did not start: comparing bounds only\n",
                 "the c++filt judge (python3 and c++filt)");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t out_size = data[0];
  std::string mangled = "_Z";
  mangled.append(reinterpret_cast<const char*>(data + 1), size - 1);
  mangled = mangled.c_str();

  std::string small, large;
  const bool small_ok = DemangleChecked(mangled, out_size, &small);
  const bool large_ok = DemangleChecked(mangled, kLargeBuffer, &large);
  if (small_ok) Check(large_ok && small == large);
  if (large_ok) Check(small_ok == (large.size() < out_size));

  if (!large_ok || !IsPlainWord(mangled) || std::getenv("OLVT_NO_ORACLE")) {
    return 0;
  }
  std::string verdict;
  if (!Judge().Ask(mangled + "\t" + large, &verdict, kOracleTimeoutMs)) {
    return 0;
  }
  if (verdict.rfind("mismatch", 0) == 0 &&
      !IsVendorOperatorDifference(mangled, large, verdict)) {
    olvt_fuzz::ReportDisagreement("mangled: " + mangled + "\nours: " + large +
                                  "\njudge: " + verdict + "\n");
  }
  return 0;
}
