// The interface natives through the VM's native call over a small element tree: the owner's and an
// item's fields with the bits they keep, hostile ids (unknown pages, element and item indices past
// their vectors, wrong kinds, none), the forwarding natives' argument order, texts at and past the
// cut and without an end, the string release in every case, the event queue's records past the
// count, screens' layer nodes and the owner's layer stacks, the default handlers lent and taken
// back, and the release of a page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/movie_commands.h"
#include "game/natives/element_node_natives.h"
#include "game/natives/interface_field_natives.h"
#include "game/natives/interface_forward_natives.h"
#include "game/natives/interface_object_natives.h"
#include "game/render/frame_hooks.h"
#include "game/render/interface_startup.h"
#include "game/render/render_layer_table.h"
#include "game/render/resources/texture.h"
#include "game/script/string_cell_pool.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_container.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_node.h"
#include "game/ui/element_create.h"
#include "game/ui/element_input_behavior.h"
#include "game/ui/element_text_behavior.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_text.h"
#include "game/ui/interface_events.h"
#include "game/ui/interface_image.h"
#include "game/ui/element_handlers.h"
#include "game/ui/natives/interface_default_handlers.h"
#include "game/ui/natives/interface_item_content.h"
#include "game/ui/natives/interface_item_properties.h"
#include "orvix/console/virtual_memory.h"
#include "tests/game/types/runtime_heap_filler.h"
#include "tests/support/element_tree.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using core::GuestRef;
using test::CallNative;
using ui::ElementChildLink;
using ui::kItemIndexShift;

// Serves in both directions: as an id that names nothing, and as the answer of the natives that
// look something up or read a row and find none. A script sees it as -1.
constexpr uint32_t kNone = 0xFFFFFFFF;

// Builds the smallest tree the natives can work on: an owner, one page with key 0 and one element
// on it. An id packs the page key into its low bits, then the element index and the item index at
// their shifts, so id 0 names this element and an item's id is its index shifted up. Page key 0x37
// is used throughout as one that no page has.
class InterfaceNativesTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // A fatal assertion only leaves the function it is in, so a failure in the base SetUp has to
    // be noticed here before the tree is built.
    if (HasFatalFailure()) return;
    *script::g_string_cell_pool = script::StringCellPoolCreate();
    ASSERT_NE(uint32_t(*script::g_string_cell_pool), 0u);
    tree_ = std::make_unique<test::ElementTree>();
    root_ = tree_->NewPageRoot();
    tree_->AddPage(root_, 1);  // key 0
    element_ = tree_->AddElement(root_, 1);
  }
  void TearDown() override {
    // The tree goes first, while the memory of the base fixture is still there for it.
    tree_.reset();
    *script::g_string_cell_pool = 0;
    ElementTreeTest::TearDown();
  }
  // A new item of the kind on the element; its item id (page 0, element 0).
  uint32_t Item(uint32_t kind) {
    // target_ and link_ always belong to the item added last. A test that needs an earlier item
    // has to copy them before it calls Item again.
    target_ = tree_->NewTarget(kind);
    link_ = tree_->AddItem(element_, 0, target_);
    // The index is taken before the increment, so the first item is 0 and the second is 1 <<
    // kItemIndexShift. This holds only while items_ counts every item on the element.
    return (items_++) << kItemIndexShift;
  }
  ElementChildLink& Link() { return GuestRef<ElementChildLink>(link_); }
  // A temporary script string holding text.
  uint32_t String(const std::string& text) {
    // The length passed leaves out the ending zero, which the loop below writes as one more byte.
    const uint32_t s = script::StringTempAlloc(int32_t(text.size()));
    EXPECT_NE(s, 0u);
    for (size_t i = 0; i <= text.size(); ++i) GuestRef<uint8_t>(s + uint32_t(i)) = i < text.size() ? uint8_t(text[i]) : 0;
    return s;
  }
  // Copies guest bytes to the host, so an object can be compared as a whole before and after a
  // call.
  std::vector<uint8_t> Bytes(uint32_t at, size_t n) {
    const uint8_t* p = &GuestRef<uint8_t>(at);
    return {p, p + n};
  }
  // A negative run start means that no string begins at that address in the pool any more.
  bool Released(uint32_t s) { return script::StringRunStart(*script::g_string_cell_pool, s) < 0; }
  // Reads both forms of the string. Above the in-place capacity, the text word is the guest
  // address of the characters; otherwise they lie in the structure itself and its host address is
  // turned back into a guest one. The argument must therefore be a reference into guest memory and
  // not a host copy.
  std::u16string Text(const ui::ElementWideString& s) {
    const uint32_t at = s.capacity > ui::kWideStringInPlaceCapacity ? uint32_t(s.text)
                                                                     : uint32_t(memory().HostToGuestVirtual(&s));
    std::u16string out;
    for (uint32_t i = 0; i < s.length; ++i) out.push_back(char16_t(GuestRef<orvix::be<uint16_t>>(at + 2 * i).get()));
    return out;
  }

  std::unique_ptr<test::ElementTree> tree_;
  uint32_t root_ = 0, element_ = 0, target_ = 0, link_ = 0, items_ = 0;
};

// Each value has bits set above the width of its field, so the checks show how much of the
// argument is kept.
TEST_F(InterfaceNativesTest, OwnerFieldsTakeTheirLowBits) {
  ui::ElementOwner& o = tree_->Owner();
  CallNative(TARN_GUEST_ADDRESS(NativeOwnerSetParams), {5u, uint32_t(-3)});
  EXPECT_EQ(int32_t(o.script_offset[0]), 5);
  EXPECT_EQ(int32_t(o.script_offset[1]), -3);
  CallNative(TARN_GUEST_ADDRESS(NativeShakeEnable), {0x101u});
  EXPECT_EQ(o.shake_enabled, 1);
  CallNative(TARN_GUEST_ADDRESS(NativeShakeEnable), {0x100u});
  EXPECT_EQ(o.shake_enabled, 0) << "only the low byte counts";
  CallNative(TARN_GUEST_ADDRESS(NativeOwnerSetFlag2), {0x1FFu});
  // The low byte is stored as it is, not reduced to 0 or 1.
  EXPECT_EQ(o.second_flag, 0xFF);
  CallNative(TARN_GUEST_ADDRESS(NativeShakeSetAmplitude), {0x12345u});
  // This field is 16 bits wide, so 0x12345 loses its top digit.
  EXPECT_EQ(uint32_t(o.shake_amplitude), 0x2345u);
}

TEST_F(InterfaceNativesTest, ItemFlagAndDrawModeKeepTheOtherBits) {
  const uint32_t id = Item(ui::kElementKindText);
  // Bits 0 and 2 are set beforehand so that a write to more than bit 7 would show: 0x05 becomes
  // 0x85 and then 0x05 again.
  Link().state = 0x05;
  Link().step_word = 0xFFFFFFFF;
  CallNative(TARN_GUEST_ADDRESS(NativeLinkSetFlag7), {id, 1u});
  EXPECT_EQ(Link().state, 0x85);
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeLinkGetFlag7), {id}), 1u);
  CallNative(TARN_GUEST_ADDRESS(NativeLinkSetFlag7), {id, 2u});
  EXPECT_EQ(Link().state, 0x05) << "only bit 0 of the value counts";
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeLinkGetFlag7), {id}), 0u);
  CallNative(TARN_GUEST_ADDRESS(NativeLinkSetField3), {id, 9u});
  // The draw mode takes bits 17 to 19. Of the value 9 only the low three bits count, which is 1;
  // the field is cleared and 1 << 17 put in, so the all-ones word becomes 0xFFF3FFFF.
  EXPECT_EQ(uint32_t(Link().step_word), 0xFFF3FFFFu);
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeLinkGetField3), {id}), 1u);
  CallNative(TARN_GUEST_ADDRESS(NativeLinkSetField3), {id, 6u});
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeLinkGetField3), {id}), 6u);
}

TEST_F(InterfaceNativesTest, TextOptionsAreThreeSwitchesOfTheTextFlagsOnTextItemsOnly) {
  const uint32_t id = Item(ui::kElementKindText);
  // Bound to the first item's flags now, because the list box added later replaces target_.
  uint8_t& flags = GuestRef<ui::ElementText>(target_).flags;
  flags = 0x1F;  // the framework's own bits stay whatever the switches do
  // The steps build on each other, so their order matters. The three natives switch bits 5, 6 and
  // 7: from 0x1F, option 6 gives 0x5F, option 7 then 0xDF and option 5 then 0xFF, after which they
  // are cleared one at a time.
  const struct {
    uint32_t routine;
    uint32_t value;
    uint8_t flags;
  } steps[] = {
      {TARN_GUEST_ADDRESS(NativeObjectSetOption6), 1u, 0x5F},
      {TARN_GUEST_ADDRESS(NativeObjectSetOption7), 3u, 0xDF},
      {TARN_GUEST_ADDRESS(NativeObjectSetOption5), 0xFFu, 0xFF},
      {TARN_GUEST_ADDRESS(NativeObjectSetOption6), 2u, 0xBF},  // only bit 0 of the value counts
      {TARN_GUEST_ADDRESS(NativeObjectSetOption5), 0u, 0x9F},
      {TARN_GUEST_ADDRESS(NativeObjectSetOption7), 0u, 0x1F},
  };
  for (const auto& s : steps) {
    CallNative(s.routine, {id, s.value});
    EXPECT_EQ(flags, s.flags);
  }
  // A list box's target, an unknown page and none change nothing.
  const uint32_t list = Item(ui::kElementKindTextBlock);
  const uint32_t list_target = target_;
  // The whole list box is kept, not just one field, so a text flag written at any offset of the
  // wrong kind of target is found.
  const std::vector<uint8_t> before = Bytes(list_target, sizeof(ui::ElementListBox));
  for (const uint32_t other : {list, 0x37u, kNone}) {
    for (const uint32_t r : {TARN_GUEST_ADDRESS(NativeObjectSetOption5), TARN_GUEST_ADDRESS(NativeObjectSetOption6),
                             TARN_GUEST_ADDRESS(NativeObjectSetOption7)}) {
      CallNative(r, {other, 1u});
    }
  }
  EXPECT_EQ(flags, 0x1F);
  EXPECT_EQ(Bytes(list_target, sizeof(ui::ElementListBox)), before);
}

TEST_F(InterfaceNativesTest, ListRowReadsZeroExtendedAndMinusOneForOtherKinds) {
  const uint32_t list = Item(ui::kElementKindTextBlock);
  GuestRef<ui::ElementListBox>(target_).selected = 3;
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeObjectGetField16), {list}), 3u);
  GuestRef<ui::ElementListBox>(target_).selected = -1;
  // The 16-bit row is widened with zeros, so an unselected row of -1 reads 0xFFFF. A script can
  // tell this from the full -1 that an item of another kind gives.
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeObjectGetField16), {list}), 0xFFFFu);
  const uint32_t text = Item(ui::kElementKindText);
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeObjectGetField16), {text}), kNone);
}

TEST_F(InterfaceNativesTest, HostileIdsChangeNothingAndReadTheNothingAnswer) {
  // The page's only item is a list box whose fields are all set: bit 7 of the state, and 7 in the
  // draw mode bits. If a bad id reached it, a read would give something other than the expected
  // answer, and a write of 0 would clear a bit.
  Item(ui::kElementKindTextBlock);
  Link().state = 0x80;
  Link().step_word = 0x000E0000;
  const struct {
    const char* what;
    uint32_t id;
  } cases[] = {
      {"unknown page key", 0x37},
      {"element index past the vector", 1u << ui::kElementIndexShift},
      {"item index past the vector", 1u << kItemIndexShift},
      {"item index 255", 0xFFu << kItemIndexShift},
      {"none", kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CallNative(TARN_GUEST_ADDRESS(NativeLinkSetFlag7), {c.id, 0u});
    CallNative(TARN_GUEST_ADDRESS(NativeLinkSetField3), {c.id, 0u});
    EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeLinkGetFlag7), {c.id}), 0u);
    EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeLinkGetField3), {c.id}), 0u);
    EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeObjectGetField16), {c.id}), kNone);
    EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeFindChildByCode), {c.id, 0x999u}), kNone);
    // A new string is made for each id, because the native releases it even when no item takes the
    // text.
    const uint32_t s = String("x");
    CallNative(TARN_GUEST_ADDRESS(NativeLabelSetText), {c.id, s});
    EXPECT_TRUE(Released(s));
    EXPECT_EQ(Link().state, 0x80);
    EXPECT_EQ(uint32_t(Link().step_word), 0x000E0000u);
  }
}

TEST_F(InterfaceNativesTest, PagesByNumberAndElementsByCodeWithTheirArgumentsSwapped) {
  const uint32_t second = tree_->NewPageRoot();
  const uint32_t key = tree_->AddPage(second, 2);
  // Keys follow the order of adding and are not the page numbers: the page with number 2 gets key
  // 1.
  ASSERT_EQ(key, 1u);
  tree_->AddElement(second, 5);
  tree_->AddElement(second, 7);
  // (code, key): code 7 in the page of key 1, the element at index 1.
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeFindElementByCode), {7u, key}), key | (1u << ui::kElementIndexShift));
  // With the arguments the other way round this asks for code 1 on page 7, which does not exist.
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeFindElementByCode), {key, 7u}), kNone);
  // This variant takes the key first. Code 5 belongs to element 0, whose id is the bare page key.
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeFindElementByCodeB), {key, 5u}), key);
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeFindElementByCodeB), {kNone, 5u}), kNone);
  // Pages by number: the loaded one's key; a number no page has and no reader can load, -1.
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeContainerCreateNamed), {2u, 1.0f, 2.0f}), key);
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeContainerCreateNamed), {77u}), kNone);
}

TEST_F(InterfaceNativesTest, SetterNativesReachTheirItemsInTheScriptsOrder) {
  const uint32_t picture = Item(ui::kElementKindPictureShape);
  // Kept because the text item added further down replaces target_, while the picture is checked
  // to the end.
  const uint32_t shape = target_;
  // The last argument chooses what on the item is changed; kTargetItself means the item's own
  // target, not one of its child entries.
  CallNative(TARN_GUEST_ADDRESS(NativeImageParam2), {picture, 0.5f, uint32_t(ui::kTargetItself)});
  CallNative(TARN_GUEST_ADDRESS(NativeImageSetPair), {picture, 11u, 12u, uint32_t(ui::kTargetItself)});
  CallNative(TARN_GUEST_ADDRESS(NativeImageSetWord), {picture, 30u, 40u, uint32_t(ui::kTargetItself)});
  const ui::ImageElement& p = GuestRef<ui::ImageElement>(shape);
  EXPECT_EQ(float(p.v_scale), 0.5f);
  EXPECT_EQ(int32_t(p.position_x), 11);
  EXPECT_EQ(int32_t(p.position_y), 12);
  EXPECT_EQ(int32_t(p.width), 30);
  EXPECT_EQ(int32_t(p.height), 40);
  // Each setter adds its bit to those already there, and the exact comparison shows that no other
  // bit was raised.
  EXPECT_EQ(uint32_t(p.override_flags), ui::PictureOverrideFlags::kParam2 | ui::PictureOverrideFlags::kPosition |
                                            ui::PictureOverrideFlags::kSize);
  const uint32_t text = Item(ui::kElementKindText);
  CallNative(TARN_GUEST_ADDRESS(NativeLabelSetPair), {text, 3u, 4u, uint32_t(ui::kTargetItself)});
  EXPECT_EQ(int32_t(GuestRef<ui::InterfaceText>(target_).point_x), 3);
  EXPECT_EQ(int32_t(GuestRef<ui::InterfaceText>(target_).point_y), 4);
  // The child entry hangs on the text item, whose link was stored last, and has the child id 1
  // that the calls below select.
  const uint32_t drawable = tree_->AddEntry(link_, 1);
  CallNative(TARN_GUEST_ADDRESS(NativeObjectSetColour), {text, 1.0f, 0.5f, 0.0f, uint32_t(ui::kAllChildren), 0u});
  // Red lies in the lowest byte: 1.0 gives 0xFF, 0.5 gives 127.5 and so 0x7F in the next byte, and
  // blue is 0.
  EXPECT_EQ(uint32_t(GuestRef<ui::ElementDrawable>(drawable).colour) & 0xFFFFFF, 0x007FFFu);
  // The child entry of id 1 moves to the low 16 bits of each coordinate; another child id, none.
  CallNative(TARN_GUEST_ADDRESS(NativeObjectSetChildValue), {text, 6u, 0x10008u, 1u});
  CallNative(TARN_GUEST_ADDRESS(NativeObjectSetChildValue), {text, 9u, 9u, 2u});
  CallNative(TARN_GUEST_ADDRESS(NativeObjectSetChildValue), {0x37u, 9u, 9u, uint32_t(ui::kAllChildren)});
  // The recorded calls are compared as a whole, so the single move also proves that child id 2 and
  // the unknown page moved nothing. The y of 0x10008 arrives as 8.
  EXPECT_EQ(CallsOf("DrawableMoveTo"), (std::vector<tarn::test::TestCall>{{"DrawableMoveTo", {drawable, 6, 8}}}));
  // A wrong kind: the text item takes no picture parameter.
  CallNative(TARN_GUEST_ADDRESS(NativeImageParam1), {text, 2.0f, uint32_t(ui::kTargetItself)});
  EXPECT_EQ(float(p.u_scale), 0.0f);
}

// Each picture parameter native sets its own float and dirty bit on the picture itself, and none
// on a text item.
TEST_F(InterfaceNativesTest, PictureParametersEachSetTheirFloatAndDirtyBit) {
  using Field = orvix::be<float> ui::ImageElement::*;
  // A member pointer in each row lets one loop read whichever float that native is meant to set.
  const struct {
    uint32_t routine;
    Field field;
    uint32_t bit;
  } cases[] = {
      {TARN_GUEST_ADDRESS(NativeImageParam1), &ui::ImageElement::u_scale, ui::PictureOverrideFlags::kParam1},
      {TARN_GUEST_ADDRESS(NativeImageParam2), &ui::ImageElement::v_scale, ui::PictureOverrideFlags::kParam2},
      {TARN_GUEST_ADDRESS(NativeImageParam3), &ui::ImageElement::u_offset, ui::PictureOverrideFlags::kParam3},
      {TARN_GUEST_ADDRESS(NativeImageParam4), &ui::ImageElement::v_offset, ui::PictureOverrideFlags::kParam4},
      {TARN_GUEST_ADDRESS(NativeImageParam5), &ui::ImageElement::angle, ui::PictureOverrideFlags::kParam5},
  };
  const uint32_t text = Item(ui::kElementKindText);
  const uint32_t text_target = target_;
  const std::vector<uint8_t> text_before = Bytes(text_target, sizeof(ui::InterfaceText));
  for (const auto& c : cases) {
    // A new picture for every row starts with no dirty bits, so the flags must equal exactly the
    // one bit of the row.
    const uint32_t picture = Item(ui::kElementKindPictureShape);
    const ui::ImageElement& p = GuestRef<ui::ImageElement>(target_);
    CallNative(c.routine, {picture, 0.25f, uint32_t(ui::kTargetItself)});
    EXPECT_EQ(float(p.*c.field), 0.25f) << c.bit;
    EXPECT_EQ(uint32_t(p.override_flags), c.bit);
    // The text item takes the same call in every round. Its bytes are compared once after the
    // loop, so a write by any of the five natives would show.
    CallNative(c.routine, {text, 0.75f, uint32_t(ui::kTargetItself)});
    CallNative(c.routine, {0x37u, 0.75f, uint32_t(ui::kTargetItself)});
  }
  EXPECT_EQ(Bytes(text_target, sizeof(ui::InterfaceText)), text_before) << "a text item takes none";
}

TEST_F(InterfaceNativesTest, ItemRectangleGoesToTheResultAddressOnlyWhenItTakesThreeFloats) {
  const uint32_t id = Item(ui::kElementKindText);
  // The bounds are left, right, then the two vertical edges: the size is 50 - 10 = 40 by 80 - 20 =
  // 60. The position pairs the left edge with the larger vertical one, so it is 10, 80.
  tree_->SetBounds(target_, {10, 50, 20, 80});
  // Room for three floats, which the natives require of the result address.
  const uint32_t out = core::NewLockedZeroed(12);
  CallNative(TARN_GUEST_ADDRESS(NativeLinkGetSize), {out, id});
  EXPECT_EQ(float(GuestRef<orvix::be<float>>(out)), 40.0f);
  EXPECT_EQ(float(GuestRef<orvix::be<float>>(out + 4)), 60.0f);
  CallNative(TARN_GUEST_ADDRESS(NativeLinkGetPosition), {out, id});
  EXPECT_EQ(float(GuestRef<orvix::be<float>>(out)), 10.0f);
  EXPECT_EQ(float(GuestRef<orvix::be<float>>(out + 4)), 80.0f);
  // Neither address has room for 12 bytes: one is null, and from 0xFFFFFFF8 the third float would
  // lie beyond the end of the address space. The test passes if the calls return without writing.
  for (uint32_t hostile : {0u, 0xFFFFFFF8u}) CallNative(TARN_GUEST_ADDRESS(NativeLinkGetPosition), {hostile, id});
  core::HeapFreeLocked(out);
}

TEST_F(InterfaceNativesTest, TextsAreCutAt1023CharactersAndTheStringIsReleased) {
  const uint32_t id = Item(ui::kElementKindText);
  // The lengths sit at the cut, one past it and far past it, and all three must show the same 1023
  // characters.
  for (size_t length : {1023u, 1024u, 2000u}) {
    SCOPED_TRACE(length);
    std::string text(length, 'a');
    // The characters run through a cycle of 90, so a shifted or repeated stretch would not match
    // as it would in a text of one letter.
    for (size_t i = 0; i < length; ++i) text[i] = char(0x20 + i % 90);
    const uint32_t s = String(text);
    CallNative(TARN_GUEST_ADDRESS(NativeLabelSetText), {id, s});
    const std::u16string shown = Text(GuestRef<ui::ElementText>(target_).text);
    ASSERT_EQ(shown.size(), 1023u);
    // ASSERT stops at the first wrong character; otherwise one shift would report about a thousand
    // failures.
    for (size_t i = 0; i < shown.size(); ++i) ASSERT_EQ(uint32_t(shown[i]), uint32_t(uint8_t(text[i]))) << i;
    EXPECT_TRUE(Released(s));
  }
}

TEST_F(InterfaceNativesTest, TextWithoutAnEndStopsWhereMemoryEnds) {
  const uint32_t id = Item(ui::kElementKindText);
  // Ten bytes without a zero that end at the last committed byte of a page.
  constexpr uint32_t kPage = 0x7D000000;
  CommitOrFail(kPage, 0x1000);
  // The string starts at 0x7D000FF6, so its tenth byte is the last of the committed page, and
  // reading on for a zero would touch memory that is not there.
  const uint32_t at = kPage + 0x1000 - 10;
  for (uint32_t i = 0; i < 10; ++i) GuestRef<uint8_t>(at + i) = 'q';
  CallNative(TARN_GUEST_ADDRESS(NativeLabelSetText), {id, at});
  // The missing zero is no error: the ten readable characters are shown.
  EXPECT_EQ(Text(GuestRef<ui::ElementText>(target_).text), std::u16string(10, u'q'));
  CallNative(TARN_GUEST_ADDRESS(NativeLabelSetText), {id, 0u});  // no text at all
  EXPECT_TRUE(Text(GuestRef<ui::ElementText>(target_).text).empty());
  // The page was committed by this test alone, so it is given back here.
  memory().Decommit(kPage, 0x1000);
}

TEST_F(InterfaceNativesTest, ListTextGoesToListItemsOnlyAndIsReleasedWhateverTheKind) {
  const uint32_t text = Item(ui::kElementKindText);
  const uint32_t text_target = target_;
  const uint32_t s = String("row");
  CallNative(TARN_GUEST_ADDRESS(NativeListSetItemText), {text, s});
  EXPECT_TRUE(Released(s)) << "released by a wrong kind too";
  // The string went back to the pool, yet nothing was written to the text item.
  EXPECT_EQ(uint32_t(GuestRef<ui::ElementText>(text_target).text.length), 0u);
  const uint32_t list = Item(ui::kElementKindTextBlock);
  const uint32_t r = String("row");
  CallNative(TARN_GUEST_ADDRESS(NativeListSetItemText), {list, r});
  EXPECT_TRUE(Released(r));
  const ui::ElementListBox& box = GuestRef<ui::ElementListBox>(target_);
  EXPECT_NE(uint32_t(box.rows.v.end), uint32_t(box.rows.v.begin)) << "one row added";
}

TEST_F(InterfaceNativesTest, EventRecordsPastTheCountReadZero) {
  // The record list is global, so it is emptied before the test and again at its end; records left
  // in it would shift the indices.
  render::g_record_list16->count = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    // The push takes a guest address, so each record is built on the guest heap. It can be freed
    // right after the push, since the reads below find the values in the list.
    const uint32_t record = core::NewLockedZeroed(sizeof(ui::InterfaceEventRecord));
    ui::InterfaceEventRecord& r = GuestRef<ui::InterfaceEventRecord>(record);
    // The tens digit names the word and the units digit the record: 23 can only be word 2 of
    // record 3.
    r = {k, 10 + k, 20 + k, 30 + k};
    ASSERT_TRUE(ui::RecordListPush16(record));
    core::HeapFreeLocked(record);
  }
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeRecordCount), {}), 4u);
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeRecordWord2), {0x10003u}), 23u) << "the low 16 bits: record 3";
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeRecordWord0), {1u}), 1u);
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeRecordWord1), {1u}), 11u);
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeRecordWord3), {1u}), 31u);
  // Index 4 is the first past the count. The last one also has its upper half set, and its low 16
  // bits still lie beyond the list.
  for (uint32_t index : {4u, 0xFFFFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeRecordWord0), {index}), 0u) << index;
    EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeRecordWord3), {index}), 0u) << index;
  }
  render::g_record_list16->count = 0;
}

// A wide script string holding text.
uint32_t WideString(const std::u16string& text) {
  // The length is in characters without the ending zero. The caller hands the string to a native,
  // which releases it.
  const uint32_t s = script::StringTempAllocWide(int32_t(text.size()));
  EXPECT_NE(s, 0u);
  for (size_t i = 0; i <= text.size(); ++i) {
    // Each character is stored as a 16-bit big-endian unit, the order in which the guest reads it.
    GuestRef<orvix::be<uint16_t>>(s + 2 * uint32_t(i)) = i < text.size() ? uint16_t(text[i]) : 0;
  }
  return s;
}

TEST_F(InterfaceNativesTest, EntryTextsNeedTheirKindAndAreReleasedInEveryCase) {
  const uint32_t entry = Item(ui::kElementKindButton);
  const uint32_t entry_target = target_;
  const uint32_t label = Item(ui::kElementKindText);
  const uint32_t label_target = target_;
  std::string long_text(2000, 'x');
  for (size_t i = 0; i < long_text.size(); ++i) long_text[i] = char('a' + i % 26);
  // The two lengths are what each target holds after the row, not what the row changed. The second
  // row still expects 1023 in the entry because the first row put it there and the text item
  // refused the narrow text.
  const struct {
    const char* what;
    uint32_t routine, id;
    bool wide;
    size_t entry_length, label_length;
  } cases[] = {
      {"narrow, 2000 characters", TARN_GUEST_ADDRESS(NativeTextSet), entry, false, 1023, 0},
      {"narrow on a text item", TARN_GUEST_ADDRESS(NativeTextSet), label, false, 1023, 0},
      {"wide on an entry", TARN_GUEST_ADDRESS(NativeTextSetWide), entry, true, 3, 0},
      {"wide label on an entry", TARN_GUEST_ADDRESS(NativeLabelSetWide), entry, true, 3, 0},
      {"wide label on a text item", TARN_GUEST_ADDRESS(NativeLabelSetWide), label, true, 3, 3},
      {"unknown id", TARN_GUEST_ADDRESS(NativeTextSet), 0x37, false, 3, 3},
      {"item past the vector", TARN_GUEST_ADDRESS(NativeTextSetWide), 9u << kItemIndexShift, true, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t s = c.wide ? WideString(u"abc") : String(long_text);
    CallNative(c.routine, {c.id, s});
    EXPECT_TRUE(Released(s));
    // Both targets are checked in every row, so a text that landed on the wrong item would be
    // caught.
    EXPECT_EQ(Text(GuestRef<ui::ElementTextBehavior>(entry_target).default_text).size(), c.entry_length);
    EXPECT_EQ(Text(GuestRef<ui::ElementText>(label_target).text).size(), c.label_length);
  }
  // Lengths alone could hide wrong characters, so the final contents are compared too; both come
  // from the wide rows.
  EXPECT_EQ(Text(GuestRef<ui::ElementTextBehavior>(entry_target).default_text), u"abc");
  EXPECT_EQ(Text(GuestRef<ui::ElementText>(label_target).text), u"abc");
}

// An entry as the framework makes it (an input behaviour): the text lands in its default text and
// leaves its part and its node's binding as they were.
TEST_F(InterfaceNativesTest, AnEntrysTextIsItsBehavioursDefaultText) {
  // Sets up the tables for creating targets by kind, before the first one is asked for.
  ui::ElementCreateTablesStaticInit();
  const uint32_t behavior = ui::ElementTargetCreateByKind(0, ui::kElementKindButton);
  ASSERT_NE(behavior, 0u);
  // A copy on the host, not a reference, so it keeps the old field values while the natives change
  // the object.
  const ui::ElementTextBehavior before = GuestRef<ui::ElementTextBehavior>(behavior);
  const uint32_t link = tree_->AddItem(element_, 0, behavior);
  // The item is added by hand because its target comes from the framework and not from the test
  // tree. It must still take the next number from items_, or the id would name another item.
  const uint32_t id = (items_++) << kItemIndexShift;
  CallNative(TARN_GUEST_ADDRESS(NativeTextSet), {id, String("a text past eight")});
  const ui::ElementTextBehavior& after = GuestRef<ui::ElementTextBehavior>(behavior);
  EXPECT_EQ(Text(after.default_text), u"a text past eight");
  // The part pointer leads back into the behaviour itself, to the part embedded in it. Setting the
  // text must not redirect it.
  EXPECT_EQ(uint32_t(after.part), behavior + uint32_t(offsetof(ui::ElementTextBehavior, embedded_part)));
  EXPECT_EQ(uint32_t(after.embedded_part.base.colour), uint32_t(before.embedded_part.base.colour));
  EXPECT_EQ(uint32_t(after.named.name), uint32_t(before.named.name));
  EXPECT_EQ(uint32_t(after.named.target), uint32_t(before.named.target));
  // A shorter text over a longer one shows that the old text is replaced and its tail does not
  // remain.
  CallNative(TARN_GUEST_ADDRESS(NativeTextSetWide), {id, WideString(u"ab")});
  EXPECT_EQ(Text(after.default_text), u"ab");
  // The link lets go of the behaviour before it is deleted, so the tree's teardown does not find a
  // dead target.
  GuestRef<ui::ElementChildLink>(link).target = 0u;
  ui::ElementCallSlot(behavior, ui::kTargetSlotDelete, 1u);
}

TEST_F(InterfaceNativesTest, ASavedImageComesBackWhateverWasAssignedBetween) {
  const uint32_t picture = Item(ui::kElementKindPictureShape);
  // The image is not held by the picture but by the part its holder points to, so the checks look
  // there.
  const uint32_t part = GuestRef<ui::ImageElement>(target_).holder.target;
  *ui::g_image_source_list = ui::InterfaceList{};
  const auto image = [] {
    // An image is stood in for by 16 zeroed bytes with a 16-bit reference count at the front, the
    // only field this test fills in.
    const uint32_t r = core::NewLockedZeroed(16);
    GuestRef<orvix::be<uint16_t>>(r) = 1;  // the test's own reference
    return r;
  };
  const auto count = [](uint32_t r) { return uint32_t(GuestRef<orvix::be<uint16_t>>(r)); };
  // The counts of a run as follows: 1 for the test, 2 when the picture shows it, 3 when the list
  // saves it, 2 when b takes its place. Restoring moves the list's reference to the picture, so a
  // stays at 2 and b falls back to 1.
  const uint32_t a = image(), b = image();
  const auto shown = [&] { return uint32_t(GuestRef<ui::InterfaceImage>(part).object); };
  CallNative(TARN_GUEST_ADDRESS(NativeObjectSetImage), {picture, a});
  EXPECT_EQ(shown(), a);
  EXPECT_EQ(count(a), 2u);
  // The low byte of 0x101 is 1, which means save.
  CallNative(TARN_GUEST_ADDRESS(NativeObjectSaveRestoreImage), {picture, 0x101u});
  EXPECT_EQ(count(a), 3u) << "the list holds one";
  CallNative(TARN_GUEST_ADDRESS(NativeObjectSetImage), {picture, b});
  EXPECT_EQ(shown(), b);
  EXPECT_EQ(count(a), 2u);
  CallNative(TARN_GUEST_ADDRESS(NativeObjectSaveRestoreImage), {picture, 0x100u});  // low byte 0: restore
  EXPECT_EQ(shown(), a);
  EXPECT_EQ(count(a), 2u) << "the list's reference went to the picture";
  EXPECT_EQ(count(b), 1u);
  EXPECT_EQ(uint32_t(ui::g_image_source_list->count), 0u);
  CallNative(TARN_GUEST_ADDRESS(NativeObjectSaveRestoreImage), {picture, 0u});  // nothing saved
  EXPECT_EQ(shown(), a);
  // Both addresses are non-zero but cannot hold an image. The picture must keep a and must not
  // touch a count there.
  for (uint32_t hostile : {0xFFFFFFF0u, 0x00000010u}) CallNative(TARN_GUEST_ADDRESS(NativeObjectSetImage), {picture, hostile});
  EXPECT_EQ(shown(), a) << "no image at an address that cannot be written";
  CallNative(TARN_GUEST_ADDRESS(NativeObjectSetImage), {picture, 0u});
  EXPECT_EQ(shown(), 0u);
  // Only the test's own reference is left, so the picture and the list have given all of theirs
  // back.
  EXPECT_EQ(count(a), 1u);
  // Other kinds and unknown ids: nothing.
  const uint32_t text = Item(ui::kElementKindText);
  for (uint32_t id : {text, 0x37u, kNone}) {
    CallNative(TARN_GUEST_ADDRESS(NativeObjectSetImage), {id, b});
    CallNative(TARN_GUEST_ADDRESS(NativeObjectSaveRestoreImage), {id, 1u});
    CallNative(TARN_GUEST_ADDRESS(NativeObjectSaveRestoreImage), {id, 0u});
  }
  EXPECT_EQ(count(b), 1u);
  EXPECT_EQ(uint32_t(ui::g_image_source_list->count), 0u);
  // An empty list can still own its storage, so the block is freed before the global list is
  // reset.
  if (ui::g_image_source_list->data != 0u) core::HeapFreeLocked(ui::g_image_source_list->data);
  *ui::g_image_source_list = ui::InterfaceList{};
  // The images never reached a count of 0, because the test held one reference to each, so it
  // frees them itself.
  core::HeapFreeLocked(a);
  core::HeapFreeLocked(b);
}

TEST_F(InterfaceNativesTest, ListNativesSelectLayOutAndSetCells) {
  const uint32_t list = Item(ui::kElementKindTextBlock);
  const uint32_t box = target_;
  for (const char* row : {"one", "two"}) CallNative(TARN_GUEST_ADDRESS(NativeListSetItemText), {list, String(row)});
  // Every text set adds a row of its own, so two calls make two rows.
  ASSERT_EQ(ui::ElementListRowCount(box), 2u);
  CallNative(TARN_GUEST_ADDRESS(NativeListSelect), {list, 0x10001u, 1u});
  EXPECT_EQ(int32_t(GuestRef<ui::ElementListBox>(box).selected), 1) << "the low 16 bits";
  CallNative(TARN_GUEST_ADDRESS(NativeListLayout), {list});
  // Longer than the 1023 characters a text is cut at, to show that the whole string is released
  // and not only the part that was used.
  const uint32_t s = String(std::string(1500, 'c'));
  CallNative(TARN_GUEST_ADDRESS(NativeListSetItem), {list, 1u, 0u, s});
  EXPECT_TRUE(Released(s));
  const uint32_t w = WideString(u"wide");
  // There are two rows, so row 5 does not exist, and the count at the end shows that none was
  // added for it.
  CallNative(TARN_GUEST_ADDRESS(NativeListSetItemWide), {list, 5u, 0u, w});  // past the rows: nothing
  EXPECT_TRUE(Released(w));
  const uint32_t text = Item(ui::kElementKindText);
  const uint32_t t = String("x");
  CallNative(TARN_GUEST_ADDRESS(NativeListSetItem), {text, 0u, 0u, t});
  EXPECT_TRUE(Released(t));
  // From here the ids name a text item and an unknown page; the list must keep its selection and
  // its rows.
  CallNative(TARN_GUEST_ADDRESS(NativeListSelect), {text, 0u, 0u});
  CallNative(TARN_GUEST_ADDRESS(NativeListLayout), {0x37u});
  EXPECT_EQ(int32_t(GuestRef<ui::ElementListBox>(box).selected), 1);
  EXPECT_EQ(ui::ElementListRowCount(box), 2u);
}

// A row's name is its text: the first row whose text has the string's name key is selected; a name
// no row has, or a text that cannot be read, selects nothing; the string's cells go in every case.
TEST_F(InterfaceNativesTest, AListSelectsTheRowOfAName) {
  const uint32_t list = Item(ui::kElementKindTextBlock);
  // Kept for the last check, because Item is called again further down and replaces target_.
  const uint32_t box = target_;
  for (const char* row : {"one", "two", "three", "two"}) {
    CallNative(TARN_GUEST_ADDRESS(NativeListSetItemText), {list, String(row)});
  }
  ASSERT_EQ(ui::ElementListRowCount(box), 4u);
  // Each row gives the selection that stands after the call. "Three" and the empty name match no
  // row and leave the 2 that "three" had selected, and "two" gives 1 because the first of the two
  // equal rows wins.
  const struct {
    const char16_t* name;
    int32_t selected;
  } cases[] = {{u"two", 1}, {u"three", 2}, {u"Three", 2}, {u"", 2}, {u"one", 0}};
  for (const auto& c : cases) {
    const uint32_t w = WideString(c.name);
    CallNative(TARN_GUEST_ADDRESS(NativeListSelectByName), {list, w});
    EXPECT_EQ(int32_t(GuestRef<ui::ElementListBox>(box).selected), c.selected) << "case kept, first of two";
    EXPECT_TRUE(Released(w));
  }
  // A precondition of the next call: if this address were readable, the case of an unreadable text
  // would not be tested.
  ASSERT_FALSE(core::GuestReadable(0x60020000, 2));
  CallNative(TARN_GUEST_ADDRESS(NativeListSelectByName), {list, 0x60020000u});
  const uint32_t w = WideString(u"two");
  CallNative(TARN_GUEST_ADDRESS(NativeListSelectByName), {Item(ui::kElementKindText), w});  // not a list
  EXPECT_TRUE(Released(w));
  // Row 0 is what the last name of the table selected, and neither the unreadable text nor the
  // text item has changed it.
  EXPECT_EQ(int32_t(GuestRef<ui::ElementListBox>(box).selected), 0);
}

TEST_F(InterfaceNativesTest, ElementBitsAndStepsThroughTheElementId) {
  Item(ui::kElementKindText);
  ui::ElementNode& node = GuestRef<ui::ElementNode>(element_);
  // The step natives need a step length on the node; a zeroed node has none.
  node.step_length = 40;
  Link().state = 0;
  // The arguments are the id, the new value and whether the items follow. For the last only the
  // low byte counts.
  CallNative(TARN_GUEST_ADDRESS(NativeNodeSetFlag6), {0u, 3u, 0x100u});
  EXPECT_EQ(node.flags & ui::ElementNodeFlags::kActive, ui::ElementNodeFlags::kActive);
  EXPECT_EQ(Link().state, 0) << "low byte 0: the items keep their bit";
  CallNative(TARN_GUEST_ADDRESS(NativeNodeSetFlag6), {0u, 1u, 1u});
  // The same flag on the items is bit 7 of the link's state.
  EXPECT_EQ(Link().state, 0x80);
  CallNative(TARN_GUEST_ADDRESS(NativeNodeSetFlag7), {0u, 1u});
  EXPECT_EQ(node.flags & ui::ElementNodeFlags::kRunning, ui::ElementNodeFlags::kRunning);
  EXPECT_EQ(CallsOf("TargetRunning").size(), 1u) << "the item's target hears of it";
  CallNative(TARN_GUEST_ADDRESS(NativeNodeSetSteps), {0u, 3u});
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeNodeGetStep), {0u}), 3u);
  // Taken before the calls with bad ids, which pass 0 and would clear a flag if one of them
  // reached the node.
  const uint8_t flags = node.flags;
  for (uint32_t id : {kNone, 0x37u, 1u << ui::kElementIndexShift}) {
    SCOPED_TRACE(id);
    CallNative(TARN_GUEST_ADDRESS(NativeNodeSetFlag6), {id, 0u, 1u});
    CallNative(TARN_GUEST_ADDRESS(NativeNodeSetFlag7), {id, 0u});
    EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeNodeGetStep), {id}), kNone);
  }
  EXPECT_EQ(node.flags, flags);
  EXPECT_EQ(Link().state, 0x80);
}

// Framework screens and a plain node on the page (element indices 1 to 3): layer nodes pushed
// and popped in their order, no screen ever under itself, and the nothing answers.
TEST_F(InterfaceNativesTest, ScreensTakeLayerNodesAndGiveThemBackLastFirst) {
  // The node types have to be set up before a node can be made by type.
  ui::ElementNodeTypeTablesStaticInit();
  const uint32_t a = ui::ElementNodeCreateByType(ui::kNodeTypeContainer);
  const uint32_t b = ui::ElementNodeCreateByType(ui::kNodeTypeContainer);
  const uint32_t plain = ui::ElementNodeCreateByType(ui::kNodeTypePlain);
  ASSERT_TRUE(a != 0 && b != 0 && plain != 0);
  // The fixture's own element has index 0, so these become 1, 2 and 3, as the constants below
  // assume.
  for (const uint32_t n : {a, b, plain}) tree_->AddNode(root_, n);
  constexpr uint32_t kA = 1u << ui::kElementIndexShift, kB = 2u << ui::kElementIndexShift;
  constexpr uint32_t kPlain = 3u << ui::kElementIndexShift;
  // Reads the screen's layers from guest memory: big-endian addresses four bytes apart. A begin of
  // 0 means that nothing was ever pushed.
  const auto layers = [&](uint32_t screen) {
    std::vector<uint32_t> out;
    const ui::ElementPtrVector& v = GuestRef<ui::ElementContainer>(screen).layers;
    for (uint32_t at = v.begin; at != 0 && at < v.end; at += 4) out.push_back(GuestRef<orvix::be<uint32_t>>(at));
    return out;
  };
  const uint32_t push = TARN_GUEST_ADDRESS(NativeNodePush), pop = TARN_GUEST_ADDRESS(NativeNodePop);

  // The third argument's low byte says whether the pushed node starts running; here it is 1, and 0
  // in the next push.
  CallNative(push, {kA, kPlain, 0x101u});
  EXPECT_EQ(GuestRef<ui::ElementNode>(plain).flags & ui::ElementNodeFlags::kRunning, ui::ElementNodeFlags::kRunning);
  CallNative(push, {kA, kB, 0u});
  EXPECT_EQ(GuestRef<ui::ElementNode>(b).flags & ui::ElementNodeFlags::kRunning, 0);
  // The newest layer is at the end of the vector, which is the end that pop takes from.
  EXPECT_EQ(layers(a), (std::vector<uint32_t>{plain, b}));
  // Every row must leave the layers as they are. The first two would close a loop: b is already a
  // layer of a, so putting a onto b would make each contain the other.
  const struct {
    const char* what;
    uint32_t screen, pushed;
  } refused[] = {
      {"a screen onto itself", kA, kA},
      {"a screen onto one of its layers", kB, kA},
      {"onto a node that is no screen", kPlain, kB},
      {"an unknown page", 0x37u, kB},
      {"a pushed element past the vector", kA, 9u << ui::kElementIndexShift},
      {"a pushed id of -1", kA, kNone},
      {"a screen id of -1", kNone, kB},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    CallNative(push, {c.screen, c.pushed, 1u});
    EXPECT_EQ(layers(a), (std::vector<uint32_t>{plain, b}));
    EXPECT_TRUE(layers(b).empty());
  }

  // The two empty answers differ: an id of -1 gives -1 back, while an id that names no screen, or
  // a screen without layers, gives 0.
  EXPECT_EQ(CallNative(pop, {kNone}), kNone);
  for (const uint32_t id : {0x37u, kPlain, kB, 9u << ui::kElementIndexShift}) EXPECT_EQ(CallNative(pop, {id}), 0u) << id;
  // Pop answers with the node's guest address, not with an id.
  EXPECT_EQ(CallNative(pop, {kA}), b);
  EXPECT_EQ(CallNative(pop, {kA}), plain);
  EXPECT_EQ(CallNative(pop, {kA}), 0u);

  // The current control is chosen afresh on screens only: the enabled item gains focus.
  const uint32_t control = tree_->AddItem(a, 0, tree_->NewTarget(ui::kElementKindButton));
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeContainerUpdateCurrent), {kPlain}), 0u);
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeContainerUpdateCurrent), {0x37u}), 0u);
  EXPECT_TRUE(CallsOf("LinkGainFocus").empty());
  // The answer is 0 here too, just as for the refused ids, so success shows only in the current
  // control and in the recorded focus call.
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeContainerUpdateCurrent), {kA}), 0u);
  EXPECT_EQ(uint32_t(GuestRef<ui::ElementContainer>(a).current), control);
  EXPECT_EQ(CallsOf("LinkGainFocus").size(), 1u);
  GuestRef<ui::ElementNode>(a).links = ui::ElementPtrVector{};  // the tree frees its item
  // These nodes come from the framework's factory, so the test deletes them through their own
  // delete slot.
  for (const uint32_t n : {a, b, plain}) ui::ElementCallSlot(n, ui::kNodeSlotDelete, uint32_t{1});
}

// The owner's layer stacks through the register natives (screens only) and the name-map natives,
// which pop them: the flag's low byte picks the top stacks, the first word's low byte goes on
// after each removal.
TEST_F(InterfaceNativesTest, ScreensGoOntoTheLayerStacksAndTheNameMapNativesTakeThemOff) {
  // Needed before the plain node is created by its type.
  ui::ElementNodeTypeTablesStaticInit();
  tree_->AddElement(root_, 2);  // element 1, a screen
  const uint32_t plain = ui::ElementNodeCreateByType(ui::kNodeTypePlain);
  ASSERT_NE(plain, 0u);
  tree_->AddNode(root_, plain);  // element 2
  constexpr uint32_t kFirst = 0, kSecond = 1u << ui::kElementIndexShift, kPlain = 2u << ui::kElementIndexShift;
  // A stack is named by its byte offset in the owner, so the owner's address plus the offset is
  // the address of the stack.
  const auto count = [&](size_t stack) { return ui::ElementLayerCount(tree_->owner() + uint32_t(stack)); };
  const size_t base_draw = offsetof(ui::ElementOwner, base_draw_layer), top_draw = offsetof(ui::ElementOwner, top_draw_layer);
  const size_t base_input = offsetof(ui::ElementOwner, base_input_layer);
  const size_t top_input = offsetof(ui::ElementOwner, top_input_layer);
  const auto counts = [&] {
    return std::vector<uint32_t>{count(base_draw), count(top_draw), count(top_input), count(base_input)};
  };

  // The third argument's low byte picks the stacks, 0 for base and 1 for top. The first two calls
  // put a screen on both base stacks each, which makes 2 and 2; then A adds one to the top draw
  // stack and B one to the top input stack.
  CallNative(TARN_GUEST_ADDRESS(NativeRegisterNamedBoth), {kFirst, 0u, 0u});
  CallNative(TARN_GUEST_ADDRESS(NativeRegisterNamedBoth), {kSecond, 0u, 0x100u});
  CallNative(TARN_GUEST_ADDRESS(NativeRegisterNamedA), {kSecond, 0u, 1u});
  CallNative(TARN_GUEST_ADDRESS(NativeRegisterNamedB), {kFirst, 0u, 1u});
  EXPECT_EQ(counts(), (std::vector<uint32_t>{2, 1, 1, 2}));
  for (const uint32_t id : {kPlain, 0x37u, 9u << ui::kElementIndexShift, kNone}) {
    CallNative(TARN_GUEST_ADDRESS(NativeRegisterNamedBoth), {id, 0u, 0u});
    CallNative(TARN_GUEST_ADDRESS(NativeRegisterNamedBoth), {id, 0u, 1u});
  }
  EXPECT_EQ(counts(), (std::vector<uint32_t>{2, 1, 1, 2})) << "a plain node is no screen: no stack takes it";

  // The rows run one after another on the same stacks, so each count starts from the row before.
  // In the first, 0x100 has a low byte of 0 twice: one removal, from the base draw stack, which
  // goes from 2 to 1.
  const struct {
    const char* what;
    uint32_t routine, all, flag;
    std::vector<uint32_t> after;  // base draw, top draw, top input, base input
  } steps[] = {
      {"draw stack only, one removal", TARN_GUEST_ADDRESS(NativeNamedSetScalarFirst), 0x100u, 0x100u, {1, 1, 1, 2}},
      {"input stack only, to the end", TARN_GUEST_ADDRESS(NativeNamedSetScalarSecond), 1u, 0u, {1, 1, 1, 0}},
      {"both top stacks", TARN_GUEST_ADDRESS(NativeNamedSetScalar), 0u, 1u, {1, 0, 0, 0}},
      {"both base stacks", TARN_GUEST_ADDRESS(NativeNamedSetScalar), 1u, 0u, {0, 0, 0, 0}},
      {"empty stacks", TARN_GUEST_ADDRESS(NativeNamedSetScalar), 1u, 1u, {0, 0, 0, 0}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    CallNative(step.routine, {step.all, step.flag, 2.5f});
    EXPECT_EQ(counts(), step.after);
  }
  *render::g_element_owner = 0u;
  // Without an owner there are no stacks to reach, and the call has to return before it uses the
  // null address. The owner is put back right afterwards for the cleanup.
  CallNative(TARN_GUEST_ADDRESS(NativeNamedSetScalar), {1u, 0u, 2.5f});  // no owner: nothing
  *render::g_element_owner = tree_->owner();
  // Popping the last layer leaves the stack's storage allocated, so each block that exists is
  // freed here.
  for (const size_t stack : {base_draw, top_draw, top_input, base_input}) {
    if (const uint32_t begin = GuestRef<ui::ElementLayer>(tree_->owner() + uint32_t(stack)).begin; begin != 0) {
      core::HeapFreeLocked(begin);
    }
  }
  ui::ElementCallSlot(plain, ui::kNodeSlotDelete, uint32_t{1});
}

TEST_F(InterfaceNativesTest, OrderTextEnablesTheItemsShowingAnEntry) {
  const uint32_t entry = Item(ui::kElementKindButton);
  // A reference to this link, because Link() means the text item's link after the next Item call.
  ElementChildLink& entry_link = Link();
  const uint32_t text = Item(ui::kElementKindText);
  entry_link.flags = 0;
  Link().flags = 0;
  // Each of these three calls has one thing wrong, and the flags of both items are checked
  // together after the last one.
  CallNative(TARN_GUEST_ADDRESS(NativeElementOrderText), {0u, text, 1u});
  CallNative(TARN_GUEST_ADDRESS(NativeElementOrderText), {0x37u, entry, 1u});
  CallNative(TARN_GUEST_ADDRESS(NativeElementOrderText), {0u, 9u << kItemIndexShift, 1u});
  EXPECT_EQ(entry_link.flags | Link().flags, 0) << "a text item, an unknown element, an item past the vector";
  // Element 0 and the entry's id are right this time, and the low byte of 0x101 says enable.
  CallNative(TARN_GUEST_ADDRESS(NativeElementOrderText), {0u, entry, 0x101u});
  EXPECT_NE(entry_link.flags & ui::ElementLinkFlags::kEnabled, 0);
  // The text item on the same element does not show the entry, so it stays disabled.
  EXPECT_EQ(Link().flags, 0);
}

// A value element's scalar copy in step units of its node; the product wraps to 32 bits and is
// read unsigned, so a count of -1 gives a large value, not a negative one.
TEST_F(InterfaceNativesTest, ScaledValueReachesOnlyValueElementsWithANode) {
  const uint32_t value = Item(1);
  ui::ElementValueBehavior& v = GuestRef<ui::ElementValueBehavior>(target_);
  v.node_scalar = 7.0f;
  // The behaviour is bound to no node yet, so there is no step length to multiply by.
  CallNative(TARN_GUEST_ADDRESS(NativeObjectSetScaledValue), {value, 3u});
  EXPECT_EQ(float(v.node_scalar), 7.0f) << "without a node nothing changes";
  // Binds the behaviour to the element by hand, which makes the step length of 10 below take
  // effect.
  v.base.named.target = element_;
  ui::ElementNode& node = GuestRef<ui::ElementNode>(element_);
  node.step_length = 10;
  struct Case {
    uint32_t count;
    float expected;
  };
  // The count is multiplied by 10 in 32 bits. 3 gives 30; -1 gives 2^32 - 10 = 4294967286, read as
  // unsigned; 0x20000000 gives 0x140000000, of which 0x40000000 remains.
  for (const Case& c : {Case{3u, 30.0f * ui::kInterfaceStepScale},
                        Case{uint32_t(-1), float(4294967286u) * ui::kInterfaceStepScale},
                        Case{0x20000000u, float(uint32_t(0x20000000u * 10u)) * ui::kInterfaceStepScale}}) {
    SCOPED_TRACE(c.count);
    CallNative(TARN_GUEST_ADDRESS(NativeObjectSetScaledValue), {value, c.count});
    EXPECT_EQ(float(v.node_scalar), c.expected);
  }
  // The last result is kept for comparison, since the calls that follow must not reach this
  // element.
  const float kept = v.node_scalar;
  const uint32_t text = Item(ui::kElementKindText);
  for (uint32_t id : {kNone, text, 0x37u, 9u << kItemIndexShift, 1u << ui::kElementIndexShift}) {
    SCOPED_TRACE(id);
    CallNative(TARN_GUEST_ADDRESS(NativeObjectSetScaledValue), {id, 5u});
  }
  EXPECT_EQ(float(v.node_scalar), kept) << "id -1, another kind and ids naming nothing";
  EXPECT_EQ(float(node.clock), 0.0f) << "the node itself takes the value only when it draws";
}

// A picture shows a render layer by index; an index at or past the table's count, or no table,
// detaches the picture's texture.
TEST_F(InterfaceNativesTest, ImageFromLayerShowsTheLayersTextureOrNone) {
  const uint32_t picture = Item(ui::kElementKindPictureShape);
  // The recorded calls name this part, which the picture's holder points to, and not the picture
  // itself.
  const uint32_t part = GuestRef<ui::ImageElement>(target_).holder.target;
  const uint32_t textures[2] = {core::NewLockedZeroed(sizeof(render::TextureRecord)),
                                core::NewLockedZeroed(sizeof(render::TextureRecord))};
  for (uint32_t t : textures) {
    ASSERT_NE(t, 0u);
    GuestRef<render::TextureRecord>(t).width = 64;
    GuestRef<render::TextureRecord>(t).height = 32;
    // Starts above 0, so a single binding shows as 6 and giving one up cannot bring the count to
    // 0.
    GuestRef<render::TextureRecord>(t).ref_count = 5;
  }
  const uint32_t table = core::NewLockedZeroed(sizeof(render::RenderLayerTable));
  const uint32_t slots = core::NewLockedZeroed(4 * core::kByteArrayElementSize);
  ASSERT_NE(table, 0u);
  ASSERT_NE(slots, 0u);
  GuestRef<orvix::be<uint32_t>>(slots) = textures[0];
  GuestRef<orvix::be<uint32_t>>(slots + 4) = textures[1];
  GuestRef<orvix::be<uint32_t>>(slots + 8) = 0x1234u;  // past the count: never read
  core::ByteArray& layers = GuestRef<render::RenderLayerTable>(table).layers;
  layers.data = slots;
  // The capacity is above the count on purpose: a check against the capacity would let index 2
  // through to the bogus address in the third slot.
  layers.capacity = 4;
  layers.count = 2;
  // The table is a global of the renderer, so the old pointer is remembered and put back at the
  // end.
  const uint32_t saved = *render::g_layer_table;

  *render::g_layer_table = 0;
  // With no table the picture is still told to show a texture, namely none.
  CallNative(TARN_GUEST_ADDRESS(NativeImageFromLayer), {picture, 1u});
  *render::g_layer_table = table;
  CallNative(TARN_GUEST_ADDRESS(NativeImageFromLayer), {picture, 0x101u});  // the low byte: layer 1
  CallNative(TARN_GUEST_ADDRESS(NativeImageFromLayer), {picture, 2u});
  CallNative(TARN_GUEST_ADDRESS(NativeImageFromLayer), {picture, 0xFFu});
  CallNative(TARN_GUEST_ADDRESS(NativeImageFromLayer), {picture, 0u});
  const uint32_t text = Item(ui::kElementKindText);
  for (uint32_t id : {kNone, text, 9u << kItemIndexShift, 0x37u}) {
    CallNative(TARN_GUEST_ADDRESS(NativeImageFromLayer), {id, 0u});
  }
  using tarn::test::TestCall;
  // One entry for each of the five calls on the picture, in order: no table, layer 1, index 2,
  // index 255, layer 0. The four ids that name no picture add nothing.
  EXPECT_EQ(CallsOf("PictureShowTexture"),
            (std::vector<TestCall>{{"PictureShowTexture", {part, 0, 1}},
                                        {"PictureShowTexture", {part, textures[1], 1}},
                                        {"PictureShowTexture", {part, 0, 1}},
                                        {"PictureShowTexture", {part, 0, 1}},
                                        {"PictureShowTexture", {part, textures[0], 1}}}));
  EXPECT_EQ(GuestRef<ui::InterfaceImage>(part).texture, textures[0]);
  EXPECT_EQ(GuestRef<ui::InterfaceImage>(part).base.width.get(), 64);
  // The count is still 6 although the picture shows layer 0 by now, so the binding outlasts the
  // change of layer.
  EXPECT_EQ(GuestRef<render::TextureRecord>(textures[1]).ref_count.get(), 6) << "a shown layer is bound";

  // The bindings are dropped before the table is restored and the blocks made by this test are
  // freed.
  ui::TextureBindingListClear();
  *render::g_layer_table = saved;
  for (uint32_t block : {table, slots}) core::HeapFreeLocked(block);
}

// The element's children share the owner's listener: made on the first call, one more reference
// per child and call; an element id naming nothing makes none.
// The owner's default handlers: made on the first call and shared after it, each call lending
// one more reference (A to each control's handler stack, B to the screen's handlers) and given
// back by the undoing natives; ids naming no element, or for B no screen, make none; a heap
// without room leaves the slot empty.
TEST_F(InterfaceNativesTest, DefaultHandlersAreMadeOnceAndLentWithAReferenceEach) {
  ui::InterfaceDefaultHandlerTablesStaticInit();
  ui::ElementNodeTypeTablesStaticInit();
  Item(ui::kElementKindButton);
  // The link is copied here, because the next Item call overwrites link_, and both controls are
  // checked later.
  const uint32_t first_control = link_;
  Item(ui::kElementKindTextBlock);
  const uint32_t second_control = link_;
  const uint32_t plain = ui::ElementNodeCreateByType(ui::kNodeTypePlain);
  ASSERT_NE(plain, 0u);
  tree_->AddNode(root_, plain);  // element 1
  const uint32_t a = TARN_GUEST_ADDRESS(NativeContainerSetHandlerA), b = TARN_GUEST_ADDRESS(NativeNodeSetHandlerB);
  ui::ElementOwner& o = tree_->Owner();

  for (const uint32_t id : {kNone, 0x37u, 9u << ui::kElementIndexShift}) {
    CallNative(a, {id});
    CallNative(b, {id});
  }
  // A plain node does resolve, so this differs from the ids above: B needs a screen and must
  // refuse it before making a handler.
  CallNative(b, {1u << ui::kElementIndexShift});  // a plain node has no handlers of its own
  EXPECT_EQ(uint32_t(o.handler_references[0]), 0u);
  EXPECT_EQ(uint32_t(o.handler_references[1]), 0u);

  // Id 0 is the fixture's element with its two controls. The new handler has one reference from
  // the owner and one from each control, which makes 3; the second call adds two more for 5 and
  // makes no new handler.
  CallNative(a, {0u});
  const uint32_t handler_a = o.handler_references[0];
  ASSERT_NE(handler_a, 0u);
  const ui::ElementHandler& ha = GuestRef<ui::ElementHandler>(handler_a);
  EXPECT_EQ(uint32_t(ha.class_table), ui::g_default_handler_controls_table.address());
  EXPECT_EQ(ha.enabled, 1);
  EXPECT_EQ(uint32_t(ha.count), 3u) << "the owner's and one per control";
  EXPECT_EQ(ui::ElementHandlerStackCount(first_control), 1u);
  EXPECT_EQ(ui::ElementHandlerStackCount(second_control), 1u);
  CallNative(a, {0u});
  EXPECT_EQ(uint32_t(o.handler_references[0]), handler_a) << "shared";
  EXPECT_EQ(uint32_t(ha.count), 5u);

  CallNative(b, {0u});
  const uint32_t handler_b = o.handler_references[1];
  ASSERT_NE(handler_b, 0u);
  EXPECT_NE(handler_b, handler_a);
  EXPECT_EQ(uint32_t(GuestRef<ui::ElementHandler>(handler_b).class_table), ui::g_default_handler_screen_table.address());
  EXPECT_EQ(uint32_t(GuestRef<ui::ElementHandler>(handler_b).count), 2u) << "the owner's and the screen's";
  const ui::ElementPtrVector& handlers = GuestRef<ui::ElementContainer>(element_).handlers;
  // Four bytes are one guest address, so the screen holds a single handler.
  ASSERT_EQ(uint32_t(handlers.end) - uint32_t(handlers.begin), 4u);
  EXPECT_EQ(uint32_t(GuestRef<orvix::be<uint32_t>>(handlers.begin)), handler_b);
  // The handler passes every notification on: the screen's activation is taken by none.
  ui::ElementContainerNotifyActivate(element_);

  // The undoing natives give back what the controls and the screen hold; the owner's stay. Ids
  // naming nothing, and for the screen's handlers a plain node, change nothing.
  for (const uint32_t id : {kNone, 0x37u, 9u << ui::kElementIndexShift}) {
    EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeContainerVisitMatching), {id}), 0u);
    EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeNodeRangeApply), {id}), 0u);
  }
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeNodeRangeApply), {1u << ui::kElementIndexShift}), 0u);
  EXPECT_EQ(uint32_t(ha.count), 5u);
  EXPECT_EQ(uint32_t(GuestRef<ui::ElementHandler>(handler_b).count), 2u);
  // One call undoes both earlier ones: the count falls from 5 to 1 and both control stacks are
  // empty.
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeContainerVisitMatching), {0u}), 0u);
  EXPECT_EQ(ui::ElementHandlerStackCount(first_control), 0u);
  EXPECT_EQ(ui::ElementHandlerStackCount(second_control), 0u);
  EXPECT_EQ(uint32_t(ha.count), 1u);
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeNodeRangeApply), {0u}), 0u);
  EXPECT_EQ(uint32_t(handlers.end), uint32_t(handlers.begin));
  EXPECT_EQ(uint32_t(GuestRef<ui::ElementHandler>(handler_b).count), 1u);
  // Drops the owner's own references and clears both slots. The part below has to start with empty
  // slots, or the natives would lend the existing handlers and never ask the heap for a new one.
  core::RefPtrAssign(tree_->owner() + uint32_t(offsetof(ui::ElementOwner, handler_references)), 0);
  core::RefPtrAssign(tree_->owner() + uint32_t(offsetof(ui::ElementOwner, handler_references)) + 4, 0);

  // No room on the heap: the slot stays empty and the controls are handed none.
  {
    // The order counts: the free address space is blocked first, so that the heap cannot grow
    // while the filler uses up what it has.
    ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
    test::RuntimeHeapFiller filler;
    filler.Fill();
    CallNative(a, {0u});
    CallNative(b, {0u});
    EXPECT_EQ(uint32_t(o.handler_references[0]), 0u);
    EXPECT_EQ(uint32_t(o.handler_references[1]), 0u);
    // Undone in reverse, so later allocations find both the heap and the address space open again.
    filler.Release();
    UnblockFreeSpace();
  }
  // The handler stacks of the controls and the screen's vector keep their storage when emptied, so
  // it is released here.
  ui::ElementHandlerStackRelease(first_control);
  ui::ElementHandlerStackRelease(second_control);
  ui::ElementRefVectorRelease(element_ + uint32_t(offsetof(ui::ElementContainer, handlers)));
  ui::ElementCallSlot(plain, ui::kNodeSlotDelete, uint32_t{1});
}

// A page released by key: refused while one of its screens is on a layer stack or a layer of
// another page's screen; then out of the page table before its document is destroyed, so the key
// names nothing afterwards and the other pages keep theirs.
TEST_F(InterfaceNativesTest, APageIsReleasedOnlyWhenNothingShowsItsScreensAndItsKeyThenNamesNothing) {
  const uint32_t second_root = tree_->NewPageRoot();
  const uint32_t second_key = tree_->AddPage(second_root, 2);
  tree_->AddElement(second_root, 5);
  const uint32_t third_root = tree_->NewPageRoot();
  const uint32_t third_key = tree_->AddPage(third_root, 3);
  const uint32_t third_screen = tree_->AddElement(third_root, 6);
  // The keys are used below as element ids as well: on both pages the screen is element 0, so its
  // id is the bare key.
  ASSERT_EQ(second_key, 1u);
  ASSERT_EQ(third_key, 2u);
  const uint32_t release = TARN_GUEST_ADDRESS(NativeGroupRelease);
  // Counts the document deletions recorded so far, which is how the test tells a refused release
  // from a completed one.
  const auto deleted = [&] { return CallsOf("RootDelete").size(); };

  // Keys that no page has: nothing is looked up and nothing is deleted.
  for (const uint32_t key : {0x37u, 0xFFu}) CallNative(release, {key});
  EXPECT_EQ(deleted(), 0u);

  // Page 0's screen on the base draw stack: page 0 stays.
  CallNative(TARN_GUEST_ADDRESS(NativeRegisterNamedA), {0u, 0u, 0u});
  CallNative(release, {0u});
  EXPECT_EQ(deleted(), 0u);
  // A refused release must leave the page in the table, not only spare its document.
  EXPECT_EQ(ui::FindEntryByByteKey(tree_->owner(), 0), root_);
  // Empties the base draw stack, which removes the reason for the refusal; page 0 can be released
  // near the end.
  CallNative(TARN_GUEST_ADDRESS(NativeNamedSetScalarFirst), {1u, 0u, 0.0f});

  // Page 1's screen a layer of page 2's screen: page 1 stays until it is popped.
  CallNative(TARN_GUEST_ADDRESS(NativeNodePush), {third_key, second_key, 0u});
  CallNative(release, {second_key});
  EXPECT_EQ(deleted(), 0u);
  // Takes page 1's screen out of the layers of page 2's screen, so the next release goes through.
  CallNative(TARN_GUEST_ADDRESS(NativeNodePop), {third_key});

  CallNative(release, {0x100u | second_key});  // the key's low byte
  EXPECT_EQ(CallsOf("RootDelete"), (std::vector<tarn::test::TestCall>{{"RootDelete", {second_root, 1, 0}}}));
  // The released key finds nothing, while the other two still lead to their own roots: keys are
  // not renumbered.
  EXPECT_EQ(ui::FindEntryByByteKey(tree_->owner(), uint8_t(second_key)), 0u);
  EXPECT_EQ(ui::FindEntryByByteKey(tree_->owner(), 0), root_);
  EXPECT_EQ(ui::FindEntryByByteKey(tree_->owner(), uint8_t(third_key)), third_root);
  EXPECT_EQ(ui::PtrVectorAtCheckedB(tree_->owner(), second_key), 0u) << "its elements are out of reach";
  // The key names no page any more, so the second release must not delete the document again.
  CallNative(release, {second_key});
  EXPECT_EQ(deleted(), 1u) << "released once";
  CallNative(release, {0u});
  CallNative(release, {third_key});
  // One deletion for each of the three pages, and the table is empty.
  EXPECT_EQ(deleted(), 3u);
  EXPECT_EQ(uint32_t(tree_->Owner().page_table.count), 0u);
  // The stack and the screen's layer vector are empty but still own storage. The two blocks go
  // back through different calls, the heap for the owner's stack and the guest's operator delete
  // for the vector, and must not be swapped.
  const uint32_t base = tree_->owner() + uint32_t(offsetof(ui::ElementOwner, base_draw_layer));
  if (const uint32_t begin = GuestRef<ui::ElementLayer>(base).begin; begin != 0) core::HeapFreeLocked(begin);
  if (const uint32_t begin = GuestRef<ui::ElementContainer>(third_screen).layers.begin; begin != 0) {
    orvix::console::GuestOperatorDelete(begin);
  }
}

TEST_F(InterfaceNativesTest, HandlerCSharesTheOwnersListenerWithTheChildren) {
  Item(ui::kElementKindButton);
  Item(ui::kElementKindTextBlock);
  // None of these ids names an element, so the listener must not be made for them; the owner's
  // slot is checked right after.
  for (uint32_t id : {kNone, 0x37u, 1u << ui::kElementIndexShift}) {
    CallNative(TARN_GUEST_ADDRESS(NativeNodeSetHandlerC), {id});
  }
  EXPECT_EQ(tree_->Owner().shared_listener, 0u);
  CallNative(TARN_GUEST_ADDRESS(NativeNodeSetHandlerC), {0u});
  const uint32_t listener = tree_->Owner().shared_listener;
  ASSERT_NE(listener, 0u);
  const ui::InterfaceListener& l = GuestRef<ui::InterfaceListener>(listener);
  // Two children and the owner make 3. The second call lends the same listener to both children
  // again, for 5.
  EXPECT_EQ(uint32_t(l.count), 3u) << "the owner's and one per child";
  CallNative(TARN_GUEST_ADDRESS(NativeNodeSetHandlerC), {0u});
  EXPECT_EQ(tree_->Owner().shared_listener, listener) << "reused";
  EXPECT_EQ(uint32_t(l.count), 5u);
  for (const uint32_t id : {kNone, 0x37u, 1u << ui::kElementIndexShift}) {
    EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeContainerVisitEach), {id}), 0u);
  }
  EXPECT_EQ(uint32_t(l.count), 5u);
  // A single call takes back what both earlier calls lent, so only the owner's reference remains.
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeContainerVisitEach), {0u}), 0u) << "every child's copy dropped";
  EXPECT_EQ(uint32_t(l.count), 1u);
  // Drops that last reference and clears the owner's slot before the tree is torn down.
  core::RefPtrAssign(tree_->owner() + uint32_t(offsetof(ui::ElementOwner, shared_listener)), 0);
}

}  // namespace
}  // namespace tarn::natives
