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

// Lines split at "\n", one trailing "\r" removed from each; a text ending with "\n" has no
// empty last line.
std::vector<std::string_view> split_lines(std::string_view text);

// Full Unicode lower-casing of a whole text (root locale; handles final sigma).
std::string to_lower(std::string_view text);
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
