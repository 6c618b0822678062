/*
 * Computes points on a spline path, rebuilds its tangent and length tables, and finds the step
 * that lies at a given fraction of a segment's length. The results build on each other: lengths
 * are measured with the stored tangents, and the arc search scales its target by the stored
 * length. After points change, tangents therefore have to be rebuilt before lengths, and both
 * before a search. Elements are reached through lookups that turn a missing entry into zero.
 */
#include "game/math/curves/spline_geometry.h"

#include <algorithm>
#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/curves/curve_arrays.h"
#include "game/math/curves/spline_path.h"
#include "game/math/float_util.h"

namespace tarn::math {

using core::GuestRef;

namespace {

constexpr float kHalf = 0.5f;

// dx·dx, then + dy·dy and + dz·dz fused, and an exact square root.
float Distance(const Vec3f& a, const Vec3f& b) {
  const Vec3f d = Sub(a, b);
  return std::sqrt(FusedMultiplyAdd(d.z, d.z, FusedMultiplyAdd(d.y, d.y, d.x * d.x)));
}

Vec3f Unit(const Vec3f& v) {
  return Scale(v, 1.0f / std::sqrt(FusedMultiplyAdd(v.z, v.z, FusedMultiplyAdd(v.y, v.y, v.x * v.x))));
}

// Evaluates p0 + t0·u + b·u² + c·u³, which gives p0 at u = 0 and p1 at u = 1. With p0 = 0 and p1 =
// 10 and both tangents 10, b and c are 0 and u = 0.25 gives 2.5.
float HermiteComponent(float p0, float p1, float t0, float t1, float u) {
  const float d = p1 - p0;
  const float b = FusedMultiplyAdd(3.0f, d, -(2.0f * t0)) - t1;
  const float c = FusedNegativeMultiplySubtract(2.0f, d, t0 + t1);
  return FusedMultiplyAdd(u, FusedMultiplyAdd(u, FusedMultiplyAdd(u, c, b), t0), p0);
}

Vec3f VecAt(uint32_t element) { return element != 0 ? Load(GuestRef<Vec3>(element)) : Vec3f{0, 0, 0}; }

// If the array cannot supply a slot, the vector is dropped.
void AppendVec3(uint32_t array, const Vec3f& v) {
  if (const uint32_t slot = ShortArrayEmplace96(array); slot != 0) Store(GuestRef<Vec3>(slot), v);
}

// The step index of a search that ended at fine step position base + fine of 4096.
uint16_t StepIndex(float steps, float reciprocal, uint32_t position) {
  // The reciprocal is 1/64 or 1/4096, to match the scale of position. The result is cut down to a
  // whole step: with 20 steps, position 33 of 64 is 10.3125 and gives 10.
  return uint16_t(TruncateToInt64Saturated(steps * reciprocal * float(position)));
}

// Inner points take the difference of their two neighbours, neither halved nor normalised; end
// points take their single chord. Points at x = 0, 3 and 10 get 3, 10 and 7. Needs n of at least
// 2, since n - 2 would wrap otherwise.
Vec3f ChordTangent(uint32_t path, uint32_t i, uint32_t n) {
  if (i == 0) return Sub(SplinePathPoint(path, 1), SplinePathPoint(path, 0));
  if (i == n - 1) return Sub(SplinePathPoint(path, n - 1), SplinePathPoint(path, n - 2));
  return Sub(SplinePathPoint(path, i + 1), SplinePathPoint(path, i - 1));
}

Vec3f UnitTangent(uint32_t path, uint32_t i, uint32_t n) {
  if (i == 0 || i == n - 1) return Unit(ChordTangent(path, i, n));
  const Vec3f p = SplinePathPoint(path, i);
  // Each chord is normalised before the sum, so a long neighbouring segment does not pull the
  // direction towards itself.
  return Unit(Add(Unit(Sub(p, SplinePathPoint(path, i - 1))), Unit(Sub(SplinePathPoint(path, i + 1), p))));
}

struct TcbWeights {
  float incoming;
  float outgoing;
};

// With tension, continuity and bias all 0, both weights are 0.5 and an inner tangent is the mean
// of its two chords. A tension of 1 makes both weights 0.
TcbWeights Weights(const SplinePath& p) {
  const float t = p.tension, c = p.continuity, b = p.bias;
  return {((1.0f - t) * ((1.0f - c) * (1.0f + b))) * kHalf, ((1.0f - t) * ((1.0f - b) * (1.0f + c))) * kHalf};
}

// The weights apply to inner points only. With weights of 0.5, points at x = 0, 3 and 10 give the
// middle one 0.5·3 + 0.5·7 = 5.
Vec3f TcbTangent(uint32_t path, uint32_t i, uint32_t n, const TcbWeights& w) {
  if (i == 0 || i == n - 1) return ChordTangent(path, i, n);
  const Vec3f p = SplinePathPoint(path, i);
  const Vec3f in = Scale(Sub(p, SplinePathPoint(path, i - 1)), w.incoming);
  const Vec3f out = Sub(SplinePathPoint(path, i + 1), p);
  return {FusedMultiplyAdd(w.outgoing, out.x, in.x), FusedMultiplyAdd(w.outgoing, out.y, in.y),
          FusedMultiplyAdd(w.outgoing, out.z, in.z)};
}

}  // namespace

Vec3f HermiteAtStep(const Vec3f& p0, const Vec3f& p1, const Vec3f& t0, const Vec3f& t1, float steps, float index) {
  const float u = index * (1.0f / steps);
  return {HermiteComponent(p0.x, p1.x, t0.x, t1.x, u), HermiteComponent(p0.y, p1.y, t0.y, t1.y, u),
          HermiteComponent(p0.z, p1.z, t0.z, t1.z, u)};
}

void Vec3HermiteAtStep(const Vec3* p0, const Vec3* p1, const Vec3* t0, const Vec3* t1, Vec3* out, float steps,
                       float index) {
  Store(*out, HermiteAtStep(Load(*p0), Load(*p1), Load(*t0), Load(*t1), steps, index));
}

uint32_t SplinePathPointCount(uint32_t path) {
  const SplinePath& p = GuestRef<SplinePath>(path);
  return p.position_mode != uint8_t(SplinePositionMode::kReferences) ? p.positions.count : p.position_refs.count;
}

Vec3f SplinePathPoint(uint32_t path, uint32_t i) {
  const SplinePath& p = GuestRef<SplinePath>(path);
  if (p.position_mode != uint8_t(SplinePositionMode::kReferences)) {
    return VecAt(ShortArrayElement(SplinePositions(path), i, sizeof(Vec3)));
  }
  // In reference mode the array holds addresses of points, so a point takes two lookups, and an
  // entry of 0 reads as the zero vector.
  const uint32_t ref = ShortArrayElement(SplinePositionRefs(path), i, kShortArray32ElementSize);
  return VecAt(ref != 0 ? uint32_t(GuestRef<orvix::be<uint32_t>>(ref)) : 0);
}

Vec3f SplinePathTangent(uint32_t path, uint32_t i) {
  return VecAt(ShortArrayElement(SplineTangents(path), i, sizeof(Vec3)));
}

float SplinePathSegmentLength(uint32_t path, uint32_t s) {
  const uint32_t element = ShortArrayElement(SplineLengths(path), s, kShortArray32ElementSize);
  return element != 0 ? float(GuestRef<orvix::be<float>>(element)) : 0.0f;
}

void SplinePathComputeLengths(uint32_t path) {
  const uint32_t lengths = SplineLengths(path);
  ShortArrayFree(lengths);
  GuestRef<core::ShortArray>(lengths) = {0, 0, 0};
  const uint32_t n = SplinePathPointCount(path);
  // Written as s + 1 < n because n - 1 would wrap for a path without points. Four points give
  // three lengths.
  for (uint32_t s = 0; s + 1 < n; ++s) {
    const Vec3f p0 = SplinePathPoint(path, s), p1 = SplinePathPoint(path, s + 1);
    const Vec3f t0 = SplinePathTangent(path, s), t1 = SplinePathTangent(path, s + 1);
    Vec3f prev = HermiteAtStep(p0, p1, t0, t1, float(kLengthChords), 0.0f);
    float acc = 0.0f;
    for (uint32_t k = 0; k < kLengthChords; ++k) {
      const Vec3f cur = HermiteAtStep(p0, p1, t0, t1, float(kLengthChords), float(k + 1));
      acc = acc + Distance(cur, prev);
      // Each chord starts where the last one ended, so a segment takes 129 point evaluations for
      // its 128 chords.
      prev = cur;
    }
    ShortArrayAppendFloat(lengths, acc);
  }
}

void SplinePathComputeTangents(uint32_t path) {
  const SplinePath& p = GuestRef<SplinePath>(path);
  // A flag of 0 marks tangents that were supplied with the path, as SplinePathRead stores them,
  // and these must not be replaced.
  if (p.tangents_computed == 0) return;
  const uint32_t tangents = SplineTangents(path);
  ShortArrayFree(tangents);
  GuestRef<core::ShortArray>(tangents) = {0, 0, 0};
  const auto method = SplineTangentMethod(uint32_t(p.tangent_method));
  if (method > SplineTangentMethod::kTensionContinuityBias) return;
  const TcbWeights weights = Weights(p);
  for (uint32_t i = 0; i < SplinePathPointCount(path); ++i) {
    const uint32_t n = SplinePathPointCount(path);
    // The tangent functions need a neighbouring point, so a lone point is handled before they are
    // called.
    if (n < 2) {
      AppendVec3(tangents, {0, 0, 0});
      continue;
    }
    switch (method) {
      case SplineTangentMethod::kChords: AppendVec3(tangents, ChordTangent(path, i, n)); break;
      case SplineTangentMethod::kUnit: AppendVec3(tangents, UnitTangent(path, i, n)); break;
      case SplineTangentMethod::kTensionContinuityBias: AppendVec3(tangents, TcbTangent(path, i, n, weights)); break;
    }
  }
}

// Copies the end points and tangents, so later changes to the path do not reach this object. The
// length is the stored one, measured with 128 chords, and can differ slightly from the sum of the
// chords measured here.
SplineSegmentArc::SplineSegmentArc(uint32_t path, uint32_t seg)
    : p0_(SplinePathPoint(path, seg)),
      p1_(SplinePathPoint(path, seg + 1)),
      t0_(SplinePathTangent(path, seg)),
      t1_(SplinePathTangent(path, seg + 1)),
      steps_(float(uint16_t(GuestRef<SplinePath>(path).steps))),
      length_(seg + 1 < SplinePathPointCount(path) ? SplinePathSegmentLength(path, seg) : 0.0f) {}

// Measures chords only as far as they are asked for, and in order, because each one starts at the
// end point kept from the one before. The first measured entries of length are the valid ones.
float SplineSegmentArc::CoarseChord(uint32_t j) {
  Chords& c = coarse_;
  if (c.measured == 0) c.end = p0_;
  while (c.measured <= j) {
    const Vec3f cur = Point(float(kArcChords), float(c.measured + 1));
    c.length[c.measured++] = Distance(cur, c.end);
    c.end = cur;
  }
  return c.length[j];
}

float SplineSegmentArc::FineChord(uint32_t coarse, uint32_t k) {
  Chords& c = fine_[coarse];
  // Coarse chord number coarse begins at this fine position. For coarse = 3 and k = 5, the chord
  // runs from 197/4096 to 198/4096 of the segment.
  const uint32_t base = coarse * kArcChords;
  if (c.measured == 0) c.end = Point(float(kArcFineSteps), float(base));
  while (c.measured <= k) {
    const Vec3f cur = Point(float(kArcFineSteps), float(base + c.measured + 1));
    c.length[c.measured++] = Distance(cur, c.end);
    c.end = cur;
  }
  return c.length[k];
}

// Walks the coarse chords to the one that contains the target, then walks the fine chords inside
// it. A target within coarse chord 10 and fine chord 7 is at position 647 of 4096, which is step 3
// of 20.
SplineSegmentArc::Step SplineSegmentArc::Find(float target) {
  float acc = 0.0f;
  uint32_t coarse = kArcChords - 1;
  bool reached = false;
  for (uint32_t j = 0; j < kArcChords; ++j) {
    const float next = acc + CoarseChord(j);
    if (target <= next) {
      if (target == next) return {StepIndex(steps_, 1.0f / float(kArcChords), j + 1), false};
      // acc is left at the length before this chord, because the fine pass adds up from the
      // chord's start.
      coarse = j;
      reached = true;
      break;
    }
    acc = next;
  }
  const uint32_t base = coarse * kArcChords;
  for (uint32_t k = 0; k < kArcChords; ++k) {
    acc = acc + FineChord(coarse, k);
    if (target <= acc) {
      // An exact hit belongs to the end of the fine chord; anything short of it takes the chord's
      // start, so the step is rounded down.
      const uint32_t fine = target == acc ? k + 1 : k;
      return {StepIndex(steps_, 1.0f / float(kArcFineSteps), base + fine), false};
    }
  }
  // Even after the coarse pass has reached the target, rounding can leave the fine sum just below
  // it. past_end is therefore set only if the coarse pass fell short as well.
  return {StepIndex(steps_, 1.0f / float(kArcFineSteps), base + kArcChords - 1), !reached};
}

Vec3f SplineSegmentArc::PointAtStep(uint16_t index) const { return Point(steps_, float(index)); }

uint16_t SplinePathArcStep(uint32_t path, int32_t seg, float s) {
  // The sign is tested before the cast, which would turn a negative segment into a large index.
  if (seg < 0 || uint32_t(seg) + 1 >= SplinePathPointCount(path)) return 0;
  SplineSegmentArc arc(path, uint32_t(seg));
  return arc.Find(arc.length() * s).index;
}

void SplinePathPointAt(Vec3* out, uint32_t path, int32_t seg, float s) {
  const uint32_t n = SplinePathPointCount(path);
  if (n == 0) return;
  if (seg < 0) {
    Store(*out, SplinePathPoint(path, 0));
    return;
  }
  if (uint32_t(seg) + 1 >= n) {
    Store(*out, SplinePathPoint(path, std::min<uint32_t>(uint32_t(seg), n - 1)));
    return;
  }
  SplineSegmentArc arc(path, uint32_t(seg));
  // The point lies on a whole step, not at the exact fraction: index 3 of 20 steps means u = 0.15.
  Store(*out, arc.PointAtStep(arc.Find(arc.length() * s).index));
}

}  // namespace tarn::math
