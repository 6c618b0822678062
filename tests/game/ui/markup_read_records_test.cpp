// The markup reader's keyed records, controls and texts: records in key order with their key's
// low 12 bits and their ease, objects the factory does not make skipped under a huge count, the
// control's neighbours as ids or name keys on both sides of the threshold, its preferred bit and
// its handlers (one reference each on the stack), the check box read as a control, and the text's
// font in both forms with the unresolved count, its alignment, flags and text; the text link's
// text, reference in both forms, named kind by name or flag, and named reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_check_box.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_document.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_name_key.h"
#include "game/ui/element_node.h"
#include "game/ui/element_object_lists.h"
#include "game/ui/element_targets.h"
#include "game/ui/element_text.h"
#include "game/ui/element_text_behavior.h"
#include "game/ui/element_framework.h"
#include "game/ui/markup/markup_read.h"
#include "game/ui/markup/markup_reader.h"
#include "tests/game/ui/markup_fixture.h"

namespace tarn::test {
namespace {

using core::GuestRef;
using orvix::be;

// Drives the markup reader's accept methods over short pages and checks the fields they leave in
// guest memory. A case makes a guest object and passes it to Read, which records it for deletion,
// parses the page into the document inside the one shared reader, then calls the object's accept
// slot with that reader. SetUp fills the class tables before the first object is made. The
// reader's context and unresolved count outlast a read, so the cases that depend on them set them
// first. Guest objects are held as 32-bit addresses and seen through GuestRef.
std::u16string WideOf(uint32_t string) {
  const ui::ElementWideString& s = GuestRef<ui::ElementWideString>(string);
  // Short text lies in the string object's own bytes, and the text field holds an address once the
  // capacity passes the in-place limit. Capacity decides, not length: a grown string that was cut
  // short again still uses its separate buffer.
  const uint32_t at = s.capacity > ui::kWideStringInPlaceCapacity ? uint32_t(s.text) : string;
  std::u16string out;
  for (uint32_t i = 0; i < s.length; ++i) out.push_back(char16_t(GuestRef<be<uint16_t>>(at + 2 * i).get()));
  return out;
}

class MarkupReadRecordsTest : public MarkupTest {
 protected:
  void SetUp() override {
    MarkupTest::SetUp();
    // A fatal failure in the base SetUp returns from that call alone; going on would use guest
    // memory that was not prepared.
    if (HasFatalFailure()) return;
    ui::ElementNodeTablesStaticInit();
    ui::ElementNodeTypeTablesStaticInit();
    ui::ElementControlTablesStaticInit();
    ui::ElementCheckBoxTablesStaticInit();
    ui::ElementTablesStaticInit();
    ui::ElementPartTablesStaticInit();
    ui::ElementCreateTablesStaticInit();
    ui::ElementTargetTablesStaticInit();
    ui::ElementTextTablesStaticInit();
    ui::ElementObjectListsTablesStaticInit();
    ui::ElementNameTableStaticInit();
    name_ = MarkupGuestText("records.xml");
    reader_ = ui::MarkupReaderCreate(0, 0, name_, 0);
    ASSERT_NE(reader_, 0u);
  }
  // Runs even after SetUp failed part way, hence the tests against 0. Objects go before the
  // reader, and the base fixture is torn down last.
  void TearDown() override {
    // Slot 0 is the deleting destructor; the argument 1 asks it to free the memory too.
    for (uint32_t o : objects_) ui::ElementCallSlot(o, 0, 1u);
    if (reader_ != 0) ui::ElementCallSlot(reader_, ui::kVisitorSlotDelete, 1u);
    if (name_ != 0) orvix::console::GuestOperatorDelete(name_);
    MarkupTest::TearDown();
  }
  ui::MarkupReader& R() { return GuestRef<ui::MarkupReader>(reader_); }
  // Takes over the object, so a caller must not delete it or read it twice. Texts and text links
  // pass kTargetSlotAccept in place of the default slot. The version is stored before the accept
  // call, which chooses by it how neighbours are read.
  uint32_t Read(uint32_t object, const std::string& page, float version = 2.0f, uint32_t slot = ui::kClassSlotAccept) {
    objects_.push_back(object);
    R().version = version;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // the accept call follows even when the parse fails.
    EXPECT_EQ(MarkupParseText(reader_ + uint32_t(offsetof(ui::MarkupReader, document)), page), 1u) << page;
    ui::ElementCallSlot<uint32_t>(object, slot, reader_);
    return object;
  }
  // Gives raw guest memory to the constructor, whose result is the object's address. The caller
  // passes it on to Read, which sees to its deletion.
  uint32_t Text() {
    const uint32_t text = ui::MallocThunk(sizeof(ui::ElementText));
    EXPECT_NE(text, 0u);
    return ui::ElementTextCtor(text);
  }
  uint32_t name_ = 0, reader_ = 0;
  std::vector<uint32_t> objects_;
};

TEST_F(MarkupReadRecordsTest, RecordsGoInKeyOrderWithTheKeysLow12BitsAndTheirEase) {
  const uint32_t e = Read(ui::ElementCreateByKind(0, 0),
                          "<Element><Records><Count>3</Count>"
                          "<Record><Key>30</Key><Ease>EaseIn</Ease></Record>"
                          "<Record><Key>10</Key></Record>"
                          "<Record><Ease>linear</Ease><Key>4116</Key><Ease>none such</Ease>"
                          "<Items><Count>1073741823</Count><Show/><Hide/></Items></Record>"
                          "</Records></Element>");
  // The vector holds 4-byte guest addresses, so its byte span is divided by 4. The count is
  // asserted because the loop below reads three entries.
  const ui::ElementPtrVector& v = GuestRef<ui::ElementPtrVector>(GuestRef<ui::ElementChildLink>(e).entries);
  ASSERT_EQ((v.end - v.begin) / 4, 3u);
  // The page gives the keys as 30, 10, 4116. The last is 4096 + 20, so its low 12 bits are 20 and
  // it sorts between the others. A record without an ease gets 0, EaseIn gets 1, and the unknown
  // name "none such" gets 15.
  struct Want { uint32_t key, ease; } want[] = {{10, 0}, {20, 15}, {30, 1}};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ui::ElementChildEntry& r = GuestRef<ui::ElementChildEntry>(GuestRef<be<uint32_t>>(v.begin + 4 * i));
    // The key fills the top 12 bits of the word and the ease the 4 bits below: key 20 with ease 15
    // makes the upper half 0x014F.
    EXPECT_EQ(r.key_word >> 20, want[i].key);
    EXPECT_EQ((r.key_word >> 16) & 0xF, want[i].ease) << "the ease before the key is passed by the key's search";
    // An address of 0 has no vector behind it to read.
    if (r.actions == 0u) continue;
    const ui::ElementPtrVector& children = GuestRef<ui::ElementPtrVector>(r.actions);
    EXPECT_EQ(children.end, children.begin) << "objects no factory makes are skipped";
    // The page claims 1073741823 items, which at 4 bytes each would be 4294967292 bytes, just
    // under the 32-bit range. Room must follow the two children really there, 2 x 4 = 8 bytes.
    EXPECT_LE(children.storage_end - children.begin, 8u) << "room for the two children present at most";
  }
}

TEST_F(MarkupReadRecordsTest, NeighboursAreIdsFromThresholdDAndNameKeysBelowIt) {
  const std::string page =
      "<C><Id>5</Id><Neighbours><Up>12</Up><Left>x</Left><Right>34</Right></Neighbours>"
      "<Preferred>3</Preferred></C>";
  // At 2.2 the texts are numbers, and the "x" of Left reads as 0. At 2.19 even "12" and "34" are
  // hashed as names. Index 1 has no element on the page, so it must still hold the 7 stored before
  // the read.
  struct Case { float version; uint32_t ids[4]; } cases[] = {
      {2.2f, {12, 7, 0, 34}},
      {2.19f, {ui::ElementNameKey("12"), 7, ui::ElementNameKey("x"), ui::ElementNameKey("34")}},
  };
  for (const Case& k : cases) {
    for (const uint32_t kind : {2u, 3u}) {  // the check box reads as a control
      SCOPED_TRACE(testing::Message() << k.version << " kind " << kind);
      const uint32_t c = ui::ElementCreateByKind(0, kind);
      ASSERT_NE(c, 0u);
      GuestRef<ui::ElementControl>(c).link_ids[1] = 7;
      Read(c, page, k.version);
      const ui::ElementControl& control = GuestRef<ui::ElementControl>(c);
      EXPECT_EQ(control.base.name_id, 5u) << "the element's own reading first";
      for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(control.link_ids[i], k.ids[i]) << i;
      for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(control.neighbours[i], 0u) << "the pointers wait for the resolution";
      // The page says 3, so a value other than 1 sets the bit too.
      EXPECT_NE(control.base.flags & ui::kControlPreferred, 0);
    }
  }
}

TEST_F(MarkupReadRecordsTest, HandlersOfTheListKindArePushedWithOneReferenceOthersSkipped) {
  // Handlers has four children, of which the two named actions become handlers, the second of them
  // empty. The names none and mystery add nothing to the stack.
  const uint32_t c = Read(ui::ElementCreateByKind(0, 2),
                          "<C><Preferred>0</Preferred><Handlers>"
                          "<actions><onEvent3><Items><Count>9</Count><Show/></Items></onEvent3><bogus/>"
                          "<onEvent11/></actions>"
                          "<none/><mystery/><actions/></Handlers></C>");
  const ui::ElementControl& control = GuestRef<ui::ElementControl>(c);
  EXPECT_EQ(control.base.flags & ui::kControlPreferred, 0);
  ASSERT_EQ(ui::ElementHandlerStackCount(c), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t handler = GuestRef<be<uint32_t>>(control.handlers.begin + 4 * i);
    // A count of 1 means that the stack is the sole holder. A creation reference left over after
    // the push would make it 2, and the handler would outlive its control.
    EXPECT_EQ(GuestRef<ui::ElementHandler>(handler).count, 1u);
    for (uint32_t category = 0; category < ui::kObjectListCategories; ++category) {
      // The lists stay empty although the page claims 9 items, since its one item, Show, is not
      // made by the factory; the unknown event name adds nothing either.
      EXPECT_EQ(ui::ElementObjectListsCount(handler, category), 0u) << category;
    }
  }
}

TEST_F(MarkupReadRecordsTest, AFontReferenceResolvesInTheContextOrCountsAsUnresolved) {
  const uint32_t page_name = MarkupGuestText("Main");
  const uint32_t page = ui::ElementDocumentCreate(page_name);
  orvix::console::GuestOperatorDelete(page_name);
  ASSERT_NE(page, 0u);
  const uint32_t font = ui::MallocThunk(sizeof(ui::ElementKind6Target));
  ui::ElementKind6TargetCtor(font);
  ASSERT_TRUE(ui::ElementDocumentRegisterName(page, "Title", font));
  // Set once for the whole table, as Read leaves the context alone.
  R().context = page;
  // The owner matches without regard to case, and a missing owner means the context itself. A
  // failed FontRef is counted, a failed Font is not. In the last row both forms are present: the
  // reference fails and counts, and the Font that could be found does not replace it.
  struct Case { std::string page; bool found; uint32_t unresolved; } cases[] = {
      {"<T><FontRef><Name>Title</Name><Owner>MAIN</Owner></FontRef></T>", true, 0},
      {"<T><FontRef><Name>Title</Name></FontRef></T>", true, 0},
      {"<T><FontRef><Name>Title</Name><Owner>Other</Owner></FontRef></T>", false, 1},
      {"<T><FontRef><Name>Body</Name></FontRef></T>", false, 1},
      {"<T><Font>Title</Font></T>", true, 0},
      {"<T><Font>Body</Font></T>", false, 0},
      {"<T><FontRef><Name>Body</Name></FontRef><Font>Title</Font></T>", false, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.page);
    // The reader is shared by the rows and its count adds up, so an earlier failure would show in
    // this row.
    R().unresolved_count = 0;
    const uint32_t text = Text();
    // A value that is neither 0 nor the font, so that a failed lookup is seen to store 0 and not
    // merely to leave the field alone.
    GuestRef<ui::ElementText>(text).font = 0xDEAD0;
    Read(text, k.page, 2.0f, ui::kTargetSlotAccept);
    EXPECT_EQ(GuestRef<ui::ElementText>(text).font, k.found ? font : 0u);
    EXPECT_EQ(R().unresolved_count, k.unresolved);
  }
  // The reader lives on until TearDown, so it must let go of the page before the page is deleted.
  R().context = 0;
  ui::ElementDocumentDeletingDtor(page, 1);
}

TEST_F(MarkupReadRecordsTest, TheTextsAlignmentFlagsAndCharacters) {
  // Bit 0x20 starts set in the first row and ends clear, so reading can clear a flag as well as
  // set one. The last row goes from 0x01 to 0x49: its two elements add 0x48 and the bit they do
  // not name stays. The byte 0xE9 becomes the one character U+00E9, so text is widened byte by
  // byte and not decoded as UTF-8.
  struct Case { std::string page; uint8_t flags_before, flags; uint32_t align; std::u16string text; } cases[] = {
      {"<T><Align>right</Align><Clipped>1</Clipped><Shadow>0</Shadow><Fit>2</Fit><Shrink>0</Shrink>"
       "<SingleLine>1</SingleLine><Text>a\xE9</Text></T>",
       0x21, 0x93, 2, u"a\u00E9"},
      {"<T><Align>middle</Align><Shrink>1</Shrink><Markup>1</Markup><Text></Text></T>", 0x00, 0x14, 7, u""},
      {"<T><Outline>1</Outline><Ellipsis>1</Ellipsis></T>", 0x01, 0x49, 0, u""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.page);
    const uint32_t text = Text();
    GuestRef<ui::ElementText>(text).flags = k.flags_before;
    GuestRef<ui::ElementText>(text).align_word = 0x1234;
    Read(text, k.page, 2.0f, ui::kTargetSlotAccept);
    const ui::ElementText& t = GuestRef<ui::ElementText>(text);
    EXPECT_EQ(t.flags, k.flags);
    // The alignment is the top 3 bits and the rest of the word must survive: right is 2, giving
    // 0x40001234, and middle is 7, giving 0xE0001234.
    EXPECT_EQ(t.align_word, 0x1234u | k.align << 29);
    EXPECT_EQ(WideOf(text + uint32_t(offsetof(ui::ElementText, text))), k.text);
  }
}

TEST_F(MarkupReadRecordsTest, TextLinksTheirTextTargetKindAndNamedReference) {
  ui::ElementTextBehaviorTablesStaticInit();
  ui::ElementNamedTablesStaticInit();
  const uint32_t page_name = MarkupGuestText("Main");
  const uint32_t page = ui::ElementDocumentCreate(page_name);
  orvix::console::GuestOperatorDelete(page_name);
  ASSERT_NE(page, 0u);
  // The object the short form finds by its name's key: a node of the page.
  const uint32_t object = ui::MallocThunk(sizeof(ui::ElementNode));
  ui::ElementNodeCtor(object);
  GuestRef<ui::ElementNode>(object).name_id = ui::ElementNameKey("Logo");
  ASSERT_TRUE(ui::ElementDocumentAddPage(page, object));
  R().context = page;
  // Tells a field that was never written from one set to 0 by a failed lookup.
  constexpr uint32_t kUntouched = 0xBEEF0;
  // Expects the handler that the constructor chose to be still in place.
  constexpr int32_t kNoKind = -1;
  // Global alone picks kind 2 for 1 and kind 0 for 0. An unknown NamedKind keeps the constructor's
  // handler even beside a Global of 1. The short Target form stores 0 on failure without counting,
  // while the long Reference form also adds to the unresolved count.
  struct Case {
    std::string page;
    std::u16string text;
    uint32_t target;  // kUntouched, 0 or 1 for the object
    uint32_t unresolved;
    int32_t kind;
    std::string owner;
  } cases[] = {
      {"<L><Caption>Hi</Caption><Target>Logo</Target><Global>1</Global></L>", u"Hi", 1, 0, 2, ""},
      {"<L><Target>Nothing</Target><Global>0</Global></L>", u"", 0, 0, 0, ""},
      {"<L><Reference><Target>7</Target><Owner>Other</Owner></Reference></L>", u"", 0, 1, kNoKind, ""},
      {"<L><NamedKind>NoSuchKind</NamedKind><Global>1</Global></L>", u"", kUntouched, 0, kNoKind, ""},
      {"<L><Content><Owner>Other</Owner><Number>9</Number></Content></L>", u"", kUntouched, 0, kNoKind, "Other"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.page);
    R().unresolved_count = 0;
    const uint32_t link = ui::MallocThunk(sizeof(ui::ElementTextBehavior));
    ASSERT_NE(link, 0u);
    ui::ElementTextBehaviorCtor(link);
    GuestRef<ui::ElementTextBehavior>(link).default_value = kUntouched;
    // Taken before the read, which may replace it.
    const uint32_t handler = GuestRef<ui::ElementTextBehavior>(link).named.handler;
    Read(link, k.page, 2.0f, ui::kTargetSlotAccept);
    const ui::ElementTextBehavior& t = GuestRef<ui::ElementTextBehavior>(link);
    EXPECT_EQ(WideOf(link + uint32_t(offsetof(ui::ElementTextBehavior, default_text))), k.text);
    // The 1 in the table is a marker for the object's address; 0 and kUntouched are compared as
    // they stand.
    EXPECT_EQ(t.default_value.get(), k.target == 1 ? object : k.target);
    EXPECT_EQ(R().unresolved_count, k.unresolved);
    EXPECT_EQ(t.named.handler.get(),
              k.kind == kNoKind ? handler : ui::ElementObjectRegistryAt(*ui::g_element_object_registry, uint32_t(k.kind)));
    // The name holder is followed just for the row whose page has a Content element; there Number
    // becomes the holder's key.
    if (!k.owner.empty()) {
      EXPECT_EQ(ui::ElementNarrowStringText(t.named.name + uint32_t(offsetof(ui::ElementNameHolder, text))), k.owner);
      EXPECT_EQ(GuestRef<ui::ElementNameHolder>(t.named.name).key.get(), 9u);
    }
  }
  R().context = 0;
  ui::ElementDocumentDeletingDtor(page, 1);
}

}  // namespace
}  // namespace tarn::test
