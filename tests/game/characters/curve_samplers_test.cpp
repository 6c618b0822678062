// The samplers on tool-written tracks: the held and special cases of each kind (last keys, time
// 0, linear and flat Hermite pairs, smooth tangents at the first key, opposite and negated
// rotations, outputs left alone), per-frame reads held to the last frame, cursors with no key, and
// agreement with a double-precision evaluation of the same curves on random valid tracks.
#include "game/characters/playback/curve_samplers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "game/characters/playback/key_stream.h"
#include "tests/game/characters/track_test_support.h"

namespace tarn::characters {
namespace {

using tools::TrackData;
using tools::TrackQuat;
using TM = TangentMode;

// Samples tracks written by the tools helpers and compares the results with worked values or with
// a double-precision reference. Load places a track in guest memory; CurveSampleA, B and C then
// read a scalar, a vector or a rotation at a cursor and a time. The cursor is a byte offset into
// the keys, so a test has to pass the offset of the right key itself. Vector and rotation outputs
// are filled with kSentinel first, which tells a sampler that wrote nothing from one that wrote
// zero. The random tests pick the key with KeyAt and get their expected values from the Ref
// functions.
constexpr float kSentinel = 123.0f;

class CurveSamplersTest : public test::TrackTest {
 protected:
  // Fills the output before handing it out, so a later check for kSentinel proves that the sampler
  // left it alone.
  math::Vec3* Vec() {
    math::Vec3* v = Out<math::Vec3>();
    v->x = v->y = v->z = kSentinel;
    return v;
  }
  math::Quat* Quat() {
    math::Quat* q = Out<math::Quat>();
    q->x = q->y = q->z = q->w = kSentinel;
    return q;
  }
  // Copies the stored components into plain floats so that they can be compared by index.
  static std::array<float, 4> Of(const math::Quat* q) { return {q->x, q->y, q->z, q->w}; }
};

// The cursor picks the key and the time only places the sample relative to it. On the linear track
// cursor 8 is the key on frame 10, so time 15 gives 3 + 0.5 × (-5 - 3) = -1. Cursor 0 at time -5
// runs the first pair backwards, 1 - 0.5 × 2 = 0, while the last key holds its value on both
// sides.
TEST_F(CurveSamplersTest, ScalarKindsHoldTheirKeysWhereThePartsSay) {
  const uint32_t linear = Load(tools::LinearScalarTrack({{0, 1}, {10, 3}, {20, -5}}));
  // No key stores a tangent, so each takes 7 bytes and cursor 14 is the third. Time 0 still has to
  // return the first key's 4, whatever the cursor says.
  const uint32_t hermite = Load(tools::HermiteTrack({{0, 4, TM::kLinear, TM::kLinear}, {10, 6}, {30, 1}}));
  // The frame is the time cut to an integer and wrapped to 16 bits. 65537.5 becomes frame 1 plus
  // 0.5, giving 15; 70000 becomes 4464, past the track, so the last frame holds. -0.5 cuts to
  // frame 0 with a fraction of -0.5, giving -5, but -1.5 cuts to -1, which wraps to 65535 and
  // holds 30.
  const uint32_t dense = Load(tools::DenseScalarTrack({0, 10, 20, 30}));
  struct Case {
    const char* name;
    uint32_t track;
    uint16_t cursor;
    float time;
    float expected;
  };
  const Case cases[] = {
      {"linear between keys", linear, 8, 15, -1},
      {"linear on its last key, late", linear, 16, 100, -5},
      {"linear on its last key, early", linear, 16, -3, -5},
      {"linear before its key extrapolates", linear, 0, -5, 0},
      {"hermite at time 0 reads the first key", hermite, 14, 0, 4},
      {"hermite on its last key", hermite, 14, 40, 1},
      {"dense between frames", dense, 0, 1.25f, 12.5f},
      {"dense on its last frame", dense, 0, 3, 30},
      {"dense past its last frame holds it", dense, 0, 3.5f, 30},
      {"dense far past: wrapped, then held", dense, 0, 70000.5f, 30},
      {"dense wraps modulo 65536", dense, 0, 65537.5f, 15},
      {"dense at -0.5 extrapolates frame 0 to 1", dense, 0, -0.5f, -5},
      {"dense at -1.5 wraps to the last frame", dense, 0, -1.5f, 30},
      {"const", Load(tools::ConstScalarTrack(7.5f)), 0, 99, 7.5f},
      {"vector kinds give 0", Load(tools::ConstVector3Track({1, 2, 3})), 0, 0, 0},
      {"an inert kind gives 0", Load({14, std::vector<uint8_t>(8, 0x40)}), 0, 1, 0},
      {"a cursor with no key gives 0", linear, 24, 1, 0},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(CurveSampleA(c.track, c.cursor, c.time), c.expected) << c.name;
}

// A pair is governed by the out mode of its first key and the in mode of its second; the other two
// modes matter only to the neighbouring pairs. Two linear modes give a straight line, and other
// combinations go through the cubic.
TEST_F(CurveSamplersTest, HermitePairsFollowTheirTangentModes) {
  struct Case {
    std::string name;
    TrackData body;
    uint16_t cursor;
    float time;
    double expected;
  };
  // The cubic with both tangents 0, written out for a pair from 2 to 8. A quarter of the way it
  // gives 2 + 6 × 0.15625 = 2.9375, where a line would give 3.5.
  auto flat = [](double u) { return 2 + 6 * (3 * u * u - 2 * u * u * u); };
  // Smooth out-tangent of the second key (frame 4): (y2 - y0) / (t2 - t0) = (5 - 1) / 8 with a
  // previous key, the plain slope on the first key.
  auto cubic = [](double y0, double D, double m0, double m1, double u) {
    // D is the value difference, and m0 and m1 are the tangents at the two ends. They go in per
    // frame, not multiplied by the length of the pair: a slope of 0.5 over 4 frames enters as 0.5.
    // At u = 1 the tangents cancel and y0 + D remains, so the curve still meets the second key.
    return y0 + u * (m0 + u * ((3 * D - 2 * m0 - m1) + u * (m0 + m1 - 2 * D)));
  };
  // Cursor 7 is the second key as long as the first stores no tangent. In the case that spans both
  // neighbours, time 6 lies halfway between frames 4 and 8, and the out tangent is (9 - 1) / 8 =
  // 1.
  const std::vector<Case> cases = {
      {"linear pair", tools::HermiteTrack({{0, 2, TM::kFlat, TM::kLinear}, {8, 8, TM::kLinear, TM::kFlat}}), 0, 2,
       2 + 6 * 0.25},
      {"flat pair", tools::HermiteTrack({{0, 2, TM::kFlat, TM::kFlat}, {8, 8, TM::kFlat, TM::kFlat}}), 0, 2,
       flat(0.25)},
      {"flat pair, three quarters", tools::HermiteTrack({{0, 2, TM::kFlat, TM::kFlat}, {8, 8, TM::kFlat, TM::kFlat}}),
       0, 6, flat(0.75)},
      {"smooth out on the first key uses the slope",
       tools::HermiteTrack({{0, 1, TM::kFlat, TM::kSmooth}, {4, 3, TM::kFlat, TM::kFlat}, {8, 5}}), 0, 1,
       cubic(1, 2, 0.5, 0, 0.25)},
      {"smooth out after a key spans both neighbours",
       tools::HermiteTrack(
           {{0, 1, TM::kFlat, TM::kFlat}, {4, 3, TM::kFlat, TM::kSmooth}, {8, 9, TM::kFlat, TM::kFlat}}),
       7, 6, cubic(3, 6, (9.0 - 1) / 8, 0, 0.5)},
      {"smooth in with a next key",
       tools::HermiteTrack({{0, 1, TM::kFlat, TM::kFlat}, {4, 3, TM::kSmooth, TM::kFlat}, {8, 9}}), 0, 2,
       cubic(1, 2, 0, (9.0 - 1) / 8, 0.5)},
      {"smooth in on the last key takes the negated slope",
       tools::HermiteTrack({{0, 1, TM::kFlat, TM::kFlat}, {4, 3, TM::kSmooth, TM::kFlat}}), 0, 2,
       cubic(1, 2, 0, -0.5, 0.5)},
      {"linear out against flat in",
       tools::HermiteTrack({{0, 1, TM::kFlat, TM::kLinear}, {4, 3, TM::kFlat, TM::kFlat}}), 0, 3,
       cubic(1, 2, 0.5, 0, 0.75)},
      {"stored tangents as stored",
       tools::HermiteTrack({{0, 1, TM::kFlat, TM::kStored, 0, 3}, {4, 3, TM::kStored, TM::kFlat, -2}}), 0, 1,
       cubic(1, 2, 3, -2, 0.25)},
  };
  for (const Case& c : cases) {
    const uint32_t track = Load(c.body);
    // A badly formed track would make the sample below meaningless, so the test stops here if the
    // layout is not accepted.
    ASSERT_TRUE(KeyStreamValidate(track)) << c.name;
    EXPECT_NEAR(CurveSampleA(track, c.cursor, c.time), c.expected, 1e-5) << c.name;
  }
}

// Keys with a vector take 16 bytes, so cursor 16 is the second. Time 3 is a quarter of the way
// from frame 2 to frame 6, giving (1, -2, 0.5). These values are exact in binary, which allows
// equality checks.
TEST_F(CurveSamplersTest, VectorKindsWriteOnlyWhatTheyHandle) {
  const uint32_t linear = Load(tools::LinearVector3Track({{2, {0, 0, 0}}, {6, {4, -8, 2}}}));
  math::Vec3* v = Vec();
  CurveSampleB(linear, 0, 3, v);
  EXPECT_EQ(math::Load(*v).x, 1.0f);
  EXPECT_EQ(math::Load(*v).y, -2.0f);
  EXPECT_EQ(math::Load(*v).z, 0.5f);
  CurveSampleB(linear, 16, -40, v);
  EXPECT_EQ(math::Load(*v).y, -8.0f) << "held on the last key";

  const uint32_t dense = Load(tools::DenseVector3Track({{0, 0, 0}, {2, 4, 6}}));
  CurveSampleB(dense, 0, 0.5f, v);
  EXPECT_EQ(math::Load(*v).z, 3.0f);
  CurveSampleB(dense, 0, 1.75f, v);
  EXPECT_EQ(math::Load(*v).y, 4.0f) << "frame 2 does not exist: the last frame holds";
  CurveSampleB(Load(tools::ConstVector3Track({7, 8, 9})), 0, 5, v);
  EXPECT_EQ(math::Load(*v).x, 7.0f);

  // Scalar, rotation and inert kinds must not write to the vector at all, not even a zero.
  for (const TrackData& other : {tools::DenseScalarTrack({1, 2}), tools::ConstQuatTrack({0, 0, 0, 1}),
                                 TrackData{11, std::vector<uint8_t>(12, 1)}}) {
    math::Vec3* untouched = Vec();
    CurveSampleB(Load(other), 0, 0.5f, untouched);
    EXPECT_EQ(untouched->x, kSentinel) << other.kind;
  }
  // Two keys end at byte 32, so this cursor points just past them.
  math::Vec3* none = Vec();
  CurveSampleB(linear, 32, 1, none);
  EXPECT_EQ(none->x, kSentinel) << "a cursor with no key writes nothing";
}

// Components are compared one by one, so the sign matters although q and -q are the same rotation.
// When the dot product is negative the first rotation is negated, which puts the result on the
// second one's side: a blended with neg_a gives neg_a, not a.
TEST_F(CurveSamplersTest, RotationsBlendAlongTheShorterArc) {
  const TrackQuat a{0, 0.6f, 0, 0.8f};
  const TrackQuat neg_a{0, -0.6f, 0, -0.8f};
  const TrackQuat b{0.8f, 0, 0, 0.6f};
  const TrackQuat unnormalised{0, 1.2f, 0, 1.6f};
  struct Case {
    std::string name;
    TrackData body;
    uint16_t cursor;
    float time;
    TrackQuat expected;
    float tolerance;
  };
  // Allows four quantisation steps, since packed components come back rounded.
  const float packed = 4 * kKeyedPackedRotation.scale;
  // (a + b) / 2 is (0.4, 0.3, 0, 0.7), and 0.16 + 0.09 + 0.49 = 0.74. Dividing by this length
  // gives the normalised halfway rotation.
  const float kHalfLength = std::sqrt(0.74f);  // of (a + b) / 2
  // Normalising belongs to the blend: at u = 0 the rotation of length 2 still comes out as a, but
  // a constant keeps its length. The packed opposite frames give a instead of neg_a, because the
  // omitted component is rebuilt as non-negative and both frames unpack to the same rotation.
  const std::vector<Case> cases = {
      {"opposite frames give the first frame's rotation", tools::DenseQuatTrack({a, neg_a}), 0, 0.5f, neg_a, 1e-6f},
      {"u = 0 normalises the first", tools::DenseQuatTrack({unnormalised, a}), 0, 0, a, 1e-6f},
      {"u = 0 negates a first across the arc", tools::DenseQuatTrack({unnormalised, neg_a}), 0, 0, neg_a, 1e-6f},
      {"halfway",
       tools::DenseQuatTrack({a, b}),
       0,
       0.5f,
       {0.4f / kHalfLength, 0.3f / kHalfLength, 0, 0.7f / kHalfLength},
       1e-5f},
      {"dense past the last frame holds it", tools::DenseQuatTrack({a, b}), 0, 1.5f, b, 1e-6f},
      {"packed frames, opposite", tools::DensePackedQuatTrack({a, neg_a}), 0, 0.25f, a, 4 * kDensePackedRotation.scale},
      {"packed keys, halfway",
       tools::KeyedPackedQuatTrack({{0, a}, {4, b}}),
       0,
       2,
       {0.4f / kHalfLength, 0.3f / kHalfLength, 0, 0.7f / kHalfLength},
       packed},
      {"packed keys, last key not normalised", tools::KeyedPackedQuatTrack({{0, a}, {4, b}}), 8, 9, b, packed},
      {"const not normalised", tools::ConstQuatTrack(unnormalised), 0, 3, unnormalised, 0},
  };
  for (const Case& c : cases) {
    math::Quat* q = Quat();
    CurveSampleC(Load(c.body), c.cursor, c.time, q);
    const std::array<float, 4> got = Of(q);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.expected[k], c.tolerance) << c.name << " component " << k;
  }
  // Checks w, the last component, so a write that ran through the whole output would be seen.
  for (const TrackData& other : {tools::DenseScalarTrack({1, 2}), tools::ConstVector3Track({1, 2, 3}),
                                 TrackData{13, std::vector<uint8_t>(16, 1)}}) {
    math::Quat* untouched = Quat();
    CurveSampleC(Load(other), 0, 0.5f, untouched);
    EXPECT_EQ(untouched->w, kSentinel) << other.kind;
  }
}

// The cursor is a byte offset here too: 12 / 4 is frame 3. 0xFFFF / 4 gives frame 0x3FFF, which is
// held to the last frame.
TEST_F(CurveSamplersTest, KeyValueReadsTheStoredFloat) {
  const uint32_t dense = Load(tools::DenseScalarTrack({0, 1, 2, 3, 4}));
  EXPECT_EQ(CurveKeyValue(dense, 12), 3.0f);
  EXPECT_EQ(CurveKeyValue(dense, 0xFFFF), 4.0f) << "frame 0x3FFF is past the track: the last frame";
  EXPECT_EQ(CurveKeyValue(Load(tools::LinearScalarTrack({{0, 5}, {3, 6}})), 8), 6.0f);
  // Both tangents are stored in the first key, so it takes 7 + 4 + 4 = 15 bytes and the second key
  // starts at cursor 15.
  EXPECT_EQ(CurveKeyValue(Load(tools::HermiteTrack({{0, 5, TM::kStored, TM::kStored, 1, 2}, {3, 6}})), 15), 6.0f);
  EXPECT_EQ(CurveKeyValue(Load(tools::ConstScalarTrack(-2)), 0), -2.0f);
  EXPECT_EQ(CurveKeyValue(Load(tools::DenseVector3Track({{1, 2, 3}})), 0), 0.0f);
}

// The same curves in double precision, from the descriptions the tracks were written from.
double RefLerp(double a, double b, double u) { return a + u * (b - a); }

// Takes q0 by value, so flipping it leaves the caller's rotation alone. For unit inputs the flip
// also keeps the blend's squared length at 1/2 or more, so the division below cannot meet zero.
std::array<double, 4> RefBlend(std::array<double, 4> q0, const std::array<double, 4>& q1, double u) {
  double d = 0;
  for (int k = 0; k < 4; ++k) d += q0[k] * q1[k];
  // A dot product of exactly 0 keeps q0 as it is.
  if (d < 0) {
    for (double& c : q0) c = -c;
  }
  std::array<double, 4> r;
  double s = 0;
  for (int k = 0; k < 4; ++k) {
    r[k] = (1 - u) * q0[k] + u * q1[k];
    s += r[k] * r[k];
  }
  for (double& c : r) c /= std::sqrt(s);
  return r;
}

// Reads three stored components and the index of the fourth, which it rebuilds from unit length.
// Each stored component is a sign bit with its magnitude in the bits directly below.
std::array<double, 4> RefUnpack(uint64_t bits, const PackedRotationLayout& l, double scale) {
  const uint32_t omitted = uint32_t(bits >> l.omitted_shift) & 3;
  double stored[3];
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t shift = l.SignShift(k);
    const double m = double((bits >> (shift - l.magnitude_bits)) & ((uint64_t(1) << l.magnitude_bits) - 1)) * scale;
    stored[k] = (bits >> shift & 1) ? -m : m;
  }
  std::array<double, 4> q;
  // Rounded components can have squares that sum to slightly more than 1; without the floor at 0
  // the root would then be NaN.
  const double rebuilt =
      std::sqrt(std::max(0.0, 1 - (stored[0] * stored[0] + stored[1] * stored[1] + stored[2] * stored[2])));
  // k moves on only when a stored component is used, so with component 1 omitted the result is
  // {stored 0, rebuilt, stored 1, stored 2}.
  for (uint32_t i = 0, k = 0; i < 4; ++i) q[i] = i == omitted ? rebuilt : stored[k++];
  return q;
}

// Evaluates the pair that starts at key k. The frames of a pair must differ, because the slope
// divides by their distance.
double RefHermite(const std::vector<tools::HermiteKeyDesc>& keys, size_t k, double time) {
  const tools::HermiteKeyDesc& k0 = keys[k];
  // The last key holds its value, and returning here keeps the access to k + 1 in range.
  if (k + 1 == keys.size()) return k0.value;
  const tools::HermiteKeyDesc& k1 = keys[k + 1];
  const double D = double(k1.value) - k0.value;
  const double r = 1.0 / (double(k1.frame) - k0.frame);
  const double slope = D * r;
  const double s = time - k0.frame;
  // This needs its own branch, because the cubic with tangents slope and -slope is not a line.
  // From 2 to 8 over 8 frames, a quarter of the way, the line gives 3.5 but the cubic about 3.08.
  if (k0.out_mode == TM::kLinear && k1.in_mode == TM::kLinear) return k0.value + r * (D * s);
  // The plain slope remains for a linear out mode and for a smooth one on the first key, which has
  // no previous key to span.
  double m0 = slope;
  if (k0.out_mode == TM::kStored) m0 = k0.out_tangent;
  if (k0.out_mode == TM::kFlat) m0 = 0;
  if (k0.out_mode == TM::kSmooth && k > 0)
    m0 = (double(k1.value) - keys[k - 1].value) / (double(k1.frame) - keys[k - 1].frame);
  // The default is the negated slope, kept for a linear in mode and for a smooth one on the last
  // key. Keys {0, 1} and {4, 3} have slope 0.5, so m1 is -0.5.
  double m1 = -slope;
  if (k1.in_mode == TM::kStored) m1 = k1.in_tangent;
  if (k1.in_mode == TM::kFlat) m1 = 0;
  if (k1.in_mode == TM::kSmooth && k + 2 < keys.size())
    m1 = (double(keys[k + 2].value) - k0.value) / (double(keys[k + 2].frame) - k0.frame);
  const double u = r * s;
  return k0.value + u * (m0 + u * ((3 * D - 2 * m0 - m1) + u * (m0 + m1 - 2 * D)));
}

// Makes random valid tracks and finds the key for a time. A new fixture is built for each test, so
// each starts from the same seed and does not depend on which tests ran before it.
class RandomTracks : public CurveSamplersTest {
 protected:
  // The fixed seed repeats a failure on the same standard library. The engine's numbers are set by
  // the standard but the distributions are not, so another library may draw other tracks.
  std::mt19937 rng_{0x117A};
  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::vector<uint16_t> Frames(int n) {
    // Starts at frame 0 to 3 and grows by at least 1, so frames are strictly ascending and no pair
    // has zero length.
    std::vector<uint16_t> f{uint16_t(Int(0, 3))};
    while (int(f.size()) < n) f.push_back(uint16_t(f.back() + Int(1, 9)));
    return f;
  }
  TrackQuat UnitQuat() {
    TrackQuat q;
    float len = 0;
    for (float& c : q) {
      // Components of either sign make some neighbouring rotations point apart, so the random
      // tests also reach the blend's flip.
      c = Uniform(-1, 1);
      len += c * c;
    }
    for (float& c : q) c /= std::sqrt(len);
    return q;
  }
  // The key at or before the time, and its cursor.
  static size_t KeyAt(const std::vector<uint16_t>& frames, float time) {
    // A time before the first frame stays on key 0, a time exactly on a frame takes that key, and
    // a time past the end stops on the last. It returns an index, which the callers turn into a
    // byte cursor.
    size_t k = 0;
    while (k + 1 < frames.size() && frames[k + 1] <= time) ++k;
    return k;
  }
  static constexpr int kTracks = 60;
  static constexpr int kSamples = 25;
};

// Both tracks share frames and values, so one time and one key index serve for the two samplers.
TEST_F(RandomTracks, HermiteAndLinearScalarsMatchTheReference) {
  for (int t = 0; t < kTracks; ++t) {
    const std::vector<uint16_t> frames = Frames(Int(2, 8));
    std::vector<tools::HermiteKeyDesc> hermite;
    std::vector<tools::LinearKeyDesc> linear;
    std::vector<uint16_t> cursors;
    uint16_t cursor = 0;
    for (const uint16_t f : frames) {
      // Braces evaluate their members from left to right, so the order of the random draws is
      // fixed.
      tools::HermiteKeyDesc k{f, Uniform(-10, 10), TM(Int(0, 3)), TM(Int(0, 3)), Uniform(-3, 3), Uniform(-3, 3)};
      hermite.push_back(k);
      linear.push_back({f, k.value});
      cursors.push_back(cursor);
      // Hermite keys vary in size, so the offsets are summed up as the keys are made: each tangent
      // stored adds 4 bytes to the key's head.
      cursor = uint16_t(cursor + kHermiteKeyHeadSize + 4 * ((k.in_mode == TM::kStored) + (k.out_mode == TM::kStored)));
    }
    const uint32_t h = Load(tools::HermiteTrack(hermite));
    const uint32_t l = Load(tools::LinearScalarTrack(linear));
    ASSERT_TRUE(KeyStreamValidate(h) && KeyStreamValidate(l));
    for (int s = 0; s < kSamples; ++s) {
      // Staying above the first frame avoids time 0, where the Hermite sampler ignores the cursor.
      // The extra 2 frames at the end reach the held last key.
      const float time = Uniform(float(frames.front()) + 0.001f, float(frames.back()) + 2);
      const size_t k = KeyAt(frames, time);
      const double ref = RefHermite(hermite, k, time);
      // The tolerance grows with the expected value, as the rounding error of single-precision
      // results does.
      EXPECT_NEAR(CurveSampleA(h, cursors[k], time), ref, 2e-5 * (1 + std::fabs(ref)) * 8) << t << " at " << time;
      const double lref = k + 1 == frames.size() ? linear[k].value
                                                 : RefLerp(linear[k].value, linear[k + 1].value,
                                                           (time - frames[k]) / double(frames[k + 1] - frames[k]));
      EXPECT_NEAR(CurveSampleA(l, uint16_t(8 * k), time), lref, 1e-5 * (1 + std::fabs(lref)) * 4) << t;
    }
  }
}

// The same random vectors are written as dense frames and as keys, so the two layouts are checked
// on equal data.
TEST_F(RandomTracks, DenseAndKeyedVectorsMatchTheReference) {
  for (int t = 0; t < kTracks; ++t) {
    const int n = Int(1, 12);
    std::vector<float> scalars;
    std::vector<tools::TrackVec3> vectors;
    for (int i = 0; i < n; ++i) {
      scalars.push_back(Uniform(-100, 100));
      vectors.push_back({Uniform(-5, 5), Uniform(-5, 5), Uniform(-5, 5)});
    }
    const uint32_t ds = Load(tools::DenseScalarTrack(scalars));
    const uint32_t dv = Load(tools::DenseVector3Track(vectors));
    const std::vector<uint16_t> frames = Frames(n);
    std::vector<tools::LinearVector3KeyDesc> keys;
    for (int i = 0; i < n; ++i) keys.push_back({frames[i], vectors[i]});
    const uint32_t lv = Load(tools::LinearVector3Track(keys));
    for (int s = 0; s < kSamples; ++s) {
      // With a single frame the range is 0 to 0, so the time is 0 and j below falls back to frame
      // 0.
      const float time = Uniform(0, float(n - 1));
      const int i = int(time);
      const int j = std::min(i + 1, n - 1);
      const double u = time - i;
      const double ref = RefLerp(scalars[i], scalars[j], u);
      EXPECT_NEAR(CurveSampleA(ds, 0, time), ref, 1e-5 * (1 + std::fabs(ref)) * 4) << t;
      math::Vec3* v = Vec();
      CurveSampleB(dv, 0, time, v);
      const math::Vec3f got = math::Load(*v);
      EXPECT_NEAR(got.x, RefLerp(vectors[i][0], vectors[j][0], u), 1e-5 * 8);
      EXPECT_NEAR(got.z, RefLerp(vectors[i][2], vectors[j][2], u), 1e-5 * 8);

      // Reaches up to one frame past the last key. There ku is 0 and k1 stays on k, so the
      // reference holds that key's value.
      const float key_time = Uniform(float(frames.front()), float(frames.back()) + 1);
      const size_t k = KeyAt(frames, key_time);
      CurveSampleB(lv, uint16_t(16 * k), key_time, v);
      const double ku = k + 1 == frames.size() ? 0 : (key_time - frames[k]) / double(frames[k + 1] - frames[k]);
      const size_t k1 = std::min(k + 1, frames.size() - 1);
      EXPECT_NEAR(math::Load(*v).y, RefLerp(vectors[k][1], vectors[k1][1], ku), 1e-5 * 8) << t;
    }
  }
}

TEST_F(RandomTracks, RotationsMatchTheReference) {
  // The divisors are 2^16 - 1 and 2^19 - 1, worked out in double here instead of being read from
  // the layouts.
  const double keyed_scale = 1.0 / 65535.0;
  const double dense_scale = 1.0 / 524287.0;
  for (int t = 0; t < kTracks; ++t) {
    const int n = Int(1, 10);
    std::vector<TrackQuat> quats;
    for (int i = 0; i < n; ++i) quats.push_back(UnitQuat());
    const std::vector<uint16_t> frames = Frames(n);
    std::vector<tools::PackedQuatKeyDesc> keys;
    for (int i = 0; i < n; ++i) keys.push_back({frames[i], quats[i]});
    const uint32_t dq = Load(tools::DenseQuatTrack(quats));
    const uint32_t dp = Load(tools::DensePackedQuatTrack(quats));
    const uint32_t kp = Load(tools::KeyedPackedQuatTrack(keys));
    auto near = [&](const math::Quat* q, const std::array<double, 4>& ref, const char* what) {
      const std::array<float, 4> got = Of(q);
      // This tolerance is finer than one packing step of about 1.5e-5 for keys. It can hold
      // because the packed references are unpacked from the same bits and so contain the same
      // rounding.
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], ref[c], 2e-6) << what << " " << t << " component " << c;
    };
    for (int s = 0; s < kSamples; ++s) {
      const float time = Uniform(0, float(n - 1));
      const int i = int(time);
      const int j = std::min(i + 1, n - 1);
      const double u = time - i;
      auto d = [](const TrackQuat& q) { return std::array<double, 4>{q[0], q[1], q[2], q[3]}; };
      math::Quat* q = Quat();
      CurveSampleC(dq, 0, time, q);
      near(q, RefBlend(d(quats[i]), d(quats[j]), u), "dense");
      CurveSampleC(dp, 0, time, q);
      // Both frames go through PackRotation and back before blending, so the reference starts from
      // the stored values and not from the original rotations.
      near(q,
           RefBlend(RefUnpack(tools::PackRotation(quats[i], kDensePackedRotation), kDensePackedRotation, dense_scale),
                    RefUnpack(tools::PackRotation(quats[j], kDensePackedRotation), kDensePackedRotation, dense_scale),
                    u),
           "dense packed");

      const float key_time = Uniform(float(frames.front()), float(frames.back()) + 1);
      const size_t k = KeyAt(frames, key_time);
      CurveSampleC(kp, uint16_t(8 * k), key_time, q);
      // The frame is packed along with the rotation, so it has to be passed here as well; keys are
      // 8 bytes apart.
      const auto q0 =
          RefUnpack(tools::PackRotation(quats[k], kKeyedPackedRotation, frames[k]), kKeyedPackedRotation, keyed_scale);
      if (k + 1 == frames.size()) {
        // The last key comes back as unpacked, with neither blend nor normalisation, so it is
        // compared with q0 directly.
        near(q, q0, "last packed key");
      } else {
        const auto q1 = RefUnpack(tools::PackRotation(quats[k + 1], kKeyedPackedRotation, frames[k + 1]),
                                  kKeyedPackedRotation, keyed_scale);
        near(q, RefBlend(q0, q1, (key_time - frames[k]) / double(frames[k + 1] - frames[k])), "packed keys");
      }
    }
  }
}

}  // namespace
}  // namespace tarn::characters
