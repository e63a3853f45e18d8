// Must not compile with clang: the literal format asks for a string where
// the argument is an int.
#include "olvt/strings/str_format.h"

std::string Mismatch(int x) { return olvt::StrFormat("%s", x); }
