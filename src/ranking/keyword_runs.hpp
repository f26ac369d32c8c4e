#pragma once

#include <cstddef>
#include <string_view>

namespace korvane::ranking {

// Shorter runs are not keywords; the plain scorer and the ranking index read them alike.
inline constexpr std::size_t k_min_keyword_length = 2;

inline bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A maximal ASCII alphanumeric run of a lower-cased text: [begin, end).
struct KeywordRun {
  std::size_t begin;
  std::size_t end;
  std::size_t size() const { return end - begin; }
};

// Calls visit(run) for every maximal ASCII alphanumeric run of `text`, in order; every other
// character, non-ASCII letters included, separates runs.
template <class Visit>
void for_each_keyword_run(std::string_view text, Visit&& visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_ascii_alnum(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_ascii_alnum(text[end])) ++end;
    visit(KeywordRun{i, end});
    i = end;
  }
}

}  // namespace korvane::ranking
