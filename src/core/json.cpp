/*
 * Turns a JsonValue tree into JSON text, indented or compact. A Writer walks the tree depth first:
 * write() picks the write_one() overload for the stored type, and the array and object overloads
 * call write() again one level deeper. All of them append to one string, which take() hands over
 * at the end, so a Writer serves for one document.
 */
#include "core/json.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/numbers.hpp"

namespace korvane::core {

namespace {

void write_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there and be
        // taken for a control character.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out += c;  // non-ASCII is written as itself
        }
    }
  }
  out += '"';
}

template <class Float>
void write_float(std::string& out, Float value) {
  // JSON has no spelling for NaN or infinity, and json_number would turn infinity into "inf.0".
  if (std::isfinite(value)) {
    out += json_number(value);
  } else {
    out += "null";
  }
}

// `indent` < 0 means compact output.
class Writer {
 public:
  explicit Writer(int indent) : indent_(indent) {}

  void write(const JsonValue& value, int depth) {
    std::visit([&](const auto& v) { write_one(v, depth); }, value.storage());
  }

  std::string take() { return std::move(out_); }

 private:
  void write_one(std::nullptr_t, int) { out_ += "null"; }
  void write_one(bool b, int) { out_ += b ? "true" : "false"; }
  void write_one(std::int64_t n, int) { out_ += fmt::format("{}", n); }
  void write_one(std::uint64_t n, int) { out_ += fmt::format("{}", n); }
  void write_one(float f, int) { write_float(out_, f); }
  void write_one(double d, int) { write_float(out_, d); }
  void write_one(const std::string& s, int) { write_string(out_, s); }

  void write_one(const JsonArray& array, int depth) {
    if (array.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (i > 0) out_ += ',';
      newline(depth + 1);
      write(array[i], depth + 1);
    }
    newline(depth);
    out_ += ']';
  }

  void write_one(const JsonObject& object, int depth) {
    if (object.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    // Members come out in insertion order, and a key added twice is written twice.
    for (const auto& [key, value] : object.members()) {
      if (!first) out_ += ',';
      first = false;
      newline(depth + 1);
      write_string(out_, key);
      out_ += indent_ < 0 ? ":" : ": ";
      write(value, depth + 1);
    }
    newline(depth);
    out_ += '}';
  }

  void newline(int depth) {
    if (indent_ < 0) return;
    out_ += '\n';
    // Only lines begun here are indented, not the value's opening bracket: at depth 1 with indent
    // 2, members get 4 spaces and the closing bracket 2.
    out_.append(static_cast<std::size_t>(depth * indent_), ' ');
  }

  int indent_;
  std::string out_;
};

}  // namespace

JsonArray to_json_array(const std::vector<std::string>& items) {
  return JsonArray(items.begin(), items.end());
}

std::string to_json_pretty(const JsonValue& value, int depth) {
  Writer writer(2);
  writer.write(value, depth);
  return writer.take();
}

std::string to_json_compact(const JsonValue& value) {
  Writer writer(-1);
  writer.write(value, 0);
  return writer.take();
}

}  // namespace korvane::core
