// SplinePath: a cubic Hermite spline through 3D points, one tangent per point, in the game heap
// with a 16-bit reference count. Its points are either references to Vec3 records owned elsewhere
// (position mode 0, built by the script natives) or inline Vec3s (mode 1). The geometry is in
// spline_geometry.h.
//
// Stream form (the load stream, little-endian): u32 n, u8 position mode, u8 tangents-computed,
// u8 tangent method, n × 3 f32 positions, then n × 3 f32 tangents when tangents-computed is 0.
// A stream path always keeps its positions inline: a mode-0 stream is read as mode 1, since
// references to the reader's own storage would outlive it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::math {

inline constexpr uint16_t kSplineStepsPerSegment = 32768;

enum class SplinePositionMode : uint8_t { kReferences = 0, kInline = 1 };

enum class SplineTangentMethod : uint32_t { kChords = 0, kUnit = 1, kTensionContinuityBias = 2 };

struct SplinePath {
  core::ShortArray position_refs;  // u32 addresses of Vec3 records (mode 0)
  core::ShortArray positions;      // Vec3 (mode 1)
  core::ShortArray tangents;       // Vec3, one per point
  core::ShortArray lengths;        // f32, one per segment
  orvix::be<uint16_t> steps;       // resolution of a segment's parameter for arc-length sampling
  orvix::be<uint16_t> spare;
  orvix::be<float> total_length;   // kept by the natives that build paths
  orvix::be<uint16_t> reference_count;
  uint8_t tangents_computed;       // 1: derived from the points; 0: supplied
  uint8_t position_mode;           // SplinePositionMode
  orvix::be<uint32_t> tangent_method;  // SplineTangentMethod
  orvix::be<float> tension;
  orvix::be<float> continuity;
  orvix::be<float> bias;
};
static_assert(offsetof(SplinePath, positions) == 8 && offsetof(SplinePath, tangents) == 16 &&
              offsetof(SplinePath, lengths) == 24);
static_assert(offsetof(SplinePath, steps) == 32 && offsetof(SplinePath, total_length) == 36);
static_assert(offsetof(SplinePath, reference_count) == 40 && offsetof(SplinePath, tangents_computed) == 42 &&
              offsetof(SplinePath, position_mode) == 43);
static_assert(offsetof(SplinePath, tangent_method) == 44 && offsetof(SplinePath, bias) == 56);
static_assert(sizeof(SplinePath) == 60);

inline uint32_t SplinePositionRefs(uint32_t path) { return path + offsetof(SplinePath, position_refs); }
inline uint32_t SplinePositions(uint32_t path) { return path + offsetof(SplinePath, positions); }
inline uint32_t SplineTangents(uint32_t path) { return path + offsetof(SplinePath, tangents); }
inline uint32_t SplineLengths(uint32_t path) { return path + offsetof(SplinePath, lengths); }

// Reads one path from the load stream into an existing block, replacing its arrays. A point count
// that the rest of the stream cannot hold (or that an array cannot) reads as no points.
void SplinePathRead(uint32_t path);
// dst takes src's arrays and fields; dst keeps its own tangent method and reference count (the
// count says who holds dst, not src).
void SplinePathCopy(uint32_t dst, uint32_t src);
// Drops one reference; the last frees the arrays and the block.
void SplinePathRelease(uint32_t path);
// Collector relocation of the path's pointers (inside a collection).
void SplinePathRelocate(uint32_t path);

}  // namespace tarn::math
