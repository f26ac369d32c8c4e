#include "cli/options.hpp"

#include "cli/values.hpp"
#include "core/text.hpp"

namespace korvane::cli {

namespace {

// A validator refusing text that `parse` cannot read; the option callback then converts.
template <class Parse>
CLI::Validator syntax(Parse parse, const std::string& what) {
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
  if (option->get_positional()) return option;
  return option->check(syntax([](const std::string& text) { return !text.empty(); }, "a path"));
}

}  // namespace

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
  return text_option(
             app, name, [&field](const std::string& text) { field = *parse_count(text); },
             value_name, help)
      ->check(count_syntax())
      ->default_str(std::to_string(field));
}

CLI::Option* add_count(CLI::App& app, const std::string& name, std::optional<std::uint64_t>& field,
                       const std::string& value_name, const std::string& help) {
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
  return app
      .add_option_function<std::vector<std::string>>(
          name,
          [&field](const std::vector<std::string>& pieces) {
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

std::vector<std::string> long_option_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

}  // namespace korvane::cli
