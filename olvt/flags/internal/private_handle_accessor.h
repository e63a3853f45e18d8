// The library's door to the private operations of olvt::CommandLineFlag.

#ifndef OLVT_FLAGS_INTERNAL_PRIVATE_HANDLE_ACCESSOR_H_
#define OLVT_FLAGS_INTERNAL_PRIVATE_HANDLE_ACCESSOR_H_

#include <memory>
#include <string>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/flags/commandlineflag.h"
#include "olvt/flags/internal/commandlineflag.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {

// Holds no state: each member is static and takes the flag by reference, so a caller with a
// pointer must rule out null before the call.
class PrivateHandleAccessor {
 public:
  static const void* TypeId(const CommandLineFlag& flag);
  // Takes a mutable flag, unlike the queries, since the virtual behind it is not const.
  static std::unique_ptr<FlagStateInterface> SaveState(CommandLineFlag& flag);
  static bool IsSpecifiedOnCommandLine(const CommandLineFlag& flag);
  static bool ValidateInputValue(const CommandLineFlag& flag,
                                 std::string_view value);
  static void CheckDefaultValueParsingRoundtrip(const CommandLineFlag& flag);
  static bool ParseFrom(CommandLineFlag& flag, std::string_view value,
                        FlagSettingMode mode, ValueSource source,
                        std::string& error);
  // The result is a view, not a copy: for a FlagImpl it refers to the text given to its
  // constructor, and is valid only while that text lives.
  static std::string_view TypeName(const CommandLineFlag& flag);
};

}  // namespace flags_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_FLAGS_INTERNAL_PRIVATE_HANDLE_ACCESSOR_H_
