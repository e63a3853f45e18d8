// The replacement engine behind StrReplaceAll: pending matches kept ordered
// so that the next one to apply is at the back.

#include "olvt/strings/str_replace.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "olvt/base/internal/overlap.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

// One ordering rule for both the first placement and the re-placement after
// a match: an entry moves toward the front while the entry before it occurs
// before it. Among equal patterns at one offset the entry listed last thus
// stays behind and is applied.
void SinkSubstitution(std::vector<ViableSubstitution>* subs, size_t i) {
  std::vector<ViableSubstitution>& v = *subs;
  while (i > 0 && v[i - 1].OccursBefore(v[i])) {
    std::swap(v[i - 1], v[i]);
    --i;
  }
}

namespace {

// Whether s or any pattern or replacement views result.
bool ViewsResult(std::string_view s,
                 const std::vector<ViableSubstitution>& subs,
                 const std::string& result) {
  const auto views = [&result](std::string_view v) {
    return !v.empty() &&
           base_internal::PointsInto(v.data(), result.data(), result.size());
  };
  if (views(s)) return true;
  for (const ViableSubstitution& sub : subs) {
    if (views(sub.old) || views(sub.replacement)) return true;
  }
  return false;
}

}  // namespace

int ApplySubstitutions(std::string_view s,
                       std::vector<ViableSubstitution>* subs_ptr,
                       std::string* result_ptr) {
  // Text that views *result would move or change as it grows, so the
  // replaced text is then built aside. An empty result, which StrReplaceAll
  // always passes, holds nothing that text could view.
  if (!result_ptr->empty() && ViewsResult(s, *subs_ptr, *result_ptr)) {
    std::string aside;
    const int count = ApplySubstitutions(s, subs_ptr, &aside);
    result_ptr->append(aside);
    return count;
  }
  std::vector<ViableSubstitution>& subs = *subs_ptr;
  std::string& result = *result_ptr;
  if (subs.empty()) {
    result.append(s.data(), s.size());
    return 0;
  }
  size_t pos = 0;
  int count = 0;
  while (!subs.empty()) {
    ViableSubstitution& sub = subs.back();
    if (sub.offset >= pos) {
      if (pos <= s.size()) {
        result.append(s.data() + pos, sub.offset - pos);
      }
      result.append(sub.replacement.data(), sub.replacement.size());
      pos = sub.offset + sub.old.size();
      ++count;
    }
    // An entry that starts before pos overlaps a replacement already made.
    const size_t next = s.find(sub.old, pos);
    if (next == std::string_view::npos) {
      subs.pop_back();
    } else {
      sub.offset = next;
      SinkSubstitution(&subs, subs.size() - 1);
    }
  }
  if (pos < s.size()) result.append(s.data() + pos, s.size() - pos);
  return count;
}

}  // namespace strings_internal

std::string StrReplaceAll(
    std::string_view s,
    std::initializer_list<std::pair<std::string_view, std::string_view>>
        replacements) {
  return StrReplaceAll<decltype(replacements)>(s, replacements);
}

int StrReplaceAll(
    std::initializer_list<std::pair<std::string_view, std::string_view>>
        replacements,
    std::string* target) {
  return StrReplaceAll<decltype(replacements)>(replacements, target);
}

OLVT_NAMESPACE_END
}  // namespace olvt
