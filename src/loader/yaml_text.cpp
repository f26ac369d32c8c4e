#include "loader/yaml_text.hpp"

#include <yaml-cpp/eventhandler.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <sstream>
#include <vector>

namespace korvane::loader {

namespace {

constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

bool is_blank_or_break(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_flow_indicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

// The escapes yaml-cpp gets wrong, each with an escape of the same character it decodes right.
std::string_view unicode_escape(char name) {
  switch (name) {
    case 'N': return "\\u0085";
    case '_': return "\\u00A0";
    case 'L': return "\\u2028";
    case 'P': return "\\u2029";
    default: return {};
  }
}

bool has_mended_escape(std::string_view text) {
  for (std::size_t at = text.find('\\'); at != std::string_view::npos && at + 1 < text.size();
       at = text.find('\\', at + 1)) {
    if (!unicode_escape(text[at + 1]).empty()) return true;
  }
  return false;
}

// Where the node starting at `at` (yaml-cpp marks a node at its first property) has its
// content: past tags, anchors, and the spaces, line breaks and comments between them.
std::size_t content_start(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const char c = text[at];
    if (is_blank_or_break(c)) {
      ++at;
    } else if (c == '#') {
      at = std::min(text.find('\n', at), text.size());
    } else if (c == '!' && at + 1 < text.size() && text[at + 1] == '<') {
      at = std::min(text.find('>', at), text.size() - 1) + 1;  // verbatim tag
    } else if (c == '!' || c == '&') {
      ++at;
      while (at < text.size() && !is_blank_or_break(text[at]) && !is_flow_indicator(text[at])) {
        ++at;
      }
    } else {
      break;
    }
  }
  return at;
}

// Collects where each scalar of a document starts, as yaml-cpp's own scanner saw it.
class ScalarStarts : public YAML::EventHandler {
 public:
  std::vector<std::size_t> starts;

  void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t,
                const std::string&) override {
    starts.push_back(static_cast<std::size_t>(mark.pos));
  }
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

// The opening quotes of the double-quoted scalars of the first document, in text order.
std::set<std::size_t> double_quoted_starts(const std::string& text) {
  ScalarStarts handler;
  try {
    std::istringstream input(text);
    YAML::Parser parser(input);
    parser.HandleNextDocument(handler);
  } catch (const YAML::Exception&) {
    return {};  // not YAML: loading it fails the same way with or without mending
  }
  std::set<std::size_t> quotes;
  for (const std::size_t start : handler.starts) {
    const std::size_t at = content_start(text, start);
    if (at < text.size() && text[at] == '"') quotes.insert(at);
  }
  return quotes;
}

// Respells the escapes of the double-quoted scalars opening at `quotes`. Inside one, a
// backslash always escapes the next character, so "\\N" stays a backslash and an N.
std::string respell_escapes(const std::string& text, const std::set<std::size_t>& quotes) {
  std::string out;
  out.reserve(text.size() + 8 * quotes.size());
  std::size_t at = 0;
  for (const std::size_t quote : quotes) {
    if (quote < at) continue;
    out.append(text, at, quote + 1 - at);
    at = quote + 1;
    while (at < text.size() && text[at] != '"') {
      if (text[at] == '\\' && at + 1 < text.size()) {
        const std::string_view spelled = unicode_escape(text[at + 1]);
        if (spelled.empty()) {
          out.append(text, at, 2);
        } else {
          out += spelled;
        }
        at += 2;
      } else {
        out += text[at++];
      }
    }
  }
  out.append(text, std::min(at, text.size()));
  return out;
}

}  // namespace

std::string mend_yaml(std::string_view yaml) {
  if (yaml.starts_with(k_byte_order_mark)) yaml.remove_prefix(k_byte_order_mark.size());
  std::string text(yaml);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) text[i] = '\n';
  }
  // A NUL among the first two bytes makes yaml-cpp read the text as UTF-16 or UTF-32, and its
  // scalar positions would no longer be byte offsets into our text.
  const bool read_as_utf8 = text.size() < 2 || (text[0] != '\0' && text[1] != '\0');
  if (!read_as_utf8 || !has_mended_escape(text)) return text;
  return respell_escapes(text, double_quoted_starts(text));
}

YAML::Node load_yaml(std::string_view yaml) { return YAML::Load(mend_yaml(yaml)); }

}  // namespace korvane::loader
