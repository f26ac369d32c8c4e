#include "loader/yaml_text.hpp"

#include <yaml-cpp/eventhandler.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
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

// Where the quoted scalar opening at `quote` ends: its closing quote, or the end of the text.
std::size_t closing_quote(std::string_view text, std::size_t quote) {
  const char mark = text[quote];
  for (std::size_t at = quote + 1; at < text.size(); ++at) {
    if (mark == '"' && text[at] == '\\') {
      ++at;  // a backslash always escapes the next character
    } else if (text[at] == mark) {
      if (mark == '\'' && at + 1 < text.size() && text[at + 1] == '\'') {
        ++at;  // '' is a quote inside a single-quoted scalar
      } else {
        return at;
      }
    }
  }
  return text.size();
}

// yaml-cpp's kind of error, with the line and column of byte `at` of `text`.
[[noreturn]] void refuse(std::string_view text, std::size_t at, const std::string& why) {
  YAML::Mark mark;
  mark.pos = static_cast<int>(at);
  const std::string_view before = text.substr(0, at);
  mark.line = static_cast<int>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n');
  mark.column = static_cast<int>(line_start == std::string_view::npos ? at : at - line_start - 1);
  throw YAML::ParserException(mark, why);
}

// YAML's character set: a C0 control other than TAB, LF and CR is refused anywhere. Returns
// where DEL, the C1 controls other than NEL, U+FFFE and U+FFFF stand, which only quoted
// scalars may hold. `text` is valid UTF-8.
std::vector<std::size_t> check_characters(std::string_view text) {
  std::vector<std::size_t> quoted_only;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      refuse(text, i, "control character");
    } else if (c == 0x7F) {
      quoted_only.push_back(i);
    } else if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F && next != 0x85) quoted_only.push_back(i);
    } else if (c == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
               (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      quoted_only.push_back(i);
    }
  }
  return quoted_only;
}

// Builds one document from its events, as yaml-cpp's own loader would, noting where its
// scalars start and refusing a mapping that repeats a key.
class DocumentBuilder : public YAML::EventHandler {
 public:
  YAML::Node root;
  std::vector<std::size_t> scalar_starts;
  YAML::Mark start;

  void OnDocumentStart(const YAML::Mark& mark) override { start = mark; }
  void OnDocumentEnd() override {}
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    scalar_starts.push_back(static_cast<std::size_t>(mark.pos));
    YAML::Node node(value);
    node.SetTag(tag);
    add(mark, node, anchor);
  }
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    add(mark, YAML::Node(YAML::NodeType::Null), anchor);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    add(mark, anchors_.at(anchor), 0);  // the parser has refused an unknown anchor
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(mark, YAML::NodeType::Sequence, tag, anchor);
  }
  void OnSequenceEnd() override { open_.pop_back(); }
  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(mark, YAML::NodeType::Map, tag, anchor);
  }
  void OnMapEnd() override { open_.pop_back(); }

 private:
  struct Collection {
    YAML::Node node;
    std::optional<YAML::Node> key;  // a mapping's key that waits for its value
    std::unordered_set<std::string> keys;
  };

  void open(const YAML::Mark& mark, YAML::NodeType::value type, const std::string& tag,
            YAML::anchor_t anchor) {
    YAML::Node node(type);
    node.SetTag(tag);
    add(mark, node, anchor);
    open_.push_back({node, std::nullopt, {}});
  }

  void add(const YAML::Mark& mark, const YAML::Node& node, YAML::anchor_t anchor) {
    if (anchor != 0) anchors_[anchor] = node;
    if (open_.empty()) {
      root = node;
    } else if (Collection& parent = open_.back(); parent.node.IsSequence()) {
      parent.node.push_back(node);
    } else if (!parent.key) {
      refuse_repeated_key(parent, node, mark);
      parent.key = node;
    } else {
      parent.node.force_insert(*parent.key, node);
      parent.key.reset();
    }
  }

  // YAML forbids a mapping to repeat a key, where yaml-cpp would keep the first and drop the
  // rest unseen. Keys are compared by their text, as lookups by name find them; keys that are
  // not scalars are not compared.
  static void refuse_repeated_key(Collection& map, const YAML::Node& key, const YAML::Mark& mark) {
    if (key.IsScalar() && !map.keys.insert(key.Scalar()).second) {
      throw YAML::ParserException(mark, "repeated mapping key " + key.Scalar());
    }
  }

  std::vector<Collection> open_;
  std::unordered_map<YAML::anchor_t, YAML::Node> anchors_;
};

// Hands every event on to another handler, noting where the document's scalars start.
class EventTap : public YAML::EventHandler {
 public:
  explicit EventTap(YAML::EventHandler& next) : next_(next) {}
  std::vector<std::size_t> scalar_starts;

  void OnDocumentStart(const YAML::Mark& mark) override { next_.OnDocumentStart(mark); }
  void OnDocumentEnd() override { next_.OnDocumentEnd(); }
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    next_.OnNull(mark, anchor);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    next_.OnAlias(mark, anchor);
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    scalar_starts.push_back(static_cast<std::size_t>(mark.pos));
    next_.OnScalar(mark, tag, anchor, value);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value style) override {
    next_.OnSequenceStart(mark, tag, anchor, style);
  }
  void OnSequenceEnd() override { next_.OnSequenceEnd(); }
  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value style) override {
    next_.OnMapStart(mark, tag, anchor, style);
  }
  void OnMapEnd() override { next_.OnMapEnd(); }

 private:
  YAML::EventHandler& next_;
};

// The events of the one document of `text`, into `handler`; a second document is refused.
void parse_document(const std::string& text, YAML::EventHandler& handler) {
  std::istringstream input(text);
  YAML::Parser parser(input);
  parser.HandleNextDocument(handler);
  DocumentBuilder second;
  if (parser.HandleNextDocument(second)) {
    refuse(text, static_cast<std::size_t>(second.start.pos), "a second document");
  }
}

// The one document of `text`, built as DocumentBuilder does.
DocumentBuilder read_document(const std::string& text) {
  DocumentBuilder document;
  parse_document(text, document);
  return document;
}

// A quoted scalar: its opening quote and its closing quote (or the end of the text).
struct QuotedSpan {
  std::size_t open;
  std::size_t close;
};

// The quoted scalars among those starting at `scalar_starts`, in text order.
std::vector<QuotedSpan> quoted_spans(std::string_view text,
                                     const std::vector<std::size_t>& scalar_starts) {
  std::vector<QuotedSpan> spans;
  for (const std::size_t start : scalar_starts) {
    const std::size_t at = content_start(text, start);
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
      spans.push_back({at, closing_quote(text, at)});
    }
  }
  std::sort(spans.begin(), spans.end(),
            [](const QuotedSpan& a, const QuotedSpan& b) { return a.open < b.open; });
  return spans;
}

// Respells the escapes of the double-quoted scalars among `spans`. Inside one, a backslash
// always escapes the next character, so "\\N" stays a backslash and an N.
std::string respell_escapes(const std::string& text, const std::vector<QuotedSpan>& spans) {
  std::string out;
  out.reserve(text.size() + 8 * spans.size());
  std::size_t at = 0;
  for (const QuotedSpan& span : spans) {
    if (span.open < at || text[span.open] != '"') continue;
    out.append(text, at, span.open + 1 - at);
    for (at = span.open + 1; at < span.close; ++at) {
      if (text[at] != '\\') {
        out += text[at];
        continue;
      }
      const std::string_view spelled = unicode_escape(text[at + 1]);
      if (spelled.empty()) {
        out.append(text, at, 2);
      } else {
        out += spelled;
      }
      ++at;
    }
  }
  out.append(text, std::min(at, text.size()));
  return out;
}

// The text with a leading byte-order mark dropped, as yaml-cpp would drop it, and each lone
// CR made the line break YAML reads it as.
std::string with_line_breaks(std::string_view yaml) {
  if (yaml.starts_with(k_byte_order_mark)) yaml.remove_prefix(k_byte_order_mark.size());
  std::string text(yaml);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) text[i] = '\n';
  }
  return text;
}

// Refuses a character that only quoted scalars may hold outside them; returns the quoted
// scalars among those starting at `scalar_starts`.
std::vector<QuotedSpan> check_quoted_only(std::string_view text,
                                          const std::vector<std::size_t>& quoted_only,
                                          const std::vector<std::size_t>& scalar_starts) {
  std::vector<QuotedSpan> quoted = quoted_spans(text, scalar_starts);
  auto span = quoted.begin();
  for (const std::size_t at : quoted_only) {  // both in text order
    while (span != quoted.end() && span->close < at) ++span;
    if (span == quoted.end() || span->open > at) {
      refuse(text, at, "character allowed only in quoted scalars");
    }
  }
  return quoted;
}

}  // namespace

YAML::Node load_yaml(std::string_view yaml) {
  std::string text = with_line_breaks(yaml);
  // Checked before parsing: a NUL among the first two bytes would make yaml-cpp read the text
  // as UTF-16 or UTF-32, and its positions would no longer be byte offsets into ours.
  const std::vector<std::size_t> quoted_only = check_characters(text);
  DocumentBuilder document = read_document(text);
  const std::vector<QuotedSpan> quoted =
      check_quoted_only(text, quoted_only, document.scalar_starts);
  if (!has_mended_escape(text)) return document.root;
  return read_document(respell_escapes(text, quoted)).root;
}

bool read_yaml_events(std::string_view yaml, YAML::EventHandler& handler) {
  std::string text = with_line_breaks(yaml);
  if (has_mended_escape(text)) return false;
  const std::vector<std::size_t> quoted_only = check_characters(text);
  EventTap tap(handler);
  parse_document(text, tap);
  check_quoted_only(text, quoted_only, tap.scalar_starts);
  return true;
}

}  // namespace korvane::loader
