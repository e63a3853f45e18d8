// The branch for a value the C library gives no text: this program
// interposes its own strerror_r, which answers with an empty text for a
// few chosen values and with glibc's text (from strerror) otherwise.

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "olvt/base/internal/strerror.h"

namespace {

bool Silenced(int errnum) {
  return errnum == 7 || errnum == 500 || errnum == -9;
}

}  // namespace

// The GNU form, which the library calls; the C library's own strerror does
// not go through this symbol.
extern "C" char* strerror_r(int errnum, char* buffer, size_t size) {
  if (Silenced(errnum)) {
    errno = EINVAL;  // StrError must hide this as well
    if (size > 0) buffer[0] = '\0';
    return buffer;
  }
  return std::strerror(errnum);
}

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

TEST(StrErrorEmptyText, EmptySystemTextBecomesUnknownError) {
  errno = 31;
  EXPECT_EQ(StrError(7), "Unknown error 7");  // cached
  EXPECT_EQ(StrError(500), "Unknown error 500");
  EXPECT_EQ(StrError(-9), "Unknown error -9");
  EXPECT_EQ(errno, 31);
}

TEST(StrErrorEmptyText, OtherValuesKeepTheirTexts) {
  EXPECT_EQ(StrError(8), std::strerror(8));
  EXPECT_EQ(StrError(ENOENT), "No such file or directory");
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
