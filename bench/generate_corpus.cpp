// Generates a seeded synthetic Markdown corpus and a query set with expected documents, for
// timing korvane on corpora of realistic shape and size.
//
//   korvane_bench_gen OUT_DIR [TOKENS] [QUERIES] [SEED]
//
// OUT_DIR receives docs/ and queries.yaml. The same arguments always give the same bytes.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// splitmix64: tiny, fast and identical on every platform (unlike std distributions).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  std::size_t between(std::size_t lo, std::size_t hi) { return lo + next() % (hi - lo + 1); }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  bool chance(double p) { return unit() < p; }

 private:
  std::uint64_t state_;
};

// Word r of a made-up language: r + 40 written in base 40 with one syllable per digit, so
// every rank gives a distinct word of at least two syllables.
std::string make_word(std::size_t rank) {
  static const std::array<const char*, 40> syllables = {
      "ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "ze", "po", "qua", "ber", "cin", "dal",
      "fen", "gor", "hil", "jas", "kel", "lum", "mor", "nix", "ost", "pra", "rin", "sol", "tur",
      "ulm", "ver", "wex", "yar", "zon", "ash", "bro", "cre", "dra", "eth", "fla", "gri", "hox"};
  std::string digits;
  for (std::size_t n = rank + 40; n > 0; n /= 40) digits.insert(0, syllables[n % 40]);
  return digits;
}

// Zipf-distributed word ranks over a fixed vocabulary.
class Vocabulary {
 public:
  Vocabulary(std::size_t size, double exponent) : words_(size), cdf_(size) {
    double total = 0;
    for (std::size_t r = 0; r < size; ++r) {
      words_[r] = make_word(r);
      total += 1.0 / std::pow(static_cast<double>(r + 1), exponent);
      cdf_[r] = total;
    }
    for (double& c : cdf_) c /= total;
  }
  const std::string& sample(Rng& rng) const {
    const auto it = std::upper_bound(cdf_.begin(), cdf_.end(), rng.unit());
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(it - cdf_.begin()),
                                             words_.size() - 1);
    return words_[index];
  }

 private:
  std::vector<std::string> words_;
  std::vector<double> cdf_;
};

struct Generator {
  Rng rng;
  const Vocabulary& vocabulary;
  std::size_t tokens = 0;

  std::string words(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out += ' ';
      out += vocabulary.sample(rng);
    }
    tokens += count;
    return out;
  }

  std::string sentence() {
    std::string s = words(rng.between(6, 20));
    s[0] = static_cast<char>(s[0] - 'a' + 'A');
    if (rng.chance(0.2)) s.insert(s.find(' '), ",");
    s += rng.chance(0.9) ? "." : (rng.chance(0.5) ? "?" : "!");
    return s;
  }

  // Sentences joined by spaces, or one per line (wrapped prose, which the chunker can cut
  // and overlap by line).
  std::string paragraph(std::size_t sentences, char separator = ' ') {
    std::string p;
    for (std::size_t i = 0; i < sentences; ++i) {
      if (i > 0) p += separator;
      p += sentence();
    }
    return p;
  }
};

struct Doc {
  std::string id;
  std::string text;
  std::vector<std::string> snippets;  // phrases a query about this document may use
};

Doc make_document(Generator& gen, std::size_t index) {
  Rng& rng = gen.rng;
  Doc doc;
  doc.id = "area-" + std::to_string(index % 7) + "/topic-" + std::to_string(index % 23) + "/" +
           (index % 5 == 0 ? "deep-" + std::to_string(index % 3) + "/" : "") + "doc-" +
           std::to_string(index) + ".md";
  const std::string title = gen.words(rng.between(2, 5));
  std::string& t = doc.text;
  t += "---\ntitle: \"" + title + "\"\nproduct: prod" + std::to_string(index % 9) + "\n";
  if (rng.chance(0.7)) t += "region: region" + std::to_string(index % 4) + "\n";
  if (rng.chance(0.8)) t += "version: " + std::to_string(rng.between(1, 12)) + "\n";
  t += "tags: [" + gen.words(1) + ", " + gen.words(1) + "]\n---\n\n# " + title + "\n\n";
  t += gen.paragraph(rng.between(2, 4)) + "\n\n";
  const std::size_t sections = rng.between(2, 4);
  for (std::size_t s = 0; s < sections; ++s) {
    const std::size_t level = 2 + (s % 3 == 2 ? rng.between(1, 3) : 0);
    t += std::string(level, '#') + " " + gen.words(rng.between(1, 4)) + "\n\n";
    const std::size_t paragraphs = rng.between(12, 36);
    for (std::size_t p = 0; p < paragraphs; ++p) {
      std::string para;
      if (rng.chance(0.004)) {
        para = gen.words(rng.between(300, 700));  // a long line with no sentence ends
      } else if (rng.chance(0.006)) {
        para = gen.paragraph(rng.between(25, 50));  // a very long line of sentences
      } else {
        para = gen.paragraph(rng.between(2, 7), rng.chance(0.8) ? '\n' : ' ');
      }
      if (doc.snippets.size() < 4 && rng.chance(0.3)) {
        // Four to eight consecutive words of this paragraph.
        std::vector<std::size_t> spaces;
        for (std::size_t i = 0; i < para.size(); ++i) {
          if (para[i] == ' ' || para[i] == '\n') spaces.push_back(i);
        }
        if (spaces.size() > 10) {
          const std::size_t start = rng.between(0, spaces.size() - 10);
          const std::size_t length = rng.between(4, 8);
          std::string snippet = para.substr(spaces[start] + 1,
                                            spaces[start + length] - spaces[start] - 1);
          std::erase_if(snippet, [](char c) { return c == ',' || c == '.' || c == '?' || c == '!'; });
          std::replace(snippet.begin(), snippet.end(), '\n', ' ');  // a query is one line
          doc.snippets.push_back(snippet);
        }
      }
      t += para + "\n\n";
    }
  }
  return doc;
}

// A near-duplicate: the same text with about one word in a hundred replaced.
Doc near_duplicate(Generator& gen, const Doc& source, std::size_t index) {
  Doc doc = source;
  doc.id = "area-" + std::to_string(index % 7) + "/copies/doc-" + std::to_string(index) + ".md";
  std::string& t = doc.text;
  for (std::size_t pos = t.find(' '); pos != std::string::npos; pos = t.find(' ', pos + 1)) {
    if (!gen.rng.chance(0.01)) continue;
    const std::size_t end = std::min(t.find_first_of(" \n", pos + 1), t.size());
    t.replace(pos + 1, end - pos - 1, gen.vocabulary.sample(gen.rng));
  }
  return doc;
}

void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: korvane_bench_gen OUT_DIR [TOKENS] [QUERIES] [SEED]\n";
    return 2;
  }
  const fs::path out = argv[1];
  const std::size_t target_tokens = argc > 2 ? std::stoull(argv[2]) : 20'000'000;
  const std::size_t query_count = argc > 3 ? std::stoull(argv[3]) : 1000;
  const std::uint64_t seed = argc > 4 ? std::stoull(argv[4]) : 7;

  const Vocabulary vocabulary(60'000, 1.07);
  Generator gen{Rng(seed), vocabulary};
  std::vector<Doc> docs;
  while (gen.tokens < target_tokens) {
    const std::size_t index = docs.size();
    if (index > 10 && gen.rng.chance(0.03)) {
      docs.push_back(near_duplicate(gen, docs[gen.rng.between(0, index - 1)], index));
    } else {
      docs.push_back(make_document(gen, index));
    }
    write_file(out / "docs" / docs.back().id, docs.back().text);
  }

  std::string yaml = "queries:\n";
  for (std::size_t q = 0; q < query_count; ++q) {
    char id[32];
    std::snprintf(id, sizeof id, "q%04zu", q);
    const Doc& doc = docs[gen.rng.between(0, docs.size() - 1)];
    yaml += std::string("  - id: \"") + id + "\"\n";
    if (doc.snippets.empty() || gen.rng.chance(0.08)) {
      yaml += "    query: \"" + gen.words(gen.rng.between(3, 7)) + "\"\n";  // unanswerable
    } else {
      yaml += "    query: \"" + doc.snippets[gen.rng.between(0, doc.snippets.size() - 1)] + "\"\n";
      yaml += "    expect_docs: [\"" + doc.id + "\"]\n";
    }
  }
  write_file(out / "queries.yaml", yaml);
  std::cout << docs.size() << " documents, about " << gen.tokens << " tokens, " << query_count
            << " queries in " << out.string() << "\n";
  return 0;
}
