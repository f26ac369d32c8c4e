#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct csv_parser;

namespace korvane::answer_audit {

// A table named on the command line, readable more than once. A regular file is opened anew
// by each reader; anything else (a pipe, process substitution, a device) can be read only
// once, so the first reader keeps its bytes, and copies of this record share them.
class CsvData {
 public:
  CsvData() : CsvData(std::filesystem::path()) {}
  CsvData(std::filesystem::path path)  // implicit: a path names a table
      : path_(std::move(path)), kept_(std::make_shared<std::optional<std::string>>()) {}
  const std::filesystem::path& path() const { return path_; }

 private:
  friend class CsvReader;
  std::filesystem::path path_;
  std::shared_ptr<std::optional<std::string>> kept_;  // a stream's bytes, once read
};

// Reads a comma-separated table record by record: the first record is the header row,
// fields may be double-quoted, every record has as many fields as the header, and header
// names and cells are trimmed of white space. Blank lines are skipped and a UTF-8 byte-order
// mark before the header is dropped. A regular file is read in blocks, never whole.
class CsvReader {
 public:
  // Opens the table from its start and reads the header row. Errors: "opening CSV data
  // {path}" when the file cannot be opened (or a stream cannot be read), "reading headers
  // from {path}" when the header row cannot be read, and "CSV has no headers" for a table
  // without one.
  explicit CsvReader(const CsvData& data);
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  const std::vector<std::string>& headers() const { return headers_; }

  // Replaces `cells` with the next data record; false at the end of the table. A broken
  // record is the error "reading record from {path}". The views stay valid until the next
  // call: they point into the reader's buffer, so no cell is copied.
  bool next(std::vector<std::string_view>& cells);
  // The same, with each cell copied.
  bool next(std::vector<std::string>& cells);

 private:
  struct Parser;
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  // Reads and parses blocks until a record is complete or the file ends; false at the end.
  bool fill();
  // The fields of the next complete record, raw, taken from the buffer.
  void take_record(std::vector<std::string_view>& fields);
  // Reads the next block of the table into `block`; an empty block at the end.
  void read_block(std::string& block);

  std::filesystem::path path_;
  std::unique_ptr<std::FILE, FileCloser> file_;  // null when reading kept bytes
  std::shared_ptr<const std::optional<std::string>> kept_;
  std::size_t kept_offset_ = 0;
  std::unique_ptr<Parser> parser_;
  std::vector<std::string> headers_;
  std::vector<std::string_view> views_;       // the cells of next(std::vector<std::string>&)
  std::optional<std::string> pending_error_;  // a parse error after the records parsed
  bool at_start_ = true;                      // no byte read yet: a byte-order mark may follow
  bool finished_ = false;
};

// `text` trimmed of white space, without a look at its code points when it starts and ends
// with a printable ASCII byte, as nearly every cell does.
std::string_view trim_cell(std::string_view text);

}  // namespace korvane::answer_audit
