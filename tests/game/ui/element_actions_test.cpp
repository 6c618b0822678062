// The action records: made by the game's object factory from their kind names in a markup page's
// handler lists (an unknown kind skipped), read with their node references and values, resolved
// against the page's nodes, and run: show and hide, a node clock from a value and the step length,
// a screen (and only a screen) pushed onto the owner's top draw layer, every screen's clock from the byte record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_actions.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_create.h"
#include "game/ui/element_document.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_link_resolver.h"
#include "game/ui/element_node.h"
#include "game/ui/element_object_lists.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_root.h"
#include "game/ui/markup/markup_read.h"
#include "game/ui/markup/markup_reader.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/game/ui/markup_fixture.h"
#include "tests/support/element_tree.h"

namespace tarn::test {
namespace {

using core::GuestRef;
using orvix::be;

// Builds a two-word object whose class table is picked from the owner's service tables by index
// times table size; the other word is 0. The fixture passes it to ElementRootCreate and does not
// free it itself.
uint32_t GameFactory() {
  const uint32_t factory = orvix::console::GuestMalloc(sizeof(ui::ElementSmallObject));
  GuestRef<ui::ElementSmallObject>(factory) = {
      ui::g_owner_service_tables.address() + ui::kOwnerServiceSecond * uint32_t(sizeof(ui::ElementClassTable)), 0};
  return factory;
}

// Goes from the action to its name holder and from there to the text. It works only for actions
// with a named part, so not for a byte record.
std::string NameOf(uint32_t action) {
  const uint32_t holder = GuestRef<ui::ElementNamedAction>(action).named.name;
  return ui::ElementNarrowStringText(holder + uint32_t(offsetof(ui::ElementNameHolder, text)));
}
uint32_t KeyOf(uint32_t action) {
  return GuestRef<ui::ElementNameHolder>(GuestRef<ui::ElementNamedAction>(action).named.name).key;
}

class ElementActionsTest : public MarkupTest {
 protected:
  void SetUp() override {
    MarkupTest::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so it has to be asked
    // about here before anything builds on it.
    if (HasFatalFailure()) return;
    tree_ = std::make_unique<ElementTree>();
    // The class tables are filled before the root, the reader and the nodes are made, since calls
    // on those objects go through such tables.
    ui::ElementNodeTablesStaticInit();
    ui::ElementNodeTypeTablesStaticInit();
    ui::ElementObjectListsTablesStaticInit();
    ui::ElementNameTableStaticInit();
    ui::ElementRootCreate(0, 0, GameFactory(), 0);
    name_ = MarkupGuestText("actions.xml");
    reader_ = ui::MarkupReaderCreate(0, 0, name_, 0);
    ASSERT_NE(reader_, 0u);
  }
  void TearDown() override {
    // Slot 0 with flag 1 deletes an object. The nodes and actions go while the root and the tree
    // still stand; both are torn down further below.
    for (uint32_t o : objects_) ui::ElementCallSlot(o, 0, 1u);
    // Both this and the name may still be 0 when SetUp stopped early, hence the checks.
    if (reader_ != 0) ui::ElementCallSlot(reader_, ui::kVisitorSlotDelete, 1u);
    if (name_ != 0) orvix::console::GuestOperatorDelete(name_);
    ui::ElementRootDestroy();
    tree_.reset();
    MarkupTest::TearDown();
  }
  // The page's handler lists read by the markup reader.
  uint32_t ReadLists(const std::string& page) {
    // Makes a lists object, parses the page into the document embedded in the reader, and lets the
    // lists visit it. The caller owns the result and gives it up with ElementRefRelease.
    const uint32_t lists = ui::ElementCreateByKindB(0, 1);
    EXPECT_NE(lists, 0u);
    GuestRef<ui::MarkupReader>(reader_).version = 2.0f;
    EXPECT_EQ(MarkupParseText(reader_ + uint32_t(offsetof(ui::MarkupReader, document)), page), 1u) << page;
    // The call goes to the reader part inside the lists object, not to the object's start, because
    // that part has its own class table with the accept slot.
    ui::ElementCallSlot<uint32_t>(lists + uint32_t(offsetof(ui::ElementObjectLists, reader_table)),
                                  ui::kClassSlotAccept, reader_);
    return lists;
  }
  // Type 1, the default, is a node that is not a screen; type 0 makes a screen. TearDown deletes
  // the node, so a test must not free it.
  uint32_t Node(int32_t step_length, uint32_t type = 1) {
    const uint32_t node = ui::ElementNodeCreateByType(type);
    EXPECT_NE(node, 0u);
    GuestRef<ui::ElementNode>(node).step_length = step_length;
    objects_.push_back(node);
    return node;
  }
  uint32_t Action(uint32_t kind, uint32_t target) {
    const uint32_t a = ui::ElementActionCreate(kind);
    EXPECT_NE(a, 0u);
    // A byte record has no named part, so writing a target there would hit memory with another
    // meaning.
    if (kind != ui::kActionKindByteRecord) GuestRef<ui::ElementNamedAction>(a).named.target = target;
    objects_.push_back(a);
    return a;
  }
  // The call goes through the action's own class table, so the kind chosen at creation decides
  // what runs.
  static void Run(uint32_t action) { ui::ElementCallSlot(action, ui::kActionSlotRun); }

  std::unique_ptr<ElementTree> tree_;
  uint32_t name_ = 0, reader_ = 0;
  std::vector<uint32_t> objects_;
};

TEST_F(ElementActionsTest, HandlerListsMakeAndReadEveryActionKindAndSkipUnknownOnes) {
  // The count element claims 1073741823 entries, yet the list takes its length from the elements
  // present. Seven are given and one is of an unknown kind, which leaves six.
  const uint32_t lists = ReadLists(
      "<L><onEvent2><Items><Count>1073741823</Count>"
      "<HideNode><Node><Owner>menu</Owner><Number>5</Number></Node></HideNode>"
      "<Bogus><Node><Number>9</Number></Node></Bogus>"
      "<ShowNode><Node><Number>6</Number></Node></ShowNode>"
      "<SetNodeClock><Node><Number>7</Number></Node><Value>-3</Value></SetNodeClock>"
      "<PushScreen><Screen><Number>8</Number><Exclusive>0</Exclusive></Screen><Exclusive>7</Exclusive>"
      "<Level>258</Level></PushScreen>"
      "<PushScreen><Screen><Exclusive>4</Exclusive></Screen></PushScreen>"
      "<SetScreenClock><Clock>300</Clock></SetScreenClock>"
      "</Items></onEvent2></L>");
  ASSERT_EQ(ui::ElementObjectListsCount(lists, 2), 6u) << "the unknown kind is skipped";
  const uint32_t want_tables[] = {
      ui::g_element_action_tables.address() + uint32_t(offsetof(ui::ElementActionTables, hide)),
      ui::g_element_action_tables.address() + uint32_t(offsetof(ui::ElementActionTables, show)),
      ui::g_element_action_tables.address() + uint32_t(offsetof(ui::ElementActionTables, named_value)),
      ui::g_element_action_tables.address() + uint32_t(offsetof(ui::ElementActionTables, named_flags)),
      ui::g_element_action_tables.address() + uint32_t(offsetof(ui::ElementActionTables, named_flags)),
      ui::g_element_action_tables.address() + uint32_t(offsetof(ui::ElementActionTables, byte_record)),
  };
  uint32_t e[6];
  for (uint32_t i = 0; i < 6; ++i) {
    e[i] = ui::ElementObjectListsAt(lists, i, 2);
    // An object's first word is its class table, which tells its class. Both PushScreen entries
    // share one table, so it stands twice in the expected list, in page order.
    EXPECT_EQ(GuestRef<be<uint32_t>>(e[i]).get(), want_tables[i]) << i;
  }
  EXPECT_EQ(NameOf(e[0]), "menu");
  EXPECT_EQ(KeyOf(e[0]), 5u);
  EXPECT_EQ(KeyOf(e[1]), 6u);
  EXPECT_EQ(KeyOf(e[2]), 7u);
  // The value is signed: -3 must not come back as a large positive number.
  EXPECT_EQ(GuestRef<ui::ElementNamedValue>(e[2]).value.get(), -3);
  EXPECT_EQ(KeyOf(e[3]), 8u);
  EXPECT_EQ(GuestRef<ui::ElementNamedFlags>(e[3]).flag, 1) << "the flag after the screen takes over, as 0 or 1";
  // 258 is 0x102, so the low byte is 2.
  EXPECT_EQ(GuestRef<ui::ElementNamedFlags>(e[3]).value, 2) << "the byte form keeps the low 8 bits";
  EXPECT_EQ(GuestRef<ui::ElementNamedFlags>(e[4]).flag, 1) << "the flag inside the screen alone";
  EXPECT_EQ(GuestRef<ui::ElementNamedFlags>(e[4]).value, 0);
  // 300 does not fit a byte either: 300 - 256 = 44 is kept.
  EXPECT_EQ(GuestRef<ui::ElementByteRecord>(e[5]).value, 300 & 0xFF);
  ui::ElementRefRelease(lists);
}

// Source records in a handler list: the id, the source found in the reader's page by either name
// element, the rectangle within the source element only (0s unless all four convert); running the
// list leaves them as they are: a source record is not run.
TEST_F(ElementActionsTest, SourceRecordsReadTheirIdSourceAndRectangleAndAreNotRun) {
  const uint32_t page_name = MarkupGuestText("Main");
  const uint32_t page = ui::ElementDocumentCreate(page_name);
  // The name can go once the document is made; the page is used further without it.
  orvix::console::GuestOperatorDelete(page_name);
  ASSERT_NE(page, 0u);
  const uint32_t atlas = ui::ElementNodeCreateByType(1);  // the page owns what it names
  ASSERT_TRUE(ui::ElementDocumentRegisterName(page, "atlas", atlas));
  // The reader looks source names up in its context page, so this must be set before the lists are
  // read.
  GuestRef<ui::MarkupReader>(reader_).context = page;
  const uint32_t lists = ReadLists(
      "<L><onEvent2><Items>"
      "<SourceRect><Id>17</Id><Source><SourceName>atlas</SourceName><Rect>1 2 30 40</Rect></Source></SourceRect>"
      "<SourceRect><Source><Name>atlas</Name><Rect>1 2 3</Rect></Source></SourceRect>"
      "<SourceRect><Id>5</Id><Source><SourceName>Atlas</SourceName><Rect>-1 -2 -3 -4</Rect></Source></SourceRect>"
      "<SourceRect><Id>6</Id><Rect>1 2 3 4</Rect></SourceRect>"
      "</Items></onEvent2></L>");
  // Cleared once the reading is done, so that the reader does not keep the address of a page
  // deleted at the end of the test.
  GuestRef<ui::MarkupReader>(reader_).context = 0;
  ASSERT_EQ(ui::ElementObjectListsCount(lists, 2), 4u);
  struct Want {
    uint32_t id, source;
    // The second rectangle has three numbers and so stays all 0. The third asks for Atlas, which
    // does not match atlas, so its source is 0 while its rectangle is still read. The fourth has
    // its rectangle outside the source element, where it is ignored.
    int16_t left, top, right, bottom;
  } want[] = {{17, atlas, 1, 2, 30, 40}, {0, atlas, 0, 0, 0, 0}, {5, 0, -1, -2, -3, -4}, {6, 0, 0, 0, 0, 0}};
  // Run once before and once after the list runs, so any field changed by the run shows up.
  const auto check = [&] {
    for (uint32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const ui::ElementSourceRecord& r = GuestRef<ui::ElementSourceRecord>(ui::ElementObjectListsAt(lists, i, 2));
      EXPECT_EQ(r.id, want[i].id);
      EXPECT_EQ(r.source, want[i].source) << "named objects are filed as named";
      EXPECT_EQ(r.rect.left, want[i].left);
      EXPECT_EQ(r.rect.top, want[i].top);
      EXPECT_EQ(r.rect.right, want[i].right);
      EXPECT_EQ(r.rect.bottom, want[i].bottom);
    }
  };
  check();
  ui::ElementObjectListsRun(lists, 2);
  check();
  // The lists go before the page, because their records hold the address of a node that the page
  // owns.
  ui::ElementRefRelease(lists);
  ui::ElementDocumentDeletingDtor(page, 1);
}

TEST_F(ElementActionsTest, NoFactoryKindOutsideTheTable) {
  // Valid kinds lie below kActionKindCount, so this is the first value outside; the next line
  // tries the largest one.
  EXPECT_EQ(ui::ElementActionCreate(ui::kActionKindCount), 0u);
  EXPECT_EQ(ui::ElementActionCreate(0xFFFFFFFFu), 0u);
  // The root's factory must refuse the same number as the direct call does.
  EXPECT_EQ(ui::ElementRootFactoryCreate(ui::ElementTreeGetRoot(), ui::kActionKindCount), 0u);
  const uint32_t made = ui::ElementRootFactoryCreate(ui::ElementTreeGetRoot(), ui::kActionKindShow);
  ASSERT_NE(made, 0u) << "the root's factory is the game's";
  objects_.push_back(made);
}

TEST_F(ElementActionsTest, TheResolverFindsTheActionsNodes) {
  const uint32_t page = ui::MallocThunk(sizeof(ui::ElementDocument));
  // The document is put together by hand: zeroed memory, then the string's in-place capacity,
  // which has to be set before a name is assigned because a zeroed string is not yet a valid empty
  // one.
  orvix::console::GuestMemset(page, 0, sizeof(ui::ElementDocument));
  GuestRef<ui::ElementDocument>(page).name.capacity = ui::kNarrowStringInPlaceCapacity;
  ASSERT_TRUE(ui::ElementNarrowStringAssign(page + uint32_t(offsetof(ui::ElementDocument, name)), "menu"));
  const uint32_t node = Node(100);
  GuestRef<ui::ElementNode>(node).name_id = 5;
  const uint32_t storage = ui::MallocThunk(4);
  GuestRef<be<uint32_t>>(storage) = node;
  // The three words are begin, end and end of storage. One 4-byte entry makes the last two equal,
  // so the vector is full with a single node.
  GuestRef<ui::ElementDocument>(page).nodes = ui::ElementPtrVector{storage, storage + 4, storage + 4};
  const uint32_t hide = Action(ui::kActionKindHide, 0), lost = Action(ui::kActionKindShow, 0);
  ui::ElementNarrowStringAssign(GuestRef<ui::ElementNamedAction>(hide).named.name + 0u, "menu");
  GuestRef<ui::ElementNameHolder>(GuestRef<ui::ElementNamedAction>(hide).named.name).key = 5;
  ui::ElementNarrowStringAssign(GuestRef<ui::ElementNamedAction>(lost).named.name + 0u, "menu");
  GuestRef<ui::ElementNameHolder>(GuestRef<ui::ElementNamedAction>(lost).named.name).key = 99;
  // These checks establish what the resolver relies on, so that a later failure points to the
  // resolver and not to the hand-made page.
  ASSERT_EQ(ui::ElementDocumentName(page), "menu");
  ASSERT_EQ(ui::ElementDocumentFindNodeById(page, 5), node);
  ASSERT_EQ(ui::ElementNarrowStringText(GuestRef<ui::ElementNamedAction>(hide).named.name), "menu");
  const uint32_t resolver = ui::MallocThunk(sizeof(ui::ElementLinkResolver));
  ui::ElementLinkResolverCtor(resolver, page, 0);
  ui::ElementCallSlot(hide, ui::kClassSlotAccept, resolver);
  // No node on the page has the id 99, so this target stays 0 and the resolver counts one failure.
  ui::ElementCallSlot(lost, ui::kClassSlotAccept, resolver);
  EXPECT_EQ(GuestRef<ui::ElementNamedAction>(hide).named.target.get(), node);
  EXPECT_EQ(GuestRef<ui::ElementNamedAction>(lost).named.target.get(), 0u);
  EXPECT_EQ(GuestRef<ui::ElementLinkResolver>(resolver).failures.get(), 1u);
  orvix::console::GuestOperatorDelete(resolver);
  // The storage is freed by hand and the vector cleared after it, so nothing points to freed
  // memory. The node itself belongs to the fixture's object list.
  orvix::console::GuestOperatorDelete(GuestRef<ui::ElementDocument>(page).nodes.begin);
  GuestRef<ui::ElementDocument>(page).nodes = ui::ElementPtrVector{};
  ui::ElementNarrowStringRelease(page + uint32_t(offsetof(ui::ElementDocument, name)));
  orvix::console::GuestOperatorDelete(page);
}

TEST_F(ElementActionsTest, ShowAndHideSetAndClearTheRunningBitUnresolvedDoNothing) {
  const uint32_t node = Node(100);
  // Showing comes first so that the bit is set when the hide action has to clear it.
  Run(Action(ui::kActionKindShow, node));
  EXPECT_NE(GuestRef<ui::ElementNode>(node).flags & ui::ElementNodeFlags::kRunning, 0);
  Run(Action(ui::kActionKindHide, node));
  EXPECT_EQ(GuestRef<ui::ElementNode>(node).flags & ui::ElementNodeFlags::kRunning, 0);
  // A target of 0 stands for a node reference that was not resolved; running such an action must
  // return without touching a node or the layer.
  Run(Action(ui::kActionKindShow, 0));
  Run(Action(ui::kActionKindNamedValue, 0));
  Run(Action(ui::kActionKindNamedFlags, 0));
  EXPECT_EQ(ui::ElementLayerCount(*render::g_element_owner + uint32_t(offsetof(render::ElementOwner, top_draw_layer))),
            0u);
}

TEST_F(ElementActionsTest, NamedValueSetsTheClockFromTheStepLength) {
  // The clock is value * step * frame duration: 4 * 25 = 100 gives 1.0, so -3 * 100 gives -3.0. In
  // the last case 0x10000 * 0x10000 is 2 to the 32nd, which would be 0 in 32 bits.
  struct Case { int32_t value, step; float clock; } cases[] = {
      {0, 100, 0.0f}, {-3, 100, -3.0f}, {4, 25, 1.0f},
      {0x10000, 0x10000, float(int64_t(1) << 32) * ui::kElementFrameDuration},  // the 64-bit product
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const uint32_t node = Node(c.step);
    // A starting value other than 0 makes the case with value 0 show that the clock is really
    // written.
    GuestRef<ui::ElementNode>(node).clock = 9.0f;
    const uint32_t a = Action(ui::kActionKindNamedValue, node);
    GuestRef<ui::ElementNamedValue>(a).value = c.value;
    Run(a);
    EXPECT_FLOAT_EQ(GuestRef<ui::ElementNode>(node).clock.get(), c.clock);
  }
}

TEST_F(ElementActionsTest, NamedFlagsPushTheScreenAndTheByteRecordClocksEveryScreen) {
  const uint32_t layer = *render::g_element_owner + uint32_t(offsetof(render::ElementOwner, top_draw_layer));
  // Type 0 makes these two nodes screens, which the push action requires.
  const uint32_t a = Node(100, 0), b = Node(100, 0);
  const uint32_t push_a = Action(ui::kActionKindNamedFlags, a), push_b = Action(ui::kActionKindNamedFlags, b);
  Run(Action(ui::kActionKindNamedFlags, Node(100)));
  EXPECT_EQ(ui::ElementLayerCount(layer), 0u) << "a node that is not a screen is not pushed";
  GuestRef<ui::ElementNamedFlags>(push_a).value = 3;
  GuestRef<ui::ElementNamedFlags>(push_b).flag = 1;
  // The screen with level 3 is pushed first and the one with level 0 second, yet the entries end
  // up in level order, so the push sorts them in rather than adding at the end.
  Run(push_a);
  Run(push_b);
  ASSERT_EQ(ui::ElementLayerCount(layer), 2u);
  // The entries' address is taken after both pushes, because a push may move the layer's storage.
  const ui::ElementLayerEntry* entries = &GuestRef<ui::ElementLayerEntry>(GuestRef<render::ElementLayer>(layer).begin);
  EXPECT_EQ(entries[0].node.get(), b) << "level 0 below level 3";
  EXPECT_EQ(entries[0].exclusive, 1);
  EXPECT_EQ(entries[1].node.get(), a);
  EXPECT_EQ(entries[1].level, 3);
  const uint32_t clock = Action(ui::kActionKindByteRecord, 0);
  GuestRef<ui::ElementByteRecord>(clock).value = 200;
  Run(clock);
  // The byte is taken as the clock itself: 200 gives 200.0, although the nodes' step length is
  // 100. The action has no target and reaches both screens.
  EXPECT_FLOAT_EQ(GuestRef<ui::ElementNode>(a).clock.get(), 200.0f);
  EXPECT_FLOAT_EQ(GuestRef<ui::ElementNode>(b).clock.get(), 200.0f);
  ui::ElementLayerStackPop(layer, 1, 127);
}

}  // namespace
}  // namespace tarn::test
