#include "embeddings/embedding_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <simdjson.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>
#include <variant>

#include "core/error.hpp"
#include "core/fs.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/parallel.hpp"
#include "core/progress.hpp"
#include "embeddings/sha256.hpp"

namespace korvane::embeddings {

namespace {

constexpr std::string_view k_parse_error = "parsing embedding cache json";

void check(simdjson::error_code error) {
  if (error != simdjson::SUCCESS) throw core::Error(std::string(k_parse_error));
}

// The numbers of one vector: `json` is an array's text inside a padded buffer that ends
// `allocated` bytes after its start. Room for `expected` numbers is made at once.
Vector parse_vector(simdjson::ondemand::parser& parser, std::string_view json,
                    std::size_t allocated, std::size_t expected) {
  simdjson::ondemand::document doc;
  check(parser.iterate(json.data(), json.size(), allocated).get(doc));
  simdjson::ondemand::array array;
  check(doc.get_array().get(array));
  Vector vector;
  vector.reserve(expected);
  for (auto element : array) {
    double number = 0.0;
    check(element.get_double().get(number));
    vector.push_back(static_cast<float>(number));
  }
  return vector;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Finds the keys and arrays of the cache file's one object. The file is scanned by hand, not
// by simdjson as a whole: its index of every number of 10^6 vectors would take more memory
// than the vectors themselves. Keys and arrays are handed to simdjson one at a time, which
// checks them; arrays hold only numbers, so an array is the text up to its first "]".
class EntryScanner {
 public:
  struct Entry {
    std::string key;
    std::string_view json;  // the array, inside the padded text
  };

  // `text` lies in a buffer padded for simdjson up to `end`.
  EntryScanner(std::string_view text, const char* end) : text_(text), end_(end) {}

  std::vector<Entry> entries() {
    std::vector<Entry> found;
    expect('{');
    if (!take('}')) {
      do {
        std::string key = read_key();
        expect(':');
        found.push_back({std::move(key), read_array()});
      } while (take(','));
      expect('}');
    }
    skip_space();
    // Only the end of the input may follow the object.
    if (at_ != text_.size()) fail();
    return found;
  }

 private:
  [[noreturn]] static void fail() { throw core::Error(std::string(k_parse_error)); }
  void skip_space() {
    while (at_ < text_.size() && is_json_space(text_[at_])) ++at_;
  }
  bool take(char c) {
    skip_space();
    if (at_ == text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  void expect(char c) {
    if (!take(c)) fail();
  }
  std::size_t remaining(std::size_t from) const {
    return static_cast<std::size_t>(end_ - (text_.data() + from));
  }

  std::string read_key() {
    skip_space();
    const std::size_t begin = at_;
    if (at_ == text_.size() || text_[at_] != '"') fail();
    bool plain = true;
    for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '\\') {
        plain = false;
        ++at_;
      } else if (c < 0x20 || c >= 0x80) {
        plain = false;
      }
    }
    if (at_ >= text_.size()) fail();
    ++at_;
    if (plain) return std::string(text_.substr(begin + 1, at_ - begin - 2));
    // Escapes and UTF-8 are simdjson's to check and decode.
    simdjson::ondemand::document doc;
    check(parser_.iterate(text_.data() + begin, at_ - begin, remaining(begin)).get(doc));
    std::string_view key;
    check(doc.get_string().get(key));
    return std::string(key);
  }

  std::string_view read_array() {
    skip_space();
    if (at_ == text_.size() || text_[at_] != '[') fail();
    const std::size_t close = text_.find(']', at_);
    if (close == std::string_view::npos) fail();
    const std::string_view json = text_.substr(at_, close + 1 - at_);
    at_ = close + 1;
    return json;
  }

  std::string_view text_;
  const char* end_;  // of the padded buffer
  std::size_t at_ = 0;
  simdjson::ondemand::parser parser_;
};

// The cache file's entries. The numbers, most of the work, are parsed in parallel blocks, and
// the map is filled in file order (a repeated key keeps its last vector).
std::unordered_map<std::string, Vector> parse_entries(std::string_view text, const char* end) {
  std::vector<EntryScanner::Entry> found = EntryScanner(text, end).entries();
  std::vector<Vector> vectors(found.size());
  core::parallel_blocks(found.size(), 4, [&](std::size_t begin, std::size_t block_end) {
    simdjson::ondemand::parser parser;
    std::size_t dimension = 0;  // vectors of one cache mostly share theirs
    for (std::size_t i = begin; i < block_end; ++i) {
      const std::string_view json = found[i].json;
      vectors[i] =
          parse_vector(parser, json, static_cast<std::size_t>(end - json.data()), dimension);
      dimension = vectors[i].size();
    }
  });

  std::unordered_map<std::string, Vector> entries;
  entries.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    entries.insert_or_assign(std::move(found[i].key), std::move(vectors[i]));
  }
  return entries;
}

bool needs_escaping(std::string_view text) {
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c < 0x20) return true;
  }
  return false;
}

// Compact JSON of the whole map in one string.
std::string serialize(const std::unordered_map<std::string, Vector>& entries) {
  std::string out;
  std::size_t estimate = 2;
  for (const auto& [key, vector] : entries) estimate += key.size() + 5 + vector.size() * 5;
  out.reserve(estimate);
  out.push_back('{');
  bool first_entry = true;
  for (const auto& [key, vector] : entries) {
    if (!first_entry) out.push_back(',');
    first_entry = false;
    if (needs_escaping(key)) {
      out += core::to_json_compact(core::JsonValue(key));
    } else {
      out.push_back('"');
      out += key;
      out.push_back('"');
    }
    out += ":[";
    for (std::size_t i = 0; i < vector.size(); ++i) {
      if (i > 0) out.push_back(',');
      if (std::isfinite(vector[i])) {
        out += core::json_number(vector[i]);
      } else {
        out += "null";
      }
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

constexpr std::string_view k_temp_prefix = "embeddings.tmp.";

// The lock on a temporary cache file of this process, held on a copy of its descriptor from
// just after the file is made until after its rename: it tells other runs that the file is
// being written.
class TempFileLock {
 public:
  TempFileLock() = default;
  TempFileLock(const TempFileLock&) = delete;
  TempFileLock& operator=(const TempFileLock&) = delete;
  ~TempFileLock() { release(); }

  // Locks the new file `fd` named `path`. A run sweeping leftovers may remove the name between
  // creation and locking: false then, and the file is not ours to write.
  bool take(int fd, const std::string& path) {
    release();
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) core::throw_os_error(errno);
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) core::throw_os_error(errno);
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd_, &opened) != 0) core::throw_os_error(errno);
    if (::stat(path.c_str(), &named) != 0) {
      if (errno != ENOENT) core::throw_os_error(errno);
      return false;
    }
    return named.st_ino == opened.st_ino && named.st_dev == opened.st_dev;
  }

 private:
  void release() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  int fd_ = -1;
};

// Temporary files of runs that died while writing: a live writer holds the lock on its
// file, so a file whose lock can be taken has no writer left. Best effort: a file that
// cannot be checked stays, and is never read.
void remove_dead_temp_files(const std::filesystem::path& dir) {
  DIR* stream = ::opendir(dir.empty() ? "." : dir.c_str());
  if (stream == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name(entry->d_name);
    if (name.starts_with(k_temp_prefix) && name.size() == k_temp_prefix.size() + 6) {
      names.emplace_back(name);
    }
  }
  ::closedir(stream);
  for (const std::string& name : names) {
    const std::string path = (dir / name).string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        S_ISREG(opened.st_mode) && ::stat(path.c_str(), &named) == 0 &&
        named.st_ino == opened.st_ino && named.st_dev == opened.st_dev) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
}

// Writes the cache when it changed; a failure is only a warning: the run goes on with the
// vectors it has.
void persist_if_dirty(EmbeddingCache& cache) {
  if (!cache.dirty) return;
  try {
    persist_cache(cache);
  } catch (const std::exception& error) {
    std::fputs(fmt::format("warning: embedding cache persist failed: {}\n", error.what()).c_str(),
               stderr);
  }
}

std::string keyed_digest(Sha256& sha, std::string_view text, std::uint64_t dimension,
                         std::string_view model_tag) {
  char dim_bytes[8];
  for (int i = 0; i < 8; ++i) dim_bytes[i] = static_cast<char>((dimension >> (8 * i)) & 0xff);
  return to_hex(sha.digest({text, std::string_view(dim_bytes, 8), model_tag}));
}

}  // namespace

std::filesystem::path cache_file_path(const config::Config& config) {
  return std::filesystem::path(config.cache_dir) / "embeddings.json";
}

std::string model_tag(const config::Config& config) {
  if (const auto* openai = std::get_if<config::OpenAIEmbedderConfig>(&config.embedder)) {
    return openai->model;
  }
  return "null";
}

std::string cache_key(std::string_view text, std::uint64_t dimension, std::string_view model_tag) {
  Sha256 sha;
  return keyed_digest(sha, text, dimension, model_tag);
}

EmbeddingCache load_cache(const std::filesystem::path& path) {
  EmbeddingCache cache;
  cache.path = path;
  // Anything that keeps us from the file's metadata counts as no cache yet.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return cache;
  // Read with room for the parser's padding, so that the bytes are not copied again.
  std::string text = core::with_context(
      "reading embedding cache", [&] { return core::read_file(path, simdjson::SIMDJSON_PADDING); });
  const std::size_t length = text.size();
  text.resize(length + simdjson::SIMDJSON_PADDING);
  cache.entries =
      parse_entries(std::string_view(text).substr(0, length), text.data() + text.size());
  return cache;
}

void persist_cache(EmbeddingCache& cache) {
  core::create_parent_directories(cache.path);
  const std::string text = serialize(cache.entries);
  remove_dead_temp_files(cache.path.parent_path());
  // The cache is the program's own file: its name is replaced whatever it is, never written
  // in place, and it has the mode a new file gets.
  TempFileLock lock;
  core::WriteOptions options;
  options.temp_prefix = k_temp_prefix;
  options.sync = true;
  options.keep_mode = false;
  options.follow_links = false;
  options.in_place = false;
  options.on_created = [&](int fd, const std::string& path) { return lock.take(fd, path); };
  try {
    core::write_file(cache.path, text, options);
  } catch (const core::RenameError&) {
    core::rethrow_with_context("renaming embedding cache temp file");
  } catch (...) {
    core::rethrow_with_context("writing embedding cache temp file");
  }
  cache.dirty = false;
}

std::vector<ChunkVector> embed_chunks(const std::vector<chunker::Chunk>& chunks, Embedder& embedder,
                                      const config::Config& config) {
  EmbeddingCache cache = load_cache(cache_file_path(config));
  return embed_chunks(chunks, embedder, config, cache);
}

std::vector<Vector> embed_texts(std::span<const std::string_view> texts, Embedder& embedder) {
  // An embedder without clones is a server, which draws its own progress and batches the
  // texts itself.
  if (!embedder.clone_for_thread()) return embedder.embed_batch(texts);
  core::Progress progress("embedding", texts.size(), "texts");
  // Embeds [begin, end) through `worker` a slice at a time, for the progress line.
  const auto embed_range = [&](Embedder& worker, std::size_t begin, std::size_t end,
                               std::vector<Vector>& into) {
    constexpr std::size_t k_slice = 1024;
    for (std::size_t at = begin; at < end;) {
      const std::size_t slice = std::min(k_slice, end - at);
      std::vector<Vector> part = worker.embed_batch(texts.subspan(at, slice));
      part.resize(slice);  // a clone gives every vector, as the embedder itself does
      std::move(part.begin(), part.end(), into.begin() + static_cast<std::ptrdiff_t>(at));
      progress.advance(slice);
      at += slice;
    }
  };
  std::vector<Vector> vectors(texts.size());
  if (core::thread_count() == 1) {
    embed_range(embedder, 0, texts.size(), vectors);
    return vectors;
  }
  // With more than one thread the embedder itself is left alone: callers may be embedding
  // on other threads through it at the same time.
  core::parallel_blocks(texts.size(), 2, [&](std::size_t begin, std::size_t end) {
    const std::unique_ptr<Embedder> clone = embedder.clone_for_thread();
    embed_range(*clone, begin, end, vectors);
  });
  return vectors;
}

namespace {

// The keys and the chunks the cache lacks, which is all that reads the cache.
PreparedVectors find_missing_chunks(const std::vector<chunker::Chunk>& chunks,
                                    const Embedder& embedder, const config::Config& config,
                                    const EmbeddingCache& cache) {
  const std::string tag = model_tag(config);
  const std::uint64_t dimension = embedder.dimension();
  PreparedVectors prepared;
  prepared.keys.resize(chunks.size());
  std::vector<std::uint8_t> cached(chunks.size());
  core::parallel_blocks(chunks.size(), 4, [&](std::size_t begin, std::size_t end) {
    Sha256 sha;
    for (std::size_t i = begin; i < end; ++i) {
      prepared.keys[i] = keyed_digest(sha, chunks[i].text, dimension, tag);
      cached[i] = cache.entries.contains(prepared.keys[i]) ? 1 : 0;
    }
  });
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (cached[i] == 0) prepared.missing.push_back(i);
  }
  return prepared;
}

void embed_missing_chunks(const std::vector<chunker::Chunk>& chunks, Embedder& embedder,
                          PreparedVectors& prepared) {
  if (prepared.missing.empty()) return;
  std::vector<std::string_view> texts;
  texts.reserve(prepared.missing.size());
  for (const std::size_t i : prepared.missing) texts.emplace_back(chunks[i].text);
  prepared.vectors = embed_texts(texts, embedder);
}

// The hits in chunk order and the chunks still missing, which only reads the cache.
struct GatheredVectors {
  std::vector<ChunkVector> vectors;  // the hits, in chunk order
  // Chunk index and the place of its vector among the prepared ones, in chunk order.
  std::vector<std::pair<std::size_t, std::size_t>> misses;
};

GatheredVectors gather_cached_vectors(const std::vector<chunker::Chunk>& chunks,
                                      const PreparedVectors& prepared,
                                      const EmbeddingCache& cache) {
  // The hits are found and copied in parallel, each to its place among the hits in chunk
  // order.
  std::vector<const Vector*> hits(chunks.size(), nullptr);
  core::parallel_for(chunks.size(), [&](std::size_t i) {
    const auto hit = cache.entries.find(prepared.keys[i]);
    if (hit != cache.entries.end()) hits[i] = &hit->second;
  });
  std::vector<std::size_t> places(chunks.size(), 0);
  std::size_t hit_count = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (hits[i] != nullptr) places[i] = hit_count++;
  }
  GatheredVectors gathered;
  gathered.vectors.reserve(chunks.size());
  gathered.vectors.resize(hit_count);
  core::parallel_for(chunks.size(), [&](std::size_t i) {
    if (hits[i] != nullptr) gathered.vectors[places[i]] = {chunks[i].id, *hits[i]};
  });
  // The cache only grew since the vectors were prepared, so every chunk it lacks now is among
  // `missing`.
  for (std::size_t at = 0; at < prepared.missing.size(); ++at) {
    if (hits[prepared.missing[at]] == nullptr) {
      gathered.misses.emplace_back(prepared.missing[at], at);
    }
  }
  return gathered;
}

// The misses added to the cache and to the hits; the file written when it changed.
std::vector<ChunkVector> add_missing_vectors(const std::vector<chunker::Chunk>& chunks,
                                             PreparedVectors prepared, GatheredVectors gathered,
                                             EmbeddingCache& cache) {
  std::vector<ChunkVector> result = std::move(gathered.vectors);
  // As many misses as the embedder gave vectors for, in chunk order.
  for (const auto& [chunk, at] : gathered.misses) {
    if (at >= prepared.vectors.size()) break;
    cache.entries.insert_or_assign(std::move(prepared.keys[chunk]), prepared.vectors[at]);
    cache.dirty = true;
    result.push_back({chunks[chunk].id, std::move(prepared.vectors[at])});
  }
  // Freed before the cache is written, which is the peak of a cold run.
  std::vector<std::string>().swap(prepared.keys);
  std::vector<Vector>().swap(prepared.vectors);

  persist_if_dirty(cache);
  return result;
}

// What embed_chunks gives from vectors prepared against the cache or an earlier state of it.
std::vector<ChunkVector> commit_chunk_vectors(const std::vector<chunker::Chunk>& chunks,
                                              PreparedVectors prepared, EmbeddingCache& cache) {
  GatheredVectors gathered = gather_cached_vectors(chunks, prepared, cache);
  return add_missing_vectors(chunks, std::move(prepared), std::move(gathered), cache);
}

// After an embedding of the chunks `prepared` lacked failed part-way: the vectors it received
// go into the cache, which is written, so that the next run asks only for the rest.
void keep_received_vectors(const PreparedVectors& prepared, const PartialEmbeddingError& failure,
                           EmbeddingCache& cache) {
  for (const auto& [place, vector] : failure.received()) {
    cache.entries.insert_or_assign(prepared.keys[prepared.missing[place]], vector);
    cache.dirty = true;
  }
  persist_if_dirty(cache);
}

}  // namespace

PreparedVectors SharedCache::prepare(const std::vector<chunker::Chunk>& chunks, Embedder& embedder,
                                     const config::Config& config) {
  PreparedVectors prepared;
  {
    const std::shared_lock reading(lock_);
    prepared = find_missing_chunks(chunks, embedder, config, cache_);
  }
  try {
    embed_missing_chunks(chunks, embedder, prepared);
  } catch (const PartialEmbeddingError& failure) {
    const std::unique_lock writing(lock_);
    keep_received_vectors(prepared, failure, cache_);
    throw;
  }
  return prepared;
}

std::vector<ChunkVector> SharedCache::commit(const std::vector<chunker::Chunk>& chunks,
                                             PreparedVectors prepared) {
  // Other chunkings go on looking their keys up while this one gathers its hits; only adding
  // its misses shuts them out.
  GatheredVectors gathered;
  {
    const std::shared_lock reading(lock_);
    gathered = gather_cached_vectors(chunks, prepared, cache_);
  }
  const std::unique_lock writing(lock_);
  return add_missing_vectors(chunks, std::move(prepared), std::move(gathered), cache_);
}

std::vector<ChunkVector> embed_chunks(const std::vector<chunker::Chunk>& chunks, Embedder& embedder,
                                      const config::Config& config, EmbeddingCache& cache) {
  PreparedVectors prepared = find_missing_chunks(chunks, embedder, config, cache);
  try {
    embed_missing_chunks(chunks, embedder, prepared);
  } catch (const PartialEmbeddingError& failure) {
    keep_received_vectors(prepared, failure, cache);
    throw;
  }
  return commit_chunk_vectors(chunks, std::move(prepared), cache);
}

}  // namespace korvane::embeddings
