// Elements, targets and key values made by kind: the element class and target of every kind (the
// game's target factory, a recording class here, for the kinds it draws), the key values' class
// and their copies of the framework defaults, the keyframe record around a value, and a made
// element taking a made key through its target's current part.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "tests/support/test_call_log.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_check_box.h"
#include "game/ui/element_create.h"
#include "game/ui/element_targets.h"
#include "game/ui/element_input_behavior.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_ease.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_named.h"
#include "game/ui/element_object_lists.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_parts.h"
#include "game/ui/element_range.h"
#include "game/ui/element_root.h"
#include "game/ui/element_text.h"
#include "game/ui/element_text_entry.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

namespace {
bool g_factory_gives_none = false;
uint32_t g_made_target_table = 0;
// All four factory stubs come here. The block needs only its class pointer, since the tests do no
// more than compare its address and delete it. The address is recorded as the third word, so a
// test can check that the element holds exactly the object made for it.
uint32_t FactoryMake(uint32_t slot, uint32_t kind) {
  if (g_factory_gives_none) {
    tarn::test::TestCallRecord("Factory", slot, kind, 0);
    return 0;
  }
  const uint32_t t = MallocThunk(8);
  core::GuestRef<be<uint32_t>>(t) = g_made_target_table;
  tarn::test::TestCallRecord("Factory", slot, kind, t);
  return t;
}
}  // namespace

// The four stubs differ only in the slot number they report. That number shows which factory
// operation was called, which the kind alone would not tell. The first argument, the factory
// itself, is not needed.
uint32_t CreateTestFactory0(uint32_t, uint32_t kind) { return FactoryMake(0, kind); }
TARN_GUEST_FUNCTION(CreateTestFactory0);
uint32_t CreateTestFactory1(uint32_t, uint32_t kind) { return FactoryMake(1, kind); }
TARN_GUEST_FUNCTION(CreateTestFactory1);
uint32_t CreateTestFactory2(uint32_t, uint32_t kind) { return FactoryMake(2, kind); }
TARN_GUEST_FUNCTION(CreateTestFactory2);
uint32_t CreateTestFactory3(uint32_t, uint32_t kind) { return FactoryMake(3, kind); }
TARN_GUEST_FUNCTION(CreateTestFactory3);
// Bit 0 of the flags asks for the memory to be freed as well. The block is really freed here,
// because the element that holds the target is its only owner.
uint32_t CreateTestTargetDelete(uint32_t target, uint32_t flags) {
  tarn::test::TestCallRecord("TargetDelete", target, flags);
  if (flags & 1) orvix::console::GuestOperatorDelete(target);
  return target;
}
TARN_GUEST_FUNCTION(CreateTestTargetDelete);

namespace {

using core::GuestRef;
using tarn::test::TestCall;

// A root record in guest memory points to a factory whose class table leads to the recording
// stubs. Creation by kind therefore either calls the game's own constructors or leaves a Factory
// record. The framework defaults are zeroed in SetUp, so a test sees only the defaults it sets
// itself.
class ElementCreateTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementNamedTablesStaticInit();
    ElementListBoxTablesStaticInit();
    ElementControlTablesStaticInit();
    ElementTablesStaticInit();
    ElementPartTablesStaticInit();
    ElementObjectRegistryCreate();
    *g_element_default_colour = 0u;
    *g_element_default_origin = ElementPoint16{};
    *g_element_default_rect = ElementRect16{};
    // The flag is a global of this file and one test sets it, so it has to be reset for the tests
    // that follow.
    g_factory_gives_none = false;
    factory_table_ = Table({TARN_GUEST_ADDRESS(CreateTestFactory0), TARN_GUEST_ADDRESS(CreateTestFactory1),
                            TARN_GUEST_ADDRESS(CreateTestFactory2), TARN_GUEST_ADDRESS(CreateTestFactory3)});
    g_made_target_table = Table({TARN_GUEST_ADDRESS(CreateTestTargetDelete)});
    factory_ = MallocThunk(4);
    GuestRef<be<uint32_t>>(factory_) = factory_table_;
    root_ = MallocThunk(sizeof(ElementRootServices));
    GuestRef<ElementRootServices>(root_) = ElementRootServices{0, factory_, 0, 0, 0};
  }
  void TearDown() override {
    for (uint32_t b : {root_, factory_, factory_table_, g_made_target_table}) orvix::console::GuestOperatorDelete(b);
    ElementTreeTest::TearDown();
  }
  // The given functions fill the slots from 0 upwards and the rest stay 0. The caller owns the
  // block and has to free it.
  static uint32_t Table(std::initializer_list<uint32_t> slots) {
    const uint32_t t = MallocThunk(4 * kElementClassSlotCount);
    orvix::console::GuestMemset(t, 0, 4 * kElementClassSlotCount);
    uint32_t i = 0;
    for (uint32_t s : slots) GuestRef<ElementClassTable>(t).slots[i++] = s;
    return t;
  }
  static uint32_t ClassOf(uint32_t object) { return GuestRef<be<uint32_t>>(object); }
  // The flag 1 asks for the memory to be freed too, so the address must not be used afterwards.
  static void Delete(uint32_t object) { ElementCallSlot(object, 0, uint32_t{1}); }
  uint32_t factory_table_ = 0, factory_ = 0, root_ = 0;
};

TEST_F(ElementCreateTest, EveryKindGetsItsElementClassAndTarget) {
  // The order of the first five values matters: they index the tables array in the default branch
  // below. A new value has to go after kRadioButton.
  enum Target { kText, kValue, kInput, kCheckBox, kRadioButton, kListBox, kFactory, kRange, kTextEntry, kNone };
  // The last column is the factory operation expected for the kind, and it doesn't follow the
  // order of the kinds: 5 uses operation 0, 8 uses 1, 6 uses 2 and 11 uses 3. For the other kinds
  // the column is not read.
  struct Case { uint32_t kind; bool control; Target target; uint32_t factory_slot; } cases[] = {
      {0, false, kText, 0},   {1, false, kValue, 0},    {2, true, kInput, 0},  {3, true, kCheckBox, 0},
      {4, true, kRadioButton, 0}, {5, false, kFactory, 0},  {6, false, kFactory, 2}, {8, false, kFactory, 1},
      {9, true, kTextEntry, 0}, {10, true, kListBox, 0},  {11, false, kFactory, 3}, {12, true, kRange, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    calls_.clear();
    const uint32_t e = ElementCreateByKind(root_, c.kind);
    ASSERT_NE(e, 0u);
    // Check boxes and radio buttons have element classes of their own. The other controls share
    // the control class, and kinds that are not controls share the plain element class.
    const uint32_t element_class = c.kind == 3   ? g_element_check_box_table.address()
                                   : c.kind == 4 ? g_element_radio_button_table.address()
                                   : c.control   ? g_element_control_table.address()
                                                 : g_element_table.address();
    EXPECT_EQ(ClassOf(e), element_class);
    EXPECT_EQ(GuestRef<ElementChildLink>(e).entries, 0u);
    const uint32_t t = GuestRef<ElementChildLink>(e).target;
    const auto factory = CallsOf("Factory");
    switch (c.target) {
      case kFactory:
        ASSERT_EQ(factory.size(), 1u);
        // The recorded words are the operation, the kind and the address made. Together they show
        // that the right operation ran, that it was told the kind, and that its result was stored
        // unchanged.
        EXPECT_EQ(factory[0].words[0], c.factory_slot) << "the factory operation of the kind";
        EXPECT_EQ(factory[0].words[1], c.kind) << "the factory hears the kind";
        EXPECT_EQ(t, factory[0].words[2]) << "the element holds what the factory made";
        break;
      case kNone: EXPECT_EQ(t, 0u); break;
      case kTextEntry:
        ASSERT_NE(t, 0u);
        EXPECT_EQ(ClassOf(t), g_element_text_entry_table.address());
        EXPECT_EQ(TargetKind(t), 9u);
        // The word after the class pointer is the address of the current part, and the part's own
        // storage begins right after that word, at offset 8. A new target therefore points into
        // itself.
        EXPECT_EQ(GuestRef<be<uint32_t>>(t + 4), t + 8) << "the current part is the embedded one";
        break;
      case kRange:
        ASSERT_NE(t, 0u);
        EXPECT_EQ(ClassOf(t), g_element_range_table.address());
        EXPECT_EQ(TargetKind(t), 12u);
        break;
      case kListBox:
        ASSERT_NE(t, 0u);
        EXPECT_EQ(TargetKind(t), kListBoxKind);
        EXPECT_EQ(GuestRef<ElementListBox>(t).flags, 0x63) << "options 0, 1, 0";
        break;
      default: {
        ASSERT_NE(t, 0u);
        // This array must stay in the order of the first five Target values, because c.target is
        // used as its index.
        const uint32_t tables[] = {g_element_text_behavior_table.address(), g_element_value_behavior_table.address(),
                                   g_element_input_behavior_table.address(),
                                   g_element_check_box_behavior_table.address(),
                                   g_element_radio_button_behavior_table.address()};
        EXPECT_EQ(ClassOf(t), tables[c.target]);
        EXPECT_EQ(TargetKind(t), c.kind);
        EXPECT_EQ(GuestRef<be<uint32_t>>(t + 4), t + 8) << "the current part is the embedded one";
        // The value and input behaviours share the layout read here, while the text behaviour is
        // left out of these checks.
        if (c.target != kText) {
          const ElementInputBehavior& b = GuestRef<ElementInputBehavior>(t);
          EXPECT_EQ(b.node_scalar, kElementBehaviorStartScalar);
          EXPECT_EQ(b.node_visible, 1);
          EXPECT_EQ(b.input_enabled, c.target == kValue ? 0 : 1) << "only the input behaviours take input";
        }
        EXPECT_EQ(ClassOf(t + 8), g_element_part_origin_table.address());
      }
    }
    // The root offers a factory in every case, so an empty record shows that these kinds are built
    // without asking it.
    if (c.target != kFactory) {
      EXPECT_TRUE(factory.empty());
    }
    if (c.kind == 3 || c.kind == 4) {
      EXPECT_EQ(GuestRef<ElementCheckBox>(e).checked, 0);
    }
    if (c.control) {
      EXPECT_NE(GuestRef<ElementChildLink>(e).flags & ElementLinkFlags::kEnabled, 0) << "a new control is enabled";
    }
    // Clears the creation records, so that a TargetDelete found below can only come from deleting
    // the element.
    calls_.clear();
    Delete(e);
    if (c.target == kFactory) {
      EXPECT_EQ(CallsOf("TargetDelete"), (std::vector<tarn::test::TestCall>{{"TargetDelete", {t, 1, 0}}}))
          << "the element deletes its target";
    }
  }
}

TEST_F(ElementCreateTest, UnknownKindsAndMissingFactoriesGiveNothingOrNoTarget) {
  // Kind 7 lies inside the range but has nothing to build, 13 is the first value past the last
  // kind, and 0xFFFFFFFF checks that a huge value isn't taken for a small negative one.
  for (uint32_t kind : {7u, 13u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(kind);
    calls_.clear();
    EXPECT_EQ(ElementCreateByKind(root_, kind), 0u);
    EXPECT_EQ(ElementTargetCreateByKind(root_, kind), 0u);
    EXPECT_EQ(ElementPartCreateByKind(kind), 0u);
    EXPECT_TRUE(CallsOf("Factory").empty()) << "no target is made";
  }
  // A factory that makes nothing, a root without a factory and no root: the element is built
  // without a target.
  g_factory_gives_none = true;
  // A record with all fields 0 has no target factory, which differs from having no root at all.
  // Both must lead to an element whose target is 0.
  const uint32_t bare = MallocThunk(sizeof(ElementRootServices));
  GuestRef<ElementRootServices>(bare) = ElementRootServices{};
  for (uint32_t root : {root_, bare, 0u}) {
    for (uint32_t kind : {5u, 6u, 8u, 11u}) {
      SCOPED_TRACE(testing::Message() << root << " " << kind);
      const uint32_t e = ElementCreateByKind(root, kind);
      ASSERT_NE(e, 0u);
      // Deleting such an element right afterwards also shows that a target of 0 is passed over on
      // deletion.
      EXPECT_EQ(GuestRef<ElementChildLink>(e).target, 0u);
      Delete(e);
    }
  }
  // Three roots and four kinds make twelve elements, but only root_ has a factory to ask, which
  // gives four records.
  EXPECT_EQ(CallsOf("Factory").size(), 4u) << "only the root with a factory asks it";
  orvix::console::GuestOperatorDelete(bare);

  // The owner's own target factory makes the picture (kind 5), the overlay (kind 6), the text
  // (kind 8) and the rectangle holder (kind 11), and the factory is not taken for a destructor
  // (which would free it and answer it as the target).
  OwnerServiceTablesStaticInit();
  // The owner service needs no state here, so a single word holding its class pointer is enough.
  // The class tables lie one after another, and the address is the start of the block plus the
  // service's index times the size of one table.
  const uint32_t owners = MallocThunk(4);
  GuestRef<be<uint32_t>>(owners) =
      g_owner_service_tables.address() + kOwnerServiceFourth * uint32_t(sizeof(ElementClassTable));
  GuestRef<ElementRootServices>(root_).target_factory = owners;
  const uint32_t picture = ElementTargetCreateByKind(root_, 5);
  ASSERT_NE(picture, 0u);
  // A result equal to owners would mean that the call had landed in a delete function, which
  // answers the object it was given.
  EXPECT_NE(picture, owners);
  EXPECT_EQ(TargetKind(picture), 5u);
  const ImageElement& p = GuestRef<ImageElement>(picture);
  // The holder stores the address of a part inside the same object, so a picture can't be moved or
  // copied byte by byte without correcting this pointer.
  EXPECT_EQ(uint32_t(p.holder.part_address), picture + uint32_t(offsetof(ElementPartHolder, part)));
  EXPECT_EQ(uint32_t(p.holder.target), 0u) << "no image until a link or a script gives one";
  EXPECT_EQ(uint32_t(p.override_flags), 0u);
  EXPECT_EQ(ElementSlotTarget(picture, kTargetSlotDraw), TARN_GUEST_ADDRESS(ImageElementDraw));
  ElementCallSlot(picture, kTargetSlotDelete, 1u);
  const uint32_t rect = ElementTargetCreateByKind(root_, 11);
  ASSERT_NE(rect, 0u);
  EXPECT_NE(rect, owners);
  EXPECT_EQ(TargetKind(rect), 11u);
  ElementCallSlot(rect, kTargetSlotDelete, 1u);
  const uint32_t text = ElementTargetCreateByKind(root_, 8);
  ASSERT_NE(text, 0u);
  EXPECT_EQ(TargetKind(text), 8u);
  // The style pointer refers to storage in the text object itself, in the same way as the
  // picture's part address.
  EXPECT_EQ(uint32_t(GuestRef<ElementText>(text).style), text + uint32_t(offsetof(ElementText, style_storage)));
  EXPECT_EQ(uint32_t(GuestRef<InterfaceText>(text).point_set), 0u);
  ElementCallSlot(text, kTargetSlotDelete, 1u);
  const uint32_t overlay = ElementTargetCreateByKind(root_, 6);
  ASSERT_NE(overlay, 0u);
  EXPECT_NE(overlay, owners);
  EXPECT_EQ(TargetKind(overlay), 6u);
  EXPECT_EQ(GuestRef<ElementKind6Target>(overlay).flags & 0xC0, 0x80) << "bit 7 set, bit 6 cleared";
  ElementCallSlot(overlay, kTargetSlotDelete, 1u);
  // The root gets the recording factory back before owners is freed, so it doesn't keep the
  // address of a freed block.
  GuestRef<ElementRootServices>(root_).target_factory = factory_;
  orvix::console::GuestOperatorDelete(owners);
}

TEST_F(ElementCreateTest, KeyValuesTakeTheirClassAndTheDefaultsOfTheirCreation) {
  *g_element_default_colour = 0x11223344u;
  *g_element_default_origin = ElementPoint16{-3, 7};
  *g_element_default_rect = ElementRect16{1, 20, 2, 30};
  *g_element_default_effect_colour = 0x55667788u;
  std::vector<uint32_t> parts;
  // A value of each kind is made while the defaults are set, and the checks come only after the
  // defaults have been zeroed. A value that kept a pointer to a default, or read it late, would
  // show 0 there.
  for (uint32_t kind = 0; kind < kElementKindCount; ++kind) {
    if (kind != kElementKindNone) parts.push_back(ElementPartCreateByKind(kind));
  }
  // Later changes of the defaults reach only values made after them.
  *g_element_default_colour = 0u;
  *g_element_default_origin = ElementPoint16{};
  *g_element_default_rect = ElementRect16{};
  *g_element_default_effect_colour = 0u;
  // The parts were stored without an entry for kElementKindNone, so this index advances only for
  // kinds that aren't skipped. Both loops must skip the same kind to stay in step.
  uint32_t i = 0;
  for (uint32_t kind = 0; kind < kElementKindCount; ++kind) {
    if (kind == kElementKindNone) continue;
    SCOPED_TRACE(kind);
    const uint32_t p = parts[i++];
    ASSERT_NE(p, 0u);
    switch (kind) {
      case 5: {
        EXPECT_EQ(ClassOf(p), g_element_part_base_table.address());
        const ElementDrawable& d = GuestRef<ElementDrawable>(p);
        EXPECT_EQ(d.colour, 0x11223344u);
        // The rectangle is written in the order left, right, top, bottom, so {1, 20, 2, 30} has
        // its right edge at 20 and its bottom at 30.
        EXPECT_EQ(d.rect.right, 20);
        EXPECT_EQ(float(d.param1), 1.0f);
        break;
      }
      case 6: EXPECT_EQ(ClassOf(p), g_element_part_b_table.address()); break;
      case 8: {
        EXPECT_EQ(ClassOf(p), g_element_part_text_table.address());
        const ElementPartText& t = GuestRef<ElementPartText>(p);
        EXPECT_EQ(t.base.base.colour, 0x11223344u);
        EXPECT_EQ(t.base.rect.bottom, 30);
        EXPECT_EQ(t.effect_colour, 0x55667788u);
        EXPECT_EQ(t.effect_switches[0] | t.effect_switches[1], 0);
        EXPECT_EQ(t.line_spacing, kElementTextSpacing);
        EXPECT_EQ(t.letter_spacing, 0);
        EXPECT_EQ(t.size, kElementTextSize);
        break;
      }
      case 11: {
        EXPECT_EQ(ClassOf(p), g_element_part_rect_table.address());
        const ElementPartRect& r = GuestRef<ElementPartRect>(p);
        EXPECT_EQ(r.base.colour, 0x11223344u);
        EXPECT_EQ(r.rect.left, 1);
        EXPECT_EQ(r.rect.right, 20);
        EXPECT_EQ(r.rect.top, 2);
        EXPECT_EQ(r.rect.bottom, 30);
        break;
      }
      default: {
        EXPECT_EQ(ClassOf(p), g_element_part_origin_table.address());
        const ElementPartOrigin& o = GuestRef<ElementPartOrigin>(p);
        EXPECT_EQ(o.base.colour, 0x11223344u);
        EXPECT_EQ(o.origin.x, -3);
        EXPECT_EQ(o.origin.y, 7);
      }
    }
    Delete(p);
  }
}

TEST_F(ElementCreateTest, TheRectangleValueMovesItsLeftAndTopOnly) {
  *g_element_default_rect = ElementRect16{1, 20, 2, 30};
  // The rectangle starts as left 1, right 20, top 2, bottom 30, taken from the default set just
  // above.
  const uint32_t p = ElementPartCreateByKind(11);
  const uint32_t point = MallocThunk(sizeof(ElementPoint16));
  GuestRef<ElementPoint16>(point) = ElementPoint16{-5, 9};
  DrawableMoveTo(p, point);
  const ElementRect16 r = GuestRef<ElementPartRect>(p).rect;
  // Moving to (-5, 9) sets the near corner and leaves the far one, so the width grows from 19 to
  // 25 and the height shrinks from 28 to 21. This is not a shift of the rectangle.
  EXPECT_EQ(r.left, -5);
  EXPECT_EQ(r.top, 9);
  EXPECT_EQ(r.right, 20);
  EXPECT_EQ(r.bottom, 30);
  // A parent record's position moves the whole rectangle.
  const uint32_t record = MallocThunk(sizeof(ElementPartOrigin));
  // The record's point (2, -1) is added to both corners: -5 + 2 is -3, 20 + 2 is 22, 9 - 1 is 8
  // and 30 - 1 is 29. The size stays 25 by 21.
  GuestRef<ElementPartOrigin>(record) = ElementPartOrigin{{0, 0xFFu}, ElementPoint16{2, -1}};
  ElementCallSlot(p, kPartSlotApply, record);
  const ElementRect16 m = GuestRef<ElementPartRect>(p).rect;
  EXPECT_EQ(m.left, -3);
  EXPECT_EQ(m.right, 22);
  EXPECT_EQ(m.top, 8);
  EXPECT_EQ(m.bottom, 29);
  // The part was made with the default colour 0, and applying a record with colour 0xFF must not
  // change it.
  EXPECT_EQ(GuestRef<ElementPartRect>(p).base.colour, 0u);
  for (uint32_t b : {point, record}) orvix::console::GuestOperatorDelete(b);
  Delete(p);
}

// A made element takes a made key: its record's value reaches the target's current part, and a
// tween between two made keys eases the origin.
// A key taken over (slot 3) gives the part every value of the key and keeps the part's class, for
// the value of every kind; the root's take-over alone moves only the colour.
TEST_F(ElementCreateTest, EveryKeyValueTakesAKeyOverWholeAndKeepsItsClass) {
  for (uint32_t kind = 0; kind < kElementKindCount; ++kind) {
    if (kind == kElementKindNone) continue;
    SCOPED_TRACE(kind);
    const uint32_t part = ElementPartCreateByKind(kind);
    const uint32_t key = ElementPartCreateByKind(kind);
    ASSERT_NE(part, 0u);
    ASSERT_NE(key, 0u);
    // The sizes are those of the complete value types, so the comparison reaches the fields that
    // each kind adds to the common start, not only the colour.
    const uint32_t size = kind == 5 ? sizeof(ElementDrawable) : kind == 6 ? sizeof(ElementBoxPart)
                        : kind == 8 ? sizeof(ElementPartText) : kind == 11 ? sizeof(ElementPartRect)
                                                                           : sizeof(ElementPartOrigin);
    // Every byte gets a value derived from its offset, so a field copied to the wrong place shows
    // up as well as one left out. The loop begins at 4 to spare the class pointer.
    for (uint32_t b = 4; b < size; ++b) GuestRef<uint8_t>(key + b) = uint8_t(0x40 + b);
    // With a different class in the key, an unchanged class in the part proves that the take-over
    // skips the first word. If both had the same class, copying it would go unnoticed.
    GuestRef<be<uint32_t>>(key) = g_made_target_table;  // another class: never copied
    const uint32_t own_class = ClassOf(part);
    ElementCallSlot(part, 3, key);
    EXPECT_EQ(ClassOf(part), own_class);
    for (uint32_t b = 4; b < size; ++b) {
      // The padding bytes of the text style and the box part belong to no value.
      if ((kind == 8 && (b == 30 || b == 31)) || (kind == 6 && b >= 21 && b < 24)) continue;
      EXPECT_EQ(GuestRef<uint8_t>(part + b), uint8_t(0x40 + b)) << "byte " << b;
    }
    // The key gets its real class back before it is deleted, so that its own delete function runs
    // and not the recording stub.
    GuestRef<be<uint32_t>>(key) = own_class;
    Delete(key);
    Delete(part);
  }
  const uint32_t part = ElementPartCreateByKind(11);
  const uint32_t key = ElementPartCreateByKind(11);
  GuestRef<ElementPartRect>(key).base.colour = 0xA1B2C3D4u;
  GuestRef<ElementPartRect>(key).rect = ElementRect16{5, 6, 7, 8};
  // Calls the root's take-over directly and not through slot 3, where each class has its own
  // version. The new rectangle in the key must therefore be ignored, and left keeps the 0 from the
  // zeroed default.
  ElementPartAssign(part, key);
  EXPECT_EQ(GuestRef<ElementPartRect>(part).base.colour, 0xA1B2C3D4u);
  EXPECT_EQ(GuestRef<ElementPartRect>(part).rect.left, 0) << "the root's take-over is the colour alone";
  Delete(key);
  Delete(part);
}

// Handler kind 1 is the object lists loaded with a control: enabled, count 0 until the loader adds
// its reference, taking no notification so that older handlers still see each; other kinds none.
TEST_F(ElementCreateTest, OnlyHandlerKindOneMakesTheObjectLists) {
  for (uint32_t kind : {0u, 2u, 3u, 13u, 0xFFFFFFFFu}) EXPECT_EQ(ElementCreateByKindB(root_, kind), 0u) << kind;
  // The root is 0 here, so making the object lists needs no root services.
  const uint32_t h = ElementCreateByKindB(0, 1);
  ASSERT_NE(h, 0u);
  const ElementObjectLists& lists = GuestRef<ElementObjectLists>(h);
  EXPECT_EQ(lists.base.class_table, g_element_object_lists_table.address());
  EXPECT_EQ(lists.base.count, 0u);
  EXPECT_EQ(lists.base.enabled, 1);
  EXPECT_EQ(lists.reader_table, g_element_object_lists_reader_table.address());
  for (uint32_t k = 0; k < kObjectListCategories; ++k) EXPECT_EQ(lists.lists[k], 0u) << k;
  const uint32_t control = ElementCreateByKind(root_, 2);
  ASSERT_NE(control, 0u);
  // The new handler has a count of 0, and this call raises it to 1. The push uses up that
  // reference and keeps one of its own, which is why the count is 1 and not 2 afterwards.
  ElementRefAdd(h);  // the loader's reference, handed to the push
  ASSERT_TRUE(ElementHandlerStackPush(control, h));
  EXPECT_EQ(GuestRef<ElementHandler>(h).count, 1u) << "the stack holds the one reference";
  // The answer 0 means that no handler took the notification, so the walk would go on to the
  // handlers below.
  EXPECT_EQ(ElementHandlerStackDispatch2(control), 0u);
  EXPECT_EQ(ElementHandlerStackDispatch8(control, 0x1234), 0u);
  Delete(control);  // releases the handler's last reference
}

TEST_F(ElementCreateTest, AMadeElementTakesMadeKeysThroughItsTargetsPart) {
  *g_element_ease_table = 0u;  // linear eases
  const uint32_t e = ElementCreateByKind(root_, 2);
  // The part is read through the target's current_part and its address is kept. The checks below
  // look at this same object after each change of time, since keys are written into it and it
  // isn't replaced.
  const uint32_t part = GuestRef<ElementBasicTarget>(GuestRef<ElementChildLink>(e).target).current_part;
  struct Key { int32_t frame; int16_t x, y; uint32_t colour; int32_t curve; } keys[] = {
      {0, 0, 10, 0x000000FFu, 0}, {10, 100, 30, 0x000000FFu, 1}};
  for (const Key& k : keys) {
    const uint32_t r = ElementRecord16Create(2);
    ASSERT_NE(r, 0u);
    ElementChildEntry& entry = GuestRef<ElementChildEntry>(r);
    EXPECT_EQ(ClassOf(r), g_element_record_table.address());
    ASSERT_NE(entry.drawable, 0u);
    // The frame and the curve share one word. The frame is cut to its field by kChildIdMask before
    // the shift, so a number that is too large can't spill over into other bits.
    entry.key_word = (uint32_t(k.frame) & kChildIdMask) << kChildIdShift | uint32_t(k.curve) << kKeyEaseShift;
    GuestRef<ElementPartOrigin>(entry.drawable).origin = ElementPoint16{k.x, k.y};
    GuestRef<ElementPartOrigin>(entry.drawable).base.colour = k.colour;
    // From here on the record belongs to the element's list, which deletes it together with the
    // value it holds.
    ASSERT_TRUE(ElementElementListInsertSorted(e, r));
  }
  // Frames are 0.01 s at rate 1: time 0.05 is halfway.
  ElementApplyTime(e, 0.05f, 1, false);
  // Time 0.05 is frame 5 of 10, so x goes half the way from 0 to 100 and reaches 50, while y goes
  // from 10 to 30 and reaches 20. The colour is the same in both keys and must come through the
  // blend unchanged.
  EXPECT_EQ(GuestRef<ElementPartOrigin>(part).origin.x, 50);
  EXPECT_EQ(GuestRef<ElementPartOrigin>(part).origin.y, 20);
  EXPECT_EQ(GuestRef<ElementPartOrigin>(part).base.colour, 0x000000FFu);
  // Time 0.2 is frame 20, well past the last key at frame 10. The position stops at that key's
  // value and doesn't run on to 200.
  ElementApplyTime(e, 0.2f, 1, false);
  EXPECT_EQ(GuestRef<ElementPartOrigin>(part).origin.x, 100) << "past the last key its value is taken";
  EXPECT_EQ(ClassOf(part), g_element_part_origin_table.address()) << "a take-over keeps the part's class";
  // A record of kind 7 holds no value and deletes cleanly.
  const uint32_t none = ElementRecord16Create(7);
  ASSERT_NE(none, 0u);
  // The record is still made, with a null in place of its value, so code that walks over records
  // has to allow for a drawable of 0.
  EXPECT_EQ(GuestRef<ElementChildEntry>(none).drawable, 0u);
  Delete(none);
  Delete(e);  // its target and both records with their values
}

}  // namespace
}  // namespace tarn::ui
