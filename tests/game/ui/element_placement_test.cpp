// Placement rectangles read and written as fractions of their reference size: against 640 x 480
// and 1280 x 720, the truncation of the setters, widths that turn negative, and a reference size
// of 0 (infinite or NaN fractions, setters that store 0).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/core/guest_ref.h"
#include "game/ui/element_placement.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

class ElementPlacementTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementPlacementTablesStaticInit();
    placement_ = orvix::console::GuestOperatorNew(sizeof(ElementPlacement));
    ASSERT_NE(placement_, 0u);
    // Fills the block with a non-zero pattern first, so the zeros a new placement shows must have
    // been written by the constructor and not found in fresh memory.
    orvix::console::GuestMemset(placement_, 0xA5, sizeof(ElementPlacement));
    ElementPlacementCtor(placement_);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, and placement_ is then still 0.
    if (placement_ != 0) ElementPlacementDeletingDtor(placement_, 1);
    ElementTreeTest::TearDown();
  }
  ElementPlacement& P() { return core::GuestRef<ElementPlacement>(placement_); }
  // Writes the fields directly and not through the setters, so each test starts from exact numbers
  // whatever the setters do.
  void Set(uint16_t width, uint16_t height, ElementRect16 rect) {
    P().reference_width = width;
    P().reference_height = height;
    P().rect = rect;
  }
  uint32_t placement_ = 0;
};

TEST_F(ElementPlacementTest, ANewPlacementIsClearedAndReadsNaN) {
  EXPECT_EQ(P().class_table, g_placement_rect_table.address());
  EXPECT_EQ(P().word, 0u);
  EXPECT_EQ(P().rect.left, 0);
  EXPECT_EQ(P().rect.bottom, 0);
  EXPECT_EQ(P().reference_width, 0);
  EXPECT_EQ(P().reference_height, 0);
  // Both the differences and the reference sizes are 0, and 0 / 0 is NaN for all four getters.
  for (auto get : {ElementPlacementWidth, ElementPlacementHeight, ElementPlacementX, ElementPlacementY}) {
    EXPECT_TRUE(std::isnan(get(placement_)));
  }
}

TEST_F(ElementPlacementTest, FractionsAreReadAgainstTheReferenceSize) {
  // Width is (right - left) / reference width: (480 - 160) / 640 = 0.5. The second row has bottom
  // above top, so its height is (0 - 72) / 720 = -0.1. In the last row the difference 65535 would
  // read as -1 if it were cut to 16 bits.
  const struct {
    uint16_t width, height;
    ElementRect16 rect;  // left, right, top, bottom
    float x, y, w, h;
  } cases[] = {
      {640, 480, {160, 480, 120, 360}, 0.25f, 0.25f, 0.5f, 0.5f},
      {1280, 720, {-320, 320, 72, 0}, -0.25f, 0.1f, 0.5f, -0.1f},
      {640, 480, {-32768, 32767, 0, 0}, -51.2f, 0.0f, 65535.0f / 640.0f, 0.0f},  // sign-extended difference
  };
  for (const auto& c : cases) {
    Set(c.width, c.height, c.rect);
    EXPECT_FLOAT_EQ(ElementPlacementX(placement_), c.x) << c.width;
    EXPECT_FLOAT_EQ(ElementPlacementY(placement_), c.y) << c.width;
    EXPECT_FLOAT_EQ(ElementPlacementWidth(placement_), c.w) << c.width;
    EXPECT_FLOAT_EQ(ElementPlacementHeight(placement_), c.h) << c.width;
  }
}

TEST_F(ElementPlacementTest, SettersTruncateTowardZeroAndMoveOrStretchTheRectangle) {
  Set(640, 480, {100, 150, 20, 60});
  // 0.5 x 640 = 320 is added to left, which stays in place: 100 + 320 = 420. The old right edge
  // plays no part.
  ElementPlacementSetWidth(placement_, 0.5f);
  EXPECT_EQ(P().rect.right, 420);
  EXPECT_EQ(P().rect.left, 100);
  Set(640, 480, {200, 300, 20, 60});
  // -0.25 x 640 = -160, so right becomes 200 - 160 = 40 and lies left of the left edge.
  ElementPlacementSetWidth(placement_, -0.25f);
  EXPECT_EQ(P().rect.right, 40) << "nothing clamps a negative width";
  ElementPlacementSetHeight(placement_, 0.5f);
  EXPECT_EQ(P().rect.bottom, 260);

  Set(640, 480, {10, 30, 5, 45});
  // 0.999 x 640 = 639.36 truncates to 639. Right follows at 639 + 20, the old width.
  ElementPlacementSetX(placement_, 0.999f);
  EXPECT_EQ(P().rect.left, 639);
  EXPECT_EQ(P().rect.right, 659) << "the width is kept";
  EXPECT_EQ(P().rect.top, 5);
  // -0.5 x 480 = -240 for top, and the height of 40 carries bottom to -200.
  ElementPlacementSetY(placement_, -0.5f);
  EXPECT_EQ(P().rect.top, -240);
  EXPECT_EQ(P().rect.bottom, -200);
  EXPECT_EQ(P().rect.left, 639);

  Set(1280, 720, {0, 0, 0, 0});
  ElementPlacementSetX(placement_, 0.25f);
  ElementPlacementSetWidth(placement_, 0.5f);
  EXPECT_EQ(P().rect.left, 320);
  EXPECT_EQ(P().rect.right, 960);
  EXPECT_FLOAT_EQ(ElementPlacementWidth(placement_), 0.5f) << "written and read back";
  // 100 x 1280 = 128000, and with left it makes 128320. The low 16 bits are 62784, which reads as
  // -2752 when signed.
  ElementPlacementSetWidth(placement_, 100.0f);
  EXPECT_EQ(P().rect.right, int16_t(uint16_t(320 + 128000))) << "the low 16 bits of the sum";
}

TEST_F(ElementPlacementTest, AReferenceSizeOfZeroGivesInfinitiesAndSettersUseZero) {
  Set(0, 0, {10, 20, 30, 50});
  // The numerators here are not 0, 10 for x and 20 for the height, so the division gives infinity
  // and not the NaN of a new placement.
  EXPECT_TRUE(std::isinf(ElementPlacementX(placement_)));
  EXPECT_TRUE(std::isinf(ElementPlacementHeight(placement_)));
  // 0.5 x 0 is 0, so right falls back onto left at 10. Setting y works alike: top becomes 0 and
  // the height of 20 puts bottom at 20.
  ElementPlacementSetWidth(placement_, 0.5f);
  EXPECT_EQ(P().rect.right, 10);
  ElementPlacementSetY(placement_, 0.75f);
  EXPECT_EQ(P().rect.top, 0);
  EXPECT_EQ(P().rect.bottom, 20);
  Set(640, 480, {10, 20, 0, 0});
  // The converted count is 0x80000000, whose low 16 bits are all 0, so the stored right edge is
  // simply left, 10.
  ElementPlacementSetWidth(placement_, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(P().rect.right, int16_t(uint16_t(10u + 0x80000000u))) << "NaN gives the most negative count";
}

}  // namespace
}  // namespace tarn::ui
