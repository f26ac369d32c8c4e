#include "loader/front_matter.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

#include "loader/yaml_text.hpp"

namespace korvane::loader {
namespace {

constexpr std::string_view k_pattern = R"((?s)^---\s*\r?\n(.*?)\r?\n---\s*\r?\n?)";

// The pattern is compiled (and JIT-compiled) once per process and never freed.
const pcre2_code* front_matter_pattern() {
  static const pcre2_code* code = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(k_pattern.data()), k_pattern.size(),
                      PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    // The pattern is valid: only memory can be missing. Without the JIT the match is slower.
    if (compiled == nullptr) throw std::bad_alloc();
    pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
    return compiled;
  }();
  return code;
}

// Match data and a match context whose step limit grows with the text. The library's fixed
// default (10 million steps) gives up on front-matter blocks of a few megabytes, where the
// lazy scan needs about two steps a byte; a block that exists is always found in linear time.
struct Matcher {
  pcre2_match_data* data;
  pcre2_match_context* context;
  Matcher(const pcre2_code* code, std::size_t text_size)
      : data(pcre2_match_data_create_from_pattern(code, nullptr)),
        context(pcre2_match_context_create(nullptr)) {
    if (data == nullptr || context == nullptr) {
      pcre2_match_context_free(context);
      pcre2_match_data_free(data);
      throw std::bad_alloc();
    }
    const std::uint64_t limit = 10'000'000 + 8 * static_cast<std::uint64_t>(text_size);
    pcre2_set_match_limit(context,
                          static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, 0xFFFFFFFFU)));
  }
  ~Matcher() {
    pcre2_match_context_free(context);
    pcre2_match_data_free(data);
  }
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;
};

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> options) {
  for (auto option : options) {
    if (s == option) return true;
  }
  return false;
}

bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

enum class Kind { Null, Bool, Int, Float, String };

// How a plain scalar resolves under the YAML 1.2 core schema.
Kind resolve_plain(std::string_view s) {
  if (s.empty() || is_one_of(s, {"~", "null", "Null", "NULL"})) return Kind::Null;
  if (is_one_of(s, {"true", "True", "TRUE", "false", "False", "FALSE"})) return Kind::Bool;
  std::string_view unsigned_part = s;
  if (s[0] == '-' || s[0] == '+') unsigned_part.remove_prefix(1);
  if (all_of(unsigned_part, is_digit)) return Kind::Int;
  if (s.size() > 2 && s.substr(0, 2) == "0o" && all_of(s.substr(2), is_octal)) return Kind::Int;
  if (s.size() > 2 && s.substr(0, 2) == "0x" && all_of(s.substr(2), is_hex)) return Kind::Int;
  if (is_one_of(unsigned_part, {".inf", ".Inf", ".INF"}) ||
      is_one_of(s, {".nan", ".NaN", ".NAN"})) {
    return Kind::Float;
  }
  // [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
  std::size_t i = 0;
  const auto digits = [&] {
    std::size_t start = i;
    while (i < unsigned_part.size() && is_digit(unsigned_part[i])) ++i;
    return i - start;
  };
  std::size_t mantissa = digits();
  if (i < unsigned_part.size() && unsigned_part[i] == '.') {
    ++i;
    std::size_t fraction = digits();
    if (mantissa == 0 && fraction == 0) return Kind::String;
  } else if (mantissa == 0) {
    return Kind::String;
  }
  if (i < unsigned_part.size() && (unsigned_part[i] == 'e' || unsigned_part[i] == 'E')) {
    ++i;
    if (i < unsigned_part.size() && (unsigned_part[i] == '-' || unsigned_part[i] == '+')) ++i;
    if (digits() == 0) return Kind::String;
  }
  return i == unsigned_part.size() ? Kind::Float : Kind::String;
}

// Decimal text of a core-schema integer, or nothing when it does not fit a signed 64 bits.
std::optional<std::string> int64_text(std::string_view s) {
  bool negative = false;
  int base = 10;
  if (s.size() > 2 && s.substr(0, 2) == "0o") {
    base = 8;
    s.remove_prefix(2);
  } else if (s.size() > 2 && s.substr(0, 2) == "0x") {
    base = 16;
    s.remove_prefix(2);
  } else if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (magnitude > max + (negative ? 1 : 0)) return std::nullopt;
  if (magnitude == 0) return "0";
  return (negative ? "-" : "") + std::to_string(magnitude);
}

// The metadata text of one value, or nothing for values that are dropped.
std::optional<std::string> convert(const YAML::Node& node) {
  if (!node.IsScalar()) return std::nullopt;
  const std::string& tag = node.Tag();
  const std::string& text = node.Scalar();
  // "!" marks a quoted scalar: always a string, whatever it looks like.
  if (tag == "!" || tag == "tag:yaml.org,2002:str") return text;
  Kind kind = resolve_plain(text);
  if (tag == "tag:yaml.org,2002:int" && kind != Kind::Int) return std::nullopt;
  if (tag == "tag:yaml.org,2002:bool" && kind != Kind::Bool) return std::nullopt;
  if (tag == "tag:yaml.org,2002:float" || tag == "tag:yaml.org,2002:null") return std::nullopt;
  switch (kind) {
    case Kind::String: return text;
    case Kind::Bool: return text[0] == 't' || text[0] == 'T' ? "true" : "false";
    case Kind::Int: return int64_text(text);
    case Kind::Null:
    case Kind::Float: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::unordered_map<std::string, std::string> parse_metadata(const std::string& yaml) {
  std::unordered_map<std::string, std::string> metadata;
  YAML::Node root;
  try {
    root = load_yaml(yaml);
  } catch (const YAML::Exception&) {
    return metadata;
  }
  if (!root.IsMap()) return metadata;
  for (const auto& entry : root) {
    // Keys must be text (load_yaml has refused repeated ones); otherwise the block is not a
    // mapping of text keys and yields nothing.
    if (!entry.first.IsScalar()) return {};
    if (auto value = convert(entry.second)) metadata.emplace(entry.first.Scalar(), *value);
  }
  return metadata;
}

FrontMatter split_front_matter(std::string_view text) {
  FrontMatter result{text, {}};
  const pcre2_code* code = front_matter_pattern();
  if (!text.starts_with("---")) return result;
  Matcher match(code, text.size());
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                       PCRE2_NO_UTF_CHECK, match.data, match.context);
  if (rc == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
  // Anything but a match leaves the text untouched; the step limit is only reached on
  // degenerate texts (an opening line followed by megabytes of blanks) that have no block.
  if (rc < 2) return result;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
  result.body = text.substr(ovector[1]);
  result.metadata = parse_metadata(std::string(text.substr(ovector[2], ovector[3] - ovector[2])));
  return result;
}

}  // namespace korvane::loader
