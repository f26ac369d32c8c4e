#include "loader/load_documents.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/error.hpp"
#include "core/fs.hpp"
#include "core/parallel.hpp"
#include "core/progress.hpp"
#include "core/text.hpp"
#include "loader/front_matter.hpp"

namespace korvane::loader {
namespace fs = std::filesystem;
namespace {

bool has_supported_extension(const fs::path& file) {
  // path::extension() already gives "" for ".hidden" names without another dot.
  std::string ext = file.extension().string();
  if (ext.size() < 2) return false;
  std::string name;
  if (!core::ascii_lower_into(std::string_view(ext).substr(1), name)) return false;
  return name == "md" || name == "txt" || name == "html" || name == "json";
}

// Path text as UTF-8, each invalid byte replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  if (core::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();)
    core::append_utf8(out, core::next_code_point(bytes, pos));
  return out;
}

struct Found {
  std::string id;
  fs::path path;
};

[[noreturn]] void throw_walk_error(const fs::path& path, const std::error_code& ec) {
  try {
    core::throw_os_error(ec);
  } catch (...) {
    core::rethrow_with_context("reading documents directory " + path.string());
  }
}

// Regular files with a supported extension below `root`; links below the root are neither
// followed nor kept, entries we have no permission for are skipped. Any other failure ends
// the walk with an error naming the path (a path too long) or the shortage (too many open
// files), so no document goes missing unannounced. One directory is open at a time: the ones
// still to read wait as paths, so the depth of the tree costs no file descriptors.
std::vector<Found> walk(const fs::path& root) {
  std::vector<Found> found;
  const std::string& prefix = root.native();
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    const fs::path dir = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) throw_walk_error(dir, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& path = it->path();
      // The entry keeps the type the directory listing gave, which spares a stat per entry;
      // only where the file system gives none is the file asked.
      std::error_code type_ec;
      const bool link = it->is_symlink(type_ec);
      const bool directory = !type_ec && !link && it->is_directory(type_ec);
      const bool regular = !type_ec && !link && !directory && it->is_regular_file(type_ec);
      if (type_ec == std::errc::permission_denied) continue;
      if (type_ec) throw_walk_error(path, type_ec);
      if (directory) {
        pending.push_back(path);
        continue;
      }
      if (!regular || !has_supported_extension(path)) continue;
      std::string_view relative(path.native());
      relative.remove_prefix(std::min(prefix.size(), relative.size()));
      while (relative.starts_with('/')) relative.remove_prefix(1);
      found.push_back({lossy_utf8(relative), path});
    }
    if (ec) throw_walk_error(dir, ec);
  }
  return found;
}

Document read_document(Found found) {
  std::string text = core::read_text_file(found.path, "reading document " + found.path.string());
  FrontMatter front = split_front_matter(text);
  Document document;
  document.id = std::move(found.id);
  document.path = std::move(found.path);
  document.title = title_of(front.body);
  document.metadata = std::move(front.metadata);
  if (front.body.size() == text.size()) {
    document.text = std::move(text);
  } else {
    document.text = std::string(front.body);
  }
  return document;
}

}  // namespace

std::optional<std::string> title_of(std::string_view body) {
  for (std::string_view line : core::lines(body)) {
    line = core::trim(line);
    if (line.empty()) continue;
    if (line.starts_with('#')) {
      line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));
      line = core::trim(line);
    }
    return std::string(line);
  }
  return std::nullopt;
}

std::vector<Document> load_documents(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) {
    throw core::Error("documents path does not exist: " + path.string());
  }
  if (status.type() != fs::file_type::directory) {
    throw core::Error("documents path is not a directory: " + path.string());
  }
  std::vector<Found> found = walk(path);
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.id < b.id; });
  if (found.empty()) {
    throw core::Error("no supported documents found under " + path.string() +
                      " (supported: .md, .txt, .html, .json)");
  }
  // Read in parallel; the first unreadable file in order is the one reported.
  std::vector<Document> documents(found.size());
  core::Progress progress("loading", found.size(), "documents");
  core::parallel_for(found.size(), [&](std::size_t i) {
    documents[i] = read_document(std::move(found[i]));
    progress.advance();
  });
  return documents;
}

}  // namespace korvane::loader
