// The markup reader's nodes, second part holders, text entries and scroll bars: the node's period
// and clock with a rate of 0 kept out, its children one per element of a kind that makes one (the
// count only a hint), the holder's two flag bits, the text entry's length and mask character, and
// the scroll bar's range defaults, names and its reversed default on both sides of the threshold,
// and the list box's layout bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_range.h"
#include "game/ui/element_targets.h"
#include "game/ui/element_text_entry.h"
#include "game/ui/markup/markup_read.h"
#include "game/ui/markup/markup_reader.h"
#include "tests/game/ui/markup_fixture.h"

namespace tarn::test {
namespace {

using core::GuestRef;

// Nodes, holders and targets of different classes share objects_. Whatever is given to Read is
// deleted by TearDown, so a test must not delete it itself.
class MarkupReadNodesTest : public MarkupTest {
 protected:
  void SetUp() override {
    MarkupTest::SetUp();
    if (HasFatalFailure()) return;
    // The tables are filled before the first object is made, since objects are called through the
    // slots of their tables.
    ui::ElementNodeTablesStaticInit();
    ui::ElementNodeTypeTablesStaticInit();
    ui::ElementControlTablesStaticInit();
    ui::ElementTablesStaticInit();
    ui::ElementPartTablesStaticInit();
    ui::ElementCreateTablesStaticInit();
    ui::ElementTargetTablesStaticInit();
    ui::ElementRangeTablesStaticInit();
    ui::ElementTextEntryTablesStaticInit();
    ui::ElementListBoxTablesStaticInit();
    ui::ElementNameTableStaticInit();
    name_ = MarkupGuestText("nodes.xml");
    reader_ = ui::MarkupReaderCreate(0, 0, name_, 0);
    ASSERT_NE(reader_, 0u);
  }
  void TearDown() override {
    // Whatever the class, objects are deleted through slot 0, which is why one list can hold them.
    for (uint32_t o : objects_) ui::ElementCallSlot(o, 0, 1u);
    if (reader_ != 0) ui::ElementCallSlot(reader_, ui::kVisitorSlotDelete, 1u);
    if (name_ != 0) orvix::console::GuestOperatorDelete(name_);
    MarkupTest::TearDown();
  }
  // The object reads itself from the page at the version through its class slot.
  uint32_t Read(uint32_t object, const std::string& page, float version = 2.0f, uint32_t slot = ui::kClassSlotAccept) {
    objects_.push_back(object);
    GuestRef<ui::MarkupReader>(reader_).version = version;
    EXPECT_EQ(MarkupParseText(reader_ + uint32_t(offsetof(ui::MarkupReader, document)), page), 1u) << page;
    ui::ElementCallSlot<uint32_t>(object, slot, reader_);
    return object;
  }
  // The block is raw until the constructor has run, so no slot may be called before that. EXPECT
  // stands here because an ASSERT works only in functions that return void.
  uint32_t Node() {
    const uint32_t node = ui::MallocThunk(sizeof(ui::ElementNode));
    EXPECT_NE(node, 0u);
    ui::ElementNodeCtor(node);
    return node;
  }
  static uint32_t Links(uint32_t node) {
    const ui::ElementPtrVector& v = GuestRef<ui::ElementNode>(node).links;
    return (v.end - v.begin) / 4;
  }
  static uint32_t Room(uint32_t node) {
    const ui::ElementPtrVector& v = GuestRef<ui::ElementNode>(node).links;
    return (v.storage_end - v.begin) / 4;
  }
  uint32_t name_ = 0, reader_ = 0;
  std::vector<uint32_t> objects_;
};

TEST_F(MarkupReadNodesTest, TheRateGivesThePeriodAndTheLengthTheClock) {
  // The period is 1000 / rate cut toward zero, and the clock is length * period / 1000. Rate 3
  // gives 333, and length 3 then gives 0.999, not 1, since the cut period is used. With
  // -2147483648 the quotient is 0 and so is the clock. A rate of 0 cannot be divided by, so the
  // default period of 100 stays and length 10 gives 1.0.
  struct Case { const char* rate; const char* length; int32_t period; float clock; } cases[] = {
      {"25", "50", 40, 2.0f},     {"-25", "50", -40, -2.0f}, {"3", "3", 333, 0.999f},
      {"0", "10", ui::kElementNodeDefaultStepLength, 1.0f},  // the period kept, logged
      {"x", "7", ui::kElementNodeDefaultStepLength, 0.7f},   // no digits: a rate of 0
      {"-2147483648", "1", 0, 0.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.rate) + " " + k.length);
    const uint32_t node = Read(Node(), std::string("<N><Id>9</Id><FrameRate>") + k.rate + "</FrameRate><Length>" +
                                           k.length + "</Length></N>");
    EXPECT_EQ(GuestRef<ui::ElementNode>(node).name_id, 9u);
    EXPECT_EQ(GuestRef<ui::ElementNode>(node).step_length, k.period);
    EXPECT_FLOAT_EQ(GuestRef<ui::ElementNode>(node).clock, k.clock);
  }
}

TEST_F(MarkupReadNodesTest, EveryChildOfAKindThatMakesAnElementIsKeptTheCountOnlyAHint) {
  // The search for Count goes forward from the first child. When it succeeds, reading goes on
  // behind the count, so a text element before it is lost; when it fails, reading begins at the
  // first child.
  struct Case { std::string nodes; uint32_t kept; } cases[] = {
      {"<Count>1073741823</Count><text/><button/>", 2},
      {"<text/><range/>", 2},                  // without a count from the first child
      {"<text/><Count>4</Count><range/>", 1},  // with one after it
      {"<Count>2</Count><text/><none/><bogus/><entry/>", 2},  // kind 7 and unknown names make nothing
      {"", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.nodes);
    const uint32_t node = Read(Node(), "<N><FrameRate>10</FrameRate><Length>5</Length><Nodes>" + k.nodes +
                                           "</Nodes></N>");
    EXPECT_EQ(Links(node), k.kept);
    EXPECT_LE(Room(node), k.kept + 2) << "no room for children that are not there";
    // By the rate and the length the clock would be 5 * 100 / 1000 = 0.5. Reading the Nodes
    // element puts the default back, even when it is empty.
    EXPECT_EQ(GuestRef<ui::ElementNode>(node).clock, ui::kElementNodeDefaultClock) << "the scalar back to its default";
  }
}

TEST_F(MarkupReadNodesTest, TheHolderFlagsTakeAnyNonZeroValueAndLeaveTheOtherBits) {
  // Clip is bit 0x80 and Fill bit 0x40, so 0x05 with both set becomes 0xC5, and 0xFF with both
  // cleared becomes 0x3F. An absent element leaves its bit alone: with Fill alone, 0x80 becomes
  // 0xC0.
  struct Case { const char* page; uint8_t before, after; } cases[] = {
      {"<H><Clip>2</Clip><Fill>-1</Fill></H>", 0x05, 0xC5},
      {"<H><Clip>0</Clip><Fill>0</Fill></H>", 0xFF, 0x3F},
      {"<H><Fill>1</Fill></H>", 0x80, 0xC0},
      {"<H/>", 0x12, 0x12},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.page);
    const uint32_t holder = ui::MallocThunk(sizeof(ui::ElementKind6Target));
    ui::ElementKind6TargetCtor(holder);
    GuestRef<ui::ElementKind6Target>(holder).flags = k.before;
    Read(holder, k.page, 2.0f, ui::kTargetSlotAccept);
    EXPECT_EQ(GuestRef<ui::ElementKind6Target>(holder).flags, k.after);
  }
}

TEST_F(MarkupReadNodesTest, TheMaskIsTheFirstByteAsItStands) {
  // The length is cut to 16 bits, so 65537 becomes 1. The mask byte is widened without a sign:
  // 0xE9 stays 0xE9 and does not become 0xFFE9.
  struct Case { std::string page; uint16_t length, mask; } cases[] = {
      {"<E><MaxLength>12</MaxLength><MaskChar>*#</MaskChar></E>", 12, '*'},
      {"<E><MaxLength>65537</MaxLength><MaskChar>\xE9</MaskChar></E>", 1, 0xE9},
      {"<E><MaskChar>#</MaskChar><MaxLength>3</MaxLength></E>", 3, '-'},  // read in order only
      {"<E><MaskChar></MaskChar></E>", 0, 0},                            // the mask switched off
      {"<E><TextNode><Id>1</Id></TextNode></E>", 0, '-'},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.page);
    const uint32_t entry = ui::ElementTargetCreateByKind(0, 9);
    ASSERT_NE(entry, 0u);
    // A mask set beforehand separates an element that was not found, which leaves '-', from an
    // empty one, which stores 0.
    ui::TextEntrySetMaskChar(entry, '-');
    Read(entry, k.page, 2.0f, ui::kTargetSlotAccept);
    EXPECT_EQ(GuestRef<ui::ElementTextEntryBehavior>(entry).max_length, k.length);
    EXPECT_EQ(GuestRef<ui::ElementTextEntryBehavior>(entry).mask_char, k.mask);
  }
}

TEST_F(MarkupReadNodesTest, AScrollBarWithoutItsDirectionIsReversedOnlyBelowThresholdA) {
  // The default direction changes between 1.9 and 2.0. A direction in the page wins over it: at
  // 1.0 "forward" gives 0 where its absence would give 1. An orientation outside the names gives
  // -1. Without Min the search keeps its place, so Max is still found and the start stays 0.
  struct Case { std::string page; float version; int32_t start, end, margin, orientation, reversed; uint8_t whole; } cases[] = {
      {"<R/>", 1.9f, 0, 100, 0, 0, 1, 0},
      {"<R/>", 2.0f, 0, 100, 0, 0, 0, 0},
      {"<R><Min>-5</Min><Max>5</Max><Margin>3</Margin><Orientation>Vertical</Orientation>"
       "<Direction>forward</Direction><IntegerSteps>7</IntegerSteps></R>",
       1.0f, -5, 5, 3, 1, 0, ui::ElementRangeFlags::kWholeNumbers},
      {"<R><Max>20</Max><Orientation>diagonal</Orientation><Direction>reversed</Direction></R>", 2.0f, 0, 20, 0, -1, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.page << " at " << k.version);
    const uint32_t bar = ui::ElementTargetCreateByKind(0, 12);
    ASSERT_NE(bar, 0u);
    Read(bar, k.page, k.version, ui::kTargetSlotAccept);
    const ui::ElementRange& r = GuestRef<ui::ElementRange>(bar);
    EXPECT_EQ(r.start, k.start);
    EXPECT_EQ(r.end, k.end);
    EXPECT_EQ(r.track_margin, k.margin);
    EXPECT_EQ(r.orientation, k.orientation);
    EXPECT_EQ(r.reversed, k.reversed);
    // IntegerSteps is a switch and not a number of steps, so 7 sets the flag.
    EXPECT_EQ(r.flags & ui::ElementRangeFlags::kWholeNumbers, k.whole);
  }
}

TEST_F(MarkupReadNodesTest, TheListBoxsWrapIsSetOnlyByA1AndItsStackingIsANameIndex) {
  // A Wrap of 2 clears a flag that was set, unlike the holder's flags, which take 2 as on. A 0 for
  // spacing or visible in a case stands for an element absent from the page.
  struct Case { std::string page; uint8_t wrap_before, wrap; int8_t spacing; uint8_t visible; uint32_t stacking, word; } cases[] = {
      {"<L><RowSpacing>-3</RowSpacing><Wrap>1</Wrap><VisibleRows>6</VisibleRows><Stacking>Horizontal</Stacking>"
       "<ScrollBar>77</ScrollBar></L>", 0, ui::ElementListBoxFlags::kWrap, -3, 6, 1, 77},
      {"<L><Wrap>2</Wrap><Stacking>diagonal</Stacking><ScrollBar>x</ScrollBar></L>", ui::ElementListBoxFlags::kWrap, 0, 0, 0,
       0xFFFFFFFF, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.page);
    const uint32_t box = ui::ElementTargetCreateByKind(0, ui::kListBoxKind);
    ASSERT_NE(box, 0u);
    ui::ElementListBox& b = GuestRef<ui::ElementListBox>(box);
    b.flags = uint8_t(b.flags | k.wrap_before);
    // b refers to the live fields of the box, so the values to compare with are copied before the
    // read.
    const int8_t spacing = b.row_spacing;
    const uint8_t visible = b.max_visible;
    Read(box, k.page, 2.0f, ui::kTargetSlotAccept);
    EXPECT_EQ(b.flags & ui::ElementListBoxFlags::kWrap, k.wrap);
    EXPECT_EQ(b.row_spacing, k.spacing != 0 ? k.spacing : spacing);
    EXPECT_EQ(b.max_visible, k.visible != 0 ? k.visible : visible);
    // An unknown name is index -1, which reads as 0xFFFFFFFF in this unsigned field.
    EXPECT_EQ(b.stacking, k.stacking);
    EXPECT_EQ(b.client_word, k.word);
  }
}

}  // namespace
}  // namespace tarn::test
