// A snapshot that walks the records of sampled Cords.
//
//   for (const CordzInfo& info : CordzSampleToken()) { ... }
//
// Every record the walk reaches stays valid while the token lives.

#ifndef OLVT_STRINGS_INTERNAL_CORDZ_SAMPLE_TOKEN_H_
#define OLVT_STRINGS_INTERNAL_CORDZ_SAMPLE_TOKEN_H_

#include <cstddef>
#include <iterator>

#include "olvt/base/config.h"
#include "olvt/strings/internal/cordz_handle.h"
#include "olvt/strings/internal/cordz_info.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

class CordzSampleToken : public CordzSnapshot {
 public:
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = const CordzInfo&;
    using difference_type = ptrdiff_t;
    using pointer = const CordzInfo*;
    using reference = value_type;

    Iterator() = default;
    explicit Iterator(const CordzSampleToken* token);

    Iterator& operator++();
    Iterator operator++(int);
    friend bool operator==(const Iterator& lhs, const Iterator& rhs);
    friend bool operator!=(const Iterator& lhs, const Iterator& rhs) {
      return !(lhs == rhs);
    }
    reference operator*() const;
    pointer operator->() const;

   private:
    const CordzSampleToken* token_ = nullptr;
    pointer current_ = nullptr;
  };

  CordzSampleToken() = default;
  CordzSampleToken(const CordzSampleToken&) = delete;
  CordzSampleToken& operator=(const CordzSampleToken&) = delete;

  Iterator begin() { return Iterator(this); }
  Iterator end() { return Iterator(); }
};

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CORDZ_SAMPLE_TOKEN_H_
