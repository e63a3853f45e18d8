// Bounded stress of the registry: readers look flags up and visit them
// while one thread freezes the registry and then registers more flags.
// Run under ThreadSanitizer too (label stress).

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/flags/flag.h"
#include "olvt/flags/internal/registry.h"
#include "olvt/flags/reflection.h"
#include "olvt/strings/str_cat.h"

// These three register before the test body runs, so the freeze moves them into the sorted vector,
// while the late flags stay in the locked map.
OLVT_FLAG(int, stress_a, 1, "a");
OLVT_FLAG(int, stress_b, 2, "b");
OLVT_FLAG(int, stress_c, 3, "c");

namespace {

constexpr int kReaders = 4;
constexpr int kLateFlags = 64;
constexpr int kReaderRounds = 2000;

void DefaultZero(void* dst) { ::new (dst) int(0); }

TEST(FlagRegistryStress, LookupsDuringFreezeAndLateRegistration) {
  // Late flags need stable storage and names for the rest of the process.
  static std::vector<std::string>* names = new std::vector<std::string>;
  // All names are built before any c_str() is taken, because growth of the vector could move the
  // strings and leave the flags with dangling names.
  for (int i = 0; i < kLateFlags; ++i) {
    names->push_back(olvt::StrCat("stress_late_", i));
  }
  using LateFlag = olvt::flags_internal::Flag<int>;
  static std::vector<LateFlag*>* late = new std::vector<LateFlag*>;
  for (int i = 0; i < kLateFlags; ++i) {
    late->push_back(new LateFlag((*names)[i].c_str(), "int", "late.cc",
                                 olvt::flags_internal::HelpArg("late"),
                                 &DefaultZero));
  }

  // Count of late flags already registered. The release store after each registration pairs with
  // the readers' acquire load, so indexes below the loaded value must be findable.
  std::atomic<int> registered{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&] {
      for (int round = 0; round < kReaderRounds; ++round) {
        ASSERT_NE(olvt::FindCommandLineFlag("stress_b"), nullptr);
        const int seen = registered.load(std::memory_order_acquire);
        if (seen > 0) {
          // Stays within the registered prefix: round 130 with seen 64 picks index 2.
          const std::string& name = (*names)[round % seen];
          ASSERT_EQ(olvt::FindCommandLineFlag(name),
                    &(*late)[round % seen]->Reflect());
        }
        if (round % 100 == 0) {
          int count = 0;
          olvt::flags_internal::ForEachFlag(
              [&count](olvt::CommandLineFlag&) { ++count; });
          // Only a lower bound, since late flags may join during the visit.
          ASSERT_GE(count, 3);
        }
      }
    });
  }
  // Readers are already running, so lookups can overlap the move from map to vector.
  olvt::flags_internal::FinalizeRegistry();
  for (int i = 0; i < kLateFlags; ++i) {
    // The file name must match the one given to the constructor, or registration ends the process.
    olvt::flags_internal::RegisterCommandLineFlag((*late)[i]->Reflect(),
                                                  "late.cc");
    registered.store(i + 1, std::memory_order_release);
  }
  for (std::thread& reader : readers) reader.join();
  // Exactly 67 flags, so another unretired flag linked into this binary would break the check.
  EXPECT_EQ(olvt::GetAllFlags().size(), 3u + kLateFlags);
}

}  // namespace
