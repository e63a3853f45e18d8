// The bounded C++ demangler's parser: the state, the resource guard and
// the productions of the Itanium C++ ABI's mangling grammar, shared by its
// two source files (demangle.cc: the driver, output, lexical pieces, names
// and types; demangle_expressions.cc: operators, template arguments,
// expressions and literals). Internal to olvt_demangle_internal.

#ifndef OLVT_DEBUGGING_INTERNAL_DEMANGLE_PARSER_H_
#define OLVT_DEBUGGING_INTERNAL_DEMANGLE_PARSER_H_

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
// Hidden: the parser belongs to its library alone, and the calls between
// its two source files stay direct, as within one.
#pragma GCC visibility push(hidden)
namespace cxx_demangle {

// Productions may nest this deep and be entered this often per call; both
// are checked before an entry is counted.
constexpr int kMaxDepth = 255;
constexpr int kMaxSteps = 131071;

// The largest value of the 15-bit signed nesting level.
constexpr int kMaxNesting = (1 << 14) - 1;

// The output size is kept as an int; this keeps size + 1 (the overflow
// mark) representable.
constexpr size_t kMaxOutSize = INT_MAX - 1;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
inline bool IsAlpha(char c) { return IsLower(c) || (c >= 'A' && c <= 'Z'); }

// Whether a <type> (or a <name>, or a <template-arg>) may start with c: the
// characters that end lists and names never do, so productions that would
// fail on them return before doing any work. '_' only starts the token
// "_SUBSTPACK_".
// One table look-up instead of four comparisons, on every entry.
struct TypeStartTable {
  bool can_start[256];
  constexpr TypeStartTable() : can_start() {
    for (int c = 0; c < 256; ++c) can_start[c] = true;
    for (const char c : {'\0', 'E', '.', '@'}) {
      can_start[static_cast<unsigned char>(c)] = false;
    }
  }
};
inline constexpr TypeStartTable kTypeStart;

inline bool CanStartType(char c) {
  return kTypeStart.can_start[static_cast<unsigned char>(c)];
}

// The part of the state that every production saves and restores.
struct ParseState {
  int pos;
  int out_len;
  int last_name_pos;
  uint32_t last_name_len : 16;
  int32_t nesting : 15;
  uint32_t appending : 1;
};

class CxxSymbolParser {
 public:
  CxxSymbolParser(const char* mangled, char* out, size_t out_size)
      : mangled_(mangled),
        out_(out),
        out_size_(
            static_cast<int>(out_size < kMaxOutSize ? out_size : kMaxOutSize)) {
    ps_.pos = 0;
    ps_.out_len = 0;
    ps_.last_name_pos = 0;
    ps_.last_name_len = 0;
    ps_.nesting = -1;
    ps_.appending = 1;
  }

  bool ParseTopLevelMangledName();

  // True when something was written and nothing overflowed.
  bool Succeeded() const { return ps_.out_len > 0 && ps_.out_len < out_size_; }

 private:
  // Counts one production entry; fails it when the limits are reached.
  class Guard {
   public:
    explicit Guard(CxxSymbolParser* parser)
        : parser_(parser), too_complex_(parser->TooComplex()) {
      parser_->limits_ += kOneDepth + kOneStep;
    }
    ~Guard() { parser_->limits_ -= kOneDepth; }
    bool TooComplex() const { return too_complex_; }

   private:
    CxxSymbolParser* const parser_;
    const bool too_complex_;
  };

  // Whether the depth is above kMaxDepth or the steps above kMaxSteps.
  // Each refusal is counted, so that a production can tell whether it
  // failed on its input alone.
  bool TooComplex() {
    if ((limits_ & kOverLimits) == 0) return false;
    ++refusals_;
    return true;
  }

  // ---- State ----
  char Peek(int offset = 0) const { return mangled_[ps_.pos + offset]; }

  void Restore(const ParseState& copy) {
    ps_ = copy;
    if (ps_.out_len < out_size_) out_[ps_.out_len] = '\0';
  }

  bool DisableAppend() {
    const bool previous = ps_.appending;
    ps_.appending = 0;
    return previous;
  }
  void RestoreAppend(bool previous) { ps_.appending = previous ? 1 : 0; }

  // ---- Output ----
  void Append(const char* text, size_t length);
  void MaybeAppendWithLength(const char* text, size_t length);
  void MaybeAppend(const char* text) {
    MaybeAppendWithLength(text, std::strlen(text));
  }
  template <size_t kSize>
  void MaybeAppend(const char (&text)[kSize]) {
    MaybeAppendWithLength(text, kSize - 1);
  }
  void MaybeAppendDecimal(int value);
  void MaybeAppendLastName();
  void MaybeAppendSeparator() {
    if (ps_.nesting >= 1) MaybeAppend("::");
  }
  // The 15-bit nesting level stops counting at its maximum instead of
  // wrapping; only whether it is 0 or more matters for the output.
  void MaybeIncreaseNesting() {
    if (ps_.nesting > -1 && ps_.nesting < kMaxNesting) {
      ps_.nesting = ps_.nesting + 1;
    }
  }

  // ---- Tokens ----
  bool ParseOneCharToken(char c);
  bool ParseTwoCharToken(const char* two);
  bool ParseThreeCharToken(const char* three);
  // The set is a literal, so that the comparisons unroll.
  template <size_t kSize>
  bool ParseCharClass(const char (&set)[kSize]) {
    if (TooComplex()) return false;
    const char c = Peek();
    for (size_t i = 0; i + 1 < kSize; ++i) {
      if (set[i] == c) {
        ps_.pos = ps_.pos + 1;
        return true;
      }
    }
    return false;
  }
  bool ParseDigit(int* digit);
  bool AtLeastNumCharsRemaining(int pos, int n) const;

  // The productions tried most often where they cannot match test their
  // first character inline, in front of the call; the Body functions hold
  // the rest and are called only past that test.

  // ---- Lexical pieces: numbers, ids and identifiers inside names ----
  bool ParseNumber(int* value);
  bool ParseSeqId();
  bool ParseFloatDigits();
  bool ParseSourceName() {
    return (IsDigit(Peek()) || Peek() == 'n') && ParseSourceNameBody();
  }
  bool ParseSourceNameBody();
  bool ParseIdentifier(int length);
  bool ParseDiscriminator();
  bool ParseCallOffset();

  // ---- Names ----
  bool ParseMangledName();
  bool ParseEncoding();
  bool ParseSpecialName();
  bool ParseName();
  bool ParseUnscopedName();
  bool ParseNestedName();
  bool ParsePrefix();
  bool ParsePrefixComponent();
  bool ParseLocalName();
  bool ParseUnqualifiedName();
  bool ParseAbiTags();
  bool ParseCtorDtorName();
  bool ParseLocalSourceName();
  bool ParseUnnamedTypeName();
  bool ParseStructuredBinding();
  bool ParseFriend();
  bool ParseSubstitution(bool accept_std);
  bool ParseTemplateParam();
  bool ParseTemplateArgs() {
    return (Peek() == 'I') && ParseTemplateArgsBody();
  }
  bool ParseTemplateArgsBody();
  bool ParseVendorQualifiedName();

  // ---- Types ----
  bool ParseType();
  bool ParseCVQualifiers() {
    return (Peek() == 'U' || Peek() == 'r' || Peek() == 'V' || Peek() == 'K') &&
           ParseCVQualifiersBody();
  }
  bool ParseCVQualifiersBody();
  bool ParseRefQualifier() { return ParseCharClass("RO"); }
  bool ParseBuiltinType() {
    return (IsLower(Peek()) || Peek() == 'D') && ParseBuiltinTypeBody();
  }
  bool ParseBuiltinTypeBody();
  bool ParseFunctionType();
  bool ParseExceptionSpec();
  bool ParseBareFunctionType();
  bool ParseClassEnumType();
  bool ParseArrayType();
  bool ParsePointerToMemberType();
  bool ParseDecltype();
  bool ParseTemplateTemplateParam();
  bool ParseVectorType();

  // ---- Operators, arguments, expressions and literals ----
  bool ParseOperatorName(int* arity);
  bool ParseConversionOperator();
  bool ParseTemplateArg();
  bool ParseTemplateParamDecl();
  bool ParseExprPrimary();
  bool ParseLiteralValueAndTrailingE();
  bool ParseExpression();
  // The groups of ParseExpression's alternatives; they take no guard.
  bool ParseCallExpression();
  bool ParseInitializerExpression();
  bool ParseCastOrOperatorExpression();
  bool ParseTypeTraitExpression();
  bool ParseAccessExpression();
  bool ParseFunctionParam();
  bool ParseBracedExpression();
  bool ParseInitializer();
  bool ParseRequirement();
  bool ParseConstraint();
  bool ParseUnresolvedName();
  bool ParseUnresolvedType();
  bool ParseSimpleId();
  bool ParseBaseUnresolvedName();
  bool ParseUnresolvedQualifierLevel();

  template <typename F>
  bool ZeroOrMore(F parse) {
    while (parse()) {
    }
    return true;
  }
  template <typename F>
  bool OneOrMore(F parse) {
    if (!parse()) return false;
    return ZeroOrMore(parse);
  }

  const char* const mangled_;
  char* const out_;
  const int out_size_;
  // The depth (upper half) and the steps (lower half) in one word, each
  // offset so that the top bit of its half is set exactly when it is over
  // its limit: every token reader asks, and one test answers for both.
  // Neither half can carry into the other: the depth stays within a few of
  // kMaxDepth, and the steps stop growing soon after their limit, since
  // every production entered then fails at once.
  static constexpr uint64_t kHalfTopBit = uint64_t{1} << 31;
  static constexpr uint64_t kOneDepth = uint64_t{1} << 32;
  static constexpr uint64_t kOneStep = 1;
  static constexpr uint64_t kOverLimits = kHalfTopBit << 32 | kHalfTopBit;
  uint64_t limits_ = (kHalfTopBit - (kMaxDepth + 1) + 1) * kOneDepth +
                     (kHalfTopBit - (kMaxSteps + 1) + 1) * kOneStep;
  ParseState ps_;
  // Refusals by the limits so far.
  int refusals_ = 0;
  // The positions, among the first kRememberedPositions, where a function
  // type failed without a refusal.
  static constexpr int kRememberedPositions = 1024;
  bool remembering_ = false;
  uint64_t failed_function_types_[kRememberedPositions / 64];
};

// The production's guard; a production whose entry is over the limits
// fails at once.
#define OLVT_DEMANGLE_GUARD \
  Guard guard(this);        \
  if (guard.TooComplex()) return false

}  // namespace cxx_demangle
#pragma GCC visibility pop
}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_INTERNAL_DEMANGLE_PARSER_H_
