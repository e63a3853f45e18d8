// Failure texts of comparison and C-string checks. Each text is a heap
// copy registered as an intended leak: the fatal message that prints it
// ends the process, and it must stay valid until then. When the text cannot
// be built, the check's expression (a literal) stands for it.

#include "olvt/log/internal/check_op.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "olvt/base/leak_check.h"
#include "olvt/log/internal/nullguard.h"
#include "olvt/strings/str_cat.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {
namespace {

// One allocation whose start is the returned pointer, so that whoever
// keeps the pointer keeps the whole text reachable.
const char* LeakedCopy(const std::string& text) {
  char* leaked = new char[text.size() + 1];
  std::memcpy(leaked, text.c_str(), text.size() + 1);
  olvt::DoIgnoreLeak(leaked);
  return leaked;
}

// Printable ASCII prints quoted; anything else as "<kind> value <n>".
template <typename Char>
void WriteCharValue(std::ostream& os, Char v, const char* kind) {
  if (v >= 32 && v <= 126) {
    os << "'" << static_cast<char>(v) << "'";
  } else {
    os << kind << " value " << static_cast<int>(v);
  }
}

const char* StrFailure(const char* s1, const char* s2, const char* exprtext) {
  try {
    return LeakedCopy(olvt::StrCat(exprtext, " (", s1 != nullptr ? s1 : "",
                                   " vs. ", s2 != nullptr ? s2 : "", ")"));
  } catch (...) {
    // The expression is a literal of the check, valid for the process.
    return exprtext;
  }
}

bool StrEqual(const char* s1, const char* s2) {
  return s1 == s2 || (s1 != nullptr && s2 != nullptr && strcmp(s1, s2) == 0);
}
bool StrCaseEqual(const char* s1, const char* s2) {
  return s1 == s2 ||
         (s1 != nullptr && s2 != nullptr && strcasecmp(s1, s2) == 0);
}

}  // namespace

CheckOpMessageBuilder::CheckOpMessageBuilder(const char* exprtext) {
  stream_ << exprtext << " (";
}

CheckOpMessageBuilder& CheckOpMessageBuilder::ForVar2() {
  stream_ << " vs. ";
  return *this;
}

const char* CheckOpMessageBuilder::NewString() {
  stream_ << ")";
  return LeakedCopy(stream_.str());
}

const char* BuildCheckOpString(const char* exprtext, CheckOpValuesWriter write,
                               const void* v1, const void* v2) {
  try {
    CheckOpMessageBuilder comb(exprtext);
    write(comb, v1, v2);
    return comb.NewString();
  } catch (...) {
    // The expression is a literal of the check, valid for the process.
    return exprtext;
  }
}

void MakeCheckOpValueString(std::ostream& os, char v) {
  // Through unsigned char, so that the value is 0..255 wherever char is
  // signed.
  const unsigned char u = static_cast<unsigned char>(v);
  if (u >= 32 && u <= 126) {
    os << "'" << v << "'";
  } else {
    os << "char value " << static_cast<int>(u);
  }
}
void MakeCheckOpValueString(std::ostream& os, signed char v) {
  WriteCharValue(os, v, "signed char");
}
void MakeCheckOpValueString(std::ostream& os, unsigned char v) {
  WriteCharValue(os, v, "unsigned char");
}
void MakeCheckOpValueString(std::ostream& os, const void* p) {
  if (p == nullptr) {
    os << kCharNull;
  } else {
    os << p;
  }
}
void MakeCheckOpValueString(std::ostream& os, const char* s) {
  os << (s != nullptr ? s : kCharNull);
}
void MakeCheckOpValueString(std::ostream& os, const signed char* s) {
  os << (s != nullptr ? s : kSignedCharNull);
}
void MakeCheckOpValueString(std::ostream& os, const unsigned char* s) {
  os << (s != nullptr ? s : kUnsignedCharNull);
}
void MakeCheckOpValueString(std::ostream& os, std::nullptr_t) {
  os << "nullptr";
}
void MakeCheckOpUnprintableString(std::ostream& os) { os << "UNPRINTABLE"; }

#define OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_STRING(type) \
  template const char* MakeCheckOpString<type, type>(  \
      type const& v1, type const& v2, const char* exprtext);
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_STRING(bool)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_STRING(long)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_STRING(unsigned long)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_STRING(float)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_STRING(double)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_STRING(char)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_STRING(unsigned char)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_STRING(std::string)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_STRING(std::string_view)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_STRING(const char*)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_STRING(const signed char*)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_STRING(const unsigned char*)
OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_STRING(const void*)
#undef OLVT_LOG_INTERNAL_DEFINE_CHECK_OP_STRING

const char* CheckstrcmptrueImpl(const char* s1, const char* s2,
                                const char* exprtext) {
  return StrEqual(s1, s2) ? nullptr : StrFailure(s1, s2, exprtext);
}
const char* CheckstrcmpfalseImpl(const char* s1, const char* s2,
                                 const char* exprtext) {
  return !StrEqual(s1, s2) ? nullptr : StrFailure(s1, s2, exprtext);
}
const char* CheckstrcasecmptrueImpl(const char* s1, const char* s2,
                                    const char* exprtext) {
  return StrCaseEqual(s1, s2) ? nullptr : StrFailure(s1, s2, exprtext);
}
const char* CheckstrcasecmpfalseImpl(const char* s1, const char* s2,
                                     const char* exprtext) {
  return !StrCaseEqual(s1, s2) ? nullptr : StrFailure(s1, s2, exprtext);
}

namespace detect_specialization {

void StringifySink::Append(std::string_view text) {
  os_.write(text.data(), static_cast<std::streamsize>(text.size()));
}
void StringifySink::Append(size_t count, char ch) {
  for (size_t i = 0; i < count; ++i) os_.put(ch);
}
void OlvtFormatFlush(StringifySink* sink, std::string_view text) {
  sink->Append(text);
}

}  // namespace detect_specialization
}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
