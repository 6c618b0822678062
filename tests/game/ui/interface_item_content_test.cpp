// The item content natives over a real element tree: texts widened and cut, changed under the
// owner's text lock; textures bound, listed and released; image sources; the menu selection's
// walk; the layers; and the shared listener's references.
#include "game/ui/natives/interface_item_content.h"

#include <gtest/gtest.h>

#include "game/ui/element_container.h"
#include "game/ui/element_list_box.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/movie_commands.h"
#include "game/render/interface_startup.h"
#include "game/render/resources/texture.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_range.h"
#include "game/ui/element_child.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_text.h"
#include "game/ui/element_text_behavior.h"
#include "game/ui/interface_image.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/heaps.h"
#include "orvix/runtime/thread_state.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

using core::GuestRef;
using tarn::test::TestCall;
using namespace std::chrono_literals;

// Each test gets a fresh tree with one page and one container on it, element_, which the
// references name as 0x0000. The texture binding list and the image source list are global, so
// they are emptied at both ends of a test.
class ItemContentTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    *render::g_texture_binding_list = InterfaceList{};
    *g_image_source_list = InterfaceList{};
    tree_ = std::make_unique<test::ElementTree>();
    root_ = tree_->NewPageRoot();
    tree_->AddPage(root_, 1);  // key 0
    element_ = tree_->AddElement(root_, 1);
  }
  void TearDown() override {
    // The lists' storage is freed while the heap is still up; the references that their entries
    // hold are not dropped here, so a test that cares about them must clear the list itself.
    for (InterfaceList* l : {&*render::g_texture_binding_list, &*g_image_source_list}) {
      if (l->data != 0u) core::HeapFreeLocked(l->data);
      *l = InterfaceList{};
    }
    // The tree has to go before the base teardown takes away what it was built on.
    tree_.reset();
    ElementTreeTest::TearDown();
  }
  // A new item of the kind on the element; its item id.
  uint32_t Item(uint32_t kind) {
    // target_ and link_ follow the latest item only, so a test with several items copies them
    // between the calls.
    target_ = tree_->NewTarget(kind);
    link_ = tree_->AddItem(element_, 0, target_);
    // An item id is the item's index shifted up, with zero low bits for the first element: ids run
    // 0, 1 << kItemIndexShift and so on. The count covers only items added through this helper.
    return (items_++) << kItemIndexShift;
  }
  uint32_t Narrow(const std::string& text) {
    // One zeroed byte past the text is its terminator. The caller frees the block.
    const uint32_t block = core::NewLockedZeroed(uint32_t(text.size()) + 1);
    for (size_t i = 0; i < text.size(); ++i) GuestRef<uint8_t>(block + uint32_t(i)) = uint8_t(text[i]);
    return block;
  }
  std::u16string Wide(const ElementWideString& s) {
    // Up to the in-place capacity the characters lie in the string object itself, so its own guest
    // address is used; above it the text field points to them. The capacity decides this, not the
    // length, as a string that has shrunk may still use its outside block.
    const uint32_t at = s.capacity > kWideStringInPlaceCapacity ? uint32_t(s.text)
                                                                 : uint32_t(memory().HostToGuestVirtual(&s));
    std::u16string out;
    for (uint32_t i = 0; i < s.length; ++i) out.push_back(char16_t(GuestRef<be<uint16_t>>(at + 2 * i).get()));
    return out;
  }
  // A plain texture record of that size holding count references.
  uint32_t Texture(uint16_t w, uint16_t h, uint16_t count) {
    const uint32_t t = core::NewLockedZeroed(sizeof(render::TextureRecord));
    GuestRef<render::TextureRecord>(t).width = w;
    GuestRef<render::TextureRecord>(t).height = h;
    GuestRef<render::TextureRecord>(t).ref_count = count;
    return t;
  }
  // The guest address of the lock inside the owner, the same lock that the text natives must take.
  uint32_t TextLock() const { return tree_->owner() + uint32_t(offsetof(ElementOwner, text_lock)); }

  std::unique_ptr<test::ElementTree> tree_;
  uint32_t root_ = 0, element_ = 0, target_ = 0, link_ = 0, items_ = 0;
};

TEST_F(ItemContentTest, NarrowTextsWidenByteForByteAndStopAt1023Characters) {
  const uint32_t id = Item(kElementKindText);
  std::string long_text(1500, 'a');
  // The bytes run from 0x80 to 0xE3 and repeat every 100. Their high bit is set, so a signed
  // widening would give 0xFF80 for the first one instead of 0x0080.
  for (size_t i = 0; i < long_text.size(); ++i) long_text[i] = char(0x80 + i % 100);
  const uint32_t narrow = Narrow(long_text);
  EXPECT_EQ(InterfaceItemSetText(id, narrow), 1);
  const std::u16string wide = Wide(GuestRef<ElementText>(target_).text);
  // Of 1500 characters 1023 are kept; the rest is cut and the call still reports success.
  ASSERT_EQ(wide.size(), 1023u);
  for (size_t i = 0; i < wide.size(); ++i) ASSERT_EQ(uint32_t(wide[i]), uint32_t(uint8_t(long_text[i]))) << i;
  const uint32_t empty = Narrow("");
  // An empty text is a valid one: it replaces the long text and returns 1.
  EXPECT_EQ(InterfaceItemSetText(id, empty), 1);
  EXPECT_EQ(uint32_t(GuestRef<ElementText>(target_).text.length), 0u);
  core::HeapFreeLocked(narrow);
  core::HeapFreeLocked(empty);
}

TEST_F(ItemContentTest, TextsNeedTheirKindAndRestartALinkedRangeUnderTheLock) {
  const uint32_t text = Item(kElementKindText);
  const uint32_t text_target = target_;
  const uint32_t block = Item(kElementKindTextBlock);
  const uint32_t block_target = target_;
  const uint32_t hello = Narrow("hello");
  // Each native is given the other one's kind. It must return 0 and leave both the rows of the
  // block and the text untouched.
  EXPECT_EQ(InterfaceItemSetText(block, hello), 0);
  EXPECT_EQ(InterfaceItemSetBlockText(text, hello), 0);
  EXPECT_EQ(ElementListRowCount(block_target), 0u);
  EXPECT_EQ(uint32_t(GuestRef<ElementText>(text_target).text.length), 0u);

  // A linked range starts afresh: 0 to 1000.
  ElementRangeTablesStaticInit();
  // The create call returns a child link; the range itself is the link's target.
  const uint32_t bar = ElementCreateByKind(0, kElementKindRange);
  ASSERT_NE(bar, 0u);
  const uint32_t range = GuestRef<ElementChildLink>(bar).target;
  // 5 and 7 differ from the 0 and 1000 of a restart, so a range that was left alone is noticed.
  ElementRangeReset(range, 5, 7);
  // The text refers to the range through its link, not by the range's own address.
  GuestRef<ElementText>(text_target).scroll_source = bar;
  EXPECT_EQ(InterfaceItemSetText(text, hello), 1);
  EXPECT_EQ(Wide(GuestRef<ElementText>(text_target).text), u"hello");
  EXPECT_EQ(GuestRef<ElementRange>(range).start, 0);
  EXPECT_EQ(GuestRef<ElementRange>(range).end, 1000);
  // The text lets go of the bar before slot 0 is called on it, so the text holds no address of the
  // bar from then on.
  GuestRef<ElementText>(text_target).scroll_source = 0u;
  ElementCallSlot(bar, 0, 1u);
  EXPECT_EQ(InterfaceItemSetBlockText(block, hello), 1);
  ASSERT_EQ(ElementListRowCount(block_target), 1u) << "the text is the list box's new row";
  // The row owns a wide string like the text element does, so the same helper reads it.
  EXPECT_EQ(Wide(GuestRef<ElementListRow>(ElementListRowAt(block_target, 0)).text.text), u"hello");
  EXPECT_EQ(GuestRef<ElementListRow>(ElementListRowAt(block_target, 0)).value, 0u);
  // A critical section that nobody holds has a lock count of -1; a path that returned without
  // leaving would show 0 or more.
  EXPECT_EQ(GuestRef<orvix::console::GuestCriticalSection>(TextLock()).lock_count.get(), -1) << "the lock is given back";
  core::HeapFreeLocked(hello);
}

TEST_F(ItemContentTest, TextChangesOfKinds8And10WaitForTheOwnersTextLock) {
  const uint32_t text = Item(kElementKindText);
  const uint32_t text_target = target_;
  const uint32_t block = Item(kElementKindTextBlock);
  const uint32_t block_target = target_;
  const uint32_t hello = Narrow("hello");
  // The second thread needs guest stack memory of its own. It is placed one whole stack size above
  // kStackLimit, clear of the range that the fixture's stack takes up.
  constexpr uint32_t kOtherStack = kStackLimit + kStackSize;
  constexpr uint32_t kOtherStackSize = 0x40000;
  CommitOrFail(kOtherStack, kOtherStackSize);
  for (const bool kind8 : {true, false}) {
    // A critical section lets its owner enter again, so the test's own thread would not be held
    // up. The change therefore has to be tried from another thread.
    orvix::console::RtlEnterCriticalSection(TextLock());
    std::atomic<bool> done{false};
    std::thread other([&] {
      // Guest code and guest locks depend on the state bound to the running thread. It gets id 2
      // and its own stack, is bound before the native runs and unbound before it goes out of
      // scope.
      orvix::runtime::ThreadState state(memory(), 2, kOtherStack, kOtherStackSize);
      orvix::runtime::ThreadState::Bind(&state);
      EXPECT_EQ(kind8 ? InterfaceItemSetText(text, hello) : InterfaceItemSetBlockText(block, hello), 1);
      // Set after the native has returned, so a false value means that the call has not come back
      // yet.
      done = true;
      orvix::runtime::ThreadState::Bind(nullptr);
    });
    // Gives the other thread time to reach the lock. If it starts late the checks below still
    // pass, so a slow machine cannot make them fail.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(done) << "the change waits while another thread holds the text lock";
    // The contents can be read here because this thread still holds the lock, and they must show
    // that nothing was changed ahead of it.
    if (kind8) {
      EXPECT_EQ(uint32_t(GuestRef<ElementText>(text_target).text.length), 0u);
    } else {
      EXPECT_EQ(ElementListRowCount(block_target), 0u);
    }
    // Must come before the join: the other thread cannot finish while the lock is held here, and
    // joining first would hang the test.
    orvix::console::RtlLeaveCriticalSection(TextLock());
    other.join();
    EXPECT_TRUE(done);
  }
  EXPECT_EQ(Wide(GuestRef<ElementText>(text_target).text), u"hello");
  EXPECT_EQ(ElementListRowCount(block_target), 1u);
  core::HeapFreeLocked(hello);
}

TEST_F(ItemContentTest, WideLabelsAndTextsAreCopies) {
  Item(kElementKindButton);
  // 64 zeroed bytes for 18 characters of 2 bytes each; the zeros behind them end the string.
  const uint32_t wide = core::NewLockedZeroed(64);
  const std::u16string label = u"a label past eight";
  for (size_t i = 0; i < label.size(); ++i) GuestRef<be<uint16_t>>(wide + 2 * uint32_t(i)) = uint16_t(label[i]);
  InterfaceEntrySetLabel(target_, wide);
  // Writes over the source after the call. The label must still begin with its old first letter,
  // which a stored pointer to the block would not give.
  GuestRef<be<uint16_t>>(wide) = uint16_t('X');
  EXPECT_EQ(Wide(GuestRef<ElementTextBehavior>(target_).default_text), label);
  // Ends the source after two characters, so the second call has to replace a long label by the
  // short one made of X and a space.
  GuestRef<be<uint16_t>>(wide + 4) = 0;
  InterfaceEntrySetLabel(target_, wide);
  EXPECT_EQ(Wide(GuestRef<ElementTextBehavior>(target_).default_text), u"X ");
  core::HeapFreeLocked(wide);
}

TEST_F(ItemContentTest, ATextureIsShownListedCountedAndSizesThePictureAtTheOrigin) {
  const uint32_t id = Item(kElementKindPictureShape);
  // The picture part lies behind the element's holder. It is the part that PictureShowTexture is
  // called on and whose rectangle changes, not the target itself.
  const uint32_t part = GuestRef<ImageElement>(target_).holder.target;
  InterfaceImage& image = GuestRef<InterfaceImage>(part);
  // An odd starting rectangle away from the origin, so each of the four edges has to be written to
  // pass.
  image.base.left = 7;
  image.base.right = 9;
  image.base.top = 3;
  image.base.bottom = 100;
  // Five references belong to the test itself. The bindings raise the count to 6 and 7 and the
  // clear brings it back to 5, so the record never comes near its last reference and can be read
  // to the end.
  const uint32_t texture = Texture(64, 32, 5);
  EXPECT_EQ(InterfaceItemSetTexture(id, texture), 1);
  EXPECT_EQ(CallsOf("PictureShowTexture"), (std::vector<tarn::test::TestCall>{{"PictureShowTexture", {part, texture, 1}}}));
  const ElementImageBase& p = GuestRef<InterfaceImage>(part).base;
  EXPECT_EQ(p.width.get(), 64);
  EXPECT_EQ(p.height.get(), 32);
  EXPECT_EQ(p.left.get(), 0);
  EXPECT_EQ(p.right.get(), 64);
  EXPECT_EQ(p.top.get(), 0);
  EXPECT_EQ(p.bottom.get(), 32);
  EXPECT_EQ(GuestRef<render::TextureRecord>(texture).ref_count.get(), 6);
  // A reference to the live list, so the later checks see its changes without fetching it again.
  const InterfaceList& l = *render::g_texture_binding_list;
  ASSERT_EQ(uint32_t(l.count), 1u);
  // word4 acts as the capacity of the list.
  EXPECT_EQ(uint32_t(l.word4), 1u) << "from 0 the list grows to the one entry needed";
  // The entry's owner is the child link, while the picture is found through the link's target.
  EXPECT_EQ(GuestRef<render::TextureBindingEntry>(l.data).owner, link_);
  EXPECT_EQ(GuestRef<render::TextureBindingEntry>(l.data).texture, texture);

  EXPECT_EQ(InterfaceItemSetTexture(id, texture), 1) << "bound twice: listed twice";
  // The count stays at 2 and the texture at 7 references: detaching takes back neither an entry
  // nor the reference of an earlier binding.
  EXPECT_EQ(InterfaceItemSetTexture(id, 0), 1) << "null detaches without an entry";
  EXPECT_EQ(uint32_t(l.count), 2u);
  EXPECT_EQ(GuestRef<render::TextureRecord>(texture).ref_count.get(), 7);

  // Forgets the three calls made while binding, so that only those of the clear are compared.
  calls_.clear();
  TextureBindingListClear();
  // Both entries name the same picture, and it is detached once for each entry, not once per
  // picture.
  EXPECT_EQ(CallsOf("PictureShowTexture"), (std::vector<tarn::test::TestCall>(2, {"PictureShowTexture", {part, 0, 1}})));
  EXPECT_EQ(GuestRef<render::TextureRecord>(texture).ref_count.get(), 5) << "and released twice";
  EXPECT_EQ(uint32_t(l.count), 0u);
  EXPECT_NE(uint32_t(l.data), 0u) << "the storage stays";
  // A second clear with the list already empty must leave it so; no reference is left for it to
  // release.
  TextureBindingListClear();
  EXPECT_EQ(uint32_t(l.count), 0u);
  EXPECT_EQ(InterfaceItemSetTexture(Item(kElementKindText), texture), 0);
  core::HeapFreeLocked(texture);
}

TEST_F(ItemContentTest, ImageSourcesAreListedWithOneReferenceEach) {
  const uint32_t id = Item(kElementKindPictureShape);
  const uint32_t part = GuestRef<ImageElement>(target_).holder.target;
  const uint32_t image = Texture(1, 1, 1);
  // The picture's source image is its object field, set by hand here. A plain texture record
  // serves as the image, since only its count is used.
  GuestRef<InterfaceImage>(part).object = image;
  const InterfaceList& l = *g_image_source_list;
  // The list starts without storage and doubles: 1, 2, 4, still 4 for the fourth entry, then 8.
  const uint32_t expected_capacity[] = {1, 2, 4, 4, 8};
  for (uint32_t n = 1; n <= 5; ++n) {
    EXPECT_EQ(InterfaceItemAddImageSource(id), 1);
    EXPECT_EQ(uint32_t(l.count), n);
    EXPECT_EQ(uint32_t(l.word4), expected_capacity[n - 1]);
  }
  // The count is the first 16-bit word of the image: 1 from the start and 1 for each of the five
  // entries make 6.
  EXPECT_EQ(GuestRef<be<uint16_t>>(image).get(), 6);
  // The fifth entry, at index 4, was added right after the growth to 8. Unlike a texture binding
  // it names the item's target and not its link.
  const ImageSourceEntry& e = GuestRef<ImageSourceEntry>(l.data + 4 * sizeof(ImageSourceEntry));
  EXPECT_EQ(e.image, image);
  EXPECT_EQ(e.target, target_);
  // With no image there is no reference to take, yet an entry is still added: five and this one
  // make the 6 below, while the refused button adds none.
  GuestRef<InterfaceImage>(part).object = 0u;
  EXPECT_EQ(InterfaceItemAddImageSource(id), 1) << "a picture without a source image lists a null one";
  EXPECT_EQ(InterfaceItemAddImageSource(Item(kElementKindButton)), 0);
  EXPECT_EQ(uint32_t(l.count), 6u);
  core::HeapFreeLocked(image);
}

// Four links on the container: 0 and 2 share the target shown_, 1 shows another button and 3 a
// picture shape. Picking an item picks its target, so item 0 or item 2 acts on both links 0 and 2.
class ContainerSelectTest : public ItemContentTest {
 protected:
  void SetUp() override {
    ItemContentTest::SetUp();
    shown_ = tree_->NewTarget(kElementKindButton);
    // These items bypass Item(), so items_ does not count them and the tests write the ids out,
    // such as 0x020000 for link 2.
    links_[0] = tree_->AddItem(element_, 0, shown_);
    links_[1] = tree_->AddItem(element_, 0, tree_->NewTarget(kElementKindButton));
    links_[2] = tree_->AddItem(element_, 0, shown_);
    links_[3] = tree_->AddItem(element_, 0, tree_->NewTarget(kElementKindPictureShape));
  }
  // Keeps gains and losses in one list in the order they happened, which filtering the log by a
  // single routine would lose.
  std::vector<tarn::test::TestCall> FocusCalls() const {
    std::vector<tarn::test::TestCall> out;
    for (const auto& c : calls_) {
      if (c.routine == "LinkGainFocus" || c.routine == "LinkLoseFocus") out.push_back(c);
    }
    return out;
  }
  ElementChildLink& L(int i) { return GuestRef<ElementChildLink>(links_[i]); }
  uint32_t shown_ = 0;
  uint32_t links_[4] = {};
};

TEST_F(ContainerSelectTest, MakingCurrentWalksFromTheLastLinkSoTheLowerIndexIsCurrentLast) {
  // A focused flag on link 1, which is not picked, and on link 3, which is passed over. The calls
  // expected below have no entry for link 3 at all.
  L(1).flags = ElementLinkFlags::kFocused | ElementLinkFlags::kEnabled;
  L(3).flags = ElementLinkFlags::kFocused | ElementLinkFlags::kEnabled;  // not active: kind 5
  // Mode 2 makes the item current. The walk goes from link 3 down: 3 is passed over, 2 loses and
  // then gains focus, 1 only loses it, 0 loses and gains it.
  EXPECT_EQ(InterfaceContainerSelect(0x0000, 0x020000, 2), 1);
  EXPECT_EQ(FocusCalls(), (std::vector<tarn::test::TestCall>{{"LinkLoseFocus", {links_[2], 0, 0}},
                                                      {"LinkGainFocus", {links_[2], 0, 0}},
                                                      {"LinkLoseFocus", {links_[1], 0, 0}},
                                                      {"LinkLoseFocus", {links_[0], 0, 0}},
                                                      {"LinkGainFocus", {links_[0], 0, 0}}}));
  // Item 2 was asked for, yet link 0 ends up current: it shows the same target and is visited
  // last.
  EXPECT_EQ(GuestRef<ElementContainer>(element_).current, links_[0]);
}

TEST_F(ContainerSelectTest, EnablingSkipsFocusedOrHiddenLinksAndDisablingClearsTheStateBits) {
  // Overwrites the whole flag word, so link 0 is focused but not enabled. Enabling must leave it
  // like that, while link 2 with the same target is enabled.
  L(0).flags = ElementLinkFlags::kFocused;
  EXPECT_EQ(InterfaceContainerSelect(0x0000, 0x000000, 1), 1);
  EXPECT_EQ(L(0).flags, ElementLinkFlags::kFocused) << "a focused link stays as it is";
  EXPECT_NE(L(2).flags & ElementLinkFlags::kEnabled, 0);
  EXPECT_TRUE(CallsOf("TargetEnabledChanged").empty()) << "it was enabled already";

  calls_.clear();
  // Three state bits are set so that disabling has to clear each of them, not just the enabled
  // one.
  L(2).flags = ElementLinkFlags::kEnabled | ElementLinkFlags::kPressed | ElementLinkFlags::kHighlighted;
  EXPECT_EQ(InterfaceContainerSelect(0x0000, 0x020000, 0), 1);
  EXPECT_EQ(L(2).flags, 0);
  // One report, with 0 for disabled, although two links show the target: link 0 was not enabled
  // before and so has no change to tell.
  EXPECT_EQ(CallsOf("TargetEnabledChanged"), (std::vector<tarn::test::TestCall>{{"TargetEnabledChanged", {shown_, links_[2], 0}}}));
  calls_.clear();
  // State 0 hides the link; its flags are already 0, so a wrong enabling would show at once.
  L(2).state = 0;
  EXPECT_EQ(InterfaceContainerSelect(0x0000, 0x020000, 1), 1);
  EXPECT_EQ(L(2).flags, 0) << "a hidden link stays as it is";
  EXPECT_EQ(InterfaceContainerSelect(0x0000, 0x020000, 3), 1) << "another mode changes nothing";
  EXPECT_TRUE(FocusCalls().empty());
}

TEST_F(ContainerSelectTest, TheItemMustResolveAndShowAnEntry) {
  // Three ways to get 0: item 3 is a picture shape, index 9 lies past the four items, and 0x0007
  // names no container. None may touch the focus or the current link.
  EXPECT_EQ(InterfaceContainerSelect(0x0000, 0x030000, 2), 0) << "a picture shape";
  EXPECT_EQ(InterfaceContainerSelect(0x0000, 0x090000, 2), 0);
  EXPECT_EQ(InterfaceContainerSelect(0x0007, 0x000000, 2), 0);
  EXPECT_TRUE(FocusCalls().empty());
  EXPECT_EQ(GuestRef<ElementContainer>(element_).current, 0u);
}

TEST_F(ItemContentTest, LayersTakeResolvedElementsByTheTopByte) {
  // The second element of the page is reached as 0x0100, the first as 0x0000.
  const uint32_t second = tree_->AddElement(root_, 2);
  const ElementOwner& o = tree_->Owner();
  struct Case {
    int32_t (*add)(uint32_t, uint32_t, uint8_t);
    uint8_t top;
    // A pointer to member, so one loop can go over the four stacks of the owner.
    const ElementLayer ElementOwner::*layer;
  };
  // The top byte is a plain zero or non-zero choice: 0 takes the base stack, and 9 takes the top
  // one just as 1 does.
  const Case cases[] = {{InterfaceDrawLayerAdd, 0, &ElementOwner::base_draw_layer},
                        {InterfaceDrawLayerAdd, 9, &ElementOwner::top_draw_layer},
                        {InterfaceInputLayerAdd, 0, &ElementOwner::base_input_layer},
                        {InterfaceInputLayerAdd, 1, &ElementOwner::top_input_layer}};
  for (const Case& c : cases) {
    // The layer calls want a guest address, so the member's offset inside the owner is worked out
    // from host addresses and added to the owner's guest address.
    const uint32_t layer = tree_->owner() + uint32_t(reinterpret_cast<const uint8_t*>(&(o.*c.layer)) -
                                                     reinterpret_cast<const uint8_t*>(&o));
    EXPECT_EQ(c.add(0x0100, 0x77, c.top), 1);
    EXPECT_EQ(c.add(0x0000, 0x78, c.top), 1);
    EXPECT_EQ(c.add(0x0500, 0x79, c.top), 0) << "an unresolved element adds nothing";
    // Two of the three adds count; the unresolved one must leave no empty entry behind.
    ASSERT_EQ(ElementLayerCount(layer), 2u);
    // Entries are put on at the end, so the second one is the top and belongs to element_, the
    // element added last.
    const ElementLayerEntry& top = GuestRef<ElementLayerEntry>((o.*c.layer).begin + sizeof(ElementLayerEntry));
    EXPECT_EQ(top.node, element_);
    EXPECT_EQ(top.exclusive, 1) << "a non-zero tag asks for an exclusive screen";
    EXPECT_EQ(top.level, 0);
  }
  EXPECT_EQ(float(GuestRef<ElementNode>(second).clock), kElementNodeDefaultClock);
  EXPECT_TRUE(GuestRef<ElementNode>(second).flags & ElementNodeFlags::kRunning);
  // Both entries of this stack are exclusive, so a pop that did not stop at the first exclusive
  // one would empty it.
  ElementLayerStackPop(tree_->owner() + uint32_t(offsetof(ElementOwner, top_draw_layer)), 1, 0);
  EXPECT_EQ(ElementLayerCount(tree_->owner() + uint32_t(offsetof(ElementOwner, top_draw_layer))), 1u)
      << "the exclusive top one goes and ends the pop";
  // The test gives back the entry storage of each stack itself, while the tree and its owner still
  // exist. A stack without storage has a zero begin and is skipped.
  for (const Case& c : cases) {
    const uint32_t begin = (o.*c.layer).begin;
    if (begin != 0) core::HeapFreeLocked(begin);
  }
}

// A page element that is no screen (a plain node) goes onto no layer stack: the stacks would read
// and write a screen's fields past its end.
TEST_F(ItemContentTest, LayersTakeScreensOnly) {
  ElementNodeTypeTablesStaticInit();
  // Made directly by its type and not by the tree's helper, which gives the containers used
  // elsewhere in these tests.
  const uint32_t plain = ElementNodeCreateByType(kNodeTypePlain);
  ASSERT_NE(plain, 0u);
  // It follows element_ on the page and is therefore named 0x0100. The reference resolves, so the
  // 0 returned below comes from the node's type.
  tree_->AddNode(root_, plain);  // element 1
  // Two natives with both top bytes cover the four stacks, which are then checked one by one for
  // being empty.
  for (const uint8_t top : {0, 1}) {
    EXPECT_EQ(InterfaceDrawLayerAdd(0x0100, 0, top), 0) << int(top);
    EXPECT_EQ(InterfaceInputLayerAdd(0x0100, 0, top), 0) << int(top);
  }
  for (size_t stack : {offsetof(ElementOwner, base_draw_layer), offsetof(ElementOwner, top_draw_layer),
                       offsetof(ElementOwner, top_input_layer), offsetof(ElementOwner, base_input_layer)}) {
    EXPECT_EQ(ElementLayerCount(tree_->owner() + uint32_t(stack)), 0u) << stack;
  }
  // The test made the node, so the test deletes it through its own class table's delete slot.
  ElementCallSlot(plain, kNodeSlotDelete, uint32_t{1});
}

// The owner's draw listener is made once and added to every child of the container: each child's
// list holds one reference per attachment.
TEST_F(ItemContentTest, TheListenerIsMadeOnceAndAddedToEveryChild) {
  // Three children of different kinds. The picture shape, passed over by the menu selection, must
  // still get the listener.
  const uint32_t a = tree_->AddItem(element_, 0, tree_->NewTarget(kElementKindButton));
  const uint32_t b = tree_->AddItem(element_, 0, tree_->NewTarget(kElementKindTextBlock));
  const uint32_t passive = tree_->AddItem(element_, 0, tree_->NewTarget(kElementKindPictureShape));
  EXPECT_EQ(InterfaceElementAttachListener(0x0000), 1);
  const uint32_t listener = tree_->Owner().shared_listener;
  ASSERT_NE(listener, 0u);
  // Reads the listener in place, so its count can be followed through the calls below. This holds
  // as long as the owner keeps its reference.
  const InterfaceListener& l = GuestRef<InterfaceListener>(listener);
  EXPECT_EQ(l.class_table, g_interface_listener_table.address());
  EXPECT_EQ(l.second_table, g_interface_listener_second_table.address());
  EXPECT_EQ(l.flag, 1);
  EXPECT_EQ(uint32_t(l.count), 4u) << "the owner's and one per child";
  // A child's listener field is zero until something is attached; after that it names a vector of
  // listener addresses from begin to end, 4 bytes each.
  const auto entries = [](uint32_t child) {
    std::vector<uint32_t> out;
    const uint32_t list = GuestRef<ElementChildLink>(child).listener;
    if (list == 0) return out;
    const ElementPtrVector& v = GuestRef<ElementPtrVector>(list);
    for (uint32_t at = v.begin; at < v.end; at += 4) out.push_back(GuestRef<be<uint32_t>>(at));
    return out;
  };
  for (uint32_t child : {a, b, passive}) EXPECT_EQ(entries(child), std::vector<uint32_t>{listener});

  // A second container with one child: the count goes from 4 to 5, as the owner already holds its
  // own reference.
  const uint32_t second = tree_->AddElement(root_, 2);
  tree_->AddItem(second, 0, tree_->NewTarget(kElementKindButton));
  EXPECT_EQ(InterfaceElementAttachListener(0x0100), 1);
  EXPECT_EQ(tree_->Owner().shared_listener, listener) << "the second call reuses it";
  EXPECT_EQ(uint32_t(l.count), 5u);
  // Attaching again does not look for an earlier entry: three children take one more reference
  // each, 5 + 3 = 8.
  EXPECT_EQ(InterfaceElementAttachListener(0x0000), 1);
  EXPECT_EQ(uint32_t(l.count), 8u) << "attached twice, each child holds it twice";
  EXPECT_EQ(entries(a), (std::vector<uint32_t>{listener, listener}));
  EXPECT_EQ(InterfaceElementAttachListener(0x0900), 0);

  // Dropping the lists releases every reference; the owner's last goes through the destructor.
  ElementContainerDropListeners(element_);
  // The first drop releases two references for each of three children, the second one more: 8 - 6
  // - 1 leaves the owner's.
  ElementContainerDropListeners(second);
  EXPECT_EQ(GuestRef<ElementChildLink>(a).listener, 0u);
  EXPECT_EQ(uint32_t(l.count), 1u);
  // Assigning null releases the last reference and clears the owner's field. The listener must not
  // be read through l after this.
  core::RefPtrAssign(tree_->owner() + uint32_t(offsetof(ElementOwner, shared_listener)), 0);
  EXPECT_EQ(tree_->Owner().shared_listener, 0u);
}

TEST_F(ItemContentTest, TheListenersDestructionRestoresItsBasesFromEitherEntry) {
  // A listener on its own with a count of zero and no owner, so nothing but the call below ends
  // its life.
  const uint32_t listener = orvix::console::GuestMalloc(sizeof(InterfaceListener));
  ASSERT_NE(listener, 0u);
  GuestRef<InterfaceListener>(listener) = {g_interface_listener_table.address(), 0u, 1, {},
                                           g_interface_listener_second_table.address()};
  // The thunk is entered with the address of the second table, as a call through that base would
  // do, and has to step back to the start of the object, which it returns. The 0 leaves the memory
  // allocated, so the tables can be read next and the test frees the block itself.
  EXPECT_EQ(InterfaceListenerDestroyThunk(listener + uint32_t(offsetof(InterfaceListener, second_table)), 0), listener);
  // After the destruction both table words name the tables of the bases and no longer those of the
  // listener.
  EXPECT_EQ(GuestRef<InterfaceListener>(listener).class_table, g_interface_listener_base_table.address());
  EXPECT_EQ(GuestRef<InterfaceListener>(listener).second_table, g_scripted_object_base_table.address());
  orvix::console::GuestFree(listener);
}

}  // namespace
}  // namespace tarn::ui
