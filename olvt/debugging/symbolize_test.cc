// The symbolizer interface without a symbolizer: every lookup and
// registration reports failure and writes nothing.
//
// Covers olvt/debugging/symbolize.h and olvt/debugging/internal/symbolize.h.

#include "olvt/debugging/symbolize.h"

#include <cstdint>
#include <cstring>

#include "gtest/gtest.h"
#include "olvt/debugging/internal/symbolize.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// Used only for its address, as a sample code pointer; no test calls it.
int GlobalFunction() { return 1; }
int global_variable = 0;

// Counts its runs in the int that `arg` points to, so a test can tell whether a lookup reached it.
void CountingDecorator(const debugging_internal::SymbolDecoratorArgs* args) {
  ++*static_cast<int*>(args->arg);
}

TEST(Symbolize, FailsForEveryAddressAndLeavesTheBufferAlone) {
  InitializeSymbolizer("symbolize_test");
  int local = 0;
  // One address of each kind: null, code, data, stack, a C library function and the highest
  // address, ~0.
  const void* const kAddresses[] = {
      nullptr,
      reinterpret_cast<const void*>(&GlobalFunction),
      &global_variable,
      &local,
      reinterpret_cast<const void*>(&std::memcpy),
      reinterpret_cast<const void*>(~uintptr_t{0}),
  };
  for (const void* pc : kAddresses) {
    char out[64];
    // Refilled for each address. Since 'x' is not NUL, even a lone terminator written on failure
    // would show.
    std::memset(out, 'x', sizeof(out));
    EXPECT_FALSE(Symbolize(pc, out, sizeof(out))) << pc;
    for (char c : out) ASSERT_EQ(c, 'x');
    EXPECT_FALSE(Symbolize(pc, out, 0));
  }
  // A null program name, and a second call after lookups, must both be accepted.
  InitializeSymbolizer(nullptr);
}

TEST(Symbolize, DecoratorsAreNeverInstalled) {
  using namespace debugging_internal;
  int calls = 0;
  EXPECT_EQ(InstallSymbolDecorator(CountingDecorator, &calls), -1);
  EXPECT_EQ(InstallSymbolDecorator(nullptr, nullptr), -1);
  char out[32];
  EXPECT_FALSE(Symbolize(reinterpret_cast<const void*>(&GlobalFunction), out,
                         sizeof(out)));
  // Still 0 after the lookup above, so the refused decorator was not kept behind the -1.
  EXPECT_EQ(calls, 0);
  // -1 is what the failed installs returned; passing it back must fail like any other ticket.
  for (int ticket : {-1, 0, 1, 1000})
    EXPECT_FALSE(RemoveSymbolDecorator(ticket));
  EXPECT_FALSE(RemoveAllSymbolDecorators());
}

TEST(Symbolize, FileMappingHintsAreNeitherKeptNorFound) {
  using namespace debugging_internal;
  static const char kRegion[64] = {};
  EXPECT_FALSE(RegisterFileMappingHint(kRegion, kRegion + sizeof(kRegion), 4096,
                                       "/tmp/mapped.so"));
  const void* start = kRegion;
  // Each output starts with a distinct non-null value, so clearing or overwriting one would fail
  // the checks below.
  const void* end = &start;
  uint64_t offset = 77;
  const char* filename = "unchanged";
  EXPECT_FALSE(GetFileMappingHint(&start, &end, &offset, &filename));
  EXPECT_EQ(start, kRegion);
  EXPECT_EQ(end, &start);
  EXPECT_EQ(offset, 77u);
  EXPECT_STREQ(filename, "unchanged");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
