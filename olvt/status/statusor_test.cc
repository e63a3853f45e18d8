// StatusOr<T>: holding a value or an error through construction, copies,
// moves and assignments (a counting value type shows leaks and double
// destruction), the throwing value() and its BadStatusOrAccess texts, the
// OK-status misuse report, and the fatal dereference of an error (death
// tests with the exact raw-log text).

#include "olvt/status/statusor.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/log_severity.h"
#include "olvt/status/status.h"
#include "olvt/strings/cord.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// Counts live instances, so that a lost or doubled destruction shows.
struct Counted {
  static int live;
  int v;
  explicit Counted(int x) : v(x) { ++live; }
  Counted(const Counted& o) : v(o.v) { ++live; }
  Counted(Counted&& o) noexcept : v(o.v) {
    o.v = -1;
    ++live;
  }
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&& o) noexcept {
    v = o.v;
    o.v = -1;
    return *this;
  }
  ~Counted() { --live; }
  bool operator==(const Counted& o) const { return v == o.v; }
};
int Counted::live = 0;

TEST(StatusOr, HoldsAValueOrAnError) {
  StatusOr<int> five = 5;
  EXPECT_TRUE(five.ok());
  EXPECT_TRUE(five.status().ok());
  EXPECT_EQ(*five, 5);
  EXPECT_EQ(five.value(), 5);
  EXPECT_EQ(five.value_or(7), 5);

  StatusOr<int> error = NotFoundError("x");
  EXPECT_FALSE(error.ok());
  EXPECT_EQ(error.status(), NotFoundError("x"));
  EXPECT_EQ(error.value_or(7), 7);

  StatusOr<int> defaulted;
  EXPECT_EQ(defaulted.status(), Status(StatusCode::kUnknown, ""));

  StatusOr<std::string> text(std::in_place, 3, 'a');
  EXPECT_EQ(*text, "aaa");
  EXPECT_EQ(text->size(), 3u);
  StatusOr<std::string> from_literal = "abc";
  EXPECT_EQ(*from_literal, "abc");
  EXPECT_EQ(std::move(from_literal).value(), "abc");

  StatusOr<std::unique_ptr<int>> owner = std::make_unique<int>(4);
  StatusOr<std::unique_ptr<int>> taken = std::move(owner);
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(**taken, 4);
  std::unique_ptr<int> out = std::move(taken).value();
  EXPECT_EQ(*out, 4);
}

TEST(StatusOr, CopiesMovesAndAssignmentsKeepValuesBalanced) {
  Counted::live = 0;
  {
    using SO = StatusOr<Counted>;
    const SO value_1(std::in_place, 1);
    const SO value_2(std::in_place, 2);
    const SO error_a = AbortedError("a");
    const SO error_b = DataLossError("b");
    // Every transition of assignment: value/error to value/error.
    const SO* sources[] = {&value_1, &value_2, &error_a, &error_b};
    for (const SO* from : sources) {
      for (const SO* to : sources) {
        SO copy_target = *to;
        copy_target = *from;
        EXPECT_EQ(copy_target, *from);
        SO move_target = *to;
        SO moved = *from;
        move_target = std::move(moved);
        EXPECT_EQ(move_target, *from);
        SO constructed(std::move(move_target));
        EXPECT_EQ(constructed, *from);
        // A moved-from error reads as the moved-from status.
        if (!from->ok()) {
          EXPECT_EQ(move_target.status().message(),
                    "Status accessed after move.");
        }
      }
    }
    SO s = AbortedError("a");
    s = Counted(9);
    EXPECT_EQ(s->v, 9);
    s = UnavailableError("u");
    EXPECT_FALSE(s.ok());
    s.emplace(3);
    EXPECT_EQ(s->v, 3);
    s.emplace(4);
    EXPECT_EQ(s->v, 4);
    SO& alias = s;
    s = alias;
    s = std::move(alias);
    EXPECT_EQ(s->v, 4);
    EXPECT_EQ(Counted::live, 3);  // value_1, value_2 and s
    // A throwing constructor in emplace leaves an error, not an OK
    // StatusOr without a value.
    struct Throws {
      explicit Throws(int) { throw 1; }
    };
    StatusOr<Throws> t = AbortedError("a");
    EXPECT_THROW(t.emplace(0), int);
    EXPECT_FALSE(t.ok());
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(StatusOr, ValueOfAnErrorThrowsWithTheStatusText) {
  StatusOr<int> error = NotFoundError("x");
  try {
    (void)error.value();
    FAIL() << "no exception";
  } catch (const BadStatusOrAccess& e) {
    EXPECT_STREQ(e.what(), "Bad StatusOr access: NOT_FOUND: x");
    EXPECT_EQ(e.status(), NotFoundError("x"));
  }
  // The error keeps its payloads, and what() lists them.
  Status with_payload = FailedPreconditionError("y");
  with_payload.SetPayload("type.test/p", Cord("v\x01"));
  const StatusOr<std::string> carrying = with_payload;
  try {
    (void)carrying.value();
    FAIL() << "no exception";
  } catch (const BadStatusOrAccess& e) {
    EXPECT_STREQ(e.what(),
                 "Bad StatusOr access: FAILED_PRECONDITION: y "
                 "[type.test/p='v\\x01']");
    EXPECT_EQ(*e.status().GetPayload("type.test/p"), "v\x01");
  }
  // Every value() overload throws.
  EXPECT_THROW((void)StatusOr<int>(AbortedError("")).value(),
               BadStatusOrAccess);
  const StatusOr<int> const_error = AbortedError("");
  EXPECT_THROW((void)const_error.value(), BadStatusOrAccess);
  EXPECT_THROW((void)std::move(const_error).value(), BadStatusOrAccess);
}

TEST(BadStatusOrAccess, CopiesAndMovesRebuildTheSameText) {
  const BadStatusOrAccess original(CancelledError("c"));
  const char* first = original.what();
  EXPECT_STREQ(first, "Bad StatusOr access: CANCELLED: c");
  EXPECT_EQ(original.what(), first);  // built once

  BadStatusOrAccess copy(original);
  EXPECT_STREQ(copy.what(), first);
  EXPECT_NE(copy.what(), first);  // its own text

  BadStatusOrAccess moved(std::move(copy));
  EXPECT_STREQ(moved.what(), first);
  EXPECT_EQ(copy.status().code(), StatusCode::kInternal);
  EXPECT_EQ(copy.status().message(), "Status accessed after move.");

  BadStatusOrAccess assigned(UnknownError("u"));
  assigned = original;
  EXPECT_STREQ(assigned.what(), first);
  EXPECT_EQ(assigned.status(), original.status());
  BadStatusOrAccess fresh(UnknownError("u"));
  (void)fresh.what();  // built for the old status, then replaced
  fresh = original;
  EXPECT_STREQ(fresh.what(), first);

  BadStatusOrAccess move_assigned(UnknownError("u"));
  BadStatusOrAccess source(OutOfRangeError("r"));
  move_assigned = std::move(source);
  EXPECT_STREQ(move_assigned.what(), "Bad StatusOr access: OUT_OF_RANGE: r");
  EXPECT_EQ(source.status().message(), "Status accessed after move.");

  const BadStatusOrAccess of_ok{Status()};
  EXPECT_STREQ(of_ok.what(), "Bad StatusOr access: OK");
}

struct Report {
  LogSeverity severity;
  std::string file;
  int line;
  std::string message;
};
std::vector<Report>* reports = nullptr;
void RecordReport(LogSeverity severity, const char* file, int line,
                  const std::string& message) {
  reports->push_back({severity, file, line, message});
}

TEST(StatusOr, AnOkStatusBecomesAnInternalErrorAndIsReported) {
  // The default report is one raw-log line on standard error.
  EXPECT_EXIT(
      {
        StatusOr<int> s = Status();
        _exit(s.status() ==
                      InternalError("An OK status is not a valid constructor "
                                    "argument to StatusOr<T>")
                  ? 0
                  : 1);
      },
      ::testing::ExitedWithCode(0),
      "^\\[olvt/status/statusor : 77\\] RAW: An OK status is not a valid "
      "constructor argument to StatusOr<T>\n$");
  // Through an installed hook (process-wide, hence in a child): one ERROR
  // report per misuse, whether by construction or assignment.
  EXPECT_EXIT(
      {
        std::vector<Report> seen;
        reports = &seen;
        raw_log_internal::RegisterInternalLogFunction(RecordReport);
        StatusOr<std::string> s = OkStatus();
        bool good = IsInternal(s.status()) &&
                    s.status().message() ==
                        "An OK status is not a valid constructor argument to "
                        "StatusOr<T>";
        good = good && seen.size() == 1 &&
               seen[0].severity == LogSeverity::kError &&
               seen[0].file == "olvt/status/statusor" && seen[0].line == 77 &&
               seen[0].message == s.status().message();
        StatusOr<int> t = 1;
        t = Status();
        good = good && !t.ok() && seen.size() == 2;
        _exit(good ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A value that owns a status and, through `next`, another StatusOr of its
// own type, so that an argument can be a reference into the value that the
// call replaces.
struct Node;
using NodeOr = StatusOr<Node>;
struct Node {
  Node() = default;
  explicit Node(std::string_view t) : text(t) {}
  std::string text;
  Status note;
  std::shared_ptr<NodeOr> next;
};

std::string Describe(const NodeOr& n) {
  if (!n.ok()) return "error " + n.status().ToString();
  return "value " + n->text + " / " + n->note.ToString() + " / " +
         (n->next == nullptr ? std::string("-") : Describe(*n->next));
}

// Holds "outer" with a note and a `next` that holds either an error or a
// value of its own.
NodeOr MakeTarget(bool next_holds_value) {
  Node inner("inner text of some length");
  inner.note = DataLossError("inner note");
  Node outer("outer text of some length");
  outer.note = InternalError("outer note");
  outer.note.SetPayload("type.url/a", olvt::Cord("payload"));
  outer.next = next_holds_value
                   ? std::make_shared<NodeOr>(std::move(inner))
                   : std::make_shared<NodeOr>(NotFoundError("inner error"));
  return NodeOr(std::move(outer));
}

// Each call takes an argument that is either a reference into the target's
// own value (alias) or a copy of that argument made beforehand; the oracle
// is the copy, so the two results must agree (and, under AddressSanitizer,
// the aliasing call must not read the value it has just destroyed).
TEST(StatusOr, ArgumentsReferringIntoTheHeldValueActAsCopies) {
  struct Case {
    const char* name;
    void (*call)(NodeOr& target, bool alias);
  };
  const Case kCases[] = {
      {"emplace from the held value",
       [](NodeOr& t, bool alias) {
         const Node copy = *t;
         t.emplace(alias ? *t : copy);
       }},
      {"emplace from a view of the held text",
       [](NodeOr& t, bool alias) {
         const std::string copy = t->text;
         t.emplace(std::string_view(alias ? t->text : copy).substr(6));
       }},
      {"emplace from a view of the error's message",
       [](NodeOr& t, bool alias) {
         t = InternalError("an error message that is not short");
         const std::string copy(t.status().message());
         t.emplace(alias ? t.status().message() : std::string_view(copy));
       }},
      {"assign a held status",
       [](NodeOr& t, bool alias) {
         const Status copy = t->note;
         t = alias ? t->note : copy;
       }},
      {"move-assign a held status",
       [](NodeOr& t, bool alias) {
         Status copy = t->note;
         t = std::move(alias ? t->note : copy);
       }},
      {"assign a held StatusOr",
       [](NodeOr& t, bool alias) {
         const NodeOr copy = *t->next;
         t = alias ? *t->next : copy;
       }},
      {"move-assign a held StatusOr",
       [](NodeOr& t, bool alias) {
         NodeOr copy = *t->next;
         t = std::move(alias ? *t->next : copy);
       }},
  };
  for (const Case& c : kCases) {
    for (const bool next_holds_value : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (next_holds_value
                                              ? ", next holds a value"
                                              : ", next holds an error"));
      NodeOr aliased = MakeTarget(next_holds_value);
      NodeOr copied = MakeTarget(next_holds_value);
      c.call(aliased, true);
      c.call(copied, false);
      EXPECT_EQ(Describe(aliased), Describe(copied));
    }
  }
}

TEST(StatusOrDeathTest, DereferencingAnErrorIsFatal) {
  EXPECT_DEATH(
      {
        StatusOr<int> s = NotFoundError("x");
        (void)*s;
      },
      "^\\[olvt/status/statusor : 89\\] RAW: Attempting to fetch value "
      "instead of handling error NOT_FOUND: x\n");
  EXPECT_DEATH(
      {
        Status e = InternalError("i");
        e.SetPayload("u", Cord("p"));
        StatusOr<std::string> s = e;
        (void)s->size();
      },
      "^\\[olvt/status/statusor : 89\\] RAW: Attempting to fetch value "
      "instead of handling error INTERNAL: i \\[u='p'\\]\n");
  // A moved-from error reads as the moved-from status.
  EXPECT_DEATH(
      {
        StatusOr<int> s = CancelledError("");
        StatusOr<int> t = std::move(s);
        (void)*s;
      },
      "^\\[olvt/status/statusor : 89\\] RAW: Attempting to fetch value "
      "instead of handling error INTERNAL: \n");
}

TEST(StatusOrDeathTest, AnInstalledHookThatReturnsStillEndsTheProcess) {
  // The hook prints every argument it receives.
  EXPECT_DEATH(
      {
        raw_log_internal::RegisterInternalLogFunction(
            [](LogSeverity severity, const char* file, int line,
               const std::string& m) {
              fprintf(stderr, "hook: %d %s %d %s\n", static_cast<int>(severity),
                      file, line, m.c_str());
            });
        StatusOr<int> s = AbortedError("a");
        (void)*s;
      },
      // Not anchored at the end: an emulator may report the abort after it.
      "^hook: 3 olvt/status/statusor 89 Attempting to fetch value instead of "
      "handling error ABORTED: a\n");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
