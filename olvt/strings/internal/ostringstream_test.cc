// OStringStream, the stream that appends to a caller's string, against
// std::ostringstream.

#include "olvt/strings/internal/ostringstream.h"

#include <sstream>
#include <streambuf>
#include <string>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

TEST(OStringStream, AppendsToTheCallersString) {
  std::string s = "x=";
  strings_internal::OStringStream os(&s);
  os << 42 << ' ' << 1.5 << std::string(" end");
  EXPECT_EQ(s, "x=42 1.5 end");
  EXPECT_EQ(os.str(), &s);
  std::ostringstream oracle;  // Oracle: the standard string stream.
  oracle << 42 << ' ' << 1.5 << std::string(" end");
  EXPECT_EQ(s, "x=" + oracle.str());
}

// Reaches the protected overflow through a derived buffer's public call.
TEST(OStringStream, OverflowWithEndOfFileAppendsNothing) {
  std::string s;
  strings_internal::OStringStream os(&s);
  std::streambuf* buf = os.rdbuf();
  EXPECT_EQ(buf->sputc('a'), 1);  // No put area, so this goes to overflow.
  EXPECT_EQ(s, "a");
  struct Peek : std::streambuf {
    static int_type Overflow(std::streambuf* b, int_type c) {
      return (b->*(&Peek::overflow))(c);
    }
  };
  EXPECT_EQ(Peek::Overflow(buf, std::char_traits<char>::eof()), 1);
  EXPECT_EQ(s, "a");
  EXPECT_EQ(buf->sputn("bcd", 3), 3);
  EXPECT_EQ(s, "abcd");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
