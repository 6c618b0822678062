// The geometry of a SplinePath: the cubic Hermite point of a segment, tangents derived from the
// points, segment lengths measured with 128 chords, and the two-level arc-length search (64 coarse
// chords, then 64 fine chords inside the coarse one) that turns a fraction of a segment's length
// into a parameter step. Single precision throughout; fused operations where the game fuses.
//
// Every read stays inside the path's arrays: a point, tangent or length that the path does not
// have reads as zero. A lone point gets a zero tangent; a segment outside the path answers with
// its nearest end point.
#pragma once

#include <array>
#include <cstdint>

#include "game/math/types.h"

namespace tarn::math {

inline constexpr uint32_t kLengthChords = 128;
inline constexpr uint32_t kArcChords = 64;                          // per level of the search
inline constexpr uint32_t kArcFineSteps = kArcChords * kArcChords;  // 4096

// The point at u = index·(1/steps) of the Hermite segment from p0 to p1 with end tangents t0, t1.
void Vec3HermiteAtStep(const Vec3* p0, const Vec3* p1, const Vec3* t0, const Vec3* t1, Vec3* out, float steps,
                       float index);
Vec3f HermiteAtStep(const Vec3f& p0, const Vec3f& p1, const Vec3f& t0, const Vec3f& t1, float steps, float index);

// Point count of the array that the position mode selects, point i and tangent i (zero when the
// path has none), segment length s (zero when not computed).
uint32_t SplinePathPointCount(uint32_t path);
Vec3f SplinePathPoint(uint32_t path, uint32_t i);
Vec3f SplinePathTangent(uint32_t path, uint32_t i);
float SplinePathSegmentLength(uint32_t path, uint32_t s);

void SplinePathComputeLengths(uint32_t path);
// Rebuilds the tangents when the tangents-computed flag is set; a method above 2 leaves none.
void SplinePathComputeTangents(uint32_t path);

// The step index 0 … steps of the point at the fraction s of segment seg's length.
uint16_t SplinePathArcStep(uint32_t path, int32_t seg, float s);
// out = the point of segment seg at the fraction s of its length; out is left as it was for a
// path without points.
void SplinePathPointAt(Vec3* out, uint32_t path, int32_t seg, float s);

// The arc-length search of one segment, keeping the chords it measured, so that many targets on
// the same segment cost a comparison walk each instead of up to 129 Hermite evaluations.
class SplineSegmentArc {
 public:
  SplineSegmentArc(uint32_t path, uint32_t seg);

  struct Step {
    uint16_t index;
    // Neither pass reached the target: every larger target gives the same index.
    bool past_end;
  };
  // The step index of SplinePathArcStep for target = length·s.
  Step Find(float target);
  Vec3f PointAtStep(uint16_t index) const;
  float length() const { return length_; }

 private:
  Vec3f Point(float steps, float index) const { return HermiteAtStep(p0_, p1_, t0_, t1_, steps, index); }
  float CoarseChord(uint32_t j);
  float FineChord(uint32_t coarse, uint32_t k);

  Vec3f p0_, p1_, t0_, t1_;
  float steps_;
  float length_;
  // Chords measured so far, in order, with the point each measurement ended at.
  struct Chords {
    std::array<float, kArcChords> length;  // the first measured are set
    uint32_t measured = 0;
    Vec3f end{};
  };
  Chords coarse_;
  std::array<Chords, kArcChords> fine_;
};

}  // namespace tarn::math
