// The saved state of one flag, and the setting modes and value sources of
// flag writes.

#ifndef OLVT_FLAGS_INTERNAL_COMMANDLINEFLAG_H_
#define OLVT_FLAGS_INTERNAL_COMMANDLINEFLAG_H_

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {

// How a parsed value is applied.
enum FlagSettingMode : int {
  // Set the current value.
  kSetValue = 0,
  // Set the current value only if it was never stored.
  kSetValueIfUnmodified = 1,
  // Change the default (and the current value, if it was never stored).
  kSetDefaultValue = 2,
};

// Where a value comes from.
enum ValueSource : int {
  kFromCommandLine = 0,
  kFromProgram = 1,
};

// A flag's value and bits as saved; Restore puts them back.
class FlagStateInterface {
 public:
  virtual ~FlagStateInterface();
  virtual void Restore() const = 0;
};

}  // namespace flags_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_FLAGS_INTERNAL_COMMANDLINEFLAG_H_
