// The bounded C++ demangler's productions below types and names: operator
// names, template arguments and parameters, expressions, literals and the
// C++20 requirements. Most of them print nothing; they share the parser's
// state, guard and output rules (demangle_parser.h).

#include <cstddef>
#include <cstdint>

#include "olvt/debugging/internal/demangle_parser.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace cxx_demangle {
namespace {

struct Operator {
  const char* mangling;
  const char* text;
  int arity;
};

// Operator names with their operand counts.
constexpr Operator kOperators[] = {
    {"nw", "new", 0},       {"na", "new[]", 0},    {"dl", "delete", 1},
    {"da", "delete[]", 1},  {"aw", "co_await", 1}, {"ps", "+", 1},
    {"ng", "-", 1},         {"ad", "&", 1},        {"de", "*", 1},
    {"co", "~", 1},         {"pl", "+", 2},        {"mi", "-", 2},
    {"ml", "*", 2},         {"dv", "/", 2},        {"rm", "%", 2},
    {"an", "&", 2},         {"or", "|", 2},        {"eo", "^", 2},
    {"aS", "=", 2},         {"pL", "+=", 2},       {"mI", "-=", 2},
    {"mL", "*=", 2},        {"dV", "/=", 2},       {"rM", "%=", 2},
    {"aN", "&=", 2},        {"oR", "|=", 2},       {"eO", "^=", 2},
    {"ls", "<<", 2},        {"rs", ">>", 2},       {"lS", "<<=", 2},
    {"rS", ">>=", 2},       {"ss", "<=>", 2},      {"eq", "==", 2},
    {"ne", "!=", 2},        {"lt", "<", 2},        {"gt", ">", 2},
    {"le", "<=", 2},        {"ge", ">=", 2},       {"nt", "!", 1},
    {"aa", "&&", 2},        {"oo", "||", 2},       {"pp", "++", 1},
    {"mm", "--", 1},        {"cm", ",", 2},        {"pm", "->*", 2},
    {"pt", "->", 0},        {"cl", "()", 0},       {"ix", "[]", 2},
    {"qu", "?", 3},         {"st", "sizeof", 0},   {"sz", "sizeof", 1},
    {"sZ", "sizeof...", 0},
};

}  // namespace

// ---------------------------------------------------------------------------
// Operators, template arguments, expressions and literals.

bool CxxSymbolParser::ParseOperatorName(int* arity) {
  if (!IsLower(Peek())) return false;
  OLVT_DEMANGLE_GUARD;
  if (!AtLeastNumCharsRemaining(ps_.pos, 2)) return false;
  const ParseState copy = ps_;
  if (ParseConversionOperator()) {
    if (arity != nullptr) *arity = 1;
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("li")) {
    MaybeAppend("operator\"\" ");
    if (ParseSourceName()) return true;
  }
  Restore(copy);
  int operands = 0;
  if (ParseOneCharToken('v') && ParseDigit(&operands) && ParseSourceName()) {
    if (arity != nullptr) *arity = operands;
    return true;
  }
  Restore(copy);
  if (!IsLower(Peek()) || !IsAlpha(Peek(1))) return false;
  for (const Operator& op : kOperators) {
    if (op.mangling[0] == Peek() && op.mangling[1] == Peek(1)) {
      MaybeAppend("operator");
      if (IsLower(op.text[0])) MaybeAppend(" ");
      MaybeAppend(op.text);
      ps_.pos = ps_.pos + 2;
      if (arity != nullptr) *arity = op.arity;
      return true;
    }
  }
  return false;
}

// cv <type>: the qualifier letters in front of the type print after it,
// in reverse order, as in "operator char const*".
bool CxxSymbolParser::ParseConversionOperator() {
  if (Peek() != 'c') return false;
  OLVT_DEMANGLE_GUARD;
  if (!ParseTwoCharToken("cv")) return false;
  MaybeAppend("operator ");
  const int qualifiers_begin = ps_.pos;
  while (Peek() != '\0' && std::strchr("OPRCGrVK", Peek()) != nullptr) {
    ps_.pos = ps_.pos + 1;
  }
  const int qualifiers_end = ps_.pos;
  if (!ParseType()) return false;
  for (int i = qualifiers_end - 1; i >= qualifiers_begin; --i) {
    switch (mangled_[i]) {
      case 'K':
        MaybeAppend(" const");
        break;
      case 'V':
        MaybeAppend(" volatile");
        break;
      case 'r':
        MaybeAppend(" restrict");
        break;
      case 'R':
        MaybeAppend("&");
        break;
      case 'O':
        MaybeAppend("&&");
        break;
      case 'P':
        MaybeAppend("*");
        break;
      case 'C':
        MaybeAppend(" _Complex");
        break;
      case 'G':
        MaybeAppend(" _Imaginary");
        break;
    }
  }
  return true;
}

bool CxxSymbolParser::ParseTemplateArg() {
  if (!CanStartType(Peek()) || Peek() == '_') return false;
  OLVT_DEMANGLE_GUARD;
  // Only a type can start with anything else than these.
  const char c = Peek();
  if (c != 'J' && c != 'L' && c != 'X' && c != 'T') return ParseType();
  const ParseState copy = ps_;
  // An argument pack.
  if (ParseOneCharToken('J') &&
      ZeroOrMore([this] { return ParseTemplateArg(); }) &&
      ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  // "L <source-name>" opens both a literal of a class type and a local
  // class type with its template arguments; read it once and decide by what
  // follows, instead of parsing the same (possibly large) input twice.
  if (ParseLocalSourceName()) {
    ParseTemplateArgs();
    const ParseState after_type = ps_;
    if (ParseLiteralValueAndTrailingE()) return true;
    Restore(after_type);
    return true;
  }
  Restore(copy);
  if (ParseType() || ParseExprPrimary()) return true;
  if (ParseOneCharToken('X') && ParseExpression() && ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  if (ParseTemplateParamDecl() && ParseTemplateArg()) return true;
  Restore(copy);
  return false;
}

// <template-param-decl> ::= Ty | Tk <name> [<template-args>] | Tn <type>
//                       ::= Tt <template-param-decl>* E | Tp
//                       <template-param-decl>
bool CxxSymbolParser::ParseTemplateParamDecl() {
  if (Peek() != 'T') return false;
  OLVT_DEMANGLE_GUARD;
  if (ParseTwoCharToken("Ty")) return true;
  const ParseState copy = ps_;
  if (ParseTwoCharToken("Tk") && ParseName()) {
    ParseTemplateArgs();
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("Tn") && ParseType()) return true;
  Restore(copy);
  if (ParseTwoCharToken("Tt") &&
      ZeroOrMore([this] { return ParseTemplateParamDecl(); }) &&
      ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("Tp") && ParseTemplateParamDecl()) return true;
  Restore(copy);
  return false;
}

// The value of a literal after its type: <number> E, <float> E or
// <float> _ <float> E (complex). Literal values never print.
bool CxxSymbolParser::ParseLiteralValueAndTrailingE() {
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseNumber(nullptr) && ParseOneCharToken('E')) return true;
  Restore(copy);
  if (ParseFloatDigits()) {
    if (ParseOneCharToken('E')) return true;
    if (ParseOneCharToken('_') && ParseFloatDigits() &&
        ParseOneCharToken('E')) {
      return true;
    }
  }
  Restore(copy);
  return false;
}

// <expr-primary> ::= LZ <encoding> E | L DnE | L <string type> E
//                ::= L <type> <value> E | L _Z <encoding> E
bool CxxSymbolParser::ParseExprPrimary() {
  if (Peek() != 'L') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseTwoCharToken("LZ") && ParseEncoding() && ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  if (ParseOneCharToken('L')) {
    if (ParseThreeCharToken("DnE")) return true;
    const ParseState after_l = ps_;
    if (Peek() == 'A' && ParseType() && ParseOneCharToken('E')) return true;
    Restore(after_l);
    if (ParseType() && ParseLiteralValueAndTrailingE()) return true;
  }
  Restore(copy);
  if (ParseOneCharToken('L') && ParseTwoCharToken("_Z") && ParseEncoding() &&
      ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  return false;
}

// <function-param> ::= fpT | fp [<CV-qualifiers>] [<number>] _
//                  ::= fL <number> p [<CV-qualifiers>] [<number>] _
bool CxxSymbolParser::ParseFunctionParam() {
  if (Peek() != 'f') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseTwoCharToken("fp")) {
    ParseCVQualifiers();
    ParseNumber(nullptr);
    if (ParseOneCharToken('_')) return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("fL") && ParseNumber(nullptr) &&
      ParseOneCharToken('p')) {
    ParseCVQualifiers();
    ParseNumber(nullptr);
    if (ParseOneCharToken('_')) return true;
  }
  Restore(copy);
  if (ParseThreeCharToken("fpT")) return true;
  Restore(copy);
  return false;
}

// <braced-expression> ::= di <source-name> <braced-expression>
//                     ::= dx <expression> <braced-expression>
//                     ::= dX <expression> <expression> <braced-expression>
//                     ::= <expression>
bool CxxSymbolParser::ParseBracedExpression() {
  if (Peek() == '\0' || Peek() == 'E' || Peek() == '_') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseTwoCharToken("di") && ParseSourceName() && ParseBracedExpression()) {
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("dx") && ParseExpression() && ParseBracedExpression()) {
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("dX") && ParseExpression() && ParseExpression() &&
      ParseBracedExpression()) {
    return true;
  }
  Restore(copy);
  return ParseExpression();
}

// <initializer> ::= pi <expression>* E | il <braced-expression>* E
bool CxxSymbolParser::ParseInitializer() {
  if (Peek() != 'p' && Peek() != 'i') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseTwoCharToken("pi") &&
      ZeroOrMore([this] { return ParseExpression(); }) &&
      ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("il") &&
      ZeroOrMore([this] { return ParseBracedExpression(); }) &&
      ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  return false;
}

// <requirement> ::= X <expression> [N] [R <type-constraint>]
//               ::= T <type> | Q <expression>
bool CxxSymbolParser::ParseRequirement() {
  if (Peek() != 'X' && Peek() != 'T' && Peek() != 'Q') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  if (ParseOneCharToken('X') && ParseExpression()) {
    ParseOneCharToken('N');
    const ParseState before_constraint = ps_;
    if (!(ParseOneCharToken('R') && ParseName())) Restore(before_constraint);
    return true;
  }
  Restore(copy);
  if (ParseOneCharToken('T') && ParseType()) return true;
  Restore(copy);
  if (ParseOneCharToken('Q') && ParseExpression()) return true;
  Restore(copy);
  return false;
}

// The alternatives are tried in a fixed order (an operator name such as
// "cl" or "pt" must lose to the call and member-access forms before it),
// split into groups that each restore the state when they fail. Only
// ParseExpression itself takes a guard, so the depth and step counts are
// those of one production.
bool CxxSymbolParser::ParseExpression() {
  if (Peek() == '\0' || Peek() == 'E' || Peek() == '_') return false;
  OLVT_DEMANGLE_GUARD;
  if (ParseTemplateParam() || ParseExprPrimary()) return true;
  return ParseCallExpression() || ParseInitializerExpression() ||
         ParseCastOrOperatorExpression() || ParseTypeTraitExpression() ||
         ParseAccessExpression() || ParseUnresolvedName();
}

// Calls, prefix increment and decrement, unqualified calls and subobjects.
bool CxxSymbolParser::ParseCallExpression() {
  const ParseState copy = ps_;
  auto expressions = [this] { return ParseExpression(); };
  if (ParseTwoCharToken("cl") && OneOrMore(expressions) &&
      ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  if ((ParseThreeCharToken("pp_") || ParseThreeCharToken("mm_")) &&
      ParseExpression()) {
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("cp") && ParseSimpleId() && ZeroOrMore(expressions) &&
      ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  // so <type> <expression> [<offset number>] {_ <number>} [p] E
  if (ParseTwoCharToken("so") && ParseType() && ParseExpression()) {
    ParseNumber(nullptr);
    for (;;) {
      const ParseState before = ps_;
      if (ParseOneCharToken('_') && ParseNumber(nullptr)) continue;
      Restore(before);
      break;
    }
    ParseOneCharToken('p');
    if (ParseOneCharToken('E')) return true;
  }
  Restore(copy);
  return false;
}

// Function parameters, braced and initializer lists, new and delete.
bool CxxSymbolParser::ParseInitializerExpression() {
  const ParseState copy = ps_;
  auto expressions = [this] { return ParseExpression(); };
  auto braced = [this] { return ParseBracedExpression(); };
  if (ParseFunctionParam()) return true;
  if (ParseTwoCharToken("tl") && ParseType() && ZeroOrMore(braced) &&
      ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("il") && ZeroOrMore(braced) && ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  // new and new[].
  ParseTwoCharToken("gs");
  if ((ParseTwoCharToken("nw") || ParseTwoCharToken("na")) &&
      ZeroOrMore(expressions) && ParseOneCharToken('_') && ParseType() &&
      (ParseOneCharToken('E') || ParseInitializer())) {
    return true;
  }
  Restore(copy);
  // delete and delete[].
  ParseTwoCharToken("gs");
  if ((ParseTwoCharToken("dl") || ParseTwoCharToken("da")) &&
      ParseExpression()) {
    return true;
  }
  Restore(copy);
  return false;
}

// Named casts, conversions, and operators with their operands.
bool CxxSymbolParser::ParseCastOrOperatorExpression() {
  const ParseState copy = ps_;
  auto expressions = [this] { return ParseExpression(); };
  // dynamic_cast, static_cast, const_cast, reinterpret_cast.
  if (ParseCharClass("dscr") && ParseOneCharToken('c') && ParseType() &&
      ParseExpression()) {
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("cv") && ParseType()) {
    const ParseState after_type = ps_;
    if (ParseOneCharToken('_') && ZeroOrMore(expressions) &&
        ParseOneCharToken('E')) {
      return true;
    }
    Restore(after_type);
    if (ParseExpression()) return true;
  }
  Restore(copy);
  int arity = -1;
  if (ParseOperatorName(&arity) && arity > 0 && arity <= 3 &&
      ParseExpression() && (arity < 2 || ParseExpression()) &&
      (arity < 3 || ParseExpression())) {
    return true;
  }
  Restore(copy);
  return false;
}

// typeid, throw, sizeof, alignof and noexcept of one type or expression,
// sizeof...; folds.
bool CxxSymbolParser::ParseTypeTraitExpression() {
  const ParseState copy = ps_;
  auto args = [this] { return ParseTemplateArg(); };
  // Two-letter forms followed by one type, or else one expression.
  static constexpr struct {
    const char* token;
    bool type;
  } kUnaryForms[] = {{"ti", true}, {"te", false}, {"st", true},
                     {"at", true}, {"az", false}, {"nx", false}};
  for (const auto& form : kUnaryForms) {
    if (ParseTwoCharToken(form.token) &&
        (form.type ? ParseType() : ParseExpression())) {
      return true;
    }
    Restore(copy);
  }
  if (ParseTwoCharToken("sZ") &&
      (ParseFunctionParam() || ParseTemplateParam())) {
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("sP") && ZeroOrMore(args) && ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  if ((ParseTwoCharToken("fl") || ParseTwoCharToken("fr")) &&
      ParseOperatorName(nullptr) && ParseExpression()) {
    return true;
  }
  Restore(copy);
  if ((ParseTwoCharToken("fL") || ParseTwoCharToken("fR")) &&
      ParseOperatorName(nullptr) && ParseExpression() && ParseExpression()) {
    return true;
  }
  Restore(copy);
  return false;
}

// throw and rethrow, member access, pack expansion, vendor expressions and
// requires expressions.
bool CxxSymbolParser::ParseAccessExpression() {
  const ParseState copy = ps_;
  auto args = [this] { return ParseTemplateArg(); };
  auto requirements = [this] { return ParseRequirement(); };
  if (ParseTwoCharToken("tw") && ParseExpression()) return true;
  Restore(copy);
  if (ParseTwoCharToken("tr")) return true;
  Restore(copy);
  if ((ParseTwoCharToken("dt") || ParseTwoCharToken("pt")) &&
      ParseExpression() && ParseUnresolvedName()) {
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("ds") && ParseExpression() && ParseExpression()) {
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("sp") && ParseExpression()) return true;
  Restore(copy);
  if (ParseOneCharToken('u') && ParseSourceName() && ZeroOrMore(args) &&
      ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("rq") && OneOrMore(requirements) &&
      ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("rQ") && ParseBareFunctionType() &&
      ParseOneCharToken('_') && OneOrMore(requirements) &&
      ParseOneCharToken('E')) {
    return true;
  }
  Restore(copy);
  return false;
}

// <unresolved-type> ::= <template-param> [<template-args>] | <decltype>
//                   ::= <substitution>
bool CxxSymbolParser::ParseUnresolvedType() {
  OLVT_DEMANGLE_GUARD;
  if (ParseTemplateParam()) {
    ParseTemplateArgs();
    return true;
  }
  return ParseDecltype() || ParseSubstitution(/*accept_std=*/false);
}

// <simple-id> ::= <source-name> [<template-args>]
bool CxxSymbolParser::ParseSimpleId() {
  OLVT_DEMANGLE_GUARD;
  if (!ParseSourceName()) return false;
  ParseTemplateArgs();
  return true;
}

// <base-unresolved-name> ::= <simple-id> | on <operator-name> [<template-args>]
//                        ::= dn <unresolved-type> | dn <simple-id>
bool CxxSymbolParser::ParseBaseUnresolvedName() {
  OLVT_DEMANGLE_GUARD;
  if (ParseSimpleId()) return true;
  const ParseState copy = ps_;
  if (ParseTwoCharToken("on") && ParseOperatorName(nullptr)) {
    ParseTemplateArgs();
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("dn") && (ParseUnresolvedType() || ParseSimpleId())) {
    return true;
  }
  Restore(copy);
  return false;
}

// <unresolved-qualifier-level> ::= <simple-id>
//                              ::= <substitution> <template-args>
bool CxxSymbolParser::ParseUnresolvedQualifierLevel() {
  OLVT_DEMANGLE_GUARD;
  if (ParseSimpleId()) return true;
  const ParseState copy = ps_;
  if (ParseSubstitution(/*accept_std=*/false) && ParseTemplateArgs()) {
    return true;
  }
  Restore(copy);
  return false;
}

bool CxxSymbolParser::ParseUnresolvedName() {
  if (Peek() == '\0' || Peek() == 'E' || Peek() == '_') return false;
  OLVT_DEMANGLE_GUARD;
  const ParseState copy = ps_;
  auto levels = [this] { return ParseUnresolvedQualifierLevel(); };
  ParseTwoCharToken("gs");
  if (ParseBaseUnresolvedName()) return true;
  Restore(copy);
  if (ParseTwoCharToken("sr") && ParseUnresolvedType() &&
      ParseBaseUnresolvedName()) {
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("sr") && ParseOneCharToken('N') &&
      ParseUnresolvedType() && OneOrMore(levels) && ParseOneCharToken('E') &&
      ParseBaseUnresolvedName()) {
    return true;
  }
  Restore(copy);
  ParseTwoCharToken("gs");
  if (ParseTwoCharToken("sr") && OneOrMore(levels) && ParseOneCharToken('E') &&
      ParseBaseUnresolvedName()) {
    return true;
  }
  Restore(copy);
  if (ParseTwoCharToken("sr") && ParseTwoCharToken("St") && ParseSimpleId() &&
      ParseSimpleId()) {
    return true;
  }
  Restore(copy);
  return false;
}

#undef OLVT_DEMANGLE_GUARD

}  // namespace cxx_demangle
}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
