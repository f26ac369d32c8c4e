#include "answer_audit/csv_reader.hpp"

#include <csv.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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
// collect raw fields here, and the reader checks them once csv_parse has returned.
struct CsvReader::Parser {
  csv_parser state{};
  std::vector<std::string> record;
  std::deque<std::vector<std::string>>* done = nullptr;
  bool out_of_memory = false;

  // Strict quoting: a stray quote inside a field, text after a closing quote and a quoted
  // field left open at the end of the file are errors rather than guesses.
  Parser() {
    if (csv_init(&state, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
  }
  ~Parser() { csv_free(&state); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  static void on_field(void* text, std::size_t size, void* data) {
    auto* self = static_cast<Parser*>(data);
    try {
      self->record.emplace_back(text == nullptr ? "" : static_cast<const char*>(text), size);
    } catch (...) {
      self->out_of_memory = true;
    }
  }

  static void on_record_end(int /*terminator*/, void* data) {
    auto* self = static_cast<Parser*>(data);
    try {
      self->done->push_back(std::move(self->record));
      self->record.clear();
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
  parser_->done = &ready_;

  const bool has_header =
      core::with_context("reading headers from " + path_.string(), [&] { return fill(); });
  if (!has_header) throw core::Error("CSV has no headers");
  headers_ = std::move(ready_.front());
  ready_.pop_front();
  core::with_context("reading headers from " + path_.string(), [&] {
    for (std::string& name : headers_) {
      if (!core::is_valid_utf8(name)) throw core::Error("invalid UTF-8 in the header row");
      name = std::string(core::trim(name));
    }
  });
}

CsvReader::~CsvReader() = default;

bool CsvReader::fill() {
  std::string block;
  while (ready_.empty()) {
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
      if (csv_parse(&parser_->state, bytes.data(), bytes.size(), Parser::on_field,
                    Parser::on_record_end, parser_.get()) != bytes.size()) {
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

bool CsvReader::next(std::vector<std::string>& cells) {
  // The context is spelled out only on failure: this runs once per record.
  try {
    if (!fill()) return false;
    cells = std::move(ready_.front());
    ready_.pop_front();
    if (cells.size() != headers_.size()) {
      throw core::Error(fmt::format("found record with {} fields, but the header has {} fields",
                                    cells.size(), headers_.size()));
    }
    for (std::string& cell : cells) {
      if (!core::is_valid_utf8(cell)) throw core::Error("invalid UTF-8 in a record");
      const std::string_view trimmed = core::trim(cell);
      if (trimmed.size() != cell.size()) cell = std::string(trimmed);
    }
    return true;
  } catch (...) {
    core::rethrow_with_context("reading record from " + path_.string());
  }
}

}  // namespace korvane::answer_audit
