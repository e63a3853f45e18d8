// The three "(null)" texts that stand for null character pointers
// streamed into a log statement or compared by a check.

#include "olvt/log/internal/nullguard.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

const char kCharNull[7] = {'(', 'n', 'u', 'l', 'l', ')', '\0'};
const signed char kSignedCharNull[7] = {'(', 'n', 'u', 'l', 'l', ')', '\0'};
const unsigned char kUnsignedCharNull[7] = {'(', 'n', 'u', 'l', 'l', ')', '\0'};

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
