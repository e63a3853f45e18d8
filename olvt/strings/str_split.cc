// The delimiters of StrSplit: where the next delimiter after a position is.

#include "olvt/strings/str_split.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "olvt/base/internal/raw_logging.h"

namespace olvt {
// Locates the next delimiter for each splitting rule. A Find returns a view into text itself: its
// address ends the current piece, and its length is the number of bytes to skip before the next
// one. Failure is the empty view at the end of text, and a split that falls exactly there gives
// the same view, so rules with zero-width delimiters add no empty piece after the last character.
OLVT_NAMESPACE_BEGIN
namespace {

// The file and line that the fatal report of a bad ByLength names.
constexpr char kStrSplitFile[] = "str_split.cc";
constexpr int kByLengthCheckLine = 129;

// The empty view at the end of text: no further delimiter.
std::string_view NotFound(std::string_view text) {
  return std::string_view(text.data() + text.size(), 0);
}

// The empty delimiter: split after the character at pos.
std::string_view AfterEach(std::string_view text, size_t pos) {
  // With no character at pos, pos + 1 would point past the end.
  if (text.empty()) return NotFound(text);
  // In "abc", pos 0 gives offset 1, and pos 2 gives offset 3, which equals NotFound.
  return std::string_view(text.data() + pos + 1, 0);
}

std::string_view FindChar(std::string_view text, size_t pos, char c) {
  const size_t found = text.find(c, pos);
  if (found == std::string_view::npos) return NotFound(text);
  return text.substr(found, 1);
}

}  // namespace

ByString::ByString(std::string_view sp) : delimiter_(sp) {}

std::string_view ByString::Find(std::string_view text, size_t pos) const {
  if (delimiter_.size() == 1) return FindChar(text, pos, delimiter_[0]);
  // Must come before the search: find of an empty string matches at pos itself, so the split would
  // not advance.
  if (delimiter_.empty()) return AfterEach(text, pos);
  const size_t found = text.find(delimiter_, pos);
  if (found == std::string_view::npos) return NotFound(text);
  return text.substr(found, delimiter_.size());
}

std::string_view ByChar::Find(std::string_view text, size_t pos) const {
  return FindChar(text, pos, c_);
}

ByAnyChar::ByAnyChar(std::string_view sp) : delimiters_(sp) {}

std::string_view ByAnyChar::Find(std::string_view text, size_t pos) const {
  // find_first_of never matches an empty set, which would leave the text whole.
  if (delimiters_.empty()) return AfterEach(text, pos);
  const size_t found = text.find_first_of(delimiters_, pos);
  if (found == std::string_view::npos) return NotFound(text);
  return text.substr(found, 1);
}

std::string_view ByAsciiWhitespace::Find(std::string_view text,
                                         size_t pos) const {
  constexpr std::string_view kWhitespace = " \t\v\f\r\n";
  const size_t found = text.find_first_of(kWhitespace, pos);
  if (found == std::string_view::npos) return NotFound(text);
  return text.substr(found, 1);
}

ByLength::ByLength(ptrdiff_t length) : length_(length) {
  if (length <= 0) {
    raw_log_internal::RawLog(LogSeverity::kFatal, kStrSplitFile,
                             kByLengthCheckLine, "Check %s failed: %s",
                             "length > 0", "");
  }
}

std::string_view ByLength::Find(std::string_view text, size_t pos) const {
  // Keeps the subtraction below from wrapping when pos is past the end.
  pos = std::min(pos, text.size());
  const size_t rest = text.size() - pos;
  // Strictly less: for "1234" and length 2, pos 2 leaves 2 bytes, so "34" ends the text. The cast
  // relies on the constructor's check, as a negative length would become huge.
  if (static_cast<size_t>(length_) < rest) {
    return std::string_view(text.data() + pos + length_, 0);
  }
  return NotFound(text);
}

OLVT_NAMESPACE_END
}  // namespace olvt
