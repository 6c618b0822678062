// Light slots (reuse, growth, the identity of a new slot's matrix, the 65,535-slot limit), the
// frame update's falloff coefficients, curve and colour, the light boxes, and the view transform
// with its range factors and bits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/curves/curve_resource.h"
#include "game/math/shapes.h"
#include "game/math/trig.h"
#include "game/render/lights/light_frame.h"
#include "game/render/lights/light_slots.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/renderer.h"
#include "orvix/console/crt_math.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

using orvix::be;

// Starts each test with empty slot, matrix and free-list tables, so the tests can assert concrete
// slot numbers: the first light to acquire one gets slot 0.
class LightFrameTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    *g_record_slot_table = {};
    *g_record_matrix_table = {};
    *g_record_slot_free_list = {};
  }
  // Returns a guest address, or 0 when the allocation fails. That failure is only an EXPECT, so
  // the test runs on with the 0; the fill is skipped because there is no block to write to.
  uint32_t NewZeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    if (block != 0) orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  // The slot field has to be set explicitly: the zero fill would leave 0, which is a valid slot,
  // and the light would look as if it already held it. The factor 1 keeps the frame update from
  // multiplying the colour by 0 when there is no curve.
  uint32_t NewLight(uint8_t type) {
    const uint32_t light = NewZeroed(sizeof(LoadedRecord));
    LoadedRecord& r = At<LoadedRecord>(light);
    r.type = type;
    r.slot = kNoRecordSlot;
    r.intensity_factor = 1.0f;
    return light;
  }
  LoadedRecord& L(uint32_t light) { return At<LoadedRecord>(light); }
  // Works the address out from the table's current data word at each call, so it still finds the
  // entry after a push has replaced the storage. There is no bounds check; the slot must be below
  // the table's count.
  math::Matrix44& MatrixEntry(uint16_t slot) {
    return At<math::Matrix44>(g_record_matrix_table->data + slot * sizeof(math::Matrix44));
  }
  uint32_t SlotEntry(uint16_t slot) { return At<be<uint32_t>>(g_record_slot_table->data + slot * sizeof(uint32_t)); }
  // Queues the slot for reuse and clears its table entry, but leaves the light's own slot field
  // alone. A caller that wants the light to count as slotless must reset that field itself. The
  // method returns void because ASSERT_NE leaves it with a bare return.
  void Release(uint16_t slot) {
    const uint32_t entry = core::ShortArrayAppend(g_record_slot_free_list.address(), sizeof(uint16_t));
    ASSERT_NE(entry, 0u);
    At<be<uint16_t>>(entry) = slot;
    At<be<uint32_t>>(g_record_slot_table->data + slot * sizeof(uint32_t)) = 0;
  }
};

TEST_F(LightFrameTest, NewLightsGetSlotsInOrderWithIdentityMatricesAndReleasedSlotsComeBack) {
  const uint32_t lights[3] = {NewLight(1), NewLight(2), NewLight(3)};
  for (uint16_t i = 0; i < 3; ++i) {
    LoadedRecordAcquireSlot(lights[i]);
    EXPECT_EQ(L(lights[i]).slot, i);
    EXPECT_EQ(SlotEntry(i), lights[i]);
  }
  EXPECT_EQ(g_record_slot_table->count, 3);
  EXPECT_EQ(g_record_matrix_table->count, 3);
  // Slot 2 was pushed last, after the tables had grown for it, so its sixteen elements show that a
  // new entry is written in full and not left with what the storage held.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(MatrixEntry(2).m[i][j], i == j ? 1.0f : 0.0f);

  // A light that holds a slot keeps it and the tables stay as they are.
  LoadedRecordAcquireSlot(lights[1]);
  EXPECT_EQ(L(lights[1]).slot, 1);
  EXPECT_EQ(g_record_slot_table->count, 3);

  // Slot 1 is released; the next light takes it with the matrix the last one left.
  MatrixEntry(1).m[3][0] = 7.0f;
  // The 7 written just before is a marker: an identity matrix has 0 at that place, so the check
  // further down can tell a kept matrix from a rewritten one.
  Release(1);
  // Without this reset the old light would still name slot 1 after the next light has taken it.
  L(lights[1]).slot = kNoRecordSlot;
  const uint32_t next = NewLight(1);
  LoadedRecordAcquireSlot(next);
  EXPECT_EQ(L(next).slot, 1);
  EXPECT_EQ(SlotEntry(1), next);
  EXPECT_EQ(MatrixEntry(1).m[3][0], 7.0f);
  EXPECT_EQ(g_record_slot_table->count, 3);
  EXPECT_EQ(g_record_matrix_table->count, 3);
  // The reused slot has left the free list; if it stayed there, a second light could be given slot
  // 1 as well.
  EXPECT_EQ(g_record_slot_free_list->count, 0);
}

// Each case fills a table to its capacity and pushes one more element. The capacity doubles, an
// empty table goes to 1, and 0x8000 goes to 0xFFFF because twice 32,768 is 65,536, one more than a
// 16-bit capacity can hold.
TEST_F(LightFrameTest, TablesGrowByDoublingFromOne) {
  const struct {
    uint16_t capacity;
    uint16_t grown;
  } cases[] = {{0, 1}, {1, 2}, {64, 128}, {0x8000, 0xFFFF}};
  for (const auto& c : cases) {
    *g_record_slot_table = {};
    // Capacity 0 keeps the null data address, so that case also covers the very first allocation.
    if (c.capacity != 0) {
      g_record_slot_table->data = NewZeroed(c.capacity * sizeof(uint32_t));
      g_record_slot_table->capacity = c.capacity;
      // A count equal to the capacity marks the table as full, which is what forces the push to
      // grow it.
      g_record_slot_table->count = c.capacity;
    }
    const uint32_t element = RecordSlotTablePush();
    ASSERT_NE(element, 0u) << c.capacity;
    EXPECT_EQ(g_record_slot_table->capacity, c.grown) << c.capacity;
    // The data word is read after the push, since growth may have moved the storage. The new
    // element sits right behind the old ones: with 64 entries of 4 bytes it is at offset 256.
    EXPECT_EQ(element, g_record_slot_table->data + c.capacity * sizeof(uint32_t));
  }
}

TEST_F(LightFrameTest, NoSlotPastTheLastOneAndNoFreeListEntryOutsideTheTables) {
  orvix::test::LogCapture log;
  // The tables hold every slot they can count: the light stays without one.
  const uint32_t storage = NewZeroed(16);
  *g_record_slot_table = {storage, 0xFFFF, 0xFFFF};
  *g_record_matrix_table = {storage, 0xFFFF, 0xFFFF};
  // Both tables claim 65,535 entries over a 16-byte block, so the refusal has to come before an
  // element near the end of either table is touched.
  const uint32_t light = NewLight(1);
  LoadedRecordAcquireSlot(light);
  EXPECT_EQ(L(light).slot, kNoRecordSlot);
  // The count must stay at 0xFFFF; one more would wrap a 16-bit count to 0 and make the full table
  // look empty.
  EXPECT_EQ(g_record_slot_table->count, 0xFFFF);
  EXPECT_EQ(log.Count("no record slot"), 1u);

  // A released slot beyond the tables is dropped and the tables grow instead.
  *g_record_slot_table = {};
  *g_record_matrix_table = {};
  LoadedRecordAcquireSlot(NewLight(1));
  Release(0);
  // The free list now holds 0 and 40 while the tables hold a single entry, so 40 lies outside
  // them. Between them, the next two acquisitions must hand out slot 0 again, drop 40 with one
  // message, and add slot 1.
  const uint32_t entry = core::ShortArrayAppend(g_record_slot_free_list.address(), sizeof(uint16_t));
  At<be<uint16_t>>(entry) = 40;
  LoadedRecordAcquireSlot(light);
  EXPECT_EQ(L(light).slot, 0);
  const uint32_t other = NewLight(1);
  LoadedRecordAcquireSlot(other);
  EXPECT_EQ(L(other).slot, 1);
  EXPECT_EQ(log.Count("outside the tables"), 1u);
}

// Forms the angle in float and widens it only for the guest cosine. The test below compares one
// coefficient for exact equality, so this has to round just as the frame update does.
float Cos(float degrees) { return float(orvix::console::GuestCos(double(degrees * kLightAngleScale))); }

// The coefficients are used as a * x + b, where x is the distance, its square, or the cosine of
// the angle to the axis. The checks evaluate that line at both ends of the range instead of
// comparing a and b directly.
TEST_F(LightFrameTest, FalloffCoefficientsByType) {
  // Sphere light: 1 at near, 0 at far, linearly and in the square.
  const uint32_t sphere = NewLight(LightType::kSphere);
  // For near 2 and far 6 the linear pair is a = -1/4, b = 6/4, which gives 1 at 2 and 0 at 6. The
  // quadratic pair is a = -1/32, b = 36/32, evaluated at the squared distances 4 and 36.
  L(sphere).near_range = 2.0f;
  L(sphere).far_range = 6.0f;
  LoadedRecordFrameUpdate(sphere);
  const LoadedRecord& s = L(sphere);
  EXPECT_FLOAT_EQ(s.linear_falloff.a * 2.0f + s.linear_falloff.b, 1.0f);
  EXPECT_FLOAT_EQ(s.linear_falloff.a * 6.0f + s.linear_falloff.b, 0.0f);
  EXPECT_FLOAT_EQ(s.quadratic_falloff.a * 4.0f + s.quadratic_falloff.b, 1.0f);
  // The expected 0 needs an absolute tolerance: EXPECT_FLOAT_EQ allows a few units in the last
  // place, which next to 0 is practically nothing, and 1/32-style products may leave a small
  // remainder.
  EXPECT_NEAR(s.quadratic_falloff.a * 36.0f + s.quadratic_falloff.b, 0.0f, 1e-6f);

  // A span below the tolerance falls back for the linear pair; the quadratic pair still uses it.
  const uint32_t thin = NewLight(LightType::kRenderSet);
  L(thin).near_range = 5.0f;
  L(thin).far_range = 5.0f + kLightRangeTolerance / 2;
  LoadedRecordFrameUpdate(thin);
  // The fallback goes into both a and b here, unlike the cone pair below, where b is still
  // computed from the fallback a.
  EXPECT_EQ(L(thin).linear_falloff.a, float(kLightRangeFallback));
  EXPECT_EQ(L(thin).linear_falloff.b, float(kLightRangeFallback));
  EXPECT_TRUE(std::isfinite(float(L(thin).quadratic_falloff.a)));
  // With a span e the squares differ by (5 + e)² - 25, about 10e. That is small but not zero, so
  // the division gives a large negative slope and not the fallback.
  EXPECT_LT(L(thin).quadratic_falloff.a, -1.0f);

  // Cone light: no tolerance on the span; 1 at the inner angle, 0 at the outer one.
  const uint32_t cone = NewLight(LightType::kCone);
  L(cone).near_range = 5.0f;
  L(cone).far_range = 5.0f + kLightRangeTolerance / 2;
  L(cone).inner_angle = 20.0f;
  L(cone).outer_angle = 40.0f;
  LoadedRecordFrameUpdate(cone);
  const LoadedRecord& c = L(cone);
  // The cone has the same thin span as the light above, yet its slope is steep: the span itself
  // was divided by, with no fallback in between.
  EXPECT_LT(c.linear_falloff.a, -1000.0f);
  // Cos(20) is about 0.940 and Cos(40) about 0.766, so a is about 1 / 0.174 = 5.76 and b about
  // -4.41. The slope is positive because the cosine falls as the angle grows.
  EXPECT_FLOAT_EQ(c.cone_falloff.a * Cos(20) + c.cone_falloff.b, 1.0f);
  EXPECT_NEAR(c.cone_falloff.a * Cos(40) + c.cone_falloff.b, 0.0f, 1e-6f);

  // Equal angles: the fallback and B from it.
  L(cone).inner_angle = 40.0f;
  LoadedRecordFrameUpdate(cone);
  // c refers to the record in the heap and is no copy, so it shows the second update. Equal angles
  // make the difference of the cosines 0, which cannot be divided by.
  EXPECT_EQ(c.cone_falloff.a, float(kLightConeFallback));
  EXPECT_EQ(c.cone_falloff.b, -(Cos(40) * float(kLightConeFallback)));

  // Types 0 and 3 keep their coefficients but still get a slot and their colour.
  for (uint8_t type : {uint8_t(0), LightType::kNoRange}) {
    const uint32_t light = NewLight(type);
    // The 3 and the 4 are markers; a frame update that computed a falloff for these types would
    // overwrite them.
    L(light).linear_falloff.a = 3.0f;
    L(light).quadratic_falloff.b = 4.0f;
    L(light).colour = {0.5f, 0.25f, 1.0f, 0.75f};
    L(light).intensity_factor = 2.0f;
    LoadedRecordFrameUpdate(light);
    EXPECT_EQ(L(light).linear_falloff.a, 3.0f);
    EXPECT_EQ(L(light).quadratic_falloff.b, 4.0f);
    EXPECT_NE(L(light).slot, kNoRecordSlot);
    EXPECT_EQ(L(light).current_colour.r, 1.0f);
    EXPECT_EQ(L(light).current_colour.g, 0.5f);
    // 1.0 times the factor 2 stays 2.0: the scaled colour is not clamped to 1.
    EXPECT_EQ(L(light).current_colour.b, 2.0f);
    EXPECT_EQ(L(light).current_colour.a, 0.75f) << "alpha is not scaled";
  }
}

// A light with a curve has its intensity factor replaced at each frame update by the curve's value
// at the renderer's clock, which is read from batch_draw_param.
TEST_F(LightFrameTest, IntensityCurveAtTheRendererClock) {
  const uint32_t renderer = NewZeroed(sizeof(SceneRenderer));
  *g_renderer = renderer;
  At<SceneRenderer>(renderer).batch_draw_param = 0.125f;

  const uint32_t wave = NewZeroed(sizeof(math::CurveWave));
  At<math::CurveWave>(wave) = {uint32_t(math::WaveShape::kSine), 0.0f, 1.0f, 0.5f, 1.0f};
  const uint32_t curve = NewZeroed(sizeof(math::CurveResource));
  // The curve refers to its wave by guest address in the last word, so the wave's block has to
  // stay allocated as long as the curve is evaluated.
  At<math::CurveResource>(curve).curve = {uint8_t(math::CurveKind::kWave), 0, 0, 0, wave};

  const uint32_t light = NewLight(LightType::kSphere);
  L(light).near_range = 1.0f;
  L(light).far_range = 2.0f;
  L(light).colour = {1.0f, 0.5f, 0.25f, 0.5f};
  L(light).intensity_curve = curve;
  LoadedRecordFrameUpdate(light);
  // CurveEvaluate takes the address of the curve inside the resource, not of the resource, hence
  // the added offset.
  const float expected = math::CurveEvaluate(curve + offsetof(math::CurveResource, curve), 0.125f);
  // Guards the test itself: if the wave had the same value at 0 and at 0.125, the next check could
  // not show that the clock was used.
  EXPECT_NE(expected, math::CurveEvaluate(curve + offsetof(math::CurveResource, curve), 0.0f));
  EXPECT_EQ(L(light).intensity_factor, expected);
  EXPECT_EQ(L(light).current_colour.g, expected * 0.5f);
  EXPECT_EQ(L(light).current_colour.a, 0.5f);

  // A constant curve gives its value whatever the clock.
  At<math::CurveResource>(curve).curve = {uint8_t(math::CurveKind::kConstant), 0, 0, 0, std::bit_cast<uint32_t>(3.0f)};
  // The constant curve carries the bits of 3.0 in the word that held the wave's address a moment
  // ago. Moving the clock to 99 shows that the value does not depend on it.
  At<SceneRenderer>(renderer).batch_draw_param = 99.0f;
  LoadedRecordFrameUpdate(light);
  EXPECT_EQ(L(light).intensity_factor, 3.0f);
  EXPECT_EQ(L(light).current_colour.r, 3.0f);
  *g_renderer = 0;
}

class LightBoxTest : public LightFrameTest {
 protected:
  // One block holds the position, the direction and then the result, because LoadedFloatEval takes
  // guest addresses for all three. The box is returned by value, so the next call cannot change
  // it.
  math::Aabb Box(uint32_t light, math::Vec3f position, math::Vec3f direction) {
    const uint32_t vectors = NewZeroed(2 * sizeof(math::Vec3) + sizeof(math::Aabb));
    math::Store(At<math::Vec3>(vectors), position);
    math::Store(At<math::Vec3>(vectors + sizeof(math::Vec3)), direction);
    const uint32_t box = vectors + 2 * sizeof(math::Vec3);
    LoadedFloatEval(light, box, vectors, vectors + sizeof(math::Vec3));
    return At<math::Aabb>(box);
  }
};

// The tolerance covers the cone boxes, whose sides come from a tangent and an addition in float.
void ExpectBox(const math::Aabb& box, math::Vec3f min, math::Vec3f max) {
  EXPECT_NEAR(box.min.x, min.x, 1e-5f);
  EXPECT_NEAR(box.min.y, min.y, 1e-5f);
  EXPECT_NEAR(box.min.z, min.z, 1e-5f);
  EXPECT_NEAR(box.max.x, max.x, 1e-5f);
  EXPECT_NEAR(box.max.y, max.y, 1e-5f);
  EXPECT_NEAR(box.max.z, max.z, 1e-5f);
}

TEST_F(LightBoxTest, SphereConeAndFixedBoxes) {
  const uint32_t sphere = NewLight(LightType::kSphere);
  L(sphere).far_range = 10.0f;
  L(sphere).outer_radius = 4.0f;
  // The half size is the larger of far range and outer radius. Here it is 10, so x runs from 1 -
  // 10 = -9 to 1 + 10 = 11; with the outer radius at 12 below it runs from -11 to 13.
  ExpectBox(Box(sphere, {1, 2, 3}, {}), {-9, -8, -7}, {11, 12, 13});
  L(sphere).outer_radius = 12.0f;
  ExpectBox(Box(sphere, {1, 2, 3}, {}), {-11, -10, -9}, {13, 14, 15});

  const uint32_t cone = NewLight(LightType::kCone);
  L(cone).far_range = 8.0f;
  L(cone).outer_angle = 30.0f;
  // The radius of the cone's base, 8 * tan(30°), about 4.62. It is taken from the same tangent
  // routine the boxes rest on, and the next line holds that routine to the standard library within
  // 1e-3.
  const float r = 8.0f * math::VecTan4({30.0f * kLightAngleScale, 0, 0, 0})[0];
  EXPECT_NEAR(r, 8.0f * std::tan(float(M_PI) / 6), 1e-3f);
  // The box encloses the tip and the disc at the far end: r to each side of the axis, and along it
  // from the tip to the far range. Turning the axis to -z moves the z extent from 0..8 to -8..0.
  ExpectBox(Box(cone, {0, 0, 0}, {0, 0, 1}), {-r, -r, 0}, {r, r, 8});
  ExpectBox(Box(cone, {0, 0, 0}, {0, 0, -1}), {-r, -r, -8}, {r, r, 0});
  ExpectBox(Box(cone, {1, 1, 1}, {1, 0, 0}), {1, 1 - r, 1 - r}, {9, 1 + r, 1 + r});

  for (uint8_t type : {uint8_t(0), LightType::kNoRange}) {
    const uint32_t light = NewLight(type);
    // The position is far from the expected box on purpose: for types 0 and 3 neither it nor the
    // direction has a say in the result.
    ExpectBox(Box(light, {50, 60, 70}, {0, 1, 0}), {kLightLowerBoxValue, kLightLowerBoxValue, kLightLowerBoxValue},
              {1, 1, 1});
  }
}

class LightViewTest : public LightFrameTest {
 protected:
  // A light with its own matrix (translation at p, axis row 1 along +y) and a slot.
  uint32_t NewPlacedLight(uint8_t type, math::Vec3f p) {
    // The zero range pair of a new light would make the distance tests meaningless, so the third
    // pair gets 2 to 6 as a default that tests may override.
    const uint32_t light = NewLight(type);
    const uint32_t matrix = NewZeroed(sizeof(math::Matrix44));
    math::Mat4f m = math::kIdentity;
    // Translation is in row 3, with points as row vectors multiplied from the left; the expected
    // values in the tests below depend on this.
    m[3] = {p.x, p.y, p.z, 1};
    math::Store(At<math::Matrix44>(matrix), m);
    L(light).matrix = matrix;
    L(light).third_pair = {2.0f, 6.0f};
    // LightsToViewSpace is handed nothing but the view and reaches the lights through the slot
    // table, so a light has to hold a slot to be transformed.
    LoadedRecordAcquireSlot(light);
    return light;
  }
  uint32_t View(const math::Mat4f& m) {
    const uint32_t view = NewZeroed(sizeof(math::Matrix44));
    math::Store(At<math::Matrix44>(view), m);
    return view;
  }
};

// The factor falls from 1 at the pair's low value to 0 at its high one: for 4.70 between 2 and 6
// it is 1 - 2.70 / 4 = 0.325. Outside the pair it is clamped, and the bit is set from the high
// value on, 6.0 included.
TEST_F(LightViewTest, ThirdPairFactorAndBitFromTheViewSpaceDistance) {
  const struct {
    float distance;
    float factor;
    bool beyond;
  } cases[] = {{4.70f, 1.0f - 0.675f, false}, {6.0f, 0.0f, true}, {9.0f, 0.0f, true}, {1.0f, 1.0f, false}};
  for (const auto& c : cases) {
    const uint32_t light = NewPlacedLight(LightType::kSphere, {0, 0, 0});
    // Both bits are set beforehand so that the call has to clear them: the third pair's when the
    // light is nearer, the first pair's because its evaluation is not asked for.
    L(light).flags = LightViewFlags::kBeyondThirdPair | LightViewFlags::kBeyondFirstPair;
    math::Mat4f view = math::kIdentity;
    // The distance is put into the view while the light stays at the origin. A distance taken in
    // world space would be 0 in all four cases.
    view[3] = {0, c.distance, 0, 1};
    LightsToViewSpace(View(view));
    EXPECT_NEAR(L(light).third_pair_factor, c.factor, 1e-6f) << c.distance;
    EXPECT_EQ((L(light).flags & LightViewFlags::kBeyondThirdPair) != 0, c.beyond) << c.distance;
    EXPECT_EQ(L(light).flags & LightViewFlags::kBeyondFirstPair, 0) << c.distance;
  }
}

// Between 1 and 3, the distance 2.046 gives 1 - 1.046 / 2 = 0.477. At 0.5 the formula would give
// 1.25, which is clamped to 1 and sets neither bit.
TEST_F(LightViewTest, FirstPairFactorAndBits) {
  const struct {
    float distance;
    float factor;
    uint16_t bits;
  } cases[] = {
      {2.046f, 1.0f - 0.523f, LightViewFlags::kFirstPairBelowUnit},
      {3.0f, 0.0f, LightViewFlags::kFirstPairBelowUnit | LightViewFlags::kBeyondFirstPair},
      {0.5f, 1.0f, 0},  // above the unit value: clamped, no bits
  };
  for (const auto& c : cases) {
    const uint32_t light = NewPlacedLight(LightType::kCone, {0, 0, c.distance});
    L(light).flags = LightViewFlags::kEvaluateFirstPair;
    L(light).first_pair = {1.0f, 3.0f};
    // Moves the third pair beyond the tested distances, so its factor stays 1 and its bit cannot
    // mix with the first pair's in the masked comparison.
    L(light).third_pair = {10.0f, 20.0f};
    LightsToViewSpace(View(math::kIdentity));
    EXPECT_NEAR(L(light).first_pair_factor, c.factor, 1e-6f) << c.distance;
    EXPECT_EQ(L(light).flags & LightViewFlags::kRangeBits, c.bits) << c.distance;
    EXPECT_EQ(L(light).third_pair_factor, 1.0f) << c.distance;
  }
}

// Four lights take slots 0 to 3 in the order they are made. The one in slot 2 is released, which
// leaves a gap in the middle of the table for the walk to step over.
TEST_F(LightViewTest, RowsByTypeAndTheWholeMatrix) {
  // View: turn x into y and y into -x, then move by (10, 20, 30).
  math::Mat4f view = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};
  const uint32_t v = View(view);
  const uint32_t none = NewPlacedLight(LightType::kNoRange, {1, 2, 3});
  const uint32_t set = NewPlacedLight(LightType::kRenderSet, {1, 2, 3});
  const uint32_t free_light = NewPlacedLight(LightType::kSphere, {0, 0, 0});
  const uint32_t whole = NewPlacedLight(LightType::kRenderSet, {1, 2, 3});
  L(whole).flags = LightViewFlags::kWholeMatrix;
  Release(L(free_light).slot);
  constexpr math::Mat4f kNines = {{{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}}};
  // Nines fill the whole table, so whatever the call does not write can be recognised afterwards.
  for (uint16_t slot = 0; slot < 4; ++slot) math::Store(MatrixEntry(slot), kNines);
  LightsToViewSpace(v);

  // Type 3: row 1 only (its axis +y becomes -x).
  const math::Mat4f e3 = math::Load(MatrixEntry(L(none).slot));
  // The fourth element is still 9: a single row is written as three floats, without w.
  EXPECT_EQ(e3[1], (math::Vec4f{-1, 0, 0, 9}));
  EXPECT_EQ(e3[3], (math::Vec4f{9, 9, 9, 9}));
  // The light lies about 39.9 from the view, well past the third pair's 6, so a factor taken from
  // the distance would be 0. Type 3 gets 1 whatever the distance.
  EXPECT_EQ(L(none).third_pair_factor, 1.0f);
  // Type 4: row 3 only: (1, 2, 3) becomes (-2, 1, 3) + (10, 20, 30).
  const math::Mat4f e4 = math::Load(MatrixEntry(L(set).slot));
  EXPECT_EQ(e4[1], (math::Vec4f{9, 9, 9, 9}));
  EXPECT_EQ(e4[3], (math::Vec4f{8, 21, 33, 9}));
  // A released slot keeps its entry; the light after it still writes its own.
  EXPECT_EQ(math::Load(MatrixEntry(2))[3], (math::Vec4f{9, 9, 9, 9}));
  // The whole matrix: all sixteen elements of light × view.
  const math::Mat4f ew = math::Load(MatrixEntry(L(whole).slot));
  // Here the fourth column is written too: 0 in row 0 and 1 in row 3, where the lights above kept
  // their nines.
  EXPECT_EQ(ew[0], (math::Vec4f{0, 1, 0, 0}));
  EXPECT_EQ(ew[3], (math::Vec4f{8, 21, 33, 1}));
}

// Two separate conditions keep the second light untouched, first its slot beyond the matrix table
// and then its null matrix. The value 5 lies outside the factor's range of 0 to 1, so it shows
// whether a light was processed.
TEST_F(LightViewTest, NothingPastTheMatrixTableAndNoLightWithoutAMatrix) {
  const uint32_t light = NewPlacedLight(LightType::kSphere, {0, 0, 0});
  const uint32_t bare = NewPlacedLight(LightType::kSphere, {0, 0, 0});
  L(bare).matrix = 0;
  L(bare).third_pair_factor = 5.0f;
  g_record_matrix_table->count = 1;  // a slot table longer than the matrix table
  L(light).third_pair_factor = 5.0f;
  LightsToViewSpace(View(math::kIdentity));
  EXPECT_EQ(L(light).third_pair_factor, 1.0f);
  EXPECT_EQ(L(bare).third_pair_factor, 5.0f);
  // Slot 1 is now inside the matrix table, so the null matrix alone has to exclude the light.
  g_record_matrix_table->count = 2;
  LightsToViewSpace(View(math::kIdentity));
  EXPECT_EQ(L(bare).third_pair_factor, 5.0f);
}

}  // namespace
}  // namespace tarn::render
