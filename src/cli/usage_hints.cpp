/*
 * Turns the arguments left over from a failed parse into a friendlier message. The first suitable
 * leftover is picked by whether a subcommand was recognised, then compared with the names declared
 * on the CLI11 app, and the nearest one is offered as a suggestion. An option that the subcommand
 * does know gets a hint about word order instead.
 */
#include "cli/usage_hints.hpp"

#include <algorithm>
#include <numeric>

#include "cli/options.hpp"

namespace korvane::cli {

namespace {

// A lone "-" does not count as an option, while "-1" does.
bool is_option_word(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// Every name a subcommand answers to, hidden ones and aliases included, in declaration order.
std::vector<std::string> subcommand_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(sub->get_name());
    const auto& aliases = sub->get_aliases();
    names.insert(names.end(), aliases.begin(), aliases.end());
  }
  return names;
}

std::string unknown_subcommand(const CLI::App& app, const std::string& word) {
  const auto best = closest_word(word, subcommand_names(app));
  std::string message = "unknown subcommand '" + word + "'";
  if (best) message += "; did you mean '" + *best + "'?";
  return message;
}

std::string unknown_option(const CLI::App& app, const CLI::App& command, const std::string& word) {
  // Cuts "--name=value" down to "--name"; without "=" the whole word is kept, because find returns
  // npos.
  const std::string name = word.substr(0, word.find('='));
  const std::string& command_name = command.get_name();
  // Options of the subcommand are only seen after its name; global ones anywhere.
  if (command.get_option_no_throw(name) != nullptr) {
    return "option '" + name + "' belongs after the subcommand name: korvane " + command_name +
           " ... " + name;
  }
  // The subcommand's own options come first, so they win a tie against global ones.
  std::vector<std::string> candidates = long_option_names(command);
  const std::vector<std::string> global = long_option_names(app);
  candidates.insert(candidates.end(), global.begin(), global.end());
  const auto best = closest_word(name, candidates);
  std::string message = "unknown option '" + name + "' for " + command_name;
  if (best) message += "; did you mean '" + *best + "'?";
  return message;
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // One row is reused for all of a: diagonal keeps the previous row's value at j - 1, which
    // row[j - 1] has already lost to the current row.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      diagonal = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, substitution});
    }
  }
  return row[b.size()];
}

std::optional<std::string> closest_word(std::string_view word,
                                        const std::vector<std::string>& candidates) {
  // About one edit in three letters still reads as a typo; more reads as another word.
  const std::size_t limit = std::max<std::size_t>(1, word.size() / 3);
  std::optional<std::string> best;
  // Starting one above the limit lets the strict comparison accept a distance equal to it.
  // "comapre" has 7 letters, so the limit is 2, and "compare" at distance 2 is still suggested.
  std::size_t best_distance = limit + 1;
  for (const std::string& candidate : candidates) {
    const std::size_t distance = edit_distance(word, candidate);
    if (distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<std::string> unplaced_argument_message(const CLI::App& app) {
  const std::vector<std::string> left = app.remaining(true);
  const std::vector<CLI::App*> parsed = app.get_subcommands();
  if (parsed.empty()) {
    // With no subcommand recognised, the first leftover that is not an option is taken as the
    // misspelled name.
    const auto word = std::find_if_not(left.begin(), left.end(), is_option_word);
    if (word == left.end()) return std::nullopt;
    return unknown_subcommand(app, *word);
  }
  const auto option = std::find_if(left.begin(), left.end(), is_option_word);
  if (option == left.end()) return std::nullopt;
  return unknown_option(app, *parsed.front(), *option);
}

}  // namespace korvane::cli
