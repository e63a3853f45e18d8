// Status: the code table (oracle: the published gRPC status-code
// numbering), the inlined and shared forms, messages, payloads, comparison,
// text (oracle for stream output: std::ostringstream), the errno mapping
// (oracle: glibc's errno numbers and strerror) and check-failure texts.

#include "olvt/status/status.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/status/internal/status_internal.h"
#include "olvt/strings/cord.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// Goes through operator<< instead of ToString(), so a test can hold the two routes to a status's
// text against each other.
std::string Streamed(const Status& s) {
  std::ostringstream os;
  os << s;
  return os.str();
}

// Each type URL and payload is copied into a string during the visit, so the result stays usable
// after the status changes or is destroyed. Pairs come out in visit order; callers that compare
// two results sort them first.
std::vector<std::pair<std::string, std::string>> Payloads(const Status& s) {
  std::vector<std::pair<std::string, std::string>> out;
  s.ForEachPayload([&](std::string_view url, const Cord& payload) {
    out.emplace_back(std::string(url), static_cast<std::string>(payload));
  });
  return out;
}

// One row ties a numeric code to its printed name, its factory and its predicate. A new row is
// picked up by the name, predicate and exported-symbol tests alike.
struct CodeRow {
  int value;
  const char* name;
  // The factory's identifier, spelled exactly as declared: its characters and its length both go
  // into the link name that the export test looks up.
  const char* factory;
  // The plain function pointer type fixes the signature as well: a factory that took anything but
  // a string_view would no longer fit the table.
  Status (*make)(std::string_view);
  bool (*is)(const Status&);
};

// The published gRPC numbering, 0 to 16.
const CodeRow kCodes[] = {
    {1, "CANCELLED", "CancelledError", CancelledError, IsCancelled},
    {2, "UNKNOWN", "UnknownError", UnknownError, IsUnknown},
    {3, "INVALID_ARGUMENT", "InvalidArgumentError", InvalidArgumentError,
     IsInvalidArgument},
    {4, "DEADLINE_EXCEEDED", "DeadlineExceededError", DeadlineExceededError,
     IsDeadlineExceeded},
    {5, "NOT_FOUND", "NotFoundError", NotFoundError, IsNotFound},
    {6, "ALREADY_EXISTS", "AlreadyExistsError", AlreadyExistsError,
     IsAlreadyExists},
    {7, "PERMISSION_DENIED", "PermissionDeniedError", PermissionDeniedError,
     IsPermissionDenied},
    {8, "RESOURCE_EXHAUSTED", "ResourceExhaustedError", ResourceExhaustedError,
     IsResourceExhausted},
    {9, "FAILED_PRECONDITION", "FailedPreconditionError",
     FailedPreconditionError, IsFailedPrecondition},
    {10, "ABORTED", "AbortedError", AbortedError, IsAborted},
    {11, "OUT_OF_RANGE", "OutOfRangeError", OutOfRangeError, IsOutOfRange},
    {12, "UNIMPLEMENTED", "UnimplementedError", UnimplementedError,
     IsUnimplemented},
    {13, "INTERNAL", "InternalError", InternalError, IsInternal},
    {14, "UNAVAILABLE", "UnavailableError", UnavailableError, IsUnavailable},
    {15, "DATA_LOSS", "DataLossError", DataLossError, IsDataLoss},
    {16, "UNAUTHENTICATED", "UnauthenticatedError", UnauthenticatedError,
     IsUnauthenticated},
};

// The representation word of a status: (code << 2) | 1 when inlined, else
// the address of its representation.
uintptr_t Word(const Status& s) {
  // Word() reads a whole uintptr_t out of the object. A larger Status would be read only in part
  // and a smaller one past its end.
  static_assert(sizeof(Status) == sizeof(uintptr_t), "one word");
  uintptr_t word;
  // Copying the bytes avoids the aliasing violation of reading a Status through a uintptr_t
  // pointer.
  std::memcpy(&word, static_cast<const void*>(&s), sizeof(word));
  return word;
}

// The detour through unsigned keeps negative codes from being sign-extended and shifted as
// negative values. Code 5 gives 5 * 4 + 1 = 21; with a 64-bit word, code -1 becomes 0xFFFFFFFF
// first and then 0x3FFFFFFFD.
uintptr_t InlinedWord(int code) {
  return (static_cast<uintptr_t>(static_cast<unsigned>(code)) << 2) | 1;
}

// kOk has no factory or predicate row in kCodes, so its name is checked apart from the loop.
TEST(StatusCode, NamesFactoriesAndPredicatesFollowTheTable) {
  EXPECT_EQ(StatusCodeToString(StatusCode::kOk), "OK");
  for (const CodeRow& row : kCodes) {
    SCOPED_TRACE(row.name);
    const StatusCode code = static_cast<StatusCode>(row.value);
    EXPECT_EQ(StatusCodeToString(code), row.name);
    std::ostringstream os;
    os << code;
    EXPECT_EQ(os.str(), row.name);
    // The empty message gives the inlined form and "why" a separate representation, so the same
    // expectations run over both ways of storing an error.
    for (const char* msg : {"", "why"}) {
      const Status s = row.make(msg);
      EXPECT_EQ(s.code(), code);
      EXPECT_EQ(s.raw_code(), row.value);
      EXPECT_EQ(s.message(), msg);
      EXPECT_FALSE(s.ok());
      // The separator is printed even when the message is empty: code 1 with "" reads "CANCELLED:
      // ", with the trailing space.
      EXPECT_EQ(s.ToString(), std::string(row.name) + ": " + msg);
      // Each predicate accepts exactly its own code.
      for (const CodeRow& other : kCodes) {
        EXPECT_EQ(other.is(s), other.value == row.value) << other.name;
      }
    }
  }
  // Numbers outside 0 to 16 have an empty name, not "UNKNOWN". 17 and -1 are the nearest
  // neighbours of the table, and the int limits show that no lookup runs out of bounds.
  for (int outside : {-1, 17, 42, INT_MAX, INT_MIN}) {
    EXPECT_EQ(StatusCodeToString(static_cast<StatusCode>(outside)), "");
  }
}

TEST(Status, OnlyAMessageOnAnErrorMakesARepresentation) {
  // The messages come from strings, so that the constructor decides at run
  // time rather than on a constant; a one-byte message, even a NUL, is the
  // smallest that needs a representation.
  struct Row {
    int code;
    std::string message;
    // True when code and message together fit in the status word: for code 0 whatever the message,
    // otherwise when the message is empty.
    bool inlined;
  };
  const Row rows[] = {
      {0, "", true},       {0, "x", true},
      {5, "", true},       {5, std::string(1, '\0'), false},
      {5, "x", false},     {16, "", true},
      {42, "", true},      {42, "m", false},
      {-1, "", true},      {-1, "m", false},
      {INT_MIN, "", true}, {INT_MAX, "m", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.code << " '" << row.message << "'");
    // The pointer itself is volatile, so the compiler has to load it and cannot assume which
    // string, or what length, the constructor receives.
    const std::string* volatile text = &row.message;
    const Status s(static_cast<StatusCode>(row.code), *text);
    if (row.inlined) {
      // An OK status is the word 1, which is also what InlinedWord(0) gives; writing the constant
      // out pins the value independently of the helper.
      EXPECT_EQ(Word(s), row.code == 0 ? uintptr_t{1} : InlinedWord(row.code));
      EXPECT_EQ(s.message(), "");
    } else {
      // The two low bits are free because a representation's address is a multiple of four. Bit 0
      // set marks the inlined form, so a stray low bit here would make a pointer read as a code.
      EXPECT_EQ(Word(s) & 3, 0u);
      EXPECT_EQ(s.message(), row.message);
    }
    // The raw code survives in both forms, including INT_MIN and INT_MAX, so the shift by two must
    // not lose the top bits of the int.
    EXPECT_EQ(s.raw_code(), row.code);
  }
  // A default string_view has a null data pointer and length 0. It must count as an empty message
  // and give the inlined word 10 * 4 + 1 = 41.
  const Status from_null_view(StatusCode::kAborted, std::string_view());
  EXPECT_EQ(Word(from_null_view), InlinedWord(10));
}

TEST(Status, TheLibraryExportsEachFactory) {
  // The factories are inline; the library's own definitions, found by
  // their link names, build the same statuses.
  void* library = dlopen("libolvt_status.so", RTLD_NOW | RTLD_NOLOAD);
  // With RTLD_NOLOAD, dlopen returns a handle only if the library is already in the process. The
  // test therefore needs a build that links the status library as a shared object under this file
  // name.
  ASSERT_NE(library, nullptr);
  const std::string release = OLVT_OPTION_INLINE_NAMESPACE_STRING;
  for (const CodeRow& row : kCodes) {
    SCOPED_TRACE(row.factory);
    // The name follows the Itanium C++ mangling: each part of the nested name is preceded by its
    // length, E closes it, and the rest encodes the std::string_view parameter. CancelledError,
    // for example, becomes "14CancelledError". A change of namespace, name or parameter type
    // changes the symbol.
    const std::string link_name =
        "_ZN4olvt" + std::to_string(release.size()) + release +
        std::to_string(std::strlen(row.factory)) + row.factory +
        "ESt17basic_string_viewIcSt11char_traitsIcEE";
    void* symbol = dlsym(library, link_name.c_str());
    ASSERT_NE(symbol, nullptr) << link_name;
    Dl_info info;
    // dlsym on a handle also searches the library's dependencies, so finding the symbol is not
    // enough. dladdr, which returns 0 on failure, tells which loaded file the address belongs to.
    ASSERT_NE(dladdr(symbol, &info), 0);
    EXPECT_NE(std::strstr(info.dli_fname, "libolvt_status.so"), nullptr);
    // The cast is valid only while the signature matches the factory's. The parameter type is
    // covered by the link name, but the return type is not part of a plain function's mangled
    // name.
    const auto exported =
        reinterpret_cast<Status (*)(std::string_view)>(symbol);
    // Comparing words shows that the exported function and the inline header code agree on the
    // inlined layout; the next check compares by value, since statuses with messages live in
    // separate allocations.
    EXPECT_EQ(Word(exported("")), InlinedWord(row.value));
    EXPECT_EQ(exported("why"), row.make("why"));
  }
  // dlopen with RTLD_NOLOAD still takes a reference, which is given back here. The library stays
  // loaded through the program's own link to it.
  dlclose(library);
}

TEST(Status, TheLibraryExportsTheConstructor) {
  // Inline in the header; the library keeps its own definition, found by
  // its link name. g++ emits the complete-object constructor (C1) beside
  // the base-object one (C2); clang++ emits C2 alone, which for a final
  // class is the same function.
  void* library = dlopen("libolvt_status.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  const std::string release = OLVT_OPTION_INLINE_NAMESPACE_STRING;
  // The form is C1 or C2. S0_ in the parameter list is a mangling back-reference to the enclosing
  // namespace, olvt plus the inline one, so StatusCode is not spelled out in full.
  const auto link_name = [&release](const char* form) {
    return "_ZN4olvt" + std::to_string(release.size()) + release + "6Status" +
           form +
           "ENS0_10StatusCodeESt17basic_string_viewIcSt11char_traitsIcEE";
  };
  void* symbol = dlsym(library, link_name("C1").c_str());
  if (symbol == nullptr) symbol = dlsym(library, link_name("C2").c_str());
  ASSERT_NE(symbol, nullptr) << link_name("C2");
  Dl_info info;
  // Only the symbol's presence and its home are checked here; a constructor has no ordinary
  // function pointer through which it could be called.
  ASSERT_NE(dladdr(symbol, &info), 0);
  EXPECT_NE(std::strstr(info.dli_fname, "libolvt_status.so"), nullptr);
  dlclose(library);
}

TEST(Status, OkDropsItsMessage) {
  const Status ok(StatusCode::kOk, "x");
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok, Status());
  EXPECT_EQ(ok, OkStatus());
  EXPECT_EQ(ok.message(), "");
  EXPECT_EQ(ok.ToString(), "OK");
  EXPECT_EQ(Streamed(ok), "OK");
  // The C string of a status without a message is empty, not null, so it can be handed to C
  // functions as it is.
  EXPECT_STREQ(StatusMessageAsCStr(ok), "");
  Status copy = ok;
  copy.SetPayload("t", Cord("p"));  // an OK status holds no payloads
  EXPECT_EQ(copy, Status());
  EXPECT_FALSE(copy.GetPayload("t").has_value());
}

TEST(Status, CodesOutsideTheTableReadAsUnknownButKeepTheirRawValue) {
  const Status with_message(static_cast<StatusCode>(42), "m");
  EXPECT_EQ(with_message.code(), StatusCode::kUnknown);
  EXPECT_EQ(with_message.raw_code(), 42);
  EXPECT_TRUE(IsUnknown(with_message));
  // The text is built from the raw code, whose name is empty, so it starts with the separator. It
  // does not say UNKNOWN, although code() does.
  EXPECT_EQ(with_message.ToString(), ": m");
  const Status inlined(static_cast<StatusCode>(42), "");
  EXPECT_EQ(inlined.code(), StatusCode::kUnknown);
  EXPECT_EQ(inlined.raw_code(), 42);
  EXPECT_EQ(inlined.ToString(), ": ");
  // Different raw codes are different statuses even though both read
  // UNKNOWN.
  EXPECT_NE(inlined, UnknownError(""));
  EXPECT_NE(with_message, UnknownError("m"));
}

TEST(Status, MovedFromReadsAsInternal) {
  Status source = NotFoundError("gone");
  Status target = std::move(source);
  EXPECT_EQ(target, NotFoundError("gone"));
  for (const Status* moved : {&source}) {
    EXPECT_EQ(moved->code(), StatusCode::kInternal);
    EXPECT_EQ(moved->message(), "Status accessed after move.");
    EXPECT_STREQ(StatusMessageAsCStr(*moved), "Status accessed after move.");
    // The text omits the sentence that message() returns, so a moved-from status prints just like
    // InternalError("") and only comparison or message() tells them apart.
    EXPECT_EQ(moved->ToString(), "INTERNAL: ");
    EXPECT_FALSE(moved->ok());
    // Not the same value as any status one can build.
    EXPECT_NE(*moved, InternalError(""));
    EXPECT_NE(*moved, InternalError("Status accessed after move."));
  }
  // Moving an inlined error leaves the same marker; a moved-from status
  // can be assigned again.
  Status inlined = CancelledError("");
  Status taken(std::move(inlined));
  // The inlined CANCELLED word must be replaced by the moved-from marker too, although copying the
  // word alone would have been enough to transfer the value.
  EXPECT_EQ(inlined.message(), Status::kMovedFromString);
  inlined = taken;
  EXPECT_EQ(inlined, CancelledError(""));
  // Self-move leaves the value alone.
  Status& alias = taken;
  taken = std::move(alias);
  EXPECT_EQ(taken, CancelledError(""));
}

TEST(Status, CopiesAreIndependentValues) {
  const Status original = AbortedError("shared");
  // All eight elements are copies of one status with a message. Changing element 3 in place and
  // assigning to element 5 must detach only those two.
  std::vector<Status> copies(8, original);
  copies[3].SetPayload("t", Cord("only here"));
  copies[5] = UnavailableError("replaced");
  EXPECT_EQ(original, AbortedError("shared"));
  EXPECT_FALSE(original.GetPayload("t").has_value());
  for (size_t i = 0; i < copies.size(); ++i) {
    if (i == 3 || i == 5) continue;
    EXPECT_EQ(copies[i], original) << i;
  }
  EXPECT_EQ(*copies[3].GetPayload("t"), "only here");
  EXPECT_EQ(copies[3].message(), "shared");
  // The message text stays valid while the status is unchanged.
  const char* text = StatusMessageAsCStr(copies[0]);
  EXPECT_STREQ(text, "shared");
  // Equal pointers show that the C string is the status's own storage and not a temporary copy.
  EXPECT_EQ(text, copies[0].message().data());
}

TEST(StatusPayload, SetOnAnInlinedErrorAndEraseItAgain) {
  Status s = CancelledError("");
  s.SetPayload("type.test/a", Cord("abc"));
  EXPECT_EQ(s.message(), "");
  EXPECT_EQ(s.code(), StatusCode::kCancelled);
  // A payload takes part in equality, so the same code and the same empty message no longer
  // suffice.
  EXPECT_NE(s, CancelledError(""));
  ASSERT_TRUE(s.GetPayload("type.test/a").has_value());
  EXPECT_EQ(*s.GetPayload("type.test/a"), "abc");
  EXPECT_FALSE(s.GetPayload("type.test/b").has_value());
  // Type URLs are matched whole: "type.test/" is a prefix of the stored one and must not find it.
  EXPECT_FALSE(s.GetPayload("type.test/").has_value());

  EXPECT_FALSE(s.ErasePayload("type.test/b"));
  EXPECT_TRUE(s.ErasePayload("type.test/a"));
  EXPECT_FALSE(s.ErasePayload("type.test/a"));
  // Back to the one-word form: equal to a fresh inlined error, whose
  // equality is the word's.
  EXPECT_EQ(s, CancelledError(""));
  EXPECT_EQ(s.ToString(), "CANCELLED: ");
  EXPECT_FALSE(CancelledError("").ErasePayload("x"));

  // With a message the representation stays.
  Status m = NotFoundError("m");
  m.SetPayload("t", Cord("x"));
  // Removing the last payload empties the payload set, yet the message "m" still has to be stored,
  // so the following equality is decided by contents and not by the word.
  EXPECT_TRUE(m.ErasePayload("t"));
  EXPECT_EQ(m, NotFoundError("m"));
  EXPECT_TRUE(Payloads(m).empty());
}

TEST(StatusPayload, SameTypeUrlReplacesAndOthersKeepTheirOrderOnErase) {
  Status s = InternalError("m");
  s.SetPayload("a", Cord("1"));
  s.SetPayload("b", Cord("2"));
  // The second value for "a" takes the place of the first, so four calls leave three payloads.
  s.SetPayload("a", Cord("3"));
  s.SetPayload("c", Cord(std::string(5000, 'z')));  // a tree, not inline
  auto seen = Payloads(s);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(*s.GetPayload("a"), "3");
  EXPECT_EQ(*s.GetPayload("b"), "2");
  EXPECT_EQ(*s.GetPayload("c"), std::string(5000, 'z'));

  // Erasing from a shared status copies first.
  const Status before = s;
  EXPECT_TRUE(s.ErasePayload("b"));
  // The copy taken earlier still has its three payloads, which proves that the erase worked on a
  // separate representation.
  EXPECT_EQ(Payloads(before).size(), 3u);
  seen = Payloads(s);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(s.GetPayload("b").has_value());
  EXPECT_EQ(*s.GetPayload("a"), "3");
  EXPECT_EQ(*s.GetPayload("c"), std::string(5000, 'z'));
  EXPECT_NE(s, before);
}

// A visitor that changes the very status it visits: the visit goes on over
// the payloads as they were when it began, and the changes land on the
// status. The oracle is the same visitor run over a copy of the status.
TEST(StatusPayload, AVisitorThatChangesTheVisitedStatusActsOnACopy) {
  struct Case {
    const char* name;
    // The visitor gets the status it may change together with the visited URL and payload. Both
    // arguments must stay readable while the status is being changed.
    void (*visit)(Status& s, std::string_view url, const Cord& payload);
  };
  const Case kCases[] = {
      {"erase each visited payload", [](Status& s, std::string_view url,
                                        const Cord&) { s.ErasePayload(url); }},
      {"add a payload per visit",
       [](Status& s, std::string_view url, const Cord& payload) {
         // Three visited payloads times eight gives 24 new ones, 27 in all. A visit that followed
         // the live set would also meet some of the new ones and record more than three pairs.
         for (int i = 0; i < 8; ++i) {
           s.SetPayload(std::string(url) + "/" + std::to_string(i), payload);
         }
       }},
      {"replace the visited payload through its own type URL",
       [](Status& s, std::string_view url, const Cord& payload) {
         // The url passed back in is the view received from the visit, not a copy, so SetPayload
         // works with an argument that may refer to the status's own storage. "1" becomes "1!".
         s.SetPayload(url, Cord(static_cast<std::string>(payload) + "!"));
       }},
      {"assign another status",
       [](Status& s, std::string_view, const Cord&) {
         // This gives up the visited representation during the first call, while further payloads
         // are still to be visited.
         s = NotFoundError("another");
       }},
  };
  // An empty message, so that erasing the last payload frees the
  // representation; a long payload, so that it is a Cord tree.
  const auto make = [] {
    Status s(StatusCode::kInternal, "");
    s.SetPayload("a", Cord("1"));
    s.SetPayload("b", Cord(std::string(5000, 'z')));
    s.SetPayload("c", Cord("3"));
    return s;
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // With alias set, s is both visited and changed; otherwise a copy is visited and the changes
    // still go to s. Returns the visited pairs, sorted so that visit order does not matter.
    const auto run = [&](Status& s, bool alias) {
      std::vector<std::pair<std::string, std::string>> seen;
      // Only the oracle holds a copy: one in the aliasing run would share
      // the representation and hide what the visit itself does.
      std::optional<Status> copy;
      if (!alias) copy.emplace(s);
      (alias ? s : *copy)
          .ForEachPayload([&](std::string_view url, const Cord& payload) {
            // The pair is recorded before c.visit changes the status, so what is seen is what the
            // visit delivered.
            seen.emplace_back(std::string(url),
                              static_cast<std::string>(payload));
            c.visit(s, url, payload);
          });
      std::sort(seen.begin(), seen.end());
      return seen;
    };
    Status aliased = make();
    Status copied = make();
    // Each run changes its own status, so the order in which the two arguments are evaluated has
    // no effect.
    EXPECT_EQ(run(aliased, true), run(copied, false));
    EXPECT_EQ(aliased, copied);
    // The payloads are also listed and compared as sorted strings, so the check does not rest on
    // Status equality alone.
    std::vector<std::pair<std::string, std::string>> after_aliased =
        Payloads(aliased);
    std::vector<std::pair<std::string, std::string>> after_copied =
        Payloads(copied);
    std::sort(after_aliased.begin(), after_aliased.end());
    std::sort(after_copied.begin(), after_copied.end());
    EXPECT_EQ(after_aliased, after_copied);
  }
}

TEST(StatusText, PayloadsAreHexEscapedWithoutAPrinter) {
  Status s = NotFoundError("m");
  s.SetPayload("t", Cord("abc"));
  EXPECT_EQ(s.ToString(), "NOT_FOUND: m [t='abc']");
  EXPECT_EQ(s.ToString(StatusToStringMode::kWithPayload),
            "NOT_FOUND: m [t='abc']");
  EXPECT_EQ(s.ToString(StatusToStringMode::kWithNoExtraData), "NOT_FOUND: m");
  EXPECT_EQ(s.ToString(StatusToStringMode::kWithEverything),
            "NOT_FOUND: m [t='abc']");
  EXPECT_EQ(Streamed(s), "NOT_FOUND: m [t='abc']");

  // Bytes that are not printable come out as \x escapes, quotes escaped.
  Status bin = DataLossError("");
  bin.SetPayload("u", Cord(std::string("\x01'\xff", 3)));
  // The two spaces come from the empty message: "DATA_LOSS: " ends in one, and each payload is
  // preceded by another.
  EXPECT_EQ(bin.ToString(), "DATA_LOSS:  [u='\\x01\\'\\xff']");

  // Two payloads print in the order ForEachPayload visits them.
  Status two = AbortedError("x");
  two.SetPayload("p", Cord("1"));
  two.SetPayload("q", Cord("2"));
  // The order of two payloads is not fixed by the test; the expected text is put together in
  // whatever order the visit shows. The payloads "1" and "2" are printable, so they appear
  // unescaped.
  const auto order = Payloads(two);
  ASSERT_EQ(order.size(), 2u);
  std::string expected = "ABORTED: x";
  for (const auto& [url, bytes] : order) {
    expected += " [" + url + "='" + bytes + "']";
  }
  EXPECT_EQ(two.ToString(), expected);
}

TEST(StatusEquality, PayloadSetsCompareInAnyOrder) {
  Status ab = UnavailableError("m");
  ab.SetPayload("a", Cord("1"));
  ab.SetPayload("b", Cord(std::string(3000, 'b')));
  Status ba = UnavailableError("m");
  ba.SetPayload("b", Cord(std::string(3000, 'b')));
  ba.SetPayload("a", Cord("1"));
  Status a_only = UnavailableError("m");
  a_only.SetPayload("a", Cord("1"));
  Status ab_other = ab;
  // Still 3000 bytes, differing only in the last one, so neither a length check nor a comparison
  // of a leading part can tell the two apart.
  ab_other.SetPayload("b", Cord(std::string(2999, 'b') + "c"));
  Status ac = UnavailableError("m");
  ac.SetPayload("a", Cord("1"));
  // Same count and same contents as in ab, with only the second type URL changed, so the
  // comparison has to look at URLs as well.
  ac.SetPayload("c", Cord(std::string(3000, 'b')));

  struct Case {
    const char* what;
    Status left, right;
    bool equal;
  };
  const Case cases[] = {
      {"same payloads, other order", ab, ba, true},
      {"copy", ab, Status(ab), true},
      {"one payload fewer", ab, a_only, false},
      {"one payload against none", a_only, UnavailableError("m"), false},
      {"contents differ in the last byte", ab, ab_other, false},
      {"type URLs differ", ab, ac, false},
      {"message differs", UnavailableError("m"), UnavailableError("n"), false},
      {"message is a prefix", UnavailableError("m"), UnavailableError("mm"),
       false},
      {"code differs", UnavailableError("m"), AbortedError("m"), false},
      {"inlined against a representation", CancelledError(""),
       CancelledError("x"), false},
      {"equal messages, separate allocations", AbortedError("m"),
       AbortedError("m"), true},
      {"OK against an inlined error", Status(), CancelledError(""), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.left == c.right, c.equal) << c.what;
    // The swapped comparison matters for unequal payload sets: checking only that the left side's
    // payloads occur on the right would accept a_only against ab.
    EXPECT_EQ(c.right == c.left, c.equal) << c.what << " (swapped)";
    EXPECT_EQ(c.left != c.right, !c.equal) << c.what;
  }
}

// Linux errno numbers (as glibc's <errno.h> defines them) and the code
// each maps to; every number in 0..126 not listed maps to UNKNOWN.
struct ErrnoRow {
  int number;
  // The macro's value from the headers in use, set beside the written number so that a mismatch
  // shows up as a failure of its own.
  int glibc_value;
  StatusCode code;
};
// The UNKNOWN rows at the end repeat the default, but they still have their numbers checked
// against the macros.
const ErrnoRow kErrnos[] = {
    {0, 0, StatusCode::kOk},
    {125, ECANCELED, StatusCode::kCancelled},
    {7, E2BIG, StatusCode::kInvalidArgument},
    {14, EFAULT, StatusCode::kInvalidArgument},
    {22, EINVAL, StatusCode::kInvalidArgument},
    {25, ENOTTY, StatusCode::kInvalidArgument},
    {29, ESPIPE, StatusCode::kInvalidArgument},
    {33, EDOM, StatusCode::kInvalidArgument},
    {36, ENAMETOOLONG, StatusCode::kInvalidArgument},
    {84, EILSEQ, StatusCode::kInvalidArgument},
    {88, ENOTSOCK, StatusCode::kInvalidArgument},
    {89, EDESTADDRREQ, StatusCode::kInvalidArgument},
    {91, EPROTOTYPE, StatusCode::kInvalidArgument},
    {92, ENOPROTOOPT, StatusCode::kInvalidArgument},
    {110, ETIMEDOUT, StatusCode::kDeadlineExceeded},
    {2, ENOENT, StatusCode::kNotFound},
    {3, ESRCH, StatusCode::kNotFound},
    {6, ENXIO, StatusCode::kNotFound},
    {19, ENODEV, StatusCode::kNotFound},
    {123, ENOMEDIUM, StatusCode::kNotFound},
    {17, EEXIST, StatusCode::kAlreadyExists},
    {76, ENOTUNIQ, StatusCode::kAlreadyExists},
    {99, EADDRNOTAVAIL, StatusCode::kAlreadyExists},
    {114, EALREADY, StatusCode::kAlreadyExists},
    {1, EPERM, StatusCode::kPermissionDenied},
    {13, EACCES, StatusCode::kPermissionDenied},
    {30, EROFS, StatusCode::kPermissionDenied},
    {126, ENOKEY, StatusCode::kPermissionDenied},
    {12, ENOMEM, StatusCode::kResourceExhausted},
    {23, ENFILE, StatusCode::kResourceExhausted},
    {24, EMFILE, StatusCode::kResourceExhausted},
    {28, ENOSPC, StatusCode::kResourceExhausted},
    {31, EMLINK, StatusCode::kResourceExhausted},
    {87, EUSERS, StatusCode::kResourceExhausted},
    {105, ENOBUFS, StatusCode::kResourceExhausted},
    {122, EDQUOT, StatusCode::kResourceExhausted},
    {9, EBADF, StatusCode::kFailedPrecondition},
    {10, ECHILD, StatusCode::kFailedPrecondition},
    {15, ENOTBLK, StatusCode::kFailedPrecondition},
    {16, EBUSY, StatusCode::kFailedPrecondition},
    {20, ENOTDIR, StatusCode::kFailedPrecondition},
    {21, EISDIR, StatusCode::kFailedPrecondition},
    {26, ETXTBSY, StatusCode::kFailedPrecondition},
    {32, EPIPE, StatusCode::kFailedPrecondition},
    {39, ENOTEMPTY, StatusCode::kFailedPrecondition},
    {49, EUNATCH, StatusCode::kFailedPrecondition},
    {77, EBADFD, StatusCode::kFailedPrecondition},
    {98, EADDRINUSE, StatusCode::kFailedPrecondition},
    {106, EISCONN, StatusCode::kFailedPrecondition},
    {107, ENOTCONN, StatusCode::kFailedPrecondition},
    {108, ESHUTDOWN, StatusCode::kFailedPrecondition},
    {120, EISNAM, StatusCode::kFailedPrecondition},
    {35, EDEADLK, StatusCode::kAborted},
    {116, ESTALE, StatusCode::kAborted},
    {27, EFBIG, StatusCode::kOutOfRange},
    {34, ERANGE, StatusCode::kOutOfRange},
    {44, ECHRNG, StatusCode::kOutOfRange},
    {75, EOVERFLOW, StatusCode::kOutOfRange},
    {18, EXDEV, StatusCode::kUnimplemented},
    {38, ENOSYS, StatusCode::kUnimplemented},
    {65, ENOPKG, StatusCode::kUnimplemented},
    {93, EPROTONOSUPPORT, StatusCode::kUnimplemented},
    {94, ESOCKTNOSUPPORT, StatusCode::kUnimplemented},
    {95, EOPNOTSUPP, StatusCode::kUnimplemented},
    {96, EPFNOSUPPORT, StatusCode::kUnimplemented},
    {97, EAFNOSUPPORT, StatusCode::kUnimplemented},
    {4, EINTR, StatusCode::kUnavailable},
    {11, EAGAIN, StatusCode::kUnavailable},
    {37, ENOLCK, StatusCode::kUnavailable},
    {64, ENONET, StatusCode::kUnavailable},
    {67, ENOLINK, StatusCode::kUnavailable},
    {70, ECOMM, StatusCode::kUnavailable},
    {100, ENETDOWN, StatusCode::kUnavailable},
    {101, ENETUNREACH, StatusCode::kUnavailable},
    {102, ENETRESET, StatusCode::kUnavailable},
    {103, ECONNABORTED, StatusCode::kUnavailable},
    {104, ECONNRESET, StatusCode::kUnavailable},
    {111, ECONNREFUSED, StatusCode::kUnavailable},
    {112, EHOSTDOWN, StatusCode::kUnavailable},
    {113, EHOSTUNREACH, StatusCode::kUnavailable},
    {5, EIO, StatusCode::kUnknown},
    {8, ENOEXEC, StatusCode::kUnknown},
    {40, ELOOP, StatusCode::kUnknown},
    {71, EPROTO, StatusCode::kUnknown},
    {74, EBADMSG, StatusCode::kUnknown},
    {90, EMSGSIZE, StatusCode::kUnknown},
    {115, EINPROGRESS, StatusCode::kUnknown},
};

TEST(ErrnoToStatusCode, MapsEveryLinuxNumber) {
  // One slot for each number from 0 to 126, the highest in the table, all starting as UNKNOWN. A
  // larger number in kErrnos needs a larger vector, because the rows index it unchecked.
  std::vector<StatusCode> expected(127, StatusCode::kUnknown);
  for (const ErrnoRow& row : kErrnos) {
    // The numbers above are the Linux ones on every architecture built.
    EXPECT_EQ(row.number, row.glibc_value);
    // If a number were listed twice, the later row would silently win.
    expected[static_cast<size_t>(row.number)] = row.code;
  }
  for (int e = 0; e < 127; ++e) {
    EXPECT_EQ(ErrnoToStatusCode(e), expected[static_cast<size_t>(e)])
        << e << " " << std::strerror(e);
  }
  // 127 is the first number past the vector. Negative and very large values must also give UNKNOWN
  // and not index outside a table.
  for (int e : {-1, 127, 128, 133, 4096, INT_MAX, INT_MIN}) {
    EXPECT_EQ(ErrnoToStatusCode(e), StatusCode::kUnknown) << e;
  }
}

TEST(ErrnoToStatus, AppendsGlibcsText) {
  // 200 and -5 are not errno numbers, so their text is strerror's generic one for unknown errors;
  // 0 takes the OK branch.
  for (int e : {ENOENT, EACCES, EIO, 0, 200, -5}) {
    SCOPED_TRACE(e);
    const Status s = ErrnoToStatus(e, "open");
    EXPECT_EQ(s.code(), ErrnoToStatusCode(e));
    if (e == 0) {
      EXPECT_TRUE(s.ok());  // an OK status drops the message
    } else {
      EXPECT_EQ(s.message(), std::string("open: ") + std::strerror(e));
    }
  }
  // The literal text relies on the "C" locale, in which a program runs until it calls setlocale.
  EXPECT_EQ(ErrnoToStatus(ENOENT, "open").ToString(),
            "NOT_FOUND: open: No such file or directory");
}

// Covers a null prefix, which reads as empty and leaves the text starting with a space, and a text
// that outlives its status. Failed expectations inside the child would not reach the parent, so
// the results are gathered in one bool and passed on as the exit code.
TEST(MakeCheckFailString, PrefixAndFullText) {
  // The texts are deliberately never freed, and this build's leak-check
  // interface does not hide them from the leak sanitizer: the checks run
  // in a child that ends with _exit, before any leak check.
  EXPECT_EXIT(
      {
        const Status ok;
        bool good = std::strcmp(status_internal::MakeCheckFailString(&ok, "x"),
                                "x (OK)") == 0;
        const Status nf = NotFoundError("m");
        good = good &&
               std::strcmp(status_internal::MakeCheckFailString(&nf, nullptr),
                           " (NOT_FOUND: m)") == 0;
        Status with_payload = InternalError("boom");
        with_payload.SetPayload("t", Cord("p"));
        const char* text =
            status_internal::MakeCheckFailString(&with_payload, "s.ok()");
        good =
            good && std::strcmp(text, "s.ok() (INTERNAL: boom [t='p'])") == 0;
        // The text outlives the status it was made from.
        with_payload = Status();
        good =
            good && std::strcmp(text, "s.ok() (INTERNAL: boom [t='p'])") == 0;
        if (!good) std::fprintf(stderr, "wrong text\n");
        _exit(good ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Returning nullopt for "plain" leaves that payload to the built-in escaping; anything else is
// wrapped in angle brackets. The answer goes into the status text unescaped, so a \x01 byte stays
// raw.
std::optional<std::string> QuotePrinter(std::string_view url,
                                        const Cord& payload) {
  if (url == "plain") return std::nullopt;
  return "<" + static_cast<std::string>(payload) + ">";
}
// Answers the same for every payload, so if the second installation took effect, "other" would
// appear in the text.
std::optional<std::string> OtherPrinter(std::string_view, const Cord&) {
  return std::string("other");
}

// The null check has to come before the first installation. A payload "a\x01" then prints as
// <a\x01> with the raw byte through QuotePrinter, but with a written-out \x01 escape where the
// printer declines. kWithNoExtraData leaves payloads out even with a printer installed.
TEST(StatusPayloadPrinter, FirstInstallationWins) {
  // In a child process: the hook is process-wide and cannot be reset.
  EXPECT_EXIT(
      {
        bool good = status_internal::GetStatusPayloadPrinter() == nullptr;
        status_internal::SetStatusPayloadPrinter(QuotePrinter);
        status_internal::SetStatusPayloadPrinter(OtherPrinter);
        good =
            good && status_internal::GetStatusPayloadPrinter() == &QuotePrinter;
        Status s = NotFoundError("m");
        s.SetPayload("t", Cord("a\x01"));
        good = good && s.ToString() == "NOT_FOUND: m [t='<a\x01>']";
        // A printer without an answer falls back to the escaped bytes.
        Status p = NotFoundError("m");
        p.SetPayload("plain", Cord("a\x01"));
        good = good && s.ToString(StatusToStringMode::kWithNoExtraData) ==
                           "NOT_FOUND: m";
        good = good && p.ToString() == "NOT_FOUND: m [plain='a\\x01']";
        _exit(good ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
