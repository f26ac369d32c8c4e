#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane::ranking {

// The chunk vectors of an index, laid out so that one query meets all of them in one pass,
// with every cosine exactly that of the plain per-pair loop. The vectors must outlive this,
// except those of slots not in dense_slots(), which are no longer read once it is built.
class VectorColumns {
 public:
  VectorColumns() = default;
  explicit VectorColumns(std::vector<std::span<const float>> vectors);

  // What one query's pass writes, reused between queries.
  struct Work {
    std::vector<float> sqrt_qq_prefix;  // the query's norm over its first n elements, for each n
    std::vector<float> dots;
    std::vector<std::uint32_t> nonzero;
  };

  // The cosine of the query with every slot's vector (over their common length; 0 where a
  // norm is zero or the quotient not finite), in slot order.
  void similarities(std::span<const float> query, Work& work, std::vector<float>& out) const;

  // Slots whose vectors are read per pair, ascending: all others live in the columns.
  const std::vector<std::uint32_t>& dense_slots() const { return dense_slots_; }
  std::span<const float> vector(std::uint32_t slot) const { return vectors_[slot]; }
  std::size_t size() const { return vectors_.size(); }

 private:
  void compute_dots(std::span<const float> query, Work& work) const;
  float similarity(std::uint32_t slot, std::size_t query_size, const Work& work) const;

  std::vector<std::span<const float>> vectors_;
  std::vector<float> sqrt_cc_;  // of the sum of squares over the whole vector, in element order
  std::vector<std::uint8_t> columnar_;
  // The vectors of the most common length with only finite elements, stored dimension-major
  // (element j of every slot side by side, slot s at j * stride_ + s, zero for other slots):
  // zero query elements can then be skipped exactly, and each element is applied to many
  // slots at once. The other slots are in dense_slots_ and take the per-pair loop.
  std::size_t column_dim_ = 0;
  std::size_t stride_ = 0;
  std::vector<float> columns_;
  std::vector<std::uint32_t> dense_slots_;
};

}  // namespace korvane::ranking
