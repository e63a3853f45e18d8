// olvt::Status out of line: the shared representation with its payloads,
// the texts and equality of statuses, the factories and predicates of each
// code, the errno mapping and the check-failure text.

// Keeps an exported definition of the inline constructor in this library.
#define OLVT_STATUS_INTERNAL_EMIT [[gnu::used]]
#include "olvt/status/status.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/internal/atomic_hook.h"
#include "olvt/base/internal/strerror.h"
#include "olvt/base/leak_check.h"
#include "olvt/status/internal/status_internal.h"
#include "olvt/strings/cord.h"
#include "olvt/strings/escaping.h"

namespace olvt {
// Implements a status as one word, rep_, which is either a code stored inline above two tag bits
// or a pointer to a reference-counted StatusRep with message and payloads. Functions that read
// rep_ test for the inlined form first and follow the pointer only otherwise. A payload change is
// made in a representation with a single holder: a shared one is copied first, an inlined one gets
// a new one, and the resulting word then goes into rep_. The remaining functions turn codes into
// names, errno values into codes and statuses into text for streams and failed checks.
OLVT_NAMESPACE_BEGIN

namespace {

// The hook's initial value. GetStatusPayloadPrinter recognizes it by address and reports it as
// null, so it must stay a distinct function and not be installed as a real printer.
std::optional<std::string> NoPayloadPrinter(std::string_view,
                                            const olvt::Cord&) {
  return std::nullopt;
}

OLVT_CONST_INIT base_internal::AtomicHook<status_internal::StatusPayloadPrinter>
    payload_printer(NoPayloadPrinter);

// Payloads are few (usually one), so a linear search is the fastest.
int FindPayloadIndex(const status_internal::Payloads* payloads,
                     std::string_view type_url) {
  // A null list means the same as an empty one: no payload has that URL.
  if (payloads == nullptr) return -1;
  for (size_t i = 0; i < payloads->size(); ++i) {
    if ((*payloads)[i].type_url == type_url) return static_cast<int>(i);
  }
  return -1;
}

// Has static storage, so a pointer to it handed out by StatusMessageAsCStr outlives the status
// asked.
constexpr const char kEmptyCStr[] = "";

}  // namespace

namespace status_internal {

// Bounds are inclusive: 16 is kept, while 17 and -1 both become kUnknown.
StatusCode MapToLocalCode(int value) {
  return (value >= 0 && value <= 16) ? static_cast<StatusCode>(value)
                                     : StatusCode::kUnknown;
}

void SetStatusPayloadPrinter(StatusPayloadPrinter printer) {
  payload_printer.Store(printer);
}

StatusPayloadPrinter GetStatusPayloadPrinter() {
  StatusPayloadPrinter p = payload_printer.Load();
  return p == &NoPayloadPrinter ? nullptr : p;
}

// Gives up one reference; the caller must not touch the object afterwards. With count 2, the load
// sees 2 and the subtraction returns 2, so the object lives on with count 1. The acquire ordering
// pairs with the release half of other holders' decrements, so their last uses happen before the
// delete.
void StatusRep::Unref() const {
  // A representation seen with count 1 has no other holder, so the
  // read-modify-write can be skipped.
  if (ref_.load(std::memory_order_acquire) == 1 ||
      ref_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete this;
  }
}

// The copy is made before the old reference is dropped, so if an allocation throws the caller
// still holds its reference.
StatusRep* StatusRep::CloneAndUnref() const {
  StatusRep* const copy = CloneIfShared();
  if (copy == nullptr) return const_cast<StatusRep*>(this);
  Unref();
  return copy;
}

// Count 1 means the caller is the sole holder and may write in place. Otherwise the payload list
// is copied into a unique_ptr first, so that it is freed if allocating the new StatusRep throws.
StatusRep* StatusRep::CloneIfShared() const {
  if (ref_.load(std::memory_order_acquire) == 1) return nullptr;
  std::unique_ptr<Payloads> payloads;
  if (payloads_ != nullptr) payloads = std::make_unique<Payloads>(*payloads_);
  return new StatusRep(code_, message_, std::move(payloads));
}

std::optional<olvt::Cord> StatusRep::GetPayload(
    std::string_view type_url) const {
  const int index = FindPayloadIndex(payloads_.get(), type_url);
  if (index < 0) return std::nullopt;
  return (*payloads_)[static_cast<size_t>(index)].payload;
}

// Writes in place, so the caller must be the sole holder. A URL already present has its value
// replaced rather than a second entry added; operator== relies on URLs being unique.
void StatusRep::SetPayload(std::string_view type_url, olvt::Cord payload) {
  if (payloads_ == nullptr) payloads_ = std::make_unique<Payloads>();
  const int index = FindPayloadIndex(payloads_.get(), type_url);
  if (index >= 0) {
    (*payloads_)[static_cast<size_t>(index)].payload = std::move(payload);
    return;
  }
  payloads_->push_back({std::string(type_url), std::move(payload)});
}

StatusRep::EraseResult StatusRep::ErasePayload(std::string_view type_url) {
  const int index = FindPayloadIndex(payloads_.get(), type_url);
  // Nothing changed, so the word handed back is still this representation.
  if (index < 0) return {false, reinterpret_cast<uintptr_t>(this)};
  payloads_->erase(payloads_->begin() + index);
  if (payloads_->empty() && message_.empty()) {
    // Code 5 becomes 5 << 2 | 1 = 21, and raw_code reads it back as 21 >> 2 = 5. The cast through
    // unsigned keeps a negative code from being sign-extended into the upper bits.
    const uintptr_t inlined =
        (static_cast<uintptr_t>(static_cast<unsigned>(code_)) << 2) | 1;
    // May delete this object, which is why the word is computed beforehand and no member is read
    // afterwards.
    Unref();
    return {true, inlined};
  }
  return {true, reinterpret_cast<uintptr_t>(this)};
}

void StatusRep::ForEachPayload(
    olvt::FunctionRef<void(std::string_view, const olvt::Cord&)> visitor)
    const {
  if (payloads_ == nullptr || payloads_->empty()) return;
  // The order depends on where the vector lives, so that callers cannot
  // come to rely on one.
  const bool reverse = payloads_->size() > 1 &&
                       reinterpret_cast<uintptr_t>(payloads_.get()) % 13 > 6;
  const size_t n = payloads_->size();
  for (size_t i = 0; i < n; ++i) {
    // Remainders 7 to 12 walk backwards: with three payloads the indexes are then 2, 1, 0.
    const Payload& p = (*payloads_)[reverse ? n - 1 - i : i];
    visitor(p.type_url, p.payload);
  }
}

// Builds the code name, a colon and the message, then one bracketed part per payload if the mode
// asks for them, as in "NOT_FOUND: gone [url='bytes']". The colon stays even when the message is
// empty.
std::string StatusRep::ToString(StatusToStringMode mode) const {
  std::string text = StatusCodeToString(static_cast<StatusCode>(code_));
  text += ": ";
  text += message_;
  if ((mode & StatusToStringMode::kWithPayload) ==
      StatusToStringMode::kWithPayload) {
    // Loaded once, so that one text uses the same printer throughout even if another thread
    // installs one meanwhile.
    const StatusPayloadPrinter printer = GetStatusPayloadPrinter();
    ForEachPayload([&](std::string_view type_url, const olvt::Cord& payload) {
      std::optional<std::string> rendered;
      if (printer != nullptr) rendered = printer(type_url, payload);
      text += " [";
      text += type_url;
      text += "='";
      text += rendered.has_value()
                  ? *rendered
                  : olvt::CHexEscape(static_cast<std::string>(payload));
      text += "']";
    });
  }
  return text;
}

// Compares raw codes, so two different codes outside the known range are unequal although both
// read as kUnknown.
bool StatusRep::operator==(const StatusRep& other) const {
  if (code_ != other.code_ || message_ != other.message_) return false;
  const Payloads* left = payloads_.get();
  const Payloads* right = other.payloads_.get();
  // A null list and an empty one count as equal. An empty one remains, for example, when the last
  // payload is erased from a status that has a message.
  const size_t left_size = left == nullptr ? 0 : left->size();
  const size_t right_size = right == nullptr ? 0 : right->size();
  const Payloads* larger = left_size >= right_size ? left : right;
  const Payloads* smaller = left_size >= right_size ? right : left;
  const size_t larger_size = left_size >= right_size ? left_size : right_size;
  const size_t smaller_size = left_size >= right_size ? right_size : left_size;
  // Type URLs are unique within a status, so equal sets need equal sizes;
  // the search below then decides.
  if (larger_size != smaller_size) return false;
  if (larger_size == 0) return true;
  // Searching in one direction is enough: sizes are equal and URLs unique, so if each entry here
  // finds its match, the other side has none left over. Lists {a, b} and {b, a} with the same
  // values are therefore equal.
  for (const Payload& p : *larger) {
    const int index = FindPayloadIndex(smaller, p.type_url);
    if (index < 0) return false;
    if (!(p.payload == (*smaller)[static_cast<size_t>(index)].payload)) {
      return false;
    }
  }
  return true;
}

}  // namespace status_internal

const char Status::kMovedFromString[] = "Status accessed after move.";

// Allocated on first use and never deleted, so the string can still be read while static objects
// are being destroyed. Initialization of a function-local static is thread-safe.
const std::string* Status::EmptyString() {
  static const std::string* const empty = new std::string;
  return empty;
}

// Kept alive for the whole process in the same way as EmptyString.
const std::string* Status::MovedFromString() {
  static const std::string* const moved = new std::string(kMovedFromString);
  return moved;
}

// The returned word owns the new representation's initial reference. The payload list stays null
// until a payload is set.
uintptr_t Status::NewRep(int code, std::string_view msg) {
  return PointerToRep(new status_internal::StatusRep(code, msg, nullptr));
}

// Gives the stored number unmapped; for an inlined word the shift drops the two tag bits.
int Status::raw_code() const {
  if (IsInlined(rep_)) return static_cast<int>(rep_ >> 2);
  return RepToPointer(rep_)->code();
}

// A stored code of 42 reads as kUnknown here, while raw_code still gives 42.
StatusCode Status::code() const {
  return status_internal::MapToLocalCode(raw_code());
}

// Takes over the reference held by rep and returns a representation with a single holder. The
// caller must store a word for the result in place of the old one, which may no longer be its to
// use. If an allocation throws, the old reference has not been dropped.
status_internal::StatusRep* Status::PrepareToModify(uintptr_t rep) {
  if (IsInlined(rep)) {
    return new status_internal::StatusRep(static_cast<int>(rep >> 2),
                                          std::string_view(), nullptr);
  }
  return RepToPointer(rep)->CloneAndUnref();
}

// An inlined word has no message or payloads, so its text ends after the colon and space, as
// StatusRep::ToString would render an empty message.
std::string Status::ToStringSlow(uintptr_t rep, StatusToStringMode mode) {
  if (IsInlined(rep)) {
    return StatusCodeToString(static_cast<StatusCode>(rep >> 2)) + ": ";
  }
  return RepToPointer(rep)->ToString(mode);
}

// Returns false as soon as one side is inlined, even when both hold the same inlined word, so
// identical words have to be compared before calling this. ErasePayload goes back to the inlined
// form once message and payloads are gone, which keeps a bare code from differing from itself by
// form.
bool Status::EqualsSlow(const Status& a, const Status& b) {
  if (IsInlined(a.rep_) || IsInlined(b.rep_)) return false;
  return *RepToPointer(a.rep_) == *RepToPointer(b.rep_);
}

std::optional<olvt::Cord> Status::GetPayload(std::string_view type_url) const {
  if (IsInlined(rep_)) return std::nullopt;
  return RepToPointer(rep_)->GetPayload(type_url);
}

void Status::SetPayload(std::string_view type_url, olvt::Cord payload) {
  // An OK status carries no payloads, so the request is dropped silently.
  if (ok()) return;
  // An inlined or shared status is changed in a new representation, which
  // replaces the old word only once the change is made: a throw leaves
  // this status, and every one sharing with it, as it was.
  std::unique_ptr<status_internal::StatusRep> fresh(
      IsInlined(rep_)
          ? new status_internal::StatusRep(static_cast<int>(rep_ >> 2),
                                           std::string_view(), nullptr)
          : RepToPointer(rep_)->CloneIfShared());
  // Null means that this status alone holds its representation, so it can be changed in place.
  if (fresh == nullptr) {
    RepToPointer(rep_)->SetPayload(type_url, std::move(payload));
    return;
  }
  fresh->SetPayload(type_url, std::move(payload));
  // Drops the old word's reference before release hands the new representation, with its count of
  // 1, to rep_.
  Unref(rep_);
  rep_ = PointerToRep(fresh.release());
}

bool Status::ErasePayload(std::string_view type_url) {
  // Neither an inlined status nor one without that payload changes, so
  // neither is copied (a copy of an inlined one would be a representation
  // without message or payloads).
  if (IsInlined(rep_) || !RepToPointer(rep_)->GetPayload(type_url)) {
    return false;
  }
  // This may give up the reference behind rep_, so rep_ is stale until new_rep is stored below.
  status_internal::StatusRep* rep = PrepareToModify(rep_);
  const status_internal::StatusRep::EraseResult result =
      rep->ErasePayload(type_url);
  // Either the pointer to rep or, if rep was released with its last payload, the inlined code. Do
  // not use rep after this.
  rep_ = result.new_rep;
  return result.erased;
}

void Status::ForEachPayload(
    olvt::FunctionRef<void(std::string_view, const olvt::Cord&)> visitor)
    const {
  if (IsInlined(rep_)) return;
  // The visitor may change this very status. Holding a reference for the
  // visit makes such a change copy the representation first, so that the
  // visit goes on over the payloads as they were.
  // The reference is dropped even when the visitor throws.
  struct Hold {
    // Raises the count to at least 2, so a SetPayload or ErasePayload from inside the visitor
    // finds the representation shared and copies it.
    explicit Hold(uintptr_t r) : rep(r) { Ref(rep); }
    ~Hold() { Unref(rep); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    const uintptr_t rep;
  } hold(rep_);
  // Goes through hold.rep because the visitor may already have replaced rep_.
  RepToPointer(hold.rep)->ForEachPayload(visitor);
}

std::string StatusCodeToString(StatusCode code) {
  // There is no default case, so a compiler's switch warning can point out an enumerator that
  // lacks a name.
  switch (code) {
    case StatusCode::kOk:
      return "OK";
    case StatusCode::kCancelled:
      return "CANCELLED";
    case StatusCode::kUnknown:
      return "UNKNOWN";
    case StatusCode::kInvalidArgument:
      return "INVALID_ARGUMENT";
    case StatusCode::kDeadlineExceeded:
      return "DEADLINE_EXCEEDED";
    case StatusCode::kNotFound:
      return "NOT_FOUND";
    case StatusCode::kAlreadyExists:
      return "ALREADY_EXISTS";
    case StatusCode::kPermissionDenied:
      return "PERMISSION_DENIED";
    case StatusCode::kResourceExhausted:
      return "RESOURCE_EXHAUSTED";
    case StatusCode::kFailedPrecondition:
      return "FAILED_PRECONDITION";
    case StatusCode::kAborted:
      return "ABORTED";
    case StatusCode::kOutOfRange:
      return "OUT_OF_RANGE";
    case StatusCode::kUnimplemented:
      return "UNIMPLEMENTED";
    case StatusCode::kInternal:
      return "INTERNAL";
    case StatusCode::kUnavailable:
      return "UNAVAILABLE";
    case StatusCode::kDataLoss:
      return "DATA_LOSS";
    case StatusCode::kUnauthenticated:
      return "UNAUTHENTICATED";
  }
  // Reached for numbers outside the enumerators, such as 42. ToString passes the raw code, so its
  // text then starts with the colon.
  return "";
}

std::ostream& operator<<(std::ostream& os, StatusCode code) {
  return os << StatusCodeToString(code);
}

std::ostream& operator<<(std::ostream& os, const Status& x) {
  // OK is handled apart because ToStringSlow would render it as "OK: " with an empty message.
  return os << (x.ok() ? std::string("OK")
                       : Status::ToStringSlow(
                             x.rep_, StatusToStringMode::kWithEverything));
}

// The predicates test the mapped code, so a status with raw code 42 satisfies IsUnknown.
#define OLVT_STATUS_CODE_FUNCTIONS(name, enumerator) \
  bool Is##name(const Status& status) {              \
    return status.code() == StatusCode::enumerator;  \
  }

OLVT_STATUS_CODE_FUNCTIONS(Aborted, kAborted)
OLVT_STATUS_CODE_FUNCTIONS(AlreadyExists, kAlreadyExists)
OLVT_STATUS_CODE_FUNCTIONS(Cancelled, kCancelled)
OLVT_STATUS_CODE_FUNCTIONS(DataLoss, kDataLoss)
OLVT_STATUS_CODE_FUNCTIONS(DeadlineExceeded, kDeadlineExceeded)
OLVT_STATUS_CODE_FUNCTIONS(FailedPrecondition, kFailedPrecondition)
OLVT_STATUS_CODE_FUNCTIONS(Internal, kInternal)
OLVT_STATUS_CODE_FUNCTIONS(InvalidArgument, kInvalidArgument)
OLVT_STATUS_CODE_FUNCTIONS(NotFound, kNotFound)
OLVT_STATUS_CODE_FUNCTIONS(OutOfRange, kOutOfRange)
OLVT_STATUS_CODE_FUNCTIONS(PermissionDenied, kPermissionDenied)
OLVT_STATUS_CODE_FUNCTIONS(ResourceExhausted, kResourceExhausted)
OLVT_STATUS_CODE_FUNCTIONS(Unauthenticated, kUnauthenticated)
OLVT_STATUS_CODE_FUNCTIONS(Unavailable, kUnavailable)
OLVT_STATUS_CODE_FUNCTIONS(Unimplemented, kUnimplemented)
OLVT_STATUS_CODE_FUNCTIONS(Unknown, kUnknown)

#undef OLVT_STATUS_CODE_FUNCTIONS

namespace {

// The factories are inline in the header, and this library still exports
// a definition of each, as of its other public functions: taking their
// addresses here emits them.
[[gnu::used]] Status (*const kExportedFactories[])(std::string_view) = {
    &AbortedError,         &AlreadyExistsError,    &CancelledError,
    &DataLossError,        &DeadlineExceededError, &FailedPreconditionError,
    &InternalError,        &InvalidArgumentError,  &NotFoundError,
    &OutOfRangeError,      &PermissionDeniedError, &ResourceExhaustedError,
    &UnauthenticatedError, &UnavailableError,      &UnimplementedError,
    &UnknownError};

}  // namespace

// The pointer for a stored message is valid only while that representation lives and is unchanged;
// the other two results are static arrays. A moved-from status is also an inlined one, hence the
// check inside that branch.
const char* StatusMessageAsCStr(const Status& status) {
  if (Status::IsInlined(status.rep_)) {
    return Status::IsMovedFrom(status.rep_) ? Status::kMovedFromString
                                            : kEmptyCStr;
  }
  const std::string& message = Status::RepToPointer(status.rep_)->message();
  return message.empty() ? kEmptyCStr : message.c_str();
}

StatusCode ErrnoToStatusCode(int error_number) {
  // Linux errno numbering; every value not named here is UNKNOWN.
  using C = StatusCode;
  switch (error_number) {
    case 0:
      return C::kOk;
    case ECANCELED:
      return C::kCancelled;
    case E2BIG:
    case EFAULT:
    case EINVAL:
    case ENOTTY:
    case ESPIPE:
    case EDOM:
    case ENAMETOOLONG:
    case EILSEQ:
    case ENOTSOCK:
    case EDESTADDRREQ:
    case EPROTOTYPE:
    case ENOPROTOOPT:
      return C::kInvalidArgument;
    case ETIMEDOUT:
      return C::kDeadlineExceeded;
    case ENOENT:
    case ESRCH:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return C::kNotFound;
    case EEXIST:
    case ENOTUNIQ:
    case EADDRNOTAVAIL:
    case EALREADY:
      return C::kAlreadyExists;
    case EPERM:
    case EACCES:
    case EROFS:
    case ENOKEY:
      return C::kPermissionDenied;
    case ENOMEM:
    case ENFILE:
    case EMFILE:
    case ENOSPC:
    case EMLINK:
    case EUSERS:
    case ENOBUFS:
    case EDQUOT:
      return C::kResourceExhausted;
    case EBADF:
    case ECHILD:
    case ENOTBLK:
    case EBUSY:
    case ENOTDIR:
    case EISDIR:
    case ETXTBSY:
    case EPIPE:
    case ENOTEMPTY:
    case EUNATCH:
    case EBADFD:
    case EADDRINUSE:
    case EISCONN:
    case ENOTCONN:
    case ESHUTDOWN:
    case EISNAM:
      return C::kFailedPrecondition;
    case EDEADLK:
    case ESTALE:
      return C::kAborted;
    case EFBIG:
    case ERANGE:
    case ECHRNG:
    case EOVERFLOW:
      return C::kOutOfRange;
    case EXDEV:
    case ENOSYS:
    case ENOPKG:
    case EPROTONOSUPPORT:
    case ESOCKTNOSUPPORT:
    // ENOTSUP has the same value on Linux and is covered by this case.
    case EOPNOTSUPP:
    case EPFNOSUPPORT:
    case EAFNOSUPPORT:
      return C::kUnimplemented;
    case EINTR:
    // EWOULDBLOCK equals EAGAIN on Linux, so a case of its own would be a duplicate label and fail
    // to compile.
    case EAGAIN:
    case ENOLCK:
    case ENONET:
    case ENOLINK:
    case ECOMM:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
      return C::kUnavailable;
    default:
      // EIO, for one, ends up here.
      return C::kUnknown;
  }
}

// With ENOENT and the message "open", the result is kNotFound with "open: " followed by the
// system's error text. The number arrives as a parameter, so errno changing during the string work
// does not affect the outcome.
Status ErrnoToStatus(int error_number, std::string_view message) {
  std::string text(message);
  text += ": ";
  text += base_internal::StrError(error_number);
  return Status(ErrnoToStatusCode(error_number), text);
}

namespace status_internal {

// Builds text such as "prefix (NOT_FOUND: gone)"; a null prefix counts as empty. The returned
// characters belong to a string that is never freed, so the caller can keep the pointer and must
// not delete it.
const char* MakeCheckFailString(const Status* status, const char* prefix) {
  // Owned until it is complete, so that a throw while building leaks
  // nothing.
  auto text = std::make_unique<std::string>(prefix == nullptr ? "" : prefix);
  *text += " (";
  *text += status->ok()
               ? std::string("OK")
               : Status::ToStringSlow(status->rep_,
                                      StatusToStringMode::kWithEverything);
  *text += ")";
  // Marks the string as an intended leak before release gives up the last owner.
  DoIgnoreLeak(text.get());
  return text.release()->c_str();
}

}  // namespace status_internal

OLVT_NAMESPACE_END
}  // namespace olvt
