// Packed colours and their four-float form: packing at, above and below the bounds and NaN, the
// channel order both ways, the eased blend's ends and its overshoot (the low 8 bits, with the
// 64-bit truncation), and the easing table's release.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/core/guest_ref.h"
#include "game/ui/element_colour.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_ease.h"
#include "game/ui/interface_draw_state.h"
#include "orvix/console/heaps.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

using core::GuestRef;

// The fixture holds one guest block for each argument of the colour calls: the four floats, the
// packed result, the tween record and an easing table. The global easing table pointer refers to
// this test's own table while the test runs, so a test can rewrite the table through table_ and
// the eased blend sees the change.
class ElementColourTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    in_ = orvix::console::GuestMalloc(sizeof(InterfaceColourVector));
    out_ = orvix::console::GuestMalloc(4);
    tween_ = orvix::console::GuestMalloc(sizeof(ElementTweenRecord));
    table_ = orvix::console::GuestMalloc(sizeof(ElementEaseTable));
    ElementEaseTableInit(table_);
    *g_element_ease_table = table_;
  }
  // Clears the global table pointer before the base teardown runs, so the next test doesn't start
  // with the address of this test's table.
  void TearDown() override {
    *g_element_ease_table = 0u;
    ElementTreeTest::TearDown();
  }
  // The first argument goes to float 0 and therefore to the low byte of the result. Reading back
  // through be<uint32_t> converts the big-endian guest word, so callers compare plain host values.
  // The helper also checks that the call answers its output address.
  uint32_t Pack(float a, float b, float c, float d) {
    InterfaceColourVector& v = GuestRef<InterfaceColourVector>(in_);
    v.v[0] = a;
    v.v[1] = b;
    v.v[2] = c;
    v.v[3] = d;
    EXPECT_EQ(ElementColorFromFloat4(out_, in_), out_);
    return GuestRef<be<uint32_t>>(out_);
  }
  // The eased position comes from time over duration, so 2 of 4 seconds is the halfway point. The
  // whole record is assigned afresh for each call, so no field carries over from an earlier blend.
  uint32_t Blend(uint32_t from, uint32_t to, float duration, float time, int32_t curve) {
    GuestRef<ElementTweenRecord>(tween_) = ElementTweenRecord{duration, time, curve, 1u, 0u, 0u};
    EXPECT_EQ(ElementColorBlendEased(out_, from, to, tween_), out_);
    return GuestRef<be<uint32_t>>(out_);
  }
  uint32_t in_ = 0, out_ = 0, tween_ = 0, table_ = 0;
};

TEST_F(ElementColourTest, PackingSaturatesAtTheBoundsAndANaNGivesZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float v[4];
    uint32_t packed;
  };
  // In the rounding case 0.5 x 255 is 127.5 and gives 0x80, 0.25 x 255 is 63.75 and gives 0x40,
  // 1/255 gives 0x01 and 254.6 gives 0xFF. The first float is the low byte, so the word reads
  // 0xFF014080.
  for (const Case& c : {Case{"all full", {1, 1, 1, 1}, 0xFFFFFFFF}, Case{"all zero", {0, 0, 0, 0}, 0},
                        Case{"above and below", {2.0f, -1.0f, inf, -inf}, 0x00FF00FF},
                        Case{"NaN", {nan, 1, nan, 1}, 0xFF00FF00},
                        Case{"inside, rounded by the bias", {0.5f, 0.25f, 1.0f / 255, 254.6f / 255}, 0xFF014080},
                        Case{"just inside the bounds", {1e-30f, 0.99999994f, 0, 0}, 0x0000FF00}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Pack(c.v[0], c.v[1], c.v[2], c.v[3]), c.packed);
  }
  // Packing then unpacking keeps the channel order: float k from bits 8k to 8k + 7.
  const uint32_t floats = orvix::console::GuestMalloc(sizeof(InterfaceColourVector));
  ElementColorToFloat4(floats, 0x80402010);
  GuestRef<InterfaceColourVector>(in_) = GuestRef<InterfaceColourVector>(floats);
  ElementColorFromFloat4(out_, in_);
  EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(out_)), 0x80402010u);
  // The round trip alone would also pass if both directions reversed the channels in the same way.
  // Checking float 0 against the low byte 0x10 fixes the order itself.
  EXPECT_EQ(float(GuestRef<InterfaceColourVector>(floats).v[0]), float(0x10) * kElementColourByteScale);
}

TEST_F(ElementColourTest, TheLinearBlendGivesItsEndsAndItsMidpointChannelByChannel) {
  const uint32_t from = 0x00FF2040, to = 0xFF0020C0;
  EXPECT_EQ(Blend(from, to, 4.0f, 0.0f, 1), from);
  EXPECT_EQ(Blend(from, to, 4.0f, 4.0f, 1), to);
  EXPECT_EQ(Blend(from, to, 4.0f, 2.0f, 1), 0x7F7F2080u) << "255 / 2 truncates to 127";
  // With equal ends the difference per channel is 0, so whatever sample a curve of the table
  // yields, the result stays at the start colour. This holds for the curves without knowing their
  // shapes.
  for (int32_t curve = 2; curve <= 6; ++curve) {
    EXPECT_EQ(Blend(0x11223344, 0x11223344, 4.0f, 1.0f, curve), 0x11223344u) << "equal ends, curve " << curve;
  }
}

TEST_F(ElementColourTest, AnOvershootingCurveStoresTheLowEightBits) {
  // A one-sample table whose curve 2 overshoots.
  const uint32_t curve = orvix::console::GuestMalloc(4);
  // With a count of 1 there is a single sample to use, so the value written for each case is the
  // eased fraction itself. Only curve 2 gets storage, so the blends here must ask for no other
  // table curve.
  ElementEaseTable t{};
  t.count = 1;
  t.curves[2] = curve;
  GuestRef<ElementEaseTable>(table_) = t;
  struct Case {
    float sample;
    uint32_t from, to, blended;
  };
  // 200 x 2 is 400, or 0x190, which leaves 0x90. In the last case a conversion that clamped to a
  // signed 32-bit integer would give 0x7FFFFFFF and a low byte of 0xFF, so the expected 0 shows
  // that the wider truncation is used.
  for (const Case& c : {Case{2.0f, 0x00, 0xC8, 0x90},       // 400
                        Case{-1.0f, 0x00, 0x10, 0xF0},      // -16
                        Case{16777216.0f, 0x00, 0xFF, 0x00}}) {  // 255 x 2^24: past 32 bits, low byte 0
    GuestRef<be<float>>(curve) = c.sample;
    EXPECT_EQ(Blend(c.from, c.to, 4.0f, 1.0f, 2), c.blended) << c.sample;
  }
}

TEST_F(ElementColourTest, ReleasingATableWithoutSamplesLeavesItsPointers) {
  // This is a copy of the table, not a reference into guest memory, so it keeps the pointers from
  // before the release for the comparisons below.
  ElementEaseTable t = GuestRef<ElementEaseTable>(table_);
  GuestRef<ElementEaseTable>(table_).count = 0;
  ElementEasingTableRelease(table_);
  for (uint32_t c = 1; c <= kElementEaseCurves; ++c) EXPECT_EQ(GuestRef<ElementEaseTable>(table_).curves[c], t.curves[c]);
  // Putting the count back makes the second release work on a filled table. From then on the test
  // compares the pointer values but doesn't read samples through them.
  GuestRef<ElementEaseTable>(table_).count = kElementEaseSamples;
  ElementEasingTableRelease(table_);
  EXPECT_EQ(GuestRef<ElementEaseTable>(table_).count, kElementEaseSamples) << "the count and pointers stay";
  EXPECT_EQ(GuestRef<ElementEaseTable>(table_).curves[1], t.curves[1]);
}

}  // namespace
}  // namespace tarn::ui
