#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::core {

// Unicode text helpers. Text is UTF-8 throughout; "white space" is the Unicode White_Space
// property, never just ASCII.

// Decodes the code point starting at text[pos] and advances pos past it. Invalid bytes
// decode as U+FFFD, one byte at a time.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Decodes the code point ending just before text[pos] and moves pos back to its start.
char32_t prev_code_point(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t cp);
bool is_valid_utf8(std::string_view text);

bool is_white_space(char32_t cp);
bool is_uppercase(char32_t cp);
// Alphabetic property or general category Nd, Nl or No.
bool is_alphanumeric(char32_t cp);

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Maximal runs of non-white-space characters, in order.
std::vector<std::string_view> split_white_space(std::string_view text);
// Number of white-space separated tokens; the program's one meaning of "token count".
std::size_t token_count(std::string_view text);

// The lines of a text for range-for, split at "\n" with one trailing "\r" removed from each;
// a text ending with "\n" has no empty last line. Nothing is allocated.
class Lines {
 public:
  class Iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Iterator(std::string_view text, std::size_t start) : text_(text), start_(start) { find_end(); }
    std::string_view operator*() const { return line_; }
    Iterator& operator++() {
      start_ = next_;
      find_end();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return start_ == other.start_; }

   private:
    void find_end();

    std::string_view text_;
    std::size_t start_ = 0;
    std::size_t next_ = 0;
    std::string_view line_;
  };

  explicit Lines(std::string_view text) : text_(text) {}
  Iterator begin() const { return Iterator(text_, 0); }
  Iterator end() const { return Iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

inline Lines lines(std::string_view text) { return Lines(text); }

// Full Unicode lower-casing of a whole text (root locale; handles final sigma).
std::string to_lower(std::string_view text);
// A-Z to a-z, every other byte kept.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// Sets `out` to `text` with A-Z lower-cased and every other byte kept, eight bytes at a time;
// true when the text is all ASCII, where this is exactly to_lower. `out` keeps its capacity,
// so a caller lowering many texts can reuse one buffer.
bool ascii_lower_into(std::string_view text, std::string& out);
// Whether `text` with A-Z lower-cased contains `needle`, a non-empty lower-cased text: the
// search runs over the text as it is, sixteen positions at a time, without a lower-cased copy.
bool ascii_lowered_contains(std::string_view text, std::string_view needle);
// Whether `text` contains `needle`, by memmem's two-way search, which unlike find's first-byte
// scan does not slow down on texts full of the needle's first byte.
bool contains(std::string_view text, std::string_view needle);
// Whether `lowered` is `text` with A-Z lower-cased and every other byte kept.
bool is_ascii_lowering(std::string_view text, std::string_view lowered);
// Lower-cases one character on its own (may expand to several characters).
std::string to_lower_char(char32_t cp);

// `text` followed by spaces up to `width` characters (Unicode scalar values, not display
// columns); longer texts are left as they are.
std::string pad_right(std::string_view text, std::size_t width);

// A string literal in the program's debug notation: double-quoted, with backslash escapes
// for quotes, backslashes and control characters.
std::string quote_string(std::string_view text);
// A list of strings in list notation: ["a", "b"].
std::string list_notation(const std::vector<std::string>& items);

}  // namespace korvane::core
