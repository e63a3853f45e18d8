// Exception safety of Status, StatusOr and BadStatusOrAccess: each call is
// swept over every allocation it makes (failing once, and failing from
// then on) and over every operation of a throwing element, and after each
// failure every object the call touched is checked against its state
// before the call (or, once the call completes, against the same call run
// on fresh objects), copied, compared and destroyed without a leak.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/exception_safety.h"
#include "olvt/status/status.h"
#include "olvt/status/statusor.h"
#include "olvt/strings/cord.h"
#include "olvt/strings/testing/no_cord_sampling.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// The payloads are Cords: a sampled one would allocate at a point of its
// own, and once per process the queue of sampled Cords, which a heap check
// counts as a leak.
const auto* const kNoSampling = cord_internal::NoCordSampling::Install();

using base_internal::FailureMode;
using base_internal::FailureModeName;
using base_internal::FailureRun;
using base_internal::kFailureModes;
using base_internal::RunWithFailingAllocation;
using base_internal::RunWithFailure;
using base_internal::ScopedFailingAllocation;
using base_internal::ScopedHeapCheck;
using base_internal::ScopedThrowCountdown;
using base_internal::SweepFailurePoints;
using base_internal::TestException;
using base_internal::Thrower;

// A payload too long for the Cord's inline bytes, so that making it
// allocates.
std::string LongText(char c) { return std::string(100, c); }

std::string Text(const Status& s) {
  return s.ToString(StatusToStringMode::kWithEverything);
}

// Uses a status as a caller would after the call: copies, compares, reads
// its payloads and changes a copy.
void Exercise(const Status& s) {
  Status copy = s;
  EXPECT_EQ(copy, s);
  EXPECT_EQ(Text(copy), Text(s));
  int payloads = 0;
  s.ForEachPayload([&](std::string_view, const Cord&) { ++payloads; });
  copy.SetPayload("type.example/after", Cord("z"));
  if (!s.ok()) {
    EXPECT_NE(copy, s);
  }
  Status moved = std::move(copy);
  EXPECT_EQ(moved.GetPayload("type.example/after").has_value(), !s.ok());
  (void)payloads;
}

// Two statuses, often sharing one representation, and a call that changes
// or reads the second. `a` is never touched by the call, so it must come
// out as it went in.
struct StatusCase {
  const char* name;
  std::function<void(Status& a, Status& b)> setup;
  std::function<void(Status& b)> call;
};

void SharedError(Status& a, Status& b) {
  a = NotFoundError("no such user");
  a.SetPayload("type.example/id", Cord(LongText('i')));
  b = a;
}

const StatusCase kStatusCases[] = {
    {"SetPayload of a new URL on a shared status", SharedError,
     [](Status& b) { b.SetPayload("type.example/url", Cord("v")); }},
    {"SetPayload replacing a payload of a shared status", SharedError,
     [](Status& b) { b.SetPayload("type.example/id", Cord(LongText('r'))); }},
    {"SetPayload on a shared error without a message",
     [](Status& a, Status& b) {
       a = NotFoundError("");
       b = a;
     },
     [](Status& b) { b.SetPayload("type.example/url", Cord("v")); }},
    {"SetPayload growing the payloads of a private status",
     [](Status& a, Status& b) {
       a = AbortedError("other");
       b = InternalError("private");
       b.SetPayload("type.example/first", Cord("1"));
     },
     [](Status& b) {
       b.SetPayload("type.example/a-type-url-longer-than-the-inline-text",
                    Cord(LongText('p')));
     }},
    {"SetPayload of the first payload of a private status",
     [](Status& a, Status& b) {
       a = AbortedError("other");
       b = InternalError("private");
     },
     [](Status& b) { b.SetPayload("type.example/first", Cord("1")); }},
    {"ErasePayload on a shared status",
     [](Status& a, Status& b) {
       SharedError(a, b);
       a.SetPayload("type.example/second", Cord("2"));
       b = a;
     },
     [](Status& b) { EXPECT_TRUE(b.ErasePayload("type.example/id")); }},
    {"ErasePayload of the last payload of a shared error without a message",
     [](Status& a, Status& b) {
       a = CancelledError("");
       a.SetPayload("type.example/id", Cord("1"));
       b = a;
     },
     [](Status& b) { EXPECT_TRUE(b.ErasePayload("type.example/id")); }},
    {"ForEachPayload with a visitor that changes the visited status",
     SharedError,
     [](Status& b) {
       b.ForEachPayload([&b](std::string_view, const Cord&) {
         b.SetPayload("type.example/from-visitor", Cord(LongText('f')));
       });
     }},
    {"ToString with payloads", SharedError,
     [](Status& b) { EXPECT_FALSE(b.ToString().empty()); }},
    {"assignment of a new error with a message", SharedError,
     [](Status& b) { b = UnavailableError("the service is not there now"); }},
    {"assignment of ErrnoToStatus", SharedError,
     [](Status& b) { b = ErrnoToStatus(ENOENT, "open"); }},
};

TEST(StatusExceptionSafety, EveryAllocationOfEveryCallFails) {
  for (const StatusCase& c : kStatusCases) {
    // The same call on fresh objects, unarmed: the result once the call
    // completes. It also makes the process-lifetime data exist before any
    // heap is counted.
    Status expected_a, expected_b;
    c.setup(expected_a, expected_b);
    c.call(expected_b);
    for (FailureMode mode : kFailureModes) {
      SCOPED_TRACE(std::string(c.name) + ", failing " + FailureModeName(mode));
      const long points = SweepFailurePoints([&](long k) {
        SCOPED_TRACE(k);
        ScopedHeapCheck heap;
        bool completed = false;
        {
          Status a, b;
          c.setup(a, b);
          Status before_a, before_b;
          c.setup(before_a, before_b);
          const std::string text_a = Text(a), text_b = Text(b);
          bool threw = false;
          {
            const FailureRun run =
                RunWithFailingAllocation(k, mode, [&] { c.call(b); });
            threw = run.threw;
            completed = run.completed;
          }
          EXPECT_EQ(Text(a), text_a);
          EXPECT_EQ(a, before_a);
          if (threw) {
            EXPECT_EQ(Text(b), text_b);
            EXPECT_EQ(b, before_b);
          } else {
            EXPECT_EQ(b, expected_b);
          }
          Exercise(a);
          Exercise(b);
        }
        EXPECT_EQ(heap.leaked_blocks(), 0);
        return completed;
      });
      EXPECT_GT(points, 0);
    }
  }
}

// The check-failure text is kept on purpose once it is complete, and this
// build's leak-check interface does not hide it from the leak sanitizer:
// the sweep runs in a child that ends with _exit, before any leak check.
TEST(StatusExceptionSafety, CheckFailStringLeaksNothingWhenItFails) {
  EXPECT_EXIT(
      {
        Status s;
        Status unused;
        SharedError(s, unused);
        const std::string expected = "s.ok() (" + Text(s) + ")";
        bool good = true;
        for (FailureMode mode : kFailureModes) {
          SweepFailurePoints([&](long k) {
            ScopedHeapCheck heap;
            const char* text = nullptr;
            bool threw = false;
            bool completed = false;
            {
              const FailureRun run = RunWithFailingAllocation(k, mode, [&] {
                text = status_internal::MakeCheckFailString(&s, "s.ok()");
              });
              threw = run.threw;
              completed = run.completed;
            }
            good = good && (threw ? heap.leaked_blocks() == 0
                                  : text != nullptr && text == expected);
            return completed;
          });
        }
        std::fflush(nullptr);
        _exit(good ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(StatusExceptionSafety, ForEachPayloadWithAThrowingVisitor) {
  struct Row {
    const char* name;
    bool changes_status;  // the visitor sets a payload before it throws
    int throw_at;         // on which visit
  };
  const Row rows[] = {{"first visit", false, 0},
                      {"second visit", false, 1},
                      {"after changing the status", true, 0},
                      {"after changing the status twice", true, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedHeapCheck heap;
    {
      Status a, b;
      SharedError(a, b);
      b.SetPayload("type.example/second", Cord("2"));
      Status before_a, before_b;
      SharedError(before_a, before_b);
      before_b.SetPayload("type.example/second", Cord("2"));
      int visits = 0;
      EXPECT_THROW(b.ForEachPayload([&](std::string_view, const Cord&) {
        if (row.changes_status) {
          b.SetPayload("type.example/from-visitor", Cord(LongText('v')));
        }
        if (visits++ == row.throw_at) throw TestException();
      }),
                   TestException);
      EXPECT_EQ(a, before_a);
      if (!row.changes_status) {
        EXPECT_EQ(b, before_b);
      }
      EXPECT_EQ(b.GetPayload("type.example/from-visitor").has_value(),
                row.changes_status);
      Exercise(a);
      Exercise(b);
    }
    EXPECT_EQ(heap.leaked_blocks(), 0);
  }
}

// A StatusOr<std::string> with a value or an error, and a call on it.
// Where the standard counterpart (std::optional) keeps its state on a
// throw, `strong` asks for it; otherwise the StatusOr must be valid.
struct StatusOrCase {
  const char* name;
  bool starts_with_value;
  bool strong;
  std::function<void(StatusOr<std::string>& s)> call;
};

const StatusOrCase kStatusOrCases[] = {
    {"assignment of an OK status (a misuse) over a value", true, true,
     [](StatusOr<std::string>& s) {
       const Status ok;
       s = ok;
     }},
    {"assignment of a moved OK status over a value", true, true,
     [](StatusOr<std::string>& s) { s = OkStatus(); }},
    {"assignment of an OK status over an error", false, true,
     [](StatusOr<std::string>& s) { s = OkStatus(); }},
    {"assignment of an error with a message over a value", true, true,
     [](StatusOr<std::string>& s) { s = NotFoundError("no such entry"); }},
    {"assignment of a value over a value", true, true,
     [](StatusOr<std::string>& s) { s = LongText('n'); }},
    {"assignment of a value over an error", false, true,
     [](StatusOr<std::string>& s) { s = LongText('n'); }},
    {"copy assignment of a StatusOr with a value", true, true,
     [](StatusOr<std::string>& s) {
       const StatusOr<std::string> other(LongText('c'));
       s = other;
     }},
    {"emplace over a value", true, true,
     [](StatusOr<std::string>& s) { s.emplace(200, 'e'); }},
    {"emplace over an error", false, true,
     [](StatusOr<std::string>& s) { s.emplace(200, 'e'); }},
    {"copy construction", true, true,
     [](StatusOr<std::string>& s) {
       StatusOr<std::string> copy(s);
       EXPECT_EQ(copy, s);
     }},
    {"value of an error", false, true,
     [](StatusOr<std::string>& s) {
       try {
         (void)s.value();
       } catch (const BadStatusOrAccess& e) {
         EXPECT_NE(e.what(), nullptr);
         EXPECT_EQ(e.status(), s.status());
       }
     }},
};

StatusOr<std::string> MakeStatusOr(bool with_value) {
  if (with_value) return LongText('x');
  Status error = DataLossError("the entry is damaged");
  error.SetPayload("type.example/where", Cord("block 7"));
  return error;
}

void Exercise(const StatusOr<std::string>& s) {
  StatusOr<std::string> copy = s;
  EXPECT_EQ(copy, s);
  if (s.ok()) {
    EXPECT_EQ(*copy, *s);
  } else {
    EXPECT_FALSE(s.status().ok());
  }
  copy = std::string("after");
  EXPECT_EQ(copy.value_or("no"), "after");
}

TEST(StatusOrExceptionSafety, EveryAllocationOfEveryCallFails) {
  for (const StatusOrCase& c : kStatusOrCases) {
    StatusOr<std::string> expected = MakeStatusOr(c.starts_with_value);
    c.call(expected);
    for (FailureMode mode : kFailureModes) {
      SCOPED_TRACE(std::string(c.name) + ", failing " + FailureModeName(mode));
      SweepFailurePoints([&](long k) {
        SCOPED_TRACE(k);
        ScopedHeapCheck heap;
        bool completed = false;
        {
          StatusOr<std::string> s = MakeStatusOr(c.starts_with_value);
          const StatusOr<std::string> before =
              MakeStatusOr(c.starts_with_value);
          bool threw = false;
          {
            const FailureRun run =
                RunWithFailingAllocation(k, mode, [&] { c.call(s); });
            threw = run.threw;
            completed = run.completed;
          }
          if (threw && c.strong) {
            EXPECT_EQ(s, before);
          } else if (!threw) {
            EXPECT_EQ(s, expected);
          }
          Exercise(s);
        }
        EXPECT_EQ(heap.leaked_blocks(), 0);
        return completed;
      });
    }
  }
}

// A value that can be neither moved nor copied: emplace makes it in place.
struct Pinned {
  explicit Pinned(int v) : t(v) {}
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
  Thrower t;
};

// Every operation of the element throws in turn; after each throw the
// StatusOr holds a value it can read, or an error, and no element is
// alive that it does not hold.
TEST(StatusOrExceptionSafety, EveryOperationOfTheElementThrows) {
  struct Row {
    const char* name;
    bool starts_with_value;
    std::function<void(StatusOr<Thrower>& s)> call;
    int after = 2;  // the value once the call completes
  };
  const Row rows[] = {
      {"emplace over a value", true,
       [](StatusOr<Thrower>& s) { s.emplace(2); }},
      {"emplace over an error", false,
       [](StatusOr<Thrower>& s) { s.emplace(2); }},
      {"assignment of a value over a value", true,
       [](StatusOr<Thrower>& s) { s = Thrower(2); }},
      {"assignment of a value over an error", false,
       [](StatusOr<Thrower>& s) { s = Thrower(2); }},
      {"copy assignment", true,
       [](StatusOr<Thrower>& s) {
         const StatusOr<Thrower> other(std::in_place, 2);
         s = other;
       }},
      {"move assignment over an error", false,
       [](StatusOr<Thrower>& s) {
         StatusOr<Thrower> other(std::in_place, 2);
         s = std::move(other);
       }},
      {"copy construction", true,
       [](StatusOr<Thrower>& s) { StatusOr<Thrower> copy(s); }, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SweepFailurePoints([&](long k) {
      SCOPED_TRACE(k);
      const long live = Thrower::live();
      bool completed = false;
      {
        StatusOr<Thrower> s = row.starts_with_value
                                  ? StatusOr<Thrower>(std::in_place, 1)
                                  : StatusOr<Thrower>(AbortedError("none"));
        const FailureRun run = RunWithFailure<ScopedThrowCountdown>(
            [&] { row.call(s); }, k, base_internal::kThrowOnAll);
        completed = run.completed;
        EXPECT_EQ(Thrower::live(), live + (s.ok() ? 1 : 0));
        if (s.ok()) {
          EXPECT_GE(s->value(), 1);
        }
        if (completed) {
          EXPECT_EQ(s->value(), row.after);
        }
      }
      EXPECT_EQ(Thrower::live(), live);
      return completed;
    });
  }
  // A type that cannot move is made in place, once the old value is gone.
  for (bool starts_with_value : {true, false}) {
    SweepFailurePoints([&](long k) {
      const long live = Thrower::live();
      bool completed = false;
      {
        StatusOr<Pinned> s = starts_with_value
                                 ? StatusOr<Pinned>(std::in_place, 1)
                                 : StatusOr<Pinned>(AbortedError("none"));
        const FailureRun run = RunWithFailure<ScopedThrowCountdown>(
            [&] { s.emplace(2); }, k, base_internal::kThrowOnAll);
        if (run.threw) {
          EXPECT_FALSE(s.ok());
        }
        completed = run.completed;
        EXPECT_EQ(Thrower::live(), live + (s.ok() ? 1 : 0));
        if (completed) {
          EXPECT_EQ(s->t.value(), 2);
        }
      }
      EXPECT_EQ(Thrower::live(), live);
      return completed;
    });
  }
}

// The text of an exception about `status`, as what() builds it.
std::string FullWhat(const Status& status) {
  return "Bad StatusOr access: " + status.ToString();
}

Status ErrorWithPayload() {
  Status s = NotFoundError("no such user");
  s.SetPayload("type.example/id", Cord(LongText('i')));
  return s;
}

// what() cannot throw: when its text cannot be built it gives a fixed
// text, and later calls return at once with the same.
TEST(BadStatusOrAccessExceptionSafety, WhatReturnsWhenItsTextCannotBeBuilt) {
  const std::string full = FullWhat(ErrorWithPayload());
  for (FailureMode mode : kFailureModes) {
    SCOPED_TRACE(FailureModeName(mode));
    SweepFailurePoints([&](long k) {
      SCOPED_TRACE(k);
      ScopedHeapCheck heap;
      bool completed = false;
      {
        const BadStatusOrAccess e(ErrorWithPayload());
        // what() is noexcept, so the run never throws: a failure it meets
        // gives the fixed text.
        const char* what = nullptr;
        const FailureRun run =
            RunWithFailingAllocation(k, mode, [&] { what = e.what(); });
        completed = run.completed;
        const std::string first = what;
        EXPECT_EQ(first, completed ? full : "Bad StatusOr access");
        EXPECT_EQ(std::string(e.what()), first);
        EXPECT_EQ(e.status(), ErrorWithPayload());
        const BadStatusOrAccess copy(e);
        EXPECT_EQ(std::string(copy.what()), full);
      }
      EXPECT_EQ(heap.leaked_blocks(), 0);
      return completed;
    });
  }
}

// Assignment from an exception whose text is not built yet.
TEST(BadStatusOrAccessExceptionSafety, AssignmentUnderFailingAllocation) {
  const std::string full = FullWhat(ErrorWithPayload());
  for (bool move : {false, true}) {
    for (FailureMode mode : kFailureModes) {
      SCOPED_TRACE(std::string(move ? "move" : "copy") + ", failing " +
                   FailureModeName(mode));
      SweepFailurePoints([&](long k) {
        SCOPED_TRACE(k);
        ScopedHeapCheck heap;
        bool completed = false;
        {
          BadStatusOrAccess dst(InternalError("the old error"));
          BadStatusOrAccess src(ErrorWithPayload());
          bool threw = false;
          {
            const FailureRun run = RunWithFailingAllocation(k, mode, [&] {
              if (move) {
                dst = std::move(src);
              } else {
                dst = src;
              }
            });
            threw = run.threw;
            completed = run.completed;
          }
          if (threw) {
            EXPECT_EQ(dst.status(), InternalError("the old error"));
            EXPECT_EQ(std::string(dst.what()),
                      FullWhat(InternalError("the old error")));
          } else {
            EXPECT_EQ(dst.status(), ErrorWithPayload());
            // Built afresh from the status taken, whatever was copied.
            EXPECT_EQ(std::string(dst.what()), full);
          }
          // The source's word is done, and its text readable (a moved
          // source may have given its text away).
          const std::string src_what = src.what();
          if (!move) {
            EXPECT_TRUE(src_what == full || src_what == "Bad StatusOr access");
            EXPECT_EQ(src.status(), ErrorWithPayload());
          }
        }
        EXPECT_EQ(heap.leaked_blocks(), 0);
        return completed;
      });
    }
  }
}

TEST(StatusOrExceptionSafetyDeathTest, FetchingAnErrorEndsEvenWithoutMemory) {
  const StatusOr<std::string> s = MakeStatusOr(false);
  EXPECT_DEATH(
      {
        ScopedFailingAllocation fail(0, FailureMode::kFromThen);
        (void)*s;
      },
      "Attempting to fetch value instead of handling error");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
