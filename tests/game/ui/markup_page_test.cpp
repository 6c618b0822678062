// Whole markup pages (tools/ui_markup/page_*.xml and small pages of the cases) loaded by the markup
// reader, read by the page reading and resolved: the page's objects, named objects in key order,
// entries of both forms, nodes, mark, selection and unresolved count; counts, kinds, node types,
// entry values and names that a hostile page gets wrong are skipped and logged with the file name.
// The part holder's and the named reference's reading and their resolution are checked on their
// own records.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_document.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_link_resolver.h"
#include "game/ui/element_name_key.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_named.h"
#include "game/ui/element_range.h"
#include "game/ui/element_records.h"
#include "game/ui/element_text.h"
#include "game/ui/element_text_behavior.h"
#include "game/ui/element_text_entry.h"
#include "game/ui/markup/markup_read.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/ui/fuzz/markup_page_input.h"
#include "tests/support/element_tree.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/log_capture.h"
#include "tests/support/source_root.h"

namespace tarn::test {
// Each case hands a page's markup to Read, which loads it through the shared document world and
// keeps the record until TearDown; the case then follows guest addresses from the page into its
// objects, entries, nodes and links. The sample pages and the checks belong together, because
// nodes and links are picked by their position in the page. The second fixture loads one small
// page and then reuses its reader to feed single records, setting the version by hand. In both,
// the records are released before the world, and the counts of live objects are compared with zero
// last.
DocumentRoutines TestDocumentRoutines();
TARN_GUEST_FUNCTION(TestMarkupPageAccept);
TARN_GUEST_FUNCTION(TestMarkupResourceRead);
TARN_GUEST_FUNCTION(TestFileSize);
TARN_GUEST_FUNCTION(TestMarkupCreateResource);
}  // namespace tarn::test

namespace tarn::ui {
namespace {

using core::GuestRef;

// A file that cannot be opened gives an empty string and no failure here, so a mistyped sample
// name shows only in the checks that follow.
std::string SamplePage(const std::string& name) {
  std::ifstream in(std::string(ORVIX_SOURCE_ROOT) + "/tools/ui_markup/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

uint32_t CountOf(const ElementPtrVector& v) { return (v.end - v.begin) / 4; }
// The vector holds 4-byte big-endian guest addresses: with begin at 0x100, index 2 reads the word
// at 0x108. The index is not compared with end, which is why the cases assert the count before
// they read an element.
uint32_t WordAt(const ElementPtrVector& v, uint32_t i) { return GuestRef<be<uint32_t>>(v.begin + 4 * i); }

// Owns the document world and each page record read in a case. The records depend on the world
// they were read in, so the world has to outlive their release.
class MarkupPageTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    test::MarkupPageStaticInit();
    // The live counts and the file table are reached through functions and outlast a single case,
    // so they are cleared here; otherwise one case's leftovers would be charged to the next.
    test::DocumentLive() = {};
    test::DocumentFiles().clear();
    routines_ = test::MarkupPageRoutines(test::TestDocumentRoutines());
    world_ = std::make_unique<test::DocumentWorld>(routines_);
  }
  void TearDown() override {
    // The order matters: the pages are released while their world exists, then the world goes, and
    // only then are the counts read. Counting earlier would report objects that are still rightly
    // held.
    for (const auto& r : reads_) test::MarkupPageRelease(r);
    world_.reset();
    EXPECT_EQ(test::DocumentLive().files, 0) << "every file reader made was released";
    EXPECT_EQ(test::DocumentLive().pages, 0) << "every object made was destroyed";
    EXPECT_EQ(test::DocumentLive().resources, 0) << "every resource made was destroyed";
    ElementTreeTest::TearDown();
  }
  // The reference points into reads_, and a further Read may reallocate that vector and leave it
  // dangling. A case that reads several pages must finish with one before reading the next, or
  // copy out the addresses it needs.
  const test::MarkupPageRead& Read(const std::string& name, const std::string& text) {
    reads_.push_back(test::MarkupPageReadFile(*world_, name, text));
    EXPECT_NE(reads_.back().loaded, 0u) << name;
    return reads_.back();
  }
  static std::string ResourceName(uint32_t resource) { return GuestRef<test::TestResource>(resource).name; }
  static const test::TestResource& Resource(uint32_t resource) { return GuestRef<test::TestResource>(resource); }
  // The page's name map's keys and objects, in their order.
  static std::vector<std::pair<std::string, uint32_t>> NameMap(uint32_t page) {
    // The entries stand in the index by value, so the walk steps by the entry's size, not by 4. A
    // name that cannot be read becomes an empty string, and the order is kept as found so that the
    // cases can check the sorting.
    std::vector<std::pair<std::string, uint32_t>> out;
    const ElementPtrVector& v = GuestRef<ElementDocument>(page).name_index;
    for (uint32_t at = v.begin; at < v.end; at += sizeof(ElementNameIndexEntry)) {
      const ElementNameIndexEntry& e = GuestRef<ElementNameIndexEntry>(at);
      out.emplace_back(orvix::console::ReadGuestText(e.name).value_or(""), uint32_t(e.object));
    }
    return out;
  }

  test::DocumentRoutines routines_{};
  std::unique_ptr<test::DocumentWorld> world_;
  std::vector<test::MarkupPageRead> reads_;
};

TEST_F(MarkupPageTest, EveryPageSeedAndEveryCutOfItReadsAndIsDestroyedWhole) {
  // The fixture's world is dropped before the replays, which get the routines alone. TearDown then
  // has no records to release and resets an empty pointer, but still checks that the live counts
  // came back to zero.
  world_.reset();
  const test::DocumentRoutines routines = routines_;
  // The lower bound keeps the case from passing when the seed folder is missing or nearly empty.
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("markup_page_fuzz", 200, 11, [&](const uint8_t* data, size_t size) {
              test::MarkupPageFuzzRun(routines, data, size);
            }),
            3u);
}

TEST_F(MarkupPageTest, TheWholeSamplePageFillsEveryBlockOfThePage) {
  const auto& r = Read("page_whole.xml", SamplePage("page_whole.xml"));
  const ElementDocument& p = r.P();
  EXPECT_EQ(ElementDocumentName(r.page), "menu");
  EXPECT_FLOAT_EQ(r.R().version, 2.5f);
  EXPECT_EQ(p.width, 640);
  // The stored bits are compared as a signed 16-bit number: 0xFE20 is 65056 unsigned and -480
  // signed.
  EXPECT_EQ(int16_t(p.height.get()), -480);
  ASSERT_EQ(CountOf(p.pages), 2u);
  EXPECT_EQ(GuestRef<test::TestPage>(WordAt(p.pages, 0)).name_hash, ElementNameKey("start"));
  EXPECT_EQ(GuestRef<test::TestPage>(WordAt(p.pages, 1)).name_hash, ElementNameKey("options"));
  EXPECT_EQ(p.current_page, WordAt(p.pages, 1)) << "the selection names the second object";

  const auto names = NameMap(r.page);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].first, "back") << "the named objects stand in key order";
  EXPECT_EQ(names[1].first, "logo");
  EXPECT_EQ(ResourceName(names[0].second), "back.tex");
  EXPECT_EQ(Resource(names[0].second).value, 9u);
  EXPECT_EQ(Resource(names[1].second).value, 7u);
  EXPECT_EQ(Resource(names[1].second).reads, 1u);

  ASSERT_EQ(CountOf(p.shared), 2u);
  const uint32_t glow = WordAt(p.shared, 0), second = WordAt(p.shared, 1);
  EXPECT_EQ(ResourceName(glow), "glow");
  EXPECT_EQ(Resource(glow).words, 3u) << "every value grandchild adds one value, the others none";
  EXPECT_EQ(Resource(glow).reads, 1u) << "an entry of the newer form reads itself";
  EXPECT_EQ(ResourceName(second), "") << "an entry without a name does not take the one before it";
  EXPECT_EQ(Resource(second).words, 1u);
  EXPECT_EQ(Resource(glow).count, 2u) << "the page's reference and the cache's";

  ASSERT_EQ(CountOf(p.nodes), 5u);
  // The sample lists one node of each type in ascending order, so the index doubles as the
  // expected type. A node inserted in the middle of the sample would shift the later checks as
  // well.
  for (uint32_t type = 0; type < 5; ++type) {
    EXPECT_EQ(ElementCallSlot<uint32_t>(WordAt(p.nodes, type), kNodeSlotType), type) << "node " << type;
  }
  const ElementPtrVector& children = GuestRef<ElementNode>(WordAt(p.nodes, 1)).links;
  ASSERT_EQ(CountOf(children), 2u);
  const ElementChildLink& text = GuestRef<ElementChildLink>(WordAt(children, 0));
  EXPECT_EQ(text.name_id, 11u);
  ASSERT_NE(text.entries, 0u);
  const ElementPtrVector& records = GuestRef<ElementPtrVector>(text.entries);
  ASSERT_EQ(CountOf(records), 2u);
  // The key word is not compared directly; ElementKeyFrame takes the frame number out of it, and
  // the frames 10 and 30 must come out ascending.
  EXPECT_EQ(ElementKeyFrame(GuestRef<ElementChildEntry>(WordAt(records, 0)).key_word), 10) << "records in key order";
  EXPECT_EQ(ElementKeyFrame(GuestRef<ElementChildEntry>(WordAt(records, 1)).key_word), 30);
  // The box part lies several steps down: the link's entries field is the address of a vector, its
  // first word is the address of a record, and that record's drawable is the part.
  const ElementChildLink& box = GuestRef<ElementChildLink>(WordAt(children, 1));
  ASSERT_NE(box.entries, 0u);
  ASSERT_EQ(CountOf(GuestRef<ElementPtrVector>(box.entries)), 1u);
  const ElementBoxPart& part =
      GuestRef<ElementBoxPart>(GuestRef<ElementChildEntry>(WordAt(GuestRef<ElementPtrVector>(box.entries), 0)).drawable);
  EXPECT_EQ(part.rect.left, -4);
  EXPECT_FLOAT_EQ(part.angle, 2.5f);
  // The four bytes all differ, so a swapped pair of colour components would change the word.
  EXPECT_EQ(part.fill_colour, 0x04030201u);
  EXPECT_EQ(GuestRef<ElementNodePair16>(WordAt(p.nodes, 4)).first, -10);
  EXPECT_EQ(GuestRef<ElementNodePair16>(WordAt(p.nodes, 4)).second, 20);
  EXPECT_EQ(r.R().marked_child, WordAt(p.nodes, 2));
  EXPECT_EQ(r.R().unresolved_count, 0u);
  // A depth of 0 shows that the reading climbed out of each block it entered, leaving the cursor
  // at the root's level.
  EXPECT_EQ(GuestRef<MarkupDocument>(r.reader + uint32_t(offsetof(MarkupReader, document))).depth, 0u);
}

// The two thresholds treat their own value differently. The mark is read from kThresholdG on, that
// version included, while entries become records only above kThresholdH, so a page at exactly
// kThresholdH still has the older form.
TEST_F(MarkupPageTest, EntriesAndTheMarkFollowTheirVersionThresholds) {
  struct Case {
    float version;
    bool newer;   // entries are records (else their texts are names)
    bool marked;  // the mark is read
  } cases[] = {
      {MarkupVersions::kThresholdG - 0.1f, false, false},
      {MarkupVersions::kThresholdG, false, true},
      {MarkupVersions::kThresholdH, false, true},
      {MarkupVersions::kThresholdH + 0.1f, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.version);
    // std::to_string writes six decimals. The cases that sit exactly on a threshold rely on that
    // text scanning back to the same float, so a threshold that needs more digits could land on
    // the wrong side.
    const std::string text = "<Page><Version>" + std::to_string(k.version) +
                             "</Version><Entries><texture><Name>a</Name></texture></Entries><Nodes><node><Id>5</Id></node>"
                             "</Nodes><Mark>5</Mark></Page>";
    // The number of pages read so far makes the file names distinct, from v0.xml to v3.xml.
    const auto& r = Read("v" + std::to_string(reads_.size()) + ".xml", text);
    ASSERT_EQ(CountOf(r.P().shared), 1u);
    // In the older form the name would be the texture element's own text. Here it has only a Name
    // child, so the entry comes out unnamed and its read count stays 0.
    EXPECT_EQ(ResourceName(WordAt(r.P().shared, 0)), k.newer ? "a" : "");
    EXPECT_EQ(Resource(WordAt(r.P().shared, 0)).reads, k.newer ? 1u : 0u);
    EXPECT_EQ(CountOf(r.P().nodes), 1u);
    // The mark's 5 matches the Id of the page's single node, so a null marked child can only mean
    // that the mark was not read.
    EXPECT_EQ(r.R().marked_child != 0u, k.marked);
  }
}

TEST_F(MarkupPageTest, OnlyNameAndVersionGiveAnEmptyPage) {
  const auto& r = Read("bare.xml", "<Page><Name>bare</Name><Version>x</Version></Page>");
  EXPECT_EQ(ElementDocumentName(r.page), "bare");
  EXPECT_FLOAT_EQ(r.R().version, kMarkupVersionDefault) << "a version that does not scan keeps the version";
  EXPECT_EQ(CountOf(r.P().pages) + CountOf(r.P().nodes) + CountOf(r.P().shared), 0u);
  EXPECT_EQ(r.R().marked_child, 0u);
  EXPECT_EQ(r.P().current_page, 0u);
  const auto& older = Read("page_older_entries.xml", SamplePage("page_older_entries.xml"));
  ASSERT_EQ(CountOf(older.P().shared), 2u);
  EXPECT_EQ(ResourceName(WordAt(older.P().shared, 1)), "shade") << "the older form's child texts are names";
  EXPECT_EQ(older.P().current_page, 0u) << "a selection that names no object selects none";
}

TEST_F(MarkupPageTest, AHostilePageIsReadWithItsFaultsSkippedAndLogged) {
  // The capture has to exist before the page is read, since the messages are logged during the
  // reading.
  orvix::test::LogCapture log;
  const auto& r = Read("page_hostile.xml", SamplePage("page_hostile.xml"));
  const ElementDocument& p = r.P();
  ASSERT_EQ(CountOf(p.pages), 1u);
  // This measures reserved room, not the number of elements: storage_end minus begin, in 4-byte
  // words. The count claimed by the page must not drive the allocation.
  EXPECT_LE((p.pages.storage_end - p.pages.begin) / 4, 1u) << "a huge count reserves only the objects present";
  EXPECT_TRUE(NameMap(r.page).empty());
  EXPECT_EQ(log.Count("Markup page page_hostile.xml: a named object of a kind nothing makes"), 2u);
  EXPECT_EQ(log.Count("Markup page page_hostile.xml: a named object without a key of its own"), 1u);
  ASSERT_EQ(CountOf(p.shared), 2u);
  EXPECT_EQ(Resource(WordAt(p.shared, 0)).words, kMarkupEntryValues) << "values past the scratch's room are ignored";
  EXPECT_EQ(log.Count("an entry value past the entry's room"), 1u);
  EXPECT_EQ(log.Count("the end of a long entry name (0xcb)"), 1u);
  // Each character kept must be an N from the page's long name, so a stray byte after the cut
  // would show. The length itself is not compared.
  EXPECT_EQ(std::string(Resource(WordAt(p.shared, 0)).name).find_first_not_of('N'), std::string::npos);
  EXPECT_EQ(ResourceName(WordAt(p.shared, 1)), "");
  ASSERT_EQ(CountOf(p.nodes), 1u) << "a node of no type is skipped";
  EXPECT_EQ(log.Count("Markup page page_hostile.xml: a node of a type nothing makes (0xffffffff)"), 1u);
}

TEST_F(MarkupPageTest, ThePagesNamedReferencesResolveAndTheirNamesAreReleased) {
  const auto& r = Read("page_links.xml", SamplePage("page_links.xml"));
  const ElementDocument& p = r.P();
  ASSERT_EQ(CountOf(p.nodes), 3u);
  const uint32_t seven = WordAt(p.nodes, 0), eight = WordAt(p.nodes, 1), nine = WordAt(p.nodes, 2);
  const ElementPtrVector& children = GuestRef<ElementNode>(nine).links;
  ASSERT_EQ(CountOf(children), 5u);
  // The index decides which type the target is read as: 0 and 1 are text entries, 2 a range, 3 a
  // text and 4 a list box. The order of the links in the sample must therefore stay as it is.
  const auto target = [&](uint32_t i) { return uint32_t(GuestRef<ElementChildLink>(WordAt(children, i)).target); };
  const ElementTextEntryBehavior& entry = GuestRef<ElementTextEntryBehavior>(target(0));
  EXPECT_EQ(entry.text_node.target, seven);
  EXPECT_EQ(entry.caret_node.target, eight) << "an owner in another letter case is the page";
  // Both nodes are looked at because only the caret's may lose its active flag; the text node,
  // resolved by the same entry, has to keep it.
  EXPECT_EQ(GuestRef<ElementNode>(eight).flags & ElementNodeFlags::kActive, 0) << "the resolved caret starts hidden";
  EXPECT_NE(GuestRef<ElementNode>(seven).flags & ElementNodeFlags::kActive, 0);
  EXPECT_EQ(entry.text_node.name, 0u);
  EXPECT_EQ(entry.caret_node.name, 0u);
  const ElementTextEntryBehavior& lost = GuestRef<ElementTextEntryBehavior>(target(1));
  EXPECT_EQ(lost.caret_node.target, 0u) << "a page not loaded leaves no caret to hide";
  EXPECT_EQ(lost.caret_node.owner, 0u);
  EXPECT_EQ(lost.text_node.owner, 0u) << "a text node never read names nothing and is not counted";
  const ElementRange& bar = GuestRef<ElementRange>(target(2));
  // Node seven is bound twice and node nine is the very node that holds this link, so neither a
  // repeated target nor a containing one is refused. The list must have at least kRangeParts
  // elements for the loop below.
  const uint32_t parts[] = {seven, eight, nine, seven};
  for (uint32_t i = 0; i < kRangeParts; ++i) {
    EXPECT_EQ(bar.bindings[i].target, parts[i]) << "part " << i;
    EXPECT_EQ(bar.bindings[i].name, 0u);
  }
  const ElementListBox& list = GuestRef<ElementListBox>(target(4));
  EXPECT_EQ(list.rows_template.target, seven);
  EXPECT_EQ(list.header_template.target, 0u);
  EXPECT_EQ(list.footer_template.target, eight);
  EXPECT_EQ(list.rows_template.name, 0u);
  EXPECT_EQ(list.header_template.name, 0u) << "a template never read has its name released too";
  EXPECT_EQ(r.R().unresolved_count, 1u) << "only the caret of the page not loaded";

  // The caption's font is the page's named object and stays; a font of no page is dropped.
  ElementText& caption = GuestRef<ElementText>(target(3));
  ASSERT_EQ(NameMap(r.page).size(), 1u);
  EXPECT_EQ(caption.font, NameMap(r.page)[0].second);
  // The first resolution released the names, so a second run has nothing left to look up and must
  // neither fail nor clear the font already found.
  EXPECT_EQ(ElementLinkResolverRun(r.page, world_->list()), 0u) << "resolved names are not resolved again";
  // The address of the text entry is a valid record but not one of the page's named objects, so
  // the resolver clears the font and counts one failure.
  caption.font = target(0);
  EXPECT_EQ(ElementLinkResolverRun(r.page, world_->list()), 1u);
  EXPECT_EQ(caption.font, 0u);
}

// Each text link carries two separate references, one to an object and one to a node. The first
// link resolves both and the second loses both, which makes the count 2 for a single link.
TEST_F(MarkupPageTest, TextLinksResolveOrCountTheirReferenceAndTheirNamedNodeApart) {
  const auto& r = Read("page_text_links.xml", SamplePage("page_text_links.xml"));
  const ElementDocument& p = r.P();
  ASSERT_EQ(CountOf(p.nodes), 2u);
  ASSERT_EQ(CountOf(p.pages), 1u);
  const uint32_t seven = WordAt(p.nodes, 0);
  const ElementPtrVector& children = GuestRef<ElementNode>(WordAt(p.nodes, 1)).links;
  ASSERT_EQ(CountOf(children), 2u);
  const auto link = [&](uint32_t i) -> const ElementTextBehavior& {
    return GuestRef<ElementTextBehavior>(GuestRef<ElementChildLink>(WordAt(children, i)).target);
  };
  EXPECT_EQ(link(0).default_value, WordAt(p.pages, 0)) << "the short form finds the object by its name";
  EXPECT_EQ(link(0).named.target, seven);
  EXPECT_EQ(link(1).default_value, 0u);
  EXPECT_EQ(link(1).named.target, 0u);
  EXPECT_EQ(r.R().unresolved_count, 2u) << "the block reference and the named node of the page not loaded";
}

// The part holder and the named reference read against a page with two objects.
class MarkupLinkRecordTest : public MarkupPageTest {
 protected:
  void SetUp() override {
    MarkupPageTest::SetUp();
    if (HasFatalFailure()) return;
    // Object 0 is "one" and object 1 is "two", and the page's only node has no Id and answers to
    // id 0. The cases below rely on these positions. Only the address is kept from the record, so
    // later reads cannot invalidate it.
    page_ = Read("links.xml", "<Page><Name>links</Name><Version>2</Version><Objects><A><Name>one</Name></A>"
                              "<B><Name>two</Name></B></Objects><Nodes><node/></Nodes></Page>").page;
    reader_ = reads_.back().reader;
  }
  // The record reads the markup at the version.
  void ReadRecord(uint32_t record, const std::string& text, float version) {
    // The record is read on its own, without a page around it, so no Version element sets the
    // version and it is written straight into the reader. Clearing the count makes it hold this
    // record's failures only.
    GuestRef<MarkupReader>(reader_).version = version;
    GuestRef<MarkupReader>(reader_).unresolved_count = 0;
    // The parse replaces the text of the page already read, which is harmless to the page itself
    // but must come before the accept call. A failed assertion leaves only this helper, and the
    // calling case goes on with the record unread.
    ASSERT_EQ(test::MarkupParseText(reader_ + uint32_t(offsetof(MarkupReader, document)), text), 1u) << text;
    ElementCallSlot<uint32_t>(record, kClassSlotAccept, reader_);
  }
  uint32_t Object(uint32_t i) const { return WordAt(GuestRef<ElementDocument>(page_).pages, i); }
  uint32_t page_ = 0, reader_ = 0;
};

TEST_F(MarkupLinkRecordTest, APartHoldersReferenceCountsOnlyInTheBlockForm) {
  const uint32_t holder = orvix::console::GuestMalloc(sizeof(ElementPartHolder));
  ASSERT_NE(holder, 0u);
  ElementPartHolderCtor(holder);
  ElementPartHolder& h = GuestRef<ElementPartHolder>(holder);
  struct Case {
    const char* text;
    float version;
    uint32_t object;  // 1 + index of the object found, 0 none
    // The short form fails silently: "three" finds nothing and adds 0. The block form adds 1 each
    // time, whether the id is unknown, the owner is left out or the owner is not loaded.
    uint32_t unresolved;
    // The word text gives kind 1, and an unknown or absent kind gives 255. In modes, ModeA fills
    // the high four bits and ModeB the low four: tile and stretch give 2 and 1, so 0x21, while an
    // unknown ModeA gives F beside an absent ModeB's 0, so 0xF0.
    uint8_t kind, modes;
  } cases[] = {
      {"<H><Target>two</Target><LinkKind>text</LinkKind><ModeA>tile</ModeA><ModeB>stretch</ModeB></H>", 2.0f, 2, 0,
       1, 0x21},
      {"<H><Target>three</Target><LinkKind>nothing</LinkKind><ModeA>odd</ModeA></H>", 2.0f, 0, 0, 255, 0xF0},
      {"<H><Reference><Target>0</Target><Owner>LINKS</Owner></Reference></H>", 2.0f, 0, 1, 255, 0},
      {"<H><Reference><Target>1</Target></Reference></H>", 2.0f, 0, 1, 255, 0},
      {"<H><Reference><Target>5</Target><Owner>elsewhere</Owner></Reference></H>", 2.0f, 0, 1, 255, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    // A nonzero leftover is planted first, so a target of 0 afterwards proves that the reading
    // wrote it.
    h.target = 0x1234;
    ReadRecord(holder, k.text, k.version);
    EXPECT_EQ(h.target, k.object == 0 ? 0u : Object(k.object - 1));
    EXPECT_EQ(GuestRef<MarkupReader>(reader_).unresolved_count, k.unresolved);
    EXPECT_EQ(h.kind, k.kind);
    EXPECT_EQ(h.modes, k.modes);
  }
  // An object's id in the block form is its name's hash, scanned as an identifier.
  const std::string id = std::to_string(ElementNameKey("one"));
  // The same markup is read on both sides of the threshold. At kThresholdG the hash is scanned and
  // finds object 0; just below it the id stays 0, which matches no object. The owner "Links" also
  // differs from the page's name in letter case.
  for (const float version : {MarkupVersions::kThresholdG, MarkupVersions::kThresholdG - 0.1f}) {
    ReadRecord(holder, "<H><Reference><Target>" + id + "</Target><Owner>Links</Owner></Reference></H>", version);
    EXPECT_EQ(h.target, version >= MarkupVersions::kThresholdG ? Object(0) : 0u) << "below the threshold id 0";
  }
  // The resolution keeps a target of the page and drops one that is not.
  ReadRecord(holder, "<H><Target>one</Target></H>", 2.0f);
  bridge::GuestStackFrame frame;
  const uint32_t resolver = frame.Allocate(sizeof(ElementLinkResolver));
  ElementLinkResolverCtor(resolver, page_, world_->list());
  ElementCallSlot(holder, kClassSlotAccept, resolver);
  EXPECT_EQ(h.target, Object(0));
  EXPECT_EQ(GuestRef<ElementLinkResolver>(resolver).failures, 0u);
  // The holder's own address is a real guest address but no object of the page. The resolver is
  // the one used above, and its failures add up, so the count goes from 0 to 1.
  h.target = holder;
  ElementCallSlot(holder, kClassSlotAccept, resolver);
  EXPECT_EQ(h.target, 0u);
  EXPECT_EQ(GuestRef<ElementLinkResolver>(resolver).failures, 1u);
  orvix::console::GuestFree(holder);
}

TEST_F(MarkupLinkRecordTest, ANamedReferenceKeepsItsOwnerAndNumberUntilResolved) {
  const uint32_t named = MallocThunk(sizeof(ElementNamed));
  ASSERT_NE(named, 0u);
  ElementNamedCtor(named);
  // The constructor makes the name holder, and its address is taken once. The later checks go
  // through it, so a reading has to rewrite this holder in place and not put another in its stead.
  const uint32_t holder = GuestRef<ElementNamed>(named).name;
  ASSERT_NE(holder, 0u);
  const auto owner = [&] { return ElementNarrowStringText(holder + uint32_t(offsetof(ElementNameHolder, text))); };
  const uint32_t context1 = ElementObjectRegistryAt(*g_element_object_registry, 1);
  ReadRecord(named, "<N><NamedKind>action</NamedKind><Owner>other</Owner><Number>7</Number></N>", 2.0f);
  EXPECT_EQ(GuestRef<ElementNamed>(named).handler, context1);
  EXPECT_EQ(owner(), "other");
  EXPECT_EQ(GuestRef<ElementNameHolder>(holder).key, 7u);
  // Reading the same record again shows what a reading leaves alone: the handler and the key 7
  // remain from the first markup, while the owner text changes from "other" to the page's name.
  ReadRecord(named, "<N><NamedKind>unknown</NamedKind><Number>9</Number></N>", MarkupVersions::kThresholdG - 0.1f);
  EXPECT_EQ(GuestRef<ElementNamed>(named).handler, context1) << "a kind without a name registers nothing";
  EXPECT_EQ(owner(), "links") << "without an owner the page's name";
  EXPECT_EQ(GuestRef<ElementNameHolder>(holder).key, 7u) << "below the threshold the number is not read";

  // Resolved against the page: its node of id 0; an owner that is not loaded stores none and counts.
  bridge::GuestStackFrame frame;
  const uint32_t resolver = frame.Allocate(sizeof(ElementLinkResolver));
  ElementLinkResolverCtor(resolver, page_, world_->list());
  // The holder still says "links" from the second reading, so with key 0 it names the page's node
  // without an Id, and the resolution succeeds.
  GuestRef<ElementNameHolder>(holder).key = 0;
  ElementCallSlot(named, kClassSlotAccept, resolver);
  EXPECT_EQ(GuestRef<ElementNamed>(named).owner, page_);
  EXPECT_EQ(GuestRef<ElementLinkResolver>(resolver).failures, 0u);
  // The record enters this reading with its owner already resolved, so the 0 checked below must
  // come from the failed lookup of "gone".
  ReadRecord(named, "<N><Owner>gone</Owner></N>", 2.0f);
  ElementCallSlot(named, kClassSlotAccept, resolver);
  EXPECT_EQ(GuestRef<ElementNamed>(named).owner, 0u) << "a failed resolution overwrites what was found before";
  EXPECT_EQ(GuestRef<ElementLinkResolver>(resolver).failures, 1u);
  ElementCallSlot(named, 0, 1u);
}

}  // namespace
}  // namespace tarn::ui
