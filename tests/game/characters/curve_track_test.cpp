// The track format: conversion of tool-written bodies from the files' order (keys, tangents at
// their offsets, untouched unused halfwords, nothing past the body), the packed rotation decoders
// (field order by omitted index, 11-bit frames, a damaged rotation that would give a NaN), and
// KeyStreamValidate's refusals.
#include "game/characters/playback/curve_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "game/characters/playback/key_stream.h"
#include "tests/game/characters/track_test_support.h"

namespace tarn::characters {
namespace {

using orvix::be;
using tools::TrackData;
using TM = TangentMode;

// Load returns a track whose body is already converted, while Place takes the tool's bytes with a
// chosen body size, so tests that place a body call CurveTrackSwapBody themselves before reading
// or validating it.
class CurveTrackTest : public test::TrackTest {
 protected:
  template <typename T>
  T Body(uint32_t track, uint32_t offset) {
    return At<be<T>>(TrackBody(track) + offset);
  }
};

// A Hermite key is a 7-byte head plus four bytes for each stored tangent, so the keys here start
// at 0, 7, 18 and 33 and the body ends at 44. Linear, flat and smooth tangents take no bytes.
TEST_F(CurveTrackTest, HermiteKeysConvertWithTheirTangentsAtTheirOffsets) {
  const uint32_t track = Load(tools::HermiteTrack({{1, 1.5f, TM::kLinear, TM::kFlat},
                                                   {4, 2.5f, TM::kStored, TM::kSmooth, 0.75f},
                                                   {9, -3.0f, TM::kStored, TM::kStored, 0.125f, -8.0f},
                                                   {12, 6.0f, TM::kSmooth, TM::kStored, 0, 42.0f}}));
  ASSERT_EQ(Track(track).body_size, 7u + 11 + 15 + 11);
  const HermiteKey& k0 = At<HermiteKey>(TrackBody(track));
  EXPECT_EQ(k0.frame, 1);
  EXPECT_EQ(k0.value, 1.5f);
  EXPECT_EQ(HermiteFlags::ExtraBytes(k0.flags), 0u);
  const HermiteKey& k1 = At<HermiteKey>(TrackBody(track) + 7);
  EXPECT_EQ(k1.frame, 4);
  EXPECT_EQ(Body<float>(track, 7 + 7), 0.75f) << "the in-tangent follows the head";
  // The back link counts the four-byte words that the previous key carries beyond its head. Key 0
  // has none, so key 1 holds 0; key 2 has two, so key 3 holds 2.
  EXPECT_EQ(k1.flags & HermiteFlags::kPreviousExtraMask, 0);
  const uint32_t c2 = 18;
  EXPECT_EQ(At<HermiteKey>(TrackBody(track) + c2).value, -3.0f);
  EXPECT_EQ(Body<float>(track, c2 + 7), 0.125f);
  EXPECT_EQ(Body<float>(track, c2 + 11), -8.0f) << "a 15-byte key's out-tangent is at 11";
  const uint32_t c3 = 33;
  EXPECT_EQ(At<HermiteKey>(TrackBody(track) + c3).frame, 12);
  EXPECT_EQ(Body<float>(track, c3 + 7), 42.0f) << "with no in-tangent the out-tangent is at 7";
  EXPECT_EQ(At<HermiteKey>(TrackBody(track) + c3).flags & HermiteFlags::kPreviousExtraMask, 2) << "back link";
  EXPECT_TRUE(KeyStreamValidate(track));
}

TEST_F(CurveTrackTest, KeyedVectorKeysConvertWithoutTheirUnusedHalfwords) {
  TrackData body = tools::LinearVector3Track({{3, {1, 2, 3}}, {7, {4, 5, 6}}});
  for (const uint32_t key : {0u, 16u}) {
    // Two different bytes make a swap of the unused halfword visible, as CD AB. It sits between
    // the frame at 0 and the three floats that start at 4.
    body.bytes[key + 2] = 0xAB;
    body.bytes[key + 3] = 0xCD;
  }
  body.bytes.resize(48, 0x5A);  // a third key past the body size
  const uint32_t track = Place(body, 32);
  CurveTrackSwapBody(track);
  const LinearVector3Key& k1 = At<LinearVector3Key>(TrackBody(track) + 16);
  EXPECT_EQ(k1.frame, 7);
  EXPECT_EQ(k1.value.y, 5.0f);
  for (const uint32_t key : {0u, 16u}) {
    EXPECT_EQ(At<uint8_t>(TrackBody(track) + key + 2), 0xAB);
    EXPECT_EQ(At<uint8_t>(TrackBody(track) + key + 3), 0xCD);
  }
  for (uint32_t i = 32; i < 48; ++i) EXPECT_EQ(At<uint8_t>(TrackBody(track) + i), 0x5A) << i;
}

// Each size ends inside a unit. The 15-byte first Hermite key cut at 12 keeps one byte of its
// out-tangent, which starts at 11; two 8-byte packed keys cut at 12 leave one and a half.
TEST_F(CurveTrackTest, ConversionNeverTouchesBytesPastTheBody) {
  struct Case {
    std::string name;
    TrackData body;
    uint16_t size;
  };
  const std::vector<Case> cases = {
      {"dense scalar, half a frame", tools::DenseScalarTrack({1, 2}), 6},
      {"hermite, a key cut short", tools::HermiteTrack({{0, 1, TM::kStored, TM::kStored}, {2, 3}}), 12},
      {"hermite, a head cut short", tools::HermiteTrack({{0, 1}, {2, 3}}), 10},
      {"const quat, too short", tools::ConstQuatTrack({1, 2, 3, 4}), 10},
      {"packed, half a key", tools::KeyedPackedQuatTrack({{0, {0, 0, 0, 1}}, {1, {0, 0, 0, 1}}}), 12},
  };
  for (const Case& c : cases) {
    const uint32_t track = Place(c.body, c.size);
    // The tail comes from the tool's own bytes, so a value that straddles the end, such as the
    // second float of the half-frame case, shows here if it is swapped whole.
    std::vector<uint8_t> before(c.body.bytes.begin() + c.size, c.body.bytes.end());
    CurveTrackSwapBody(track);
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(At<uint8_t>(TrackBody(track) + c.size + uint32_t(i)), before[i]) << c.name << " byte " << i;
    }
    // Conversion may run on a malformed body; the verdict is left to validation, which refuses the
    // clipped unit.
    EXPECT_FALSE(KeyStreamValidate(track)) << c.name;
  }
}

TEST_F(CurveTrackTest, AHermiteBodyPast65000BytesWhoseKeysReachTheEndMarkerConvertsAndIsRefused) {
  // Three 11-byte keys and 9,281 7-byte keys end exactly at cursor 65000, which reads as no key;
  // 76 more keys fill the body to its end.
  constexpr uint8_t kInStoredOutFlat = 0x14;  // 11 bytes
  constexpr uint8_t kFlatFlat = 0x50;         // 7 bytes
  // At 65532 bytes the body still fits a 16-bit size but exceeds the 65000 that validation
  // accepts. The size alone is therefore enough for the refusal, once the conversion has got
  // through the body.
  TrackData body{0, std::vector<uint8_t>(65000 + 7 * 76, 0)};
  // These longer keys are needed to hit the cursor exactly: 65000 leaves 5 when divided by 7, as
  // do their 33 bytes, while 7-byte keys alone would step over it.
  for (uint32_t k = 0; k < 3; ++k) body.bytes[11 * k] = kInStoredOutFlat;
  for (uint32_t c = 33; c < body.bytes.size(); c += 7) body.bytes[c] = kFlatFlat;
  const uint32_t track = Place(body);
  CurveTrackSwapBody(track);
  EXPECT_FALSE(KeyStreamValidate(track));
}

// A packed value by hand: the frame, the omitted index and three (sign, magnitude) fields.
PackedRotation Pack(const PackedRotationLayout& l, uint32_t frame, uint32_t omitted, const int32_t (&m)[3]) {
  // Nothing is masked, so the frame, the index and the magnitudes must fit their fields or they
  // spill into neighbouring bits.
  uint64_t bits = uint64_t(frame) << l.frame_shift | uint64_t(omitted) << l.omitted_shift;
  for (uint32_t k = 0; k < 3; ++k) {
    // Fields are sign and magnitude, not two's complement: -16384 sets the sign bit and stores
    // 16384 in the bits just below it.
    bits |= uint64_t(m[k] < 0) << l.SignShift(k) | uint64_t(std::abs(m[k])) << (l.SignShift(k) - l.magnitude_bits);
  }
  return {uint32_t(bits >> 32), uint32_t(bits)};
}

TEST_F(CurveTrackTest, PackedRotationsPlaceTheRebuiltComponentByItsIndex) {
  struct Case {
    const char* name;
    bool keyed;
    uint32_t frame;
    uint32_t omitted;
    int32_t m[3];
    int order[4];  // which stored component (0-2) lands in x, y, z, w; 3 = the rebuilt one
  };
  // With x omitted, the order {3, 0, 1, 2} puts the rebuilt value in x and moves the stored fields
  // to y, z and w. Frame 2047 is the largest that 11 bits can hold.
  const Case cases[] = {
      {"key, w omitted, frame 2047", true, 2047, 3, {32768, -16384, 8192}, {0, 1, 2, 3}},
      {"key, x omitted", true, 0, 0, {-20000, 30000, 100}, {3, 0, 1, 2}},
      {"key, y omitted", true, 17, 1, {1, 2, -3}, {0, 3, 1, 2}},
      {"frame, z omitted", false, 0, 2, {262144, -131072, 7}, {0, 1, 3, 2}},
      {"frame, w omitted", false, 0, 3, {-1, 0, 524287}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    const PackedRotationLayout& l = c.keyed ? kKeyedPackedRotation : kDensePackedRotation;
    PackedRotation* p = Out<PackedRotation>();
    *p = Pack(l, c.frame, c.omitted, c.m);
    math::Quat* q = Out<math::Quat>();
    if (c.keyed) {
      be<uint16_t>* frame = Out<be<uint16_t>>();
      CurvePackedQuatKey(frame, p, q);
      EXPECT_EQ(*frame, c.frame) << c.name;
    } else {
      CurvePackedQuatFrame(p, q);
    }
    float stored[3];
    for (int k = 0; k < 3; ++k)
      stored[k] = float(c.m[k] < 0 ? -c.m[k] : c.m[k]) * l.scale * (c.m[k] < 0 ? -1.0f : 1.0f);
    // The rebuilt component is the non-negative root of what the stored squares leave of 1. In the
    // first case the fields are about 0.5, -0.25 and 0.125, so w is about 0.82.
    const float rebuilt =
        std::sqrt(std::fmax(0.0f, 1.0f - (stored[0] * stored[0] + stored[1] * stored[1] + stored[2] * stored[2])));
    const float got[4] = {q->x, q->y, q->z, q->w};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(got[i], c.order[i] == 3 ? rebuilt : stored[c.order[i]]) << c.name << " component " << i;
    }
  }
}

// Three full-scale fields have squares that add up to 3, which would mean the root of -2. The
// decoder must clamp that to 0 for w, the omitted component, and still return the stored ones, z
// being -1.
TEST_F(CurveTrackTest, ADamagedPackedRotationRebuildsZeroNotANaN) {
  PackedRotation* p = Out<PackedRotation>();
  *p = Pack(kKeyedPackedRotation, 5, 3, {65535, 65535, -65535});
  math::Quat* q = Out<math::Quat>();
  be<uint16_t>* frame = Out<be<uint16_t>>();
  CurvePackedQuatKey(frame, p, q);
  EXPECT_EQ(q->w, 0.0f);
  EXPECT_EQ(q->z, -1.0f);
}

TEST_F(CurveTrackTest, ToolPackedRotationsDecodeToTheirRotationWithinTheQuantisation) {
  std::mt19937 rng(117);
  std::normal_distribution<float> n;
  for (int i = 0; i < 200; ++i) {
    tools::TrackQuat q{n(rng), n(rng), n(rng), n(rng)};
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& c : q) c /= len;
    for (const bool keyed : {true, false}) {
      const PackedRotationLayout& l = keyed ? kKeyedPackedRotation : kDensePackedRotation;
      const uint64_t bits = tools::PackRotation(q, l, uint16_t(i));
      const math::Vec4f got = PackedRotationDecode({uint32_t(bits >> 32), uint32_t(bits)}, l);
      if (keyed) {
        EXPECT_EQ(PackedKeyFrame({uint32_t(bits >> 32), uint32_t(bits)}), i);
      }
      const float dot = got[0] * q[0] + got[1] * q[1] + got[2] * q[2] + got[3] * q[3];
      // q and -q are the same rotation, and the rebuilt component is never negative, so the
      // decoder may return the negated input. The sign of the dot product brings both to the same
      // side before the comparison.
      const float sign = dot < 0 ? -1.0f : 1.0f;
      // The bound is four quantisation steps because the rebuilt component gathers the rounding
      // errors of all three stored ones.
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], sign * q[k], 4 * l.scale) << i << " " << k;
    }
  }
}

TEST_F(CurveTrackTest, ValidationRefusesWhatTheCursorsCannotWalk) {
  struct Case {
    std::string name;
    TrackData body;
    bool valid;
  };
  // Raw bytes allow inconsistent flags. Bits 2 and 3 count the extra words: 0x14 has one, making
  // 11 bytes, and 0x0C claims three, making 7 + 12 = 19, though a key has only two tangents. 0x52
  // links back to a key with two words, but the key before it has none.
  auto hermite_raw = [](std::vector<uint8_t> bytes) { return TrackData{0, std::move(bytes)}; };
  // Frames must rise strictly from key to key, and bodies must hold whole units: 12 bytes is one
  // and a half linear scalar keys. A keyed body may be empty. Kinds 11 and 12 accept bytes of no
  // particular shape, yet the size limit binds them too, passing 65000 and refusing 65001.
  const std::vector<Case> cases = {
      {"hermite, every mode pair",
       tools::HermiteTrack({{0, 1, TM::kStored, TM::kFlat, 1},
                            {2, 1, TM::kLinear, TM::kSmooth},
                            {4, 1, TM::kFlat, TM::kStored, 0, 2},
                            {6, 1, TM::kSmooth, TM::kLinear}}),
       true},
      {"dense scalar", tools::DenseScalarTrack({1, 2, 3}), true},
      {"dense vector", tools::DenseVector3Track({{1, 2, 3}}), true},
      {"dense quat", tools::DenseQuatTrack({{0, 0, 0, 1}}), true},
      {"const scalar", tools::ConstScalarTrack(1), true},
      {"const vector", tools::ConstVector3Track({1, 2, 3}), true},
      {"const quat", tools::ConstQuatTrack({0, 0, 0, 1}), true},
      {"linear scalar", tools::LinearScalarTrack({{0, 1}, {1, 2}}), true},
      {"linear vector", tools::LinearVector3Track({{0, {}}, {1, {}}}), true},
      {"packed keys", tools::KeyedPackedQuatTrack({{0, {0, 0, 0, 1}}, {2047, {0, 0, 0, 1}}}), true},
      {"dense packed", tools::DensePackedQuatTrack({{0, 0, 0, 1}}), true},
      {"an empty keyed body", tools::LinearScalarTrack({}), true},
      {"an inert kind with any body", {12, std::vector<uint8_t>(13, 0xFF)}, true},
      {"65000 bytes", tools::DenseScalarTrack(std::vector<float>(16250, 1.0f)), true},
      {"65004 bytes", tools::DenseScalarTrack(std::vector<float>(16251, 1.0f)), false},
      {"65001 bytes of an inert kind", {11, std::vector<uint8_t>(65001, 0)}, false},
      {"dense scalar, partial frame", {1, std::vector<uint8_t>(6, 0)}, false},
      {"dense vector, partial frame", {2, std::vector<uint8_t>(16, 0)}, false},
      {"dense packed, partial frame", {10, std::vector<uint8_t>(12, 0)}, false},
      {"const vector cut short", {5, std::vector<uint8_t>(8, 0)}, false},
      {"linear scalar, partial key", {7, std::vector<uint8_t>(12, 0)}, false},
      {"linear vector, partial key", {8, std::vector<uint8_t>(20, 0)}, false},
      {"linear scalar, repeated frame", tools::LinearScalarTrack({{0, 1}, {5, 2}, {5, 3}}), false},
      {"linear vector, falling frame", tools::LinearVector3Track({{3, {}}, {1, {}}}), false},
      {"packed keys, repeated frame", tools::KeyedPackedQuatTrack({{4, {0, 0, 0, 1}}, {4, {0, 0, 0, 1}}}), false},
      {"hermite, falling frame", tools::HermiteTrack({{0, 1}, {5, 2}, {4, 3}}), false},
      {"hermite, a stored tangent without its bytes", hermite_raw({0x20, 0, 0, 0, 0, 0, 0}), false},
      {"hermite, extra bytes with no stored tangent", hermite_raw({0x54, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), false},
      {"hermite, a 19-byte key",
       hermite_raw(std::vector<uint8_t>{0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), false},
      {"hermite, a back link to no key", hermite_raw({0x50, 0, 0, 0, 0, 0, 0, 0x52, 1, 0, 0, 0, 0, 0}), false},
      {"hermite, a key cut short", hermite_raw({0x50, 0, 0, 0, 0, 0, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0}), false},
  };
  for (const Case& c : cases) {
    const uint32_t track = Load(c.body);
    EXPECT_EQ(KeyStreamValidate(track), c.valid) << c.name;
  }
}

}  // namespace
}  // namespace tarn::characters
