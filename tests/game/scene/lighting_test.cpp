// Lighting records and light cubes: the reset, the 101-byte stream read, the face colours and the
// three light kinds added into the cube (axis choice, a light at the lit point, falloff clamps).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/scene/shadows/light_accumulation.h"
#include "game/scene/shadows/lighting_record.h"
#include "tests/support/directory_block.h"
#include "tests/support/heap_fixture.h"

namespace tarn::scene {
namespace {

using Vec4 = std::array<float, 4>;

// Sets up an empty object directory, one lighting record and one light with its matrix, all zeroed
// in the guest heap. Tests feed the record through a stream block or add lights to it, then read
// the six cube vectors back.
class LightingTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    // The record read takes its bytes from the directory that this global names, so it must point
    // to the same directory that SetStream fills.
    dir_ = Zeroed(sizeof(core::IdRegistry));
    *core::g_object_directory = dir_;
    record_ = Zeroed(sizeof(LightingRecord));
    matrix_ = Zeroed(sizeof(math::Matrix44));
    light_ = Zeroed(sizeof(render::LoadedRecord));
    // The light refers to its matrix by address; values written through M() later are the ones the
    // light functions see.
    L().matrix = matrix_;
  }
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  LightingRecord& R() { return At<LightingRecord>(record_); }
  render::LoadedRecord& L() { return At<render::LoadedRecord>(light_); }
  math::Matrix44& M() { return At<math::Matrix44>(matrix_); }
  Vec4 V(uint32_t i) {
    const LightingVector& v = R().cube.vectors[i];
    return {v.v[0], v.v[1], v.v[2], v.v[3]};
  }
  // The light functions add to the vectors, so each case has to start from zero. The lit point is
  // left as it is.
  void ZeroCube() {
    for (LightingVector& v : R().cube.vectors)
      for (auto& c : v.v) c = 0.0f;
  }
  // Row 3 of the matrix carries the position and row 1 the direction. The falloff pairs are not
  // set here and keep their earlier values.
  void SetLight(uint8_t kind, Vec4 colour, math::Vec3f position, math::Vec3f direction) {
    L().type = kind;
    L().colour = {colour[0], colour[1], colour[2], colour[3]};
    M().m[3][0] = position.x, M().m[3][1] = position.y, M().m[3][2] = position.z;
    M().m[1][0] = direction.x, M().m[1][1] = direction.y, M().m[1][2] = direction.z;
  }
  void SetLitPoint(math::Vec3f p) { math::Store(R().cube.lit_point, p); }
  // End of the block minus the cursor, which is how the tests tell how much a read consumed.
  uint32_t BytesLeft() {
    const core::IdRegistry& d = At<core::IdRegistry>(dir_);
    return d.payload_start + d.block_remainder - d.block_cursor;
  }
  void SetStream(const std::vector<uint8_t>& bytes) {
    ASSERT_NE(tarn::test::DirectoryBlockPut(At<core::IdRegistry>(dir_), {}, bytes), 0u);
  }

  uint32_t dir_ = 0, record_ = 0, matrix_ = 0, light_ = 0;
};

// Most significant byte first, as the stream stores words: 0x80FF4020 becomes 80 FF 40 20.
void PutBe(std::vector<uint8_t>& out, uint32_t w) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(w >> s));
}
void PutBe(std::vector<uint8_t>& out, float f) { PutBe(out, std::bit_cast<uint32_t>(f)); }

// The stream form: flags, colour, range, light parameter, intensity, lit point, six x/y/z vectors.
std::vector<uint8_t> LightingStream(uint8_t flags) {
  // One flag byte, four words, three for the point and 18 for the vectors: 1 + 16 + 12 + 72 = 101
  // bytes. The vector values count up from 10, so vector i starts at 10 + 3 * i and a misplaced
  // lane is easy to spot.
  std::vector<uint8_t> s{flags};
  PutBe(s, 0x80FF4020u);
  PutBe(s, 12.5f);
  PutBe(s, -2.0f);
  PutBe(s, 3.0f);
  for (float f : {1.0f, 2.0f, 3.0f}) PutBe(s, f);
  for (int i = 0; i < 18; ++i) PutBe(s, float(10 + i));
  return s;
}

TEST_F(LightingTest, ReadTakesTheRecordsBytesInOrderAndSetsWToZero) {
  std::vector<uint8_t> s = LightingStream(0x09);
  ASSERT_EQ(s.size(), kLightingRecordStreamBytes);
  s.push_back(0xEE);  // the next record's first byte stays unread
  SetStream(s);
  // The stream has no w, so a 7 that turns into 0 proves that the read writes it.
  for (LightingVector& v : R().cube.vectors) v.v[3] = 7.0f;
  LightingRecordRead(record_);
  EXPECT_EQ(BytesLeft(), 1u);
  EXPECT_EQ(R().flags, 0x09);
  EXPECT_EQ(uint32_t(R().colour), 0x80FF4020u);
  EXPECT_EQ(float(R().range), 12.5f);
  EXPECT_EQ(float(R().light_param), -2.0f);
  EXPECT_EQ(float(R().intensity), 3.0f);
  EXPECT_EQ(math::Load(R().cube.lit_point).z, 3.0f);
  for (uint32_t i = 0; i < kLightCubeFaces; ++i) {
    const float base = float(10 + 3 * i);
    EXPECT_EQ(V(i), (Vec4{base, base + 1, base + 2, 0.0f})) << i;
  }
}

// Two bytes of the last float, 27, are still there, but they do not reach the record: z is 0 while
// x and y of the same vector are read. The cursor still ends at the block's end, and the earlier
// fields keep their full values.
TEST_F(LightingTest, ReadOfAShortStreamStopsAtItsEnd) {
  std::vector<uint8_t> s = LightingStream(0x01);
  s.resize(kLightingRecordStreamBytes - 2);  // the last vector's z is cut
  SetStream(s);
  LightingRecordRead(record_);
  EXPECT_EQ(BytesLeft(), 0u);
  EXPECT_EQ(float(R().range), 12.5f);
  EXPECT_EQ(V(5), (Vec4{25.0f, 26.0f, 0.0f, 0.0f}));
}

TEST_F(LightingTest, ResetGivesTheAmbientCubeAndNoColour) {
  // The reset copies the lit point from this global, so it needs values that differ from the
  // zeroed record.
  math::Store(*g_default_light_point, math::Vec3f{4.0f, 5.0f, 6.0f});
  R().flags = 0xFF;
  R().colour = 0x12345678u;
  LightingRecordReset(record_);
  EXPECT_EQ(R().flags & LightingRecordFlags::kHasColour, 0);
  EXPECT_EQ(R().flags, 0);
  EXPECT_EQ(uint32_t(R().colour), 0u);
  EXPECT_EQ(float(R().light_param), kLightingZero);
  EXPECT_EQ(float(R().intensity), kLightingOne);
  EXPECT_EQ(float(R().range), kDefaultLightRange);
  // The first four vectors share one level and the last two have their own. Here w is 1, whereas a
  // record read from a stream gets 0.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(V(i), (Vec4{kAmbientLevelXY, kAmbientLevelXY, kAmbientLevelXY, 1}));
  EXPECT_EQ(V(4), (Vec4{kAmbientLevelZ0, kAmbientLevelZ0, kAmbientLevelZ0, 1}));
  EXPECT_EQ(V(5), (Vec4{kAmbientLevelZ1, kAmbientLevelZ1, kAmbientLevelZ1, 1}));
  EXPECT_EQ(math::Load(R().cube.lit_point).y, 5.0f);
}

TEST_F(LightingTest, VectorsResetKeepsTheRestOfTheRecord) {
  R().flags = 0x0A;
  R().light_param = 2.0f;
  R().intensity = 3.0f;
  R().range = 4.0f;
  R().colour = 0xFF00FF00u;
  // Each field was given a value that a full reset would replace, so any of them changing means
  // this call reached beyond the vectors.
  LightingVectorsReset(record_);
  EXPECT_EQ(R().flags, 0x0A);
  EXPECT_EQ(float(R().light_param), 2.0f);
  EXPECT_EQ(float(R().intensity), 3.0f);
  EXPECT_EQ(float(R().range), 4.0f);
  EXPECT_EQ(uint32_t(R().colour), 0xFF00FF00u);
}

TEST_F(LightingTest, FaceColourTakesTheColourBytesAndRefusesAFaceOutsideTheCube) {
  ZeroCube();
  LightingFaceSetColour(record_, 5, 0x80FF3300u);
  // The colour word is ordered alpha, red, green, blue: FF goes to x, 33 to y, 00 to z and the
  // leading 80 to w, each times the byte scale.
  EXPECT_EQ(V(5), (Vec4{255 * kFaceColourByteScale, 0x33 * kFaceColourByteScale, 0.0f, 0x80 * kFaceColourByteScale}));
  LightingFaceSetColour(record_, 6, 0xFFFFFFFFu);  // would be the lit point
  EXPECT_EQ(math::Load(R().cube.lit_point).x, 0.0f);
}

// Vectors come in pairs per axis, 2 * axis for the positive side and one more for the negative,
// and the weight is the component's size. For (0, -1, 0.5), y adds the full colour to vector 3 and
// z adds half to vector 4. The colour's fourth value, 9, must not reach w. One NaN component
// zeroes the other axes' weights too.
TEST_F(LightingTest, EachLightAddsToOneVectorPerAxis) {
  struct Case {
    const char* name;
    math::Vec3f d;
    std::array<Vec4, 6> expected;  // colour (1, 2, 3) added with the weights
  };
  const Case cases[] = {
      {"a zero component goes to the positive face", {0.0f, -1.0f, 0.5f},
       {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 0}, {0.5f, 1, 1.5f, 0}, {0, 0, 0, 0}}}},
      {"negative on every axis", {-0.5f, -0.25f, -2.0f},
       {{{0, 0, 0, 0}, {0.5f, 1, 1.5f, 0}, {0, 0, 0, 0}, {0.25f, 0.5f, 0.75f, 0}, {0, 0, 0, 0}, {2, 4, 6, 0}}}},
      {"a not-a-number component makes every weight 0", {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f},
       {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}},
  };
  for (const Case& c : cases) {
    ZeroCube();
    LightingVectorsAdd(record_, {1.0f, 2.0f, 3.0f, 9.0f}, c.d);
    for (uint32_t i = 0; i < kLightCubeFaces; ++i) EXPECT_EQ(V(i), c.expected[i]) << c.name << " vector " << i;
  }
}

// The light is 2 away, so scale -0.25 and bias 1 give 2 * -0.25 + 1 = 0.5. For a spot the cone
// factor, 0.5 * 1 + 0 = 0.5, multiplies this to 0.25. Each factor is clamped to 0..1 on its own
// before the product: a cone of 4 counts as 1 and leaves 0.5.
TEST_F(LightingTest, PointAndSpotFalloffsAreClampedBeforeTheColourIsScaled) {
  struct Case {
    const char* name;
    uint8_t kind;
    float dist_scale, dist_bias, cone_scale, cone_bias;
    float expected;  // the weight on vector 1 (the light lies at +x of the lit point, 2 away)
  };
  const Case cases[] = {
      {"point, inside the range", kPointLightKind, -0.25f, 1.0f, 0, 0, 0.5f},
      {"point, above 1", kPointLightKind, 1.0f, 0.0f, 0, 0, 1.0f},
      {"point, below 0", kPointLightKind, -1.0f, 0.0f, 0, 0, 0.0f},
      {"spot, both factors", kSpotLightKind, -0.25f, 1.0f, 0.5f, 0.0f, 0.25f},  // cos 1 along the axis
      {"spot, cone above 1", kSpotLightKind, -0.25f, 1.0f, 4.0f, 0.0f, 0.5f},
      {"spot, cone below 0", kSpotLightKind, -0.25f, 1.0f, -4.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    ZeroCube();
    SetLitPoint({1.0f, 0.0f, 0.0f});
    SetLight(c.kind, {2.0f, 4.0f, 6.0f, 1.0f}, {3.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f});
    L().linear_falloff = {c.dist_scale, c.dist_bias};
    L().cone_falloff = {c.cone_scale, c.cone_bias};
    c.kind == kPointLightKind ? LightingAddPoint(record_, light_) : LightingAddSpot(record_, light_);
    // The light travels towards -x, which is the negative x vector, number 1; its opposite, vector
    // 0, stays empty.
    EXPECT_EQ(V(1), (Vec4{2 * c.expected, 4 * c.expected, 6 * c.expected, 0})) << c.name;
    EXPECT_EQ(V(0), (Vec4{0, 0, 0, 0})) << c.name;
  }
}

TEST_F(LightingTest, APointLightAtTheLitPointAddsNothing) {
  ZeroCube();
  SetLitPoint({1.0f, 2.0f, 3.0f});
  SetLight(kPointLightKind, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 2.0f, 3.0f}, {0, 0, 0});
  // With scale 0 and bias 1 the falloff is 1 even at distance 0, so the empty cube comes from the
  // missing direction and not from the falloff.
  L().linear_falloff.b = 1.0f;
  LightingAddPoint(record_, light_);
  for (uint32_t i = 0; i < kLightCubeFaces; ++i) EXPECT_EQ(V(i), (Vec4{0, 0, 0, 0})) << i;
}

// The direction (0, 0.6, -0.8) puts 0.6 of the colour on vector 2 and 0.8 on vector 5. The
// position of 100 along x is there to show that it plays no part: vector 0 stays zero.
TEST_F(LightingTest, ADirectionalLightTravelsAlongItsSecondRow) {
  ZeroCube();
  SetLight(kDirectionalLightKind, {1.0f, 0.5f, 0.25f, 1.0f}, {100.0f, 0, 0}, {0.0f, 0.6f, -0.8f});
  LightingAddDirectional(record_, light_);
  EXPECT_EQ(V(2), (Vec4{0.6f, 0.3f, 0.15f, 0}));
  EXPECT_EQ(V(5), (Vec4{0.8f, 0.4f, 0.2f, 0}));
  EXPECT_EQ(V(0), (Vec4{0, 0, 0, 0}));
}

}  // namespace
}  // namespace tarn::scene
