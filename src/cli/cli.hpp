#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace korvane::cli {

using Path = std::filesystem::path;

enum class DiffFormat { Text, Json };
enum class CompareFormat { Summary, Table };
enum class PeriodGranularity { Raw, Month, Week };

// The global options; each may be written before or after the subcommand name.
struct GlobalOptions {
  std::optional<Path> config;
  std::optional<std::string> embedder;
  std::optional<Path> cache_dir;
  std::optional<float> low_sim_threshold;
  std::optional<float> no_match_threshold;
  std::optional<Path> artifacts_dir;
  std::optional<Path> json_out;
  std::optional<Path> html_out;
  std::optional<Path> junit_out;
  std::optional<float> fail_on_dominant;
  std::optional<std::uint64_t> fail_on_weak;
  std::optional<std::uint64_t> fail_on_no_match;
  std::optional<std::uint64_t> fail_on_missed;
  bool details = false;
  std::optional<Path> html_report;
  bool operator==(const GlobalOptions&) const = default;
};

// One record per subcommand, holding exactly its arguments.
struct Readiness {
  Path path;
  std::optional<Path> queries;
  bool json = false;
  bool operator==(const Readiness&) const = default;
};
struct Simulate {
  Path path;
  Path queries;
  bool json = false;
  bool operator==(const Simulate&) const = default;
};
struct Explain {
  Path path;
  std::string query;
  bool operator==(const Explain&) const = default;
};
struct Diff {
  Path baseline;
  Path current;
  DiffFormat format = DiffFormat::Text;
  bool operator==(const Diff&) const = default;
};
struct SaveRun {
  Path out;
  std::string question;
  std::string answer;
  std::optional<Path> retrieved_docs;
  std::optional<std::string> model;
  std::optional<std::uint64_t> top_k;
  bool operator==(const SaveRun&) const = default;
};
struct McpImport {
  Path input;
  Path out;
  std::optional<std::string> question_pointer;
  std::optional<std::string> answer_pointer;
  std::optional<std::string> docs_pointer;
  std::optional<std::string> model;
  std::optional<std::uint64_t> top_k;
  bool operator==(const McpImport&) const = default;
};
struct Fix {
  Path path;
  Path queries;
  bool json = false;
  bool operator==(const Fix&) const = default;
};
struct AnswerAudit {
  Path data;
  bool auto_infer = false;  // --auto
  PeriodGranularity period_granularity = PeriodGranularity::Raw;
  std::vector<std::string> group_by;
  std::optional<std::string> metric;
  std::optional<std::string> period_col;
  std::optional<std::string> baseline;
  std::optional<std::string> current;
  std::optional<std::string> question;
  std::string answer;
  double weak_contribution_threshold = 0.1;
  bool json = false;
  bool operator==(const AnswerAudit&) const = default;
};
struct Chunks {
  Path path;
  bool json = false;
  bool operator==(const Chunks&) const = default;
};
struct Coverage {
  Path path;
  std::optional<Path> queries;
  bool json = false;
  bool operator==(const Coverage&) const = default;
};
struct CompareQuery {
  Path path;
  std::string query;
  bool operator==(const CompareQuery&) const = default;
};
struct Optimize {
  Path path;
  Path queries;
  std::vector<std::uint64_t> chunk_sizes{200, 300, 400, 600};
  std::vector<std::uint64_t> chunk_overlaps{20, 40, 80};
  std::uint64_t top_n = 5;
  std::optional<Path> write_config;
  bool json = false;
  bool operator==(const Optimize&) const = default;
};
struct CompareRuns {
  Path baseline;
  Path improved;
  CompareFormat format = CompareFormat::Summary;
  bool fail_if_weak_increases = false;
  bool fail_if_no_match_increases = false;
  bool fail_if_similarity_drops = false;
  bool fail_if_regressed = false;
  std::optional<float> fail_if_top1_dominant_rate_exceeds;
  bool fail_if_top1_dominant_rate_increases = false;
  bool fail_if_query_count_mismatch = false;
  bool json = false;
  bool operator==(const CompareRuns&) const = default;
};
struct SelfTest {
  Path docs = "examples/docs";
  Path queries = "examples/queries_structured.txt";
  bool json = false;
  bool operator==(const SelfTest&) const = default;
};

// Every args record; a subcommand's place in this list carries no meaning.
using Commands =
    std::variant<Readiness, Simulate, Explain, Diff, SaveRun, McpImport, Fix, AnswerAudit, Chunks,
                 Coverage, CompareQuery, Optimize, CompareRuns, SelfTest>;

// The position of an args record in Commands.
template <class Record, class Variant = Commands>
struct RecordIndex;
template <class Record, class... Records>
struct RecordIndex<Record, std::variant<Records...>> {
  static constexpr std::size_t value = [] {
    constexpr bool matches[] = {std::is_same_v<Record, Records>...};
    std::size_t index = 0;
    while (!matches[index]) ++index;
    return index;
  }();
};
template <class Record>
inline constexpr std::size_t record_index = RecordIndex<Record>::value;

struct Cli {
  GlobalOptions global;
  Commands command;
  bool operator==(const Cli&) const = default;
};

// Whether the top-level help lists a subcommand.
enum class Listing { Shown, Hidden };

// What the parser needs to know of one subcommand. The program's table of subcommands
// (driver/command_table) hands these over in the order of the help listing.
struct CommandSyntax {
  std::string_view name;
  std::string_view about;
  Listing listing;
  std::size_t record;                      // record_index of its args record
  std::vector<std::string_view> aliases;   // other names it answers to
  std::vector<std::string_view> examples;  // whole command lines, shown at the end of its help
  // Global options that matter most to it, named again in its help.
  std::vector<std::string_view> global_options;
};

// What parsing produced: the command line to run, or the exit status after the parser has
// printed help, the version or a usage error itself.
using ParseOutcome = std::variant<Cli, int>;

ParseOutcome parse_cli(int argc, const char* const* argv, std::span<const CommandSyntax> commands);

// What the value of an option is, for shell completion: nothing (a flag), free text, a file,
// a directory, or one of fixed choices.
enum class ValueKind { None, Text, File, Directory, Choice };

// One option or positional argument as completion and the manual page show it.
struct OptionWords {
  std::string name;        // "--queries"; a positional's value name ("PATH")
  std::string value_name;  // "QUERIES"; empty for a flag
  std::string help;
  ValueKind value = ValueKind::None;
  std::vector<std::string> choices;  // of a Choice
  bool positional = false;
  bool required = false;
};

// The words a command line can hold, for shell completion and the manual page: one entry per
// subcommand (its names, aliases included, its options and positionals in order, its
// examples) and the global options. The `help` subcommand is the last entry.
struct SubcommandWords {
  std::vector<std::string> names;
  std::string about;
  bool listed = true;
  std::vector<OptionWords> options;
  std::vector<std::string> examples;
};
struct CommandLineWords {
  std::vector<OptionWords> global_options;
  std::vector<SubcommandWords> subcommands;
};
CommandLineWords command_line_words(std::span<const CommandSyntax> commands);

}  // namespace korvane::cli
