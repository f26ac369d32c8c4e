/*
 * Pins the buckets the null embedder assigns to tokens and the choice of embedder that
 * build_embedder makes from the configuration. The null embedder splits a text at white space,
 * hashes each token to one of 64 buckets and counts; the tests compare only the non-zero buckets.
 * The OpenAI cases set or clear the key in the environment through a guard that restores it.
 */
#include "embeddings/null_embedder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/error.hpp"
#include "embeddings/openai_embedder.hpp"

namespace korvane::embeddings {
namespace {

// Bucket -> count of the non-zero elements.
std::map<std::size_t, float> non_zero(const Vector& vector) {
  std::map<std::size_t, float> out;
  for (std::size_t i = 0; i < vector.size(); ++i) {
    // Untouched buckets are exactly zero, as the elements are whole counts, so no tolerance is
    // needed.
    if (vector[i] != 0.0F) out[i] = vector[i];
  }
  return out;
}

Vector embed_one(std::string_view text) {
  NullEmbedder embedder;
  const std::string_view texts[] = {text};
  return embedder.embed_batch(texts).at(0);
}

TEST(NullEmbedder, WorkedBuckets) {
  struct Case {
    std::string text;
    std::map<std::size_t, float> expected;
  };
  // The digest of "abc" starts with byte ba, which is 186, and 186 mod 64 is 58. Counts are not
  // normalised, so a repeated token gives 2, and case matters: "Hello" falls in 24, "hello" in 44.
  const std::vector<Case> cases = {
      {"abc", {{58, 1.0F}}},  // little-endian digest prefix; big-endian would give 42
      {"abc abc", {{58, 2.0F}}},
      {"hello world", {{44, 1.0F}, {8, 1.0F}}},
      {"Hello", {{24, 1.0F}}},
      {"", {}},
      {" \t\n\u3000 ", {}},
      // a, b, c land in 10, 62 and 46; tab and ideographic space separate them.
      {"a\tb\u3000c", {{10, 1.0F}, {62, 1.0F}, {46, 1.0F}}},
      // A zero-width space is not white space: one token.
      {"a\u200Bb", {{13, 1.0F}}},
  };
  for (const Case& c : cases) {
    const Vector vector = embed_one(c.text);
    EXPECT_EQ(vector.size(), 64U) << c.text;
    EXPECT_EQ(non_zero(vector), c.expected) << c.text;
  }
}

TEST(NullEmbedder, BatchKeepsOrderAndMemoDoesNotLeak) {
  NullEmbedder embedder;
  EXPECT_EQ(embedder.dimension(), 64U);
  // The repeated text surrounds another one, so counts carried over between texts would show in
  // the third vector.
  const std::string_view texts[] = {"Hello", "abc abc", "Hello"};
  const std::vector<Vector> vectors = embedder.embed_batch(texts);
  ASSERT_EQ(vectors.size(), 3U);
  EXPECT_EQ(non_zero(vectors[0]), (std::map<std::size_t, float>{{24, 1.0F}}));
  EXPECT_EQ(non_zero(vectors[1]), (std::map<std::size_t, float>{{58, 2.0F}}));
  EXPECT_EQ(vectors[2], vectors[0]);
  EXPECT_TRUE(embedder.embed_batch({}).empty());
}

// Sets or, given null, unsets a variable for one scope and puts the former state back, including
// "not set". The name is kept as a pointer, so it must outlive the guard; the tests pass literals.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied at once, as the pointer from getenv may go stale when the variable is changed below.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string build_error(const config::Config& config) {
  try {
    build_embedder(config);
  } catch (const core::Error& error) {
    return error.what();
  }
  return "no error";
}

TEST(BuildEmbedder, NullByDefaultAndOpenAINeedsTheKey) {
  config::Config config;
  const auto embedder = build_embedder(config);
  EXPECT_NE(dynamic_cast<NullEmbedder*>(embedder.get()), nullptr);

  config.embedder = config::OpenAIEmbedderConfig{"text-embedding-3-small", "http://127.0.0.1:1"};
  {
    // The block ends the guard before the next one starts, so each case begins from the real
    // environment.
    ScopedEnv env("OPENAI_API_KEY", nullptr);
    EXPECT_EQ(build_error(config), "OPENAI_API_KEY not set for openai embedder");
  }
  {
    ScopedEnv env("OPENAI_API_KEY", "");  // an empty key is still a key
    const auto openai = build_embedder(config);
    ASSERT_NE(dynamic_cast<OpenAIEmbedder*>(openai.get()), nullptr);
    // The length follows from the model name, with no request made to learn it.
    EXPECT_EQ(openai->dimension(), 1536U);
  }
}

}  // namespace
}  // namespace korvane::embeddings
