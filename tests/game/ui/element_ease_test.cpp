// The easing table and the eased value: each curve at the start, the middle and the end of a
// span, the linear curve without the table, and the positions, curves and tables the table has no
// entry for (an elapsed time that rounds to the span, a curve outside 1 to 6, no table).
#include <gtest/gtest.h>

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/ui/element_ease.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

using core::GuestRef;

class ElementEaseTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    table_ = orvix::console::GuestMalloc(sizeof(ElementEaseTable));
    ASSERT_NE(table_, 0u);
    ElementEaseTableInit(table_);
    tween_ = orvix::console::GuestMalloc(sizeof(ElementTweenRecord));
  }
  float Ease(uint32_t table, float from, float to, float span, float elapsed, int32_t curve) {
    GuestRef<ElementTweenRecord>(tween_) = ElementTweenRecord{span, elapsed, curve, 1u, 0u, 0u};
    return ElementEaseValue(table, tween_, from, to);
  }
  float SampleOf(int32_t curve, uint32_t i) {
    return GuestRef<be<float>>(GuestRef<ElementEaseTable>(table_).curves[curve] + 4 * i);
  }
  uint32_t table_ = 0, tween_ = 0;
};

TEST_F(ElementEaseTest, TheTableHoldsSixCurvesOfThreeHundredSamples) {
  const ElementEaseTable& t = GuestRef<ElementEaseTable>(table_);
  EXPECT_EQ(t.count, kElementEaseSamples);
  EXPECT_EQ(t.curves[0], 0u);
  for (uint32_t c = 1; c <= kElementEaseCurves; ++c) EXPECT_NE(t.curves[c], 0u) << c;
  const double s = 1.0 / 300;
  EXPECT_EQ(SampleOf(2, 150), float(0.5 * 0.5));
  EXPECT_EQ(SampleOf(3, 75), float(std::sqrt(75 * s)));
  EXPECT_EQ(SampleOf(4, 299), float(std::sin(299 * (kElementEaseSineFactor * s))));
  EXPECT_EQ(SampleOf(5, 0), 0.0f);
  EXPECT_EQ(SampleOf(6, 0), kElementEaseMirror - SampleOf(5, 299)) << "curve 6 reads curve 5 from its end";
  EXPECT_EQ(SampleOf(6, 299), kElementEaseMirror - SampleOf(5, 0));
}

TEST_F(ElementEaseTest, EachCurveAtTheStartTheMiddleAndTheEndOfTheSpan) {
  const float from = 2.0f, to = 6.0f, d = to - from;
  for (int32_t curve = 1; curve <= 6; ++curve) {
    SCOPED_TRACE(curve);
    const auto sample = [&](uint32_t i) { return curve == 1 ? float(i) / 300.0f : SampleOf(curve, i); };
    EXPECT_EQ(Ease(table_, from, to, 4.0f, 0.0f, curve), std::fma(sample(0), d, from));
    if (curve <= 4) {
      EXPECT_EQ(Ease(table_, from, to, 4.0f, 0.0f, curve), from) << "sample 0 is 0";
    }
    EXPECT_EQ(Ease(table_, from, to, 4.0f, 2.0f, curve), curve == 1 ? 4.0f : std::fma(sample(150), d, from));
    // At the span the position rounds to 1: the linear curve reaches `to`, the others their last sample.
    EXPECT_EQ(Ease(table_, from, to, 4.0f, 4.0f, curve), curve == 1 ? to : std::fma(sample(299), d, from));
    // Just below the span: index 299.
    EXPECT_EQ(Ease(table_, from, to, 300.0f, 299.5f, curve),
              curve == 1 ? std::fma(299.5f / 300.0f, d, from) : std::fma(sample(299), d, from));
    EXPECT_EQ(Ease(table_, 5.0f, 5.0f, 4.0f, 1.0f, curve), 5.0f) << "equal ends";
  }
  EXPECT_EQ(Ease(table_, 2.0f, 6.0f, 4.0f, 1.0f, 1), 3.0f);
}

// Frame-time positions (elapsed and span whole frames at 60 a second) where the fraction scaled to
// the samples and the samples times the elapsed time over the span fall on neighbouring samples:
// the sample read is the fraction's.
TEST_F(ElementEaseTest, TheSampleIsTheFractionOfTheSpanScaledToTheSamples) {
  struct Case {
    int elapsed_frames, span_frames;
    uint32_t sample;
  };
  constexpr Case kCases[] = {{3, 4, 225},   {3, 5, 179},   {6, 8, 225},   {3, 10, 89},  {15, 18, 250},
                             {3, 20, 44},   {17, 20, 254}, {15, 36, 125}, {30, 36, 250}, {6, 40, 44}};
  for (const Case& c : kCases) {
    const float elapsed = float(c.elapsed_frames) / 60.0f, span = float(c.span_frames) / 60.0f;
    for (int32_t curve = 2; curve <= 6; ++curve) {
      EXPECT_EQ(Ease(table_, 2.0f, 6.0f, span, elapsed, curve), std::fma(SampleOf(curve, c.sample), 4.0f, 2.0f))
          << c.elapsed_frames << " of " << c.span_frames << " frames, curve " << curve;
    }
  }
}

TEST_F(ElementEaseTest, CurvesAndTablesWithoutSamplesGiveTheLinearValue) {
  const float linear = Ease(table_, 2.0f, 6.0f, 4.0f, 1.0f, 1);
  for (int32_t curve : {0, 7, -1, -8, 100}) EXPECT_EQ(Ease(table_, 2.0f, 6.0f, 4.0f, 1.0f, curve), linear) << curve;
  EXPECT_EQ(Ease(0, 2.0f, 6.0f, 4.0f, 1.0f, 3), linear) << "no table";
  const uint32_t empty = orvix::console::GuestMalloc(sizeof(ElementEaseTable));
  GuestRef<ElementEaseTable>(empty) = ElementEaseTable{};
  EXPECT_EQ(Ease(empty, 2.0f, 6.0f, 4.0f, 1.0f, 3), linear) << "a table never built";
  // A position past the span (or a NaN one) reads inside the curve, not past it.
  EXPECT_EQ(Ease(table_, 2.0f, 6.0f, 4.0f, 40.0f, 2), std::fma(SampleOf(2, 299), 4.0f, 2.0f));
  EXPECT_EQ(Ease(table_, 2.0f, 6.0f, 0.0f, 0.0f, 2), std::fma(SampleOf(2, 0), 4.0f, 2.0f));
}

TEST_F(ElementEaseTest, TheOwnerBuildsTheTable) {
  test::ElementTree tree;
  const uint32_t block = orvix::console::GuestMalloc(sizeof(ElementOwner));
  orvix::console::GuestMemset(block, 0, sizeof(ElementOwner));
  *g_element_ease_table = 0u;
  const uint32_t owner = ElementOwnerCtor(block);
  ASSERT_NE(*g_element_ease_table, 0u);
  EXPECT_EQ(GuestRef<ElementEaseTable>(*g_element_ease_table).count, kElementEaseSamples);
  ElementOwnerDtor(owner);
  EXPECT_EQ(*g_element_ease_table, 0u) << "its destruction frees the table";
  orvix::console::GuestFree(block);
}

}  // namespace
}  // namespace tarn::ui
