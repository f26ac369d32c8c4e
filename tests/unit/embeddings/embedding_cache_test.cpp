/*
 * Exercises the embedding cache from key to file: embed_chunks looks up each chunk's text, embeds
 * the misses in a batch and persists what is new. A recording embedder shows which texts were
 * sent, and the tests read the cache file back to see what was kept. Further tests cover caches
 * shared between prepared chunkings, malformed files, exact float round trips and leftover
 * temporary files. Each test that touches the disk works in its own temporary directory.
 */
#include "embeddings/embedding_cache.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "embeddings/null_embedder.hpp"
#include "support/error_of.hpp"
#include "support/temp_dir.hpp"

namespace korvane::embeddings {
namespace {

namespace fs = std::filesystem;

using korvane::testing::TempDir;

// Binary mode keeps the bytes as they are, so two cache files can be compared exactly.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stream is a temporary, closed at the end of the statement, so the text is on file before the
// next line reads it. Earlier content is replaced.
void spit(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// The null embedder, recording every batch it is given.
class RecordingEmbedder : public Embedder {
 public:
  std::vector<Vector> embed_batch(std::span<const std::string_view> texts) override {
    // Copies the views into strings of its own: the record is read after the call, when the
    // caller's texts may have changed.
    batches.emplace_back(texts.begin(), texts.end());
    std::vector<Vector> vectors = inner.embed_batch(texts);
    // A lower keep imitates a service that returns fewer vectors than it was sent texts; the
    // default cuts nothing.
    if (vectors.size() > keep) vectors.resize(keep);
    return vectors;
  }
  std::uint64_t dimension() const override { return inner.dimension(); }

  NullEmbedder inner;
  std::vector<std::vector<std::string>> batches;
  std::size_t keep = SIZE_MAX;
};

chunker::Chunk chunk(std::string id, std::string text) {
  return {std::move(id), "doc", std::move(text), {}, 1, {}};
}

// Keeps the order of the vectors, which is part of what embed_chunks promises.
std::vector<std::string> ids(const std::vector<ChunkVector>& vectors) {
  std::vector<std::string> out;
  for (const auto& v : vectors) out.push_back(v.chunk_id);
  return out;
}

using testing::error_of;

// The key covers text, dimension and model tag. The dimension goes in as eight bytes, lowest
// first, so 64 is 40 followed by seven zero bytes.
TEST(CacheKey, WorkedKeyAndModelTag) {
  // SHA-256 of "abc", then 40 00 00 00 00 00 00 00, then "null".
  EXPECT_EQ(cache_key("abc", 64, "null"),
            "2f87a6bd1ca34685cf734a67b72d4ffd7dbf195014e6f51fd1d8566b07b09ed9");
  // Vectors of another length or another model must not be found under the same text.
  EXPECT_NE(cache_key("abc", 64, "null"), cache_key("abc", 1536, "null"));
  EXPECT_NE(cache_key("abc", 1536, "m1"), cache_key("abc", 1536, "m2"));

  config::Config config;
  EXPECT_EQ(model_tag(config), "null");
  config.embedder = config::OpenAIEmbedderConfig{"text-embedding-3-small", "http://x"};
  EXPECT_EQ(model_tag(config), "text-embedding-3-small");
  config.cache_dir = "some/dir";
  EXPECT_EQ(cache_file_path(config), fs::path("some/dir/embeddings.json"));
}

TEST(EmbedChunks, ColdThenWarmThenOneChangedChunk) {
  TempDir dir;
  config::Config config;
  // Neither directory exists yet, so writing the cache has to create both.
  config.cache_dir = (dir.path() / "nested" / "cache").string();
  const fs::path file = cache_file_path(config);
  std::vector<chunker::Chunk> chunks = {chunk("a#0", "alpha beta"), chunk("a#1", "gamma"),
                                        chunk("b#2", "alpha beta")};

  RecordingEmbedder cold;
  const auto first = embed_chunks(chunks, cold, config);
  EXPECT_EQ(ids(first), (std::vector<std::string>{"a#0", "a#1", "b#2"}));
  ASSERT_EQ(cold.batches.size(), 1U);  // identical texts are both misses, in one batch
  EXPECT_EQ(cold.batches[0], (std::vector<std::string>{"alpha beta", "gamma", "alpha beta"}));
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    EXPECT_EQ(entry.path(), file);  // no temporary file left beside the cache
  }
  const std::string written = slurp(file);
  EXPECT_EQ(written.find_first_of(" \n"), std::string::npos);  // compact
  // Entries are keyed by text and not by chunk id: a#0 and b#2 share one, so three chunks leave
  // two entries.
  EXPECT_EQ(load_cache(file).entries.size(), 2U);

  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  RecordingEmbedder warm;
  const auto second = embed_chunks(chunks, warm, config);
  // With no misses the embedder is not called at all, not even with an empty batch.
  EXPECT_TRUE(warm.batches.empty());
  EXPECT_EQ(ids(second), ids(first));
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i].vector, first[i].vector);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // Renaming a new file over the old one would change the inode, so this catches a rewrite even
  // when the bytes come out the same.
  EXPECT_EQ(after.st_ino, before.st_ino);  // not rewritten
  EXPECT_EQ(slurp(file), written);

  // The changed chunk comes last: hits first, then new vectors, each in corpus order.
  chunks[0].text = "alpha changed";
  RecordingEmbedder partial;
  const auto third = embed_chunks(chunks, partial, config);
  // b#2 is still a hit through the entry for "alpha beta", although a#0, which had the same text,
  // has moved on.
  EXPECT_EQ(ids(third), (std::vector<std::string>{"a#1", "b#2", "a#0"}));
  ASSERT_EQ(partial.batches.size(), 1U);
  EXPECT_EQ(partial.batches[0], (std::vector<std::string>{"alpha changed"}));
  EXPECT_EQ(load_cache(file).entries.size(), 3U);  // old entries stay
}

// The optimizer's path: several chunkings prepared against the same cache, committed one after
// another, give the vectors, order and cache file of embedding them one by one.
TEST(EmbedChunks, PreparedAgainstAnOlderCacheCommitsAsIfSequential) {
  // The texts overlap on purpose: "first only" is in all three chunkings, "shared" in two, and
  // some repeat within one chunking.
  const std::vector<std::vector<chunker::Chunk>> chunkings = {
      {chunk("a#0", "shared"), chunk("a#1", "first only"), chunk("a#2", "shared")},
      {chunk("a#0", "second only"), chunk("a#1", "shared"), chunk("a#2", "first only"),
       chunk("a#3", "second only")},
      {chunk("a#0", "first only"), chunk("a#1", "third")}};
  TempDir one_by_one;
  TempDir prepared_first;
  config::Config sequential_config;
  sequential_config.cache_dir = one_by_one.path().string();
  config::Config prepared_config;
  prepared_config.cache_dir = prepared_first.path().string();

  NullEmbedder embedder;
  EmbeddingCache sequential_cache = load_cache(cache_file_path(sequential_config));
  SharedCache cache(load_cache(cache_file_path(prepared_config)));
  std::vector<PreparedVectors> prepared;
  for (const auto& chunks : chunkings) {
    // Every chunking is prepared before the first commit, so each sees an empty cache and treats
    // as new what an earlier one is about to add.
    prepared.push_back(cache.prepare(chunks, embedder, prepared_config));
  }
  for (std::size_t i = 0; i < chunkings.size(); ++i) {
    const auto expected = embed_chunks(chunkings[i], embedder, sequential_config, sequential_cache);
    const auto actual = cache.commit(chunkings[i], std::move(prepared[i]));
    // For the second chunking the first commit already holds "shared" and "first only", so the
    // order is a#1, a#2 as hits, then a#0 and a#3.
    EXPECT_EQ(ids(actual), ids(expected)) << i;
    // The mismatch of sizes is reported above without stopping the test, so the loop has to stay
    // within both lists.
    for (std::size_t j = 0; j < expected.size() && j < actual.size(); ++j) {
      EXPECT_EQ(actual[j].vector, expected[j].vector);
    }
    // Compared after every commit, as each one has to leave the file in the state of the
    // sequential run.
    EXPECT_EQ(slurp(cache_file_path(prepared_config)), slurp(cache_file_path(sequential_config)));
  }
  // The second chunking's "shared" was added by the first: a hit, ahead of the new vectors,
  // though prepared against a cache without it.
  SharedCache empty{EmbeddingCache{}};
  // By now the cache holds every text of this chunking, so all four chunks are hits and stay in
  // corpus order, whatever the empty cache took them for.
  EXPECT_EQ(ids(cache.commit(chunkings[1], empty.prepare(chunkings[1], embedder, prepared_config))),
            (std::vector<std::string>{"a#0", "a#1", "a#2", "a#3"}));
}

// Clones of the null embedder give the very vectors of the embedder itself, in blocks or not.
TEST(EmbedTexts, ClonesGiveTheSameVectors) {
  std::vector<std::string> texts;
  // The first word repeats every 17 texts while the number is unique, so the texts share tokens
  // but no two are equal.
  for (int i = 0; i < 300; ++i)
    texts.push_back("word" + std::to_string(i % 17) + " other " + std::to_string(i));
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  NullEmbedder embedder;
  // Differs from the default of 64, so a clone that lost the setting would return vectors of the
  // wrong length.
  embedder.dim = 48;
  NullEmbedder reference;
  reference.dim = 48;
  EXPECT_EQ(embed_texts(views, embedder), reference.embed_batch(views));
  EXPECT_EQ(embedder.clone_for_thread()->dimension(), 48U);
}

TEST(EmbedChunks, SurplusMissesAreDroppedWhenFewerVectorsReturn) {
  TempDir dir;
  config::Config config;
  config.cache_dir = dir.path().string();
  RecordingEmbedder embedder;
  // Two misses go out and one vector comes back: it belongs to x#0, the first text sent, and x#1
  // has none.
  embedder.keep = 1;
  const auto result = embed_chunks({chunk("x#0", "one"), chunk("x#1", "two")}, embedder, config);
  EXPECT_EQ(ids(result), (std::vector<std::string>{"x#0"}));
  EXPECT_EQ(load_cache(cache_file_path(config)).entries.size(), 1U);
}

TEST(EmbedChunks, EmbedderErrorLeavesCacheUntouched) {
  // Throws in place of returning vectors; the error must reach the caller with its text unchanged.
  class Failing : public Embedder {
   public:
    std::vector<Vector> embed_batch(std::span<const std::string_view>) override {
      throw core::Error("service down");
    }
    std::uint64_t dimension() const override { return 64; }
  };
  TempDir dir;
  config::Config config;
  config.cache_dir = dir.path().string();
  Failing embedder;
  EXPECT_EQ(error_of([&] { embed_chunks({chunk("x#0", "one")}, embedder, config); }),
            "service down");
  // The error comes before anything is persisted, so not even an empty cache file appears.
  EXPECT_FALSE(fs::exists(cache_file_path(config)));
}

TEST(LoadCache, ReadsAnyNumberAndRejectsMalformedFiles) {
  TempDir dir;
  const fs::path file = dir.path() / "embeddings.json";
  EXPECT_TRUE(load_cache(file).entries.empty());  // missing file

  spit(file, "{}");
  EXPECT_TRUE(load_cache(file).entries.empty());

  spit(file, R"({"k":[1,2.5,-3e-2,1e2],"e":[]})");
  const EmbeddingCache cache = load_cache(file);
  EXPECT_EQ(cache.entries.at("k"), (Vector{1.0F, 2.5F, -0.03F, 100.0F}));
  EXPECT_TRUE(cache.entries.at("e").empty());
  // A freshly loaded cache matches its file, so there is nothing to write back.
  EXPECT_FALSE(cache.dirty);

  // Each of these must fail as a whole with the same message. An empty file is malformed, unlike a
  // missing one, and the "]" inside a string would mislead a reader that only looks for the
  // closing bracket.
  for (const std::string bad :
       {"", "[]", "{", R"({"k":[1,null]})", R"({"k":[1,"2"]})", R"({"k":1})", R"({"k":[1]} x)",
        R"({"k":[1],})", R"({"k":[[1]]})", R"({"k":[1,]})", R"({"k" [1]})", R"({"k":[1] "j":[2]})",
        R"({"k\q":[1]})", "{\"k\xff\":[1]}", "{\"k\n\":[1]}", R"({"k":["]"]})", R"({"k":[1)",
        R"({k:[1]})", R"({"k":[1]}})"}) {
    spit(file, bad);
    EXPECT_EQ(error_of([&] { load_cache(file); }), "parsing embedding cache json") << bad;
  }

  // Enough entries for the numbers to be read in several blocks: a repeated key keeps its
  // last vector, white space may surround everything, and a bad number far into the file
  // still fails the whole read.
  std::string many = "{ ";
  // Keys run from k0 to k199, then k0 to k99 come again with 200 to 299. So k0 ends as 200 and
  // k199 keeps 199.
  for (int i = 0; i < 300; ++i) {
    many += "\"k" + std::to_string(i % 200) + "\" : [ " + std::to_string(i) + " , 0.5 ] ,\n";
  }
  many += R"("k\u00e9":[7], "q\"uote":[8]})";
  spit(file, many);
  const EmbeddingCache read = load_cache(file);
  EXPECT_EQ(read.entries.size(), 202U);
  EXPECT_EQ(read.entries.at("q\"uote"), (Vector{8.0F}));
  EXPECT_EQ(read.entries.at("k0"), (Vector{200.0F, 0.5F}));
  EXPECT_EQ(read.entries.at("k199"), (Vector{199.0F, 0.5F}));
  EXPECT_EQ(read.entries.at("k\u00e9"), (Vector{7.0F}));
  // Both pieces are seven characters long. 290 occurs only as a value, since the keys stop at 199,
  // so the damage hits a single number near the end.
  spit(file, many.replace(many.find("[ 290 ,"), 7, "[ 29x ,"));
  EXPECT_EQ(error_of([&] { load_cache(file); }), "parsing embedding cache json");

  fs::remove(file);
  fs::create_directory(file);  // metadata is there, the read fails
  EXPECT_EQ(error_of([&] { load_cache(file); }), "reading embedding cache");
}

TEST(PersistCache, RoundTripsFloatsExactly) {
  TempDir dir;
  EmbeddingCache cache;
  cache.path = dir.path() / "embeddings.json";
  // Picked for what rounding would lose: decimals with no exact binary form, the sign of zero, the
  // largest float and the smallest one above zero.
  const Vector vector = {0.1F, 1.0F, -0.0F, 3.4028235e38F, 1e-45F, 0.35F, 1.0F / 3.0F};
  cache.entries["key\"with\\escapes"] = vector;
  cache.entries["plain"] = {};
  cache.dirty = true;
  persist_cache(cache);
  EXPECT_FALSE(cache.dirty);
  const EmbeddingCache back = load_cache(cache.path);
  ASSERT_EQ(back.entries.size(), 2U);
  const Vector& read = back.entries.at("key\"with\\escapes");
  ASSERT_EQ(read.size(), vector.size());
  for (std::size_t i = 0; i < vector.size(); ++i) {
    // Compares bits because -0.0 == 0.0 holds, and a lost sign would go unnoticed.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(read[i]), std::bit_cast<std::uint32_t>(vector[i]));
  }
  // Numbers are written in short form, and whole ones keep a ".0".
  EXPECT_NE(slurp(cache.path).find("[0.1,1.0,-0.0,"), std::string::npos);
}

TEST(PersistCache, RemovesTemporaryFilesOfDeadRunsAndKeepsThoseBeingWritten) {
  TempDir dir;
  EmbeddingCache cache;
  cache.path = dir.path() / "embeddings.json";
  spit(dir.path() / "embeddings.tmp.dead01", "{\"cut");
  const fs::path live = dir.path() / "embeddings.tmp.live01";
  spit(live, "{");
  // A run still writing holds the lock on its file.
  const int fd = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The lock belongs to this open descriptor, so an attempt to lock through another descriptor
  // fails even in the same process. It must stay open until persist_cache returns, as closing it
  // gives up the lock.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  cache.entries["k"] = {1.0F};
  persist_cache(cache);
  ::close(fd);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"embeddings.json", "embeddings.tmp.live01"}));
  EXPECT_EQ(slurp(cache.path), "{\"k\":[1.0]}");
}

TEST(EmbedChunks, PersistFailureIsOnlyAWarning) {
  TempDir dir;
  // A regular file in the way makes the write fail for any user, while missing permissions would
  // not stop root.
  spit(dir.path() / "blocker", "a regular file where the cache directory should be");
  config::Config config;
  config.cache_dir = (dir.path() / "blocker").string();
  RecordingEmbedder embedder;
  ::testing::internal::CaptureStderr();
  const auto result = embed_chunks({chunk("x#0", "one")}, embedder, config);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ids(result), (std::vector<std::string>{"x#0"}));
  // rfind from position 0 tests for a prefix; the rest of the message depends on the system.
  EXPECT_EQ(err.rfind("warning: embedding cache persist failed: ", 0), 0U) << err;
  EXPECT_EQ(err.back(), '\n');
}

}  // namespace
}  // namespace korvane::embeddings
