// Must compile with clang: literal formats that match their arguments,
// including `*`, positional arguments, %v and %%.
#include <string>

#include "olvt/strings/str_format.h"

std::string Match(int x, double d, const std::string& s) {
  return olvt::StrFormat("%d %*.*f %s %v %%", x, x, x, d, s, x) +
         olvt::StrFormat("%2$s %1$d %1$x", x, s) + olvt::StrFormat("plain");
}
