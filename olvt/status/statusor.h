// olvt::StatusOr<T>: either a value of T or the non-OK olvt::Status that
// explains why there is none.
//
//   olvt::StatusOr<int> ParsePort(std::string_view text) {
//     if (text.empty()) return olvt::InvalidArgumentError("empty port");
//     return 8080;
//   }
//
//   olvt::StatusOr<int> port = ParsePort("8080");
//   if (port.ok()) {
//     int p = *port;   // operator* and -> end the process on an error
//     (void)p;
//   } else {
//     olvt::Status why = port.status();
//     (void)why;
//   }
//   int q = ParsePort("").value_or(80);   // value() would throw
//   (void)q;
//
// value() on an error throws olvt::BadStatusOrAccess, whose what() is
// "Bad StatusOr access: " and the status text. operator* and operator->
// on an error end the process with "Attempting to fetch value instead of
// handling error " and the status text. Constructing a StatusOr from an OK
// status is a misuse: it is reported at ERROR and the StatusOr holds an
// INTERNAL error instead. Making, testing and reading an OK StatusOr is
// header-only and calls into no library.

#ifndef OLVT_STATUS_STATUSOR_H_
#define OLVT_STATUS_STATUSOR_H_

#include <atomic>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/status/internal/statusor_internal.h"
#include "olvt/status/status.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// Thrown by StatusOr<T>::value() when the StatusOr holds an error.
class BadStatusOrAccess : public std::exception {
 public:
  explicit BadStatusOrAccess(Status status);
  BadStatusOrAccess(const BadStatusOrAccess& other);
  BadStatusOrAccess(BadStatusOrAccess&& other);
  BadStatusOrAccess& operator=(const BadStatusOrAccess& other);
  BadStatusOrAccess& operator=(BadStatusOrAccess&& other);
  ~BadStatusOrAccess() override;

  // "Bad StatusOr access: " and the status text with its payloads, built
  // on first use (once, even under concurrent calls).
  const char* what() const noexcept override;
  // The error that was accessed.
  const Status& status() const { return status_; }

 private:
  void InitWhat() const;

  Status status_;
  mutable std::atomic<uint32_t> init_what_{0};
  mutable std::string what_;
};

template <typename T>
class StatusOr;

namespace internal_statusor {

template <typename T, typename U>
using IsValueCtorArg = std::integral_constant<
    bool, std::is_constructible<T, U&&>::value &&
              !std::is_same<std::decay_t<U>, Status>::value &&
              !std::is_same<std::decay_t<U>, StatusOr<T>>::value &&
              !std::is_same<std::decay_t<U>, std::in_place_t>::value &&
              !std::is_convertible<U&&, Status>::value>;

}  // namespace internal_statusor

template <typename T>
class StatusOr {
  static_assert(!std::is_reference<T>::value,
                "StatusOr<T> holds a value, not a reference");
  static_assert(!std::is_same<std::decay_t<T>, Status>::value,
                "StatusOr<Status> is not allowed");

 public:
  using value_type = T;

  // An UNKNOWN error with an empty message.
  StatusOr() : status_(StatusCode::kUnknown, "") {}

  // From an error. An OK status is a misuse (see the file comment).
  StatusOr(const Status& status) : status_(status) {  // NOLINT
    EnsureNotOk();
  }
  StatusOr(Status&& status) : status_(std::move(status)) {  // NOLINT
    EnsureNotOk();
  }

  // From a value, or from anything T can be made from.
  template <typename U = T,
            std::enable_if_t<internal_statusor::IsValueCtorArg<T, U>::value,
                             int> = 0>
  StatusOr(U&& value) {  // NOLINT
    MakeValue(std::forward<U>(value));
  }
  template <typename... Args>
  explicit StatusOr(std::in_place_t, Args&&... args) {
    MakeValue(std::forward<Args>(args)...);
  }
  template <typename U, typename... Args>
  explicit StatusOr(std::in_place_t, std::initializer_list<U> il,
                    Args&&... args) {
    MakeValue(il, std::forward<Args>(args)...);
  }

  StatusOr(const StatusOr& other) : status_(other.status_) {
    if (other.ok()) MakeValue(other.data_);
  }
  // A moved-from StatusOr keeps an OK status and a moved-from value, or a
  // moved-from status.
  StatusOr(StatusOr&& other) noexcept(
      std::is_nothrow_move_constructible<T>::value)
      : status_(other.ok() ? Status() : std::move(other.status_)) {
    if (status_.ok()) MakeValue(std::move(other.data_));
  }

  StatusOr& operator=(const StatusOr& other) {
    if (this == &other) return *this;
    if (other.ok()) {
      AssignValue(other.data_);
    } else {
      AssignStatus(other.status_);
    }
    return *this;
  }
  StatusOr& operator=(StatusOr&& other) noexcept(
      std::is_nothrow_move_assignable<T>::value&&
          std::is_nothrow_move_constructible<T>::value) {
    if (this == &other) return *this;
    if (other.ok()) {
      AssignValue(std::move(other.data_));
    } else {
      AssignStatus(std::move(other.status_));
    }
    return *this;
  }
  template <
      typename U = T,
      std::enable_if_t<internal_statusor::IsValueCtorArg<T, U>::value, int> = 0>
  StatusOr& operator=(U&& value) {
    AssignValue(std::forward<U>(value));
    return *this;
  }
  // An OK status is the misuse of the constructor: the INTERNAL error is
  // made before the value goes, so that a throw keeps the value.
  StatusOr& operator=(const Status& status) {
    if (OLVT_PREDICT_FALSE(status.ok())) return AssignInvalidStatus();
    AssignStatus(status);
    return *this;
  }
  StatusOr& operator=(Status&& status) {
    if (OLVT_PREDICT_FALSE(status.ok())) {
      // Taken as any other argument: the caller's status is left moved-from.
      const Status taken(std::move(status));
      return AssignInvalidStatus();
    }
    AssignStatus(std::move(status));
    return *this;
  }

  ~StatusOr() { ClearValue(); }

  bool ok() const { return status_.ok(); }
  // OK when a value is held.
  const Status& status() const& { return status_; }
  Status status() && { return ok() ? Status() : std::move(status_); }

  // The value; on an error throws BadStatusOrAccess.
  const T& value() const& {
    if (!ok()) internal_statusor::ThrowBadStatusOrAccess(status_);
    return data_;
  }
  T& value() & {
    if (!ok()) internal_statusor::ThrowBadStatusOrAccess(status_);
    return data_;
  }
  const T&& value() const&& {
    if (!ok()) internal_statusor::ThrowBadStatusOrAccess(status_);
    return std::move(data_);
  }
  T&& value() && {
    if (!ok()) internal_statusor::ThrowBadStatusOrAccess(status_);
    return std::move(data_);
  }

  // The value; on an error the process ends.
  const T& operator*() const& {
    EnsureOk();
    return data_;
  }
  T& operator*() & {
    EnsureOk();
    return data_;
  }
  T&& operator*() && {
    EnsureOk();
    return std::move(data_);
  }
  const T* operator->() const {
    EnsureOk();
    return &data_;
  }
  T* operator->() {
    EnsureOk();
    return &data_;
  }

  // The value, or `fallback` converted to T on an error.
  template <typename U>
  T value_or(U&& fallback) const& {
    return ok() ? data_ : static_cast<T>(std::forward<U>(fallback));
  }
  template <typename U>
  T value_or(U&& fallback) && {
    return ok() ? std::move(data_) : static_cast<T>(std::forward<U>(fallback));
  }

  // Replaces whatever is held by a value made from args. The arguments may
  // refer into what is held (the error's message, or a value of a T that
  // can move), so the new value is made before the old one goes: in place
  // over an error, or aside and then moved in over a value. A T that cannot
  // move has no place to be made aside, so over a value it is made in place
  // after the old value goes, and its arguments must not refer into it. A
  // throw leaves the old error, the old value, or (once that is gone) an
  // UNKNOWN error.
  template <typename... Args>
  T& emplace(Args&&... args) {
    if (!ok()) {
      // A throwing constructor leaves the error in place.
      MakeValue(std::forward<Args>(args)...);
      status_ = Status();
      return data_;
    }
    if constexpr (std::is_move_constructible<T>::value) {
      T replacement(std::forward<Args>(args)...);
      ClearValue();
      // Not OK while the new value is moved in, so that a throwing move
      // leaves an error rather than an OK status without a value.
      status_ = Status(StatusCode::kUnknown, "");
      MakeValue(std::move(replacement));
    } else {
      // Nothing to make the value in beforehand: it is made in place.
      ClearValue();
      status_ = Status(StatusCode::kUnknown, "");
      MakeValue(std::forward<Args>(args)...);
    }
    status_ = Status();
    return data_;
  }

  void IgnoreError() const {}

 private:
  template <typename... Args>
  void MakeValue(Args&&... args) {
    ::new (static_cast<void*>(&data_)) T(std::forward<Args>(args)...);
  }
  template <typename U>
  void AssignValue(U&& value) {
    if (ok()) {
      data_ = std::forward<U>(value);
    } else {
      MakeValue(std::forward<U>(value));
      status_ = Status();
    }
  }
  void ClearValue() {
    if (ok()) data_.~T();
  }
  // Takes `status` in place of what is held. By value: the caller's status
  // may live inside the value released here.
  void AssignStatus(Status status) {
    ClearValue();
    status_ = std::move(status);
  }
  void EnsureNotOk() {
    if (OLVT_PREDICT_FALSE(status_.ok())) {
      internal_statusor::Helper::HandleInvalidStatusCtorArg(&status_);
    }
  }
  StatusOr& AssignInvalidStatus() {
    Status error;
    internal_statusor::Helper::HandleInvalidStatusCtorArg(&error);
    AssignStatus(std::move(error));
    return *this;
  }
  void EnsureOk() const {
    if (OLVT_PREDICT_FALSE(!ok())) internal_statusor::Helper::Crash(status_);
  }

  Status status_;
  union {
    T data_;
  };
};

template <typename T>
bool operator==(const StatusOr<T>& a, const StatusOr<T>& b) {
  if (a.ok() && b.ok()) return *a == *b;
  return a.status() == b.status();
}
template <typename T>
bool operator!=(const StatusOr<T>& a, const StatusOr<T>& b) {
  return !(a == b);
}

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STATUS_STATUSOR_H_
