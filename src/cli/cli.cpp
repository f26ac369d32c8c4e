#include "cli/cli.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command_options.hpp"
#include "cli/options.hpp"
#include "cli/usage_hints.hpp"
#include "core/exit_status.hpp"
#include "core/version.hpp"

namespace korvane::cli {

namespace {

// A declared subcommand and how to take its filled record once parsing is done.
struct DeclaredCommand {
  CLI::App* app;
  std::function<Commands()> take;
};

// Declares a subcommand's options on `app` into a fresh record of its type.
template <class Record>
std::function<Commands()> declare(CLI::App& app) {
  auto args = std::make_shared<Record>();
  declare_options(app, *args);
  return [args] { return Commands{*args}; };
}

// declare<Record> for each alternative of Commands, by record index.
using Declare = std::function<Commands()> (*)(CLI::App&);
template <std::size_t... Index>
constexpr std::array<Declare, sizeof...(Index)> declarers(std::index_sequence<Index...>) {
  return {&declare<std::variant_alternative_t<Index, Commands>>...};
}
constexpr auto k_declarers = declarers(std::make_index_sequence<std::variant_size_v<Commands>>{});

// The end of a subcommand's help: the global options that matter most to it, as the
// program's help shows them, then its examples.
std::string help_footer(const CLI::App& parent, const CommandSyntax& syntax) {
  constexpr std::size_t k_name_width = 30;  // CLI11's column for option descriptions
  std::string text;
  if (!syntax.global_options.empty()) {
    text += "Global options that apply (before or after the subcommand):\n";
    for (const std::string_view name : syntax.global_options) {
      const CLI::Option* option = parent.get_option(std::string(name));
      std::string left = "  " + std::string(name) + " " + option->get_type_name();
      // A name that fills the column puts its description on a line of its own.
      left += left.size() + 2 > k_name_width ? "\n" + std::string(k_name_width, ' ')
                                             : std::string(k_name_width - left.size(), ' ');
      text += left + option->get_description() + "\n";
    }
    text += "\n";
  }
  text += syntax.examples.size() == 1 ? "Example:\n" : "Examples:\n";
  for (const std::string_view example : syntax.examples) text += "  " + std::string(example) + "\n";
  return text;
}

DeclaredCommand add_command(CLI::App& parent, const CommandSyntax& syntax) {
  CLI::App* app = parent.add_subcommand(std::string(syntax.name), std::string(syntax.about));
  app->fallthrough();  // global options may follow the subcommand
  if (syntax.listing == Listing::Hidden) app->group("");
  for (const std::string_view alias : syntax.aliases) app->alias(std::string(alias));
  if (!syntax.examples.empty() || !syntax.global_options.empty()) {
    app->footer(help_footer(parent, syntax));
  }
  return {app, k_declarers.at(syntax.record)(*app)};
}

void add_global_options(CLI::App& app, GlobalOptions& global) {
  add_path(app, "--config", global.config, "CONFIG",
           "Optional config file (defaults to quilmot.toml in CWD)");
  mark_value(add_text(app, "--embedder", global.embedder, "EMBEDDER",
                      "Override embedder provider: null | openai"),
             ValueKind::Choice, {"null", "openai"});
  add_dir(app, "--cache-dir", global.cache_dir, "CACHE_DIR", "Override cache directory");
  add_f32(app, "--low-sim-threshold", global.low_sim_threshold, "LOW_SIM_THRESHOLD",
          "Override low similarity threshold (default from config)");
  add_f32(app, "--no-match-threshold", global.no_match_threshold, "NO_MATCH_THRESHOLD",
          "Override no-match threshold (default from config)");
  add_dir(app, "--artifacts-dir", global.artifacts_dir, "ARTIFACTS_DIR",
          "Write JSON artifacts to this directory (e.g., artifacts/)");
  add_path(app, "--json-out", global.json_out, "JSON_OUT",
           "Write single JSON output to this file (overrides artifacts_dir for that run)");
  add_path(app, "--html-out", global.html_out, "HTML_OUT",
           "Write HTML report output to this file (supported by explain)");
  add_path(app, "--junit-out", global.junit_out, "JUNIT_OUT",
           "Write the query results (or checks) as a JUnit XML report to this file");
  add_f32(app, "--fail-on-dominant", global.fail_on_dominant, "FAIL_ON_DOMINANT",
          "Fail if dominant document rate exceeds this value (0-1)");
  add_count(app, "--fail-on-weak", global.fail_on_weak, "FAIL_ON_WEAK",
            "Fail if weak (low similarity) queries exceed this count");
  add_count(app, "--fail-on-no-match", global.fail_on_no_match, "FAIL_ON_NO_MATCH",
            "Fail if no-match queries exceed this count");
  add_count(app, "--fail-on-missed", global.fail_on_missed, "FAIL_ON_MISSED",
            "Fail if missed expectations (FAIL rows) exceed this count");
  add_flag(
      app, "--details", global.details,
      "List the document, chunk or query ids of each finding (and the text of each ranked chunk)");
  add_path(app, "--html-report", global.html_report, "HTML_REPORT",
           "Write a self-contained HTML audit page with charts to this file");
}

// `korvane help [SUBCOMMAND]`: the help of the program or of one subcommand, on stdout.
int print_requested_help(CLI::App& app, const std::optional<std::string>& topic) {
  if (!topic) {
    // app.help() would delegate to the parsed `help` subcommand itself.
    std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
    return core::k_exit_ok;
  }
  try {
    std::cout << app.get_subcommand(*topic)->help(app.get_name());
    return core::k_exit_ok;
  } catch (const CLI::Error& error) {  // an unknown subcommand name
    app.exit(error);
    return core::k_exit_usage;
  }
}

// The long names of the options that always take a value, on `app` and its subcommands. A
// name that is a flag anywhere is left out.
std::set<std::string> value_option_names(const CLI::App& app) {
  std::set<std::string> values;
  std::set<std::string> flags;
  const auto collect = [&](const CLI::App& owner) {
    for (const CLI::Option* option : owner.get_options()) {
      auto& names = option->get_items_expected_min() > 0 ? values : flags;
      names.insert(option->get_lnames().begin(), option->get_lnames().end());
    }
  };
  collect(app);
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    collect(*sub);
  }
  for (const std::string& flag : flags) values.erase(flag);
  return values;
}

// The words after the program path, reversed as CLI11 parses them, with each "--name=" of an
// option that takes a value split into "--name" and an empty value: CLI11 reads "--name=" as
// a bare "--name" and would take the next word as the value. The word after a bare "--name"
// is its value whatever it looks like, and every word after "--" is a positional.
std::vector<std::string> parser_words(int argc, const char* const* argv,
                                      const std::set<std::string>& value_options) {
  std::vector<std::string> words;
  words.reserve(static_cast<std::size_t>(argc));
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") {
      words.insert(words.end(), argv + i, argv + argc);
      break;
    }
    if (!word.starts_with("--")) {
      words.emplace_back(word);
      continue;
    }
    const std::size_t equals = word.find('=');
    const std::string name(
        word.substr(2, equals == std::string_view::npos ? word.npos : equals - 2));
    const bool takes_value = value_options.contains(name);
    if (takes_value && equals == word.size() - 1) {
      words.push_back("--" + name);
      words.emplace_back();
      continue;
    }
    words.emplace_back(word);
    if (takes_value && equals == std::string_view::npos && i + 1 < argc) {
      words.emplace_back(argv[++i]);
    }
  }
  std::reverse(words.begin(), words.end());
  return words;
}

// The whole command line as the parser sees it: the program, its global options and every
// subcommand with its options, each filling its own record.
struct Surface {
  explicit Surface(std::span<const CommandSyntax> commands)
      : app("Korvane: debug retrieval before you blame the model", "korvane") {
    app.set_version_flag("-V,--version", "korvane " + std::string(core::k_version));
    app.require_subcommand(1);
    add_global_options(app, global);
    for (const CommandSyntax& syntax : commands) declared.push_back(add_command(app, syntax));
    help = app.add_subcommand("help", "Print this help or the help of the given subcommand");
    std::vector<std::string> names;
    for (const CommandSyntax& syntax : commands) names.emplace_back(syntax.name);
    mark_value(
        add_text(*help, "subcommand", help_topic, "SUBCOMMAND", "The subcommand to describe"),
        ValueKind::Choice, names);
  }

  CLI::App app;
  GlobalOptions global;
  std::vector<DeclaredCommand> declared;
  CLI::App* help = nullptr;
  std::optional<std::string> help_topic;
};

}  // namespace

namespace {

// The options and then the positionals of `app`, as completion and the manual page show them.
std::vector<OptionWords> option_words(CLI::App& app) {
  std::vector<OptionWords> options;
  std::vector<OptionWords> positionals;
  for (CLI::Option* option : app.get_options([](const CLI::Option*) { return true; })) {
    if (option->get_lnames().empty() && !option->get_positional()) continue;  // --help, -V
    OptionWords words;
    words.positional = option->get_positional();
    words.name = words.positional ? option->get_type_name() : "--" + option->get_lnames().front();
    words.value = value_kind(*option);
    if (words.value != ValueKind::None) words.value_name = option->get_type_name();
    words.choices = value_choices(*option);
    words.help = option->get_description();
    words.required = option->get_required();
    (words.positional ? positionals : options).push_back(std::move(words));
  }
  options.insert(options.end(), positionals.begin(), positionals.end());
  return options;
}

}  // namespace

CommandLineWords command_line_words(std::span<const CommandSyntax> commands) {
  Surface surface(commands);
  CommandLineWords words{option_words(surface.app), {}};
  for (CLI::App* sub : surface.app.get_subcommands([](const CLI::App*) { return true; })) {
    SubcommandWords entry{{sub->get_name()},
                          sub->get_description(),
                          !sub->get_group().empty(),
                          option_words(*sub),
                          {}};
    const auto& aliases = sub->get_aliases();
    entry.names.insert(entry.names.end(), aliases.begin(), aliases.end());
    for (const CommandSyntax& syntax : commands) {
      if (syntax.name == sub->get_name()) {
        entry.examples.assign(syntax.examples.begin(), syntax.examples.end());
      }
    }
    words.subcommands.push_back(std::move(entry));
  }
  return words;
}

ParseOutcome parse_cli(int argc, const char* const* argv, std::span<const CommandSyntax> commands) {
  Surface surface(commands);
  CLI::App& app = surface.app;
  const GlobalOptions& global = surface.global;
  const std::vector<DeclaredCommand>& declared = surface.declared;
  const CLI::App* help = surface.help;
  const std::optional<std::string>& help_topic = surface.help_topic;

  // A bare invocation is almost always someone asking what the tool does.
  if (argc <= 1) {
    std::cerr << app.help();
    return core::k_exit_usage;
  }
  try {
    app.parse(parser_words(argc, argv, value_option_names(app)));
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() != 0) {
      if (const auto message = unplaced_argument_message(app)) {
        std::cerr << *message << "\nRun with --help for more information.\n";
        return core::k_exit_usage;
      }
    }
    return app.exit(error) == 0 ? core::k_exit_ok : core::k_exit_usage;
  }

  if (help->parsed()) return print_requested_help(app, help_topic);
  for (const DeclaredCommand& command : declared) {
    if (command.app->parsed()) return Cli{global, command.take()};
  }
  // require_subcommand(1) makes this unreachable; keep the usage status if it ever is.
  std::cerr << app.help();
  return core::k_exit_usage;
}

}  // namespace korvane::cli
