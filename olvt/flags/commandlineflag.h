// olvt::CommandLineFlag: the type-erased view of one flag, through which
// reflection, the command-line parser and the help output see every flag
// whatever its value type.
//
//   void Show(const olvt::CommandLineFlag& flag) {
//     std::string line = std::string(flag.Name()) + "=" + flag.CurrentValue();
//     bool is_int = flag.IsOfType<int>();
//   }
//
// Values are exchanged as text (see olvt/flags/marshalling.h).

#ifndef OLVT_FLAGS_COMMANDLINEFLAG_H_
#define OLVT_FLAGS_COMMANDLINEFLAG_H_

#include <memory>
#include <string>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/base/internal/fast_type_id.h"
#include "olvt/flags/internal/commandlineflag.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {
class PrivateHandleAccessor;
}  // namespace flags_internal

// One flag. Flags are static objects that are never deleted, so there is
// no public destructor.
class CommandLineFlag {
 public:
  constexpr CommandLineFlag() = default;
  CommandLineFlag(const CommandLineFlag&) = delete;
  CommandLineFlag& operator=(const CommandLineFlag&) = delete;

  // Whether the flag holds a value of type T.
  template <typename T>
  bool IsOfType() const {
    return TypeId() == base_internal::FastTypeId<T>();
  }

  // The flag's name, as on the command line.
  virtual std::string_view Name() const = 0;
  // The (normalised) name of the file that defines the flag.
  virtual std::string Filename() const = 0;
  // The help text.
  virtual std::string Help() const = 0;
  // Whether the flag is a retired placeholder.
  virtual bool IsRetired() const { return false; }
  // The default and current values as text.
  virtual std::string DefaultValue() const = 0;
  virtual std::string CurrentValue() const = 0;

  // Sets the current value from `value`, as a program write. On failure
  // returns false and puts the reason into *error.
  bool ParseFrom(std::string_view value, std::string* error);

 protected:
  ~CommandLineFlag() = default;

 private:
  friend class flags_internal::PrivateHandleAccessor;

  virtual bool ParseFrom(std::string_view value,
                         flags_internal::FlagSettingMode mode,
                         flags_internal::ValueSource source,
                         std::string& error) = 0;
  virtual const void* TypeId() const = 0;
  virtual std::unique_ptr<flags_internal::FlagStateInterface> SaveState() = 0;
  virtual void Read(void* dst) const = 0;
  virtual bool IsSpecifiedOnCommandLine() const = 0;
  virtual bool ValidateInputValue(std::string_view value) const = 0;
  virtual void CheckDefaultValueParsingRoundtrip() const = 0;
  // The value type's name as written in the flag's definition.
  virtual std::string_view TypeName() const { return {}; }
};

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_FLAGS_COMMANDLINEFLAG_H_
