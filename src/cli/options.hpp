#pragma once

// How each value type of the command line is declared to CLI11. Every option is read as
// text and converted by our own value syntax (cli/values.hpp): CLI11's own conversions
// wrap "-1" into a huge count, read "010" as octal and round floats twice.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.hpp"

namespace korvane::cli {

using Path = std::filesystem::path;

CLI::Option* add_path(CLI::App& app, const std::string& name, Path& field,
                      const std::string& value_name, const std::string& help = "");
CLI::Option* add_path(CLI::App& app, const std::string& name, std::optional<Path>& field,
                      const std::string& value_name, const std::string& help = "");
// A path that names a directory; the same as add_path but for completion.
CLI::Option* add_dir(CLI::App& app, const std::string& name, Path& field,
                     const std::string& value_name, const std::string& help = "");
CLI::Option* add_dir(CLI::App& app, const std::string& name, std::optional<Path>& field,
                     const std::string& value_name, const std::string& help = "");
CLI::Option* add_text(CLI::App& app, const std::string& name, std::string& field,
                      const std::string& value_name, const std::string& help = "");
CLI::Option* add_text(CLI::App& app, const std::string& name, std::optional<std::string>& field,
                      const std::string& value_name, const std::string& help = "");
CLI::Option* add_count(CLI::App& app, const std::string& name, std::uint64_t& field,
                       const std::string& value_name, const std::string& help = "");
CLI::Option* add_count(CLI::App& app, const std::string& name, std::optional<std::uint64_t>& field,
                       const std::string& value_name, const std::string& help = "");
CLI::Option* add_f32(CLI::App& app, const std::string& name, std::optional<float>& field,
                     const std::string& value_name, const std::string& help = "");
CLI::Option* add_f64(CLI::App& app, const std::string& name, double& field,
                     const std::string& value_name, const std::string& help = "");
// A list option: each occurrence takes one value, split at ","; the pieces of all
// occurrences are appended in order and replace the field's default list.
CLI::Option* add_count_list(CLI::App& app, const std::string& name,
                            std::vector<std::uint64_t>& field, const std::string& value_name,
                            const std::string& help = "");
CLI::Option* add_text_list(CLI::App& app, const std::string& name, std::vector<std::string>& field,
                           const std::string& value_name, const std::string& help = "");
CLI::Option* add_flag(CLI::App& app, const std::string& name, bool& field,
                      const std::string& help = "");

// Notes what `option`'s value is, for completion, on a validator that accepts everything.
CLI::Option* mark_value(CLI::Option* option, ValueKind kind,
                        const std::vector<std::string>& choices = {});
// What mark_value noted on `option`: Text when nothing was noted and it takes a value.
ValueKind value_kind(CLI::Option& option);
std::vector<std::string> value_choices(CLI::Option& option);

// One of a fixed set of words, held as an enumeration; usage errors list the words.
template <class Enum>
CLI::Option* add_choice(CLI::App& app, const std::string& name, Enum& field,
                        const std::string& value_name,
                        std::vector<std::pair<std::string, Enum>> words,
                        const std::string& help = "") {
  std::vector<std::string> names;
  std::string shown_default;
  for (const auto& [word, value] : words) {
    names.push_back(word);
    if (value == field) shown_default = word;
  }
  CLI::Option* option = app.add_option_function<std::string>(
                               name,
                               [&field, words](const std::string& text) {
                                 for (const auto& [word, value] : words) {
                                   if (word == text) field = value;
                                 }
                               },
                               help)
                            ->check(CLI::IsMember(names))
                            ->type_name(value_name)
                            ->default_str(shown_default);
  return mark_value(option, ValueKind::Choice, names);
}

// The long option names declared on `app`, with their dashes ("--queries"), in order.
std::vector<std::string> long_option_names(const CLI::App& app);

}  // namespace korvane::cli
