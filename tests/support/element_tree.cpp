/*
 * Builds a small user-interface tree in the guest heap for tests, with an owner, page roots,
 * elements, links, targets and drawables that the framework's own code can walk. The constructor
 * installs the owner globally and fills class tables whose slots lead to routines here that log
 * each call and then give a plain answer. A test adds a page root first, then elements under it,
 * links under those and entries under the links, each step taking the guest address that the step
 * before returned. Memory from Block belongs to the tree and is freed by its destructor.
 */
#include "tests/support/element_tree.h"

#include "game/ui/element_framework.h"

#include <bit>

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "tests/support/test_call_log.h"
#include "game/core/short_array.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_check_box.h"
#include "game/ui/element_child.h"
#include "game/ui/element_document.h"
#include "game/ui/element_input_behavior.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_text.h"
#include "game/ui/interface_image.h"
#include "orvix/console/critical_section.h"

namespace tarn::test {

using core::GuestRef;
using ui::be;

namespace {

// Lets the target routines find their tree, as the framework calls them with guest addresses
// alone.
ElementTree* g_current_tree = nullptr;
constexpr uint32_t kVectorCapacity = 64;  // pointers each vector of the tree can hold
// Every class table has this length, 48 bytes, so a slot number given to NewTable must be below
// 12.
constexpr uint32_t kTableSlots = 12;

}  // namespace

// The four spies log first and forward second, so the log shows a control's call ahead of those
// the real routine makes inside it. The real result is handed back unchanged.
uint32_t TreeSpyGainFocus(uint32_t control) {
  TestCallRecord("ElementControlGainFocus", control);
  return ui::ElementControlGainFocus(control);
}
TARN_GUEST_FUNCTION(TreeSpyGainFocus);
uint32_t TreeSpyLoseFocus(uint32_t control) {
  TestCallRecord("ElementControlLoseFocus", control);
  return ui::ElementControlLoseFocus(control);
}
TARN_GUEST_FUNCTION(TreeSpyLoseFocus);
uint32_t TreeSpyActivate(uint32_t control) {
  TestCallRecord("ElementControlActivate", control);
  return ui::ElementControlActivate(control);
}
TARN_GUEST_FUNCTION(TreeSpyActivate);
uint32_t TreeSpyCancel(uint32_t control) {
  TestCallRecord("ElementControlCancel", control);
  return ui::ElementControlCancel(control);
}
TARN_GUEST_FUNCTION(TreeSpyCancel);

// Changes the control class table that all controls share, not one of the tree's tables, so a
// tree's destructor does not undo it. The check box tables must be built after the four slots are
// set, or their copies would hold the earlier routines.
void ControlSlotSpiesInstall() {
  ui::ElementClassTable& t = *ui::g_element_control_table;
  t.slots[ui::kLinkSlotGainFocus] = TARN_GUEST_ADDRESS(TreeSpyGainFocus);
  t.slots[ui::kLinkSlotLoseFocus] = TARN_GUEST_ADDRESS(TreeSpyLoseFocus);
  t.slots[ui::kLinkSlotActivate] = TARN_GUEST_ADDRESS(TreeSpyActivate);
  t.slots[ui::kLinkSlotCancel] = TARN_GUEST_ADDRESS(TreeSpyCancel);
  ui::ElementCheckBoxTablesStaticInit();  // the check boxes copy the control class
}

// Needs a live tree, since Current() is null without one; the same holds for TreeTargetBounds.
uint32_t TreeTargetKind(uint32_t target) {
  tarn::test::TestCallRecord("TargetKind", target);
  return ElementTree::Current()->KindOf(target);
}
// The answer goes into the caller's rectangle at the guest address rect; a target without an entry
// in bounds_ gets an empty rectangle.
uint32_t TreeTargetBounds(uint32_t target, uint32_t rect) {
  tarn::test::TestCallRecord("TargetBounds", target, rect);
  GuestRef<ui::ElementRect16>(rect) = ElementTree::Current()->BoundsOf(target);
  return 0;
}
// Both key routines answer 1 whatever the key and leave the link as it was, so only the log shows
// that a key arrived.
uint32_t TreeLinkKeyDown(uint32_t target, uint32_t link, uint32_t key_record) {
  tarn::test::TestCallRecord("LinkKeyDown", target, link, key_record);
  return 1;
}
uint32_t TreeLinkKeyUp(uint32_t target, uint32_t link, uint32_t key_record) {
  tarn::test::TestCallRecord("LinkKeyUp", target, link, key_record);
  return 1;
}
uint32_t TreeTargetEnabledChanged(uint32_t target, uint32_t link) {
  tarn::test::TestCallRecord("TargetEnabledChanged", target, link);
  return 0;
}
// The two focus routines also keep the link's kFocused flag in step, so that code reading the flag
// afterwards agrees with the calls in the log.
uint32_t TreeLinkGainFocus(uint32_t link) {
  tarn::test::TestCallRecord("LinkGainFocus", link);
  GuestRef<ui::ElementChildLink>(link).flags |= ui::ElementLinkFlags::kFocused;
  return 0;
}
uint32_t TreeLinkLoseFocus(uint32_t link) {
  tarn::test::TestCallRecord("LinkLoseFocus", link);
  GuestRef<ui::ElementChildLink>(link).flags &= uint8_t(~ui::ElementLinkFlags::kFocused);
  return 0;
}
// Coordinates are logged as 16-bit patterns: an x of -1 appears as 65535, not as 0xFFFFFFFF, and
// expected log entries must be written the same way.
uint32_t TreeDrawableMoveTo(uint32_t drawable, uint32_t point) {
  const ui::ElementPoint16& p = GuestRef<ui::ElementPoint16>(point);
  tarn::test::TestCallRecord("DrawableMoveTo", drawable, uint32_t(uint16_t(p.x.get())), uint32_t(uint16_t(p.y.get())));
  return 0;
}
// The texture is stored as well as logged, so a test can read from the image what it shows now;
// flag is only logged.
uint32_t TreePictureShowTexture(uint32_t part, uint32_t texture, uint32_t flag) {
  tarn::test::TestCallRecord("PictureShowTexture", part, texture, flag);
  GuestRef<ui::InterfaceImage>(part).texture = texture;
  return 0;
}

TARN_GUEST_FUNCTION(TreeTargetKind);
TARN_GUEST_FUNCTION(TreeTargetBounds);
TARN_GUEST_FUNCTION(TreeLinkKeyDown);
TARN_GUEST_FUNCTION(TreeLinkKeyUp);
TARN_GUEST_FUNCTION(TreeTargetEnabledChanged);
TARN_GUEST_FUNCTION(TreeLinkGainFocus);
TARN_GUEST_FUNCTION(TreeLinkLoseFocus);
TARN_GUEST_FUNCTION(TreeDrawableMoveTo);
TARN_GUEST_FUNCTION(TreePictureShowTexture);

void TreeTargetRunning(uint32_t target, uint32_t value) { tarn::test::TestCallRecord("TargetRunning", target, value); }
TARN_GUEST_FUNCTION(TreeTargetRunning);
void TreeTargetAdvance(uint32_t target, float clock, float elapsed) {
  tarn::test::TestCallRecord("TargetAdvance", target, std::bit_cast<uint32_t>(clock), std::bit_cast<uint32_t>(elapsed));
}
TARN_GUEST_FUNCTION(TreeTargetAdvance);
void TreeTargetSetClock(uint32_t target, float clock) {
  tarn::test::TestCallRecord("TargetSetClock", target, std::bit_cast<uint32_t>(clock));
}
TARN_GUEST_FUNCTION(TreeTargetSetClock);
// The tree frees its page roots itself: a page's unload is only recorded.
uint32_t TreeRootDelete(uint32_t root, uint32_t flags) {
  // The root stays listed in blocks_, so freeing it here as well would free it twice once the
  // destructor runs.
  tarn::test::TestCallRecord("RootDelete", root, flags);
  return root;
}
TARN_GUEST_FUNCTION(TreeRootDelete);
// The tree's elements have a screen's size and answer as screens.
uint32_t TreeElementType(uint32_t) { return ui::kNodeTypeContainer; }
TARN_GUEST_FUNCTION(TreeElementType);

// The newest tree becomes the current one and its owner replaces the global owner. The previous
// values are not kept, so destroying this tree does not bring an older one back; use one tree at a
// time.
ElementTree::ElementTree() {
  g_current_tree = this;
  owner_ = Block(sizeof(ui::ElementOwner));
  // A critical section has to be initialised before it is entered, and the zero fill from Block
  // does not do that.
  orvix::console::RtlInitializeCriticalSection(owner_ + uint32_t(offsetof(ui::ElementOwner, text_lock)));
  *render::g_element_owner = owner_;
  // Its four layer stacks as the owner builds them: restarting and notifying their screens.
  for (size_t stack : {offsetof(ui::ElementOwner, base_draw_layer), offsetof(ui::ElementOwner, top_draw_layer),
                       offsetof(ui::ElementOwner, top_input_layer), offsetof(ui::ElementOwner, base_input_layer)}) {
    ui::ElementLayerStackInit(owner_ + uint32_t(stack), 1, 1);
  }
  // The owner's own class: its document loader is class operation 1.
  ui::OwnerServiceTablesStaticInit();
  ui::ElementNamedTablesStaticInit();
  ui::ElementListBoxTablesStaticInit();
  ui::ElementObjectRegistryCreate();
  Owner().class_table = ui::g_element_owner_table.address();
  // The tables have the same contents on purpose: a target's kind is known only by which table it
  // points to, so one shared table would leave KindOf unable to tell the kinds apart.
  for (uint32_t kind = 0; kind <= ui::kElementKindTextBlock + 2; ++kind) {
    target_tables_[kind] = NewTable({{ui::kTargetSlotKind, TARN_GUEST_ADDRESS(TreeTargetKind)},
                                     {ui::kTargetSlotBounds, TARN_GUEST_ADDRESS(TreeTargetBounds)},
                                     {ui::kTargetSlotKeyDown, TARN_GUEST_ADDRESS(TreeLinkKeyDown)},
                                     {ui::kTargetSlotKeyUp, TARN_GUEST_ADDRESS(TreeLinkKeyUp)},
                                     {ui::kTargetSlotRunning, TARN_GUEST_ADDRESS(TreeTargetRunning)},
                                     {ui::kTargetSlotAdvance, TARN_GUEST_ADDRESS(TreeTargetAdvance)},
                                     {ui::kTargetSlotClock, TARN_GUEST_ADDRESS(TreeTargetSetClock)},
                                     {ui::kTargetSlotEnabledChanged, TARN_GUEST_ADDRESS(TreeTargetEnabledChanged)}});
  }
  link_table_ = NewTable({{ui::kLinkSlotGainFocus, TARN_GUEST_ADDRESS(TreeLinkGainFocus)},
                          {ui::kLinkSlotLoseFocus, TARN_GUEST_ADDRESS(TreeLinkLoseFocus)}});
  drawable_table_ = NewTable({{ui::kDrawableSlotMoveTo, TARN_GUEST_ADDRESS(TreeDrawableMoveTo)}});
  picture_table_ = NewTable({{ui::kPictureSlotShowTexture, TARN_GUEST_ADDRESS(TreePictureShowTexture)}});
  root_table_ = NewTable({{ui::kDocumentSlotDelete, TARN_GUEST_ADDRESS(TreeRootDelete)}});
  element_table_ = NewTable({{ui::kNodeSlotType, TARN_GUEST_ADDRESS(TreeElementType)}});
}

// The global owner is cleared only while it is still this tree's, so a tree made later keeps its
// own.
ElementTree::~ElementTree() {
  if (*render::g_element_owner == owner_) *render::g_element_owner = 0;
  // The page table's storage was grown by ShortArrayPushWord and is not in blocks_, so it is freed
  // separately. Its address must be read before the loop, because the owner that holds it is
  // itself one of the blocks.
  const uint32_t table = Owner().page_table.data;
  if (table != 0) core::HeapFreeLocked(table);
  for (uint32_t block : blocks_) core::HeapFreeLocked(block);
  if (g_current_tree == this) g_current_tree = nullptr;
}

ElementTree* ElementTree::Current() { return g_current_tree; }

ui::ElementOwner& ElementTree::Owner() const { return GuestRef<ui::ElementOwner>(owner_); }

// The block is zeroed, which the other methods rely on: a zero vector start or entries address
// means not made yet. On a full heap the test is marked failed, but the call still returns 0;
// ASSERT_NE cannot be used in a function that returns a value.
uint32_t ElementTree::Block(uint32_t size) {
  const uint32_t block = core::NewLockedZeroed(size);
  EXPECT_NE(block, 0u) << "the element tree's heap is full";
  blocks_.push_back(block);
  return block;
}

// Each pair is a slot number and a routine's guest address; slot 5 is written at byte 20. Slots
// not named stay 0.
uint32_t ElementTree::NewTable(std::initializer_list<std::pair<uint32_t, uint32_t>> slots) {
  const uint32_t table = Block(4 * kTableSlots);
  for (const auto& [slot, routine] : slots) GuestRef<be<uint32_t>>(table + 4 * slot) = routine;
  return table;
}

// Appends to the vector at a guest address. The first word allocates all 256 bytes at once and the
// storage never moves; after three words, end is begin + 12. A full vector fails the test and is
// left unchanged, but only this function returns early, so the caller carries on.
void ElementTree::Push(uint32_t vector, uint32_t word) {
  ui::ElementPtrVector& v = GuestRef<ui::ElementPtrVector>(vector);
  if (v.begin == 0u) {
    v.begin = Block(4 * kVectorCapacity);
    v.end = v.begin;
    v.storage_end = v.begin + 4 * kVectorCapacity;
  }
  ASSERT_LT(v.end, v.storage_end) << "the element tree's vectors hold " << kVectorCapacity;
  GuestRef<be<uint32_t>>(v.end) = word;
  v.end = v.end + 4;
}

// The root is not yet a page: PageRoot finds it only after AddPage, so it can be filled first.
uint32_t ElementTree::NewPageRoot() {
  const uint32_t root = Block(sizeof(ui::ElementDocument));
  GuestRef<ui::ElementDocument>(root).class_table = root_table_;
  return root;
}

// A page is three words, and their order must match ElementPageEntry, through which PageRoot reads
// them. The key comes from the owner's counter: at 5, this page gets key 5 and the counter moves
// to 6.
uint32_t ElementTree::AddPage(uint32_t root, uint32_t number) {
  ui::ElementOwner& o = Owner();
  const uint32_t key = o.page_key_counter;
  const uint32_t table = owner_ + uint32_t(offsetof(ui::ElementOwner, page_table));
  EXPECT_TRUE(core::ShortArrayPushWord(table, root));
  EXPECT_TRUE(core::ShortArrayPushWord(table, number));
  EXPECT_TRUE(core::ShortArrayPushWord(table, key));
  o.page_key_counter = key + 1;
  return key;
}

uint32_t ElementTree::PageRoot(uint32_t key) const {
  const ui::ElementOwner& o = Owner();
  // The count is in words, not pages, so the second page starts at word 3, byte 12. Adding to i,
  // rather than subtracting from the count, keeps an empty table from wrapping round.
  for (uint32_t i = 0; i + ui::kElementPageEntryWords <= o.page_table.count; i += ui::kElementPageEntryWords) {
    const ui::ElementPageEntry& e = GuestRef<ui::ElementPageEntry>(o.page_table.data + 4 * i);
    if (e.key == key) return e.root;
  }
  return 0;
}

uint32_t ElementTree::AddElement(uint32_t root, uint32_t name_id) {
  // Sized as a container because TreeElementType answers that type; container fields past the node
  // then lie inside the block and read as zero.
  const uint32_t element = Block(sizeof(ui::ElementContainer));
  ui::ElementNode& e = GuestRef<ui::ElementNode>(element);
  e.class_table = element_table_;
  e.name_id = name_id;
  Push(root + uint32_t(offsetof(ui::ElementDocument, nodes)), element);
  return element;
}

// For a node the caller made: it is linked in but not added to blocks_, so the tree does not free
// it unless it came from Block.
void ElementTree::AddNode(uint32_t root, uint32_t node) {
  Push(root + uint32_t(offsetof(ui::ElementDocument, nodes)), node);
}

// The size follows the kind, so that fields of the fuller type lie inside the block; other kinds
// get a plain target.
uint32_t ElementTree::NewTarget(uint32_t kind) {
  uint32_t size = sizeof(ui::ElementTarget);
  switch (kind) {
    case 1: size = sizeof(ui::ElementValueBehavior); break;
    case ui::kElementKindButton: size = sizeof(ui::ElementInputBehavior); break;
    case ui::kElementKindPictureShape: size = sizeof(ui::ImageElement); break;
    case ui::kElementKindText: size = sizeof(ui::InterfaceText); break;
    case ui::kElementKindTextBlock: size = sizeof(ui::ElementListBox); break;
    default: break;
  }
  const uint32_t target = Block(size);
  // A list box is a whole one, answering through the tree's class.
  if (kind == ui::kElementKindTextBlock) ui::ElementListBoxCtor(target, 0, 1, 0);
  // Set after the list box constructor, so that the tree's table is the one that remains. A kind
  // beyond the constructor's loop gets table 0, and KindOf then answers 0 for it.
  GuestRef<ui::ElementTarget>(target).class_table = target_table(kind);
  if (kind == ui::kElementKindPictureShape) {
    // The image it shows, answering through the tree's class.
    const uint32_t image = Block(sizeof(ui::InterfaceImage));
    GuestRef<ui::InterfaceImage>(image).base.class_table = picture_table_;
    GuestRef<ui::ImageElement>(target).holder.target = image;
  }
  return target;
}

uint32_t ElementTree::AddItem(uint32_t element, uint32_t name_id, uint32_t target) {
  // A control's size whatever the target: the framework takes a link to a control target for a
  // control, with its handler stack past the link.
  const uint32_t link = Block(sizeof(ui::ElementControl));
  ui::ElementChildLink& l = GuestRef<ui::ElementChildLink>(link);
  l.class_table = link_table_;
  l.name_id = name_id;
  l.target = target;
  l.state = ui::kLinkStateShown;
  // Only kEnabled is set, so the link starts without focus until TreeLinkGainFocus runs.
  l.flags = ui::ElementLinkFlags::kEnabled;
  Push(element + uint32_t(offsetof(ui::ElementNode, links)), link);
  return link;
}

// The link holds just the address of its entry vector, which is made with the first entry. The
// drawable is returned, not the entry, as its address is what TreeDrawableMoveTo logs.
uint32_t ElementTree::AddEntry(uint32_t link, uint32_t child_id) {
  ui::ElementChildLink& l = GuestRef<ui::ElementChildLink>(link);
  if (l.entries == 0u) l.entries = Block(sizeof(ui::ElementPtrVector));
  const uint32_t entry = Block(sizeof(ui::ElementChildEntry));
  const uint32_t drawable = Block(sizeof(ui::ElementDrawable));
  GuestRef<ui::ElementDrawable>(drawable).class_table = drawable_table_;
  ui::ElementChildEntry& e = GuestRef<ui::ElementChildEntry>(entry);
  // Bits of the id outside the mask are dropped, so two ids that differ only there get the same
  // key.
  e.key_word = (child_id & ui::kChildIdMask) << ui::kChildIdShift;
  e.drawable = drawable;
  Push(l.entries, entry);
  return drawable;
}

uint32_t ElementTree::target_table(uint32_t kind) const {
  const auto it = target_tables_.find(kind);
  return it == target_tables_.end() ? 0 : it->second;
}

// Looks the kind up backwards from the class table. An answer of 0 means either kind 0 or a table
// that is not one of the tree's target tables.
uint32_t ElementTree::KindOf(uint32_t target) const {
  const uint32_t table = GuestRef<ui::ElementTarget>(target).class_table;
  for (const auto& [kind, t] : target_tables_) {
    if (t == table) return kind;
  }
  return 0;
}

ui::ElementRect16 ElementTree::BoundsOf(uint32_t target) const {
  const auto it = bounds_.find(target);
  return it == bounds_.end() ? ui::ElementRect16{} : it->second;
}

}  // namespace tarn::test
