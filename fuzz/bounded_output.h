// Fuzz-target helpers for functions that write NUL-terminated text into a
// caller's fixed buffer: the call runs on a buffer followed by canary bytes,
// and any write past the buffer or a missing terminator aborts.

#ifndef OLVT_FUZZ_BOUNDED_OUTPUT_H_
#define OLVT_FUZZ_BOUNDED_OUTPUT_H_

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace olvt_fuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// Calls write(buffer, size), which returns whether it succeeded, and checks
// that nothing past the buffer changed and that a non-empty buffer holds a
// NUL. Stores the text before the NUL in *text; a zero-size buffer must fail.
template <typename Write>
bool WriteChecked(Write write, size_t size, std::string* text) {
  constexpr char kCanary = '\x5A';
  constexpr size_t kSlack = 32;
  std::vector<char> block(size + kSlack, kCanary);
  const bool ok = write(block.data(), size);
  for (size_t i = size; i < block.size(); ++i) Check(block[i] == kCanary);
  if (size == 0) {
    Check(!ok);
    return false;
  }
  const void* nul = std::memchr(block.data(), '\0', size);
  Check(nul != nullptr);
  text->assign(block.data(), static_cast<size_t>(static_cast<const char*>(nul) -
                                                 block.data()));
  return ok;
}

}  // namespace olvt_fuzz

#endif  // OLVT_FUZZ_BOUNDED_OUTPUT_H_
