/*
 * Checks how a Config comes about: load_config lays a TOML file over the defaults and rejects it
 * at the first problem, validate_config applies the range and ordering rules, and
 * apply_embedder_override swaps the embedder afterwards. The file tests write small TOML texts to
 * a scratch directory and compare the whole Config or the exact error message. The remaining tests
 * work on Config values in memory.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "support/error_of.hpp"
#include "support/temp_dir.hpp"

namespace korvane::config {
namespace {

namespace fs = std::filesystem;

// A scratch directory for config files, removed afterwards.
class ConfigFiles : public ::testing::Test {
 protected:
  // The loops below reuse one file name, so each call has to replace what the previous case wrote.
  fs::path write(const std::string& name, const std::string& bytes) const {
    return temp_.write(name, bytes);
  }

  korvane::testing::TempDir temp_;
  // Initialised from temp_, so it must stay declared after it: members are initialised in
  // declaration order.
  const fs::path dir_ = temp_.path();
};

using testing::error_of;

// Leaving out base_url gives the address expected when a config names none.
OpenAIEmbedderConfig openai(std::string model, std::string base_url = default_openai_base()) {
  return {std::move(model), std::move(base_url)};
}

TEST_F(ConfigFiles, ResolvesTheFileOntoTheDefaults) {
  // Each case states only its difference from the defaults. The embedder cases fix the precedence:
  // a top-level model or base_url counts only together with a top-level provider, and an
  // [embedder] table overrides all three.
  const struct {
    const char* name;
    const char* toml;
    std::function<void(Config&)> expected;  // applied to the defaults
  } cases[] = {
      {"empty file", "", [](Config&) {}},
      {"misspelt key is ignored", "chunk_sise = 10\n", [](Config&) {}},
      {"every plain key",
       "chunk_size = 300\nchunk_overlap = 30\nmax_tokens = 900\nmin_tokens = 50\ntop_k = 3\n"
       "dominant_threshold = 0.4\nrequired_metadata = [\"team\"]\ncache_dir = \"c\"\n"
       "low_sim_threshold = 0.5\nno_match_threshold = 0.2\nmax_retries = 1\n"
       "retry_backoff_ms = 10\nrequest_timeout_ms = 20\nmax_concurrent_requests = 8\nseed = 7\n",
       [](Config& c) {
         // The values also have to satisfy the rules between fields, as load_config enforces them:
         // overlap 30 < 300, max_tokens 900 >= 50, and no-match 0.2 <= 0.5.
         c.chunk_size = 300;
         c.chunk_overlap = 30;
         c.max_tokens = 900;
         c.min_tokens = 50;
         c.top_k = 3;
         c.dominant_threshold = 0.4F;
         c.required_metadata = {"team"};
         c.cache_dir = "c";
         c.low_sim_threshold = 0.5F;
         c.no_match_threshold = 0.2F;
         c.max_retries = 1;
         c.retry_backoff_ms = 10;
         c.request_timeout_ms = 20;
         c.max_concurrent_requests = 8;
         c.seed = 7;
       }},
      {"integer for a float key", "dominant_threshold = 1\n",
       [](Config& c) { c.dominant_threshold = 1.0F; }},
      {"empty metadata list", "required_metadata = []\n",
       [](Config& c) { c.required_metadata.clear(); }},
      {"top-level provider in any case", "provider = \"OpenAI\"\n",
       [](Config& c) { c.embedder = openai("text-embedding-3-small"); }},
      {"top-level provider with model and address",
       "provider = \"openai\"\nmodel = \"m\"\nbase_url = \"http://127.0.0.1:9/v1\"\n",
       [](Config& c) { c.embedder = openai("m", "http://127.0.0.1:9/v1"); }},
      {"model without provider has no effect", "model = \"m\"\nbase_url = \"u\"\n", [](Config&) {}},
      {"embedder table without base_url", "[embedder]\nprovider = \"openai\"\nmodel = \"m\"\n",
       [](Config& c) { c.embedder = openai("m"); }},
      {"embedder table wins over the top-level provider",
       "provider = \"openai\"\n[embedder]\nprovider = \"null\"\n", [](Config&) {}},
  };
  for (const auto& c : cases) {
    Config expected;
    c.expected(expected);
    // Comparing whole objects also catches a key that changes a field it should not.
    EXPECT_EQ(load_config(write("k.toml", c.toml)), expected) << c.name;
  }
}

TEST_F(ConfigFiles, ReportsTheFirstProblemOfTheFile) {
  // Syntax and type errors share one message, while unknown providers and broken rules get their
  // own. Unlike the top-level key, the provider in the [embedder] table is case-sensitive. For
  // max_concurrent_requests, 0 parses and then breaks a rule, but -2 already fails as a value of
  // the wrong type. Rules see the merged result: an overlap of 400 collides with the default
  // chunk_size of 400.
  const struct {
    const char* toml;
    const char* message;
  } cases[] = {
      {"chunk_size = [\n", "parsing quilmot.toml"},
      {"seed = -1\n", "parsing quilmot.toml"},
      {"chunk_size = 400.0\n", "parsing quilmot.toml"},
      {"low_sim_threshold = \"high\"\n", "parsing quilmot.toml"},
      {"required_metadata = [\"a\", 1]\n", "parsing quilmot.toml"},
      {"model = 5\n", "parsing quilmot.toml"},  // unused keys are still typed
      {"embedder = \"null\"\n", "parsing quilmot.toml"},
      {"[embedder]\nprovider = \"OpenAI\"\nmodel = \"m\"\n", "parsing quilmot.toml"},
      {"[embedder]\nprovider = \"openai\"\n", "parsing quilmot.toml"},
      {"[embedder]\nmodel = \"m\"\n", "parsing quilmot.toml"},
      {"provider = \"Cohere\"\n", "unknown provider in config: cohere"},
      {"chunk_overlap = 400\n", "chunk_overlap (400) must be < chunk_size (400)"},
      {"low_sim_threshold = 0.2\n", "no_match_threshold (0.25) must be <= low_sim_threshold (0.2)"},
      {"dominant_threshold = nan\n", "dominant_threshold must be in [0, 1], got NaN"},
      {"max_concurrent_requests = 0\n", "max_concurrent_requests must be >= 1"},
      {"max_concurrent_requests = -2\n", "parsing quilmot.toml"},
  };
  for (const auto& c : cases) {
    // The file is k.toml, yet parse errors say quilmot.toml: that name is fixed text and does not
    // come from the path.
    const fs::path file = write("k.toml", c.toml);
    EXPECT_EQ(error_of([&] { load_config(file); }), c.message) << c.toml;
  }
}

TEST_F(ConfigFiles, MissingFileGivesDefaultsButUnreadableFileIsAnError) {
  EXPECT_EQ(load_config(dir_ / "absent.toml"), Config{});
  // A directory exists but cannot be read as a file, so it must not pass for a missing one and
  // silently yield defaults.
  EXPECT_EQ(error_of([&] { load_config(dir_); }), "reading config " + dir_.string());
  // The byte e9 is an é in Latin-1 but is not valid UTF-8 here; this counts as a reading error,
  // not a parsing error.
  const fs::path latin1 = write("latin1.toml", "cache_dir = \"caf\xe9\"\n");
  EXPECT_EQ(error_of([&] { load_config(latin1); }), "reading config " + latin1.string());
}

TEST(ValidateConfig, ReportsOnlyTheFirstViolatedRule) {
  // Every ordered comparison with NaN is false, so a check for "below the minimum or above the
  // maximum" alone would let it through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The cases that break two rules fix the order of the checks: chunk_size, then top_k, then the
  // overlap, then max_tokens.
  const struct {
    std::function<void(Config&)> change;
    const char* message;
  } cases[] = {
      {[](Config& c) {
         c.chunk_size = 0;
         c.top_k = 0;
       },
       "chunk_size must be > 0"},
      {[](Config& c) {
         c.top_k = 0;
         c.chunk_overlap = 900;
       },
       "top_k must be > 0"},
      {[](Config& c) {
         c.chunk_overlap = 500;
         c.max_tokens = 1;
       },
       "chunk_overlap (500) must be < chunk_size (400)"},
      {[](Config& c) { c.max_tokens = 10; }, "max_tokens (10) must be >= min_tokens (60)"},
      {[](Config& c) { c.low_sim_threshold = 1.5F; },
       "low_sim_threshold must be in [-1, 1], got 1.5"},
      {[&](Config& c) { c.low_sim_threshold = nan; },
       "low_sim_threshold must be in [-1, 1], got NaN"},
      {[](Config& c) { c.no_match_threshold = -2.0F; },
       "no_match_threshold must be in [-1, 1], got -2"},
      {[](Config& c) { c.low_sim_threshold = 0.1F; },
       "no_match_threshold (0.25) must be <= low_sim_threshold (0.1)"},
      {[](Config& c) { c.dominant_threshold = 1.01F; },
       "dominant_threshold must be in [0, 1], got 1.01"},
      // Integers are compared as integers: as doubles these two would be equal.
      {[](Config& c) {
         // These are 2^64 - 1 and 2^64 - 2, which both round to 2^64 as doubles.
         c.chunk_size = std::numeric_limits<std::uint64_t>::max();
         c.chunk_overlap = c.chunk_size - 1;
       },
       "<no error>"},
      {[](Config& c) {
         // Range ends are included, -0 counts as 0, and the two thresholds may be equal.
         c.dominant_threshold = -0.0F;
         c.low_sim_threshold = -1.0F;
         c.no_match_threshold = -1.0F;
       },
       "<no error>"},
  };
  for (const auto& c : cases) {
    Config config;
    c.change(config);
    // error_of returns the message of what was thrown, or "<no error>" when nothing was.
    EXPECT_EQ(error_of([&] { validate_config(config); }), c.message);
  }
}

TEST(ApplyEmbedderOverride, KeepsAConfiguredOpenAIEmbedder) {
  // One config goes through all the steps, so their order matters: each override starts from the
  // embedder the previous one left.
  Config config;
  config.embedder = openai("m", "u");
  // The embedder is already OpenAI, so its model and address survive; the name matches in any
  // case.
  apply_embedder_override(config, "OPENAI");
  EXPECT_EQ(config.embedder, EmbedderConfig(openai("m", "u")));
  apply_embedder_override(config, "Null");
  EXPECT_EQ(config.embedder, EmbedderConfig(NullEmbedderConfig{}));
  // The step through Null dropped "m" and "u", so this one starts from the default model and
  // address.
  apply_embedder_override(config, "openai");
  EXPECT_EQ(config.embedder, EmbedderConfig(openai("text-embedding-3-small")));
  EXPECT_EQ(error_of([&] { apply_embedder_override(config, "Cohere"); }),
            "unknown embedder override: cohere");
}

TEST(DescribeEmbedder, UsesTheDebugNotation) {
  EXPECT_EQ(describe_embedder(NullEmbedderConfig{}), "Null");
  // The quote inside the model name must come out escaped.
  EXPECT_EQ(describe_embedder(openai("m\"1", "https://h/v1")),
            "OpenAI { model: \"m\\\"1\", base_url: \"https://h/v1\" }");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(default_openai_base().rfind("https://", 0), 0U);
  EXPECT_TRUE(default_openai_base().ends_with("/v1"));
}

}  // namespace
}  // namespace korvane::config
