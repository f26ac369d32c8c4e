#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace korvane::core {

class JsonValue;

using JsonArray = std::vector<JsonValue>;

// An object that keeps its keys in insertion order, as every report record requires.
class JsonObject {
 public:
  using Member = std::pair<std::string, JsonValue>;

  JsonObject& add(std::string key, JsonValue value);
  const std::vector<Member>& members() const { return members_; }
  bool empty() const;

 private:
  std::vector<Member> members_;
};

// A JSON value for writing reports. Unlike general JSON libraries it keeps the width of a
// floating-point number, because a 32-bit value must be written in its own shortest form
// (0.35) rather than as its widened double (0.3499999940395355).
class JsonValue {
 public:
  using Storage = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, float, double,
                               std::string, JsonArray, JsonObject>;

  JsonValue() : value_(nullptr) {}
  JsonValue(std::nullptr_t) : value_(nullptr) {}
  JsonValue(bool b) : value_(b) {}
  template <std::signed_integral T>
  JsonValue(T n) : value_(static_cast<std::int64_t>(n)) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) JsonValue(T n) : value_(static_cast<std::uint64_t>(n)) {}
  JsonValue(float f) : value_(f) {}
  JsonValue(double d) : value_(d) {}
  JsonValue(const char* s) : value_(std::string(s)) {}
  JsonValue(std::string s) : value_(std::move(s)) {}
  JsonValue(std::string_view s) : value_(std::string(s)) {}
  JsonValue(JsonArray a) : value_(std::move(a)) {}
  JsonValue(JsonObject o) : value_(std::move(o)) {}
  template <class T>
  JsonValue(const std::optional<T>& maybe) : value_(nullptr) {
    if (maybe) *this = JsonValue(*maybe);
  }

  const Storage& storage() const { return value_; }

 private:
  Storage value_;
};

// Defined once JsonValue is complete: clang instantiates std::pair<std::string, JsonValue>
// at any use of the member vector.
inline bool JsonObject::empty() const { return members_.empty(); }

inline JsonObject& JsonObject::add(std::string key, JsonValue value) {
  members_.emplace_back(std::move(key), std::move(value));
  return *this;
}

JsonArray to_json_array(const std::vector<std::string>& items);

// Two-space indented text, one member per line, ": " after keys, [] and {} when empty.
// No final newline. With `depth`, indented as a value that many levels down.
std::string to_json_pretty(const JsonValue& value, int depth = 0);
// No spaces or line breaks at all.
std::string to_json_compact(const JsonValue& value);

}  // namespace korvane::core
