/*
 * Cuts a document into chunks by packing its trimmed, non-blank lines into a buffer until the next
 * one would pass chunk_size. A full buffer is emitted and its last lines may be carried over as
 * overlap, while a heading closes the buffer and carries nothing. Lines over the limit are first
 * broken into sentences or word windows. Beside the text, the buffer keeps the source of each
 * unit, from which a chunk's line span is built.
 */
#include "chunker/chunker.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace korvane::chunker {
namespace {

bool is_sentence_end(char32_t cp) { return cp == '.' || cp == '!' || cp == '?' || cp == ';'; }

// Sentences of `line`: each ends after a terminator that is last or followed by white space.
std::vector<std::string_view> sentences_of(std::string_view line) {
  // The sentences are views into the line, which split_long_line needs to work out their byte
  // offsets. "Use v1.2 now. Then stop" gives "Use v1.2 now." and "Then stop", since the first dot
  // is followed by a digit.
  std::vector<std::string_view> sentences;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    char32_t cp = core::next_code_point(line, pos);
    if (!is_sentence_end(cp)) continue;
    if (pos < line.size()) {
      std::size_t peek = pos;
      if (!core::is_white_space(core::next_code_point(line, peek))) continue;
    }
    std::string_view sentence = core::trim(line.substr(start, pos - start));
    if (!sentence.empty()) sentences.push_back(sentence);
    start = pos;
  }
  std::string_view rest = core::trim(line.substr(start));
  if (!rest.empty()) sentences.push_back(rest);
  if (sentences.empty()) sentences.push_back(line);
  return sentences;
}

// Heading text split at "/" into trimmed, non-empty parts.
std::vector<std::string> heading_parts(std::string_view heading) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // A start equal to the size is still valid and gives an empty part, which is dropped: "A /
  // B//C/" yields A, B and C.
  while (start <= heading.size()) {
    std::size_t slash = heading.find('/', start);
    if (slash == std::string_view::npos) slash = heading.size();
    std::string_view part = core::trim(heading.substr(start, slash - start));
    if (!part.empty()) parts.emplace_back(part);
    start = slash + 1;
  }
  return parts;
}

// The per-document state of the main loop.
class DocumentChunker {
 public:
  DocumentChunker(const loader::Document& document, const config::Config& config,
                  std::uint64_t& counter)
      : document_(document), config_(config), counter_(counter) {}

  void add_line(std::string_view line) {
    std::string_view t = core::trim(line);
    if (t.empty()) return;
    const std::size_t number = next_line_++;
    if (t.starts_with('#')) {
      // The buffer must be emitted before headings_ changes, because its text belongs under the
      // old headings.
      if (!core::trim(current_).empty()) {
        emit();
        clear();
      }
      // A line of only "#" finds no other character, so the minimum turns npos into an empty
      // heading, and headings_ becomes empty.
      std::string_view heading = t.substr(std::min(t.find_first_not_of('#'), t.size()));
      headings_ = heading_parts(core::trim(heading));
      add_unit(t, core::token_count(t), {number, 0, t.size()});
      return;
    }
    std::size_t tokens = core::token_count(t);
    // The check for 0 also protects split_long_line, whose window loop advances by chunk_size and
    // would never end.
    if (config_.chunk_size > 0 && tokens > config_.chunk_size) {
      for (const LinePiece& piece : split_long_line(t, config_.chunk_size)) {
        add_unit(piece.text, core::token_count(piece.text), {number, piece.begin, piece.end});
      }
      return;
    }
    add_unit(t, tokens, {number, 0, t.size()});
  }

  std::vector<Chunk> finish() {
    if (!core::trim(current_).empty()) emit();
    return std::move(chunks_);
  }

 private:
  // Where a unit comes from: its line's number among the document's non-blank lines, and
  // the bytes of the trimmed line it was made of.
  struct Source {
    std::size_t line;
    std::size_t begin;
    std::size_t end;
  };

  void add_unit(std::string_view unit, std::uint64_t tokens, Source source) {
    // A unit too large for the limit still enters an empty buffer whole. With chunk_size 100, a
    // buffer of 90 tokens and a unit of 30, the buffer is emitted first and the unit joins the
    // overlap tail, whose size is not checked against the limit again.
    if (current_tokens_ + tokens > config_.chunk_size && !current_.empty()) {
      emit();
      if (config_.chunk_overlap > 0) {
        current_ = overlap_tail(current_, config_.chunk_overlap);
        current_tokens_ = core::token_count(current_);
        // The tail is the buffer's last units, a line each.
        const auto kept =
            static_cast<std::size_t>(std::count(current_.begin(), current_.end(), '\n'));
        // Each unit added one "\n", so the newlines in the tail count its units: with five units
        // and a two-line tail, the first three sources go. This keeps units_ matched to current_.
        units_.erase(units_.begin(), units_.end() - static_cast<std::ptrdiff_t>(kept));
      } else {
        clear();
      }
    }
    current_ += unit;
    current_ += '\n';
    current_tokens_ += tokens;
    units_.push_back(source);
  }

  void clear() {
    current_.clear();
    current_tokens_ = 0;
    units_.clear();
  }

  // Needs at least one unit, and leaves the buffer as it is so that the caller can take the
  // overlap from it or clear it.
  void emit() {
    Chunk chunk;
    chunk.id = document_.id + "#" + std::to_string(counter_++);
    chunk.doc_id = document_.id;
    chunk.text = std::string(core::trim(current_));
    chunk.headings = headings_;
    chunk.token_count = current_tokens_;
    // Units follow each other through the document's lines.
    const Source& first = units_.front();
    const Source& last = units_.back();
    chunk.lines = {0, first.line, last.line - first.line + 1, first.begin, last.end};
    chunks_.push_back(std::move(chunk));
  }

  const loader::Document& document_;
  const config::Config& config_;
  std::uint64_t& counter_;
  std::vector<Chunk> chunks_;
  std::vector<std::string> headings_;
  std::string current_;
  std::uint64_t current_tokens_ = 0;
  std::vector<Source> units_;  // of current_, in order
  std::size_t next_line_ = 0;
};

}  // namespace

std::vector<LinePiece> split_long_line(std::string_view line, std::uint64_t chunk_size) {
  std::vector<LinePiece> pieces;
  // Valid only for views into `line` itself, not for text copied into `pending`.
  const auto offset = [&](std::string_view part) {
    return static_cast<std::size_t>(part.data() - line.data());
  };
  std::string pending;
  std::size_t pending_begin = 0;
  std::size_t pending_end = 0;
  std::uint64_t pending_tokens = 0;
  const auto flush = [&] {
    std::string_view trimmed = core::trim(pending);
    if (!trimmed.empty()) pieces.push_back({std::string(trimmed), pending_begin, pending_end});
    pending.clear();
    pending_tokens = 0;
  };
  for (std::string_view sentence : sentences_of(line)) {
    std::uint64_t tokens = core::token_count(sentence);
    if (tokens > chunk_size) {
      // Packed sentences go out first so that the pieces stay in line order.
      flush();
      std::vector<std::string_view> words = core::split_white_space(sentence);
      // Windows are measured in words, not tokens: with chunk_size 4, ten words give windows of 4,
      // 4 and 2.
      for (std::size_t start = 0; start < words.size(); start += chunk_size) {
        std::size_t end = std::min<std::size_t>(words.size(), start + chunk_size);
        std::string window;
        for (std::size_t i = start; i < end; ++i) {
          if (i > start) window += ' ';
          window += words[i];
        }
        pieces.push_back({std::move(window), offset(words[start]),
                          offset(words[end - 1]) + words[end - 1].size()});
      }
      continue;
    }
    // With chunk_size 8, sentences of 3, 4 and 5 tokens give one piece of the first two (7) and
    // another of the third, since 12 would be too many.
    if (pending_tokens + tokens > chunk_size && !core::trim(pending).empty()) {
      flush();
    } else if (!pending.empty()) {
      pending += ' ';
    }
    if (pending.empty()) pending_begin = offset(sentence);
    pending += sentence;
    pending_end = offset(sentence) + sentence.size();
    pending_tokens += tokens;
  }
  flush();
  return pieces;
}

std::string overlap_tail(std::string_view buffer, std::uint64_t chunk_overlap) {
  std::string_view body = buffer;
  if (body.ends_with('\n')) body.remove_suffix(1);
  // Walk lines backwards; only the taken lines and the first refused one are looked at.
  std::uint64_t total = 0;
  std::size_t start = body.size();
  std::size_t line_end = body.size();
  while (true) {
    // Searching from line_end - 1 skips the newline that ended the previous step; the test for 0
    // keeps that subtraction from wrapping.
    std::size_t newline = line_end == 0 ? std::string_view::npos : body.rfind('\n', line_end - 1);
    std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    std::uint64_t tokens = core::token_count(body.substr(line_start, line_end - line_start));
    // While the total is 0 a line is taken whatever its size, so the last line always stays. With
    // an overlap of 20 and lines of 12, 6 and 9 tokens, the last two are kept (15), as the first
    // would make 27.
    if (total != 0 && total + tokens > chunk_overlap) break;
    total += tokens;
    start = line_start;
    if (newline == std::string_view::npos) break;
    line_end = newline;
  }
  std::string tail(body.substr(start));
  tail += '\n';
  return tail;
}

std::vector<Chunk> chunk_document(const loader::Document& document, const config::Config& config,
                                  std::uint64_t& counter) {
  DocumentChunker chunker(document, config, counter);
  for (std::string_view line : core::lines(document.text)) chunker.add_line(line);
  return chunker.finish();
}

}  // namespace korvane::chunker
