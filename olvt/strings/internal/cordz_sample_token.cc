// Walking the sampled Cords' records under a snapshot.

#include "olvt/strings/internal/cordz_sample_token.h"

namespace olvt {
// An iterator pairs a token with a current record: it starts at the newest record, and each step
// asks that record for the next one under the same token, until a null record marks the end.
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

CordzSampleToken::Iterator::Iterator(const CordzSampleToken* token)
    : token_(token), current_(CordzInfo::Head(*token)) {}

CordzSampleToken::Iterator& CordzSampleToken::Iterator::operator++() {
  if (current_ != nullptr) current_ = current_->Next(*token_);
  return *this;
}

CordzSampleToken::Iterator CordzSampleToken::Iterator::operator++(int) {
  Iterator old = *this;
  operator++();
  return old;
}

bool operator==(const CordzSampleToken::Iterator& lhs,
                const CordzSampleToken::Iterator& rhs) {
  // Ended iterators are equal whatever their tokens, so a finished walk matches the
  // default-constructed end(), whose token is null.
  return lhs.current_ == rhs.current_ &&
         (lhs.current_ == nullptr || lhs.token_ == rhs.token_);
}

CordzSampleToken::Iterator::reference CordzSampleToken::Iterator::operator*()
    const {
  return *current_;
}

CordzSampleToken::Iterator::pointer CordzSampleToken::Iterator::operator->()
    const {
  return current_;
}

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
