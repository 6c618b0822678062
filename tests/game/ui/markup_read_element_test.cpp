// The markup reader's element record: its id, state and blend, the legacy word and the single-part
// flag by the document's version, the records read one per child element with the count only a
// hint bounded by the children present, the single part handed to the behaviour's current part,
// and the forward search that leaves fields whose elements stand out of order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_targets.h"
#include "game/ui/markup/markup_read.h"
#include "game/ui/markup/markup_reader.h"
#include "tests/game/ui/markup_fixture.h"

namespace tarn::test {
namespace {

using core::GuestRef;

// Each test gets its own reader, and pages are parsed into the document embedded in it. Elements
// made by a test go into elements_, which TearDown deletes.
class MarkupReadElementTest : public MarkupTest {
 protected:
  void SetUp() override {
    MarkupTest::SetUp();
    // An ASSERT in the base's SetUp returns from that function alone, so its failure has to be
    // checked here before going on.
    if (HasFatalFailure()) return;
    ui::ElementNodeTypeTablesStaticInit();
    ui::ElementControlTablesStaticInit();
    ui::ElementTablesStaticInit();
    ui::ElementPartTablesStaticInit();
    ui::ElementCreateTablesStaticInit();
    ui::ElementNameTableStaticInit();
    name_ = MarkupGuestText("page.xml");
    reader_ = ui::MarkupReaderCreate(0, 0, name_, 0);
    ASSERT_NE(reader_, 0u);
  }
  void TearDown() override {
    // Elements go first, then the reader, then the name it was given, and the base's TearDown
    // comes last. The checks for 0 are for a SetUp that returned early.
    for (uint32_t e : elements_) ui::ElementCallSlot(e, ui::kLinkSlotDelete, 1u);
    if (reader_ != 0) ui::ElementCallSlot(reader_, ui::kVisitorSlotDelete, 1u);
    if (name_ != 0) orvix::console::GuestOperatorDelete(name_);
    MarkupTest::TearDown();
  }
  // The element of kind 0 read from the page at the version.
  uint32_t Read(const std::string& page, float version) {
    // The version is written into the reader directly, so one page can be read at several
    // versions. Parsing replaces the page of the call before.
    GuestRef<ui::MarkupReader>(reader_).version = version;
    EXPECT_EQ(MarkupParseText(reader_ + uint32_t(offsetof(ui::MarkupReader, document)), page), 1u) << page;
    const uint32_t e = ui::ElementCreateByKind(0, 0);
    elements_.push_back(e);
    ui::ElementCallSlot<uint32_t>(e, ui::kClassSlotAccept, reader_);
    return e;
  }
  static ui::ElementChildLink& L(uint32_t e) { return GuestRef<ui::ElementChildLink>(e); }
  // An element without a list counts as having no records. The list holds guest pointers of four
  // bytes, hence the division.
  static uint32_t Records(uint32_t e) {
    const uint32_t list = L(e).entries;
    if (list == 0) return 0;
    const ui::ElementPtrVector& v = GuestRef<ui::ElementPtrVector>(list);
    return (v.end - v.begin) / 4;
  }
  // Unlike Records this takes the list for granted, so the caller checks entries first.
  static uint32_t Room(uint32_t e) {
    const ui::ElementPtrVector& v = GuestRef<ui::ElementPtrVector>(L(e).entries);
    return (v.storage_end - v.begin) / 4;
  }
  uint32_t name_ = 0, reader_ = 0;
  std::vector<uint32_t> elements_;
};

TEST_F(MarkupReadElementTest, IdStateBlendAndRecordsFillTheElement) {
  // Hidden is read as a number, and a non-zero one clears the visible bit: " -2" hides, while
  // "zero" has no digits, reads as 0 and shows. Additive is matched with its capital, and an
  // unknown blend gives -1.
  struct Case {
    std::string hidden, blend;
    uint8_t visible;
    int32_t mode;
  } cases[] = {
      {"1", "Additive", 0, 1}, {"0", "multiply", ui::kElementVisible, 3}, {" -2", "none such", 0, -1},
      {"zero", "normal", ui::kElementVisible, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.hidden + " " + k.blend);
    const uint32_t e = Read("<Element><Id>42</Id><Hidden>" + k.hidden + "</Hidden><Blend>" + k.blend +
                                "</Blend><Records><Count>2</Count><Record/><Record/></Records></Element>",
                            2.0f);
    EXPECT_EQ(L(e).name_id, 42u);
    EXPECT_EQ(L(e).state & ui::kElementVisible, k.visible);
    EXPECT_EQ(ui::ElementDrawMode(e), k.mode) << "a blend outside the names keeps the low bits of -1";
    EXPECT_EQ(Records(e), 2u);
  }
}

TEST_F(MarkupReadElementTest, TheCountOnlyReservesTheRecordsPresent) {
  // A count of 1073741823 would ask for nearly 4 GB of four-byte pointers, so it cannot be what is
  // reserved. Counts that are negative or have no digits lose no record either: "-4" with one
  // child still gives one.
  struct Case { const char* count; uint32_t children; } cases[] = {
      {"1073741823", 2}, {"5", 0}, {"3", 3}, {"-4", 1}, {"lots", 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count);
    std::string page = "<Element><Records><Count>" + std::string(k.count) + "</Count>";
    for (uint32_t i = 0; i < k.children; ++i) page += "<Record/>";
    const uint32_t e = Read(page + "</Records></Element>", 2.0f);
    ASSERT_NE(L(e).entries, 0u) << "the list is made even without records";
    EXPECT_EQ(Records(e), k.children);
    EXPECT_GE(Room(e), k.children);
    EXPECT_LE(Room(e), 2 * k.children + 1) << "no room for records that are not there";
  }
}

TEST_F(MarkupReadElementTest, TheVersionDecidesTheLegacyWordAndTheSinglePart) {
  const std::string page =
      "<Element><Id>3</Id><Layer>1</Layer><SinglePart>1</SinglePart>"
      "<Records><Count>1</Count><Record/></Records><Layer>2</Layer></Element>";
  // The switch lies between 1.49 and 1.5. Below it SinglePart has no effect although it is 1, and
  // the record goes into the list.
  struct Case { float version; bool single; } cases[] = {
      {1.0f, false}, {1.2f, false}, {1.49f, false}, {1.5f, true}, {2.0f, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.version);
    const uint32_t e = Read(page, k.version);
    EXPECT_EQ(L(e).name_id, 3u);
    if (k.single) {
      EXPECT_EQ(Records(e), 0u) << "a single part keeps no records";
      EXPECT_EQ(ui::ElementKeyIndex(e), ui::kElementKeyIndexNone);
    } else {
      EXPECT_EQ(Records(e), 1u);
    }
  }
}

TEST_F(MarkupReadElementTest, ElementsOutOfOrderAreNotFoundAndKeepTheirValues) {
  // Id is found by passing over Blend, and Hidden comes next. The search for Blend then starts
  // behind Hidden and finds nothing, so the draw mode keeps the value it was created with.
  const uint32_t e = Read("<Element><Blend>additive</Blend><Id>5</Id><Hidden>1</Hidden></Element>", 2.0f);
  EXPECT_EQ(L(e).name_id, 5u);
  EXPECT_EQ(L(e).state & ui::kElementVisible, 0);
  EXPECT_EQ(ui::ElementDrawMode(e), 0) << "the blend stood before the id";
}

TEST_F(MarkupReadElementTest, RecordsOfAKindWithoutPartsAreSkipped) {
  // Read is not used here, because the target has to be exchanged after the element is made and
  // before the page is read.
  GuestRef<ui::MarkupReader>(reader_).version = 2.0f;
  ASSERT_EQ(MarkupParseText(reader_ + uint32_t(offsetof(ui::MarkupReader, document)),
                            "<Element><Records><Record/><Record/></Records></Element>"),
            1u);
  const uint32_t e = ui::ElementCreateByKind(0, 0);
  elements_.push_back(e);
  // A target of the base class that answers a kind whose factory makes no part.
  ui::ElementCallSlot(L(e).target, ui::kTargetSlotDelete, 1u);
  const uint32_t target = ui::MallocThunk(sizeof(ui::ElementBasicTarget));
  ASSERT_NE(target, 0u);
  // The block comes raw from the allocator, so its fields are set by hand, among them the table
  // address that slot calls on the target go through.
  GuestRef<ui::ElementBasicTarget>(target) = {ui::g_element_basic_target_table.address(), 0u, {}, ui::kElementKindNone};
  L(e).target = target;
  ui::MarkupReadElement(reader_, e);
  EXPECT_EQ(Records(e), 0u);
}

TEST_F(MarkupReadElementTest, ARectangleHoldersSinglePartBecomesItsOwnPart) {
  // SetUp does not fill these tables, and they must be in place before the rectangle holder is
  // created.
  ui::ElementTargetTablesStaticInit();
  GuestRef<ui::MarkupReader>(reader_).version = 2.0f;
  ASSERT_EQ(MarkupParseText(reader_ + uint32_t(offsetof(ui::MarkupReader, document)),
                            "<Element><Id>4</Id><SinglePart>1</SinglePart><Records><Record><Left>-5</Left>"
                            "<Right>6</Right><Top>7</Top><Bottom>8</Bottom></Record></Records></Element>"),
            1u);
  const uint32_t e = ui::ElementCreateByKind(0, 0);
  elements_.push_back(e);
  // The old target is deleted now because the holder's address is about to overwrite the element's
  // pointer to it.
  ui::ElementCallSlot(L(e).target, ui::kTargetSlotDelete, 1u);
  const uint32_t holder = ui::ElementCreateRectTarget(0, 11);
  ASSERT_NE(holder, 0u);
  L(e).target = holder;
  ui::MarkupReadElement(reader_, e);
  EXPECT_EQ(L(e).name_id, 4u);
  EXPECT_EQ(Records(e), 0u);
  // The record's edges land in the part inside the holder itself, not in one made for the list, so
  // they are checked there.
  const ui::ElementRect16& r = GuestRef<ui::ElementRectPartHolder>(holder).part.rect;
  EXPECT_EQ(r.left, -5);
  EXPECT_EQ(r.right, 6);
  EXPECT_EQ(r.top, 7);
  EXPECT_EQ(r.bottom, 8);
}

}  // namespace
}  // namespace tarn::test
