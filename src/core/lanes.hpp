#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvane::core {

// Eight floats added and multiplied lane by lane with the usual rounding: kernels vectorise
// across items (lane i holds item i), so every item keeps its own order of operations and its
// result is the one a plain loop gives. Lanes are passed by value to inline code only.
inline constexpr std::size_t k_lanes = 8;
using FloatLanes = float __attribute__((vector_size(k_lanes * sizeof(float))));
using IntLanes = std::int32_t __attribute__((vector_size(k_lanes * sizeof(float))));

inline FloatLanes load_lanes(const float* from) {
  FloatLanes lanes;
  std::memcpy(&lanes, from, sizeof lanes);
  return lanes;
}

inline void store_lanes(float* to, FloatLanes lanes) { std::memcpy(to, &lanes, sizeof lanes); }

inline void store_lanes(std::int32_t* to, IntLanes lanes) { std::memcpy(to, &lanes, sizeof lanes); }

// Signed integers whose order is the IEEE total order of the floats (-0 below +0), one float's
// or lane by lane: sorting by them needs no float comparison.
inline std::int32_t total_order_key(float value) {
  auto bits = std::bit_cast<std::int32_t>(value);
  return bits ^ ((bits >> 31) & 0x7fffffff);
}

inline IntLanes total_order_keys(FloatLanes values) {
  IntLanes bits;
  std::memcpy(&bits, &values, sizeof bits);
  return bits ^ ((bits >> 31) & 0x7fffffff);
}

}  // namespace korvane::core
