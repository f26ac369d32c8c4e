#include "core/text.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace korvane::core {

namespace {

constexpr char32_t k_replacement = 0xFFFD;

bool is_ascii_white_space(unsigned char c) {
  // U+0009..U+000D and U+0020 are the ASCII members of White_Space.
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), k_replacement, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

std::string to_utf8(std::u16string_view text) {
  std::string out(text.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                     static_cast<int32_t>(text.size()), k_replacement, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

std::u16string lower_utf16(const std::u16string& text) {
  // Full lower-casing can grow a text; retry once with the size ICU asks for.
  std::u16string out(text.size() + 16, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_strToLower(out.data(), static_cast<int32_t>(out.size()), text.data(),
                                static_cast<int32_t>(text.size()), "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    length = u_strToLower(out.data(), length, text.data(), static_cast<int32_t>(text.size()), "",
                          &status);
  }
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    ++pos;
    return k_replacement;
  }
  if (pos + extra >= text.size()) {
    ++pos;
    return k_replacement;
  }
  for (std::size_t i = 1; i <= extra; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return k_replacement;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return k_replacement;
  }
  pos += extra + 1;
  return cp;
}

char32_t prev_code_point(std::string_view text, std::size_t& pos) {
  std::size_t start = pos - 1;
  // Step back over at most three continuation bytes to the lead byte.
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  std::size_t probe = start;
  const char32_t cp = next_code_point(text, probe);
  if (probe != pos) {
    pos -= 1;
    return k_replacement;
  }
  pos = start;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Eight ASCII bytes at a time: most text is ASCII, and decoding it byte by byte was a
    // good part of loading a corpus.
    while (pos + 8 <= text.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + pos, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      pos += 8;
    }
    if (pos == text.size()) break;
    const std::size_t start = pos;
    if (next_code_point(text, pos) == k_replacement) {
      // A literal U+FFFD is three bytes; a decoding failure advances by one.
      if (pos - start != 3) return false;
    }
  }
  return true;
}

bool is_white_space(char32_t cp) {
  if (cp < 0x80) return is_ascii_white_space(static_cast<unsigned char>(cp));
  return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0;
}

bool is_uppercase(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_UPPERCASE) != 0;
}

bool is_alphanumeric(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  }
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t prev = end;
    if (!is_white_space(prev_code_point(text, prev))) break;
    end = prev;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

namespace {

using Bytes = unsigned char __attribute__((vector_size(16)));

Bytes load_bytes(const char* at) {
  Bytes bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

// Every lane `c`.
Bytes splat(char c) { return Bytes{} + static_cast<unsigned char>(c); }

bool ascii_lowered_equals(const char* text, std::string_view needle) {
  for (std::size_t i = 0; i < needle.size(); ++i) {
    if (ascii_lower(text[i]) != needle[i]) return false;
  }
  return true;
}

// Bit i set where byte i of `lanes` (each 0 or 0xFF) is set.
std::uint32_t byte_mask(Bytes lanes) {
  std::uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  constexpr std::uint64_t k_gather = 0x0002040810204081ULL;  // high bits to the top byte
  const auto low = ((halves[0] & 0x8080808080808080ULL) * k_gather) >> 56;
  const auto high = ((halves[1] & 0x8080808080808080ULL) * k_gather) >> 56;
  return static_cast<std::uint32_t>(low | (high << 8));
}

bool is_ascii_block(Bytes bytes) { return byte_mask(std::bit_cast<Bytes>(bytes >= 0x80)) == 0; }

// Bit i set where byte i of an ASCII block is white space.
std::uint32_t white_space_mask(Bytes bytes) {
  return byte_mask(std::bit_cast<Bytes>((bytes == ' ') | ((bytes >= '\t') & (bytes <= '\r'))));
}

// Whether the character at `pos` is white space; moves `pos` past it.
bool next_is_white_space(std::string_view text, std::size_t& pos) {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) {
    ++pos;
    return is_ascii_white_space(c);
  }
  return is_white_space(next_code_point(text, pos));
}

// Calls visit(start, end) for every maximal run of non-white-space characters. ASCII blocks
// are read sixteen bytes at a time, jumping from one edge of a run to the next; from the first
// block that is not ASCII on, character by character.
template <class Visit>
void for_each_token(std::string_view text, Visit&& visit) {
  std::size_t token_start = std::string_view::npos;
  std::size_t pos = 0;
  for (; pos + sizeof(Bytes) <= text.size(); pos += sizeof(Bytes)) {
    const Bytes bytes = load_bytes(text.data() + pos);
    if (!is_ascii_block(bytes)) break;
    const std::uint32_t space = white_space_mask(bytes);
    const std::uint32_t word = ~space & 0xFFFFU;
    for (std::uint32_t at = 0;;) {
      // The next edge: the start of a run outside one, its end inside one.
      const std::uint32_t ahead = (token_start == std::string_view::npos ? word : space) >> at;
      if (ahead == 0) break;
      at += static_cast<std::uint32_t>(std::countr_zero(ahead));
      if (token_start == std::string_view::npos) {
        token_start = pos + at;
      } else {
        visit(token_start, pos + at);
        token_start = std::string_view::npos;
      }
    }
  }
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (next_is_white_space(text, pos)) {
      if (token_start != std::string_view::npos) visit(token_start, start);
      token_start = std::string_view::npos;
    } else if (token_start == std::string_view::npos) {
      token_start = start;
    }
  }
  if (token_start != std::string_view::npos) visit(token_start, text.size());
}

}  // namespace

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> tokens;
  for_each_token(text, [&](std::size_t start, std::size_t end) {
    tokens.push_back(text.substr(start, end - start));
  });
  return tokens;
}

std::size_t token_count(std::string_view text) {
  // A token starts at every non-white-space character after white space or at the start.
  // ASCII blocks are counted sixteen bytes at a time; from the first block that is not ASCII
  // on, character by character.
  std::size_t count = 0;
  bool in_token = false;
  std::size_t pos = 0;
  for (; pos + sizeof(Bytes) <= text.size(); pos += sizeof(Bytes)) {
    const Bytes bytes = load_bytes(text.data() + pos);
    if (!is_ascii_block(bytes)) break;
    const std::uint32_t word = ~white_space_mask(bytes) & 0xFFFFU;
    const std::uint32_t word_before = (word << 1) | (in_token ? 1U : 0U);
    count += static_cast<std::size_t>(std::popcount(word & ~word_before));
    in_token = (word >> 15) != 0;
  }
  while (pos < text.size()) {
    const bool space = next_is_white_space(text, pos);
    if (!space && !in_token) ++count;
    in_token = !space;
  }
  return count;
}

void Lines::Iterator::find_end() {
  if (start_ >= text_.size()) {
    start_ = next_ = text_.size();
    return;
  }
  std::size_t end = text_.find('\n', start_);
  next_ = end == std::string_view::npos ? text_.size() : end + 1;
  if (end == std::string_view::npos) end = text_.size();
  line_ = text_.substr(start_, end - start_);
  if (line_.ends_with('\r')) line_.remove_suffix(1);
}

bool ascii_lower_into(std::string_view text, std::string& out) {
  constexpr std::uint64_t k_ones = 0x0101010101010101ULL;
  constexpr std::uint64_t k_high = 0x8080808080808080ULL;
  out.resize(text.size());
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + i, 8);
    seen |= x;
    const std::uint64_t low = x & ~k_high;
    const std::uint64_t above_z = low + (0x7F - 'Z') * k_ones;  // high bit: byte > 'Z'
    const std::uint64_t from_a = low + (0x80 - 'A') * k_ones;   // high bit: byte >= 'A'
    const std::uint64_t upper = ~x & (from_a ^ above_z) & k_high;
    x |= upper >> 2;
    std::memcpy(out.data() + i, &x, 8);
  }
  for (; i < text.size(); ++i) {
    seen |= static_cast<unsigned char>(text[i]);
    out[i] = ascii_lower(text[i]);
  }
  return (seen & k_high) == 0;
}

bool contains(std::string_view text, std::string_view needle) {
  return memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

bool is_ascii_lowering(std::string_view text, std::string_view lowered) {
  if (text.size() != lowered.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lowered[i]) return false;
  }
  return true;
}

// Sixteen start positions at a time: those whose first, middle and last bytes may match the
// needle's are then compared in full. Setting bit 5 of both sides lower-cases ASCII letters; it
// also pairs a few other bytes, which the full comparison then tells apart. Texts where that
// keeps failing deep into the needle (long runs of its letters) go to memmem's two-way search
// on a lower-cased copy, which stays linear.
bool ascii_lowered_contains(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  std::size_t budget = 4 * text.size() + 256;  // bytes compared before memmem takes over
  const auto equals_at = [&](std::size_t at) {
    budget -= std::min(budget, needle.size());
    return ascii_lowered_equals(text.data() + at, needle);
  };
  const auto search_copy = [&] {
    std::string lowered;
    ascii_lower_into(text, lowered);
    return memmem(lowered.data(), lowered.size(), needle.data(), needle.size()) != nullptr;
  };
  const std::size_t starts = text.size() - needle.size() + 1;
  const char* const data = text.data();
  const std::size_t to_middle = needle.size() / 2;
  const std::size_t to_last = needle.size() - 1;
  constexpr unsigned char k_case = 0x20;
  const Bytes first = splat(needle.front()) | k_case;
  const Bytes middle = splat(needle[to_middle]) | k_case;
  const Bytes last = splat(needle.back()) | k_case;
  std::size_t at = 0;
  for (; at + sizeof(Bytes) <= starts; at += sizeof(Bytes)) {
    const Bytes hits =
        std::bit_cast<Bytes>(((load_bytes(data + at) | k_case) == first) &
                             ((load_bytes(data + at + to_middle) | k_case) == middle) &
                             ((load_bytes(data + at + to_last) | k_case) == last));
    std::uint64_t words[2];
    std::memcpy(words, &hits, sizeof words);
    if ((words[0] | words[1]) == 0) continue;
    for (std::size_t lane = 0; lane < sizeof(Bytes); ++lane) {
      if (hits[lane] != 0 && equals_at(at + lane)) return true;
    }
    if (budget == 0) return search_copy();
  }
  for (; at < starts; ++at) {
    if (equals_at(at)) return true;
  }
  return false;
}

std::string to_lower(std::string_view text) {
  std::string out;
  if (ascii_lower_into(text, out)) return out;
  return to_utf8(lower_utf16(to_utf16(text)));
}

std::string to_lower_char(char32_t cp) {
  if (cp < 0x80) return std::string(1, ascii_lower(static_cast<char>(cp)));
  std::string one;
  append_utf8(one, cp);
  return to_utf8(lower_utf16(to_utf16(one)));
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::size_t length = 0;
  for (std::size_t pos = 0; pos < text.size() && length < width; ++length) {
    next_code_point(text, pos);
  }
  std::string out(text);
  if (length < width) out.append(width - length, ' ');
  return out;
}

std::string quote_string(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = next_code_point(text, pos);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          out.append(text.substr(start, pos - start));
        }
    }
  }
  out += '"';
  return out;
}

std::string list_notation(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += quote_string(items[i]);
  }
  out += ']';
  return out;
}

}  // namespace korvane::core
