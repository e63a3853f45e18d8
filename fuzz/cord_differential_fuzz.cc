// Drives olvt::Cord with a stream of edits chosen by the fuzz input and
// checks it after every edit against a std::string model: content, chunks,
// iteration, comparison, search, sub-Cords, the tree's invariants and the
// earlier copies (see olvt/strings/testing/cord_differential.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "olvt/strings/testing/cord_differential.h"

namespace {

// Reads choices from the input, little-endian, as wide as the bound needs;
// an exhausted input ends the run.
class InputChooser : public olvt::cord_testing::Chooser {
 public:
  InputChooser(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint64_t Next(uint64_t bound) override {
    uint64_t value = 0;
    for (uint64_t range = 1; range < bound && pos_ < size_; range <<= 8) {
      value = (value << 8) | data_[pos_++];
    }
    return value % bound;
  }
  bool Exhausted() const override { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputChooser chooser(data, size);
  olvt::cord_testing::Differential run(chooser);
  const std::string error = run.Run(64);
  if (!error.empty()) {
    std::fprintf(stderr, "Cord differs from the model: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}
