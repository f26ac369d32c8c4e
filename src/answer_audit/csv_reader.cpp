#include "answer_audit/csv_reader.hpp"

#include <csv.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/text.hpp"

namespace korvane::answer_audit {

namespace {

constexpr std::size_t k_block_size = 1 << 16;
constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

// The errno of opening a file, 0 when it is open on something readable: fopen accepts a
// directory, which would only fail later, under the wrong context.
int opening_error(std::FILE* file) {
  if (file == nullptr) return errno;
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? EISDIR : 0;
}

// Reads a stream to its end into `kept`; the errno of a failed read, else 0.
int keep_stream(std::FILE* stream, std::optional<std::string>& kept) {
  std::string bytes;
  std::string block(k_block_size, '\0');
  while (const std::size_t size = std::fread(block.data(), 1, block.size(), stream)) {
    bytes.append(block, 0, size);
  }
  if (std::ferror(stream) != 0) return errno != 0 ? errno : EIO;
  kept = std::move(bytes);
  return 0;
}

}  // namespace

// libcsv pushes fields and record ends through C callbacks, which must not throw: they only
// collect raw fields here, and the reader checks them once csv_parse has returned. Fields go
// into one buffer, so a record costs no allocation once the buffer has grown.
struct CsvReader::Parser {
  csv_parser state{};
  std::string bytes;  // the fields of the parsed records, with the commas of plain lines
  struct Span {
    std::size_t start;
    std::size_t end;
  };
  std::vector<Span> fields;              // where each field lies in `bytes`
  std::vector<std::size_t> record_ends;  // where each complete record ends in `fields`
  std::size_t next_record = 0;           // the first record not taken yet
  std::vector<std::size_t> commas;       // where the commas of a plain line stand
  bool out_of_memory = false;

  // Strict quoting: a stray quote inside a field, text after a closing quote and a quoted
  // field left open at the end of the file are errors rather than guesses.
  Parser() {
    if (csv_init(&state, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
  }
  ~Parser() { csv_free(&state); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool has_record() const { return next_record < record_ends.size(); }

  // Parses `input`, the next bytes of the table; false on a parse error. A line that starts a
  // record and holds no quote, no carriage return but at its end, and not only blanks (a
  // comma counts), is cut at its commas here: libcsv gives the same fields bar the blanks at their
  // edges, which the reader trims anyway, at several times the cost. Everything else goes through
  // libcsv.
  bool parse(std::string_view input) {
    constexpr int k_row_not_begun = 0;  // libcsv's state between records
    while (!input.empty()) {
      const auto* newline = static_cast<const char*>(std::memchr(input.data(), '\n', input.size()));
      const std::size_t size =
          newline == nullptr ? input.size() : static_cast<std::size_t>(newline - input.data()) + 1;
      std::string_view line = input.substr(0, newline == nullptr ? size : size - 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (newline == nullptr || state.pstate != k_row_not_begun || !add_plain_record(line)) {
        if (csv_parse(&state, input.data(), size, on_field, on_record_end, this) != size) {
          return false;
        }
      }
      input.remove_prefix(size);
    }
    return true;
  }

  // Adds `line` as a record when it is plain; false, adding nothing, when it is not.
  bool add_plain_record(std::string_view line) {
    if (std::memchr(line.data(), '"', line.size()) != nullptr ||
        std::memchr(line.data(), '\r', line.size()) != nullptr) {
      return false;
    }
    commas.clear();
    for (std::size_t at = 0; at < line.size(); ++at) {
      if (line[at] == ',') commas.push_back(at);
    }
    if (commas.empty() && line.find_first_not_of(" \t") == std::string_view::npos) return false;
    try {
      // One copy of the whole line; its fields are the spans between the commas.
      const std::size_t offset = bytes.size();
      bytes.append(line);
      std::size_t start = offset;
      for (const std::size_t comma : commas) {
        fields.push_back({start, offset + comma});
        start = offset + comma + 1;
      }
      fields.push_back({start, bytes.size()});
      record_ends.push_back(fields.size());
    } catch (...) {
      out_of_memory = true;
    }
    return true;
  }

  // Drops the records already taken, keeping the fields of a record still open.
  void drop_taken() {
    const std::size_t taken = record_ends.empty() ? 0 : record_ends.back();
    const std::size_t taken_bytes = taken == 0 ? 0 : fields[taken - 1].end;
    bytes.erase(0, taken_bytes);
    fields.erase(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(taken));
    for (Span& field : fields) {
      field.start -= taken_bytes;
      field.end -= taken_bytes;
    }
    record_ends.clear();
    next_record = 0;
  }

  static void on_field(void* text, std::size_t size, void* data) {
    auto* self = static_cast<Parser*>(data);
    try {
      const std::size_t start = self->bytes.size();
      if (text != nullptr) self->bytes.append(static_cast<const char*>(text), size);
      self->fields.push_back({start, self->bytes.size()});
    } catch (...) {
      self->out_of_memory = true;
    }
  }

  static void on_record_end(int /*terminator*/, void* data) {
    auto* self = static_cast<Parser*>(data);
    try {
      self->record_ends.push_back(self->fields.size());
    } catch (...) {
      self->out_of_memory = true;
    }
  }
};

CsvReader::CsvReader(const CsvData& data)
    : path_(data.path()), kept_(data.kept_), parser_(std::make_unique<Parser>()) {
  if (!kept_->has_value()) {
    file_.reset(std::fopen(path_.c_str(), "rb"));
    int open_error = opening_error(file_.get());
    struct stat info {};
    if (open_error == 0 && ::fstat(::fileno(file_.get()), &info) == 0 && !S_ISREG(info.st_mode)) {
      open_error = keep_stream(file_.get(), *data.kept_);
      file_.reset();
    }
    if (open_error != 0) {
      core::with_context("opening CSV data " + path_.string(),
                         [&] { core::throw_os_error(open_error); });
    }
  }
  const bool has_header =
      core::with_context("reading headers from " + path_.string(), [&] { return fill(); });
  if (!has_header) throw core::Error("CSV has no headers");
  take_record(views_);
  headers_.assign(views_.begin(), views_.end());
  core::with_context("reading headers from " + path_.string(), [&] {
    for (std::string& name : headers_) {
      if (!core::is_valid_utf8(name)) throw core::Error("invalid UTF-8 in the header row");
      name = std::string(core::trim(name));
    }
  });
}

CsvReader::~CsvReader() = default;

bool CsvReader::fill() {
  if (parser_->has_record()) return true;
  parser_->drop_taken();
  std::string block;
  while (!parser_->has_record()) {
    // A parse error belongs to the record it breaks, after the records completed before it.
    if (pending_error_) throw core::Error(*pending_error_);
    if (finished_) return false;
    read_block(block);
    const std::size_t size = block.size();
    if (size == 0) {
      finished_ = true;
      if (csv_fini(&parser_->state, Parser::on_field, Parser::on_record_end, parser_.get()) != 0) {
        pending_error_ = csv_strerror(csv_error(&parser_->state));
      }
    } else {
      std::string_view bytes(block.data(), size);
      if (at_start_ && bytes.starts_with(k_byte_order_mark)) {
        bytes.remove_prefix(k_byte_order_mark.size());
      }
      at_start_ = false;
      if (!parser_->parse(bytes)) {
        pending_error_ = csv_strerror(csv_error(&parser_->state));
        finished_ = true;
      }
    }
    if (parser_->out_of_memory) throw std::bad_alloc();
  }
  return true;
}

void CsvReader::read_block(std::string& block) {
  if (!file_) {
    const std::string& kept = **kept_;
    const std::size_t size = std::min(k_block_size, kept.size() - kept_offset_);
    block.assign(kept, kept_offset_, size);
    kept_offset_ += size;
    return;
  }
  block.resize(k_block_size);
  const std::size_t size = std::fread(block.data(), 1, block.size(), file_.get());
  if (size == 0 && std::ferror(file_.get()) != 0) core::throw_os_error(errno);
  block.resize(size);
}

void CsvReader::take_record(std::vector<std::string_view>& fields) {
  Parser& parser = *parser_;
  const std::size_t record = parser.next_record++;
  const std::size_t first = record == 0 ? 0 : parser.record_ends[record - 1];
  const std::size_t last = parser.record_ends[record];
  fields.clear();
  for (std::size_t field = first; field < last; ++field) {
    const Parser::Span span = parser.fields[field];
    fields.emplace_back(parser.bytes.data() + span.start, span.end - span.start);
  }
}

namespace {

bool is_ascii(std::string_view text) {
  unsigned char bits = 0;
  for (const char c : text) bits |= static_cast<unsigned char>(c);
  return bits < 0x80;
}

}  // namespace

std::string_view trim_cell(std::string_view text) {
  if (!text.empty()) {
    // Bytes from 0x21 to 0x7F are ASCII and no white space.
    const auto first = static_cast<unsigned char>(text.front());
    const auto last = static_cast<unsigned char>(text.back());
    if (first > 0x20 && first < 0x80 && last > 0x20 && last < 0x80) return text;
  }
  return core::trim(text);
}

bool CsvReader::next(std::vector<std::string_view>& cells) {
  // The context is spelled out only on failure: this runs once per record.
  try {
    if (!fill()) return false;
    take_record(cells);
    if (cells.size() != headers_.size()) {
      throw core::Error(fmt::format("found record with {} fields, but the header has {} fields",
                                    cells.size(), headers_.size()));
    }
    for (std::string_view& cell : cells) {
      if (!is_ascii(cell) && !core::is_valid_utf8(cell)) {
        throw core::Error("invalid UTF-8 in a record");
      }
      cell = trim_cell(cell);
    }
    return true;
  } catch (...) {
    core::rethrow_with_context("reading record from " + path_.string());
  }
}

bool CsvReader::next(std::vector<std::string>& cells) {
  if (!next(views_)) return false;
  cells.assign(views_.begin(), views_.end());
  return true;
}

}  // namespace korvane::answer_audit
