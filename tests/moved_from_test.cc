// Every public movable type left moved from, by construction and by
// assignment: each const member answers, the object can be used (sampled,
// appended to, formatted), a fresh value assigned into it holds, and it is
// destroyed cleanly (the asan preset checks the memory all along). The
// expected answers come from the standard library's counterpart where the
// standard says what its moved-from object holds, else from a
// default-constructed object (or, for the value types whose move copies, a
// copy taken before the move).

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/span.h"
#include "olvt/container/inlined_vector.h"
#include "olvt/crc/crc32c.h"
#include "olvt/flags/flag.h"
#include "olvt/flags/parse.h"
#include "olvt/flags/reflection.h"
#include "olvt/flags/usage_config.h"
#include "olvt/functional/function_ref.h"
#include "olvt/numeric/int128.h"
#include "olvt/random/discrete_distribution.h"
#include "olvt/random/gaussian_distribution.h"
#include "olvt/random/random.h"
#include "olvt/random/seed_gen_exception.h"
#include "olvt/random/seed_sequences.h"
#include "olvt/status/status.h"
#include "olvt/status/statusor.h"
#include "olvt/strings/cord.h"
#include "olvt/strings/str_format.h"
#include "olvt/strings/str_split.h"
#include "olvt/synchronization/mutex.h"
#include "olvt/time/civil_time.h"
#include "olvt/time/time.h"

OLVT_FLAG(int, moved_from_test_flag, 1, "the flag a FlagSaver saves");

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// How an object is left moved from.
enum class MoveKind { kConstructed, kAssigned };

// `made()` moved away as `how` says into a target; source() is what is
// left. Builds the standard library's oracles the way the tests move
// olvt's types.
template <typename T>
class MovedAway {
 public:
  template <typename Make>
  MovedAway(MoveKind how, Make made) : source_(made()) {
    if (how == MoveKind::kConstructed) {
      target_.emplace(std::move(source_));
    } else {
      target_.emplace(made());
      *target_ = std::move(source_);
    }
  }
  T& source() { return source_; }

 private:
  T source_;
  std::optional<T> target_;
};

// The text that streaming writes.
template <typename T>
std::string Streamed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// A fixed engine seed, so that every run samples the same draws.
constexpr uint64_t kEngineSeed = 20250814;

// Samples both distributions with engines of one seed: equal values, and
// equal engine states afterwards (the same bits drawn).
template <typename Dist>
void ExpectSamplesAlike(Dist& got, Dist& want) {
  std::mt19937_64 got_engine(kEngineSeed);
  std::mt19937_64 want_engine(kEngineSeed);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(got(got_engine), want(want_engine)) << i;
  }
  EXPECT_EQ(got_engine, want_engine);
}

// A text long enough to live on the heap in every type that holds text.
std::string LongText(char c) {
  std::string text(3000, c);
  for (size_t i = 0; i < text.size(); i += 7) text[i] = '0' + i % 10;
  return text;
}

// ---- The cases. Each names its type and says how to make a value, how
// to compare two, and what a moved-from one answers and does.
//
//   Type: the type under test.
//   Make(): a non-trivial value, heap-backed where the type can be.
//   MakeFresh(): another value, assigned into the moved-from object.
//   ExpectSame(a, b): a and b hold the same value, by every const member.
//   ExpectMovedFrom(moved, how): every const member of the moved-from
//     object against its oracle.
//   Use(moved, how): uses it (samples, appends, formats) against the
//     oracle.

struct DiscreteDistributionCase {
  using Type = discrete_distribution<int>;
  static Type Make() { return Type({1, 2, 3, 4, 0, 6}); }
  static Type MakeFresh() { return Type({5, 0, 5}); }
  static void ExpectSame(Type& a, Type& b) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.probabilities(), b.probabilities());
    EXPECT_EQ(a.max(), b.max());
    ExpectSamplesAlike(a, b);
  }
  // The standard's default-constructed distribution holds no weights, the
  // state a moved-from one is in (its moves copy, so its moved-from
  // objects keep theirs).
  static void ExpectMovedFrom(const Type& moved, MoveKind) {
    const std::discrete_distribution<int> oracle;
    EXPECT_EQ(moved.min(), oracle.min());
    EXPECT_EQ(moved.max(), oracle.max());
    EXPECT_EQ(moved.probabilities(), oracle.probabilities());
    EXPECT_EQ(moved.param().probabilities(), oracle.param().probabilities());
    EXPECT_EQ(moved, Type());
    EXPECT_EQ(moved.param(), Type::param_type());
  }
  static void Use(Type& moved, MoveKind) {
    std::discrete_distribution<int> oracle;
    std::mt19937_64 engine(kEngineSeed);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(moved(engine), oracle(engine));
    Type fresh;
    ExpectSamplesAlike(moved, fresh);
    Type copy(moved.param());
    ExpectSamplesAlike(copy, fresh);
    moved.reset();
  }
};

struct DiscreteParamCase {
  using Type = discrete_distribution<int>::param_type;
  static Type Make() { return Type({1, 2, 3, 4, 0, 6}); }
  static Type MakeFresh() { return Type({5, 0, 5}); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.probabilities(), b.probabilities());
    discrete_distribution<int> from_a(a);
    discrete_distribution<int> from_b(b);
    ExpectSamplesAlike(from_a, from_b);
  }
  static void ExpectMovedFrom(const Type& moved, MoveKind) {
    const std::discrete_distribution<int>::param_type oracle;
    EXPECT_EQ(moved.probabilities(), oracle.probabilities());
    EXPECT_EQ(moved, Type());
    EXPECT_FALSE(moved != Type());
  }
  static void Use(Type& moved, MoveKind) {
    std::discrete_distribution<int> oracle;
    discrete_distribution<int> sampler({1, 1, 1});
    std::mt19937_64 engine(kEngineSeed);
    for (int i = 0; i < 64; ++i) {
      EXPECT_EQ(sampler(engine, moved), oracle(engine, oracle.param()));
    }
    discrete_distribution<int> from_moved(moved);
    discrete_distribution<int> fresh;
    ExpectSamplesAlike(from_moved, fresh);
    sampler.param(moved);
    EXPECT_EQ(sampler, fresh);
    EXPECT_EQ(sampler.max(), 0);
  }
};

// A Gaussian holds two numbers; a move copies them, as the standard's
// normal_distribution does.
struct GaussianDistributionCase {
  using Type = gaussian_distribution<double>;
  static Type Make() { return Type(170.0, 8.0); }
  static Type MakeFresh() { return Type(-3.0, 0.5); }
  static void ExpectSame(Type& a, Type& b) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.mean(), b.mean());
    EXPECT_EQ(a.stddev(), b.stddev());
    EXPECT_EQ(a.param(), b.param());
    EXPECT_EQ(a.min(), b.min());
    EXPECT_EQ(a.max(), b.max());
    ExpectSamplesAlike(a, b);
  }
  static void ExpectMovedFrom(const Type& moved, MoveKind how) {
    MovedAway<std::normal_distribution<double>> oracle(
        how, [] { return std::normal_distribution<double>(170.0, 8.0); });
    EXPECT_EQ(moved.mean(), oracle.source().mean());
    EXPECT_EQ(moved.stddev(), oracle.source().stddev());
    EXPECT_EQ(moved, Make());
    EXPECT_EQ(moved.min(), -INFINITY);
    EXPECT_EQ(moved.max(), INFINITY);
  }
  static void Use(Type& moved, MoveKind) {
    Type made = Make();
    ExpectSamplesAlike(moved, made);
    moved.reset();
  }
};

struct GaussianParamCase {
  using Type = gaussian_distribution<double>::param_type;
  static Type Make() { return Type(170.0, 8.0); }
  static Type MakeFresh() { return Type(-3.0, 0.5); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.mean(), b.mean());
    EXPECT_EQ(a.stddev(), b.stddev());
  }
  static void ExpectMovedFrom(const Type& moved, MoveKind how) {
    MovedAway<std::normal_distribution<double>::param_type> oracle(how, [] {
      return std::normal_distribution<double>::param_type(170.0, 8.0);
    });
    EXPECT_EQ(moved.mean(), oracle.source().mean());
    EXPECT_EQ(moved.stddev(), oracle.source().stddev());
    EXPECT_EQ(moved, Make());
  }
  static void Use(Type& moved, MoveKind) {
    gaussian_distribution<double> from_moved(moved);
    gaussian_distribution<double> made = GaussianDistributionCase::Make();
    ExpectSamplesAlike(from_moved, made);
  }
};

// An engine is a value: moving it copies its state, as moving a standard
// engine does.
struct BitGenCase {
  using Type = BitGen;
  static Type Make() {
    std::seed_seq seq{1, 2, 3};
    return BitGen(seq);
  }
  static Type MakeFresh() {
    std::seed_seq seq{4};
    return BitGen(seq);
  }
  static void ExpectSame(Type& a, Type& b) {
    EXPECT_EQ(a, b);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(a(), b()) << i;
    EXPECT_EQ(a, b);
  }
  static void ExpectMovedFrom(const Type& moved, MoveKind how) {
    MovedAway<std::mt19937_64> oracle(how, [] {
      std::seed_seq seq{1, 2, 3};
      return std::mt19937_64(seq);
    });
    std::seed_seq seq{1, 2, 3};
    EXPECT_EQ(oracle.source(), std::mt19937_64(seq));
    EXPECT_EQ(moved, Make());
    EXPECT_FALSE(moved != Make());
  }
  static void Use(Type& moved, MoveKind) {
    Type made = Make();
    moved.discard(5);
    made.discard(5);
    ExpectSame(moved, made);
    EXPECT_EQ(std::uniform_int_distribution<int>(1, 6)(moved),
              std::uniform_int_distribution<int>(1, 6)(made));
  }
};

// std::seed_seq cannot be moved at all; a moved-from SeedSeq answers as a
// default-constructed one.
struct SeedSeqCase {
  using Type = SeedSeq;
  static Type Make() { return Type({1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}); }
  static Type MakeFresh() { return Type({9u, 10u}); }
  static std::vector<uint32_t> Param(const Type& seq) {
    std::vector<uint32_t> words;
    seq.param(std::back_inserter(words));
    return words;
  }
  static std::vector<uint32_t> Generated(Type& seq) {
    std::vector<uint32_t> words(16);
    seq.generate(words.begin(), words.end());
    return words;
  }
  static void ExpectSame(Type& a, Type& b) {
    EXPECT_EQ(a.size(), b.size());
    EXPECT_EQ(Param(a), Param(b));
    EXPECT_EQ(Generated(a), Generated(b));
  }
  static void ExpectMovedFrom(const Type& moved, MoveKind) {
    const Type fresh;
    EXPECT_EQ(moved.size(), fresh.size());
    EXPECT_EQ(moved.size(), std::seed_seq().size());
    EXPECT_EQ(Param(moved), Param(fresh));
  }
  static void Use(Type& moved, MoveKind) {
    Type fresh;
    EXPECT_EQ(Generated(moved), Generated(fresh));
    BitGen from_moved(moved);
    BitGen from_fresh(fresh);
    EXPECT_EQ(from_moved, from_fresh);
    std::mt19937 engine(moved);
    std::mt19937 fresh_engine(fresh);
    EXPECT_EQ(engine, fresh_engine);
  }
};

// An exception object: a move may copy, and what() stays a valid text.
struct SeedGenExceptionCase {
  using Type = SeedGenException;
  static Type Make() { return Type(); }
  static Type MakeFresh() { return Type(); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_STREQ(a.what(), b.what());
  }
  static void ExpectMovedFrom(const Type& moved, MoveKind) {
    EXPECT_STREQ(moved.what(), Type().what());
  }
  static void Use(Type& moved, MoveKind) {
    const std::exception& base = moved;
    EXPECT_STREQ(base.what(), Type().what());
  }
};

// A moved-from Status is the INTERNAL error "Status accessed after move."
// with no payloads, which the library states for it.
Status MovedFromStatus() {
  Status source(StatusCode::kNotFound, "gone");
  Status target(std::move(source));
  return source;
}

void ExpectMovedFromStatus(const Status& moved) {
  EXPECT_FALSE(moved.ok());
  EXPECT_EQ(moved.code(), StatusCode::kInternal);
  EXPECT_EQ(moved.raw_code(), 13);
  EXPECT_EQ(moved.message(), "Status accessed after move.");
  EXPECT_EQ(moved.message(), Status::kMovedFromString);
  EXPECT_EQ(moved, MovedFromStatus());
  EXPECT_NE(moved, Status());
  EXPECT_EQ(moved.ToString(), MovedFromStatus().ToString());
  EXPECT_EQ(moved.ToString().rfind("INTERNAL: ", 0), 0u) << moved.ToString();
  EXPECT_EQ(Streamed(moved), moved.ToString());
  EXPECT_FALSE(moved.GetPayload("type.example/p").has_value());
  int payloads = 0;
  moved.ForEachPayload([&](std::string_view, const Cord&) { ++payloads; });
  EXPECT_EQ(payloads, 0);
  EXPECT_FALSE(IsNotFound(moved));
  EXPECT_TRUE(IsInternal(moved));
}

struct StatusCase {
  using Type = Status;
  static Type Make() {
    Status status(StatusCode::kNotFound, LongText('m'));
    status.SetPayload("type.example/p", Cord(LongText('p')));
    return status;
  }
  static Type MakeFresh() { return Status(StatusCode::kUnavailable, "later"); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.code(), b.code());
    EXPECT_EQ(a.message(), b.message());
    EXPECT_EQ(a.ToString(), b.ToString());
    EXPECT_EQ(a.GetPayload("type.example/p"), b.GetPayload("type.example/p"));
  }
  static void ExpectMovedFrom(const Type& moved, MoveKind) {
    ExpectMovedFromStatus(moved);
  }
  static void Use(Type& moved, MoveKind) {
    moved.Update(Status(StatusCode::kAborted, "later error"));
    ExpectMovedFromStatus(moved);
    moved.IgnoreError();
    EXPECT_FALSE(moved.ErasePayload("type.example/p"));
    Status copy = moved;
    ExpectMovedFromStatus(copy);
    // A payload turns the inlined word into a representation of its code
    // alone, as it does for an inlined INTERNAL error.
    moved.SetPayload("type.example/q", Cord(LongText('q')));
    Status inlined_internal(StatusCode::kInternal, "");
    inlined_internal.SetPayload("type.example/q", Cord(LongText('q')));
    EXPECT_EQ(moved, inlined_internal);
    EXPECT_EQ(moved.ToString(), inlined_internal.ToString());
    EXPECT_EQ(moved.GetPayload("type.example/q"), Cord(LongText('q')));
    EXPECT_TRUE(moved.ErasePayload("type.example/q"));
    ExpectMovedFromStatus(copy);
  }
};

// A StatusOr holding a value leaves a moved-from value behind, as
// std::optional does (its oracle); one holding an error leaves the
// moved-from Status.
struct StatusOrValueCase {
  using Type = StatusOr<std::string>;
  static Type Make() { return Type(LongText('v')); }
  static Type MakeFresh() { return Type(std::string("fresh")); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a.ok(), b.ok());
    EXPECT_EQ(a.status(), b.status());
    if (a.ok() && b.ok()) {
      EXPECT_EQ(*a, *b);
    }
  }
  static void ExpectMovedFrom(const Type& moved, MoveKind how) {
    MovedAway<std::optional<std::string>> oracle(
        how, [] { return std::optional<std::string>(LongText('v')); });
    EXPECT_EQ(moved.ok(), oracle.source().has_value());
    EXPECT_TRUE(moved.status().ok());
    EXPECT_EQ(*moved, *oracle.source());
    EXPECT_EQ(moved.value(), *oracle.source());
    EXPECT_EQ(moved->size(), oracle.source()->size());
    EXPECT_EQ(moved.value_or("other"), oracle.source().value_or("other"));
  }
  static void Use(Type& moved, MoveKind how) {
    MovedAway<std::optional<std::string>> oracle(
        how, [] { return std::optional<std::string>(LongText('v')); });
    moved->append("tail");
    oracle.source()->append("tail");
    EXPECT_EQ(*moved, *oracle.source());
    moved.emplace(LongText('e'));
    EXPECT_EQ(*moved, LongText('e'));
  }
};

struct StatusOrErrorCase {
  using Type = StatusOr<std::string>;
  static Type Make() { return Type(StatusCase::Make()); }
  static Type MakeFresh() { return Type(Status(StatusCode::kAborted, "x")); }
  static void ExpectSame(const Type& a, const Type& b) {
    StatusOrValueCase::ExpectSame(a, b);
  }
  static void ExpectMovedFrom(const Type& moved, MoveKind) {
    EXPECT_FALSE(moved.ok());
    ExpectMovedFromStatus(moved.status());
    EXPECT_EQ(moved.value_or("other"), "other");
  }
  static void Use(Type& moved, MoveKind) {
#if defined(__cpp_exceptions)
    try {
      moved.value();
      ADD_FAILURE() << "value() of an error did not throw";
    } catch (const BadStatusOrAccess& e) {
      ExpectMovedFromStatus(e.status());
      EXPECT_EQ(std::string(e.what()).find("INTERNAL"), 21u) << e.what();
    }
#endif
    moved = std::string("now a value");
    EXPECT_EQ(*moved, "now a value");
  }
};

// The standard says nothing of a moved-from exception object but that it
// is valid. Here status() is the moved-from Status, and what() describes
// it as for any status: the text of an exception made from a moved-from
// Status (the oracle), whichever move left it and whether or not its text
// had been built; copies of it say the same.
struct BadStatusOrAccessCase {
  using Type = BadStatusOrAccess;
  static Type Make() {
    Type e(Status(StatusCode::kNotFound, "gone"));
    EXPECT_STREQ(e.what(), "Bad StatusOr access: NOT_FOUND: gone");
    return e;
  }
  static Type MakeFresh() {
    return Type(Status(StatusCode::kAborted, "again"));
  }
  static std::string MovedFromWhat() {
    const Type oracle(MovedFromStatus());
    EXPECT_EQ(oracle.what(),
              "Bad StatusOr access: " +
                  oracle.status().ToString(StatusToStringMode::kWithPayload));
    return oracle.what();
  }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a.status(), b.status());
    EXPECT_STREQ(a.what(), b.what());
  }
  static void ExpectMovedFrom(const Type& moved, MoveKind) {
    ExpectMovedFromStatus(moved.status());
    EXPECT_EQ(moved.what(), MovedFromWhat());
  }
  static void Use(Type& moved, MoveKind how) {
    ExpectMovedFrom(moved, how);
    const std::string want = MovedFromWhat();
    const Type copy(moved);
    ExpectMovedFromStatus(copy.status());
    EXPECT_EQ(copy.what(), want);
    // Copied over a target whose text was built, and one whose was not.
    for (const bool target_built : {false, true}) {
      Type target = MakeFresh();
      if (target_built) target.what();
      target = moved;
      ExpectMovedFromStatus(target.status());
      EXPECT_EQ(target.what(), want) << target_built;
    }
    // Every path to the moved-from state, from a source whose text was
    // built and from one whose was not.
    for (const bool source_built : {false, true}) {
      for (const MoveKind kind :
           {MoveKind::kConstructed, MoveKind::kAssigned}) {
        Type source(Status(StatusCode::kNotFound, "gone"));
        if (source_built) source.what();
        Type target = MakeFresh();
        if (kind == MoveKind::kConstructed) {
          Type taken(std::move(source));
          EXPECT_STREQ(taken.what(), "Bad StatusOr access: NOT_FOUND: gone");
        } else {
          target = std::move(source);
          EXPECT_STREQ(target.what(), "Bad StatusOr access: NOT_FOUND: gone");
        }
        ExpectMovedFromStatus(source.status());
        EXPECT_EQ(source.what(), want)
            << source_built << static_cast<int>(kind);
      }
    }
  }
};

// A moved-from Cord is empty, as a default-constructed one is.
struct CordCase {
  using Type = Cord;
  static Type Make() {
    Cord cord(LongText('c'));
    cord.Append(LongText('d'));
    return cord;
  }
  static Type MakeFresh() { return Cord(LongText('f')); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::string(a), std::string(b));
    EXPECT_EQ(a.size(), b.size());
    EXPECT_EQ(a.Compare(b), 0);
  }
  static void ExpectMovedFrom(const Type& moved, MoveKind) {
    const Cord fresh;
    EXPECT_EQ(moved, fresh);
    EXPECT_EQ(moved, std::string_view());
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.size(), 0u);
    EXPECT_EQ(std::string(moved), "");
    EXPECT_EQ(moved.TryFlat(), fresh.TryFlat());
    EXPECT_EQ(moved.EstimatedMemoryUsage(), fresh.EstimatedMemoryUsage());
    EXPECT_EQ(moved.Compare(""), 0);
    EXPECT_EQ(moved.Compare(Cord("a")), -1);
    EXPECT_EQ(moved.Chunks().begin(), moved.Chunks().end());
    EXPECT_EQ(moved.Chars().begin(), moved.Chars().end());
    EXPECT_EQ(moved.Find("x"), moved.char_end());
    EXPECT_FALSE(moved.Contains("x"));
    EXPECT_TRUE(moved.StartsWith(""));
    EXPECT_TRUE(moved.EndsWith(Cord()));
    EXPECT_EQ(moved.Subcord(0, 10), fresh);
    EXPECT_FALSE(moved.ExpectedChecksum().has_value());
    EXPECT_EQ(moved.MaybeGetCrcCordState(), nullptr);
    int chunks = 0;
    moved.ForEachChunk([&](std::string_view) { ++chunks; });
    EXPECT_EQ(chunks, 0);
  }
  static void Use(Type& moved, MoveKind) {
    std::string want;
    moved.Append("abc");
    want += "abc";
    moved.Prepend(LongText('p'));
    want = LongText('p') + want;
    moved.Append(Make());
    want += std::string(Make());
    moved.RemovePrefix(10);
    want.erase(0, 10);
    EXPECT_EQ(moved, want);
    EXPECT_EQ(moved.Flatten(), want);
    moved.SetExpectedChecksum(7);
    EXPECT_EQ(moved.ExpectedChecksum(), 7u);
    CordAppendBuffer buffer = moved.GetAppendBuffer(100);
    const size_t room = std::min<size_t>(buffer.available().size(), 3);
    std::memcpy(buffer.data() + buffer.length(), "xyz", room);
    buffer.IncreaseLengthBy(room);
    moved.Append(std::move(buffer));
    want += std::string("xyz", room);
    EXPECT_EQ(moved, want);
    moved.Clear();
    EXPECT_EQ(moved, Cord());
  }
};

// A moved-from append buffer is the empty short buffer, as a
// default-constructed one is.
struct CordAppendBufferCase {
  using Type = CordAppendBuffer;
  static Type Fill(size_t capacity, char c) {
    Type buffer = Type::CreateWithDefaultLimit(capacity);
    std::memset(buffer.data(), c, capacity);
    buffer.SetLength(capacity);
    return buffer;
  }
  static Type Make() { return Fill(2000, 'b'); }
  static Type MakeFresh() { return Fill(8, 'f'); }
  static std::string Appended(Type buffer) {
    Cord cord;
    cord.Append(std::move(buffer));
    return std::string(cord);
  }
  static void ExpectSame(Type& a, Type& b) {
    EXPECT_EQ(a.length(), b.length());
    EXPECT_EQ(std::string_view(a.data(), a.length()),
              std::string_view(b.data(), b.length()));
  }
  static void ExpectMovedFrom(const Type& moved, MoveKind) {
    const Type fresh;
    EXPECT_EQ(moved.length(), 0u);
    EXPECT_EQ(moved.capacity(), fresh.capacity());
    EXPECT_EQ(moved.available().size(), fresh.available().size());
  }
  static void Use(Type& moved, MoveKind) {
    const size_t room = std::min<size_t>(moved.available().size(), 4);
    std::memcpy(moved.data(), "abcd", room);
    moved.IncreaseLengthBy(room);
    EXPECT_EQ(Appended(std::move(moved)), std::string("abcd", room));
    EXPECT_EQ(Appended(std::move(moved)), "");
  }
};

// A moved-from InlinedVector is empty, as a moved-from std::vector is
// (its oracle), whether the elements were inline or on the heap.
template <size_t kInline, size_t kElements>
struct InlinedVectorCase {
  using Type = InlinedVector<std::string, kInline>;
  static Type Make() {
    Type v;
    for (size_t i = 0; i < kElements; ++i) {
      v.push_back(LongText(static_cast<char>('a' + i)));
    }
    return v;
  }
  static Type MakeFresh() { return Type{"x", LongText('y')}; }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a != b);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
  }
  static std::vector<std::string> Oracle(MoveKind how) {
    MovedAway<std::vector<std::string>> oracle(how, [] {
      const Type made = Make();
      return std::vector<std::string>(made.begin(), made.end());
    });
    return oracle.source();
  }
  static void ExpectMovedFrom(const Type& moved, MoveKind how) {
    const std::vector<std::string> oracle = Oracle(how);
    EXPECT_EQ(moved.size(), oracle.size());
    EXPECT_EQ(moved.empty(), oracle.empty());
    EXPECT_TRUE(
        std::equal(moved.begin(), moved.end(), oracle.begin(), oracle.end()));
    EXPECT_GE(moved.capacity(), moved.size());
    EXPECT_LE(moved.size(), moved.max_size());
    EXPECT_EQ(moved, Type(oracle.begin(), oracle.end()));
  }
  static void Use(Type& moved, MoveKind how) {
    std::vector<std::string> oracle = Oracle(how);
    for (size_t i = 0; i < kInline + 2; ++i) {
      moved.push_back(LongText('u'));
      oracle.push_back(LongText('u'));
    }
    moved.erase(moved.begin());
    oracle.erase(oracle.begin());
    EXPECT_TRUE(
        std::equal(moved.begin(), moved.end(), oracle.begin(), oracle.end()));
    moved.clear();
    EXPECT_TRUE(moved.empty());
  }
};
using InlinedVectorOnHeapCase = InlinedVectorCase<2, 5>;
using InlinedVectorInlineCase = InlinedVectorCase<8, 3>;

// The value types below move by copying: the moved-from object still
// holds the value it was made with.
template <typename Derived, typename T>
struct CopyingValueCase {
  using Type = T;
  static void ExpectMovedFrom(const Type& moved, MoveKind) {
    Derived::ExpectSame(moved, Derived::Make());
  }
};

struct DurationCase : CopyingValueCase<DurationCase, Duration> {
  static Type Make() { return Hours(30) + Milliseconds(250); }
  static Type MakeFresh() { return -Seconds(7); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(FormatDuration(a), FormatDuration(b));
    EXPECT_EQ(Streamed(a), Streamed(b));
    EXPECT_EQ(ToInt64Milliseconds(a), ToInt64Milliseconds(b));
  }
  static void Use(Type& moved, MoveKind) {
    moved += Seconds(1);
    EXPECT_EQ(moved, Make() + Seconds(1));
    EXPECT_EQ(ToInt64Milliseconds(moved), (30 * 3600 + 1) * 1000 + 250);
  }
};

struct TimeCase : CopyingValueCase<TimeCase, Time> {
  static Type Make() { return UnixEpoch() + Seconds(1700000000); }
  static Type MakeFresh() { return InfiniteFuture(); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(FormatTime(RFC3339_full, a, UTCTimeZone()),
              FormatTime(RFC3339_full, b, UTCTimeZone()));
    EXPECT_EQ(ToUnixSeconds(a), ToUnixSeconds(b));
  }
  static void Use(Type& moved, MoveKind) {
    moved += Hours(1);
    // glibc's gmtime_r and strftime are the oracle.
    const time_t seconds = 1700000000 + 3600;
    struct tm fields;
    ASSERT_NE(gmtime_r(&seconds, &fields), nullptr);
    char want[64];
    ASSERT_NE(strftime(want, sizeof(want), "%Y-%m-%dT%H:%M:%S+00:00", &fields),
              0u);
    EXPECT_EQ(FormatTime(RFC3339_full, moved, UTCTimeZone()), want);
  }
};

// A zone loaded from the zone data where the machine has it, else a fixed
// offset (a zone of its own, not UTC).
TimeZone SomeZone() {
  TimeZone tz;
  if (!LoadTimeZone("America/New_York", &tz)) tz = FixedTimeZone(-5 * 3600);
  return tz;
}

struct TimeZoneCase : CopyingValueCase<TimeZoneCase, TimeZone> {
  static Type Make() { return SomeZone(); }
  static Type MakeFresh() { return FixedTimeZone(3600); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.name(), b.name());
    const Time t = TimeCase::Make();
    EXPECT_EQ(a.At(t).offset, b.At(t).offset);
    EXPECT_EQ(a.At(t).civil, b.At(t).civil);
    EXPECT_EQ(a.At(CivilSecond(2024, 3, 10, 2, 30, 0)).kind,
              b.At(CivilSecond(2024, 3, 10, 2, 30, 0)).kind);
    TimeZone::CivilTransition ta, tb;
    EXPECT_EQ(a.NextTransition(t, &ta), b.NextTransition(t, &tb));
  }
  static void Use(Type& moved, MoveKind) {
    EXPECT_EQ(FormatTime(RFC3339_full, TimeCase::Make(), moved),
              FormatTime(RFC3339_full, TimeCase::Make(), SomeZone()));
  }
};

template <typename Civil>
struct CivilCase : CopyingValueCase<CivilCase<Civil>, Civil> {
  using Type = Civil;
  static Type Make() { return Type(2024, 2, 29, 13, 45, 59); }
  static Type MakeFresh() { return Type(1969, 12, 31, 23, 59, 59); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(FormatCivilTime(a), FormatCivilTime(b));
    EXPECT_EQ(Streamed(a), Streamed(b));
    EXPECT_EQ(a.year(), b.year());
  }
  static void Use(Type& moved, MoveKind) {
    moved += 1;
    EXPECT_EQ(moved, Make() + 1);
    EXPECT_EQ(moved - Make(), 1);
  }
};

struct Uint128Case : CopyingValueCase<Uint128Case, uint128> {
  static Type Make() { return MakeUint128(0x0123456789abcdef, 42); }
  static Type MakeFresh() { return Uint128Max(); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(Uint128High64(a), Uint128High64(b));
    EXPECT_EQ(Uint128Low64(a), Uint128Low64(b));
    EXPECT_EQ(Streamed(a), Streamed(b));
  }
  static void Use(Type& moved, MoveKind) {
    moved *= 3;
    EXPECT_EQ(moved, Make() * 3);
  }
};

struct Int128Case : CopyingValueCase<Int128Case, int128> {
  static Type Make() { return MakeInt128(-0x0123456789abcdef, 42); }
  static Type MakeFresh() { return Int128Min(); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(Int128High64(a), Int128High64(b));
    EXPECT_EQ(Int128Low64(a), Int128Low64(b));
    EXPECT_EQ(Streamed(a), Streamed(b));
  }
  static void Use(Type& moved, MoveKind) {
    moved -= 1;
    EXPECT_EQ(moved, Make() - 1);
  }
};

struct Crc32cCase : CopyingValueCase<Crc32cCase, crc32c_t> {
  static Type Make() { return ComputeCrc32c(LongText('k')); }
  static Type MakeFresh() { return ComputeCrc32c("fresh"); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  }
  static void Use(Type& moved, MoveKind) {
    moved = ExtendCrc32c(moved, "tail");
    EXPECT_EQ(moved, ComputeCrc32c(LongText('k') + "tail"));
  }
};

// Views and references move by copying; the moved-from one still views
// what it viewed.
const std::vector<int>& Viewed() {
  static const std::vector<int>* const kViewed =
      new std::vector<int>{3, 1, 4, 1, 5};
  return *kViewed;
}

struct SpanCase : CopyingValueCase<SpanCase, Span<const int>> {
  static Type Make() { return Type(Viewed()); }
  static Type MakeFresh() { return Type(Viewed()).subspan(2); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a.data(), b.data());
    EXPECT_EQ(a.size(), b.size());
  }
  static void Use(Type& moved, MoveKind) {
    EXPECT_TRUE(std::equal(moved.begin(), moved.end(), Viewed().begin(),
                           Viewed().end()));
  }
};

int Twice(int x) { return 2 * x; }

struct FunctionRefCase
    : CopyingValueCase<FunctionRefCase, FunctionRef<int(int)>> {
  static Type Make() { return Type(Twice); }
  static Type MakeFresh() { return Type(Twice); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a(21), b(21));
  }
  static void Use(Type& moved, MoveKind) { EXPECT_EQ(moved(4), 8); }
};

bool AlwaysFalse(void*) { return false; }

struct ConditionCase : CopyingValueCase<ConditionCase, Condition> {
  static Type Make() { return Condition(AlwaysFalse, nullptr); }
  static Type MakeFresh() { return Condition(AlwaysFalse, nullptr); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a.Eval(), b.Eval());
    EXPECT_TRUE(Condition::GuaranteedEqual(&a, &b));
  }
  static void Use(Type& moved, MoveKind) {
    Mutex mu;
    mu.lock();
    EXPECT_FALSE(mu.AwaitWithTimeout(moved, Milliseconds(1)));
    mu.unlock();
  }
};

// A moved-from parsed format is in the error state of a format that did
// not parse (its oracle: "%", which leaves no pieces): every formatting
// call reports failure as with that format, and writes nothing.
struct ParsedFormatCase {
  using Type = ParsedFormat<'d', 's'>;
  static Type Make() { return Type("%d items of %s" + LongText('z')); }
  static Type MakeFresh() { return Type("[%s:%d]"); }
  static Type Broken() { return Type("%"); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a.has_error(), b.has_error());
    EXPECT_EQ(StrFormat(a, 3, "x"), StrFormat(b, 3, "x"));
  }
  // Every kind of output, each with its failure report: the text, the
  // appended string, the count and errno of SNPrintF and FPrintF, and the
  // stream's failbit.
  static void ExpectFormatsAs(const Type& got, const Type& want) {
    EXPECT_EQ(got.has_error(), want.has_error());
    EXPECT_EQ(StrFormat(got, 3, "x"), StrFormat(want, 3, "x"));
    std::string got_out = "keep";
    std::string want_out = "keep";
    StrAppendFormat(&got_out, got, 3, "x");
    StrAppendFormat(&want_out, want, 3, "x");
    EXPECT_EQ(got_out, want_out);

    char got_buf[16] = "untouched";
    char want_buf[16] = "untouched";
    errno = 0;
    const int got_n = SNPrintF(got_buf, sizeof(got_buf), got, 3, "x");
    const int got_errno = errno;
    errno = 0;
    const int want_n = SNPrintF(want_buf, sizeof(want_buf), want, 3, "x");
    EXPECT_EQ(got_n, want_n);
    EXPECT_EQ(got_errno, errno);
    EXPECT_EQ(std::memcmp(got_buf, want_buf, sizeof(got_buf)), 0);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    errno = 0;
    const int got_written = FPrintF(file, got, 3, "x");
    const int got_file_errno = errno;
    errno = 0;
    const int want_written = FPrintF(file, want, 3, "x");
    EXPECT_EQ(got_written, want_written);
    EXPECT_EQ(got_file_errno, errno);
    EXPECT_EQ(std::ftell(file), 0L);
    std::fclose(file);

    std::ostringstream got_stream;
    std::ostringstream want_stream;
    got_stream << StreamFormat(got, 3, "x");
    want_stream << StreamFormat(want, 3, "x");
    EXPECT_EQ(got_stream.fail(), want_stream.fail());
    EXPECT_EQ(got_stream.str(), want_stream.str());
  }
  static void ExpectMovedFrom(const Type& moved, MoveKind) {
    const Type broken = Broken();
    // The oracle reports failure everywhere.
    EXPECT_TRUE(broken.has_error());
    EXPECT_EQ(SNPrintF(nullptr, 0, broken, 3, "x"), -1);
    ExpectFormatsAs(moved, broken);
  }
  static void Use(Type& moved, MoveKind) {
    const Type broken = Broken();
    const Type copy(moved);
    ExpectFormatsAs(copy, broken);
    Type assigned = Make();
    assigned = moved;
    ExpectFormatsAs(assigned, broken);
  }
};

// A delimiter that owns its text: a moved-from one splits as a delimiter
// made from a moved-from std::string (its oracle).
template <typename Delimiter>
struct DelimiterCase {
  using Type = Delimiter;
  static std::string Text() { return LongText('-').substr(0, 40); }
  static Type Make() { return Type(Text()); }
  static Type MakeFresh() { return Type(","); }
  static std::vector<std::string> Split(const Type& d, std::string_view s) {
    return StrSplit(s, d);
  }
  static std::string Sample() { return "a," + Text() + "b,c" + Text(); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(Split(a, Sample()), Split(b, Sample()));
    EXPECT_EQ(a.Find(Sample(), 0), b.Find(Sample(), 0));
  }
  static void ExpectMovedFrom(const Type& moved, MoveKind how) {
    MovedAway<std::string> oracle(how, [] { return Text(); });
    const Type want(oracle.source());
    const std::string sample = Sample();
    EXPECT_EQ(Split(moved, sample), Split(want, sample));
    const std::string_view got_found = moved.Find(sample, 0);
    const std::string_view want_found = want.Find(sample, 0);
    EXPECT_EQ(got_found.data() - sample.data(),
              want_found.data() - sample.data());
    EXPECT_EQ(got_found.size(), want_found.size());
  }
  static void Use(Type& moved, MoveKind how) { ExpectMovedFrom(moved, how); }
};

// The usage configuration moves by copying its callbacks.
struct FlagsUsageConfigCase
    : CopyingValueCase<FlagsUsageConfigCase, FlagsUsageConfig> {
  static Type Make() {
    FlagsUsageConfig config;
    const std::string version = LongText('v');
    config.version_text = [version] { return version; };
    config.help_filter = [](std::string_view f) { return f.size() > 3; };
    return config;
  }
  static Type MakeFresh() { return FlagsUsageConfig(); }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(static_cast<bool>(a.version_text),
              static_cast<bool>(b.version_text));
    if (a.version_text && b.version_text) {
      EXPECT_EQ(a.version_text(), b.version_text());
    }
    EXPECT_EQ(static_cast<bool>(a.help_filter),
              static_cast<bool>(b.help_filter));
    if (a.help_filter && b.help_filter) {
      EXPECT_EQ(a.help_filter("a.cc"), b.help_filter("a.cc"));
    }
  }
  static void Use(Type& moved, MoveKind) {
    EXPECT_EQ(moved.version_text(), LongText('v'));
    EXPECT_TRUE(moved.help_filter("main.cc"));
  }
};

struct UnrecognizedFlagCase {
  using Type = UnrecognizedFlag;
  static Type Make() {
    return Type(UnrecognizedFlag::kInFlagFile, LongText('n'));
  }
  static Type MakeFresh() {
    return Type(UnrecognizedFlag::kOnCommandLine, "fresh");
  }
  static void ExpectSame(const Type& a, const Type& b) {
    EXPECT_EQ(a.origin, b.origin);
    EXPECT_EQ(a.name, b.name);
  }
  // The name is a std::string left as a moved-from one is.
  static void ExpectMovedFrom(const Type& moved, MoveKind how) {
    MovedAway<std::string> oracle(how, [] { return LongText('n'); });
    EXPECT_EQ(moved.origin, UnrecognizedFlag::kInFlagFile);
    EXPECT_EQ(moved.name, oracle.source());
  }
  static void Use(Type& moved, MoveKind) {
    moved.name += "x";
    EXPECT_EQ(moved.name.back(), 'x');
  }
};

// A FlagSaver can only be move-constructed; the moved-from one has no
// const members and restores nothing (FlagSaverMovedFrom checks that).
struct FlagSaverCase {
  using Type = FlagSaver;
  static Type Make() { return FlagSaver(); }
  static Type MakeFresh() { return FlagSaver(); }
  static void ExpectSame(const Type&, const Type&) {}
  static void ExpectMovedFrom(const Type&, MoveKind) {}
  static void Use(Type&, MoveKind) {}
};

using Cases = testing::Types<
    DiscreteDistributionCase, DiscreteParamCase, GaussianDistributionCase,
    GaussianParamCase, BitGenCase, SeedSeqCase, SeedGenExceptionCase,
    StatusCase, StatusOrValueCase, StatusOrErrorCase, BadStatusOrAccessCase,
    CordCase, CordAppendBufferCase, InlinedVectorOnHeapCase,
    InlinedVectorInlineCase, DurationCase, TimeCase, TimeZoneCase,
    CivilCase<CivilSecond>, CivilCase<CivilMinute>, CivilCase<CivilHour>,
    CivilCase<CivilDay>, CivilCase<CivilMonth>, CivilCase<CivilYear>,
    Uint128Case, Int128Case, Crc32cCase, SpanCase, FunctionRefCase,
    ConditionCase, ParsedFormatCase, DelimiterCase<ByString>,
    DelimiterCase<ByAnyChar>, FlagsUsageConfigCase, UnrecognizedFlagCase,
    FlagSaverCase>;

template <typename Case>
class MovedFromTest : public testing::Test {};
TYPED_TEST_SUITE(MovedFromTest, Cases);

// What every moved-from object must do after ExpectMovedFrom and Use:
// take a fresh value (where the type can be assigned), and be destroyed.
template <typename Case>
void AssignFreshInto(typename Case::Type& moved) {
  using T = typename Case::Type;
  if constexpr (std::is_move_assignable<T>::value) {
    moved = Case::MakeFresh();
    T fresh = Case::MakeFresh();
    Case::ExpectSame(moved, fresh);
  }
  if constexpr (std::is_copy_assignable<T>::value) {
    const T fresh = Case::MakeFresh();
    moved = fresh;
    T other = Case::MakeFresh();
    Case::ExpectSame(moved, other);
  }
}

TYPED_TEST(MovedFromTest, MoveConstructedAway) {
  using Case = TypeParam;
  using T = typename Case::Type;
  T source = Case::Make();
  T target(std::move(source));
  T made = Case::Make();
  Case::ExpectSame(target, made);
  Case::ExpectMovedFrom(source, MoveKind::kConstructed);
  Case::Use(source, MoveKind::kConstructed);
  AssignFreshInto<Case>(source);
}

TYPED_TEST(MovedFromTest, MoveAssignedAway) {
  using Case = TypeParam;
  using T = typename Case::Type;
  if constexpr (!std::is_move_assignable<T>::value) {
    GTEST_SKIP() << "the type cannot be move-assigned";
  } else {
    T source = Case::Make();
    T target = Case::MakeFresh();
    target = std::move(source);
    T made = Case::Make();
    Case::ExpectSame(target, made);
    Case::ExpectMovedFrom(source, MoveKind::kAssigned);
    Case::Use(source, MoveKind::kAssigned);
    AssignFreshInto<Case>(source);
  }
}

// A moved-from object moved on, into a new object and over a live one:
// both the new owner and the object left behind are valid again.
TYPED_TEST(MovedFromTest, MovedFromStateMovesOn) {
  using Case = TypeParam;
  using T = typename Case::Type;
  T source = Case::Make();
  T first(std::move(source));
  T second(std::move(source));
  T made = Case::Make();
  Case::ExpectSame(first, made);
  Case::ExpectMovedFrom(source, MoveKind::kConstructed);
  Case::Use(second, MoveKind::kConstructed);
  if constexpr (std::is_move_assignable<T>::value) {
    T third = Case::MakeFresh();
    third = std::move(source);
    Case::Use(third, MoveKind::kConstructed);
    AssignFreshInto<Case>(source);
  }
}

// The moved-from FlagSaver restores nothing when destroyed; the one that
// took its saved states restores them.
TEST(FlagSaverMovedFrom, OnlyTheNewOwnerRestores) {
  SetFlag(&FLAGS_moved_from_test_flag, 1);
  std::optional<FlagSaver> source;
  source.emplace();
  std::optional<FlagSaver> target;
  target.emplace(std::move(*source));
  SetFlag(&FLAGS_moved_from_test_flag, 2);
  source.reset();
  EXPECT_EQ(GetFlag(FLAGS_moved_from_test_flag), 2);
  target.reset();
  EXPECT_EQ(GetFlag(FLAGS_moved_from_test_flag), 1);

  // A FlagSaver made from a moved-from one restores nothing either.
  std::optional<FlagSaver> first;
  first.emplace();
  FlagSaver taken(std::move(*first));
  std::optional<FlagSaver> second;
  second.emplace(std::move(*first));
  SetFlag(&FLAGS_moved_from_test_flag, 3);
  second.reset();
  first.reset();
  EXPECT_EQ(GetFlag(FLAGS_moved_from_test_flag), 3);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
