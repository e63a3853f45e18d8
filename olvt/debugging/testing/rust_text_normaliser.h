// Test helper: brings the text of c++filt's Rust v0 demangling to the
// abbreviated forms of DemangleRustSymbolEncoding, for the tests and the
// fuzz target that compare the two.

#ifndef OLVT_DEBUGGING_TESTING_RUST_TEXT_NORMALISER_H_
#define OLVT_DEBUGGING_TESTING_RUST_TEXT_NORMALISER_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace olvt_test {

// The oracle's text, brought to the abbreviated forms this demangler
// prints. The rules:
//  1. A generic argument list after a name ("a::<b>" in paths, "a<b>" in
//     types) or after another list or a qualified path ("a<b><c>",
//     "<a as b><c = u8>") becomes "::<>", followed by "<>" when it holds
//     associated-type bindings ("Output = u8"); a list of bindings only
//     becomes "<>".
//  2. A function-pointer type, with its "unsafe", "extern" and binder
//     prefixes, parameters and return type, becomes "fn...".
//  3. A tuple of four or more elements keeps three and ends ", ...)".
//  4. An array length in decimal becomes hexadecimal with "0x"; a length
//     printed as "true" or "false" becomes "0x1" or "0x0".
//  5. Lifetimes ("'a ", "'_ ", the bound " + 'a" of a dyn type) are dropped
//     and binders ("for<'a> ") too.
class RustTextNormaliser {
 public:
  static std::string Normalise(const std::string& text) {
    return RustTextNormaliser(text).Run();
  }

 private:
  explicit RustTextNormaliser(const std::string& text) : s_(text) {}

  static bool IsNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '_' || c == '}' ||
           static_cast<unsigned char>(c) >= 0x80;
  }

  bool At(size_t i, const char* text) const {
    return s_.compare(i, std::strlen(text), text) == 0;
  }

  // The index of the bracket that closes the one at `open`.
  size_t Match(size_t open) const {
    int depth = 0;
    for (size_t i = open; i < s_.size(); ++i) {
      const char c = s_[i];
      if (c == '<' || c == '(' || c == '[') ++depth;
      if ((c == '>' && (i == 0 || s_[i - 1] != '-')) || c == ')' || c == ']') {
        if (--depth == 0) return i;
      }
    }
    return s_.size();
  }

  // The top-level elements of the bracketed list [open + 1, close).
  std::vector<std::string> Elements(size_t open, size_t close) const {
    std::vector<std::string> elements;
    int depth = 0;
    size_t begin = open + 1;
    for (size_t i = open + 1; i < close; ++i) {
      const char c = s_[i];
      if (c == '<' || c == '(' || c == '[') ++depth;
      if ((c == '>' && s_[i - 1] != '-') || c == ')' || c == ']') --depth;
      if (depth == 0 && c == ',') {
        elements.push_back(s_.substr(begin, i - begin));
        begin = i + 1;
        if (begin < close && s_[begin] == ' ') ++begin;
      }
    }
    if (begin < close) elements.push_back(s_.substr(begin, close - begin));
    return elements;
  }

  // The end of the type starting at i (a return type).
  size_t EndOfType(size_t i) const {
    while (i < s_.size()) {
      const char c = s_[i];
      if (c == '<' || c == '(' || c == '[') {
        i = Match(i) + 1;
        continue;
      }
      if (c == ',' || c == ')' || c == ']' || c == ';' ||
          (c == '>' && s_[i - 1] != '-') || At(i, " as ") || At(i, " + ")) {
        return i;
      }
      ++i;
    }
    return i;
  }

  // True for "Name = Type": a " = " outside any brackets.
  static bool IsBinding(const std::string& element) {
    int depth = 0;
    for (size_t i = 0; i < element.size(); ++i) {
      const char c = element[i];
      if (c == '<' || c == '(' || c == '[') ++depth;
      if ((c == '>' && i > 0 && element[i - 1] != '-') || c == ')' ||
          c == ']') {
        --depth;
      }
      if (depth == 0 && element.compare(i, 3, " = ") == 0) return true;
    }
    return false;
  }

  // True when the '>' at i closes a list or a qualified path (it is not
  // the arrow of a return type).
  bool ClosesList(size_t i) const {
    return s_[i] == '>' && (i == 0 || s_[i - 1] != '-');
  }

  bool AtWordStart(size_t i) const { return i == 0 || !IsNameByte(s_[i - 1]); }

  void DropFromOutput(const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (out_.size() >= n && out_.compare(out_.size() - n, n, suffix) == 0) {
      out_.resize(out_.size() - n);
    }
  }

  // Rewrites the array length at i ("16", "-5", "true", "false") in
  // hexadecimal and returns the index after it; 0 when it is none of
  // those.
  size_t ArrayLength(size_t i) {
    if (At(i, "true]") || At(i, "false]")) {
      out_ += At(i, "true]") ? "; 0x1" : "; 0x0";
      return s_.find(']', i);
    }
    const bool negative = i < s_.size() && s_[i] == '-';
    size_t end = negative ? i + 1 : i;
    unsigned __int128 value = 0;
    const size_t first_digit = end;
    while (end < s_.size() && s_[end] >= '0' && s_[end] <= '9') {
      if (value > (~static_cast<unsigned __int128>(0)) / 16) return 0;
      value = value * 10 + static_cast<unsigned>(s_[end] - '0');
      ++end;
    }
    if (end == first_digit || end >= s_.size() || s_[end] != ']') return 0;
    std::string hex;
    do {
      hex.insert(hex.begin(), "0123456789abcdef"[value % 16]);
      value /= 16;
    } while (value > 0);
    out_ += negative ? "; -0x" : "; 0x";
    out_ += hex;
    return end;
  }

  std::string Run() {
    size_t i = 0;
    while (i < s_.size()) {
      const char c = s_[i];
      if (AtWordStart(i) && At(i, "for<")) {
        i = Match(i + 3) + 1;
        if (i < s_.size() && s_[i] == ' ') ++i;
        continue;
      }
      if (c == '\'' && i > 0 && (s_[i - 1] == '&' || s_[i - 1] == '<')) {
        while (i < s_.size() && s_[i] != ' ' && s_[i] != ',' && s_[i] != '>')
          ++i;
        if (i < s_.size() && s_[i] == ' ') ++i;
        continue;
      }
      if (At(i, " + '")) {  // a lifetime bound of a dyn type
        i += 4;
        while (i < s_.size() && (IsNameByte(s_[i]) || s_[i] == '\'')) ++i;
        continue;
      }
      if (AtWordStart(i) && At(i, "unsafe ")) {
        i += 7;
        continue;
      }
      if (AtWordStart(i) && At(i, "extern \"")) {
        const size_t quote = s_.find('"', i + 8);
        if (quote == std::string::npos) break;
        i = quote + 2;
        continue;
      }
      if (AtWordStart(i) && At(i, "fn(")) {
        i = Match(i + 2) + 1;
        if (At(i, " -> ")) i = EndOfType(i + 4);
        out_ += "fn...";
        continue;
      }
      if (c == '<' && i > 0 &&
          (IsNameByte(s_[i - 1]) || s_[i - 1] == ':' || ClosesList(i - 1))) {
        const size_t close = Match(i);
        bool plain = false, bindings = false;
        for (const std::string& e : Elements(i, close)) {
          (IsBinding(e) ? bindings : plain) = true;
        }
        if (!bindings) plain = true;  // also an empty list, "::<>"
        DropFromOutput("::");
        if (plain) out_ += "::<>";
        if (bindings) out_ += "<>";
        i = close + 1;
        continue;
      }
      if (c == '(') {
        const size_t close = Match(i);
        std::vector<std::string> elements = Elements(i, close);
        if (elements.size() >= 4) {
          out_ += "(" + Normalise(elements[0]) + ", " + Normalise(elements[1]) +
                  ", " + Normalise(elements[2]) + ", ...)";
        } else {
          out_ += "(" + Normalise(s_.substr(i + 1, close - i - 1)) + ")";
        }
        i = close + 1;
        continue;
      }
      if (At(i, "; ")) {
        const size_t end = ArrayLength(i + 2);
        if (end != 0) {
          i = end;
          continue;
        }
      }
      out_ += c;
      ++i;
    }
    return out_;
  }

  const std::string s_;
  std::string out_;
};

}  // namespace olvt_test

#endif  // OLVT_DEBUGGING_TESTING_RUST_TEXT_NORMALISER_H_
