/*
 * Checks a written answer against per-segment sums of how a metric moved between two periods, and
 * grades it. The answer is split once into a set of lower-cased words, and both the direction it
 * claims and the segment values it names are read from that set. Driver deltas are summed per
 * group value, compared with the claim, and turned into mentions and issues, from which verdict
 * and score follow. The drivers must already be aggregated, with at least one present, before the
 * check runs. The finished report can then be turned into JSON.
 */
#include "answer_audit/claims.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <unordered_set>
#include <utility>

#include "core/numbers.hpp"
#include "core/text.hpp"

namespace korvane::answer_audit {

namespace {

// Entries are compared with whole lower-cased tokens, so each must be a single lower-case word.
// Other forms of a word need their own entry: "increases" matches neither "increase" nor
// "increased".
constexpr std::array<std::string_view, 8> k_up_words = {
    "increase", "increased", "growth", "grew", "up", "rise", "rising", "higher"};
constexpr std::array<std::string_view, 10> k_down_words = {
    "decrease", "decreased", "decline", "declined", "down",
    "drop",     "dropped",   "lower",   "fell",     "falling"};

// Looks words up by view.
struct WordHash {
  using is_transparent = void;
  // The set stores strings but is asked with views. The standard gives a string and a view of the
  // same characters equal hashes, and `is_transparent` together with `std::equal_to<>` lets
  // `contains` take the view without building a temporary string.
  std::size_t operator()(std::string_view word) const {
    return std::hash<std::string_view>{}(word);
  }
};

// The words of an answer, read once for every value it is checked against.
class AnswerWords {
 public:
  explicit AnswerWords(std::string_view answer) {
    for (std::string& token : tokenize_words(answer)) words_.insert(std::move(token));
  }

  bool has(std::string_view word) const { return words_.contains(word); }

  template <std::size_t N>
  bool has_any(const std::array<std::string_view, N>& words) const {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return has(w); });
  }

  // A value is named as a phrase of whole words or with all its words somewhere; a phrase
  // has all its words too, so the words alone decide, and the answer's text is never
  // searched again for each value.
  bool mentions(std::string_view value) const {
    value = core::trim(value);
    // Without this an empty value would pass the test for a short code, since `all_of` holds for
    // no characters.
    if (value.empty()) return false;
    const bool short_code =
        value.size() <= 2 && std::all_of(value.begin(), value.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
    if (short_code) {
      std::string lowered;
      core::ascii_lower_into(value, lowered);
      return has(lowered);
    }
    const std::vector<std::string> value_tokens = tokenize_words(value);
    // A value of punctuation alone, such as "--", has no tokens, and `all_of` over none would
    // count it as named in every answer.
    if (value_tokens.empty()) return false;
    return std::all_of(value_tokens.begin(), value_tokens.end(),
                       [&](const std::string& token) { return has(token); });
  }

 private:
  std::unordered_set<std::string, WordHash, std::equal_to<>> words_;
};

// There is one claim for the whole answer, not one per segment. "EU grew but US fell" holds words
// of both kinds and gives Unknown, as does an answer with neither, and Unknown can't contradict
// anything later.
Direction claimed_direction(const AnswerWords& words) {
  const bool up = words.has_any(k_up_words);
  const bool down = words.has_any(k_down_words);
  if (up && !down) return Direction::Increase;
  if (down && !up) return Direction::Decrease;
  return Direction::Unknown;
}

Direction actual_direction(double delta) {
  if (delta > 0.0) return Direction::Increase;
  if (delta < 0.0) return Direction::Decrease;
  return Direction::Flat;
}

// Largest absolute value first; NaN after every number.
bool larger_magnitude(double a, double b) {
  // NaN needs its own case because a plain `>` would make it equivalent to every number, which is
  // not the strict weak ordering that the sort requires.
  const double x = std::abs(a);
  const double y = std::abs(b);
  if (std::isnan(y)) return !std::isnan(x);
  return x > y;
}

struct ValueContribution {
  std::string value;
  double delta = 0.0;
  double contribution_pct = 0.0;
};

// Every group value credited with the delta of every driver it appears in.
std::vector<ValueContribution> value_contributions(const Aggregation& aggregation) {
  // Keyed by the text alone, so the same text in two group columns shares one sum. With drivers
  // EU/Pro at +5 and EU/Free at +3, EU gets 8, Pro 5 and Free 3: the sums count a driver once per
  // group value and may add up to more than the total.
  std::map<std::string, double> sums;
  for (const Driver& driver : aggregation.drivers) {
    for (const std::string& value : driver.group_values) sums[value] += driver.delta;
  }
  std::vector<ValueContribution> values;
  for (const auto& [value, delta] : sums) {
    values.push_back({value, delta, contribution_pct(delta, aggregation.total_delta)});
  }
  // `sums` is in byte order already, so a stable sort keeps equal shares in that order.
  std::stable_sort(values.begin(), values.end(),
                   [](const ValueContribution& a, const ValueContribution& b) {
                     return larger_magnitude(a.contribution_pct, b.contribution_pct);
                   });
  return values;
}

// The driver an answer about this change must not leave out.
const Driver& main_driver(const Aggregation& aggregation) {
  // Looks only at drivers that moved the same way as the total and takes the one with the largest
  // share; `>=` lets the later of two equal shares win. When the total is zero, or no driver moved
  // its way, the first driver stands in, so the list must not be empty.
  const std::vector<Driver>& drivers = aggregation.drivers;
  const Driver* best = nullptr;
  if (aggregation.total_delta > 0.0) {
    for (const Driver& driver : drivers) {
      if (driver.delta > 0.0 &&
          (best == nullptr || driver.contribution_pct >= best->contribution_pct)) {
        best = &driver;
      }
    }
  } else if (aggregation.total_delta < 0.0) {
    for (const Driver& driver : drivers) {
      if (driver.delta < 0.0 && (best == nullptr || std::abs(driver.contribution_pct) >=
                                                        std::abs(best->contribution_pct))) {
        best = &driver;
      }
    }
  }
  return best != nullptr ? *best : drivers.front();
}

// One named group value is enough: an answer that says only "Pro" names the driver EU/Pro.
bool names_driver(const AnswerWords& words, const Driver& driver) {
  return std::any_of(driver.group_values.begin(), driver.group_values.end(),
                     [&](const std::string& value) { return words.mentions(value); });
}

// Expects a value already in percent, as `contribution_pct` is, not a ratio.
std::string percent(double value) { return core::format_signed(value, 1) + "%"; }

core::JsonValue to_json(const Driver& driver) {
  core::JsonObject object;
  object.add("label", driver.label)
      .add("baseline", driver.baseline)
      .add("current", driver.current)
      .add("delta", driver.delta)
      .add("contribution_pct", driver.contribution_pct);
  return object;
}

}  // namespace

std::string_view direction_name(Direction direction) {
  switch (direction) {
    case Direction::Increase: return "increase";
    case Direction::Decrease: return "decrease";
    case Direction::Flat: return "flat";
    case Direction::Unknown: break;
  }
  return "unknown";
}

// Works on byte offsets while reading whole code points: `here` is where the current one begins,
// so a word ends just before the character that closes it. In "EU-West", the hyphen at offset 2
// closes "eu" (bytes 0 to 2).
std::vector<std::string> tokenize_words(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t pos = 0;
  std::size_t start = 0;
  bool in_word = false;
  while (pos < text.size()) {
    const std::size_t here = pos;
    const char32_t cp = core::next_code_point(text, pos);
    const bool word_char = core::is_alphanumeric(cp);
    if (word_char && !in_word) start = here;
    if (!word_char && in_word) tokens.push_back(core::to_lower(text.substr(start, here - start)));
    in_word = word_char;
  }
  // A word that runs to the end of the text has no closing character, so it is added here.
  if (in_word) tokens.push_back(core::to_lower(text.substr(start)));
  return tokens;
}

// Tokenizes the answer on each call; to check many values against one answer, build a single
// AnswerWords as `audit_answer` does.
bool mentions_value(std::string_view answer, std::string_view value) {
  return AnswerWords(answer).mentions(value);
}

AuditReport audit_answer(const AuditSpec& audit_spec, const Aggregation& aggregation) {
  const AnswerWords words(audit_spec.answer);
  AuditReport report;
  report.question = audit_spec.question;
  report.answer = audit_spec.answer;
  report.baseline_period = audit_spec.baseline;
  report.current_period = audit_spec.current;
  report.total_delta = aggregation.total_delta;

  const Direction claimed = claimed_direction(words);
  std::size_t contradictions = 0;
  std::size_t weak_signals = 0;
  // Values come with the largest share first, so mentions and their issues are reported in that
  // order.
  for (const ValueContribution& value : value_contributions(aggregation)) {
    if (!words.mentions(value.value)) continue;
    const Direction actual = actual_direction(value.delta);
    report.mentions.push_back({value.value, claimed, actual, value.delta, value.contribution_pct});
    // A delta of exactly zero contradicts no claim. One value can raise both this issue and the
    // weak signal below.
    if ((claimed == Direction::Decrease && value.delta > 0.0) ||
        (claimed == Direction::Increase && value.delta < 0.0)) {
      report.issues.push_back(
          {"CONTRADICTION",
           fmt::format("{} is {} ({}), but answer implies {}", value.value, direction_name(actual),
                       core::format_signed(value.delta, 2), direction_name(claimed))});
      ++contradictions;
    }
    // The threshold is a ratio and the share is in percent: 0.1 becomes 10, so a share of -8 is
    // weak, while one of exactly 10 is not.
    if (audit_spec.weak_contribution_threshold * 100.0 > std::abs(value.contribution_pct)) {
      report.issues.push_back(
          {"WEAK_SIGNAL", fmt::format("{} contribution is weak ({})", value.value,
                                      percent(value.contribution_pct))});
      ++weak_signals;
    }
  }

  const Driver& main = main_driver(aggregation);
  const bool missing_driver = !names_driver(words, main);
  if (missing_driver) {
    report.issues.push_back(
        {"MISSING_DRIVER",
         fmt::format("Main driver {} not mentioned ({}, {})", main.label,
                     core::format_signed(main.delta, 2), percent(main.contribution_pct))});
  }
  // This comes together with MISSING_DRIVER: had the main driver been named, the value that named
  // it would be among the mentions.
  if (report.mentions.empty()) {
    report.issues.push_back(
        {"NO_DATA_CLAIMS", "Answer does not mention recognizable data segments"});
  }
  if (aggregation.skipped_rows > 0) {
    report.issues.push_back(
        {"DATA_QUALITY",
         fmt::format("{} rows were skipped due to unparseable period values for '{}' granularity",
                     aggregation.skipped_rows, granularity_name(audit_spec.granularity))});
  }

  // Fewer than three drivers shrink the divisor too: naming 1 of 2 gives 50, and 2 of 3 about
  // 66.7.
  const std::size_t top = std::min<std::size_t>(3, aggregation.drivers.size());
  if (top > 0) {
    const auto named = std::count_if(aggregation.drivers.begin(), aggregation.drivers.begin() + top,
                                     [&](const Driver& d) { return names_driver(words, d); });
    report.coverage_pct = static_cast<double>(named) / static_cast<double>(top) * 100.0;
  }

  // A missing main driver or a single contradiction settles the verdict whatever else was found.
  // RISKY is thus left for answers whose only issues are weak signals or skipped rows.
  if (missing_driver || contradictions > 0) {
    report.verdict = "INCORRECT";
    report.confidence = "HIGH";
  } else if (!report.issues.empty()) {
    report.verdict = "RISKY";
    report.confidence = "MEDIUM";
  } else {
    report.verdict = "SUPPORTED";
    report.confidence = "LOW";
  }
  // One contradiction, a missing driver and one weak signal give 1 - 0.4 - 0.3 - 0.1 = 0.2. Two
  // contradictions and a missing driver would give -0.1, which the clamp raises to 0. Skipped rows
  // change the verdict but not the score.
  const double score = 1.0 - 0.4 * static_cast<double>(contradictions) -
                       0.3 * (missing_driver ? 1.0 : 0.0) - 0.1 * static_cast<double>(weak_signals);
  report.alignment_score = std::clamp(score, 0.0, 1.0);

  const std::size_t shown = std::min<std::size_t>(5, aggregation.drivers.size());
  report.top_drivers.assign(aggregation.drivers.begin(), aggregation.drivers.begin() + shown);
  return report;
}

AuditReport compute_audit(const AuditSpec& audit_spec) {
  return audit_answer(audit_spec, aggregate_drivers(audit_spec));
}

// The nested arrays are built first because they are moved into the final object.
core::JsonValue to_json(const AuditReport& report) {
  core::JsonArray drivers;
  for (const Driver& driver : report.top_drivers) drivers.push_back(to_json(driver));
  core::JsonArray mentions;
  for (const Mention& mention : report.mentions) {
    core::JsonObject object;
    object.add("segment", mention.segment)
        .add("claimed_direction", direction_name(mention.claimed_direction))
        .add("actual_direction", direction_name(mention.actual_direction))
        .add("delta", mention.delta)
        .add("contribution_pct", mention.contribution_pct);
    mentions.push_back(std::move(object));
  }
  core::JsonArray issues;
  for (const Issue& issue : report.issues) {
    core::JsonObject object;
    object.add("code", issue.code).add("message", issue.message);
    issues.push_back(std::move(object));
  }
  core::JsonObject object;
  object.add("verdict", report.verdict)
      .add("question", report.question)
      .add("answer", report.answer)
      .add("baseline_period", report.baseline_period)
      .add("current_period", report.current_period)
      .add("total_delta", report.total_delta)
      .add("top_drivers", std::move(drivers))
      .add("mentions", std::move(mentions))
      .add("issues", std::move(issues))
      .add("coverage_pct", report.coverage_pct)
      .add("alignment_score", report.alignment_score)
      .add("confidence", report.confidence);
  return object;
}

}  // namespace korvane::answer_audit
