#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::cli {

// Better words for the usage errors people make most: a misspelled subcommand or option, and
// a subcommand's option written before the subcommand name.

// Levenshtein distance over bytes.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The candidate closest to `word`, when it is close enough to be what was meant; ties go to
// the earlier candidate.
std::optional<std::string> closest_word(std::string_view word,
                                        const std::vector<std::string>& candidates);

// After a failed parse of `app`: a message about the first argument the parser could not
// place, or nothing when the parser's own message says it best.
std::optional<std::string> unplaced_argument_message(const CLI::App& app);

}  // namespace korvane::cli
