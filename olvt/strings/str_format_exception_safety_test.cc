// Exception safety of the formatter and the text calls beside it: each call
// is swept over every allocation it makes (failing once, and failing from
// then on) and over every throw of a user's code (a conversion, a raw
// sink's write, a split predicate), and the exception must reach the
// caller. After a throw the destination is checked: unchanged where the
// call promises all or nothing (a std::string destination or result), or
// else holding a prefix of the complete text (a raw sink, a stream, a FILE,
// a buffer, which receive text as it comes). Once the call completes, the
// destination must equal that of the same call run unarmed; nothing may
// leak either way.

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/exception_safety.h"
#include "olvt/strings/str_cat.h"
#include "olvt/strings/str_format.h"
#include "olvt/strings/str_join.h"
#include "olvt/strings/str_replace.h"
#include "olvt/strings/str_split.h"
#include "olvt/strings/substitute.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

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

// Every user callback below counts as one operation of the countdown; it
// throws TestException when its turn comes.
void UserCode() { base_internal::MaybeThrow(base_internal::kThrowOnCopy); }

// Text longer than the formatter's 1024-byte buffer, and text longer than
// any string's inline bytes.
const std::string& Long() {
  static const std::string* const text = new std::string(1500, 'L');
  return *text;
}
const std::string& Medium() {
  static const std::string* const text =
      new std::string("a text well past the inline bytes of a string");
  return *text;
}

// A user type printed by OlvtFormatConvert: `pieces` runs of 400 bytes,
// each written after a callback that may throw, so that a throw comes with
// text already buffered or already passed to the raw sink.
struct Widget {
  int pieces;
};
FormatConvertResult<FormatConversionCharSet::kString |
                    FormatConversionCharSet::v>
OlvtFormatConvert(const Widget& w, const FormatConversionSpec&,
                  FormatSink* sink) {
  for (int i = 0; i < w.pieces; ++i) {
    UserCode();
    sink->Append(400, static_cast<char>('a' + i % 26));
  }
  return {true};
}

// A user type printed by OlvtStringify, with a callback that may throw.
struct Gadget {
  int n;
};
void OlvtStringify(strings_internal::StringifySink& sink, const Gadget& g) {
  UserCode();
  sink.Append(static_cast<size_t>(g.n), 'g');
}

// A user raw sink: each write may throw, then appends to the text (which
// may fail to grow).
struct UserSink {
  std::string* text;
};
void OlvtFormatFlush(UserSink* sink, std::string_view v) {
  UserCode();
  sink->text->append(v.data(), v.size());
}

// A stream buffer that appends to a string and may throw on each write.
class StringStreamBuf : public std::streambuf {
 public:
  explicit StringStreamBuf(std::string* text) : text_(text) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    UserCode();
    text_->append(s, static_cast<size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
    UserCode();
    text_->push_back(traits_type::to_char_type(c));
    return c;
  }

 private:
  std::string* text_;
};

// A piece of a join that converts to a view through a callback.
struct Piece {
  std::string_view text;
  operator std::string_view() const {  // NOLINT: converts for the join
    UserCode();
    return text;
  }
};

// Where a call leaves what it made: the destination string, a FILE and a
// character buffer, whose contents the check adds to the destination.
struct Env {
  std::string* dst;
  std::FILE* file;
  char* buffer;
  size_t buffer_size;
};

// What a throw leaves: kUnchanged, the destination as it was; kPrefix, the
// destination's start followed by a prefix of what the call would add.
enum class AfterThrow { kUnchanged, kPrefix };

struct Case {
  const char* name;
  AfterThrow after_throw;
  std::string start;  // the destination before the call
  std::function<void(const Env&)> call;
};

constexpr size_t kBufferSize = 64;

const std::vector<Case>& Cases() {
  static const std::vector<Case>* const cases = new std::vector<Case>{
      // The formatter into a std::string: all or nothing.
      {"StrFormat of long text", AfterThrow::kUnchanged, "",
       [](const Env& e) { *e.dst = StrFormat("%s|%d", Long(), 12345); }},
      {"StrFormat of a user type", AfterThrow::kUnchanged, "",
       [](const Env& e) { *e.dst = StrFormat("<%v>%s", Widget{4}, Medium()); }},
      {"StrFormat of a stringified type", AfterThrow::kUnchanged, "",
       [](const Env& e) { *e.dst = StrFormat("%v|%d", Gadget{40}, 7); }},
      {"StrAppendFormat outgrowing the buffer", AfterThrow::kUnchanged,
       std::string(50, 'd'),
       [](const Env& e) {
         StrAppendFormat(e.dst, "%s|%d", std::string(1500, 'L'), 12345);
       }},
      {"StrAppendFormat outgrowing the buffer into an empty string",
       AfterThrow::kUnchanged, "",
       [](const Env& e) { StrAppendFormat(e.dst, "%s|%d", Long(), 12345); }},
      {"StrAppendFormat within the buffer", AfterThrow::kUnchanged, "short",
       [](const Env& e) {
         StrAppendFormat(e.dst, " %s %05d %.3f", Medium(), 42, 2.5);
       }},
      {"StrAppendFormat viewing the destination", AfterThrow::kUnchanged,
       std::string(1200, 'x'),
       [](const Env& e) { StrAppendFormat(e.dst, "%s%s", *e.dst, *e.dst); }},
      {"StrAppendFormat of a user type", AfterThrow::kUnchanged, Medium(),
       [](const Env& e) {
         StrAppendFormat(e.dst, "[%v|%v]", Widget{3}, Widget{2});
       }},
      {"FormatUntyped into a std::string", AfterThrow::kUnchanged, "start",
       [](const Env& e) {
         // FormatArg refers to its value: the value must outlive it.
         const Widget widget{3};
         const FormatArg args[] = {FormatArg(Long()), FormatArg(widget)};
         FormatUntyped(e.dst, UntypedFormatSpec("%s|%v"), args);
       }},
      {"FormatUntyped viewing the destination", AfterThrow::kUnchanged,
       std::string(1100, 'y'),
       [](const Env& e) {
         const Widget widget{1};
         const FormatArg args[] = {FormatArg(*e.dst), FormatArg(widget)};
         FormatUntyped(e.dst, UntypedFormatSpec("%s%v%1$s"), args);
       }},
      // Sinks that receive text as it comes: a prefix.
      {"FormatUntyped into a user raw sink", AfterThrow::kPrefix, "log:",
       [](const Env& e) {
         UserSink sink{e.dst};
         const Widget widget{4};
         const FormatArg args[] = {FormatArg(Long()), FormatArg(widget),
                                   FormatArg(9)};
         FormatUntyped(&sink, UntypedFormatSpec("%s|%v|%d"), args);
       }},
      {"FormatUntyped of short text into a user raw sink", AfterThrow::kPrefix,
       "log:",
       [](const Env& e) {
         UserSink sink{e.dst};
         const FormatArg args[] = {FormatArg(Medium())};
         FormatUntyped(&sink, UntypedFormatSpec("%s"), args);
       }},
      {"StreamFormat into a stream", AfterThrow::kPrefix, "stream:",
       [](const Env& e) {
         StringStreamBuf buf(e.dst);
         std::ostream os(&buf);
         os.exceptions(std::ios::badbit);
         os << StreamFormat("%s|%v|%d", Long(), Widget{3}, 5);
       }},
      {"StreamFormat of more arguments than it keeps inline",
       AfterThrow::kPrefix, "stream:",
       [](const Env& e) {
         StringStreamBuf buf(e.dst);
         std::ostream os(&buf);
         os.exceptions(std::ios::badbit);
         os << StreamFormat("%s|%v|%d|%d|%d|%s", Medium(), Widget{2}, 1, 2, 3,
                            Long());
       }},
      {"FPrintF", AfterThrow::kPrefix, "",
       [](const Env& e) { FPrintF(e.file, "%s|%v|%d", Long(), Widget{4}, 5); }},
      {"SNPrintF", AfterThrow::kPrefix, "",
       [](const Env& e) {
         SNPrintF(e.buffer, e.buffer_size, "%v|%s", Widget{4}, Long());
       }},
      // The other text calls.
      {"StrCat", AfterThrow::kUnchanged, "",
       [](const Env& e) { *e.dst = StrCat(Medium(), Gadget{30}, 42, Long()); }},
      {"StrAppend viewing the destination", AfterThrow::kUnchanged, Medium(),
       [](const Env& e) { StrAppend(e.dst, *e.dst, Gadget{20}, Medium()); }},
      {"StrJoin", AfterThrow::kUnchanged, "",
       [](const Env& e) {
         const std::vector<Piece> pieces = {{Medium()}, {Long()}, {"x"}};
         *e.dst = StrJoin(pieces, ", ");
       }},
      {"StrSplit into strings", AfterThrow::kUnchanged, "",
       [](const Env& e) {
         std::vector<std::string> parts =
             StrSplit(Medium() + "," + Long() + ",,z", ',');
         *e.dst = JoinStrings(parts, "|");
       }},
      {"StrSplit with a user predicate", AfterThrow::kUnchanged, "",
       [](const Env& e) {
         std::vector<std::string> parts =
             StrSplit(Medium() + "," + Medium() + ",,z", ',',
                      [](std::string_view piece) {
                        UserCode();
                        return !piece.empty();
                      });
         *e.dst = JoinStrings(parts, "|");
       }},
      {"Substitute", AfterThrow::kUnchanged, "",
       [](const Env& e) {
         *e.dst = Substitute("$0-$1-$0", Medium(), Gadget{25});
       }},
      {"SubstituteAndAppend viewing the destination", AfterThrow::kUnchanged,
       Medium(),
       [](const Env& e) {
         SubstituteAndAppend(e.dst, "$0|$1|$0", *e.dst, Gadget{25});
       }},
      {"StrReplaceAll in place", AfterThrow::kUnchanged,
       "a text with a and a and an a",
       [](const Env& e) {
         StrReplaceAll({{"a", "the letter a"}, {"and", "&"}}, e.dst);
       }},
      {"StrReplaceAll into a new string", AfterThrow::kUnchanged, "",
       [](const Env& e) {
         const std::map<std::string, std::string> replacements = {{"L", "ll"},
                                                                  {"LL", "M"}};
         *e.dst = StrReplaceAll(Long(), replacements);
       }},
  };
  return *cases;
}

// What the call left, read outside the armed scope: the destination, then
// what reached the FILE, then the string stored in the buffer, which must
// be NUL-terminated within it.
std::string Result(const Env& e) {
  std::string text = *e.dst;
  std::fflush(e.file);
  std::rewind(e.file);
  char chunk[512];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, e.file)) > 0) {
    text.append(chunk, n);
  }
  const void* nul = std::memchr(e.buffer, '\0', e.buffer_size);
  EXPECT_NE(nul, nullptr) << "the buffer holds no string";
  if (nul != nullptr) text.append(e.buffer);
  return text;
}

// Runs the case once on fresh objects, the call run by run(call) (armed or
// not); the text left, and what run() said of the call. A buffer the call
// does not reach holds the empty string.
template <typename Run>
std::string RunOnce(const Case& c, Run run, FailureRun* outcome) {
  std::string dst = c.start;
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  char buffer[kBufferSize] = {};
  const Env env{&dst, file, buffer, kBufferSize};
  *outcome = run([&] { c.call(env); });
  std::string text = Result(env);
  std::fclose(file);
  // The destination is still a usable string.
  std::string copy = dst;
  EXPECT_EQ(copy, dst);
  dst.append(Medium());
  EXPECT_EQ(dst.size(), copy.size() + Medium().size());
  return text;
}

// Sweeps one case over the failure points that `Scope(k, counted...,
// mode)` arms (an allocation failure, or a throw countdown of the
// operations `counted` names), in both modes.
template <typename Scope, typename... Counted>
void Sweep(const Case& c, Counted... counted) {
  FailureRun unarmed;
  std::string expected;
  ASSERT_NO_THROW(expected = RunOnce(
                      c,
                      [](const auto& call) {
                        call();
                        return FailureRun{false, true};
                      },
                      &unarmed))
      << c.name;
  // The call made text (a format that does not match gives none).
  ASSERT_GT(expected.size(), c.start.size()) << c.name;
  for (FailureMode mode : kFailureModes) {
    SCOPED_TRACE(std::string(c.name) + ", failing " + FailureModeName(mode));
    SweepFailurePoints([&](long k) {
      SCOPED_TRACE(k);
      ScopedHeapCheck heap;
      FailureRun run;
      {
        const std::string text = RunOnce(
            c,
            [&](const auto& call) {
              return RunWithFailure<Scope>(call, k, counted..., mode);
            },
            &run);
        EXPECT_EQ(run.threw, !run.completed);
        if (!run.threw) {
          EXPECT_TRUE(text == expected)
              << text.size() << " bytes, not " << expected.size();
        } else if (c.after_throw == AfterThrow::kUnchanged) {
          EXPECT_TRUE(text == c.start)
              << text.size() << " bytes, not " << c.start.size();
        } else {
          EXPECT_EQ(text.compare(0, c.start.size(), c.start), 0);
          EXPECT_LE(text.size(), expected.size());
          EXPECT_EQ(expected.compare(0, text.size(), text), 0)
              << "not a prefix of the complete text";
        }
      }
      EXPECT_EQ(heap.leaked_blocks(), 0);
      return !run.threw;
    });
  }
}

TEST(StrFormatExceptionSafety, EveryAllocationFails) {
  for (const Case& c : Cases()) Sweep<ScopedFailingAllocation>(c);
}

TEST(StrFormatExceptionSafety, EveryUserCallbackThrows) {
  for (const Case& c : Cases()) {
    Sweep<ScopedThrowCountdown>(c, base_internal::kThrowOnCopy);
  }
}

// The failure the destination once kept half of: the second of the two
// appends that put the gathered and the buffered text into it.
TEST(StrFormatExceptionSafety, AppendOfTextPastTheBufferIsAllOrNothing) {
  for (long k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    std::string dst(50, 'd');
    const std::string arg(1500, 'L');
    const FailureRun run = RunWithFailingAllocation(k, FailureMode::kOnce, [&] {
      StrAppendFormat(&dst, "%s|%d", arg, 12345);
    });
    if (run.threw) {
      EXPECT_EQ(dst, std::string(50, 'd'));
    } else {
      EXPECT_EQ(dst, std::string(50, 'd') + arg + "|12345");
      break;
    }
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
