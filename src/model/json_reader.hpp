#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvane::model {

// JSON as read from run artifacts and traces: objects keep the order of their members.
using Json = nlohmann::ordered_json;

// How much of a value a reader keeps, decided as the value starts: a command that uses a few
// parts of a large input keeps those alone.
enum class Keep {
  Whole,    // the value with everything in it
  InPlace,  // the container, whose elements keep their places: one not kept reads null
  IfUsed,   // the container only if something in it is kept; a scalar never
};

// The Keep of the value at `path` (member names and array indexes from the root down).
using KeepRule = std::function<Keep(const std::vector<std::string>& path)>;

// Takes elements out of arrays as they end, so that a reader of many records need not hold
// them all as JSON: true when it has taken the element at `path`, which is then left out of
// its array (not for arrays that a KeepRule keeps in place).
using TakeRule = std::function<bool(const std::vector<std::string>& path, Json& element)>;

// Reads one JSON text and remembers where its values end, so that messages about a value can
// name its line and column. Every error message of the reader ends with
// " at line {} column {}" (1-based line, column of the last byte read on that line).
class JsonReader {
 public:
  // Whether `key` is a field of the record at `path` (the member names and array indexes
  // from the root down to the object): a field written twice there is an error.
  using FieldCheck =
      std::function<bool(const std::vector<std::string>& path, std::string_view key)>;

  // Values deeper than this are refused, so that no deeply nested input can exhaust the stack
  // of the recursive steps that follow the reading.
  static constexpr std::size_t k_max_depth = 128;

  explicit JsonReader(std::string_view text) : text_(text) {}

  // Parses the whole text. With `fields`, a field given twice in one object fails with
  // "duplicate field `{}`", and the end of every value up to `position_depth` levels below the
  // root is kept for where().
  // With `keep`, only the values it asks for are built; `take` is offered every element.
  Json parse(const FieldCheck& fields = {}, std::size_t position_depth = 0,
             const KeepRule& keep = {}, const TakeRule& take = {});

  // " at line {} column {}" for the end of the value at `pointer` (as built by child()), or
  // an empty text when its end was not kept.
  std::string where(const std::string& pointer) const;

  // The pointer of the member or element `token` of the value at `pointer`.
  static std::string child(const std::string& pointer, std::string_view token);

 private:
  std::string_view text_;
  std::unordered_map<std::string, std::size_t> ends_;  // pointer -> offset just past the value
};

// Parses `text` as one JSON value with no further checks (see JsonReader for the messages),
// keeping what `keep` asks for.
Json parse_json(std::string_view text, const KeepRule& keep = {});

// The tokens of an RFC 6901 pointer, unescaped ("/a~1b/0" gives "a/b" and "0"); nothing when
// the pointer is malformed.
std::optional<std::vector<std::string>> pointer_tokens(const std::string& pointer);

// Resolves an RFC 6901 pointer ("/a/b/0", "~1" for "/" and "~0" for "~"); nullptr when the
// pointer is malformed or names nothing.
const Json* find_pointer(const Json& root, const std::string& pointer);

// The kind of a value as "invalid type" messages name it: "null", "boolean `true`",
// "integer `5`", "floating point `0.5`", "string \"x\"", "sequence", "map".
std::string describe_value(const Json& value);

}  // namespace korvane::model
