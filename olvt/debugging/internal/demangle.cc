// The bounded C++ demangler: a backtracking recursive-descent parser of the
// Itanium C++ ABI's mangling grammar that prints a simplified name into the
// caller's buffer. Every production restores the parse position and the
// output when it fails, so that its caller can try the next alternative; a
// depth and a step limit bound the work on hostile input. This file holds
// the driver, the output rules, the lexical pieces, names and types;
// demangle_expressions.cc holds operators, template arguments, expressions
// and literals.

#include "olvt/debugging/internal/demangle.h"

#include <cxxabi.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "olvt/debugging/internal/demangle_parser.h"
#include "olvt/debugging/internal/demangle_rust.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace cxx_demangle {
namespace {

// An unnamed type or closure numbered above this would overflow its
// printed count (the number + 2).
constexpr int kMaxUnnamedNumber = 2147483645;

struct BuiltinType {
  const char* mangling;
  const char* text;
};

// Builtin types; one- and two-character manglings are tried in this order.
constexpr BuiltinType kBuiltinTypes[] = {
    {"v", "void"},        {"w", "wchar_t"},
    {"b", "bool"},        {"c", "char"},
    {"a", "signed char"}, {"h", "unsigned char"},
    {"s", "short"},       {"t", "unsigned short"},
    {"i", "int"},         {"j", "unsigned int"},
    {"l", "long"},        {"m", "unsigned long"},
    {"x", "long long"},   {"y", "unsigned long long"},
    {"n", "__int128"},    {"o", "unsigned __int128"},
    {"f", "float"},       {"d", "double"},
    {"e", "long double"}, {"g", "__float128"},
    {"z", "ellipsis"},    {"De", "decimal128"},
    {"Dd", "decimal64"},  {"Dc", "decltype(auto)"},
    {"Da", "auto"},       {"Dn", "std::nullptr_t"},
    {"Df", "decimal32"},  {"Di", "char32_t"},
    {"Du", "char8_t"},    {"Ds", "char16_t"},
    {"Dh", "float16"},
};

// The one-letter builtin types by letter ('a' to 'z'), with the lengths of
// their texts; a null text for letters that are none.
struct OneLetterBuiltinTable {
  const char* text[26];
  size_t length[26];
  constexpr OneLetterBuiltinTable() : text(), length() {
    for (const BuiltinType& type : kBuiltinTypes) {
      if (type.mangling[1] != '\0') continue;
      const int letter = type.mangling[0] - 'a';
      text[letter] = type.text;
      size_t n = 0;
      while (type.text[n] != '\0') ++n;
      length[letter] = n;
    }
  }
};
constexpr OneLetterBuiltinTable kOneLetterBuiltins;

struct Abbreviation {
  char letter;
  const char* text;
};

// The standard substitutions after 'S' other than "St".
constexpr Abbreviation kStdAbbreviations[] = {
    {'a', "allocator"}, {'b', "basic_string"}, {'s', "string"},
    {'i', "istream"},   {'o', "ostream"},      {'d', "iostream"},
};

}  // namespace

// ---------------------------------------------------------------------------
// Output.

void CxxSymbolParser::Append(const char* text, size_t length) {
  if (ps_.out_len >= out_size_) {
    // Already overflowed (or no room at all): keep the mark.
    if (length > 0) ps_.out_len = out_size_ + 1;
    return;
  }
  // Characters go in while one byte stays free for the NUL.
  const size_t room = static_cast<size_t>(out_size_ - 1 - ps_.out_len);
  const size_t n = length < room ? length : room;
  std::memmove(out_ + ps_.out_len, text, n);
  ps_.out_len = ps_.out_len + static_cast<int>(n);
  if (n < length) {
    // Overflowed: the mark makes the call fail, and the text so far stays
    // terminated in the last byte, which no character ever takes.
    ps_.out_len = out_size_ + 1;
    out_[out_size_ - 1] = '\0';
    return;
  }
  out_[ps_.out_len] = '\0';
}

void CxxSymbolParser::MaybeAppendWithLength(const char* text, size_t length) {
  if (!ps_.appending || length == 0) return;
  // "<" followed by "<" would read as "<<".
  if (text[0] == '<' && ps_.out_len > 0 && ps_.out_len < out_size_ &&
      out_[ps_.out_len - 1] == '<') {
    Append(" ", 1);
  }
  // A name is what a constructor or destructor repeats; clang names local
  // classes and closure types "$_0", "$_1", ...
  if (ps_.out_len < out_size_ &&
      (IsAlpha(text[0]) || text[0] == '_' || text[0] == '$')) {
    ps_.last_name_pos = ps_.out_len;
    ps_.last_name_len = static_cast<uint32_t>(length) & 0xFFFF;
  }
  Append(text, length);
}

void CxxSymbolParser::MaybeAppendDecimal(int value) {
  if (value < 0) return;
  char digits[16];
  int n = 0;
  do {
    digits[sizeof digits - 1 - n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  MaybeAppendWithLength(digits + sizeof digits - n, static_cast<size_t>(n));
}

// Constructors and destructors print the name of their class again: the
// last name printed, when it is still wholly in the buffer.
void CxxSymbolParser::MaybeAppendLastName() {
  const int end = ps_.last_name_pos + static_cast<int>(ps_.last_name_len);
  if (end > ps_.out_len || ps_.out_len >= out_size_) {
    // The name was cut off: the buffer has overflowed, and stays so.
    if (ps_.appending && ps_.last_name_len > 0) ps_.out_len = out_size_ + 1;
    return;
  }
  // The copy goes after the current end, past the end of its source.
  MaybeAppendWithLength(out_ + ps_.last_name_pos, ps_.last_name_len);
}

// ---------------------------------------------------------------------------
// Tokens.

bool CxxSymbolParser::ParseOneCharToken(char c) {
  if (TooComplex()) return false;
  if (Peek() != c) return false;
  ps_.pos = ps_.pos + 1;
  return true;
}

bool CxxSymbolParser::ParseTwoCharToken(const char* two) {
  if (TooComplex()) return false;
  if (Peek() != two[0] || Peek(1) != two[1]) return false;
  ps_.pos = ps_.pos + 2;
  return true;
}

bool CxxSymbolParser::ParseThreeCharToken(const char* three) {
  if (TooComplex()) return false;
  if (Peek() != three[0] || Peek(1) != three[1] || Peek(2) != three[2]) {
    return false;
  }
  ps_.pos = ps_.pos + 3;
  return true;
}

bool CxxSymbolParser::ParseDigit(int* digit) {
  if (TooComplex()) return false;
  const char c = Peek();
  if (!IsDigit(c)) return false;
  if (digit != nullptr) *digit = c - '0';
  ps_.pos = ps_.pos + 1;
  return true;
}

// True when `n` characters without a NUL follow `pos`.
// memchr stops at the first NUL, so it reads no further than a byte loop.
bool CxxSymbolParser::AtLeastNumCharsRemaining(int pos, int n) const {
  return n <= 0 ||
         std::memchr(mangled_ + pos, '\0', static_cast<size_t>(n)) == nullptr;
}

// ---------------------------------------------------------------------------
// Lexical pieces.

// <number> ::= [n] <decimal digits>. When the caller takes the value, a
// value beyond int fails instead of wrapping; a value nobody uses (a
// literal) may be of any size.
bool CxxSymbolParser::ParseNumber(int* value) {
  if (TooComplex()) return false;
  int pos = ps_.pos;
  bool negative = false;
  if (mangled_[pos] == 'n') {
    negative = true;
    ++pos;
  }
  const int first_digit = pos;
  // Accumulates in 64 bits and stops once past INT_MAX, which no digit can
  // bring back.
  int64_t magnitude = 0;
  for (; IsDigit(mangled_[pos]); ++pos) {
    if (magnitude <= INT_MAX)
      magnitude = magnitude * 10 + (mangled_[pos] - '0');
  }
  const bool overflow = magnitude > INT_MAX;
  if (pos == first_digit) return false;
  if (value != nullptr) {
    if (overflow) return false;
    *value = static_cast<int>(negative ? -magnitude : magnitude);
  }
  ps_.pos = pos;
  return true;
}

bool CxxSymbolParser::ParseSeqId() {
  if (TooComplex()) return false;
  int pos = ps_.pos;
  while (IsDigit(mangled_[pos]) ||
         (mangled_[pos] >= 'A' && mangled_[pos] <= 'Z')) {
    ++pos;
  }
  if (pos == ps_.pos) return false;
  ps_.pos = pos;
  return true;
}

bool CxxSymbolParser::ParseFloatDigits() {
  if (TooComplex()) return false;
  int pos = ps_.pos;
  while (IsDigit(mangled_[pos]) ||
         (mangled_[pos] >= 'a' && mangled_[pos] <= 'f')) {
    ++pos;
  }
  if (pos == ps_.pos) return false;
  ps_.pos = pos;
  return true;
}

// <source-name> ::= <positive length number> <identifier>. A negative
// length fails.
bool CxxSymbolParser::ParseSourceNameBody() {
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  int length = -1;
  if (ParseNumber(&length) && length >= 0 && ParseIdentifier(length)) {
    return true;
  }
  Restore(copy);
  return false;
}

// The characters of a source name; a lexical piece, not counted as a
// production.
bool CxxSymbolParser::ParseIdentifier(int length) {
  if (TooComplex()) return false;
  if (length < 0 || !AtLeastNumCharsRemaining(ps_.pos, length)) return false;
  // The prefix of the names of anonymous namespaces.
  static constexpr char kAnonymousPrefix[] = "_GLOBAL__N_";
  static constexpr int kAnonymousPrefixLength = sizeof kAnonymousPrefix - 1;
  const char* const text = mangled_ + ps_.pos;
  if (length > kAnonymousPrefixLength &&
      std::memcmp(text, kAnonymousPrefix, kAnonymousPrefixLength) == 0) {
    MaybeAppend("(anonymous namespace)");
  } else {
    MaybeAppendWithLength(text, static_cast<size_t>(length));
  }
  ps_.pos = ps_.pos + length;
  return true;
}

// <discriminator> ::= _ <digit> | __ <non-negative number> _
bool CxxSymbolParser::ParseDiscriminator() {
  if (Peek() != '_') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  int number = -1;
  if (ParseTwoCharToken("__") && ParseNumber(&number) && number >= 0 &&
      ParseOneCharToken('_')) {
    return true;
  }
  Restore(copy);
  if (ParseOneCharToken('_') && ParseDigit(nullptr)) return true;
  Restore(copy);
  return false;
}

// <call-offset> ::= h <number> _ | v <number> _ <number> _
bool CxxSymbolParser::ParseCallOffset() {
  if (Peek() != 'h' && Peek() != 'v') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseOneCharToken('h') && ParseNumber(nullptr) &&
      ParseOneCharToken('_')) {
    return true;
  }
  Restore(copy);
  if (ParseOneCharToken('v') && ParseNumber(nullptr) &&
      ParseOneCharToken('_') && ParseNumber(nullptr) &&
      ParseOneCharToken('_')) {
    return true;
  }
  Restore(copy);
  return false;
}

// ---------------------------------------------------------------------------
// Names.

bool CxxSymbolParser::ParseTopLevelMangledName() {
  if (!ParseMangledName()) return false;
  const char c = Peek();
  if (c == '\0' || c == '.') return true;  // a '.' suffix is dropped
  if (c == '@') {
    MaybeAppend(mangled_ + ps_.pos);  // a version suffix is kept
    return true;
  }
  return false;
}

// <mangled-name> ::= _Z <encoding>
bool CxxSymbolParser::ParseMangledName() {
  if (Peek() != '_') return false;
  OLVT_DEMANGLE_GUARD;
  return ParseTwoCharToken("_Z") && ParseEncoding();
}

// <encoding> ::= <name> [<bare-function-type> [<constraint>]]
//            ::= <special-name>
bool CxxSymbolParser::ParseEncoding() {
  OLVT_DEMANGLE_GUARD;
  if (ParseName()) {
    if (!ParseBareFunctionType()) return true;
    ParseConstraint();
    return true;
  }
  return ParseSpecialName();
}

bool CxxSymbolParser::ParseSpecialName() {
  if (Peek() != 'T' && Peek() != 'G') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseTwoCharToken("TW")) {
    MaybeAppend("thread-local wrapper routine for ");
    if (ParseName()) return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("TH")) {
    MaybeAppend("thread-local initialization routine for ");
    if (ParseName()) return true;
  }
  Restore(copy);
  // Vtable, VTT, typeinfo and typeinfo name.
  if (ParseOneCharToken('T') && ParseCharClass("VTIS") && ParseType()) {
    return true;
  }
  Restore(copy);
  // Covariant thunk.
  if (ParseTwoCharToken("Tc") && ParseCallOffset() && ParseCallOffset() &&
      ParseEncoding()) {
    return true;
  }
  Restore(copy);
  // Guard variable.
  if (ParseTwoCharToken("GV") && ParseName()) return true;
  Restore(copy);
  // Thunk.
  if (ParseOneCharToken('T') && ParseCallOffset() && ParseEncoding()) {
    return true;
  }
  Restore(copy);
  // Construction vtable: the second type does not print.
  if (ParseTwoCharToken("TC") && ParseType() && ParseNumber(nullptr) &&
      ParseOneCharToken('_')) {
    const bool previous = DisableAppend();
    if (ParseType()) {
      RestoreAppend(previous);
      return true;
    }
  }
  Restore(copy);
  if (ParseOneCharToken('T') && ParseCharClass("FJ") && ParseType()) {
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("GR")) {
    MaybeAppend("reference temporary for ");
    if (ParseName()) {
      ParseSeqId();
      if (ParseOneCharToken('_')) return true;
    }
  }
  Restore(copy);
  if (ParseTwoCharToken("GA") && ParseEncoding()) return true;
  Restore(copy);
  if (ParseThreeCharToken("GTt")) {
    MaybeAppend("transaction clone for ");
    if (ParseEncoding()) return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("TA")) {
    MaybeAppend("template parameter object");
    const bool previous = DisableAppend();
    if (ParseTemplateArg()) {
      RestoreAppend(previous);
      return true;
    }
  }
  Restore(copy);
  return false;
}

// <name> ::= <nested-name> | <local-name>
//        ::= <unscoped-template-name> <template-args> | <unscoped-name>
bool CxxSymbolParser::ParseName() {
  if (!CanStartType(Peek()) || Peek() == '_') return false;
  OLVT_DEMANGLE_GUARD;
  if (ParseNestedName() || ParseLocalName()) return true;
  // An unscoped name with template arguments is an unscoped template name
  // with them, and one without is an unscoped name: parse it once either
  // way. A substitution is a name only with template arguments.
  if (ParseUnscopedName()) {
    ParseTemplateArgs();
    return true;
  }
  const ParseState copy = ps_;
  if (ParseSubstitution(/*accept_std=*/false) && ParseTemplateArgs()) {
    return true;
  }
  Restore(copy);
  return false;
}

// <unscoped-name> ::= <unqualified-name> | St <unqualified-name>
bool CxxSymbolParser::ParseUnscopedName() {
  OLVT_DEMANGLE_GUARD;
  if (ParseUnqualifiedName()) return true;
  if (Peek() != 'S') return false;
  const ParseState copy = ps_;
  if (ParseTwoCharToken("St")) {
    MaybeAppend("std::");
    if (ParseUnqualifiedName()) return true;
  }
  Restore(copy);
  return false;
}

// <nested-name> ::= N [<CV-qualifiers>] [<ref-qualifier>] <prefix> E
bool CxxSymbolParser::ParseNestedName() {
  if (Peek() != 'N') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseOneCharToken('N')) {
    ps_.nesting = 0;
    ParseCVQualifiers();
    ParseRefQualifier();
    if (ParsePrefix()) {
      ps_.nesting = copy.nesting;
      if (ParseOneCharToken('E')) return true;
    }
  }
  Restore(copy);
  return false;
}

// One component of a <prefix>.
bool CxxSymbolParser::ParsePrefixComponent() {
  if (!CanStartType(Peek())) return false;
  OLVT_DEMANGLE_GUARD;
  if (IsDigit(Peek())) return ParseUnscopedName();  // the common case
  const ParseState copy = ps_;
  if (ParseTemplateParam() || ParseDecltype() ||
      ParseSubstitution(/*accept_std=*/true) || ParseVendorQualifiedName() ||
      ParseUnscopedName()) {
    return true;
  }
  if (ParseOneCharToken('M') && ParseUnnamedTypeName()) return true;
  Restore(copy);
  return false;
}

// <prefix>: components, each printed after "::" from the second on, with
// <template-args> allowed after any of them.
bool CxxSymbolParser::ParsePrefix() {
  OLVT_DEMANGLE_GUARD;
  bool has_something = false;
  for (;;) {
    const ParseState before_separator = ps_;
    MaybeAppendSeparator();
    if (ParsePrefixComponent()) {
      has_something = true;
      MaybeIncreaseNesting();
      continue;
    }
    // The "::" written for a component that is not there goes again.
    Restore(before_separator);
    if (!has_something || !ParseTemplateArgs()) break;
  }
  return true;
}

// 'u' <source-name> [<template-args>], a vendor-extended qualifier.
bool CxxSymbolParser::ParseVendorQualifiedName() {
  if (Peek() != 'u') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseOneCharToken('u') && ParseSourceName()) {
    ParseTemplateArgs();
    return true;
  }
  Restore(copy);
  return false;
}

// <local-name> ::= Z <encoding> E d [<number>] _ <name>
//              ::= Z <encoding> E <name> [<discriminator>]
//              ::= Z <encoding> E s [<discriminator>]
// The three forms share "Z <encoding>", which is parsed once: parsing it
// again for each form would make nested local names cost three times as
// much per level.
bool CxxSymbolParser::ParseLocalName() {
  if (Peek() != 'Z') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (!ParseOneCharToken('Z') || !ParseEncoding()) {
    Restore(copy);
    return false;
  }
  const ParseState after_encoding = ps_;
  if (ParseTwoCharToken("Ed")) {
    int number = -1;
    ParseNumber(&number);
    if (number < -1 || number > kMaxUnnamedNumber) number = -1;
    MaybeAppend("::{default arg#");
    MaybeAppendDecimal(number + 2);
    MaybeAppend("}::");
    if (ParseOneCharToken('_') && ParseName()) return true;
  }
  Restore(after_encoding);
  if (ParseOneCharToken('E')) {
    MaybeAppend("::");
    if (ParseName()) {
      ParseDiscriminator();
      return true;
    }
  }
  Restore(after_encoding);
  if (ParseTwoCharToken("Es")) {
    ParseDiscriminator();
    return true;
  }
  Restore(copy);
  return false;
}

bool CxxSymbolParser::ParseUnqualifiedName() {
  OLVT_DEMANGLE_GUARD;
  // The alternatives start with distinct characters; try only those that
  // can match.
  const char c = Peek();
  bool parsed = false;
  if (IsDigit(c)) {
    parsed = ParseSourceName();
  } else if (IsLower(c)) {
    // 'n' opens both operators (nw, ne, ...) and negative numbers, which
    // a source name refuses.
    parsed = ParseOperatorName(nullptr) || ParseSourceName();
  } else if (c == 'C') {
    parsed = ParseCtorDtorName();
  } else if (c == 'D') {
    parsed = ParseCtorDtorName() || ParseStructuredBinding();
  } else if (c == 'L') {
    parsed = ParseLocalSourceName();
  } else if (c == 'U') {
    parsed = ParseUnnamedTypeName();
  } else if (c == 'F') {
    parsed = ParseFriend();
  }
  if (!parsed) return false;
  ParseAbiTags();
  return true;
}

// <abi-tags> ::= (B <source-name>)+, printed "[abi:tag]". The class name
// stays the last name, so that a constructor after a tagged class prints
// the class and not its tag.
bool CxxSymbolParser::ParseAbiTags() {
  if (Peek() != 'B') return false;
  OLVT_DEMANGLE_GUARD;
  const int name_pos = ps_.last_name_pos;
  const uint32_t name_len = ps_.last_name_len;
  bool any = false;
  for (;;) {
    const ParseState copy = ps_;
    if (!ParseOneCharToken('B')) break;
    MaybeAppend("[abi:");
    if (!ParseSourceName()) {
      Restore(copy);
      break;
    }
    MaybeAppend("]");
    any = true;
  }
  ps_.last_name_pos = name_pos;
  ps_.last_name_len = name_len;
  return any;
}

// <ctor-dtor-name> ::= C1 | C2 | C3 | C4 | CI1 <type> | CI2 <type>
//                  ::= D0 | D1 | D2 | D4
bool CxxSymbolParser::ParseCtorDtorName() {
  if (Peek() != 'C' && Peek() != 'D') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseOneCharToken('C')) {
    if (ParseCharClass("1234")) {
      MaybeAppendLastName();
      return true;
    }
    if (ParseOneCharToken('I') && ParseCharClass("12") &&
        ParseClassEnumType()) {
      return true;
    }
  }
  Restore(copy);
  if (ParseOneCharToken('D') && ParseCharClass("0124")) {
    MaybeAppend("~");
    MaybeAppendLastName();
    return true;
  }
  Restore(copy);
  return false;
}

// L <source-name> [<discriminator>]
bool CxxSymbolParser::ParseLocalSourceName() {
  if (Peek() != 'L') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseOneCharToken('L') && ParseSourceName()) {
    ParseDiscriminator();
    return true;
  }
  Restore(copy);
  return false;
}

// <unnamed-type-name> ::= Ut [<non-negative number>] _
//                     ::= Ul <template-param-decl>* <type>+ E
//                            [<non-negative number>] _
bool CxxSymbolParser::ParseUnnamedTypeName() {
  if (Peek() != 'U') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  int which = -1;
  if (ParseTwoCharToken("Ut")) {
    if (Peek() != '_' && (!ParseNumber(&which) || which < 0)) {
      Restore(copy);
      return false;
    }
    if (which <= kMaxUnnamedNumber && ParseOneCharToken('_')) {
      MaybeAppend("{unnamed type#");
      MaybeAppendDecimal(which + 2);
      MaybeAppend("}");
      return true;
    }
  }
  Restore(copy);
  which = -1;
  if (ParseTwoCharToken("Ul")) {
    const bool previous = DisableAppend();
    ZeroOrMore([this] { return ParseTemplateParamDecl(); });
    if (OneOrMore([this] { return ParseType(); })) {
      RestoreAppend(previous);
      if (ParseOneCharToken('E') &&
          (Peek() == '_' || (ParseNumber(&which) && which >= 0)) &&
          which <= kMaxUnnamedNumber && ParseOneCharToken('_')) {
        MaybeAppend("{lambda()#");
        MaybeAppendDecimal(which + 2);
        MaybeAppend("}");
        return true;
      }
    }
  }
  Restore(copy);
  return false;
}

// DC <source-name>+ E
bool CxxSymbolParser::ParseStructuredBinding() {
  if (Peek() != 'D') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseTwoCharToken("DC") &&
      OneOrMore([this] { return ParseSourceName(); }) &&
      ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  return false;
}

// F <source-name> | F <operator-name>, a friend.
bool CxxSymbolParser::ParseFriend() {
  if (Peek() != 'F') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseOneCharToken('F')) {
    MaybeAppend("friend ");
    if (ParseSourceName() || ParseOperatorName(nullptr)) return true;
  }
  Restore(copy);
  return false;
}

// <substitution> ::= S_ | S <seq-id> _ | St | Sa | Sb | Ss | Si | So | Sd
bool CxxSymbolParser::ParseSubstitution(bool accept_std) {
  if (Peek() != 'S') return false;
  OLVT_DEMANGLE_GUARD;
  if (ParseTwoCharToken("S_")) {
    MaybeAppend("?");
    return true;
  }
  const ParseState copy = ps_;
  if (ParseOneCharToken('S') && ParseSeqId() && ParseOneCharToken('_')) {
    MaybeAppend("?");
    return true;
  }
  Restore(copy);
  if (!ParseOneCharToken('S')) return false;
  if (accept_std && ParseOneCharToken('t')) {
    MaybeAppend("std");
    return true;
  }
  for (const Abbreviation& a : kStdAbbreviations) {
    if (Peek() == a.letter) {
      ps_.pos = ps_.pos + 1;
      // Separate appends, so that the last name is the class alone.
      MaybeAppend("std");
      MaybeAppend("::");
      MaybeAppend(a.text);
      return true;
    }
  }
  Restore(copy);
  return false;
}

// <template-param> ::= T_ | T <number> _ | TL <number> __
//                  ::= TL <number> _ <number> _
bool CxxSymbolParser::ParseTemplateParam() {
  if (Peek() != 'T') return false;
  OLVT_DEMANGLE_GUARD;
  if (ParseTwoCharToken("T_")) {
    MaybeAppend("?");
    return true;
  }
  const ParseState copy = ps_;
  if (ParseOneCharToken('T') && ParseNumber(nullptr) &&
      ParseOneCharToken('_')) {
    MaybeAppend("?");
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("TL") && ParseNumber(nullptr)) {
    if (ParseTwoCharToken("__")) {
      MaybeAppend("?");
      return true;
    }
    if (ParseOneCharToken('_') && ParseNumber(nullptr) &&
        ParseOneCharToken('_')) {
      MaybeAppend("?");
      return true;
    }
  }
  Restore(copy);
  return false;
}

// <template-args> ::= I <template-arg>+ [<constraint>] E, printed "<>".
bool CxxSymbolParser::ParseTemplateArgsBody() {
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  const bool previous = DisableAppend();
  if (ParseOneCharToken('I') &&
      OneOrMore([this] { return ParseTemplateArg(); })) {
    ParseConstraint();
    if (ParseOneCharToken('E')) {
      RestoreAppend(previous);
      MaybeAppend("<>");
      return true;
    }
  }
  Restore(copy);
  return false;
}

// Q <expression>: C++20 constraints, which never print.
bool CxxSymbolParser::ParseConstraint() {
  if (Peek() != 'Q') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  const bool previous = DisableAppend();
  if (ParseOneCharToken('Q') && ParseExpression()) {
    RestoreAppend(previous);
    return true;
  }
  Restore(copy);
  return false;
}

// ---------------------------------------------------------------------------
// Types.

bool CxxSymbolParser::ParseType() {
  if (!CanStartType(Peek())) return false;
  OLVT_DEMANGLE_GUARD;
  // A source name, a nested name or a local name can only be a class or
  // enum type here.
  if (IsDigit(Peek()) || Peek() == 'N' || Peek() == 'Z') {
    return ParseClassEnumType();
  }
  const ParseState copy = ps_;
  // A substitution other than "St", or a template parameter, is the type
  // itself or, with template arguments, a template-template parameter or
  // unscoped template name with them: "?" or "?<>" either way.
  if ((Peek() == 'S' && Peek(1) != 't') ||
      (Peek() == 'T' &&
       (Peek(1) == '_' || IsDigit(Peek(1)) || Peek(1) == 'L'))) {
    if (ParseSubstitution(/*accept_std=*/false) || ParseTemplateParam()) {
      ParseTemplateArgs();
      return true;
    }
    Restore(copy);
  }
  if (IsLower(Peek()) && Peek() != 'r' && ParseBuiltinType()) return true;
  // Qualified types: the qualifiers print nothing.
  if (ParseCVQualifiers()) {
    if (ParseType()) return true;
    Restore(copy);
    return false;
  }
  // Pointers, references, complex and imaginary types.
  if (ParseCharClass("OPRCG")) {
    if (ParseType()) return true;
    Restore(copy);
    return false;
  }
  // A pack expansion.
  if (ParseTwoCharToken("Dp")) {
    if (ParseType()) return true;
    Restore(copy);
    return false;
  }
  if (ParseBuiltinType() || ParseFunctionType() || ParseClassEnumType() ||
      ParseArrayType() || ParsePointerToMemberType() || ParseDecltype() ||
      ParseSubstitution(/*accept_std=*/false)) {
    return true;
  }
  if (ParseTemplateTemplateParam() && ParseTemplateArgs()) return true;
  Restore(copy);
  if (ParseTemplateParam() || ParseVectorType()) return true;
  if (ParseTwoCharToken("Dk") && ParseName()) return true;
  Restore(copy);
  static constexpr char kSubstPack[] = "_SUBSTPACK_";
  static constexpr int kSubstPackLength = sizeof kSubstPack - 1;
  if (std::strncmp(mangled_ + ps_.pos, kSubstPack, kSubstPackLength) == 0) {
    ps_.pos = ps_.pos + kSubstPackLength;
    return true;
  }
  return false;
}

// <CV-qualifiers> ::= (U <source-name> [<template-args>])* [r] [V] [K];
// true when any is present.
bool CxxSymbolParser::ParseCVQualifiersBody() {
  OLVT_DEMANGLE_GUARD;
  int count = 0;
  for (;;) {
    const ParseState copy = ps_;
    const bool previous = DisableAppend();
    if (ParseOneCharToken('U') && ParseSourceName()) {
      ParseTemplateArgs();
      RestoreAppend(previous);
      ++count;
      continue;
    }
    Restore(copy);
    break;
  }
  count += ParseOneCharToken('r');
  count += ParseOneCharToken('V');
  count += ParseOneCharToken('K');
  return count > 0;
}

bool CxxSymbolParser::ParseBuiltinTypeBody() {
  OLVT_DEMANGLE_GUARD;
  // A lower-case letter is a one-letter type, or 'u' for a vendor-extended
  // type; the other forms all start with 'D'.
  if (IsLower(Peek())) {
    const int letter = Peek() - 'a';
    const char* const text = kOneLetterBuiltins.text[letter];
    if (text != nullptr) {
      if (TooComplex()) return false;  // as a token reader would
      ps_.pos = ps_.pos + 1;
      MaybeAppendWithLength(text, kOneLetterBuiltins.length[letter]);
      return true;
    }
    const ParseState copy = ps_;
    if (ParseOneCharToken('u') && ParseSourceName()) {
      ParseTemplateArgs();
      return true;
    }
    Restore(copy);
    return false;
  }
  const ParseState copy = ps_;
  // Bit-precise integers: DB <width> _ and DU <width> _.
  const bool is_unsigned = Peek(1) == 'U';
  if (Peek() == 'D' && (Peek(1) == 'B' || is_unsigned) &&
      ParseTwoCharToken(is_unsigned ? "DU" : "DB")) {
    if (is_unsigned) MaybeAppend("unsigned ");
    int width = -1;
    const ParseState before_width = ps_;
    const bool number = ParseNumber(&width) && width >= 0;
    if (!number) {
      Restore(before_width);
      const bool previous = DisableAppend();
      const bool expression = ParseExpression();
      RestoreAppend(previous);
      if (!expression) {
        Restore(copy);
        return false;
      }
    }
    if (!ParseOneCharToken('_')) {
      Restore(copy);
      return false;
    }
    MaybeAppend("_BitInt(");
    if (number) {
      MaybeAppendDecimal(width);
    } else {
      MaybeAppend("?");
    }
    MaybeAppend(")");
    return true;
  }
  Restore(copy);
  // Extended floating-point types: DF16b, DF <number> _ and DF <number> x.
  if (Peek() == 'D' && Peek(1) == 'F' && ParseTwoCharToken("DF")) {
    if (ParseThreeCharToken("16b")) {
      MaybeAppend("std::bfloat16_t");
      return true;
    }
    int bits = -1;
    if (ParseNumber(&bits) && bits >= 0) {
      if (ParseOneCharToken('x')) {
        MaybeAppend("_Float");
        MaybeAppendDecimal(bits);
        MaybeAppend("x");
        return true;
      }
      if (ParseOneCharToken('_')) {
        MaybeAppend("_Float");
        MaybeAppendDecimal(bits);
        return true;
      }
    }
  }
  Restore(copy);
  // The two-character rows of the table, which all start with 'D'.
  for (const BuiltinType& type : kBuiltinTypes) {
    if (type.mangling[1] != '\0' && ParseTwoCharToken(type.mangling)) {
      MaybeAppend(type.text);
      return true;
    }
  }
  return false;
}

// <exception-spec> ::= Do | DO <expression> E | Dw <type>+ E
bool CxxSymbolParser::ParseExceptionSpec() {
  if (Peek() != 'D') return false;
  OLVT_DEMANGLE_GUARD;
  if (ParseTwoCharToken("Do")) return true;
  const ParseState copy = ps_;
  if (ParseTwoCharToken("DO") && ParseExpression() && ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("Dw") && OneOrMore([this] { return ParseType(); }) &&
      ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  return false;
}

// <function-type> ::= [<exception-spec>] [Dx] F [Y] <bare-function-type>
//                     [<ref-qualifier>] E
bool CxxSymbolParser::ParseFunctionType() {
  if (Peek() != 'F' && Peek() != 'D') return false;
  OLVT_DEMANGLE_GUARD;
  // A function type that failed here once fails again: whether a
  // production matches depends on the input and the limits, never on the
  // output. Types starting with 'F' are also friend names, which try the
  // same input again after the function type failed.
  const int at = ps_.pos;
  const bool remembered = at < kRememberedPositions;
  if (remembered && !remembering_) {
    // Cleared on first use: most names have no function type.
    std::memset(failed_function_types_, 0, sizeof failed_function_types_);
    remembering_ = true;
  }
  if (remembered && (failed_function_types_[at / 64] >> (at % 64) & 1) != 0) {
    return false;
  }
  const int refusals = refusals_;
  const ParseState copy = ps_;
  ParseExceptionSpec();
  ParseTwoCharToken("Dx");
  if (ParseOneCharToken('F')) {
    ParseOneCharToken('Y');
    if (ParseBareFunctionType()) {
      ParseRefQualifier();
      if (ParseOneCharToken('E')) return true;
    }
  }
  Restore(copy);
  // A failure that a limit took part in may not happen again elsewhere.
  if (remembered && refusals_ == refusals) {
    failed_function_types_[at / 64] |= uint64_t{1} << (at % 64);
  }
  return false;
}

// <bare-function-type> ::= (Ua <name>)* <type>+, printed "()".
bool CxxSymbolParser::ParseBareFunctionType() {
  if (!CanStartType(Peek())) return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  const bool previous = DisableAppend();
  for (;;) {
    const ParseState before = ps_;
    if (ParseTwoCharToken("Ua") && ParseName()) continue;
    Restore(before);
    break;
  }
  if (OneOrMore([this] { return ParseType(); })) {
    RestoreAppend(previous);
    MaybeAppend("()");
    return true;
  }
  Restore(copy);
  return false;
}

// <class-enum-type> ::= [Ts | Tu | Te] <name>
bool CxxSymbolParser::ParseClassEnumType() {
  if (!CanStartType(Peek()) || Peek() == '_') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseTwoCharToken("Ts") || ParseTwoCharToken("Tu") ||
      ParseTwoCharToken("Te")) {
    if (ParseName()) return true;
    Restore(copy);
    return false;
  }
  return ParseName();
}

// <array-type> ::= A <number> _ <type> | A [<expression>] _ <type>
bool CxxSymbolParser::ParseArrayType() {
  if (Peek() != 'A') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseOneCharToken('A') && ParseNumber(nullptr) &&
      ParseOneCharToken('_') && ParseType()) {
    return true;
  }
  Restore(copy);
  if (ParseOneCharToken('A')) {
    ParseExpression();
    if (ParseOneCharToken('_') && ParseType()) return true;
  }
  Restore(copy);
  return false;
}

// <pointer-to-member-type> ::= M <class type> <member type>
bool CxxSymbolParser::ParsePointerToMemberType() {
  if (Peek() != 'M') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseOneCharToken('M') && ParseType() && ParseType()) return true;
  Restore(copy);
  return false;
}

// <decltype> ::= Dt <expression> E | DT <expression> E
bool CxxSymbolParser::ParseDecltype() {
  if (Peek() != 'D') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseOneCharToken('D') && ParseCharClass("tT") && ParseExpression() &&
      ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  return false;
}

// <template-template-param> ::= <template-param> | <substitution>
bool CxxSymbolParser::ParseTemplateTemplateParam() {
  OLVT_DEMANGLE_GUARD;
  return ParseTemplateParam() || ParseSubstitution(/*accept_std=*/false);
}

// Dv <number> _ <type> | Dv [_] <expression> _ <type>
bool CxxSymbolParser::ParseVectorType() {
  if (Peek() != 'D') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (!ParseTwoCharToken("Dv")) return false;
  if (ParseNumber(nullptr) && ParseOneCharToken('_') && ParseType()) {
    return true;
  }
  Restore(copy);
  ParseTwoCharToken("Dv");
  ParseOneCharToken('_');
  if (ParseExpression() && ParseOneCharToken('_') && ParseType()) return true;
  Restore(copy);
  return false;
}

#undef OLVT_DEMANGLE_GUARD

}  // namespace cxx_demangle

bool Demangle(const char* mangled, char* out, size_t out_size) {
  if (out_size > 0) *out = '\0';
  if (mangled == nullptr) return false;
  if (mangled[0] == '_' && mangled[1] == 'R') {
    return DemangleRustSymbolEncoding(mangled, out, out_size);
  }
  cxx_demangle::CxxSymbolParser parser(mangled, out, out_size);
  return parser.ParseTopLevelMangledName() && parser.Succeeded();
}

std::string DemangleString(const char* mangled) {
  if (mangled == nullptr) return std::string();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string result =
      status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  return result;
}

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
