// Reflection over the registered flags: find one by name, list them all, or
// save every flag's value for a scope and put it back afterwards.
//
//   olvt::CommandLineFlag* flag = olvt::FindCommandLineFlag("port");
//   std::string port = flag != nullptr ? flag->CurrentValue() : "";
//   for (const auto& entry : olvt::GetAllFlags()) Print(entry.first);
//   {
//     olvt::FlagSaver saver;  // every flag changed in this scope is restored
//   }
//
// Lookups are lock-free once the command line has been parsed.

#ifndef OLVT_FLAGS_REFLECTION_H_
#define OLVT_FLAGS_REFLECTION_H_

#include <string_view>

#include "olvt/base/config.h"
#include "olvt/container/internal/raw_hash_set.h"
#include "olvt/flags/commandlineflag.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

namespace flags_internal {
class FlagSaverImpl;
}  // namespace flags_internal

// The registered flag called `name`, or null (always null for "").
// Retired names give their placeholder.
CommandLineFlag* FindCommandLineFlag(std::string_view name);

// Every registered flag that is not retired, by name.
using FlagMap =
    container_internal::FlatHashMap<std::string_view, CommandLineFlag*,
                                    container_internal::StringHash,
                                    container_internal::StringEq>;
FlagMap GetAllFlags();

// Saves the state of every registered flag on construction and restores
// every flag that changed on destruction (each restore is logged).
class FlagSaver {
 public:
  FlagSaver();
  // Takes over `other`'s saved states; `other` then restores nothing.
  FlagSaver(FlagSaver&& other) noexcept;
  ~FlagSaver();
  FlagSaver(const FlagSaver&) = delete;
  FlagSaver& operator=(const FlagSaver&) = delete;

 private:
  flags_internal::FlagSaverImpl* impl_;
};

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_FLAGS_REFLECTION_H_
