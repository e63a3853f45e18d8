// An output stream that appends everything written to a caller-owned
// std::string.
//
//   std::string s = "x=";
//   olvt::strings_internal::OStringStream(&s) << 42;  // s == "x=42"

#ifndef OLVT_STRINGS_INTERNAL_OSTRINGSTREAM_H_
#define OLVT_STRINGS_INTERNAL_OSTRINGSTREAM_H_

#include <ios>
#include <ostream>
#include <streambuf>
#include <string>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

class OStringStream final : public std::ostream {
 public:
  // Appends to *str, which must outlive the stream.
  explicit OStringStream(std::string* str) : std::ostream(&buf_), buf_(str) {}

  std::string* str() { return buf_.str(); }
  const std::string* str() const { return buf_.str(); }
  void str(std::string* str) { buf_.str(str); }

 private:
  class Streambuf final : public std::streambuf {
   public:
    explicit Streambuf(std::string* str) : str_(str) {}
    Streambuf(const Streambuf&) = default;
    Streambuf& operator=(const Streambuf&) = default;
    ~Streambuf() override;

    std::string* str() { return str_; }
    const std::string* str() const { return str_; }
    void str(std::string* str) { str_ = str; }

   protected:
    // Appends c unless it is end-of-file; returns 1 either way.
    int_type overflow(int c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    std::string* str_;
  } buf_;
};

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_OSTRINGSTREAM_H_
