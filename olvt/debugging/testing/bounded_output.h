// Test support for functions that write NUL-terminated text into a caller's
// fixed buffer (the demanglers): the call runs on a buffer followed by
// canary bytes, and the result says whether anything was written past the
// buffer, whether the text is terminated, and what it holds. Tests report
// a fault with EXPECT, fuzz targets abort on one.
//
//   BoundedResult r = CallWithBoundedOutput(Demangle, "_Z1fv", 16);
//   EXPECT_EQ(r.fault, "");   // r.ok and r.text as the call left them

#ifndef OLVT_DEBUGGING_TESTING_BOUNDED_OUTPUT_H_
#define OLVT_DEBUGGING_TESTING_BOUNDED_OUTPUT_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace olvt_test {

struct BoundedResult {
  bool ok = false;
  std::string text;   // what the buffer holds up to its NUL
  std::string fault;  // empty, or what the call did wrong
};

// Calls write(buffer, size), which returns whether it succeeded, on a
// buffer followed by canary bytes. A zero-size buffer must fail; a
// non-empty one must hold a NUL within its size.
template <typename Write>
BoundedResult WriteBounded(Write write, size_t size) {
  constexpr char kCanary = '\x5A';
  // Room for an overrun to land in, so that it is seen rather than lost.
  constexpr size_t kSlack = 32;
  std::vector<char> block(size + kSlack, kCanary);
  BoundedResult r;
  r.ok = write(block.data(), size);
  for (size_t i = size; i < block.size(); ++i) {
    if (block[i] != kCanary) r.fault = "wrote past the buffer";
  }
  if (size == 0) {
    if (r.ok && r.fault.empty()) r.fault = "succeeded in an empty buffer";
    return r;
  }
  const void* nul = std::memchr(block.data(), '\0', size);
  if (nul == nullptr) {
    if (r.fault.empty()) r.fault = "no NUL in the buffer";
    return r;
  }
  r.text.assign(
      block.data(),
      static_cast<size_t>(static_cast<const char*>(nul) - block.data()));
  return r;
}

// Calls demangle(input, out, size) through WriteBounded. The input is
// copied into an allocation of exactly its length and NUL, so that the
// address sanitizer catches any read past the NUL.
template <typename Demangler>
BoundedResult CallWithBoundedOutput(Demangler demangle,
                                    const std::string& mangled, size_t size) {
  const std::vector<char> in(mangled.c_str(),
                             mangled.c_str() + mangled.size() + 1);
  return WriteBounded(
      [&](char* out, size_t n) { return demangle(in.data(), out, n); }, size);
}

}  // namespace olvt_test

#endif  // OLVT_DEBUGGING_TESTING_BOUNDED_OUTPUT_H_
