// The shared representation of an olvt::Status that carries a message or
// payloads, and the hook through which applications print payloads.
// Included by olvt/status/status.h; not for direct use.

#ifndef OLVT_STATUS_INTERNAL_STATUS_INTERNAL_H_
#define OLVT_STATUS_INTERNAL_STATUS_INTERNAL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "olvt/base/config.h"
#include "olvt/container/inlined_vector.h"
#include "olvt/functional/function_ref.h"
#include "olvt/strings/cord.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

enum class StatusCode : int;
enum class StatusToStringMode : int;

namespace status_internal {

// One typed payload: a type URL (unique within a status) and its bytes.
struct Payload {
  std::string type_url;
  olvt::Cord payload;
};

using Payloads = olvt::InlinedVector<Payload, 1>;

// Codes 0..16 are kept, every other raw code reads as UNKNOWN.
StatusCode MapToLocalCode(int value);

// Reference-counted, created with count 1 and changed in place only by a
// holder that saw the count 1.
class StatusRep {
 public:
  StatusRep(int code, std::string_view message,
            std::unique_ptr<Payloads> payloads)
      : ref_(1),
        code_(code),
        message_(message),
        payloads_(std::move(payloads)) {}

  int code() const { return code_; }
  const std::string& message() const { return message_; }

  void Ref() const { ref_.fetch_add(1, std::memory_order_relaxed); }
  void Unref() const;

  // This representation if it is not shared, else a private copy (the
  // Cords shared); in both cases the caller's reference moves to the result.
  StatusRep* CloneAndUnref() const;
  // Null if this representation is not shared, else a private copy with
  // count 1; the caller's reference stays here, so that a change made to
  // the copy can fail without touching this one.
  StatusRep* CloneIfShared() const;

  std::optional<olvt::Cord> GetPayload(std::string_view type_url) const;
  void SetPayload(std::string_view type_url, olvt::Cord payload);
  struct EraseResult {
    bool erased;
    uintptr_t new_rep;
  };
  // On the last payload gone with an empty message, releases this
  // representation and returns the inlined word of its code.
  EraseResult ErasePayload(std::string_view type_url);
  void ForEachPayload(
      olvt::FunctionRef<void(std::string_view, const olvt::Cord&)> visitor)
      const;

  std::string ToString(StatusToStringMode mode) const;

  // Same code, message and set of payloads (in any order).
  bool operator==(const StatusRep& other) const;
  bool operator!=(const StatusRep& other) const { return !(*this == other); }

 private:
  mutable std::atomic<int32_t> ref_;
  int32_t code_;
  std::string message_;
  std::unique_ptr<Payloads> payloads_;
};

// Renders a payload for Status::ToString: a value is the text, no value
// falls back to the C hex escape of the bytes.
using StatusPayloadPrinter = std::optional<std::string> (*)(
    std::string_view type_url, const olvt::Cord& payload);

// The first installation wins; later calls are ignored.
void SetStatusPayloadPrinter(StatusPayloadPrinter printer);
// The installed printer, or null while none is.
StatusPayloadPrinter GetStatusPayloadPrinter();

}  // namespace status_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STATUS_INTERNAL_STATUS_INTERNAL_H_
