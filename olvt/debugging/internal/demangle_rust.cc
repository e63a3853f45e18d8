// The Rust v0 demangler: a state machine over an explicit resume stack, so
// that hostile input cannot exhaust the machine stack, printing into the
// caller's buffer with a NUL after every write. Each production and each
// resumption is a small method that says what comes next; only Parse
// loops.

#include "olvt/debugging/internal/demangle_rust.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "olvt/debugging/internal/decode_rust_punycode.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace {

// Fixed resources of one call. The resume stack bounds nesting, the
// namespace stack the pending upper-case namespaces, the back-reference
// stack the back-references being followed at once, and the resumption
// budget the total work (each resumption ends one nested part).
constexpr int kMaxReturns = 256;
constexpr int kMaxNamespaces = 64;
constexpr int kMaxBackReferences = 16;
constexpr int kMaxResumptions = 131071;

// A base-62 number larger than this before its next digit has overflowed:
// 34636832 * 62 + 61 + 1 still fits an int.
constexpr int kMaxBase62BeforeDigit = 34636832;

// An identifier length larger than this before its next digit fails:
// 214748363 * 10 + 9 still fits an int.
constexpr int kMaxDecimalBeforeDigit = 214748363;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsAlpha(char c) { return IsLower(c) || IsUpper(c); }

bool IsIdentifierByte(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Basic types, by their lower-case letter ('a' to 'z'); null for the
// letters that are not types.
const char* BasicTypeName(char c) {
  static const char* const kBasicTypes[26] = {
      "i8",              // a
      "bool",            // b
      "char",            // c
      "f64",             // d
      "str",             // e
      "f32",             // f
      nullptr, "u8",     // g h
      "isize", "usize",  // i j
      nullptr, "i32",    // k l
      "u32",   "i128",   // m n
      "u128",  "_",      // o p
      nullptr, nullptr,  // q r
      "i16",   "u16",    // s t
      "()",    "...",    // u v
      nullptr, "i64",    // w x
      "u64",   "!",      // y z
  };
  return kBasicTypes[c - 'a'];
}

// Where to go on when a nested part is done.
enum class Resume : uint8_t {
  kTopLevelAfterPath,
  kTopLevelAfterInstantiatingCrate,
  kNestedAfterLowerPrefix,
  kNestedAfterUpperPrefix,
  kInherentImplAfterPath,
  kInherentImplAfterType,
  kTraitImplAfterPath,
  kTraitImplAfterType,
  kTraitImplAfterTrait,
  kTraitDefinitionAfterType,
  kTraitDefinitionAfterTrait,
  kGenericPathAfterPath,
  kGenericPathAfterArg,
  kArrayAfterType,
  kArrayAfterLength,
  kSliceAfterType,
  kTupleAfterFirst,
  kTupleAfterSecond,
  kTupleAfterThird,
  kTupleAfterSilencedElement,
  kFunctionAfterParameter,
  kFunctionAfterReturnType,
  kDynAfterTrait,
  kDynAfterBinding,
  kConstAfterType,
  kPathBackReferenceDone,
  kTypeBackReferenceDone,
  kConstBackReferenceDone,
};

class RustSymbolParser {
 public:
  // `encoding` points just after the "_R"; the output is [out, out_end),
  // non-empty and already NUL-terminated.
  RustSymbolParser(const char* encoding, char* out, char* out_end)
      : encoding_(encoding), out_(out), out_end_(out_end) {}

  bool Parse();

 private:
  // The productions that nested parts start with.
  enum class Production : uint8_t { kPath, kType, kGenericArg, kConstValue };

  // What the machine does after a step: start the production in next_,
  // resume the innermost pending part, or end.
  enum class Next : uint8_t { kStart, kDone, kAccept, kFail };

  Next Call(Production production, Resume then);
  Next Jump(Production production);
  Next JumpIf(bool ok);
  Next DoneIf(bool ok);
  Next Start(Production production);
  Next StartBackReference(Production production, Resume then);
  Next StartPath();
  Next StartGenericArg();
  Next StartType();
  Next StartFunctionType();
  Next FunctionParameters();
  Next StartConstValue();
  Next DynBindings();
  Next DynAfterBindings();
  Next DynLifetime();
  Next SilencedListUntilE(Production part, Resume each);
  Next TupleAfterElement(int printed);
  Next AtEndOfSymbol();
  Next ResumeAt(Resume state);
  Next ResumeInType(Resume state);

  char Peek() const { return encoding_[pos_]; }

  bool Eat(char c) {
    if (encoding_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool Push(Resume state) {
    if (resume_depth_ == kMaxReturns) return false;
    resume_stack_[resume_depth_++] = state;
    return true;
  }

  // Writes `n` bytes and a NUL, unless silenced. Fails when the text and the
  // NUL do not fit.
  bool Emit(const char* text, size_t n) {
    if (silence_depth_ > 0) return true;
    if (static_cast<size_t>(out_end_ - out_) <= n) return false;
    std::memcpy(out_, text, n);
    out_ += n;
    *out_ = '\0';
    return true;
  }

  bool Emit(const char* text) { return Emit(text, std::strlen(text)); }

  bool EmitDecimal(int value) {
    char digits[16];
    int n = 0;
    do {
      digits[sizeof digits - 1 - n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    return Emit(digits + sizeof digits - n, static_cast<size_t>(n));
  }

  // Decodes a punycode identifier straight into the output.
  bool EmitPunycode(const char* text, int length) {
    if (silence_depth_ > 0) return true;
    char* const end = DecodeRustPunycode({text, text + length, out_, out_end_});
    if (end == nullptr) return false;
    out_ = end;
    return true;
  }

  bool EmitIdentifierText(const char* text, int length, bool punycode) {
    return punycode ? EmitPunycode(text, length)
                    : Emit(text, static_cast<size_t>(length));
  }

  // '_' is 0; otherwise base-62 digits and '_' give the digits' value + 1.
  // An overflowed number yields -1.
  bool ParseBase62Number(int* value) {
    *value = -1;
    if (Eat('_')) {
      *value = 0;
      return true;
    }
    int encoded = 0;
    bool overflowed = false;
    for (;;) {
      const char c = Peek();
      int digit;
      if (IsDigit(c)) {
        digit = c - '0';
      } else if (IsLower(c)) {
        digit = 10 + (c - 'a');
      } else if (IsUpper(c)) {
        digit = 36 + (c - 'A');
      } else {
        break;
      }
      ++pos_;
      if (encoded > kMaxBase62BeforeDigit) overflowed = true;
      if (!overflowed) encoded = encoded * 62 + digit;
    }
    if (!Eat('_')) return false;
    if (!overflowed) *value = encoded + 1;
    return true;
  }

  // 's' and a base-62 number n give n + 1 (-1 when overflowed); absent, 0.
  bool ParseDisambiguator(int* value) {
    *value = 0;
    if (!Eat('s')) return true;
    int n;
    if (!ParseBase62Number(&n)) return false;
    *value = n < 0 ? -1 : n + 1;
    return true;
  }

  // A decimal length with no leading zeros beyond a lone "0".
  bool ParseDecimalNumber(int* value) {
    if (!IsDigit(Peek())) return false;
    if (Eat('0')) {
      *value = 0;
      return true;
    }
    int n = 0;
    while (IsDigit(Peek())) {
      if (n > kMaxDecimalBeforeDigit) return false;
      n = n * 10 + (encoding_[pos_++] - '0');
    }
    *value = n;
    return true;
  }

  // An identifier without disambiguator: ['u'] length ['_'] bytes. The bytes
  // must all be present before any of them is used: a punycode identifier's
  // length is handed to the decoder, which must not read past the input's
  // terminating NUL.
  bool ParseUndisambiguatedIdentifier(const char** text, int* length,
                                      bool* punycode) {
    *punycode = Eat('u');
    if (!ParseDecimalNumber(length)) return false;
    Eat('_');
    const char* const begin = encoding_ + pos_;
    for (int i = 0; i < *length; ++i) {
      const char c = begin[i];
      if (c == '\0') return false;
      if (!*punycode && !IsIdentifierByte(c)) return false;
    }
    *text = begin;
    pos_ += *length;
    return true;
  }

  // An identifier of a path: printed plainly, or, inside an upper-case
  // namespace, as "{tag:name#disambiguator}".
  bool ParseIdentifier(char upper_namespace) {
    int disambiguator;
    const char* text;
    int length;
    bool punycode;
    if (!ParseDisambiguator(&disambiguator)) return false;
    if (!ParseUndisambiguatedIdentifier(&text, &length, &punycode)) {
      return false;
    }
    if (upper_namespace == '\0') {
      return EmitIdentifierText(text, length, punycode);
    }
    if (upper_namespace == 'C') {
      if (!Emit("{closure")) return false;
    } else if (upper_namespace == 'S') {
      if (!Emit("{shim")) return false;
    } else {
      const char tag[2] = {'{', upper_namespace};
      if (!Emit(tag, 2)) return false;
    }
    if (length > 0) {
      if (!Emit(":") || !EmitIdentifierText(text, length, punycode)) {
        return false;
      }
    }
    if (!Emit("#")) return false;
    if (disambiguator < 0) {
      if (!Emit("?")) return false;
    } else if (!EmitDecimal(disambiguator)) {
      return false;
    }
    return Emit("}");
  }

  // 'L' and a base-62 number, never printed.
  bool ParseOptionalLifetime() {
    int ignored;
    return !Eat('L') || ParseBase62Number(&ignored);
  }

  // 'G' and a base-62 number, never printed.
  bool ParseOptionalBinder() {
    int ignored;
    return !Eat('G') || ParseBase62Number(&ignored);
  }

  // Reads 'B' and its target, which must lie before the 'B'.
  bool ParseBackReferenceTarget(int* target) {
    const int b_pos = pos_;
    if (!Eat('B')) return false;
    if (!ParseBase62Number(target)) return false;
    return *target >= 0 && *target < b_pos;
  }

  // Starts following a back-reference: saves the read position and jumps to
  // the target.
  bool EnterBackReference(int target) {
    if (back_reference_depth_ == kMaxBackReferences) return false;
    back_reference_stack_[back_reference_depth_++] = pos_;
    pos_ = target;
    return true;
  }

  void LeaveBackReference() {
    pos_ = back_reference_stack_[--back_reference_depth_];
  }

  // The value of a const after its type: ['n'] lower-case hex digits '_',
  // printed as "-0x..." with the digits as written.
  bool ParseConstValue() {
    if (Eat('n') && !Emit("-")) return false;
    if (!Emit("0x")) return false;
    const int begin = pos_;
    while (IsDigit(Peek()) || (Peek() >= 'a' && Peek() <= 'f')) ++pos_;
    if (!Eat('_')) return false;
    const int digits = pos_ - 1 - begin;
    if (digits == 0) return Emit("0");
    return Emit(encoding_ + begin, static_cast<size_t>(digits));
  }

  const char* const encoding_;
  int pos_ = 0;
  char* out_;
  char* const out_end_;
  int silence_depth_ = 0;
  Resume resume_stack_[kMaxReturns];
  int resume_depth_ = 0;
  char namespace_stack_[kMaxNamespaces];
  int namespace_depth_ = 0;
  int back_reference_stack_[kMaxBackReferences];
  int back_reference_depth_ = 0;
  int resumptions_ = 0;
  Production next_ = Production::kPath;
};

// The machine: Parse runs productions and resumptions in a loop, and never
// recurses. A production that needs a nested part pushes where to resume
// and names the nested production (Call); one that ends in another jumps
// there (Jump); a finished part says Done, and the loop pops its resume
// state. Every resumption counts against the budget.

RustSymbolParser::Next RustSymbolParser::Call(Production production,
                                              Resume then) {
  if (!Push(then)) return Next::kFail;
  return Jump(production);
}

RustSymbolParser::Next RustSymbolParser::Jump(Production production) {
  next_ = production;
  return Next::kStart;
}

RustSymbolParser::Next RustSymbolParser::DoneIf(bool ok) {
  return ok ? Next::kDone : Next::kFail;
}

bool RustSymbolParser::Parse() {
  Next next = Call(Production::kPath, Resume::kTopLevelAfterPath);
  for (;;) {
    switch (next) {
      case Next::kStart:
        next = Start(next_);
        break;
      case Next::kDone:
        if (resumptions_ == kMaxResumptions || resume_depth_ == 0) {
          return false;
        }
        ++resumptions_;
        next = ResumeAt(resume_stack_[--resume_depth_]);
        break;
      case Next::kAccept:
        return true;
      case Next::kFail:
        return false;
    }
  }
}

RustSymbolParser::Next RustSymbolParser::Start(Production production) {
  switch (production) {
    case Production::kPath:
      return StartPath();
    case Production::kType:
      return StartType();
    case Production::kGenericArg:
      return StartGenericArg();
    case Production::kConstValue:
      return StartConstValue();
  }
  return Next::kFail;
}

// A back-reference to a part of kind `production`: followed unless silenced.
RustSymbolParser::Next RustSymbolParser::StartBackReference(
    Production production, Resume then) {
  int target;
  if (!ParseBackReferenceTarget(&target)) return Next::kFail;
  if (silence_depth_ > 0) return Next::kDone;
  if (!EnterBackReference(target)) return Next::kFail;
  return Call(production, then);
}

RustSymbolParser::Next RustSymbolParser::StartPath() {
  int ignored;
  if (Eat('C')) return DoneIf(ParseIdentifier('\0'));
  if (Eat('N')) {
    const char c = Peek();
    if (!IsAlpha(c)) return Next::kFail;
    ++pos_;
    if (IsLower(c))
      return Call(Production::kPath, Resume::kNestedAfterLowerPrefix);
    if (namespace_depth_ == kMaxNamespaces) return Next::kFail;
    namespace_stack_[namespace_depth_++] = c;
    return Call(Production::kPath, Resume::kNestedAfterUpperPrefix);
  }
  if (Eat('M')) {
    if (!ParseDisambiguator(&ignored)) return Next::kFail;
    ++silence_depth_;
    return Call(Production::kPath, Resume::kInherentImplAfterPath);
  }
  if (Eat('X')) {
    if (!ParseDisambiguator(&ignored)) return Next::kFail;
    ++silence_depth_;
    return Call(Production::kPath, Resume::kTraitImplAfterPath);
  }
  if (Eat('Y')) {
    if (!Emit("<")) return Next::kFail;
    return Call(Production::kType, Resume::kTraitDefinitionAfterType);
  }
  if (Eat('I')) return Call(Production::kPath, Resume::kGenericPathAfterPath);
  if (Peek() == 'B') {
    return StartBackReference(Production::kPath,
                              Resume::kPathBackReferenceDone);
  }
  return Next::kFail;
}

RustSymbolParser::Next RustSymbolParser::StartGenericArg() {
  int ignored;
  if (Eat('L')) return DoneIf(ParseBase62Number(&ignored));
  if (Eat('K')) return Jump(Production::kConstValue);
  return Jump(Production::kType);
}

RustSymbolParser::Next RustSymbolParser::StartType() {
  const char c = Peek();
  if (IsLower(c)) {
    const char* const name = BasicTypeName(c);
    if (name == nullptr) return Next::kFail;
    ++pos_;
    return DoneIf(Emit(name));
  }
  if (Eat('A')) {
    if (!Emit("[")) return Next::kFail;
    return Call(Production::kType, Resume::kArrayAfterType);
  }
  if (Eat('S')) {
    if (!Emit("[")) return Next::kFail;
    return Call(Production::kType, Resume::kSliceAfterType);
  }
  if (Eat('T')) {
    if (!Emit("(")) return Next::kFail;
    if (Eat('E')) return DoneIf(Emit(")"));
    return Call(Production::kType, Resume::kTupleAfterFirst);
  }
  // References and pointers: their prefix, then the pointee in place.
  if (Eat('R')) return JumpIf(Emit("&") && ParseOptionalLifetime());
  if (Eat('Q')) return JumpIf(Emit("&mut ") && ParseOptionalLifetime());
  if (Eat('P')) return JumpIf(Emit("*const "));
  if (Eat('O')) return JumpIf(Emit("*mut "));
  if (Eat('F')) return StartFunctionType();
  if (Eat('D')) {
    if (!Emit("dyn ") || !ParseOptionalBinder()) return Next::kFail;
    if (Eat('E')) return DynLifetime();
    return Call(Production::kPath, Resume::kDynAfterTrait);
  }
  if (c == 'B') {
    return StartBackReference(Production::kType,
                              Resume::kTypeBackReferenceDone);
  }
  return Jump(Production::kPath);
}

RustSymbolParser::Next RustSymbolParser::JumpIf(bool ok) {
  return ok ? Jump(Production::kType) : Next::kFail;
}

// A function type prints as "fn..." only: its binder, safety, ABI,
// parameters and return type are read silenced.
RustSymbolParser::Next RustSymbolParser::StartFunctionType() {
  const char* text;
  int length;
  bool punycode;
  if (!Emit("fn...")) return Next::kFail;
  ++silence_depth_;
  if (!ParseOptionalBinder()) return Next::kFail;
  Eat('U');
  if (Eat('K') && !Eat('C') &&
      !ParseUndisambiguatedIdentifier(&text, &length, &punycode)) {
    return Next::kFail;
  }
  return FunctionParameters();
}

RustSymbolParser::Next RustSymbolParser::FunctionParameters() {
  if (!Eat('E'))
    return Call(Production::kType, Resume::kFunctionAfterParameter);
  return Call(Production::kType, Resume::kFunctionAfterReturnType);
}

RustSymbolParser::Next RustSymbolParser::StartConstValue() {
  if (Eat('p')) return DoneIf(Emit("_"));
  if (Peek() == 'B') {
    return StartBackReference(Production::kConstValue,
                              Resume::kConstBackReferenceDone);
  }
  ++silence_depth_;
  return Call(Production::kType, Resume::kConstAfterType);
}

// After a dyn trait's path: its bindings ("p" name type ...), printed as
// "<>", then " + " and the next trait, or the end and the lifetime.
RustSymbolParser::Next RustSymbolParser::DynBindings() {
  const char* text;
  int length;
  bool punycode;
  if (Eat('p')) {
    if (!ParseUndisambiguatedIdentifier(&text, &length, &punycode)) {
      return Next::kFail;
    }
    return Call(Production::kType, Resume::kDynAfterBinding);
  }
  --silence_depth_;
  return DynAfterBindings();
}

RustSymbolParser::Next RustSymbolParser::DynAfterBindings() {
  if (Eat('E')) return DynLifetime();
  if (!Emit(" + ")) return Next::kFail;
  return Call(Production::kPath, Resume::kDynAfterTrait);
}

RustSymbolParser::Next RustSymbolParser::DynLifetime() {
  int ignored;
  return DoneIf(Eat('L') && ParseBase62Number(&ignored));
}

// Reads silenced parts until the 'E' that ends them, resuming at `each`
// after every one.
RustSymbolParser::Next RustSymbolParser::SilencedListUntilE(Production part,
                                                            Resume each) {
  if (Eat('E')) {
    --silence_depth_;
    return Next::kDone;
  }
  return Call(part, each);
}

// A tuple prints its first three elements, then "...".
RustSymbolParser::Next RustSymbolParser::TupleAfterElement(int printed) {
  if (Eat('E')) return DoneIf(Emit(printed == 1 ? ",)" : ")"));
  if (printed == 3) {
    if (!Emit(", ...)")) return Next::kFail;
    ++silence_depth_;
    return SilencedListUntilE(Production::kType,
                              Resume::kTupleAfterSilencedElement);
  }
  if (!Emit(", ")) return Next::kFail;
  return Call(Production::kType, printed == 1 ? Resume::kTupleAfterSecond
                                              : Resume::kTupleAfterThird);
}

// The symbol: a path, an optional instantiating crate (not printed), then
// the end or a suffix starting '.' or '$', which is ignored.
RustSymbolParser::Next RustSymbolParser::AtEndOfSymbol() {
  const char c = Peek();
  return (c == '\0' || c == '.' || c == '$') ? Next::kAccept : Next::kFail;
}

RustSymbolParser::Next RustSymbolParser::ResumeAt(Resume state) {
  switch (state) {
    case Resume::kTopLevelAfterPath:
      if (!IsAlpha(Peek())) return AtEndOfSymbol();
      ++silence_depth_;
      return Call(Production::kPath, Resume::kTopLevelAfterInstantiatingCrate);
    case Resume::kTopLevelAfterInstantiatingCrate:
      --silence_depth_;
      return AtEndOfSymbol();
    case Resume::kNestedAfterLowerPrefix:
      return DoneIf(Emit("::") && ParseIdentifier('\0'));
    case Resume::kNestedAfterUpperPrefix:
      return DoneIf(Emit("::") &&
                    ParseIdentifier(namespace_stack_[--namespace_depth_]));
    case Resume::kInherentImplAfterPath:
      --silence_depth_;
      if (!Emit("<")) return Next::kFail;
      return Call(Production::kType, Resume::kInherentImplAfterType);
    case Resume::kTraitImplAfterPath:
      --silence_depth_;
      if (!Emit("<")) return Next::kFail;
      return Call(Production::kType, Resume::kTraitImplAfterType);
    case Resume::kTraitImplAfterType:
      if (!Emit(" as ")) return Next::kFail;
      return Call(Production::kPath, Resume::kTraitImplAfterTrait);
    case Resume::kTraitDefinitionAfterType:
      if (!Emit(" as ")) return Next::kFail;
      return Call(Production::kPath, Resume::kTraitDefinitionAfterTrait);
    case Resume::kInherentImplAfterType:
    case Resume::kTraitImplAfterTrait:
    case Resume::kTraitDefinitionAfterTrait:
      return DoneIf(Emit(">"));
    case Resume::kGenericPathAfterPath:
      if (!Emit("::<>")) return Next::kFail;
      ++silence_depth_;
      return SilencedListUntilE(Production::kGenericArg,
                                Resume::kGenericPathAfterArg);
    case Resume::kGenericPathAfterArg:
      return SilencedListUntilE(Production::kGenericArg,
                                Resume::kGenericPathAfterArg);
    case Resume::kPathBackReferenceDone:
    case Resume::kTypeBackReferenceDone:
    case Resume::kConstBackReferenceDone:
      LeaveBackReference();
      return Next::kDone;
    default:
      return ResumeInType(state);
  }
}

RustSymbolParser::Next RustSymbolParser::ResumeInType(Resume state) {
  switch (state) {
    case Resume::kArrayAfterType:
      if (!Emit("; ")) return Next::kFail;
      return Call(Production::kConstValue, Resume::kArrayAfterLength);
    case Resume::kArrayAfterLength:
    case Resume::kSliceAfterType:
      return DoneIf(Emit("]"));
    case Resume::kTupleAfterFirst:
      return TupleAfterElement(1);
    case Resume::kTupleAfterSecond:
      return TupleAfterElement(2);
    case Resume::kTupleAfterThird:
      return TupleAfterElement(3);
    case Resume::kTupleAfterSilencedElement:
      return SilencedListUntilE(Production::kType,
                                Resume::kTupleAfterSilencedElement);
    case Resume::kFunctionAfterParameter:
      return FunctionParameters();
    case Resume::kFunctionAfterReturnType:
      --silence_depth_;
      return Next::kDone;
    case Resume::kDynAfterTrait:
      if (Peek() != 'p') return DynAfterBindings();
      if (!Emit("<>")) return Next::kFail;
      ++silence_depth_;
      return DynBindings();
    case Resume::kDynAfterBinding:
      return DynBindings();
    case Resume::kConstAfterType:
      --silence_depth_;
      return DoneIf(ParseConstValue());
    default:
      return Next::kFail;
  }
}

}  // namespace

bool DemangleRustSymbolEncoding(const char* mangled, char* out,
                                size_t out_size) {
  if (out_size == 0) return false;
  *out = '\0';
  if (mangled == nullptr || mangled[0] != '_' || mangled[1] != 'R') {
    return false;
  }
  return RustSymbolParser(mangled + 2, out, out + out_size).Parse();
}

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
