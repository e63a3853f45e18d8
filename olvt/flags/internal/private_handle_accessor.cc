// Forwarders to the private slots of olvt::CommandLineFlag.

#include "olvt/flags/internal/private_handle_accessor.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {

// The call dispatches virtually, and access is checked against CommandLineFlag, the static type
// here. For a FlagImpl it therefore reaches an override that is private in FlagImpl itself.
const void* PrivateHandleAccessor::TypeId(const CommandLineFlag& flag) {
  return flag.TypeId();
}
std::unique_ptr<FlagStateInterface> PrivateHandleAccessor::SaveState(
    CommandLineFlag& flag) {
  // Ownership of the saved state passes straight to the caller; dropping the result destroys it.
  return flag.SaveState();
}
bool PrivateHandleAccessor::IsSpecifiedOnCommandLine(
    const CommandLineFlag& flag) {
  return flag.IsSpecifiedOnCommandLine();
}
bool PrivateHandleAccessor::ValidateInputValue(const CommandLineFlag& flag,
                                               std::string_view value) {
  return flag.ValidateInputValue(value);
}
void PrivateHandleAccessor::CheckDefaultValueParsingRoundtrip(
    const CommandLineFlag& flag) {
  flag.CheckDefaultValueParsingRoundtrip();
}
bool PrivateHandleAccessor::ParseFrom(CommandLineFlag& flag,
                                      std::string_view value,
                                      FlagSettingMode mode, ValueSource source,
                                      std::string& error) {
  // The string behind `error` is the caller's own and is not cleared here, so text left from an
  // earlier call is still in it when the flag's parse begins.
  return flag.ParseFrom(value, mode, source, error);
}
std::string_view PrivateHandleAccessor::TypeName(const CommandLineFlag& flag) {
  return flag.TypeName();
}

}  // namespace flags_internal
OLVT_NAMESPACE_END
}  // namespace olvt
