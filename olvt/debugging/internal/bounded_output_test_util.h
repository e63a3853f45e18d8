// Test helper for the demanglers: calls one with an output buffer of a
// given size inside a larger canary block and checks that nothing is
// written past the buffer and that the text is NUL-terminated.

#ifndef OLVT_DEBUGGING_INTERNAL_BOUNDED_OUTPUT_TEST_UTIL_H_
#define OLVT_DEBUGGING_INTERNAL_BOUNDED_OUTPUT_TEST_UTIL_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace olvt_test {

struct BoundedResult {
  bool ok;
  std::string text;  // what the buffer holds up to its NUL
};

// Calls demangle(input, out, size). The input is copied into an allocation
// of exactly its length and NUL, so that the address sanitizer catches any
// read past the NUL.
template <typename Demangler>
BoundedResult CallWithBoundedOutput(Demangler demangle,
                                    const std::string& mangled, size_t size) {
  constexpr char kCanary = '\x5A';
  constexpr size_t kSlack = 16;
  std::vector<char> in(mangled.c_str(), mangled.c_str() + mangled.size() + 1);
  std::vector<char> block(size + kSlack, kCanary);
  const bool ok = demangle(in.data(), block.data(), size);
  for (size_t i = size; i < block.size(); ++i) {
    EXPECT_EQ(block[i], kCanary) << "wrote past the buffer: " << mangled;
  }
  if (size == 0) {
    EXPECT_FALSE(ok);
    return {ok, ""};
  }
  const void* nul = std::memchr(block.data(), '\0', size);
  EXPECT_NE(nul, nullptr) << "no NUL: " << mangled;
  if (nul == nullptr) return {ok, ""};
  const char* const text = block.data();
  return {ok, std::string(text, static_cast<const char*>(nul))};
}

}  // namespace olvt_test

#endif  // OLVT_DEBUGGING_INTERNAL_BOUNDED_OUTPUT_TEST_UTIL_H_
