// The item property natives over a real element tree: the override block and its flags, the
// drawables of one child or of all, the point conversion, colours keeping their top byte, the
// scalar steps and the bounds read back.
#include "game/ui/natives/interface_item_properties.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/ui/element_text.h"
#include "game/ui/natives/interface_pages.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

using core::GuestRef;
using tarn::test::TestCall;

// A colour component that scales to the byte b.
float Component(uint32_t b) { return (float(b) + 0.5f) / kInterfaceColourScale; }

// Each test starts from one page root holding one page and one element, and the item natives are
// called with ids that resolve through that tree. Item overwrites target_, link_ and drawables_,
// so Picture() and D() speak of the item made last; a test that needs an earlier item keeps its id
// and no more.
class ItemPropertiesTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    tree_ = std::make_unique<test::ElementTree>();
    root_ = tree_->NewPageRoot();
    tree_->AddPage(root_, 1);  // key 0
    element_ = tree_->AddElement(root_, 1);
  }
  // The tree goes before the base tears down, the reverse of the order in SetUp, so it lives
  // wholly inside the base's environment.
  void TearDown() override {
    tree_.reset();
    ElementTreeTest::TearDown();
  }
  // An item of the kind at the next index of the element, with drawables of child ids 1, 2, 3;
  // its item id.
  uint32_t Item(uint32_t kind) {
    // target_ is set before AddItem because the link is made to it, and link_ before the drawables
    // because they are entries of that link.
    target_ = tree_->NewTarget(kind);
    link_ = tree_->AddItem(element_, 0, target_);
    for (uint32_t id = 1; id <= 3; ++id) drawables_[id - 1] = tree_->AddEntry(link_, id);
    // The page key and element part of the id are 0, leaving just the item's index: the first item
    // has id 0, the second 1 << kItemIndexShift.
    return (items_++) << kItemIndexShift;
  }
  ImageElement& Picture() { return GuestRef<ImageElement>(target_); }
  // The index counts from 0 while child ids count from 1, so D(1) is the drawable with child id 2.
  ElementDrawable& D(int i) { return GuestRef<ElementDrawable>(drawables_[i]); }

  std::unique_ptr<test::ElementTree> tree_;
  uint32_t root_ = 0, element_ = 0, target_ = 0, link_ = 0, items_ = 0;
  uint32_t drawables_[3] = {};
};

TEST_F(ItemPropertiesTest, ParametersGoToTheOverrideBlockOrTheAddressedDrawables) {
  struct Case {
    int32_t (*set)(uint32_t, float, int32_t);
    be<float> ImageElement::*override_field;
    be<float> ElementDrawable::*drawable_field;
    uint32_t flag;
  };
  // The fifth flag is 0x40 and not 0x10 because 0x10 and 0x20 are the pair that setting a position
  // turns on.
  const Case cases[] = {
      {InterfaceItemSetParam1, &ImageElement::u_scale, &ElementDrawable::param1, 0x1},
      {InterfaceItemSetParam2, &ImageElement::v_scale, &ElementDrawable::param2, 0x2},
      {InterfaceItemSetParam3, &ImageElement::u_offset, &ElementDrawable::param3, 0x4},
      {InterfaceItemSetParam4, &ImageElement::v_offset, &ElementDrawable::param4, 0x8},
      {InterfaceItemSetParam5, &ImageElement::angle, &ElementDrawable::param5, 0x40},
  };
  for (const Case& c : cases) {
    const uint32_t id = Item(kElementKindPictureShape);
    // 0x200 is none of the five flags. Starting from it shows that the native ORs its flag in: the
    // angle case must end at 0x240, where a plain store would leave 0x40.
    Picture().override_flags = 0x200u;
    EXPECT_EQ(c.set(id, 2.5f, kTargetItself), 1);
    EXPECT_EQ(float(Picture().*c.override_field), 2.5f);
    EXPECT_EQ(uint32_t(Picture().override_flags), 0x200u | c.flag) << "the other bits stay";
    // A positive number is matched against child ids, so 2 reaches D(1). The item is new in each
    // round, which is why D(0) can still be expected to read 0.
    EXPECT_EQ(c.set(id, 3.0f, 2), 1);
    EXPECT_EQ(float(D(1).*c.drawable_field), 3.0f);
    EXPECT_EQ(float(D(0).*c.drawable_field), 0.0f) << "only the child of that id";
    EXPECT_EQ(c.set(id, 4.0f, kAllChildren), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(float(D(i).*c.drawable_field), 4.0f);
    EXPECT_EQ(c.set(id, 5.0f, 9), 0) << "no child of that id";
    // -3 is neither of the two named selectors nor a child id. Here it answers 0, unlike
    // InterfaceItemMoveChildren, which answers 1 for it.
    EXPECT_EQ(c.set(id, 5.0f, -3), 0);
    // The item must resolve even when the target itself is addressed, so the bad upper bits fail
    // the call although the low bits name a real item.
    EXPECT_EQ(c.set(0x00FF0000 | id, 5.0f, kTargetItself), 0) << "an unresolved item";
  }
  const uint32_t text = Item(kElementKindText);
  // The whole text target is copied as raw bytes, so a stray write to a field this test does not
  // name would still show in the comparison below.
  const auto before = GuestRef<std::array<uint8_t, sizeof(InterfaceText)>>(target_);
  EXPECT_EQ(InterfaceItemSetParam1(text, 1.0f, kTargetItself), 0) << "a text item is of another kind";
  EXPECT_EQ(InterfaceItemSetParam1(text, 1.0f, kAllChildren), 0);
  EXPECT_EQ((GuestRef<std::array<uint8_t, sizeof(InterfaceText)>>(target_)), before);
  EXPECT_EQ(float(D(0).param1), 0.0f);
}

TEST_F(ItemPropertiesTest, PositionAndSizeSetBothFlagBitsOrMoveAndSizeTheDrawables) {
  const uint32_t id = Item(kElementKindPictureShape);
  EXPECT_EQ(InterfaceItemSetPosition(id, 0x12345, -7, kTargetItself), 1);
  EXPECT_EQ(int32_t(Picture().position_x), 0x12345) << "the override keeps all 32 bits";
  EXPECT_EQ(int32_t(Picture().position_y), -7);
  EXPECT_EQ(uint32_t(Picture().override_flags), 0x30u);
  EXPECT_EQ(InterfaceItemSetSize(id, 10, 4, kTargetItself), 1);
  EXPECT_EQ(int32_t(Picture().width), 10);
  EXPECT_EQ(int32_t(Picture().height), 4);
  // Size adds 0x180 to the 0x30 left by the position: 0x30 | 0x180 = 0x1B0. Either call turns on
  // both bits of its pair.
  EXPECT_EQ(uint32_t(Picture().override_flags), 0x1B0u);

  calls_.clear();
  EXPECT_EQ(InterfaceItemSetPosition(id, 0x12345, -7, kAllChildren), 1);
  const auto moves = CallsOf("DrawableMoveTo");
  ASSERT_EQ(moves.size(), 3u);
  // Drawables take 16-bit coordinates: 0x12345 loses its top digit and becomes 0x2345, and -7
  // arrives as 0xFFF9.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(moves[i], (tarn::test::TestCall{"DrawableMoveTo", {drawables_[i], 0x2345, 0xFFF9}}));

  // The rect's order is left, right, top, bottom. Sizing keeps left and top and rewrites the
  // others: 5 + 10 = 15 and 2 + 4 = 6, whatever 40 and 12 were.
  D(2).rect = {5, 40, 2, 12};
  EXPECT_EQ(InterfaceItemSetSize(id, 10, 4, 3), 1);
  EXPECT_EQ(D(2).rect.left.get(), 5);
  EXPECT_EQ(D(2).rect.right.get(), 15);
  EXPECT_EQ(D(2).rect.top.get(), 2);
  EXPECT_EQ(D(2).rect.bottom.get(), 6);
  // 0x7FF0 + 0x20 = 0x8010, which is negative as a 16-bit value, and adding 0x10000 to -3 changes
  // none of the low 16 bits, so bottom equals top.
  D(0).rect = {0x7FF0, 0, -3, 0};
  EXPECT_EQ(InterfaceItemSetSize(id, 0x20, 0x10000, 1), 1);
  EXPECT_EQ(D(0).rect.right.get(), int16_t(0x8010)) << "sums are kept to their low 16 bits";
  EXPECT_EQ(D(0).rect.bottom.get(), -3);
  EXPECT_EQ(InterfaceItemSetSize(id, 1, 1, 4), 0);
}

TEST_F(ItemPropertiesTest, APointNeedsATextItemAndSetsItsWordToOne) {
  const uint32_t picture = Item(kElementKindPictureShape);
  EXPECT_EQ(InterfaceItemSetPoint(picture, 1, 2, kTargetItself), 0);
  const uint32_t text = Item(kElementKindText);
  // Starting at 7 tells a store from an OR: 7 | 1 would stay 7, while the test wants exactly 1.
  GuestRef<InterfaceText>(target_).point_set = 7u;
  EXPECT_EQ(InterfaceItemSetPoint(text, -100000, 9, kTargetItself), 1);
  EXPECT_EQ(uint32_t(GuestRef<InterfaceText>(target_).point_set), 1u);
  EXPECT_EQ(int32_t(GuestRef<InterfaceText>(target_).point_x), -100000);
  EXPECT_EQ(int32_t(GuestRef<InterfaceText>(target_).point_y), 9);
  calls_.clear();
  EXPECT_EQ(InterfaceItemSetPoint(text, 3, 4, 2), 1);
  EXPECT_EQ(CallsOf("DrawableMoveTo"), (std::vector<tarn::test::TestCall>{{"DrawableMoveTo", {drawables_[1], 3, 4}}}));
}

TEST_F(ItemPropertiesTest, MovingChildrenFollowsTheChildIdRules) {
  const uint32_t id = Item(kElementKindButton);
  EXPECT_EQ(InterfaceItemMoveChildren(0x00FF0000, 1, 1, kTargetItself), 1) << "-1 answers before the item resolves";
  EXPECT_EQ(InterfaceItemMoveChildren(0x00FF0000, 1, 1, kAllChildren), 0);
  EXPECT_EQ(InterfaceItemMoveChildren(id, 1, 1, -3), 1);
  EXPECT_TRUE(CallsOf("DrawableMoveTo").empty()) << "-3 moves nothing";
  EXPECT_EQ(InterfaceItemMoveChildren(id, 1, 1, 77), 0);
  EXPECT_EQ(InterfaceItemMoveChildren(id, 6, 8, kAllChildren), 1);
  EXPECT_EQ(CallsOf("DrawableMoveTo").size(), 3u);
  // calls_ is not cleared in this test, so this covers the calls above too; a button can therefore
  // stand in for any kind.
  EXPECT_TRUE(CallsOf("TargetKind").empty()) << "no kind is required";
}

TEST_F(ItemPropertiesTest, ColoursSetTheirThreeLowBytesAndKeepTheTopByte) {
  // Component adds half a step before dividing, so the product lands midway between two bytes and
  // float rounding cannot tip it into a neighbour.
  EXPECT_EQ(InterfaceColourByte(Component(0x44)), 0x44u);
  EXPECT_EQ(InterfaceColourByte(std::numeric_limits<float>::quiet_NaN()), 0u);
  EXPECT_EQ(InterfaceColourByte(1.0e30f), 0xFFu) << "saturated, then its low byte";
  EXPECT_EQ(InterfaceColourByte(257.0f / kInterfaceColourScale), 1u) << "the low 8 bits of the product";

  const uint32_t text = Item(kElementKindText);
  D(0).colour = 0x80112233u;
  D(1).colour = 0x01000000u;
  EXPECT_EQ(InterfaceItemSetColour(text, Component(0x44), Component(0x55), Component(0x66), 1, 0), 1);
  // The first component goes to the lowest byte and the third to bits 16 to 23, giving 0x665544
  // under the kept 0x80.
  EXPECT_EQ(uint32_t(D(0).colour), 0x80665544u);
  EXPECT_EQ(uint32_t(D(1).colour), 0x01000000u);
  EXPECT_EQ(InterfaceItemSetColour(text, Component(1), Component(2), Component(3), kAllChildren, 0), 1);
  EXPECT_EQ(uint32_t(D(1).colour), 0x01030201u);
  EXPECT_EQ(InterfaceItemSetColour(text, 0, 0, 0, 1, 1), 0) << "a corner needs a picture shape";
  EXPECT_EQ(InterfaceItemSetColour(text, 0, 0, 0, 1, 7), 0) << "corners end at 4";
  EXPECT_EQ(InterfaceItemSetColour(text, 0, 0, 0, kTargetItself, 0), 1);
  EXPECT_EQ(uint32_t(D(1).colour), 0x01030201u) << "-1 changes nothing";
  EXPECT_EQ(InterfaceItemSetColour(text, 0, 0, 0, 9, 0), 0);

  const uint32_t picture = Item(kElementKindPictureShape);
  for (int i = 0; i < 3; ++i) {
    for (auto& c : D(i).corner_colours) c = 0xAA000000u;
  }
  // Corners are numbered from 1, so corner 2 is index 1 of corner_colours; 0 stands for no single
  // corner.
  EXPECT_EQ(InterfaceItemSetColour(picture, Component(0x10), Component(0x20), Component(0x30), kAllChildren, 2), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(uint32_t(D(i).corner_colours[0]), 0xAA000000u);
    EXPECT_EQ(uint32_t(D(i).corner_colours[1]), 0xAA302010u) << "corner 2 only";
    EXPECT_EQ(uint32_t(D(i).corner_colours[2]), 0xAA000000u);
    EXPECT_EQ(uint32_t(D(i).colour), 0u);
  }
  // With corner 0 a picture shape gets the colour in its four corners and its plain colour word
  // stays 0, while a text item's drawable gets it in that word.
  EXPECT_EQ(InterfaceItemSetColour(picture, Component(1), Component(1), Component(1), 3, 0), 1);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(uint32_t(D(2).corner_colours[c]) & 0xFFFFFF, 0x010101u) << "corner 0: all four";
  EXPECT_EQ(uint32_t(D(2).colour), 0u);
}

TEST_F(ItemPropertiesTest, ScalarStepsScaleTheStepLengthAndReachTheChildTargets) {
  // The id is not needed here; the item is added so that the element has a child target for the
  // clock to reach.
  Item(kElementKindButton);
  GuestRef<ElementNode>(element_).step_length = -3;
  calls_.clear();
  EXPECT_EQ(InterfaceElementSetScalarSteps(0x0000, 0x40000000), 1);
  // -3 * 0x40000000 is -3221225472, below the smallest 32-bit integer, so a 32-bit product would
  // wrap to a positive number.
  const float expected = float(int64_t(-3) * 0x40000000) * kInterfaceStepScale;
  EXPECT_EQ(float(GuestRef<ElementNode>(element_).clock), expected) << "the product is taken in 64 bits";
  EXPECT_EQ(CallsOf("TargetSetClock"),
            (std::vector<tarn::test::TestCall>{{"TargetSetClock", {GuestRef<ElementChildLink>(link_).target,
                                                            std::bit_cast<uint32_t>(expected), 0}}}));
  EXPECT_EQ(InterfaceElementSetScalarSteps(0x0000, 0), 1);
  EXPECT_EQ(float(GuestRef<ElementNode>(element_).clock), 0.0f * kInterfaceStepScale);
  EXPECT_EQ(InterfaceElementSetScalarSteps(0x0500, 1), 0);
}

TEST_F(ItemPropertiesTest, PositionAndSizeAreReadFromTheTargetsBounds) {
  const uint32_t id = Item(kElementKindPictureShape);
  tree_->SetBounds(target_, {-4, 20, 3, 9});
  const uint32_t out = core::NewLockedZeroed(12);
  ASSERT_NE(out, 0u);
  // The third float is preset so that the position call is seen to write it, instead of leaving
  // what the zeroed block held.
  GuestRef<be<float>>(out + 8) = 99.0f;
  EXPECT_EQ(InterfaceItemGetPosition(id, out), 1);
  EXPECT_EQ(float(GuestRef<be<float>>(out)), -4.0f);
  // The position is the left and bottom edges, -4 and 9. The size is 20 - (-4) = 24 by 9 - 3 = 6.
  EXPECT_EQ(float(GuestRef<be<float>>(out + 4)), 9.0f);
  EXPECT_EQ(float(GuestRef<be<float>>(out + 8)), kInterfaceZero);
  EXPECT_EQ(InterfaceItemGetSize(id, out), 1);
  EXPECT_EQ(float(GuestRef<be<float>>(out)), 24.0f);
  EXPECT_EQ(float(GuestRef<be<float>>(out + 4)), 6.0f);
  // Kept to 16 bits, these differences would come out as -1 and 1. The second is negative because
  // bottom lies below top in value, and the native does not clamp it.
  tree_->SetBounds(target_, {-32768, 32767, 32767, -32768});
  EXPECT_EQ(InterfaceItemGetSize(id, out), 1);
  EXPECT_EQ(float(GuestRef<be<float>>(out)), 65535.0f) << "differences are taken in 32 bits";
  EXPECT_EQ(float(GuestRef<be<float>>(out + 4)), -65535.0f);
  // A failing call must leave the output alone; the preset 5 would be lost if either one wrote
  // before its id resolved.
  GuestRef<be<float>>(out) = 5.0f;
  EXPECT_EQ(InterfaceItemGetPosition(kNoInterfaceId, out), 0);
  EXPECT_EQ(InterfaceItemGetSize(0x00050000, out), 0);
  EXPECT_EQ(float(GuestRef<be<float>>(out)), 5.0f);
  core::HeapFreeLocked(out);
}

}  // namespace
}  // namespace tarn::ui
