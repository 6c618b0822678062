// Key cursors over tool-written tracks of every kind: the next key's cursor, the end marker on
// the last key, and seeking forward (direct kinds held to the last frame, searched kinds stopping
// before a key of the wanted frame and never moving back).
#include "game/characters/playback/key_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/characters/track_test_support.h"

namespace tarn::characters {
namespace {

using tools::TrackData;
using TM = TangentMode;

// Keys at frames 0, 5, 10 and 20 in each keyed kind; the Hermite keys are 7, 11, 15 and 7 bytes.
TrackData Hermite4() {
  // A key is 7 bytes, plus 4 for each kStored tangent, so the four sizes of 7, 11, 15 and 7 put
  // the keys at offsets 0, 7, 18 and 33 in a 40-byte body. Changing a tangent mode here moves the
  // offsets that the case tables expect.
  return tools::HermiteTrack({{0, 1, TM::kLinear, TM::kLinear},
                              {5, 2, TM::kStored, TM::kFlat, 0.5f},
                              {10, 3, TM::kStored, TM::kStored, 0.25f, -0.25f},
                              {20, 4, TM::kSmooth, TM::kSmooth}});
}
// Eight bytes a key: offsets 0, 8, 16 and 24. The cursor of 40 in the next-offset cases therefore
// lies beyond the 32 bytes of keys.
TrackData Linear4() { return tools::LinearScalarTrack({{0, 1}, {5, 2}, {10, 3}, {20, 4}}); }
TrackData LinearVec4() {
  // Sixteen bytes a key, so frames 0, 5, 10 and 20 sit at offsets 0, 16, 32 and 48.
  return tools::LinearVector3Track({{0, {1, 1, 1}}, {5, {2, 2, 2}}, {10, {3, 3, 3}}, {20, {4, 4, 4}}});
}
TrackData Packed4() {
  // Eight bytes a key, as for the linear scalars. The rotations are all alike because these tests
  // look only at frames and offsets.
  return tools::KeyedPackedQuatTrack({{0, {0, 0, 0, 1}}, {5, {0, 0, 0, 1}}, {10, {0, 0, 0, 1}}, {20, {0, 0, 0, 1}}});
}
// Element sizes are 4, 12, 16 and 8 bytes in the order of the cases. Any kind not named falls to
// the packed track, so a keyed or constant kind passed here would quietly build the wrong body.
TrackData Frames(CurveTrackKind kind, uint32_t count) {
  switch (kind) {
    case CurveTrackKind::kDenseScalar: return tools::DenseScalarTrack(std::vector<float>(count, 1.0f));
    case CurveTrackKind::kDenseVector3: return tools::DenseVector3Track(std::vector<tools::TrackVec3>(count));
    case CurveTrackKind::kDenseQuat: return tools::DenseQuatTrack(std::vector<tools::TrackQuat>(count, {0, 0, 0, 1}));
    default: return tools::DensePackedQuatTrack(std::vector<tools::TrackQuat>(count, {0, 0, 0, 1}));
  }
}
TrackData Inert() { return {11, std::vector<uint8_t>(16, 0)}; }

class KeyStreamTest : public test::TrackTest {};

struct NextCase {
  std::string name;
  TrackData body;
  // Both cursors are byte offsets into the key data, not key indexes.
  uint16_t offset;
  uint16_t next;
};

// Constant and inert tracks answer 0 instead of the end marker, so a loop that steps until
// kKeyStreamEnd would not finish on them.
TEST_F(KeyStreamTest, NextOffsetStepsOneKeyOrElementAndEndsOnTheLast) {
  const std::vector<NextCase> cases = {
      {"hermite 7-byte key", Hermite4(), 0, 7},
      {"hermite 11-byte key", Hermite4(), 7, 18},
      {"hermite 15-byte key", Hermite4(), 18, 33},
      {"hermite last key", Hermite4(), 33, kKeyStreamEnd},
      {"dense scalar", Frames(CurveTrackKind::kDenseScalar, 3), 4, 8},
      {"dense scalar last", Frames(CurveTrackKind::kDenseScalar, 3), 8, kKeyStreamEnd},
      {"dense vector", Frames(CurveTrackKind::kDenseVector3, 3), 12, 24},
      {"dense vector last", Frames(CurveTrackKind::kDenseVector3, 3), 24, kKeyStreamEnd},
      {"dense quat last", Frames(CurveTrackKind::kDenseQuat, 2), 16, kKeyStreamEnd},
      {"dense packed", Frames(CurveTrackKind::kDensePackedQuat, 3), 0, 8},
      {"dense packed last", Frames(CurveTrackKind::kDensePackedQuat, 3), 16, kKeyStreamEnd},
      {"const scalar", tools::ConstScalarTrack(2), 0, 0},
      {"const vector", tools::ConstVector3Track({1, 2, 3}), 0, 0},
      {"const quat", tools::ConstQuatTrack({0, 0, 0, 1}), 0, 0},
      {"linear scalar", Linear4(), 8, 16},
      {"linear scalar last", Linear4(), 24, kKeyStreamEnd},
      {"linear vector", LinearVec4(), 16, 32},
      {"linear vector last", LinearVec4(), 48, kKeyStreamEnd},
      {"packed keys", Packed4(), 0, 8},
      {"packed keys last", Packed4(), 24, kKeyStreamEnd},
      {"inert kind", Inert(), 0, 0},
      {"cursor past the body", Linear4(), 40, kKeyStreamEnd},
  };
  for (const NextCase& c : cases) {
    const uint32_t track = Load(c.body);
    EXPECT_EQ(KeyStreamNextOffset(track, c.offset), c.next) << c.name;
  }
}

TEST_F(KeyStreamTest, NextOffsetOnANineteenByteHermiteKeyStepsNineteen) {
  // Such a key never passes validation; stepping over it still stays inside the arithmetic.
  tools::TrackData body{0, std::vector<uint8_t>(38, 0)};
  // The rest of the body is zero, so the step can come only from a key's first byte: 0x0C gives 19
  // bytes and 0x04 gives 11. The second step lands on 19 + 11 = 30, still inside the 38 bytes, and
  // so is not the end marker.
  body.bytes[0] = 0x0C;
  body.bytes[19] = 0x04;
  const uint32_t track = Place(body);
  EXPECT_EQ(KeyStreamNextOffset(track, 0), 19);
  EXPECT_EQ(KeyStreamNextOffset(track, 19), 30);
  EXPECT_FALSE(KeyStreamValidate(track));
}

struct SeekCase {
  std::string name;
  TrackData body;
  uint16_t cursor;
  uint16_t frame;
  uint16_t expected;
};

// A dense cursor is the held frame times the element size: frame 5000 of 20 quats becomes 19, and
// 19 x 16 = 304, where 5000 x 16 = 80000 would not fit. A searched cursor rests on the last key
// strictly before the frame: from 0, frame 10 gives the key at 5 (offset 8) and frame 11 the key
// at 10 (offset 16). A cursor inside a key, such as 9, still comes out on a key boundary.
TEST_F(KeyStreamTest, SeekMovesForwardToTheKeyBeforeTheFrame) {
  const std::vector<SeekCase> cases = {
      {"dense scalar frame 10", Frames(CurveTrackKind::kDenseScalar, 20), 0, 10, 40},
      {"dense vector frame 10", Frames(CurveTrackKind::kDenseVector3, 20), 0, 10, 120},
      {"dense quat frame 10", Frames(CurveTrackKind::kDenseQuat, 20), 0, 10, 160},
      {"dense packed frame 10", Frames(CurveTrackKind::kDensePackedQuat, 20), 0, 10, 80},
      {"dense seeks back too", Frames(CurveTrackKind::kDenseScalar, 20), 60, 2, 8},
      {"dense past the end: last frame", Frames(CurveTrackKind::kDenseScalar, 20), 0, 500, 76},
      {"16 x 5000 would wrap 16 bits", Frames(CurveTrackKind::kDenseQuat, 20), 0, 5000, 304},
      {"dense of no frames", Frames(CurveTrackKind::kDenseScalar, 0), 12, 3, 0},
      {"const", tools::ConstVector3Track({1, 2, 3}), 24, 7, 0},
      {"inert leaves the cursor", Inert(), 24, 7, 24},
      {"linear: between keys", Linear4(), 0, 7, 8},
      {"linear: on a key's frame stays before it", Linear4(), 0, 10, 8},
      {"linear: one past a key's frame", Linear4(), 0, 11, 16},
      {"linear: past the last", Linear4(), 0, 900, 24},
      {"linear: backwards stays", Linear4(), 16, 2, 16},
      {"linear: from a mid-key cursor", Linear4(), 9, 11, 16},
      {"linear vector", LinearVec4(), 0, 11, 32},
      {"linear vector past the last", LinearVec4(), 16, 21, 48},
      {"packed keys", Packed4(), 0, 6, 8},
      {"packed keys on a frame", Packed4(), 0, 20, 16},
      {"hermite", Hermite4(), 0, 11, 18},
      {"hermite on a frame", Hermite4(), 0, 5, 0},
      {"hermite past the last", Hermite4(), 7, 100, 33},
      {"hermite backwards", Hermite4(), 18, 1, 18},
  };
  for (const SeekCase& c : cases) {
    const uint32_t track = Load(c.body);
    // The seek reads its starting point from this cell and writes the result back to it, so the
    // cell must be filled before the call.
    orvix::be<uint16_t>* cursor = Out<orvix::be<uint16_t>>();
    *cursor = c.cursor;
    KeyStreamSeek(track, cursor, c.frame);
    EXPECT_EQ(uint16_t(*cursor), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tarn::characters
