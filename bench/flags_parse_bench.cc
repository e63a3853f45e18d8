// The command-line parser against getopt_long (glibc) and CLI11: 50 flags
// (20 int, 15 bool, 15 string) and a command line of 100 arguments setting
// each flag twice; and lookup by name after the registry is frozen against
// std::unordered_map::find over 1000 flags.

#include <getopt.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "benchmark/benchmark.h"
#include "olvt/flags/flag.h"
#include "olvt/flags/internal/parse.h"
#include "olvt/flags/internal/registry.h"
#include "olvt/flags/parse.h"
#include "olvt/flags/reflection.h"
#include "olvt/strings/str_cat.h"

#if defined(OLVT_BENCH_HAVE_CLI11)
#include "CLI/CLI.hpp"
#endif

// Kept by hand: clang-format's breaking of these lists does not settle.
// clang-format off
#define INT_FLAGS(X)                                                  \
  X(i0) X(i1) X(i2) X(i3) X(i4) X(i5) X(i6) X(i7) X(i8) X(i9) X(i10)   \
  X(i11) X(i12) X(i13) X(i14) X(i15) X(i16) X(i17) X(i18) X(i19)
// Applies X to each name with nothing in between, so X must supply its own separator: a semicolon
// for definitions, a comma for array elements. The loops below hard-code the list lengths 20, 15
// and 15; a name added or removed here means changing them too.
#define BOOL_FLAGS(X)                                                 \
  X(b0) X(b1) X(b2) X(b3) X(b4) X(b5) X(b6) X(b7) X(b8) X(b9) X(b10)   \
  X(b11) X(b12) X(b13) X(b14)
#define STRING_FLAGS(X)                                               \
  X(s0) X(s1) X(s2) X(s3) X(s4) X(s5) X(s6) X(s7) X(s8) X(s9) X(s10)   \
  X(s11) X(s12) X(s13) X(s14)
// clang-format on

#define DEFINE_INT(name) OLVT_FLAG(int, name, 0, "an int");
#define DEFINE_BOOL(name) OLVT_FLAG(bool, name, false, "a bool");
#define DEFINE_STRING(name) OLVT_FLAG(std::string, name, "", "a string");
INT_FLAGS(DEFINE_INT)
BOOL_FLAGS(DEFINE_BOOL)
STRING_FLAGS(DEFINE_STRING)

namespace {

// Turns a name into a string literal and a comma, so i0 becomes "i0", and the comma after the last
// element is allowed in an initializer.
#define NAME_TEXT(name) #name,
// Built from the list that defines the flags, so the names cannot drift from the flags. The
// position in the array also serves as the option number in BM_PeerGetoptLong.
const char* const kIntNames[] = {INT_FLAGS(NAME_TEXT)};
const char* const kBoolNames[] = {BOOL_FLAGS(NAME_TEXT)};
const char* const kStringNames[] = {STRING_FLAGS(NAME_TEXT)};

// 100 arguments, one token each so that every parser reads the same argv:
// --iN=number, --bN, --sN=text for all 50 flags, twice.
std::vector<std::string> CommandLine() {
  // Element 0 stands in for the program name, which makes 101 strings in all.
  std::vector<std::string> args = {"prog"};
  // The second round repeats the first one's values, so the final values do not depend on which
  // occurrence wins. Examples are --i3=1003 and --s3=value_3.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 20; ++i)
      args.push_back(olvt::StrCat("--", kIntNames[i], "=", 1000 + i));
    for (int i = 0; i < 15; ++i)
      args.push_back(olvt::StrCat("--", kBoolNames[i]));
    for (int i = 0; i < 15; ++i) {
      args.push_back(olvt::StrCat("--", kStringNames[i], "=value_", i));
    }
  }
  return args;
}

// Owns the argument strings and an array of pointers into them. The strings must not be changed or
// moved after construction, and a copied Argv would still point into the original's text.
struct Argv {
  std::vector<std::string> text = CommandLine();
  std::vector<char*> argv;
  Argv() {
    for (std::string& a : text) argv.push_back(a.data());
    // The conventional null at argv[argc]. It is why argc() counts text, giving 101, and not argv,
    // which has 102 entries.
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(text.size()); }
};

void BM_OlvtParseCommandLine(benchmark::State& state) {
  // Built once and parsed again in each iteration, so only the parsing is timed.
  Argv args;
  for (auto _ : state) {
    std::vector<char*> positional =
        olvt::ParseCommandLine(args.argc(), args.argv.data());
    benchmark::DoNotOptimize(positional.data());
  }
}
BENCHMARK(BM_OlvtParseCommandLine);

void BM_PeerGetoptLong(benchmark::State& state) {
  Argv args;
  // With a null flag pointer, getopt_long returns the last field. Ints get 0 to 19, bools 20 to 34
  // and strings 35 to 49, so the result alone tells the type and the array slot.
  std::vector<option> options;
  for (int i = 0; i < 20; ++i)
    options.push_back({kIntNames[i], required_argument, nullptr, i});
  for (int i = 0; i < 15; ++i)
    options.push_back({kBoolNames[i], no_argument, nullptr, 20 + i});
  for (int i = 0; i < 15; ++i)
    options.push_back({kStringNames[i], required_argument, nullptr, 35 + i});
  // getopt_long finds the end of the table by this all-zero entry.
  options.push_back({nullptr, 0, nullptr, 0});
  int ints[20];
  bool bools[15];
  std::string strings[15];
  for (auto _ : state) {
    // Without this reset, iterations after the first would start at the end of argv and parse
    // nothing.
    optind = 0;  // full re-initialisation (glibc)
    int c;
    while ((c = getopt_long(args.argc(), args.argv.data(), "", options.data(),
                            nullptr)) != -1) {
      // For --s3=value_3, c is 38 and strings[3] gets the text. An error returns '?', which is 63
      // in ASCII, so it matches no branch.
      if (c < 20) {
        ints[c] = static_cast<int>(std::strtol(optarg, nullptr, 0));
      } else if (c < 35) {
        bools[c - 20] = true;
      } else if (c < 50) {
        strings[c - 35] = optarg;
      }
    }
    benchmark::DoNotOptimize(ints);
    benchmark::DoNotOptimize(bools);
    benchmark::DoNotOptimize(strings);
  }
}
BENCHMARK(BM_PeerGetoptLong);

#if defined(OLVT_BENCH_HAVE_CLI11)
void BM_PeerCLI11(benchmark::State& state) {
  Argv args;
  CLI::App app("bench");
  int ints[20];
  bool bools[15];
  std::string strings[15];
  // The options are bound to these arrays by reference, and each parse writes through them.
  // Setting up the app stays outside the timed loop.
  for (int i = 0; i < 20; ++i)
    app.add_option(olvt::StrCat("--", kIntNames[i]), ints[i]);
  for (int i = 0; i < 15; ++i)
    app.add_flag(olvt::StrCat("--", kBoolNames[i]), bools[i]);
  for (int i = 0; i < 15; ++i)
    app.add_option(olvt::StrCat("--", kStringNames[i]), strings[i]);
  app.allow_extras(false);
  // Each option occurs twice on the command line, and CLI11's default policy rejects a repeated
  // single-value option. TakeLast accepts it.
  for (int i = 0; i < 20; ++i)
    app.get_option(olvt::StrCat("--", kIntNames[i]))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  for (int i = 0; i < 15; ++i)
    app.get_option(olvt::StrCat("--", kStringNames[i]))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  for (auto _ : state) {
    app.parse(args.argc(), args.argv.data());
    benchmark::DoNotOptimize(ints);
    benchmark::DoNotOptimize(strings);
  }
}
BENCHMARK(BM_PeerCLI11);
#endif

// 1000 flags for lookup, registered before the first parse freezes the
// registry (the parse benchmarks above freeze it; lookups run after them).
constexpr int kLookupFlags = 1000;

// Constructs the default value in storage supplied by the caller, hence placement new.
void DefaultZero(void* dst) { ::new (dst) int(0); }

// Registers the flags and fills the peer map with the same names and handles. Flags and map keys
// are given pointers into `names`, so the names are completed in a first loop and must not change
// afterwards.
struct LookupSet {
  std::vector<std::string> names;
  std::vector<olvt::flags_internal::Flag<int>*> flags;
  std::unordered_map<std::string_view, olvt::CommandLineFlag*> peer;
  LookupSet() {
    names.reserve(kLookupFlags);
    for (int i = 0; i < kLookupFlags; ++i) {
      // Scatters the numbers while keeping them distinct, since 100003 is prime and larger than
      // the count: i = 13 gives 102947 % 100003 = 2944. The largest product, 999 * 7919 = 7911081,
      // fits in an int.
      names.push_back(olvt::StrCat("lookup_flag_number_", i * 7919 % 100003));
    }
    for (const std::string& name : names) {
      // Never deleted, so the handles stored in the peer map stay valid until the process ends.
      auto* flag = new olvt::flags_internal::Flag<int>(
          name.c_str(), "int", "bench.cc", olvt::flags_internal::HelpArg("x"),
          &DefaultZero);
      olvt::flags_internal::RegisterCommandLineFlag(flag->Reflect(),
                                                    "bench.cc");
      flags.push_back(flag);
      peer.emplace(name, &flag->Reflect());
    }
  }
};
// Created during static initialization, before main runs any benchmark, and so before a parse can
// freeze the registry.
LookupSet* lookup_set = new LookupSet;

void BM_OlvtFindCommandLineFlag(benchmark::State& state) {
  // Freezes the registry even when a filter selects this benchmark alone and no parse has run.
  olvt::flags_internal::FinalizeRegistry();
  size_t i = 0;
  for (auto _ : state) {
    std::string_view name = lookup_set->names[i];
    benchmark::DoNotOptimize(olvt::FindCommandLineFlag(name));
    // Wraps from 999 to 0 by comparison, because 1000 is not a power of two and a mask would not
    // work. The peer loop steps the same way, so both pay the same overhead.
    i = i + 1 == kLookupFlags ? 0 : i + 1;
  }
}
BENCHMARK(BM_OlvtFindCommandLineFlag);

void BM_PeerUnorderedMapFind(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    std::string_view name = lookup_set->names[i];
    benchmark::DoNotOptimize(lookup_set->peer.find(name));
    i = i + 1 == kLookupFlags ? 0 : i + 1;
  }
}
BENCHMARK(BM_PeerUnorderedMapFind);

}  // namespace

BENCHMARK_MAIN();
