// The Rust v0 demangler: a state machine over an explicit resume stack, so
// that hostile input cannot exhaust the machine stack, printing into the
// caller's buffer with a NUL after every write.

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
};

// Parses a nested part and comes back to the case label `state` afterwards,
// which stands right behind the jump. Every production ends in "goto resume"
// (or returns the call's result), so the machine stack never grows.
#define OLVT_RUST_PARSE(production, state)  \
  do {                                      \
    if (!Push(Resume::state)) return false; \
    goto production;                        \
    case Resume::state: {                   \
    }                                       \
  } while (0)

bool RustSymbolParser::Parse() {
  int number;
  const char* text;
  int length;
  bool punycode;
  char c;

  if (!Push(Resume::kTopLevelAfterPath)) return false;
  goto path;

  for (;;) {
    if (resumptions_ == kMaxResumptions || resume_depth_ == 0) return false;
    ++resumptions_;
    switch (resume_stack_[--resume_depth_]) {
      // The symbol: a path, an optional instantiating crate (not printed),
      // then the end or a suffix starting '.' or '$', which is ignored.
      case Resume::kTopLevelAfterPath:
        if (IsAlpha(Peek())) {
          ++silence_depth_;
          OLVT_RUST_PARSE(path, kTopLevelAfterInstantiatingCrate);
          --silence_depth_;
        }
        c = Peek();
        return c == '\0' || c == '.' || c == '$';

      path:
        c = Peek();
        if (Eat('C')) {
          if (!ParseIdentifier('\0')) return false;
          goto resume;
        }
        if (Eat('N')) {
          c = Peek();
          if (!IsAlpha(c)) return false;
          ++pos_;
          if (IsLower(c)) {
            OLVT_RUST_PARSE(path, kNestedAfterLowerPrefix);
            if (!Emit("::") || !ParseIdentifier('\0')) return false;
            goto resume;
          }
          if (namespace_depth_ == kMaxNamespaces) return false;
          namespace_stack_[namespace_depth_++] = c;
          OLVT_RUST_PARSE(path, kNestedAfterUpperPrefix);
          if (!Emit("::") ||
              !ParseIdentifier(namespace_stack_[--namespace_depth_])) {
            return false;
          }
          goto resume;
        }
        if (Eat('M')) {
          if (!ParseDisambiguator(&number)) return false;
          ++silence_depth_;
          OLVT_RUST_PARSE(path, kInherentImplAfterPath);
          --silence_depth_;
          if (!Emit("<")) return false;
          OLVT_RUST_PARSE(type, kInherentImplAfterType);
          if (!Emit(">")) return false;
          goto resume;
        }
        if (Eat('X')) {
          if (!ParseDisambiguator(&number)) return false;
          ++silence_depth_;
          OLVT_RUST_PARSE(path, kTraitImplAfterPath);
          --silence_depth_;
          if (!Emit("<")) return false;
          OLVT_RUST_PARSE(type, kTraitImplAfterType);
          if (!Emit(" as ")) return false;
          OLVT_RUST_PARSE(path, kTraitImplAfterTrait);
          if (!Emit(">")) return false;
          goto resume;
        }
        if (Eat('Y')) {
          if (!Emit("<")) return false;
          OLVT_RUST_PARSE(type, kTraitDefinitionAfterType);
          if (!Emit(" as ")) return false;
          OLVT_RUST_PARSE(path, kTraitDefinitionAfterTrait);
          if (!Emit(">")) return false;
          goto resume;
        }
        if (Eat('I')) {
          OLVT_RUST_PARSE(path, kGenericPathAfterPath);
          if (!Emit("::<>")) return false;
          ++silence_depth_;
          while (!Eat('E')) {
            OLVT_RUST_PARSE(generic_arg, kGenericPathAfterArg);
          }
          --silence_depth_;
          goto resume;
        }
        if (c == 'B') {
          if (!ParseBackReferenceTarget(&number)) return false;
          if (silence_depth_ > 0) goto resume;
          if (!EnterBackReference(number)) return false;
          OLVT_RUST_PARSE(path, kPathBackReferenceDone);
          LeaveBackReference();
          goto resume;
        }
        return false;

      generic_arg:
        if (Eat('L')) {
          if (!ParseBase62Number(&number)) return false;
          goto resume;
        }
        if (Eat('K')) goto const_value;
        goto type;

      type:
        c = Peek();
        if (IsLower(c)) {
          const char* const name = BasicTypeName(c);
          if (name == nullptr) return false;
          ++pos_;
          if (!Emit(name)) return false;
          goto resume;
        }
        if (Eat('A')) {
          if (!Emit("[")) return false;
          OLVT_RUST_PARSE(type, kArrayAfterType);
          if (!Emit("; ")) return false;
          OLVT_RUST_PARSE(const_value, kArrayAfterLength);
          if (!Emit("]")) return false;
          goto resume;
        }
        if (Eat('S')) {
          if (!Emit("[")) return false;
          OLVT_RUST_PARSE(type, kSliceAfterType);
          if (!Emit("]")) return false;
          goto resume;
        }
        if (Eat('T')) {
          if (!Emit("(")) return false;
          if (Eat('E')) {
            if (!Emit(")")) return false;
            goto resume;
          }
          OLVT_RUST_PARSE(type, kTupleAfterFirst);
          if (Eat('E')) {
            if (!Emit(",)")) return false;
            goto resume;
          }
          if (!Emit(", ")) return false;
          OLVT_RUST_PARSE(type, kTupleAfterSecond);
          if (Eat('E')) {
            if (!Emit(")")) return false;
            goto resume;
          }
          if (!Emit(", ")) return false;
          OLVT_RUST_PARSE(type, kTupleAfterThird);
          if (Eat('E')) {
            if (!Emit(")")) return false;
            goto resume;
          }
          if (!Emit(", ...)")) return false;
          ++silence_depth_;
          while (!Eat('E')) {
            OLVT_RUST_PARSE(type, kTupleAfterSilencedElement);
          }
          --silence_depth_;
          goto resume;
        }
        if (Eat('R')) {
          if (!Emit("&") || !ParseOptionalLifetime()) return false;
          goto type;
        }
        if (Eat('Q')) {
          if (!Emit("&mut ") || !ParseOptionalLifetime()) return false;
          goto type;
        }
        if (Eat('P')) {
          if (!Emit("*const ")) return false;
          goto type;
        }
        if (Eat('O')) {
          if (!Emit("*mut ")) return false;
          goto type;
        }
        if (Eat('F')) {
          if (!Emit("fn...")) return false;
          ++silence_depth_;
          if (!ParseOptionalBinder()) return false;
          Eat('U');
          if (Eat('K') && !Eat('C') &&
              !ParseUndisambiguatedIdentifier(&text, &length, &punycode)) {
            return false;
          }
          while (!Eat('E')) {
            OLVT_RUST_PARSE(type, kFunctionAfterParameter);
          }
          OLVT_RUST_PARSE(type, kFunctionAfterReturnType);
          --silence_depth_;
          goto resume;
        }
        if (Eat('D')) {
          if (!Emit("dyn ") || !ParseOptionalBinder()) return false;
          if (Eat('E')) goto dyn_lifetime;
        dyn_trait:
          OLVT_RUST_PARSE(path, kDynAfterTrait);
          if (Peek() == 'p') {
            if (!Emit("<>")) return false;
            ++silence_depth_;
            while (Eat('p')) {
              if (!ParseUndisambiguatedIdentifier(&text, &length, &punycode)) {
                return false;
              }
              OLVT_RUST_PARSE(type, kDynAfterBinding);
            }
            --silence_depth_;
          }
          if (!Eat('E')) {
            if (!Emit(" + ")) return false;
            goto dyn_trait;
          }
        dyn_lifetime:
          if (!Eat('L') || !ParseBase62Number(&number)) return false;
          goto resume;
        }
        if (c == 'B') {
          if (!ParseBackReferenceTarget(&number)) return false;
          if (silence_depth_ > 0) goto resume;
          if (!EnterBackReference(number)) return false;
          OLVT_RUST_PARSE(type, kTypeBackReferenceDone);
          LeaveBackReference();
          goto resume;
        }
        goto path;

      const_value:
        if (Eat('p')) {
          if (!Emit("_")) return false;
          goto resume;
        }
        if (Peek() == 'B') {
          if (!ParseBackReferenceTarget(&number)) return false;
          if (silence_depth_ > 0) goto resume;
          if (!EnterBackReference(number)) return false;
          OLVT_RUST_PARSE(const_value, kConstBackReferenceDone);
          LeaveBackReference();
          goto resume;
        }
        ++silence_depth_;
        OLVT_RUST_PARSE(type, kConstAfterType);
        --silence_depth_;
        if (!ParseConstValue()) return false;
        goto resume;
    }
  resume:;
  }
}

#undef OLVT_RUST_PARSE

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
