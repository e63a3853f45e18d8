// The FATAL record of a null value that had to be non-null.

#include "olvt/log/internal/die_if_null.h"

#include <cstdlib>
#include <string>

#include "olvt/log/internal/log_message.h"
#include "olvt/strings/str_cat.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

void DieBecauseNull(const char* file, int line, const char* exprtext) {
  LogMessageFatal message(__FILE__, __LINE__);
  message.AtLocation(file, line);
  message << olvt::StrCat("Check failed: '",
                          exprtext != nullptr ? exprtext : "",
                          "' Must be non-null");
  message.Flush();
  // The message's destructor ends the process.
}

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
