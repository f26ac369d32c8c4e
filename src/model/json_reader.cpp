#include "model/json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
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

// " at line {} column {}" for the byte offset `offset` of `text`.
std::string at_offset(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, offset);
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_break = before.rfind('\n');
  const std::size_t column =
      last_break == std::string_view::npos ? offset : offset - last_break - 1;
  return fmt::format(" at line {} column {}", line, column);
}

// Finds a member of an object under construction by its name in constant time, so that an
// object of many members (events keyed by id) is built in linear time; ordered_json itself
// looks names up one member after another. Open addressing over member indexes: no copy of the
// names.
class MemberIndex {
 public:
  using Members = std::vector<std::pair<std::string, Json>>;

  // The index of the member named `key` in `members`, or npos. Members beyond those indexed so
  // far are added first.
  std::size_t find(const Members& members, std::string_view key) {
    if (members.size() < k_scan_below) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == key) return i;
      }
      return npos;
    }
    for (; indexed_ < members.size(); ++indexed_) add(hash(members[indexed_].first), indexed_);
    const std::uint32_t wanted = hash(key);
    for (std::size_t slot = wanted & mask();; slot = (slot + 1) & mask()) {
      const Slot at = slots_[slot];
      if (at.index == 0) return npos;
      if (at.hash == wanted && members[at.index - 1].first == key) return at.index - 1;
    }
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  static constexpr std::size_t k_scan_below = 16;

  // The hash is kept beside the index, so that probing and growing touch no member name.
  struct Slot {
    std::uint32_t index = 0;  // member index + 1; 0 when free
    std::uint32_t hash = 0;
  };

  static std::uint32_t hash(std::string_view key) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
  }
  std::size_t mask() const { return slots_.size() - 1; }

  // Adds member `index`, the members before it being indexed already.
  void add(std::uint32_t key_hash, std::size_t index) {
    if (2 * (index + 1) > slots_.size()) {
      std::vector<Slot> old = std::move(slots_);
      slots_.assign(std::max<std::size_t>(64, 2 * old.size()), Slot{});
      for (const Slot& slot : old) {
        if (slot.index != 0) place(slot);
      }
    }
    place(Slot{static_cast<std::uint32_t>(index + 1), key_hash});
  }

  void place(Slot entry) {
    std::size_t slot = entry.hash & mask();
    while (slots_[slot].index != 0) slot = (slot + 1) & mask();
    slots_[slot] = entry;
  }

  std::vector<Slot> slots_;
  std::size_t indexed_ = 0;
};

// One open object or array while parsing.
struct Frame {
  Json* value = nullptr;
  Keep keep = Keep::Whole;
  bool new_member = false;  // whether its member was added for it (not a name given again)
  std::string pointer;
  std::string key;        // the member being read, in an object
  std::size_t index = 0;  // the element being read, in an array
  std::unordered_set<std::string> seen;
  // An object's members until it ends: ordered_json's names are const, so its own vector
  // copies every member, deeply, each time it grows.
  MemberIndex::Members staged;
  MemberIndex members;

  // Moves the staged members into the object.
  void commit() {
    if (!value->is_object()) return;
    auto& target = static_cast<Json::object_t::Container&>(value->get_ref<Json::object_t&>());
    target.reserve(staged.size());
    for (auto& [name, member] : staged) target.emplace_back(std::move(name), std::move(member));
    staged = {};
  }
};

// Builds the value from the parser's events, in one pass: the parser's own callback interface
// would scan the enclosing container again at the end of every object.
class Builder {
 public:
  Builder(const JsonReader::FieldCheck& fields, std::size_t position_depth, const KeepRule& keep,
          const TakeRule& take, std::unordered_map<std::string, std::size_t>& ends,
          std::string_view text, const char* const& read)
      : fields_(fields),
        position_depth_(position_depth),
        keep_(keep),
        take_(take),
        ends_(ends),
        text_(text),
        read_(read) {}

  Json take() { return std::move(root_); }

  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(Json::number_integer_t value) { return number(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return number(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return number(value); }
  bool string(std::string& value) { return scalar(std::move(value)); }
  bool binary(Json::binary_t&) { return true; }  // JSON text holds none

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    Frame& top = frames_.back();
    if (fields_ && fields_(path_, name) && !top.seen.insert(name).second) {
      throw core::Error(fmt::format("duplicate field `{}`{}", name, at_offset(text_, offset())));
    }
    if (tracks_path() || keeps(frames_.size())) top.key = name;
    // A name given twice keeps its first place and takes the last value, as ordered_json does.
    auto& members = top.staged;
    const std::size_t found = top.members.find(members, name);
    slot_new_ = found == MemberIndex::npos;
    if (slot_new_) {
      members.emplace_back(std::move(name), nullptr);
      slot_ = &members.back().second;
    } else {
      slot_ = &members[found].second;
    }
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  std::size_t offset() const { return static_cast<std::size_t>(read_ - text_.data()); }
  bool keeps(std::size_t depth) const { return position_depth_ > 0 && depth <= position_depth_; }

  // The member name or element index of the value that starts or ends now, and its pointer.
  std::string slot_token() const {
    const Frame& top = frames_.back();
    return top.value->is_object() ? top.key : std::to_string(top.index);
  }
  std::string slot_pointer() const {
    return frames_.empty() ? std::string()
                           : JsonReader::child(frames_.back().pointer, slot_token());
  }

  bool tracks_path() const { return fields_ || keep_ || take_; }

  // Offers the element that has just ended, the last of the innermost array, to `take_`.
  void offer() {
    if (!take_ || frames_.empty() || !frames_.back().value->is_array()) return;
    Frame& top = frames_.back();
    auto& elements = top.value->get_ref<Json::array_t&>();
    path_.push_back(std::to_string(top.index));
    const bool taken = take_(path_, elements.back());
    path_.pop_back();
    if (taken) elements.pop_back();
  }

  // The Keep of the value that starts now.
  Keep keep_next() {
    if (!keep_ || (!frames_.empty() && frames_.back().keep == Keep::Whole)) return Keep::Whole;
    if (frames_.empty()) return keep_(path_);
    path_.push_back(slot_token());
    const Keep keep = keep_(path_);
    path_.pop_back();
    return keep;
  }

  // Takes back the value just placed in the innermost container, or the member just named:
  // an element of a container kept in place becomes null, any other is removed.
  void drop(Json* value, bool new_member) {
    if (frames_.empty()) return;
    Frame& top = frames_.back();
    if (top.value->is_array()) {
      if (top.keep == Keep::InPlace) {
        *value = nullptr;
      } else {
        top.value->get_ref<Json::array_t&>().pop_back();
      }
    } else if (new_member) {
      top.staged.pop_back();
    } else {
      *value = nullptr;
    }
  }

  // Where the next value goes: the root, the member just named, or a new element.
  Json* place(Json value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& top = frames_.back();
    if (top.value->is_array()) {
      auto& elements = top.value->get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  void value_done(std::size_t end, const std::string& pointer) {
    if (keeps(frames_.size())) ends_[pointer] = end;
    if (!frames_.empty() && frames_.back().value->is_array()) ++frames_.back().index;
  }

  bool scalar(Json value) { return scalar_ending(std::move(value), offset()); }

  // A number is known to end only once the byte after it is read; it ends with a digit.
  bool number(Json value) {
    std::size_t end = offset();
    if (end > 0 && (text_[end - 1] < '0' || text_[end - 1] > '9')) --end;
    return scalar_ending(std::move(value), end);
  }

  bool scalar_ending(Json value, std::size_t end) {
    const std::string pointer = keeps(frames_.size()) ? slot_pointer() : std::string();
    if (keep_next() == Keep::Whole) {
      place(std::move(value));
      offer();
    } else if (frames_.empty()) {
      // A root not kept reads null.
    } else if (frames_.back().value->is_array() && frames_.back().keep == Keep::InPlace) {
      place(nullptr);
    } else if (frames_.back().value->is_object()) {
      drop(slot_, slot_new_);
    }
    value_done(end, pointer);
    return true;
  }

  bool open(Json::value_t type) {
    if (frames_.size() >= JsonReader::k_max_depth) {
      throw core::Error(fmt::format("JSON nested deeper than {} levels{}", JsonReader::k_max_depth,
                                    at_offset(text_, offset())));
    }
    Frame frame;
    frame.keep = keep_next();
    frame.new_member = slot_new_;
    if (tracks_path() && !frames_.empty()) path_.push_back(slot_token());
    if (keeps(frames_.size())) frame.pointer = slot_pointer();
    frame.value = place(Json(type));
    frames_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    const std::string pointer = std::move(frames_.back().pointer);
    Json* const value = frames_.back().value;
    frames_.back().commit();
    const bool unused = frames_.back().keep == Keep::IfUsed && value->empty();
    const bool new_member = frames_.back().new_member;
    frames_.pop_back();
    if (tracks_path() && !frames_.empty()) path_.pop_back();
    if (unused) {
      drop(value, new_member);
    } else {
      offer();
    }
    value_done(offset(), pointer);
    return true;
  }

  const JsonReader::FieldCheck& fields_;
  std::size_t position_depth_;
  const KeepRule& keep_;
  const TakeRule& take_;
  std::unordered_map<std::string, std::size_t>& ends_;
  std::string_view text_;
  const char* const& read_;
  Json root_;
  Json* slot_ = nullptr;       // the value of the member named last
  bool slot_new_ = false;      // whether that member was added for it
  std::vector<Frame> frames_;  // the open containers; a value's depth is their number
  // With `fields`, `keep_` or `take_`: tokens from the root to the innermost container.
  std::vector<std::string> path_;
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

std::string JsonReader::where(const std::string& pointer) const {
  const auto found = ends_.find(pointer);
  return found == ends_.end() ? std::string() : at_offset(text_, found->second);
}

Json JsonReader::parse(const FieldCheck& fields, std::size_t position_depth, const KeepRule& keep,
                       const TakeRule& take) {
  ends_.clear();
  const char* read = text_.data();
  Builder builder(fields, position_depth, keep, take, ends_, text_, read);
  try {
    Json::sax_parse(TrackingIterator(text_.data(), &read),
                    TrackingIterator(text_.data() + text_.size(), nullptr), &builder);
  } catch (const nlohmann::json::exception& error) {
    throw core::Error(reader_message(error));
  }
  return builder.take();
}

Json parse_json(std::string_view text, const KeepRule& keep) {
  return JsonReader(text).parse({}, 0, keep);
}

std::optional<std::vector<std::string>> pointer_tokens(const std::string& pointer) {
  try {
    Json::json_pointer parsed(pointer);
    std::vector<std::string> tokens;
    for (; !parsed.empty(); parsed.pop_back()) tokens.push_back(parsed.back());
    std::reverse(tokens.begin(), tokens.end());
    return tokens;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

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
