#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane::ranking {

// Sets `order` to the `keep` best indexes of `keys` (at most all of them): highest key first,
// equal keys in index order, as a stable sort by descending key would give.
void select_top(std::span<const std::int32_t> keys, std::size_t keep,
                std::vector<std::uint32_t>& order);

}  // namespace korvane::ranking
