#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// Every regular file below `root` with its bytes, by relative path.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files.emplace(fs::relative(entry.path(), root).string(), read_text(entry.path()));
    }
  }
  return files;
}

// A corpus large enough that every parallel section splits it into many blocks: documents
// of different lengths, repeated words, twins (the same chunk text twice), non-ASCII text and
// queries cut from the documents, some naming the document they were cut from.
void write_generated_corpus(const TempDir& dir) {
  const std::vector<std::string> words = {
      "refund", "ledger",  "invoice", "webhook", "retry",  "limit",   "token",  "charge",
      "policy", "account", "Zürich",  "ΣΟΦΟΣ",   "export", "balance", "settle", "dispute"};
  std::string queries = "queries:\n";
  for (int d = 0; d < 90; ++d) {
    std::string text = "# Topic " + std::to_string(d % 13) + "\n\n";
    std::string first_words;
    const int lines = 3 + (d * 7) % 40;
    for (int l = 0; l < lines; ++l) {
      for (int w = 0; w < 6 + (d + l) % 9; ++w) {
        const std::string& word = words[static_cast<std::size_t>((d * 31 + l * 7 + w * w) % 16)];
        if (l == 0 && w < 4) first_words += (w == 0 ? "" : " ") + word;
        text += word;
        text += w % 5 == 4 ? ". " : " ";
      }
      text += "\n";
      if (l % 11 == 10) text += "\n## Part " + std::to_string(l) + "\n\n";
    }
    const std::string name = "d" + std::to_string(d / 10) + "/doc" + std::to_string(d) + ".md";
    dir.write("gen/docs/" + name, text);
    if (d % 17 == 0) dir.write("gen/docs/twin" + std::to_string(d) + ".md", text);
    if (d % 3 == 0) {
      queries += "  - id: q" + std::to_string(d) + "\n    query: \"" + first_words + "\"\n";
      if (d % 2 == 0) queries += "    expect_docs: [" + name + "]\n";
    }
  }
  dir.write("gen/queries.yaml", queries);
  dir.write("gen/quilmot.toml", "chunk_size = 40\nchunk_overlap = 8\ntop_k = 4\n");
}

// The commands that chunk, embed, rank and search, each over the bundled examples and the
// generated corpus, cold and then warm.
std::vector<std::vector<std::string>> commands() {
  std::vector<std::vector<std::string>> all;
  for (const std::string corpus : {"examples", "gen"}) {
    const std::vector<std::string> config =
        corpus == "gen" ? std::vector<std::string>{"--config", "gen/quilmot.toml"}
                        : std::vector<std::string>{};
    const std::string docs = corpus + "/docs";
    const std::string queries = corpus + "/queries.yaml";
    const std::string out = "out-" + corpus;
    const std::vector<std::vector<std::string>> runs = {
        {"--artifacts-dir", out + "/chunks", "chunks", docs},
        {"--artifacts-dir", out + "/simulate", "simulate", docs, "--queries", queries},
        {"--json-out", out + "/sim.json", "--html-out", out + "/sim.html", "simulate", docs,
         "--queries", queries},
        {"--artifacts-dir", out + "/readiness", "readiness", docs, "--queries", queries},
        {"--json-out", out + "/coverage.json", "coverage", docs, "--queries", queries},
        {"--json-out", out + "/fix.json", "fix", docs, "--queries", queries},
        {"--artifacts-dir", out + "/optimize", "optimize", docs, "--queries", queries,
         "--chunk-sizes", "20,40,80,120", "--chunk-overlaps", "0,5,10"},
        {"--json-out", out + "/explain.json", "explain", docs, "--query", "refund policy"},
        {"compare-query", docs, "--query", "webhook retry"},
    };
    for (std::vector<std::string> run : runs) {
      run.insert(run.begin(), config.begin(), config.end());
      all.push_back(run);
    }
  }
  return all;
}

// Every command gives the same standard output, standard error, status and files (reports
// and the embedding cache) with one thread as with four, cold and warm.
TEST(ThreadCount, OutputsAreTheSameWithOneAndFourThreads) {
  TempDir one;
  TempDir four;
  for (const TempDir* dir : {&one, &four}) {
    fs::create_directories(dir->path() / "examples");
    fs::copy(source_dir() / "examples" / "docs", dir->path() / "examples" / "docs",
             fs::copy_options::recursive);
    fs::copy_file(source_dir() / "examples" / "queries.yaml",
                  dir->path() / "examples" / "queries.yaml");
    write_generated_corpus(*dir);
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::vector<std::string>& args : commands()) {
      std::string shown;
      for (const std::string& arg : args) shown += arg + " ";
      const RunResult a = run_korvane(args, one.path(), {"KORVANE_THREADS=1"});
      const RunResult b = run_korvane(args, four.path(), {"KORVANE_THREADS=4"});
      EXPECT_EQ(a.status, b.status) << shown;
      EXPECT_EQ(a.out, b.out) << shown;
      EXPECT_EQ(a.err, b.err) << shown;
      EXPECT_FALSE(a.out.empty()) << shown;
      EXPECT_TRUE(snapshot(one.path()) == snapshot(four.path())) << shown << "pass " << pass;
    }
  }
  EXPECT_TRUE(fs::exists(one.path() / ".quilmot-cache" / "embeddings.json"));
}

// The first unreadable document in walk order is the one named, whatever the thread count.
TEST(ThreadCount, FirstFailingDocumentIsReportedWithAnyThreadCount) {
  TempDir dir;
  for (int d = 0; d < 40; ++d) dir.write("docs/doc" + std::to_string(d + 10) + ".md", "Text.\n");
  dir.write("docs/doc20.md", "bad \xff byte\n");
  dir.write("docs/doc30.md", "bad \xfe byte\n");
  for (const char* threads : {"KORVANE_THREADS=1", "KORVANE_THREADS=4"}) {
    const RunResult run = run_korvane({"chunks", "docs"}, dir.path(), {threads});
    EXPECT_EQ(run.status, 1) << threads;
    EXPECT_NE(run.err.find("doc20.md"), std::string::npos) << threads << run.err;
  }
}

TEST(ThreadCount, RejectsAValueThatIsNotAThreadCount) {
  TempDir dir;
  dir.write("docs/a.md", "Text.\n");
  for (const char* value : {"0", "-1", "two", " ", "4x", "1025"}) {
    const RunResult run =
        run_korvane({"chunks", "docs"}, dir.path(), {std::string("KORVANE_THREADS=") + value});
    EXPECT_EQ(run.status, 1) << value;
    EXPECT_EQ(run.out, "") << value;
    EXPECT_EQ(run.err, "Error: KORVANE_THREADS must be a whole number from 1 to 1024\n") << value;
  }
  const RunResult run = run_korvane({"chunks", "docs"}, dir.path(), {"KORVANE_THREADS=1024"});
  EXPECT_EQ(run.status, 0) << run.err;
}

// Set but empty counts as not set (the machine's threads), not as a bad value.
TEST(ThreadCount, AnEmptyValueIsTheSameAsNone) {
  TempDir dir;
  dir.write("docs/a.md", "# A\n\nText about refunds.\n");
  dir.write("docs/b.md", "# B\n\nText about webhooks.\n");
  const std::vector<std::string> args = {"chunks", "docs"};
  const RunResult one = run_korvane(args, dir.path(), {"KORVANE_THREADS=1"});
  const RunResult empty = run_korvane(args, dir.path(), {"KORVANE_THREADS="});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.err, "");
  EXPECT_EQ(empty.out, one.out);
}

}  // namespace
}  // namespace korvane::testing
