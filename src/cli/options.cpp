/*
 * Wraps CLI11 option declarations so that values are checked, converted and stored in typed record
 * fields. An option runs its validators on the text first; its callback runs once they pass and
 * converts the same text, which is why some callbacks dereference a parse result without testing
 * it. Callbacks capture the field by reference, so the field must outlive parsing. The kind of
 * value an option takes is kept on the option itself, encoded in the name of an extra validator
 * that accepts everything: mark_value writes that name, and value_kind and value_choices read it
 * back.
 */
#include "cli/options.hpp"

#include "cli/values.hpp"
#include "core/text.hpp"

namespace korvane::cli {

namespace {

// A validator refusing text that `parse` cannot read; the option callback then converts.
template <class Parse>
CLI::Validator syntax(Parse parse, const std::string& what) {
  // CLI11 takes an empty result as success and anything else as the error message. parse and what
  // are captured by value because the option keeps the validator long after this call returns.
  return CLI::Validator(
      [parse, what](std::string& text) -> std::string {
        if (parse(text)) return {};
        return "invalid value '" + text + "': expected " + what;
      },
      "", what);
}

CLI::Validator count_syntax() {
  return syntax([](const std::string& text) { return parse_count(text).has_value(); },
                "a non-negative whole number");
}

// Text goes into reports as it is, and JSON and HTML cannot carry bytes that are not UTF-8.
CLI::Validator utf8_syntax() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // Unlike in syntax, the message leaves out the offending text, so the invalid bytes are
        // not repeated in the error.
        return core::is_valid_utf8(text) ? "" : "invalid value: text that is not valid UTF-8";
      },
      "", "UTF-8 text");
}

CLI::Option* text_option(CLI::App& app, const std::string& name,
                         std::function<void(const std::string&)> store,
                         const std::string& value_name, const std::string& help) {
  return app.add_option_function<std::string>(name, std::move(store), help)->type_name(value_name);
}

// An empty path names no file: "--out=" is a slip, not a request for the working
// directory. Positional paths keep their own errors (a missing documents path, say).
CLI::Option* path_option(CLI::Option* option) {
  // Marked before the early return so that positional paths carry a kind as well.
  mark_value(option, ValueKind::File);
  if (option->get_positional()) return option;
  return option->check(syntax([](const std::string& text) { return !text.empty(); }, "a path"));
}

// The name of the validator mark_value adds: this prefix, then the kind and any choices, each
// after a newline.
constexpr std::string_view k_value_mark = "value-kind";

}  // namespace

namespace {

// The mark on `option`, or nullptr. CLI11 lists an option's validators only by index.
CLI::Validator* find_mark(CLI::Option& option) {
  // get_validator throws OptionNotFound once the index passes the last validator, so the exception
  // is the normal end of this loop for an unmarked option.
  for (int index = 0;; ++index) {
    try {
      CLI::Validator* validator = option.get_validator(index);
      if (validator->get_name().starts_with(k_value_mark)) return validator;
    } catch (const CLI::OptionNotFound&) {
      return nullptr;
    }
  }
}

// The lines of the mark on `option` after its prefix: the kind, then any choices.
std::vector<std::string> mark_lines(CLI::Option& option) {
  std::vector<std::string> lines;
  const CLI::Validator* mark = find_mark(option);
  if (mark == nullptr) return lines;
  const std::string& name = mark->get_name();
  for (std::size_t start = k_value_mark.size() + 1; start <= name.size();) {
    const std::size_t end = std::min(name.find('\n', start), name.size());
    lines.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Records the kind and choices on the option and returns it for chaining. The kind is written as
// its enum number, so File is 2 and Choice is 4. Newlines separate the choices, so one that
// contained a newline would be read back as two.
CLI::Option* mark_value(CLI::Option* option, ValueKind kind,
                        const std::vector<std::string>& choices) {
  std::string name(k_value_mark);
  name += "\n" + std::to_string(static_cast<int>(kind));
  for (const std::string& choice : choices) name += "\n" + choice;
  // A later mark replaces an earlier one: add_dir marks what add_path marked a file.
  if (CLI::Validator* mark = find_mark(*option)) {
    mark->name(name);
    return option;
  }
  return option->check(CLI::Validator([](const std::string&) { return std::string(); }, "", name));
}

ValueKind value_kind(CLI::Option& option) {
  const std::vector<std::string> mark = mark_lines(option);
  if (!mark.empty()) return static_cast<ValueKind>(std::stoi(mark.front()));
  // Unmarked options are told apart by how many values they need: a flag needs none, while text,
  // counts, numbers and lists need at least one and are reported as Text.
  return option.get_items_expected_min() > 0 ? ValueKind::Text : ValueKind::None;
}

std::vector<std::string> value_choices(CLI::Option& option) {
  std::vector<std::string> mark = mark_lines(option);
  // The first line is the kind, not a choice. An unmarked option has no lines, and erasing from an
  // empty vector would be undefined.
  if (!mark.empty()) mark.erase(mark.begin());
  return mark;
}

CLI::Option* add_path(CLI::App& app, const std::string& name, Path& field,
                      const std::string& value_name, const std::string& help) {
  return path_option(text_option(
      app, name, [&field](const std::string& text) { field = text; }, value_name, help));
}

CLI::Option* add_path(CLI::App& app, const std::string& name, std::optional<Path>& field,
                      const std::string& value_name, const std::string& help) {
  return path_option(text_option(
      app, name, [&field](const std::string& text) { field = Path(text); }, value_name, help));
}

CLI::Option* add_dir(CLI::App& app, const std::string& name, Path& field,
                     const std::string& value_name, const std::string& help) {
  return mark_value(add_path(app, name, field, value_name, help), ValueKind::Directory);
}

CLI::Option* add_dir(CLI::App& app, const std::string& name, std::optional<Path>& field,
                     const std::string& value_name, const std::string& help) {
  return mark_value(add_path(app, name, field, value_name, help), ValueKind::Directory);
}

CLI::Option* add_text(CLI::App& app, const std::string& name, std::string& field,
                      const std::string& value_name, const std::string& help) {
  return text_option(
             app, name, [&field](const std::string& text) { field = text; }, value_name, help)
      ->check(utf8_syntax());
}

CLI::Option* add_text(CLI::App& app, const std::string& name, std::optional<std::string>& field,
                      const std::string& value_name, const std::string& help) {
  return text_option(
             app, name, [&field](const std::string& text) { field = text; }, value_name, help)
      ->check(utf8_syntax());
}

CLI::Option* add_count(CLI::App& app, const std::string& name, std::uint64_t& field,
                       const std::string& value_name, const std::string& help) {
  // The dereference relies on count_syntax having accepted the text; without that check,
  // unreadable input would dereference an empty optional.
  return text_option(
             app, name, [&field](const std::string& text) { field = *parse_count(text); },
             value_name, help)
      ->check(count_syntax())
      ->default_str(std::to_string(field));
}

CLI::Option* add_count(CLI::App& app, const std::string& name, std::optional<std::uint64_t>& field,
                       const std::string& value_name, const std::string& help) {
  // The parse result is itself an optional and is assigned whole. No default text is set, since
  // the field may be empty.
  return text_option(
             app, name, [&field](const std::string& text) { field = parse_count(text); },
             value_name, help)
      ->check(count_syntax());
}

CLI::Option* add_f32(CLI::App& app, const std::string& name, std::optional<float>& field,
                     const std::string& value_name, const std::string& help) {
  return text_option(
             app, name, [&field](const std::string& text) { field = parse_f32(text); }, value_name,
             help)
      ->check(
          syntax([](const std::string& text) { return parse_f32(text).has_value(); }, "a number"));
}

CLI::Option* add_f64(CLI::App& app, const std::string& name, double& field,
                     const std::string& value_name, const std::string& help) {
  return text_option(
             app, name, [&field](const std::string& text) { field = *parse_f64(text); }, value_name,
             help)
      ->check(
          syntax([](const std::string& text) { return parse_f64(text).has_value(); }, "a number"));
}

CLI::Option* add_count_list(CLI::App& app, const std::string& name,
                            std::vector<std::uint64_t>& field, const std::string& value_name,
                            const std::string& help) {
  std::string shown_default;
  for (const std::uint64_t value : field) {
    shown_default += (shown_default.empty() ? "" : ",") + std::to_string(value);
  }
  // The delimiter splits one argument into pieces and the check runs on each, so 200,x fails on x.
  // allow_extra_args(false) stops the option from also taking the words after it, such as docs in
  // --chunk-sizes 200,300 docs.
  return app
      .add_option_function<std::vector<std::string>>(
          name,
          [&field](const std::vector<std::string>& pieces) {
            // Drops the defaults first; otherwise the given values would be appended to them.
            field.clear();
            for (const std::string& piece : pieces) field.push_back(*parse_count(piece));
          },
          help)
      ->delimiter(',')
      ->allow_extra_args(false)
      ->check(count_syntax())
      ->type_name(value_name)
      ->default_str(shown_default);
}

CLI::Option* add_text_list(CLI::App& app, const std::string& name, std::vector<std::string>& field,
                           const std::string& value_name, const std::string& help) {
  return app
      .add_option_function<std::vector<std::string>>(
          name, [&field](const std::vector<std::string>& pieces) { field = pieces; }, help)
      ->delimiter(',')
      ->allow_extra_args(false)
      ->type_name(value_name)
      ->check(utf8_syntax());
}

CLI::Option* add_flag(CLI::App& app, const std::string& name, bool& field,
                      const std::string& help) {
  return app.add_flag(name, field, help);
}

// Positionals and options with just a short name have no long names and add nothing. CLI11 stores
// long names without their dashes, hence the prefix.
std::vector<std::string> long_option_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

}  // namespace korvane::cli
