#include "retrieval/line_keywords.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include "core/parallel.hpp"
#include "core/text.hpp"
#include "retrieval/keyword_runs.hpp"

namespace korvane::retrieval {

// The lines of a block of documents, with runs in the block's own token ids.
struct LineKeywords::Block {
  TokenInterner tokens;
  std::vector<Line> lines;
  std::vector<std::uint32_t> runs;
};

LineKeywords::LineKeywords(const std::vector<loader::Document>& documents) {
  std::vector<Block> blocks = core::map_blocks<Block>(
      documents.size(), 2,
      [&](std::size_t begin, std::size_t end) { return read_block(documents, begin, end); });
  std::size_t lines = 0;
  std::size_t runs = 0;
  for (const Block& block : blocks) {
    lines += block.lines.size();
    runs += block.runs.size();
  }
  lines_.reserve(lines);
  runs_.reserve(runs);
  table_.assign(std::bit_ceil(std::max<std::size_t>(lines * 2, 2)), TokenInterner::k_none);
  for (Block& block : blocks) {
    add(block);
    block = Block();
  }
}

LineKeywords::Block LineKeywords::read_block(const std::vector<loader::Document>& documents,
                                             std::size_t begin, std::size_t end) {
  // Reserved to their bounds at once (a run takes a byte and a separator), so that growing
  // them does not copy: pages never written are never touched.
  Block block;
  std::size_t lines = 0;
  std::size_t bytes = 0;
  for (std::size_t d = begin; d < end; ++d) {
    const std::string& text = documents[d].text;
    lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    bytes += text.size();
  }
  block.lines.reserve(lines);
  block.runs.reserve(bytes / 2 + lines);
  std::string lowered;
  for (std::size_t d = begin; d < end; ++d) {
    for (std::string_view line : core::lines(documents[d].text)) {
      const std::string_view text = core::trim(line);
      if (text.empty() || !core::ascii_lower_into(text, lowered)) continue;
      const std::size_t first = block.runs.size();
      for_each_keyword_run(lowered, [&](KeywordRun run) {
        const std::string_view token(lowered.data() + run.begin, run.size());
        block.runs.push_back(run.size() < k_min_keyword_length
                                 ? k_single | static_cast<unsigned char>(token[0])
                                 : block.tokens.intern(token));
      });
      block.lines.push_back({text, TokenInterner::hash_of(text), first, block.runs.size()});
    }
  }
  return block;
}

// Adds a block's lines not seen before, its token ids turned into ours.
void LineKeywords::add(const Block& block) {
  std::vector<std::uint32_t> ids(block.tokens.size());
  for (std::uint32_t local = 0; local < ids.size(); ++local) {
    ids[local] = tokens_.intern(block.tokens.token(local));
  }
  for (const Line& line : block.lines) {
    const std::size_t at = probe(line.text, line.hash);
    if (table_[at] != TokenInterner::k_none) continue;
    table_[at] = static_cast<std::uint32_t>(lines_.size());
    const std::size_t first = runs_.size();
    for (std::size_t r = line.begin; r < line.end; ++r) {
      const std::uint32_t run = block.runs[r];
      runs_.push_back((run & k_single) != 0 ? run : ids[run]);
    }
    lines_.push_back({line.text, line.hash, first, runs_.size()});
  }
}

// Slot holding `text`, or the empty slot where it would go (linear probing).
std::size_t LineKeywords::probe(std::string_view text, std::size_t hash) const {
  const std::size_t mask = table_.size() - 1;
  std::size_t at = hash & mask;
  while (table_[at] != TokenInterner::k_none) {
    const Line& line = lines_[table_[at]];
    if (line.hash == hash && line.text == text) return at;
    at = (at + 1) & mask;
  }
  return at;
}

std::optional<std::span<const std::uint32_t>> LineKeywords::find(std::string_view line) const {
  const std::uint32_t index = table_[probe(line, TokenInterner::hash_of(line))];
  if (index == TokenInterner::k_none) return std::nullopt;
  const Line& found = lines_[index];
  return std::span<const std::uint32_t>(runs_).subspan(found.begin, found.end - found.begin);
}

}  // namespace korvane::retrieval
