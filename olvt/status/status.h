// olvt::Status: the error value of the library's interfaces, a canonical
// code (olvt::StatusCode), a message and optional typed payloads (a type
// URL and an olvt::Cord each).
//
//   olvt::Status s = olvt::NotFoundError("no such user");
//   if (olvt::IsNotFound(s)) s.SetPayload("type.example/id", olvt::Cord("42"));
//   std::string text = s.ToString();   // NOT_FOUND: no such user [...]
//   olvt::Status fail = olvt::ErrnoToStatus(ENOENT, "open");
//
// A status without message and payloads is one word and allocates nothing;
// anything more lives in a reference-counted representation that copies
// share and that is copied only when a shared one is modified. A moved-from
// status reads as INTERNAL with the message "Status accessed after move.".
// One Status must not be changed while another thread reads it; distinct
// copies may be used on different threads.

#ifndef OLVT_STATUS_STATUS_H_
#define OLVT_STATUS_STATUS_H_

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/functional/function_ref.h"
#include "olvt/status/internal/status_internal.h"
#include "olvt/strings/cord.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// The canonical error codes, numbered as the published gRPC table.
enum class StatusCode : int {
  kOk = 0,
  kCancelled = 1,
  kUnknown = 2,
  kInvalidArgument = 3,
  kDeadlineExceeded = 4,
  kNotFound = 5,
  kAlreadyExists = 6,
  kPermissionDenied = 7,
  kResourceExhausted = 8,
  kFailedPrecondition = 9,
  kAborted = 10,
  kOutOfRange = 11,
  kUnimplemented = 12,
  kInternal = 13,
  kUnavailable = 14,
  kDataLoss = 15,
  kUnauthenticated = 16,
};

// "NOT_FOUND" and so on; the empty string for a value outside the table.
std::string StatusCodeToString(StatusCode code);
std::ostream& operator<<(std::ostream& os, StatusCode code);

// What Status::ToString includes beyond the code and message: a bit set.
enum class StatusToStringMode : int {
  kWithNoExtraData = 0,
  kWithPayload = 1 << 0,
  kWithEverything = ~kWithNoExtraData,
  kDefault = kWithPayload,
};

inline constexpr StatusToStringMode operator&(StatusToStringMode a,
                                              StatusToStringMode b) {
  return static_cast<StatusToStringMode>(static_cast<int>(a) &
                                         static_cast<int>(b));
}
inline constexpr StatusToStringMode operator|(StatusToStringMode a,
                                              StatusToStringMode b) {
  return static_cast<StatusToStringMode>(static_cast<int>(a) |
                                         static_cast<int>(b));
}

class Status;
class BadStatusOrAccess;
namespace internal_statusor {
class Helper;
}  // namespace internal_statusor
namespace status_internal {
const char* MakeCheckFailString(const Status* status, const char* prefix);
}  // namespace status_internal

// status.cc defines this as [[gnu::used]], so that the library also keeps
// an out-of-line definition of the inline constructor and exports it.
#ifndef OLVT_STATUS_INTERNAL_EMIT
#define OLVT_STATUS_INTERNAL_EMIT
#endif

class Status final {
 public:
  // OK.
  Status() noexcept : rep_(kOkWord) {}
  // An OK code drops the message. Without a message the status is the
  // inlined word of its code, built here without a call; only a message
  // on an error needs a representation.
  OLVT_STATUS_INTERNAL_EMIT Status(StatusCode code, std::string_view msg)
      : rep_(code != StatusCode::kOk && !msg.empty()
                 ? NewRep(static_cast<int>(code), msg)
                 : CodeToInlinedRep(static_cast<int>(code))) {}

  Status(const Status& x) noexcept : rep_(x.rep_) { Ref(rep_); }
  Status& operator=(const Status& x) noexcept {
    const uintptr_t old = rep_;
    if (x.rep_ != old) {
      Ref(x.rep_);
      rep_ = x.rep_;
      Unref(old);
    }
    return *this;
  }
  // The source is left moved-from.
  Status(Status&& x) noexcept : rep_(x.rep_) { x.rep_ = kMovedFromWord; }
  Status& operator=(Status&& x) noexcept {
    const uintptr_t old = rep_;
    if (x.rep_ != old) {
      rep_ = x.rep_;
      x.rep_ = kMovedFromWord;
      Unref(old);
    }
    return *this;
  }
  ~Status() { Unref(rep_); }

  // Keeps an earlier error: takes new_status only while this one is OK.
  void Update(const Status& new_status) {
    if (ok()) *this = new_status;
  }
  void Update(Status&& new_status) {
    if (ok()) *this = std::move(new_status);
  }

  bool ok() const { return rep_ == kOkWord; }
  StatusCode code() const;
  // The code as given to the constructor, even outside the table.
  int raw_code() const;
  std::string_view message() const {
    return IsInlined(rep_) ? InlinedMessage(rep_)
                           : std::string_view(RepToPointer(rep_)->message());
  }

  // "OK", or the code's name, ": " and the message, followed (with
  // kWithPayload) by " [type_url='payload']" per payload, each payload
  // rendered by the installed printer or C hex-escaped.
  std::string ToString(
      StatusToStringMode mode = StatusToStringMode::kDefault) const {
    return ok() ? std::string("OK") : ToStringSlow(rep_, mode);
  }

  // Marks an error as deliberately ignored.
  void IgnoreError() const {}

  friend bool operator==(const Status& a, const Status& b) {
    return a.rep_ == b.rep_ || EqualsSlow(a, b);
  }
  friend bool operator!=(const Status& a, const Status& b) { return !(a == b); }
  friend void swap(Status& a, Status& b) noexcept {
    const uintptr_t t = a.rep_;
    a.rep_ = b.rep_;
    b.rep_ = t;
  }

  // Payloads. An OK status holds none: setting one on it does nothing.
  std::optional<olvt::Cord> GetPayload(std::string_view type_url) const;
  // Replaces the payload of type_url, or adds it.
  void SetPayload(std::string_view type_url, olvt::Cord payload);
  // Whether a payload was removed.
  bool ErasePayload(std::string_view type_url);
  // Visits every payload; the order is unspecified and may differ between
  // equal statuses.
  void ForEachPayload(
      olvt::FunctionRef<void(std::string_view, const olvt::Cord&)> visitor)
      const;

  // The message of a moved-from status.
  static const char kMovedFromString[];

 private:
  friend class BadStatusOrAccess;
  friend class internal_statusor::Helper;
  friend const char* status_internal::MakeCheckFailString(const Status*,
                                                          const char*);
  friend const char* StatusMessageAsCStr(const Status& status);
  friend std::ostream& operator<<(std::ostream& os, const Status& x);

  // The word: bit 0 set for an inlined code (code << 2), with bit 1 set
  // when moved from; bit 0 clear for a StatusRep pointer.
  static constexpr uintptr_t kOkWord = 1;
  static constexpr uintptr_t kMovedFromWord =
      (static_cast<uintptr_t>(StatusCode::kInternal) << 2) | 3;

  static bool IsInlined(uintptr_t rep) { return (rep & 1) != 0; }
  static bool IsMovedFrom(uintptr_t rep) { return (rep & 2) != 0; }
  static uintptr_t CodeToInlinedRep(int code) {
    return (static_cast<uintptr_t>(static_cast<unsigned>(code)) << 2) | 1;
  }
  static status_internal::StatusRep* RepToPointer(uintptr_t rep) {
    return reinterpret_cast<status_internal::StatusRep*>(rep);
  }
  static uintptr_t PointerToRep(status_internal::StatusRep* rep) {
    return reinterpret_cast<uintptr_t>(rep);
  }
  static std::string_view InlinedMessage(uintptr_t rep) {
    return IsMovedFrom(rep) ? std::string_view(kMovedFromString)
                            : std::string_view();
  }
  static void Ref(uintptr_t rep) {
    if (!IsInlined(rep)) RepToPointer(rep)->Ref();
  }
  static void Unref(uintptr_t rep) {
    if (!IsInlined(rep)) RepToPointer(rep)->Unref();
  }

  // The word of a new representation {count 1, code, msg, no payloads}.
  static uintptr_t NewRep(int code, std::string_view msg);
  static bool EqualsSlow(const Status& a, const Status& b);
  static std::string ToStringSlow(uintptr_t rep, StatusToStringMode mode);
  // A representation the caller may change, taking over the word's
  // reference.
  static status_internal::StatusRep* PrepareToModify(uintptr_t rep);

  // Process-lifetime strings: "" and the moved-from text.
  static const std::string* EmptyString();
  static const std::string* MovedFromString();

  uintptr_t rep_;
};

// Writes ToString(StatusToStringMode::kWithEverything).
std::ostream& operator<<(std::ostream& os, const Status& x);

// An OK status.
inline Status OkStatus() { return Status(); }

// Factories: Status(code, message), inline so that an error without a
// message costs no call.
inline Status AbortedError(std::string_view message) {
  return Status(StatusCode::kAborted, message);
}
inline Status AlreadyExistsError(std::string_view message) {
  return Status(StatusCode::kAlreadyExists, message);
}
inline Status CancelledError(std::string_view message) {
  return Status(StatusCode::kCancelled, message);
}
inline Status DataLossError(std::string_view message) {
  return Status(StatusCode::kDataLoss, message);
}
inline Status DeadlineExceededError(std::string_view message) {
  return Status(StatusCode::kDeadlineExceeded, message);
}
inline Status FailedPreconditionError(std::string_view message) {
  return Status(StatusCode::kFailedPrecondition, message);
}
inline Status InternalError(std::string_view message) {
  return Status(StatusCode::kInternal, message);
}
inline Status InvalidArgumentError(std::string_view message) {
  return Status(StatusCode::kInvalidArgument, message);
}
inline Status NotFoundError(std::string_view message) {
  return Status(StatusCode::kNotFound, message);
}
inline Status OutOfRangeError(std::string_view message) {
  return Status(StatusCode::kOutOfRange, message);
}
inline Status PermissionDeniedError(std::string_view message) {
  return Status(StatusCode::kPermissionDenied, message);
}
inline Status ResourceExhaustedError(std::string_view message) {
  return Status(StatusCode::kResourceExhausted, message);
}
inline Status UnauthenticatedError(std::string_view message) {
  return Status(StatusCode::kUnauthenticated, message);
}
inline Status UnavailableError(std::string_view message) {
  return Status(StatusCode::kUnavailable, message);
}
inline Status UnimplementedError(std::string_view message) {
  return Status(StatusCode::kUnimplemented, message);
}
inline Status UnknownError(std::string_view message) {
  return Status(StatusCode::kUnknown, message);
}

// Predicates: the status's code is the named one.
bool IsAborted(const Status& status);
bool IsAlreadyExists(const Status& status);
bool IsCancelled(const Status& status);
bool IsDataLoss(const Status& status);
bool IsDeadlineExceeded(const Status& status);
bool IsFailedPrecondition(const Status& status);
bool IsInternal(const Status& status);
bool IsInvalidArgument(const Status& status);
bool IsNotFound(const Status& status);
bool IsOutOfRange(const Status& status);
bool IsPermissionDenied(const Status& status);
bool IsResourceExhausted(const Status& status);
bool IsUnauthenticated(const Status& status);
bool IsUnavailable(const Status& status);
bool IsUnimplemented(const Status& status);
bool IsUnknown(const Status& status);

// The message as a NUL-terminated text, valid while the status is
// unchanged.
const char* StatusMessageAsCStr(const Status& status);

// The canonical code of a Linux errno value; UNKNOWN outside 0..126.
StatusCode ErrnoToStatusCode(int error_number);
// Status(ErrnoToStatusCode(error_number), message + ": " + errno text).
Status ErrnoToStatus(int error_number, std::string_view message);

namespace status_internal {
// prefix + " (" + the status text with everything + ")", in a string that
// lives until the process ends. A null prefix counts as empty.
const char* MakeCheckFailString(const Status* status, const char* prefix);
}  // namespace status_internal

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STATUS_STATUS_H_
