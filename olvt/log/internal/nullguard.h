// The texts that logging prints in place of a null C string.

#ifndef OLVT_LOG_INTERNAL_NULLGUARD_H_
#define OLVT_LOG_INTERNAL_NULLGUARD_H_

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

// Each is "(null)" with its NUL, in the character type of its name.
extern const char kCharNull[7];
extern const signed char kSignedCharNull[7];
extern const unsigned char kUnsignedCharNull[7];

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_INTERNAL_NULLGUARD_H_
