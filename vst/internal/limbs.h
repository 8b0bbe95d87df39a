// Splitting operand bytes into limbs: a point of 72 bits (4 primes) becomes a
// 48-bit and a 24-bit limb, a point of 168 bits (8 primes) three 48-bit limbs
// and a 24-bit one, each in its own 64-bit word, point after point.
#pragma once
#include "support/types.h"

namespace vst {

// Bytes and limbs of one point.
template <int primes> inline constexpr u64 point_bytes = primes == 4 ? 9 : 21;
template <int primes> inline constexpr u64 point_limbs = primes == 4 ? 2 : 4;

// `points` points from `bytes` (any alignment); reads no byte past the last
// point.
template <int primes> void split_points(const u8* bytes, u64 points, u64* limbs);
// 16 points per step from 16-byte aligned `bytes`, `steps` steps; limbs
// 16-byte aligned. The same limbs as split_points.
template <int primes> void split_points_sse(const u8* bytes, u64 steps, u64* limbs);

} // namespace vst
