// Tests of the flag core: the typed flag layer over every storage kind,
// initialisation, stores and modification counts, the leaked-value list,
// callbacks, parsing from the default with its setting modes, text forms,
// the typed write's checks and saved state. Each test runs in its own
// process (gtest_discover_tests), so flags start untouched in every test.

#include "olvt/flags/flag.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/internal/fast_type_id.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/log_severity.h"
#include "olvt/base/testing/stderr_capture.h"
#include "olvt/flags/internal/private_handle_accessor.h"
#include "olvt/flags/marshalling.h"
#include "olvt/numeric/int128.h"
#include "olvt/strings/numbers.h"
#include "olvt/strings/str_cat.h"
#include "olvt/strings/str_split.h"
#include "olvt/time/civil_time.h"
#include "olvt/time/time.h"

namespace flag_test {

// An 8-byte trivially copyable value (one atomic word).
struct Word8 {
  int32_t a = 0;
  int32_t b = 0;
  bool operator==(const Word8& o) const { return a == o.a && b == o.b; }
};
// Takes exactly two numbers, so "1:2" parses while "1" and "1:2:3" are refused. The `&&` stops at
// the first bad part, so "5:x" fails after `w->a` may already have been written.
bool OlvtParseFlag(std::string_view text, Word8* w, std::string*) {
  std::vector<std::string_view> parts = olvt::StrSplit(text, ':');
  return parts.size() == 2 && olvt::SimpleAtoi(parts[0], &w->a) &&
         olvt::SimpleAtoi(parts[1], &w->b);
}
// Must stay the inverse of OlvtParseFlag: the typed tests render a value with it, parse that text
// and compare the result with `==`.
std::string OlvtUnparseFlag(const Word8& w) {
  return olvt::StrCat(w.a, ":", w.b);
}

// A 24-byte trivially copyable value (sequence-locked words).
struct Triple {
  int64_t x = 0;
  int64_t y = 0;
  int64_t z = 0;
  bool operator==(const Triple& o) const {
    return x == o.x && y == o.y && z == o.z;
  }
};
// Same colon form as Word8 with three parts. A failure in a later part leaves the earlier fields
// of `*t` written.
bool OlvtParseFlag(std::string_view text, Triple* t, std::string*) {
  std::vector<std::string_view> parts = olvt::StrSplit(text, ':');
  return parts.size() == 3 && olvt::SimpleAtoi(parts[0], &t->x) &&
         olvt::SimpleAtoi(parts[1], &t->y) && olvt::SimpleAtoi(parts[2], &t->z);
}
std::string OlvtUnparseFlag(const Triple& t) {
  return olvt::StrCat(t.x, ":", t.y, ":", t.z);
}

// A value whose parse sets only the fields the text names ("a=5"), so a
// parse shows whether it started from the default or the current value.
struct Pair {
  int a = 0;
  int b = 0;
  bool operator==(const Pair& o) const { return a == o.a && b == o.b; }
};
// Items are applied from left to right onto whatever `*p` already holds, so "a=5" on {1, 2} gives
// {5, 2}, and a repeated field keeps its last number. The caller's starting value therefore shows
// in the result.
bool OlvtParseFlag(std::string_view text, Pair* p, std::string* error) {
  for (std::string_view item : olvt::StrSplit(text, ',')) {
    // The `> 2` makes a bare "a=" fall through to the last branch and get the explanatory message.
    if (item.size() > 2 && item.substr(0, 2) == "a=") {
      // A known field with a bad number fails without setting `*error`, unlike an unknown field.
      if (!olvt::SimpleAtoi(item.substr(2), &p->a)) return false;
    } else if (item.size() > 2 && item.substr(0, 2) == "b=") {
      if (!olvt::SimpleAtoi(item.substr(2), &p->b)) return false;
    } else {
      *error = "expected a=N or b=N";
      return false;
    }
  }
  return true;
}
std::string OlvtUnparseFlag(const Pair& p) {
  return olvt::StrCat("a=", p.a, ",b=", p.b);
}

// A lossy pair: the text drops the sign, so negative values do not
// survive a round trip.
struct Lossy {
  int v = 0;
};
// Refuses "0" although it is a number, so the default Lossy{} has a text that cannot be read back;
// the round-trip death test depends on that. The number is written to `l->v` before the range
// check, so a refused "-3" still changes `*l`.
bool OlvtParseFlag(std::string_view text, Lossy* l, std::string*) {
  return olvt::SimpleAtoi(text, &l->v) && l->v >= 0 && text != "0";
}
// Every negative value renders as a bare "-", which is no number, so SetFlag's check on a value
// such as -3 has something to complain about.
std::string OlvtUnparseFlag(const Lossy& l) {
  return l.v < 0 ? "-" : olvt::StrCat(l.v);
}

// A function instead of a braced list in the flag definition, because the preprocessor would split
// {"x", "y"} at its comma into two macro arguments.
std::vector<std::string> DefaultList() { return {"x", "y"}; }

}  // namespace flag_test

using flag_test::Lossy;
using flag_test::Pair;
using flag_test::Triple;
using flag_test::Word8;

// The defaults from here on are repeated in the OLVT_FLAG_TEST_CASE rows below; change both
// together, or the typed tests compare against a stale default.
OLVT_FLAG(bool, t_bool, false, "a bool");
OLVT_FLAG(short, t_short, -3, "a short");
OLVT_FLAG(unsigned short, t_ushort, 3, "an unsigned short");
OLVT_FLAG(int, t_int, 1, "an int");
OLVT_FLAG(unsigned int, t_uint, 2, "an unsigned int");
OLVT_FLAG(long, t_long, -4, "a long");
OLVT_FLAG(unsigned long, t_ulong, 4, "an unsigned long");
OLVT_FLAG(long long, t_llong, -5, "a long long");
OLVT_FLAG(unsigned long long, t_ullong, 5, "an unsigned long long");
OLVT_FLAG(float, t_float, 0.5f, "a float");
OLVT_FLAG(double, t_double, 0.25, "a double");
OLVT_FLAG(std::string, t_string, "dflt", "a string");
OLVT_FLAG(std::vector<std::string>, t_list, flag_test::DefaultList(), "a list");
OLVT_FLAG(olvt::int128, t_int128, olvt::int128(-7), "an int128");
OLVT_FLAG(olvt::uint128, t_uint128, olvt::uint128(7), "a uint128");
OLVT_FLAG(olvt::LogSeverity, t_severity, olvt::LogSeverity::kWarning,
          "a severity");
OLVT_FLAG(olvt::Duration, t_duration, olvt::Seconds(3), "a duration");
OLVT_FLAG(olvt::Time, t_time, olvt::UnixEpoch(), "a time");
OLVT_FLAG(olvt::CivilDay, t_day, olvt::CivilDay(2024, 2, 29), "a civil day");
// The outer parentheses keep the comma inside the braces from ending the macro argument. The same
// holds for the other multi-field values.
OLVT_FLAG(Word8, t_word8, (Word8{1, 2}), "an 8-byte value");
OLVT_FLAG(Triple, t_triple, (Triple{1, 2, 3}), "a 24-byte value");
OLVT_FLAG(Pair, t_pair, (Pair{1, 2}), "a partially parsed value");
// The default renders as "0", which its own parse rejects, so this flag fails the default
// round-trip check on purpose.
OLVT_FLAG(Lossy, t_lossy, Lossy{}, "a lossy value");
// Has no FlagCase row: the initialiser below stores to it before any test runs, so its
// modification count is already 1, not 0.
OLVT_FLAG(std::string, t_static, "early", "read during static initialisation");

// Flags are constant-initialised, so dynamic initialisers of any file may
// read and write them.
static const std::string kReadAtStaticInit = [] {
  // Reading before storing matters. The read marks the default as handed out, so the store has to
  // replace it and leaves one value on the leaked list;
  // DefaultReadThenCommandLineStoreLeaksTheDefault expects exactly that one at its start.
  std::string before = olvt::GetFlag(FLAGS_t_static);
  olvt::SetFlag(&FLAGS_t_static, "set early");
  return before;
}();

namespace {

using olvt::flags_internal::FlagValueStorageKind;
using olvt::flags_internal::PrivateHandleAccessor;

// One row per flag type: the flag, its default and another value.
template <typename T>
struct FlagCase;

// Default() must equal the default given to OLVT_FLAG, and Other() should differ from it, or a
// lost store would go unnoticed. `kName` is the flag's name without the FLAGS_ prefix. A value
// with a comma outside parentheses needs parentheses of its own.
#define OLVT_FLAG_TEST_CASE(Type, flag_name, default_value, other_value) \
  template <>                                                            \
  struct FlagCase<Type> {                                                \
    static olvt::Flag<Type>& Flag() { return FLAGS_##flag_name; }        \
    static Type Default() { return default_value; }                      \
    static Type Other() { return other_value; }                          \
    static constexpr const char* kName = #flag_name;                     \
  }

OLVT_FLAG_TEST_CASE(bool, t_bool, false, true);
OLVT_FLAG_TEST_CASE(short, t_short, -3, std::numeric_limits<short>::min());
OLVT_FLAG_TEST_CASE(unsigned short, t_ushort, 3, 65535);
// Zero as the other value checks that a stored 0 is told apart from a word that has not been
// initialised yet.
OLVT_FLAG_TEST_CASE(int, t_int, 1, 0);
// 4000000000 is above the largest signed 32-bit value, 2147483647, so a signed conversion anywhere
// on the way would show.
OLVT_FLAG_TEST_CASE(unsigned int, t_uint, 2, 4000000000u);
OLVT_FLAG_TEST_CASE(long, t_long, -4, std::numeric_limits<long>::min());
OLVT_FLAG_TEST_CASE(unsigned long, t_ulong, 4,
                    std::numeric_limits<unsigned long>::max());
// 1 << 40 does not fit in 32 bits, so a truncated store would read back as 0.
OLVT_FLAG_TEST_CASE(long long, t_llong, -5, 1LL << 40);
OLVT_FLAG_TEST_CASE(unsigned long long, t_ullong, 5, 0);
// A third has no exact binary form, so the value's text must carry enough digits to parse back to
// the identical float; the comparison is exact.
OLVT_FLAG_TEST_CASE(float, t_float, 0.5f, 1.0f / 3);
OLVT_FLAG_TEST_CASE(double, t_double, 0.25, 1.0 / 3);
// A hundred characters exceed the inline buffer of common std::string implementations, so the
// string owns heap memory and a wrong copy or early free is more likely to show.
OLVT_FLAG_TEST_CASE(std::string, t_string, "dflt", std::string(100, 'z'));
// The empty middle element has to survive the trip through text and must not be dropped or merged
// with its neighbours.
OLVT_FLAG_TEST_CASE(std::vector<std::string>, t_list, flag_test::DefaultList(),
                    (std::vector<std::string>{"p", "", "q"}));
OLVT_FLAG_TEST_CASE(olvt::int128, t_int128, olvt::int128(-7),
                    std::numeric_limits<olvt::int128>::min());
OLVT_FLAG_TEST_CASE(olvt::uint128, t_uint128, olvt::uint128(7),
                    std::numeric_limits<olvt::uint128>::max());
// 9 is no named severity, so the text form has to fall back to something the parser accepts as an
// integer.
OLVT_FLAG_TEST_CASE(olvt::LogSeverity, t_severity, olvt::LogSeverity::kWarning,
                    static_cast<olvt::LogSeverity>(9));
// One and a half seconds, so that text rounded to whole seconds would fail the comparison.
OLVT_FLAG_TEST_CASE(olvt::Duration, t_duration, olvt::Seconds(3),
                    olvt::Milliseconds(1500));
// The extra five microseconds reveal any text form that drops the fraction of a second.
OLVT_FLAG_TEST_CASE(olvt::Time, t_time, olvt::UnixEpoch(),
                    olvt::FromUnixSeconds(1700000000) + olvt::Microseconds(5));
OLVT_FLAG_TEST_CASE(olvt::CivilDay, t_day, olvt::CivilDay(2024, 2, 29),
                    olvt::CivilDay(1970, 1, 1));
// The two halves hold different bit patterns, all ones and a single high bit, so swapped or
// half-written fields are noticed.
OLVT_FLAG_TEST_CASE(Word8, t_word8, (Word8{1, 2}), (Word8{-1, 1 << 30}));
OLVT_FLAG_TEST_CASE(Triple, t_triple, (Triple{1, 2, 3}),
                    (Triple{-1, 1LL << 50, 7}));

template <typename T>
class TypedFlagTest : public ::testing::Test {
 protected:
  using Case = FlagCase<T>;
  // The reflection handle is const, while parsing and saving state are not. The cast is valid
  // because the FLAGS_ objects themselves are not const.
  static olvt::CommandLineFlag& Handle() {
    return const_cast<olvt::CommandLineFlag&>(
        olvt::GetFlagReflectionHandle(Case::Flag()));
  }
  // Expected texts come from the type's own unparser, so the typed tests check that text and value
  // agree, not how the text is spelled.
  static std::string Text(const T& v) {
    return olvt::flags_internal::InvokeUnparseFlag(v);
  }
};

using FlagTypes =
    ::testing::Types<bool, short, unsigned short, int, unsigned int, long,
                     unsigned long, long long, unsigned long long, float,
                     double, std::string, std::vector<std::string>,
                     olvt::int128, olvt::uint128, olvt::LogSeverity,
                     olvt::Duration, olvt::Time, olvt::CivilDay, Word8, Triple>;
// Each listed type needs a FlagCase specialisation, or the suite does not compile. Pair and Lossy
// stay out; Lossy could not pass the round trip through text.
TYPED_TEST_SUITE(TypedFlagTest, FlagTypes);

// Follows one flag through default, other value and default again, checking the typed value, the
// rendered text and the modification count at each stage.
TYPED_TEST(TypedFlagTest, ReadsDefaultThenStoresCountAndRenderText) {
  using Case = typename TestFixture::Case;
  auto& flag = Case::Flag();
  const auto& impl = flag.Impl();
  EXPECT_EQ(impl.ModificationCount(), 0);
  EXPECT_TRUE(olvt::GetFlag(flag) == Case::Default());
  // The first read may have to construct the default, but that initialisation must not count as a
  // modification.
  EXPECT_EQ(impl.ModificationCount(), 0);
  EXPECT_EQ(impl.DefaultValue(), TestFixture::Text(Case::Default()));
  EXPECT_EQ(impl.CurrentValue(), TestFixture::Text(Case::Default()));

  olvt::SetFlag(&flag, Case::Other());
  EXPECT_TRUE(olvt::GetFlag(flag) == Case::Other());
  EXPECT_EQ(impl.ModificationCount(), 1);
  EXPECT_EQ(impl.CurrentValue(), TestFixture::Text(Case::Other()));
  // A store changes the current value alone; the default text must stay what it was.
  EXPECT_EQ(impl.DefaultValue(), TestFixture::Text(Case::Default()));

  // Storing a value equal to the default still counts as a store, so the count goes from 1 to 2
  // and the flag does not become unmodified again.
  olvt::SetFlag(&flag, Case::Default());
  EXPECT_TRUE(olvt::GetFlag(flag) == Case::Default());
  EXPECT_EQ(impl.ModificationCount(), 2);

  EXPECT_EQ(impl.Name(), Case::kName);
  EXPECT_FALSE(impl.IsRetired());
  EXPECT_TRUE(TestFixture::Handle().template IsOfType<TypeParam>());
  EXPECT_FALSE(TestFixture::Handle().template IsOfType<char>());
}

TYPED_TEST(TypedFlagTest, ParseFromTextOfAValueStoresIt) {
  using Case = typename TestFixture::Case;
  auto& flag = Case::Flag();
  std::string error;
  // The public ParseFrom passes kFromProgram, so the command-line bit checked below must remain
  // clear.
  ASSERT_TRUE(
      TestFixture::Handle().ParseFrom(TestFixture::Text(Case::Other()), &error))
      << error;
  EXPECT_TRUE(olvt::GetFlag(flag) == Case::Other());
  EXPECT_EQ(flag.Impl().ModificationCount(), 1);
  EXPECT_FALSE(
      PrivateHandleAccessor::IsSpecifiedOnCommandLine(TestFixture::Handle()));
  // The accessor reaches the private overload, where the source can be chosen; kFromCommandLine is
  // what sets the bit.
  ASSERT_TRUE(PrivateHandleAccessor::ParseFrom(
      TestFixture::Handle(), TestFixture::Text(Case::Default()),
      olvt::flags_internal::kSetValue, olvt::flags_internal::kFromCommandLine,
      error));
  EXPECT_TRUE(olvt::GetFlag(flag) == Case::Default());
  EXPECT_TRUE(
      PrivateHandleAccessor::IsSpecifiedOnCommandLine(TestFixture::Handle()));
}

TYPED_TEST(TypedFlagTest, SaveChangeRestorePutsValueAndBitsBack) {
  using Case = typename TestFixture::Case;
  auto& flag = Case::Flag();
  olvt::CommandLineFlag& handle = TestFixture::Handle();
  // Taken before any store, so the saved state is the default value, unmodified and not specified
  // on the command line.
  std::unique_ptr<olvt::flags_internal::FlagStateInterface> state =
      PrivateHandleAccessor::SaveState(handle);
  {
    // Nothing stored since the save: nothing is restored or logged.
    olvt::base_internal::StderrCapture capture;
    state->Restore();
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_EQ(flag.Impl().ModificationCount(), 0);
  }
  std::string error;
  // Changes the value and the command-line bit in one step, giving Restore both to undo.
  ASSERT_TRUE(PrivateHandleAccessor::ParseFrom(
      handle, TestFixture::Text(Case::Other()), olvt::flags_internal::kSetValue,
      olvt::flags_internal::kFromCommandLine, error));
  ASSERT_TRUE(olvt::GetFlag(flag) == Case::Other());
  // Opened after the parse, so the text it collects comes from the restore.
  olvt::base_internal::StderrCapture capture;
  state->Restore();
  std::string log = capture.Finish();
  EXPECT_TRUE(olvt::GetFlag(flag) == Case::Default());
  EXPECT_FALSE(PrivateHandleAccessor::IsSpecifiedOnCommandLine(handle));
  EXPECT_NE(
      log.find(olvt::StrCat("Restore saved value of ", Case::kName,
                            " to: ", TestFixture::Text(Case::Default()), "\n")),
      std::string::npos)
      << log;
  // A restore is a store: the flag counts as modified again only if it
  // was at save time, which it was not.
  ASSERT_TRUE(PrivateHandleAccessor::ParseFrom(
      handle, TestFixture::Text(Case::Other()),
      olvt::flags_internal::kSetValueIfUnmodified,
      olvt::flags_internal::kFromProgram, error));
  // Had the modified bit survived the restore, the if-unmodified parse would still have returned
  // true but left the default in place, so the value is what decides here.
  EXPECT_TRUE(olvt::GetFlag(flag) == Case::Other());
}

TEST(FlagStorage, UsableDuringStaticInitialisation) {
  EXPECT_EQ(kReadAtStaticInit, "early");
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_static), "set early");
  // The single modification is the "set early" store made during static initialisation.
  EXPECT_EQ(FLAGS_t_static.Impl().ModificationCount(), 1);
}

TEST(FlagStorage, KindsFollowTheValueType) {
  using olvt::flags_internal::StorageKind;
  // A bool or int leaves spare bytes in its 8-byte word, so one of them can record initialisation
  // and a read needs just one load.
  EXPECT_EQ(StorageKind<bool>(), FlagValueStorageKind::kWordWithInitByte);
  EXPECT_EQ(StorageKind<int>(), FlagValueStorageKind::kWordWithInitByte);
  // A double or Word8 fills the word completely, leaving no room there for an init byte.
  EXPECT_EQ(StorageKind<double>(), FlagValueStorageKind::kAtomicWord);
  EXPECT_EQ(StorageKind<Word8>(), FlagValueStorageKind::kAtomicWord);
  // 24 and 16 bytes are too wide for one word but still copyable bytewise, so they use several
  // words under a sequence lock. A std::string is not trivially copyable and goes on the heap.
  EXPECT_EQ(StorageKind<Triple>(), FlagValueStorageKind::kSeqLockedWords);
  EXPECT_EQ(StorageKind<olvt::int128>(), FlagValueStorageKind::kSeqLockedWords);
  EXPECT_EQ(StorageKind<std::string>(), FlagValueStorageKind::kHeapPointer);
}

TEST(FlagStorage, ZeroValuedIntFlagHasNonZeroWordAfterInit) {
  // The holder follows FlagImpl at the offset the flag's operations give.
  const auto* raw = reinterpret_cast<const char*>(&FLAGS_t_ullong);
  // The operation returns the offset disguised as a pointer, so it is cast back to an integer and
  // never dereferenced.
  size_t offset = reinterpret_cast<uintptr_t>(
      olvt::flags_internal::FlagOps<unsigned long long>(
          olvt::flags_internal::FlagOp::kOpValueOffset, nullptr, nullptr,
          nullptr));
  const auto* word =
      reinterpret_cast<const std::atomic<int64_t>*>(raw + offset);
  // The flag's default is 5, yet the word is 0: the default is not written until the flag is first
  // used.
  EXPECT_EQ(word->load(), 0);
  olvt::SetFlag(&FLAGS_t_ullong, 0u);
  // The word looks the same before and after storing 0, so for this storage kind it cannot tell
  // whether the flag is initialised.
  EXPECT_EQ(word->load(), 0);  // kAtomicWord: the value only

  const auto* int_raw = reinterpret_cast<const char*>(&FLAGS_t_int);
  size_t int_offset =
      reinterpret_cast<uintptr_t>(olvt::flags_internal::FlagOps<int>(
          olvt::flags_internal::FlagOp::kOpValueOffset, nullptr, nullptr,
          nullptr));
  const auto* int_word =
      reinterpret_cast<const std::atomic<int64_t>*>(int_raw + int_offset);
  EXPECT_EQ(int_word->load(), 0);  // untouched: the whole word is 0
  olvt::SetFlag(&FLAGS_t_int, 0);
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_int), 0);
  // The value 0 fills the low four bytes and the byte after them is 1, which on a little-endian
  // machine reads as 1 << 32, or 4294967296. The fast read can thus distinguish a stored 0 from an
  // untouched word.
  EXPECT_EQ(int_word->load(), int64_t{1} << 32);  // the init byte
  EXPECT_EQ(FLAGS_t_int.Impl().ModificationCount(), 1);
}

TEST(FlagStorage, CommandLineStoresAfterReadsLeakTheOldValue) {
  using olvt::flags_internal::NumLeakedFlagValues;
  olvt::CommandLineFlag& handle = const_cast<olvt::CommandLineFlag&>(
      olvt::GetFlagReflectionHandle(FLAGS_t_string));
  std::string error;
  auto store = [&](std::string_view v,
                   olvt::flags_internal::ValueSource source) {
    // ASSERT_TRUE returns from the lambda alone, so after a failed store the test body carries on.
    ASSERT_TRUE(PrivateHandleAccessor::ParseFrom(
        handle, v, olvt::flags_internal::kSetValue, source, error));
  };
  // Counts are compared with this starting point because the static initialiser at the top of the
  // file has already leaked a value.
  const size_t base = NumLeakedFlagValues();
  // A programmatic store into a value never read reuses its storage.
  store("p1", olvt::flags_internal::kFromProgram);
  EXPECT_EQ(NumLeakedFlagValues(), base);
  store("c1", olvt::flags_internal::kFromCommandLine);
  // The first read of a command-line value marks it as read; after that, readers may copy it
  // without the lock.
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_string), "c1");  // read under the lock
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_string), "c1");  // lock-free
  store("c2", olvt::flags_internal::kFromCommandLine);
  // A lock-free reader could still be copying "c1", so it is neither overwritten nor freed but
  // kept on the leaked list.
  EXPECT_EQ(NumLeakedFlagValues(), base + 1);
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_string), "c2");
  store("c3", olvt::flags_internal::kFromCommandLine);
  EXPECT_EQ(NumLeakedFlagValues(), base + 2);
  // A fresh programmatic value is read under the lock and never leaks.
  olvt::SetFlag(&FLAGS_t_string, "s1");
  // c3 was never read, so s1 went in place, keeping c3's candidate bit.
  EXPECT_EQ(NumLeakedFlagValues(), base + 2);
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_string), "s1");
  // s1 has now been read as a candidate: the next store replaces it.
  olvt::SetFlag(&FLAGS_t_string, "s2");
  // The three leaked values are c1, c2 and s1, each read while it was a candidate for lock-free
  // reading.
  EXPECT_EQ(NumLeakedFlagValues(), base + 3);
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_string), "s2");
  // s2 is a programmatic value: read under the lock, stored in place.
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_string), "s2");
  olvt::SetFlag(&FLAGS_t_string, "s3");
  // Reading s2 did not make it a lock-free value, so s3 can overwrite it under the lock and the
  // count stays at base + 3.
  EXPECT_EQ(NumLeakedFlagValues(), base + 3);
}

TEST(FlagStorage, DefaultReadThenCommandLineStoreLeaksTheDefault) {
  using olvt::flags_internal::NumLeakedFlagValues;
  // The static initialiser above already replaced one read value.
  const size_t base = NumLeakedFlagValues();
  // This one is "early", the default of t_static, read and then replaced before main.
  EXPECT_EQ(base, 1u);
  // A default is open to lock-free reading as well, so this read is enough to stop the next store
  // from reusing its storage.
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_list), flag_test::DefaultList());
  std::string error;
  ASSERT_TRUE(PrivateHandleAccessor::ParseFrom(
      const_cast<olvt::CommandLineFlag&>(
          olvt::GetFlagReflectionHandle(FLAGS_t_list)),
      "a,b", olvt::flags_internal::kSetValue,
      olvt::flags_internal::kFromCommandLine, error));
  EXPECT_EQ(NumLeakedFlagValues(), base + 1);
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_list), (std::vector<std::string>{"a", "b"}));
}

TEST(FlagStorage, CurrentValueTextIsNotARead) {
  using olvt::flags_internal::NumLeakedFlagValues;
  olvt::CommandLineFlag& handle = const_cast<olvt::CommandLineFlag&>(
      olvt::GetFlagReflectionHandle(FLAGS_t_list));
  const size_t base = NumLeakedFlagValues();
  std::string error;
  ASSERT_TRUE(PrivateHandleAccessor::ParseFrom(
      handle, "c", olvt::flags_internal::kSetValue,
      olvt::flags_internal::kFromCommandLine, error));
  // If rendering the text marked the value as read, the store of "d" below would leak "c" and the
  // count would rise.
  EXPECT_EQ(handle.CurrentValue(), "c");
  // Not marked as read, so the next store goes in place.
  ASSERT_TRUE(PrivateHandleAccessor::ParseFrom(
      handle, "d", olvt::flags_internal::kSetValue,
      olvt::flags_internal::kFromCommandLine, error));
  EXPECT_EQ(NumLeakedFlagValues(), base);
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_list), std::vector<std::string>{"d"});
}

TEST(SequenceLock, CopiesWholeWordsAndZeroesTheTailOfTheLast) {
  using olvt::flags_internal::SequenceLock;
  // Eleven bytes need two 8-byte words: the first holds bytes 1 to 8, the second holds 9, 10, 11
  // and five bytes of padding.
  std::atomic<uint64_t> words[2];
  // Starting from all ones means that a zero in the tail must have been written by the copy and
  // was not there before.
  words[0].store(~uint64_t{0});
  words[1].store(~uint64_t{0});
  const char src[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  SequenceLock::RelaxedCopyToAtomic(words, src, sizeof(src));
  uint64_t tail = words[1].load();
  unsigned char tail_bytes[8];
  // Copying the word out as bytes checks memory order directly, so the expectations do not depend
  // on the machine's endianness.
  std::memcpy(tail_bytes, &tail, sizeof(tail));
  EXPECT_EQ(tail_bytes[0], 9);
  EXPECT_EQ(tail_bytes[2], 11);
  for (int i = 3; i < 8; ++i) EXPECT_EQ(tail_bytes[i], 0) << i;
  char dst[11] = {};
  SequenceLock::RelaxedCopyFromAtomic(dst, words, sizeof(dst));
  EXPECT_EQ(std::memcmp(dst, src, sizeof(src)), 0);

  SequenceLock lock;
  EXPECT_EQ(lock.ModificationCount(), 0);
  // A failed TryRead is how a reader learns that it must take the slow path and initialise the
  // value first.
  EXPECT_FALSE(lock.TryRead(dst, words, sizeof(dst)));  // not initialised
  lock.MarkInitialized();
  EXPECT_TRUE(lock.TryRead(dst, words, sizeof(dst)));
  lock.Write(words, src, sizeof(src));
  lock.Write(words, src, sizeof(src));
  // Two writes give a count of 2; MarkInitialized adds nothing, in line with flags not counting
  // the construction of their default.
  EXPECT_EQ(lock.ModificationCount(), 2);
}

// The callback is a plain function and cannot capture anything, so it reports through these
// globals. The -1 is a value that the test never stores.
int callback_runs = 0;
int value_seen_by_callback = -1;
void IntCallback() {
  ++callback_runs;
  // The data guard is free while the callback runs.
  value_seen_by_callback = olvt::GetFlag(FLAGS_t_int);
  EXPECT_FALSE(FLAGS_t_int.Impl().CurrentValue().empty());
}

TEST(FlagCallback, RunsAtInstallAndAfterEveryStore) {
  FLAGS_t_int.Impl().SetCallback(&IntCallback);
  // Installing runs the callback at once, so it sees the default, 1, before any store has been
  // made.
  EXPECT_EQ(callback_runs, 1);
  EXPECT_EQ(value_seen_by_callback, 1);
  olvt::SetFlag(&FLAGS_t_int, 7);
  EXPECT_EQ(callback_runs, 2);
  EXPECT_EQ(value_seen_by_callback, 7);
  std::string error;
  ASSERT_TRUE(olvt::GetFlagReflectionHandle(FLAGS_t_int).Name() == "t_int");
  ASSERT_TRUE(const_cast<olvt::CommandLineFlag&>(
                  olvt::GetFlagReflectionHandle(FLAGS_t_int))
                  .ParseFrom("8", &error));
  EXPECT_EQ(callback_runs, 3);
  EXPECT_EQ(value_seen_by_callback, 8);
  // A failed parse stores nothing and runs nothing.
  EXPECT_FALSE(const_cast<olvt::CommandLineFlag&>(
                   olvt::GetFlagReflectionHandle(FLAGS_t_int))
                   .ParseFrom("x", &error));
  EXPECT_EQ(callback_runs, 3);
}

olvt::CommandLineFlag& IntHandle() {
  return const_cast<olvt::CommandLineFlag&>(
      olvt::GetFlagReflectionHandle(FLAGS_t_int));
}

// Fixes the source to kFromProgram, leaving the setting mode as the variable under test.
bool Parse(olvt::CommandLineFlag& flag, std::string_view text,
           olvt::flags_internal::FlagSettingMode mode, std::string& error) {
  return PrivateHandleAccessor::ParseFrom(
      flag, text, mode, olvt::flags_internal::kFromProgram, error);
}

TEST(FlagParse, IllegalValueKeepsCurrentAndReportsExactly) {
  olvt::SetFlag(&FLAGS_t_int, 5);
  std::string error;
  EXPECT_FALSE(Parse(IntHandle(), "x", olvt::flags_internal::kSetValue, error));
  // The int parser supplies no reason, so the message ends after the flag name; for the severity
  // below, "; " and the parser's own reason follow.
  EXPECT_EQ(error, "Illegal value 'x' specified for flag 't_int'");
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_int), 5);

  olvt::CommandLineFlag& severity = const_cast<olvt::CommandLineFlag&>(
      olvt::GetFlagReflectionHandle(FLAGS_t_severity));
  EXPECT_FALSE(
      Parse(severity, "verbose", olvt::flags_internal::kSetValue, error));
  EXPECT_EQ(error,
            "Illegal value 'verbose' specified for flag 't_severity'; only "
            "integers, olvt::LogSeverity enumerators, and DFATAL are "
            "accepted");
  // Validation parses the text without storing it: "4x" is refused for its trailing letter, "0x10"
  // is accepted as hexadecimal, and the flag still holds 5 afterwards.
  EXPECT_FALSE(PrivateHandleAccessor::ValidateInputValue(IntHandle(), "4x"));
  EXPECT_TRUE(PrivateHandleAccessor::ValidateInputValue(IntHandle(), "0x10"));
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_int), 5);
}

TEST(FlagParse, ParsesStartFromTheDefaultNotTheCurrentValue) {
  olvt::SetFlag(&FLAGS_t_pair, Pair{7, 8});
  std::string error;
  olvt::CommandLineFlag& pair = const_cast<olvt::CommandLineFlag&>(
      olvt::GetFlagReflectionHandle(FLAGS_t_pair));
  ASSERT_TRUE(pair.ParseFrom("a=5", &error));
  // The default {1, 2} with "a=5" applied gives {5, 2}. Starting from the current {7, 8} would
  // have given {5, 8}.
  EXPECT_TRUE(olvt::GetFlag(FLAGS_t_pair) == (Pair{5, 2}));
  EXPECT_FALSE(pair.ParseFrom("c=1", &error));
  EXPECT_EQ(error,
            "Illegal value 'c=1' specified for flag 't_pair'; expected a=N or "
            "b=N");
}

TEST(FlagParse, SetValueIfUnmodified) {
  std::string error;
  ASSERT_TRUE(Parse(IntHandle(), "3",
                    olvt::flags_internal::kSetValueIfUnmodified, error));
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_int), 3);
  // Now modified: later calls return true and change nothing, even for a
  // text that does not parse.
  EXPECT_TRUE(Parse(IntHandle(), "4",
                    olvt::flags_internal::kSetValueIfUnmodified, error));
  EXPECT_TRUE(Parse(IntHandle(), "junk",
                    olvt::flags_internal::kSetValueIfUnmodified, error));
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_int), 3);
  // One store happened; the two skipped calls must not raise the count although they returned
  // true.
  EXPECT_EQ(FLAGS_t_int.Impl().ModificationCount(), 1);
}

TEST(FlagParse, SetDefaultValueOnUnmodifiedThenModifiedFlag) {
  olvt::CommandLineFlag& s = const_cast<olvt::CommandLineFlag&>(
      olvt::GetFlagReflectionHandle(FLAGS_t_string));
  std::string error;
  ASSERT_TRUE(Parse(s, "d2", olvt::flags_internal::kSetDefaultValue, error));
  // On an unmodified flag the new default also becomes the current value, without marking the flag
  // as modified.
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_string), "d2");
  EXPECT_EQ(s.DefaultValue(), "d2");
  // Still unmodified: an if-unmodified store applies.
  ASSERT_TRUE(
      Parse(s, "v1", olvt::flags_internal::kSetValueIfUnmodified, error));
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_string), "v1");
  // Modified now: a default change leaves the value alone, twice (the
  // second frees the first heap default).
  ASSERT_TRUE(Parse(s, "d3", olvt::flags_internal::kSetDefaultValue, error));
  ASSERT_TRUE(Parse(s, "d4", olvt::flags_internal::kSetDefaultValue, error));
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_string), "v1");
  EXPECT_EQ(s.DefaultValue(), "d4");
  // A default that does not parse is refused just like an ordinary value.
  EXPECT_FALSE(
      Parse(IntHandle(), "q", olvt::flags_internal::kSetDefaultValue, error));
}

TEST(FlagParse, AnInvalidModeReportsFailure) {
  std::string error;
  EXPECT_FALSE(Parse(IntHandle(), "3",
                     static_cast<olvt::flags_internal::FlagSettingMode>(7),
                     error));
  // 1 is the flag's default, so the rejected call stored nothing even though its text was a valid
  // int.
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_int), 1);
}

TEST(FlagText, NameHelpFileTypeAndStrippedHelpMarker) {
  const olvt::CommandLineFlag& f = olvt::GetFlagReflectionHandle(FLAGS_t_int);
  EXPECT_EQ(f.Name(), "t_int");
  EXPECT_EQ(f.Help(), "an int");
  EXPECT_EQ(PrivateHandleAccessor::TypeName(f), "int");
  EXPECT_NE(f.Filename().find("flag_test.cc"), std::string::npos);
  // __FILE__ may be an absolute path, depending on how the build names its sources; the reported
  // name must not begin with a slash.
  EXPECT_NE(f.Filename()[0], '/');
  EXPECT_EQ(FLAGS_t_int.Impl().ModificationCount(), 0);
  // Four control bytes, eleven characters of " (unknown) ", four more control bytes and the
  // terminating null make 20, which holds only while the marker is an array and not a pointer.
  EXPECT_EQ(sizeof(olvt::flags_internal::kStrippedFlagHelp), 20u);
  EXPECT_EQ(std::string(olvt::flags_internal::kStrippedFlagHelp),
            "\001\002\003\004 (unknown) \004\003\002\001");
  // The name is FLAGS_no joined to t_int, the marker variable that OLVT_FLAG defines for the
  // negated spelling, not a flag called "not_int".
  EXPECT_FALSE(FLAGS_not_int);
}

TEST(FlagWrite, LossyUserTypeLogsAndStoresAnyway) {
  olvt::base_internal::StderrCapture capture;
  // The value renders as "-", which does not parse back, so the write is reported; the value is
  // still stored unchanged.
  olvt::SetFlag(&FLAGS_t_lossy, Lossy{-3});
  std::string log = capture.Finish();
  EXPECT_NE(log.find("Attempt to set flag 't_lossy' to invalid value -\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(olvt::GetFlag(FLAGS_t_lossy).v, -3);
  // Built-in types get no check.
  olvt::base_internal::StderrCapture quiet;
  olvt::SetFlag(&FLAGS_t_int, 9);
  EXPECT_EQ(quiet.Finish(), "");
}

TEST(FlagDeathTest, TypeMismatchIsFatal) {
  // The tags and the runtime types both differ here. A differing tag alone is not fatal, as the
  // second half of the test shows.
  EXPECT_DEATH(FLAGS_t_int.Impl().AssertValidType(
                   olvt::base_internal::FastTypeId<double>(),
                   &olvt::flags_internal::GenRuntimeTypeId<double>),
               "Flag 't_int' is defined as one type and declared as another");
  // The same type, with a tag from elsewhere, passes by type_info.
  static const char other_tag = 0;
  FLAGS_t_int.Impl().AssertValidType(
      &other_tag, &olvt::flags_internal::GenRuntimeTypeId<int>);
}

void ReturningLogHook(olvt::LogSeverity, const char*, int line,
                      const std::string& message) {
  // The death test below matches this line number as 281, so moving the reporting statement within
  // its source file means updating that pattern.
  std::fprintf(stderr, "hook %d: %s\n", line, message.c_str());
}

TEST(FlagDeathTest, FatalReportsEndTheProcessEvenIfTheHookReturns) {
  // The hook is registered inside the death statement and so affects the child process alone. If
  // the fatal report returned, exit(0) would end the child successfully and EXPECT_DEATH would
  // fail.
  EXPECT_DEATH(
      {
        olvt::raw_log_internal::RegisterInternalLogFunction(&ReturningLogHook);
        FLAGS_t_int.Impl().AssertValidType(
            olvt::base_internal::FastTypeId<double>(),
            &olvt::flags_internal::GenRuntimeTypeId<double>);
        std::fprintf(stderr, "went on\n");
        std::exit(0);
      },
      "hook 281: Flag 't_int' is defined as one type and declared as "
      "another");
}

TEST(FlagDeathTest, DefaultThatDoesNotParseBackIsFatal) {
  // The passing case comes first: t_int's default "1" parses back, so this call must return
  // normally.
  olvt::flags_internal::PrivateHandleAccessor::
      CheckDefaultValueParsingRoundtrip(IntHandle());
  // Lossy{} renders as "0", which its parse refuses.
  EXPECT_DEATH(PrivateHandleAccessor::CheckDefaultValueParsingRoundtrip(
                   olvt::GetFlagReflectionHandle(FLAGS_t_lossy)),
               "Flag t_lossy \\(from .*flag_test\\.cc\\): string form of "
               "default value '0' could not be parsed; error=");
}

}  // namespace
