#include "ranking/top_k.hpp"

#include <algorithm>
#include <numeric>

namespace korvane::ranking {

void select_top(std::span<const std::int32_t> keys, std::size_t keep,
                std::vector<std::uint32_t>& order) {
  const std::size_t count = keys.size();
  keep = std::min(keep, count);
  const auto before = [&](std::uint32_t a, std::uint32_t b) {
    return keys[a] != keys[b] ? keys[a] > keys[b] : a < b;
  };
  constexpr std::size_t k_scan_limit = 64;
  if (keep <= k_scan_limit) {
    // One pass keeping the best so far in order: a later index enters only with a strictly
    // higher key than the last kept one, since on equal keys the earlier one stays ahead.
    order.clear();
    for (std::uint32_t i = 0; i < count && keep > 0; ++i) {
      if (order.size() == keep && keys[i] <= keys[order.back()]) continue;
      if (order.size() == keep) order.pop_back();
      order.insert(std::upper_bound(order.begin(), order.end(), i, before), i);
    }
    return;
  }
  order.resize(count);
  std::iota(order.begin(), order.end(), 0U);
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                    before);
  order.resize(keep);
}

}  // namespace korvane::ranking
