#include "ranking/vector_columns.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/lanes.hpp"
#include "core/parallel.hpp"
#include "ranking/score_formula.hpp"

namespace korvane::ranking {

using core::FloatLanes;
using core::k_lanes;

VectorColumns::VectorColumns(std::vector<std::span<const float>> vectors)
    : vectors_(std::move(vectors)) {
  const std::size_t count = vectors_.size();
  sqrt_cc_.resize(count);
  core::parallel_for(count, [&](std::size_t slot) {
    float cc = 0.0F;
    for (float c : vectors_[slot]) cc += c * c;
    sqrt_cc_[slot] = std::sqrt(cc);
  });

  std::unordered_map<std::size_t, std::size_t> lengths;
  std::size_t most = 0;
  for (const std::span<const float> v : vectors_) {
    const std::size_t seen = ++lengths[v.size()];
    if (seen > most || (seen == most && v.size() > column_dim_)) {
      most = seen;
      column_dim_ = v.size();
    }
  }
  stride_ = (count + k_lanes - 1) / k_lanes * k_lanes;
  columns_.assign(column_dim_ * stride_, 0.0F);
  columnar_.assign(count, 0);
  core::parallel_for(count, [&](std::size_t slot) {
    const std::span<const float> v = vectors_[slot];
    const bool finite = std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
    if (v.size() != column_dim_ || !finite) return;
    for (std::size_t j = 0; j < column_dim_; ++j) columns_[j * stride_ + slot] = v[j];
    columnar_[slot] = 1;
  });
  for (std::uint32_t slot = 0; slot < count; ++slot) {
    if (columnar_[slot] == 0) dense_slots_.push_back(slot);
  }
}

// The dot products of the query with every vector, each accumulated over the common length in
// element order. A sum starting at +0 never becomes -0, so adding q*c = ±0 for a zero query
// element and a finite chunk element leaves it unchanged: the column slots skip those
// elements. Each remaining element is applied to a block of slots at a time (one lane per
// slot, the same operations in the same order as the per-pair loop).
void VectorColumns::compute_dots(std::span<const float> query, Work& work) const {
  work.dots.assign(stride_, 0.0F);
  const std::size_t n = std::min(query.size(), column_dim_);
  work.nonzero.clear();
  for (std::size_t j = 0; j < n; ++j) {
    if (query[j] != 0.0F) work.nonzero.push_back(static_cast<std::uint32_t>(j));  // NaN included
  }
  constexpr std::size_t k_block = 2048;
  float* dots = work.dots.data();
  for (std::size_t begin = 0; begin < stride_; begin += k_block) {
    const std::size_t end = std::min(stride_, begin + k_block);
    for (std::uint32_t j : work.nonzero) {
      const float q = query[j];
      const float* column = columns_.data() + j * stride_;
      for (std::size_t s = begin; s < end; s += k_lanes) {
        core::store_lanes(dots + s, core::load_lanes(dots + s) + q * core::load_lanes(column + s));
      }
    }
  }
  for (const std::uint32_t slot : dense_slots_) {
    const std::span<const float> chunk = vectors_[slot];
    const std::size_t common = std::min(query.size(), chunk.size());
    float dot = 0.0F;
    for (std::size_t i = 0; i < common; ++i) dot += query[i] * chunk[i];
    dots[slot] = dot;
  }
}

// One slot's cosine from its dot product, with the chunk's sum of squares taken from the
// index when the whole chunk vector takes part (the same sum in the same order).
float VectorColumns::similarity(std::uint32_t slot, std::size_t query_size,
                                const Work& work) const {
  const std::span<const float> chunk = vectors_[slot];
  const std::size_t n = std::min(query_size, chunk.size());
  if (n == 0) return 0.0F;
  float sqrt_cc = sqrt_cc_[slot];
  if (n < chunk.size()) {
    float cc = 0.0F;
    if (columnar_[slot] != 0) {
      for (std::size_t i = 0; i < n; ++i) {
        const float c = columns_[i * stride_ + slot];
        cc += c * c;
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) cc += chunk[i] * chunk[i];
    }
    sqrt_cc = std::sqrt(cc);
  }
  return cosine_from_parts(work.dots[slot], sqrt_cc, work.sqrt_qq_prefix[n]);
}

// A column slot compares its whole vector whenever the query is at least as long, so those
// take one norm of the query and eight at a time, with the same operations in the same order
// as one by one. A zero norm on either side then makes the quotient infinite or NaN, which
// cosine_from_parts turns into similarity's 0.
void VectorColumns::similarities(std::span<const float> query, Work& work,
                                 std::vector<float>& out) const {
  float qq = 0.0F;
  work.sqrt_qq_prefix.assign(query.size() + 1, 0.0F);
  for (std::size_t i = 0; i < query.size(); ++i) {
    qq = qq + query[i] * query[i];
    work.sqrt_qq_prefix[i + 1] = std::sqrt(qq);
  }
  compute_dots(query, work);

  const std::size_t count = vectors_.size();
  out.resize(count);
  std::uint32_t slot = 0;
  if (column_dim_ > 0 && query.size() >= column_dim_) {
    const FloatLanes sqrt_qq = FloatLanes{} + work.sqrt_qq_prefix[column_dim_];
    for (; slot + k_lanes <= count; slot += k_lanes) {
      const FloatLanes dots = core::load_lanes(work.dots.data() + slot);
      const FloatLanes sqrt_cc = core::load_lanes(sqrt_cc_.data() + slot);
      core::store_lanes(out.data() + slot, cosine_from_parts(dots, sqrt_cc, sqrt_qq));
    }
    for (const std::uint32_t dense : dense_slots_) {
      if (dense < slot) out[dense] = similarity(dense, query.size(), work);
    }
  }
  for (; slot < count; ++slot) out[slot] = similarity(slot, query.size(), work);
}

}  // namespace korvane::ranking
