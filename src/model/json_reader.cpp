#include "model/json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "core/error.hpp"
#include "core/text.hpp"

namespace korvane::model {
namespace {

// A byte iterator that publishes how far the parser has read, so that the parser's callback
// knows where the value it was just handed ends.
class TrackingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator() = default;
  TrackingIterator(const char* at, const char** read) : at_(at), read_(read) {}
  reference operator*() const { return *at_; }
  TrackingIterator& operator++() {
    ++at_;
    if (read_ != nullptr) *read_ = at_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char** read_ = nullptr;
};

// The parser quotes the bytes it stopped at; they need not be valid UTF-8.
std::string valid_utf8(std::string_view text) {
  if (core::is_valid_utf8(text)) return std::string(text);
  std::string out;
  for (std::size_t pos = 0; pos < text.size();)
    core::append_utf8(out, core::next_code_point(text, pos));
  return out;
}

// Takes the unsigned decimal number at the front of `text`, or nothing.
std::optional<std::string_view> take_digits(std::string_view& text) {
  std::size_t end = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == 0) return std::nullopt;
  const std::string_view digits = text.substr(0, end);
  text.remove_prefix(end);
  return digits;
}

bool take_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// "[json.exception.parse_error.101] parse error at line 2, column 3: syntax error ..." becomes
// "syntax error ... at line 2 column 3", the form of every other message of the reader. Plain
// string handling: the message quotes the input, which may be megabytes long.
std::string reader_message(const nlohmann::json::exception& error) {
  const std::string what = valid_utf8(error.what());
  std::string_view rest = what;
  const std::size_t tag_end = rest.find("] ");
  if (!rest.starts_with("[json.exception.") || tag_end == std::string_view::npos) return what;
  rest.remove_prefix(tag_end + 2);

  std::string_view located = rest;
  if (take_prefix(located, "parse error at line ")) {
    const auto line = take_digits(located);
    if (line && take_prefix(located, ", column ")) {
      const auto column = take_digits(located);
      if (column && take_prefix(located, ": ")) {
        return fmt::format("{} at line {} column {}", located, *line, *column);
      }
    }
  }
  return std::string(rest);
}

// One open object or array while parsing.
struct Frame {
  bool object = false;
  std::string pointer;
  std::string key;        // the member being read, in an object
  std::size_t index = 0;  // the element being read, in an array
  std::unordered_set<std::string> seen;
};

}  // namespace

std::string JsonReader::child(const std::string& pointer, std::string_view token) {
  std::string out = pointer + "/";
  for (const char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

std::string JsonReader::at_offset(std::size_t offset) const {
  const std::string_view before = text_.substr(0, offset);
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_break = before.rfind('\n');
  const std::size_t column =
      last_break == std::string_view::npos ? offset : offset - last_break - 1;
  return fmt::format(" at line {} column {}", line, column);
}

std::string JsonReader::where(const std::string& pointer) const {
  const auto found = ends_.find(pointer);
  return found == ends_.end() ? std::string() : at_offset(found->second);
}

Json JsonReader::parse(const FieldCheck& fields, std::size_t position_depth) {
  ends_.clear();
  const char* read = text_.data();
  std::vector<Frame> frames;      // the open containers; a value's depth is their number
  std::vector<std::string> path;  // with `fields`: tokens from the root to the innermost one
  const auto offset = [&] { return static_cast<std::size_t>(read - text_.data()); };
  const auto keeps = [&](std::size_t depth) {
    return position_depth > 0 && depth <= position_depth;
  };

  // The member name or element index of the value that starts or ends now, and its pointer.
  const auto slot_token = [&] {
    const Frame& top = frames.back();
    return top.object ? top.key : std::to_string(top.index);
  };
  const auto slot_pointer = [&] {
    return frames.empty() ? std::string() : child(frames.back().pointer, slot_token());
  };
  const auto value_done = [&](std::size_t end, const std::string& pointer) {
    if (keeps(frames.size())) ends_[pointer] = end;
    if (!frames.empty() && !frames.back().object) ++frames.back().index;
  };

  const Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json& parsed) {
    using Event = Json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start: {
        if (frames.size() >= k_max_depth) {
          throw core::Error(
              fmt::format("JSON nested deeper than {} levels{}", k_max_depth, at_offset(offset())));
        }
        if (fields && !frames.empty()) path.push_back(slot_token());
        Frame frame;
        frame.object = event == Event::object_start;
        if (keeps(frames.size())) frame.pointer = slot_pointer();
        frames.push_back(std::move(frame));
        break;
      }
      case Event::key: {
        Frame& top = frames.back();
        top.key = parsed.get<std::string>();
        if (fields && fields(path, top.key) && !top.seen.insert(top.key).second) {
          throw core::Error(fmt::format("duplicate field `{}`{}", top.key, at_offset(offset())));
        }
        break;
      }
      case Event::object_end:
      case Event::array_end: {
        const std::string pointer = std::move(frames.back().pointer);
        frames.pop_back();
        if (fields && !frames.empty()) path.pop_back();
        value_done(offset(), pointer);
        break;
      }
      case Event::value: {
        // A number is known to end only once the byte after it is read; it ends with a digit.
        std::size_t end = offset();
        if (parsed.is_number() && end > 0 && (text_[end - 1] < '0' || text_[end - 1] > '9')) --end;
        value_done(end, keeps(frames.size()) ? slot_pointer() : std::string());
        break;
      }
    }
    return true;
  };

  try {
    return Json::parse(TrackingIterator(text_.data(), &read),
                       TrackingIterator(text_.data() + text_.size(), nullptr), callback);
  } catch (const nlohmann::json::exception& error) {
    throw core::Error(reader_message(error));
  }
}

Json parse_json(std::string_view text) { return JsonReader(text).parse(); }

const Json* find_pointer(const Json& root, const std::string& pointer) {
  try {
    return &root.at(Json::json_pointer(pointer));
  } catch (const nlohmann::json::exception&) {
    return nullptr;
  }
}

std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.dump());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace korvane::model
