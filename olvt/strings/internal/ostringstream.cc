// The stream buffer of OStringStream: every character goes to the end of
// the caller's string.

#include "olvt/strings/internal/ostringstream.h"

#include <ios>
#include <string>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

OStringStream::Streambuf::~Streambuf() = default;

OStringStream::Streambuf::int_type OStringStream::Streambuf::overflow(int c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    str_->push_back(static_cast<char>(c));
  }
  return 1;
}

std::streamsize OStringStream::Streambuf::xsputn(const char* s,
                                                 std::streamsize n) {
  str_->append(s, static_cast<size_t>(n));
  return n;
}

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt
