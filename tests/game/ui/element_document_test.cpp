// Interface documents read from binary files written by the tools' writer: the header refused
// before anything is read, a whole document with pages, resources, shared resources and nodes of
// elements, files that break the format rejected whole (the document destroyed, the reference size
// kept, every object made by the services destroyed again), the system base's document list, the
// resource cache, the document's own searches and the category name table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_actions.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_named.h"
#include "game/ui/element_node.h"
#include "game/ui/element_range.h"
#include "game/ui/element_targets.h"
#include "game/ui/element_text.h"
#include "game/ui/element_text_behavior.h"
#include "game/ui/element_text_entry.h"
#include "game/ui/element_document.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/ui/fuzz/interface_document_input.h"
#include "tests/support/element_tree.h"
#include "tests/support/fixed_font.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/log_capture.h"
#include "tools/interface_document/interface_document_writer.h"

namespace tarn::test {
TARN_GUEST_FUNCTION(TestObjectDelete);
TARN_GUEST_FUNCTION(TestFileDelete);
TARN_GUEST_FUNCTION(TestFileOpen);
TARN_GUEST_FUNCTION(TestFileClose);
TARN_GUEST_FUNCTION(TestFileRead);
TARN_GUEST_FUNCTION(TestCreateFile);
TARN_GUEST_FUNCTION(TestPageDelete);
TARN_GUEST_FUNCTION(TestPageAccept);
TARN_GUEST_FUNCTION(TestPageChanged);
TARN_GUEST_FUNCTION(TestCreateExtra);
TARN_GUEST_FUNCTION(TestResourceDelete);
TARN_GUEST_FUNCTION(TestResourceLoad);
TARN_GUEST_FUNCTION(TestResourceReadRecord);
TARN_GUEST_FUNCTION(TestCreateResource);
DocumentRoutines TestDocumentRoutines() {
  return {TARN_GUEST_ADDRESS(TestObjectDelete),  TARN_GUEST_ADDRESS(TestFileDelete),
          TARN_GUEST_ADDRESS(TestFileOpen),      TARN_GUEST_ADDRESS(TestFileClose),
          TARN_GUEST_ADDRESS(TestFileRead),      TARN_GUEST_ADDRESS(TestCreateFile),
          TARN_GUEST_ADDRESS(TestPageDelete),    TARN_GUEST_ADDRESS(TestPageAccept),
          TARN_GUEST_ADDRESS(TestPageChanged),   TARN_GUEST_ADDRESS(TestCreateExtra),
          TARN_GUEST_ADDRESS(TestResourceDelete), TARN_GUEST_ADDRESS(TestResourceLoad),
          TARN_GUEST_ADDRESS(TestResourceReadRecord), TARN_GUEST_ADDRESS(TestCreateResource)};
}
}  // namespace tarn::test

namespace tarn::ui {
// A visitor operation that answers a word made from its object.
uint32_t TestVisit(uint32_t, uint32_t object) { return object ^ 0x5A5A5A5Au; }
TARN_GUEST_FUNCTION(TestVisit);
}  // namespace tarn::ui

namespace tarn::ui {
namespace {

using core::GuestRef;
using tools::DocumentDesc;
using tools::ElementDesc;
using tools::NodeDesc;

uint32_t Crc(const std::string& text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : text) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint32_t WordAt(const ElementPtrVector& v, uint32_t i) { return GuestRef<be<uint32_t>>(v.begin + 4 * i); }
uint32_t CountOf(const ElementPtrVector& v) { return v.begin == 0u ? 0 : (v.end - v.begin) / 4; }

class ElementDocumentTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    test::DocumentStaticInit();
    test::DocumentLive() = {};
    test::DocumentFiles().clear();
  }
  void TearDown() override {
    EXPECT_EQ(test::DocumentLive().files, 0) << "every file source made was destroyed";
    EXPECT_EQ(test::DocumentLive().pages, 0) << "every page made was destroyed";
    EXPECT_EQ(test::DocumentLive().resources, 0) << "every resource made was destroyed";
    ElementTreeTest::TearDown();
  }
  static uint32_t Load(test::DocumentWorld& world, const std::string& name, const DocumentDesc& d) {
    test::DocumentFileSet("ui/" + name, tools::WriteDocument(d));
    return world.Load("ui/", name);
  }
  static std::pair<uint16_t, int16_t> ReferenceSize() {
    const ElementDrawState& s = GuestRef<ElementDrawState>(*g_element_draw_state);
    return {s.screen_width.get(), s.screen_height.get()};
  }
};

// The document of the case: pages, a resource, shared resources and nodes of every type.
DocumentDesc FullDocument() {
  DocumentDesc d;
  d.name_suffix = "_hud";
  d.width = 1280;
  d.height = 720;
  d.pages = {{"main"}, {"options"}};
  d.resources = {{test::kTestResourceType, "font.fnt", "Font", {0x11, 0, 0, 0}}};
  d.shared = {{test::kTestResourceType, "atlas", "0000001f", {7, 8}, {0x22, 0, 0, 0}}};
  NodeDesc screen;
  screen.name_id = 9;
  screen.step_length = 50;
  ElementDesc button;
  button.kind = 2;
  button.id = 3;
  button.draw_mode = 0xFD;  // low three bits 5
  button.keys = {{10, 1, {0x80FF00FF, {4, 5}}}, {2, 0, {0xFFFFFFFF, {-1, 6}}}};
  button.target_record = tools::TextLinkRecord({u"Start", std::nullopt, std::nullopt});
  ElementDesc label;
  label.kind = 1;
  label.id = 4;
  label.hidden = true;
  label.single_key = true;
  label.key_count = 5;  // ignored with a single key
  label.single = {0x12345678, {7, -8}};
  label.target_record = tools::TextLinkRecord({});
  screen.elements = {button, label};
  NodeDesc pair;
  pair.type = 4;
  pair.pair[0] = 5;
  pair.pair[1] = -3;
  NodeDesc steps;
  steps.type = 2;
  steps.steps = {1, 2, 3, 4, 5};
  NodeDesc steps_b;
  steps_b.type = 3;
  steps_b.steps = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  NodeDesc plain;
  plain.type = 1;
  d.nodes = {screen, pair, steps, steps_b, plain};
  d.start_page = "options";
  return d;
}

TEST_F(ElementDocumentTest, AWholeDocumentIsReadIntoItsNodesPagesAndResources) {
  test::DocumentWorld world(test::TestDocumentRoutines());
  const uint32_t document = Load(world, "menu", FullDocument());
  ASSERT_NE(document, 0u);
  const ElementDocument& d = GuestRef<ElementDocument>(document);
  EXPECT_EQ(ElementDocumentName(document), "menu_hud") << "the suffix is appended to the creation name";
  EXPECT_EQ(ElementListFindByName(world.list(), "MENU_HUD"), document);
  EXPECT_EQ(d.width, 1280u);
  EXPECT_EQ(d.height, 720u);
  EXPECT_EQ(ReferenceSize(), std::make_pair(uint16_t(1280), int16_t(720))) << "the loaded size is the reference";

  ASSERT_EQ(CountOf(d.pages), 2u);
  const uint32_t main = WordAt(d.pages, 0), options = WordAt(d.pages, 1);
  EXPECT_EQ(GuestRef<test::TestPage>(main).name_hash, Crc("main"));
  EXPECT_EQ(d.current_page, options) << "the start page is found by its name's hash";
  EXPECT_EQ(GuestRef<test::TestPage>(main).changes, 1u) << "every page hears of the change";
  EXPECT_EQ(GuestRef<test::TestPage>(main).last_new, options);
  EXPECT_EQ(GuestRef<test::TestPage>(main).last_old, 0u);

  const uint32_t font = ElementDocumentFindName(document, "Font");
  ASSERT_NE(font, 0u) << "the resource is filed under its key name";
  EXPECT_EQ(std::string(GuestRef<test::TestResource>(font).name), "font.fnt") << "loaded under its file name";
  EXPECT_EQ(GuestRef<test::TestResource>(font).value, 0x11u) << "and its record read";
  EXPECT_EQ(ElementDocumentFindName(document, "font"), 0u) << "the name index is case-sensitive";
  ASSERT_EQ(CountOf(d.shared), 1u);
  const uint32_t atlas = WordAt(d.shared, 0);
  EXPECT_EQ(ElementDocumentFindName(document, "0000001F"), atlas) << "shared ones are found ignoring case";
  EXPECT_EQ(GuestRef<test::TestResource>(atlas).value, 0x22u);
  EXPECT_EQ(GuestRef<test::TestResource>(atlas).words, 3u) << "the scanned key and two words";
  EXPECT_EQ(GuestRef<test::TestResource>(atlas).count, 2u) << "the cache's reference and the document's";

  ASSERT_EQ(CountOf(d.nodes), 5u);
  const uint32_t screen = WordAt(d.nodes, 0);
  EXPECT_EQ(ElementCallSlot<uint32_t>(screen, kNodeSlotType), kNodeTypeContainer);
  EXPECT_EQ(GuestRef<ElementNode>(screen).name_id, 9u);
  EXPECT_EQ(GuestRef<ElementNode>(screen).step_length, 50);
  const ElementPtrVector& children = GuestRef<ElementNode>(screen).links;
  ASSERT_EQ(CountOf(children), 2u);
  const uint32_t button = WordAt(children, 0), label = WordAt(children, 1);
  EXPECT_EQ(GuestRef<ElementChildLink>(button).name_id, 3u);
  EXPECT_EQ(ElementDrawMode(button), -3) << "the low three bits, signed";
  EXPECT_NE(GuestRef<ElementChildLink>(button).state & kElementVisible, 0);
  const uint32_t keys = GuestRef<ElementChildLink>(button).entries;
  ASSERT_NE(keys, 0u);
  ASSERT_EQ(CountOf(GuestRef<ElementPtrVector>(keys)), 2u);
  const uint32_t first = WordAt(GuestRef<ElementPtrVector>(keys), 0);
  EXPECT_EQ(ElementKeyFrame(GuestRef<ElementChildEntry>(first).key_word), 2) << "keys are kept in frame order";
  const uint32_t value = GuestRef<ElementChildEntry>(first).drawable;
  EXPECT_EQ(GuestRef<ElementPartOrigin>(value).origin.x, -1);
  EXPECT_EQ(GuestRef<ElementPartOrigin>(value).origin.y, 6);

  EXPECT_EQ(GuestRef<ElementChildLink>(label).state & kElementVisible, 0) << "hidden";
  EXPECT_EQ(GuestRef<ElementChildLink>(label).entries, 0u) << "a single key reads no key records";
  EXPECT_EQ(ElementKeyIndex(label), kElementKeyIndexNone);
  const uint32_t label_part = GuestRef<be<uint32_t>>(GuestRef<ElementChildLink>(label).target + 4);
  EXPECT_EQ(GuestRef<ElementPart>(label_part).colour, 0x12345678u) << "the target's part took the key";

  const ElementNodePair16& pair = GuestRef<ElementNodePair16>(WordAt(d.nodes, 1));
  EXPECT_EQ(pair.first, -5);
  EXPECT_EQ(pair.second, 3);
  const ElementSteppedNode& steps = GuestRef<ElementSteppedNode>(WordAt(d.nodes, 2));
  EXPECT_EQ(GuestRef<be<int32_t>>(steps.table_begin + 16), 5);
  const ElementSteppedNode& steps_b = GuestRef<ElementSteppedNode>(WordAt(d.nodes, 3));
  EXPECT_EQ(GuestRef<be<int32_t>>(steps_b.table_begin + 36), 1);
  world.Unload(document);
}

// A key's source records: each with its id, its source found in the document (a shared resource
// ignoring case, a named one as filed; none for an empty or unknown name) and its rectangle. A key
// action of a kind without a record in this form rejects the file.
TEST_F(ElementDocumentTest, AKeysSourceRecordsAreReadWithTheirSourceAndRectangle) {
  test::DocumentWorld world(test::TestDocumentRoutines());
  DocumentDesc d = FullDocument();
  d.nodes[0].elements[0].keys[0].actions = {
      tools::SourceRecordAction({17, "0000001f", 1, 2, 30, 40}),
      tools::SourceRecordAction({18, "Font", -5, 0, 5, 9}),
      tools::SourceRecordAction({19, "", 0, 0, 1, 1}),
      tools::SourceRecordAction({20, "missing", -32768, 0, 32767, 2}),
  };
  const uint32_t document = Load(world, "menu", d);
  ASSERT_NE(document, 0u);
  const uint32_t screen = WordAt(GuestRef<ElementDocument>(document).nodes, 0);
  const uint32_t button = WordAt(GuestRef<ElementNode>(screen).links, 0);
  const ElementPtrVector& keys = GuestRef<ElementPtrVector>(GuestRef<ElementChildLink>(button).entries);
  const uint32_t key = WordAt(keys, 1);  // frame 10, after frame 2
  ASSERT_EQ(ElementKeyFrame(GuestRef<ElementChildEntry>(key).key_word), 10);
  EXPECT_EQ(GuestRef<ElementChildEntry>(WordAt(keys, 0)).actions, 0u) << "a key without actions has none";
  ASSERT_NE(GuestRef<ElementChildEntry>(key).actions, 0u);
  const ElementPtrVector& actions = GuestRef<ElementPtrVector>(GuestRef<ElementChildEntry>(key).actions);
  ASSERT_EQ(CountOf(actions), 4u);
  const uint32_t atlas = ElementDocumentFindName(document, "0000001F");
  const uint32_t font = ElementDocumentFindName(document, "Font");
  struct Want {
    uint32_t id, source;
    int16_t left, top, right, bottom;
  } want[] = {{17, atlas, 1, 2, 30, 40}, {18, font, -5, 0, 5, 9}, {19, 0, 0, 0, 1, 1}, {20, 0, -32768, 0, 32767, 2}};
  const auto check = [&] {
    for (uint32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const ElementSourceRecord& r = GuestRef<ElementSourceRecord>(WordAt(actions, i));
      EXPECT_EQ(r.class_table,
                g_element_action_tables.address() + uint32_t(offsetof(ElementActionTables, source_record)));
      EXPECT_EQ(r.id, want[i].id);
      EXPECT_EQ(r.source, want[i].source);
      EXPECT_EQ(r.rect.left, want[i].left);
      EXPECT_EQ(r.rect.top, want[i].top);
      EXPECT_EQ(r.rect.right, want[i].right);
      EXPECT_EQ(r.rect.bottom, want[i].bottom);
    }
  };
  check();
  EXPECT_NE(atlas, 0u);
  EXPECT_NE(font, 0u);
  // Reaching the key runs its actions: a source record is passed over, as it stands.
  ElementApplyTime(button, 0.0f, 100, true);
  ElementApplyTime(button, 10.5f, 100, true);
  EXPECT_EQ(ElementKeyIndex(button), 1);
  check();
  world.Unload(document);

  tools::DocumentBytes hide;
  hide.U32(0);  // the hide action: no record in this form
  DocumentDesc other = FullDocument();
  other.nodes[0].elements[0].keys[1].actions = {tools::SourceRecordAction({1, "", 0, 0, 0, 0}), hide.bytes()};
  EXPECT_EQ(Load(world, "other", other), 0u);
}

TEST_F(ElementDocumentTest, ALoadedScreenRunsOnTheMainLayerStackAndItsElementsTakeTheirKeys) {
  DocumentDesc d;
  NodeDesc screen;
  ElementDesc button;
  button.kind = 2;
  button.id = 1;
  button.keys = {{0, 0, {0x11223344, {1, 2}}}, {10, 0, {0x55667788, {3, 4}}}};
  button.target_record = tools::TextLinkRecord({});
  ElementDesc bar;
  bar.kind = kElementKindRange;
  bar.id = 2;
  tools::DocumentBytes range;
  for (int32_t v : {0, 10, 0, 0, 0}) range.S32(v);
  range.Bool(false);
  for (int part = 0; part < 4; ++part) range.Bool(false);
  bar.target_record = range.bytes();
  screen.elements = {button, bar};
  d.nodes = {screen};
  test::DocumentWorld world(test::TestDocumentRoutines());
  const uint32_t document = Load(world, "screen", d);
  ASSERT_NE(document, 0u);
  const uint32_t container = WordAt(GuestRef<ElementDocument>(document).nodes, 0);
  const uint32_t stack = world.owner() + uint32_t(offsetof(render::ElementOwner, base_draw_layer));
  ASSERT_TRUE(ElementLayerStackPush(stack, container, 1, 0));
  const uint32_t element = WordAt(GuestRef<ElementNode>(container).links, 0);
  const uint32_t part = GuestRef<be<uint32_t>>(GuestRef<ElementChildLink>(element).target + 4);
  ElementLayerStackUpdate(stack, 0.0f);
  EXPECT_EQ(GuestRef<ElementPart>(part).colour, 0x11223344u) << "the first key at the start";
  ElementLayerStackUpdate(stack, 20.0f);
  EXPECT_EQ(GuestRef<ElementPart>(part).colour, 0x55667788u) << "the last key once its time has passed";
  ElementLayerStackDraw(stack);
  ElementLayerStackPop(stack, 1, 0);
  world.Unload(document);
}

TEST_F(ElementDocumentTest, TheHeaderIsRefusedBeforeAnythingIsRead) {
  struct Case {
    const char* name;
    tools::HeaderDesc header;
  };
  const Case cases[] = {
      {"signature", {"ELDOX", tools::kInterfaceDocumentTag, 6}},
      {"tag byte", {"ELDOC", 0xAA000000u, 6}},
      {"version 5", {"ELDOC", tools::kInterfaceDocumentTag, 5}},
      {"version 7", {"ELDOC", tools::kInterfaceDocumentTag, 7}},
  };
  test::DocumentWorld world(test::TestDocumentRoutines());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentDesc d = FullDocument();
    d.header = c.header;
    test::DocumentLive().factory_calls = 0;
    EXPECT_EQ(Load(world, "menu", d), 0u);
    EXPECT_EQ(test::DocumentLive().factory_calls, 0) << "no resource was asked for";
    EXPECT_EQ(GuestRef<render::ElementOwner>(world.owner()).owned_count, 0u);
  }
  DocumentDesc other_tag = FullDocument();
  other_tag.header.tag = 0xAB123456u;
  EXPECT_NE(Load(world, "menu", other_tag), 0u) << "only the tag's top byte is checked";
  EXPECT_EQ(world.Load("ui/", "missing"), 0u) << "a file that does not open";
}

// A file that breaks the format is rejected whole: no document, the reference size kept.
TEST_F(ElementDocumentTest, FilesThatBreakTheFormatAreRejectedWhole) {
  struct Case {
    const char* name;
    void (*damage)(DocumentDesc&);
  };
  const Case cases[] = {
      {"16 words in a shared record", [](DocumentDesc& d) { d.shared[0].words.assign(16, 1); }},
      {"a resource type the factory does not make", [](DocumentDesc& d) { d.resources[0].type = 9; }},
      {"a shared type the cache does not yield", [](DocumentDesc& d) { d.shared[0].type = 9; }},
      {"a node type outside 0 to 4", [](DocumentDesc& d) { d.nodes[1].type = 5; }},
      {"a negative key count", [](DocumentDesc& d) { d.nodes[0].elements[0].key_count = -1; }},
      {"a key count past the limit", [](DocumentDesc& d) { d.nodes[0].elements[0].key_count = 0x40000000; }},
      {"an element kind that makes nothing", [](DocumentDesc& d) { d.nodes[0].elements[0].kind = 7; }},
      {"a resource key filed twice", [](DocumentDesc& d) { d.resources.push_back(d.resources[0]); }},
  };
  test::DocumentWorld world(test::TestDocumentRoutines());
  DocumentDesc first;
  first.width = 320;
  first.height = 200;
  ASSERT_NE(Load(world, "first", first), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentDesc d = FullDocument();
    c.damage(d);
    EXPECT_EQ(Load(world, "menu", d), 0u);
    EXPECT_EQ(ReferenceSize(), std::make_pair(uint16_t(320), int16_t(200))) << "the reference size stays";
    EXPECT_EQ(GuestRef<render::ElementOwner>(world.owner()).owned_count, 1u);
  }
}

TEST_F(ElementDocumentTest, RawCountsPastTheirBoundsAndAFileThatEndsEarlyAreRejected) {
  const auto header = [] {
    tools::DocumentBytes b;
    tools::WriteHeader(b, {});
    b.U32(0);  // no suffix
    b.S16(640);
    b.S16(480);
    return b;
  };
  tools::DocumentBytes pages = header();
  pages.U32(0x40000000);
  tools::DocumentBytes text = header();
  text.U32(1);  // one page, whose name count wraps when one is added
  text.U32(0xFFFFFFFFu);
  tools::DocumentBytes short_file = header();
  short_file.U32(2);  // two pages promised, none there
  test::DocumentWorld world(test::TestDocumentRoutines());
  for (const auto& [name, bytes] : {std::pair{"page count", pages.bytes()}, std::pair{"text count", text.bytes()},
                                    std::pair{"short", short_file.bytes()}}) {
    SCOPED_TRACE(name);
    test::DocumentFileSet("ui/raw", bytes);
    EXPECT_EQ(world.Load("ui/", "raw"), 0u);
  }
  // Every cut of a good document fails, and leaves nothing behind.
  const std::vector<uint8_t> whole = tools::WriteDocument(FullDocument());
  for (size_t n = 0; n < whole.size(); ++n) {
    test::DocumentFileSet("ui/cut", std::vector<uint8_t>(whole.begin(), whole.begin() + ptrdiff_t(n)));
    ASSERT_EQ(world.Load("ui/", "cut"), 0u) << "cut at " << n;
  }
  EXPECT_EQ(GuestRef<render::ElementOwner>(world.owner()).owned_count, 0u);
}

TEST_F(ElementDocumentTest, TheSystemBaseKeepsUnloadsAndDestroysItsDocuments) {
  test::DocumentWorld world(test::TestDocumentRoutines());
  const uint32_t a = Load(world, "same", FullDocument());
  const uint32_t b = world.Load("ui/", "same");
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b) << "two loads of one name keep two documents";
  EXPECT_EQ(GuestRef<render::ElementOwner>(world.owner()).owned_count, 2u);
  EXPECT_EQ(ElementListFindByName(world.list(), "same_hud"), a) << "the earlier in load order";

  const uint32_t cache_record = ElementResourceCacheGet();
  EXPECT_EQ(ElementNarrowStringText(cache_record + uint32_t(offsetof(ElementResourceCache, base_path))), "res/")
      << "the resource folder goes into the cache's base path once, not once per document";
  const uint32_t shared = WordAt(GuestRef<ElementDocument>(a).shared, 0);
  EXPECT_EQ(WordAt(GuestRef<ElementDocument>(b).shared, 0), shared) << "the cache loads a shared resource once";
  EXPECT_EQ(GuestRef<test::TestResource>(shared).loads, 1u);
  EXPECT_EQ(GuestRef<test::TestResource>(shared).reads, 2u) << "each document reads its own record into it";
  EXPECT_EQ(ElementListFindResourceOwner(world.list(), b, shared), b) << "the preferred document first";
  EXPECT_EQ(ElementListFindResourceOwner(world.list(), 0, shared), a);

  world.Unload(a);
  EXPECT_EQ(GuestRef<render::ElementOwner>(world.owner()).owned_count, 1u) << "only that very document goes";
  EXPECT_EQ(ElementListFindByName(world.list(), "same_hud"), b);
  EXPECT_EQ(GuestRef<test::TestResource>(shared).count, 2u) << "still held by the other document";
  const uint32_t cache = ElementResourceCacheGet();
  EXPECT_EQ(CountOf(GuestRef<ElementResourceCache>(cache).entries), 1u);
  world.Unload(0);
  EXPECT_EQ(GuestRef<render::ElementOwner>(world.owner()).owned_count, 1u) << "a null unload removes nothing";
  world.Unload(b);
  EXPECT_EQ(CountOf(GuestRef<ElementResourceCache>(cache).entries), 0u) << "purged with its last document";
  // The destructor destroys what is still listed: the fixture's counts tell it happened once each.
  ASSERT_NE(Load(world, "left", FullDocument()), 0u);
  ASSERT_NE(world.Load("ui/", "left"), 0u);
}

TEST_F(ElementDocumentTest, TheCacheMakesEachNameOnceAndPurgesWhatNobodyHolds) {
  test::DocumentWorld world(test::TestDocumentRoutines());
  const uint32_t cache = ElementResourceCacheGet();
  const uint32_t one = ElementResourceCacheAcquire(cache, world.Text("One"), test::kTestResourceType, {});
  ASSERT_NE(one, 0u);
  EXPECT_EQ(GuestRef<test::TestResource>(one).count, 2u) << "the cache and the result";
  test::DocumentLive().factory_calls = 0;
  const uint32_t again = ElementResourceCacheAcquire(cache, world.Text("ONE"), test::kTestResourceType, {});
  EXPECT_EQ(again, one) << "another letter case, the same object";
  EXPECT_EQ(test::DocumentLive().factory_calls, 0);
  EXPECT_EQ(ElementResourceCacheAcquire(cache, world.Text("bad"), test::kTestResourceType, {}), 0u);
  EXPECT_EQ(ElementResourceCacheAcquire(cache, world.Text("bad"), test::kTestResourceType, {}), 0u);
  EXPECT_EQ(test::DocumentLive().factory_calls, 2) << "a failed load is not cached";
  const uint32_t two = ElementResourceCacheAcquire(cache, world.Text("two"), test::kTestResourceType, {});
  const uint32_t three = ElementResourceCacheAcquire(cache, world.Text("three"), test::kTestResourceType, {});
  ElementRefRelease(one);
  ElementRefRelease(again);
  ElementRefRelease(three);
  ElementResourceCachePurge(cache);
  ASSERT_EQ(CountOf(GuestRef<ElementResourceCache>(cache).entries), 1u) << "only the middle one is held elsewhere";
  EXPECT_EQ(WordAt(GuestRef<ElementResourceCache>(cache).entries, 0), two);
  ElementRefRelease(two);
}

TEST_F(ElementDocumentTest, PagesAndNamesAreFoundByTheDocumentsOwnSearches) {
  test::DocumentWorld world(test::TestDocumentRoutines());
  DocumentDesc d;
  d.pages = {{"a"}, {"b"}, {"a"}};
  d.start_page = "nowhere";
  const uint32_t document = Load(world, "pages", d);
  ASSERT_NE(document, 0u);
  const ElementDocument& doc = GuestRef<ElementDocument>(document);
  EXPECT_EQ(ElementDocumentFindPage(document, Crc("a")), WordAt(doc.pages, 0)) << "the earlier of equal hashes";
  EXPECT_EQ(ElementDocumentFindPage(document, Crc("c")), 0u);
  EXPECT_EQ(doc.current_page, 0u) << "a start page no page carries";
  EXPECT_EQ(GuestRef<test::TestPage>(WordAt(doc.pages, 1)).changes, 1u) << "is told to every page all the same";
  EXPECT_EQ(ElementListFindPageOwner(world.list(), 0, WordAt(doc.pages, 2)), document);
  EXPECT_EQ(ElementListFindPageOwner(world.list(), 0, 0x1234), 0u);
  EXPECT_EQ(ElementDocumentFindPage(Load(world, "empty", DocumentDesc{}), Crc("a")), 0u) << "no pages";
}

// The name map against the shared resources' names: a duplicate key keeps its first object, a
// key is found in the map before a shared resource of the same name, and a name that only differs
// in case from a key misses the map but can still meet a shared resource ignoring case. Selecting
// a page, or none, tells every page the new and the previous one.
TEST_F(ElementDocumentTest, TheNameMapKeepsItsFirstEntryAndIsAskedBeforeTheSharedResources) {
  test::DocumentWorld world(test::TestDocumentRoutines());
  DocumentDesc d;
  d.pages = {{"a"}, {"b"}};
  d.resources = {{test::kTestResourceType, "font.fnt", "0000001f", {0x11, 0, 0, 0}}};
  d.shared = {{test::kTestResourceType, "atlas", "0000001f", {7, 8}, {0x22, 0, 0, 0}}};
  const uint32_t document = Load(world, "names", d);
  ASSERT_NE(document, 0u);
  const ElementDocument& doc = GuestRef<ElementDocument>(document);
  const uint32_t atlas = WordAt(doc.shared, 0);
  const uint32_t font = ElementDocumentFindName(document, "0000001f");
  ASSERT_NE(font, 0u);
  const struct {
    const char* name;
    uint32_t found;
  } cases[] = {{"0000001f", font}, {"0000001F", atlas}, {"00000020", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(ElementDocumentFindName(document, c.name), c.found) << c.name;
  EXPECT_FALSE(ElementDocumentRegisterName(document, "0000001f", atlas)) << "the key is taken";
  EXPECT_EQ(ElementDocumentFindName(document, "0000001f"), font) << "the first registration stays";

  const uint32_t a = WordAt(doc.pages, 0), b = WordAt(doc.pages, 1);
  ElementDocumentSetCurrentPage(document, b);
  ElementDocumentSetCurrentPage(document, 0);
  for (const uint32_t page : {a, b}) {
    const test::TestPage& p = GuestRef<test::TestPage>(page);
    EXPECT_EQ(p.last_new, 0u) << "selecting none is told as well";
    EXPECT_EQ(p.last_old, b) << "with the page selected before, the selected one included";
  }
  EXPECT_EQ(doc.current_page, 0u);
}

// Named references against two loaded documents: the context document matched ignoring case before
// the list, an empty name, key 0, a key no node carries, and the holder rewritten from what resolved.
TEST_F(ElementDocumentTest, NamedReferencesResolveToADocumentAndOneOfItsNodes) {
  test::DocumentWorld world(test::TestDocumentRoutines());
  DocumentDesc d;
  NodeDesc first;
  first.type = 1;
  first.name_id = 7;
  NodeDesc twin = first;
  NodeDesc other = first;
  other.name_id = 8;
  d.nodes = {first, twin, other};
  const uint32_t context = Load(world, "Menu", d);
  const uint32_t listed = Load(world, "Other", d);
  ASSERT_NE(context, 0u);
  ASSERT_NE(listed, 0u);
  const ElementPtrVector& nodes = GuestRef<ElementDocument>(context).nodes;
  EXPECT_EQ(ElementDocumentFindNodeById(context, 7), WordAt(nodes, 0)) << "the first of two nodes of one id";
  EXPECT_EQ(ElementDocumentFindNodeById(context, 9), 0u);

  const uint32_t named = MallocThunk(sizeof(ElementNamed));
  ASSERT_NE(named, 0u);
  ElementNamedCtor(named);
  const uint32_t holder = GuestRef<ElementNamed>(named).name;
  ASSERT_NE(holder, 0u);
  const uint32_t text = holder + uint32_t(offsetof(ElementNameHolder, text));
  const uint32_t out = MallocThunk(8);
  ASSERT_NE(out, 0u);
  struct Case {
    const char* name;
    uint32_t key;
    uint32_t result;
    uint32_t owner;
    uint32_t node;
  };
  const Case cases[] = {
      {"mEnU", 0, 1, context, 0},                     // the context itself, in any case
      {"MENU", 8, 1, context, WordAt(nodes, 2)},      // and its node of that id
      {"other", 7, 1, listed, WordAt(GuestRef<ElementDocument>(listed).nodes, 0)},  // from the list
      {"MENU", 9, 0, context, 0},                     // no node carries the key
      {"nowhere", 0, 0, 0, 0},                        // no document of that name
      {"", 0, 1, 0, 0},                               // empty and key 0: nothing named, not a failure
      {"", 7, 0, 0, 0},                               // empty with a key: no owner to look in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " key " + std::to_string(c.key));
    ASSERT_TRUE(ElementNarrowStringAssign(text, c.name));
    GuestRef<ElementNameHolder>(holder).key = c.key;
    EXPECT_EQ(ElementNameObjectResolve(holder, out, out + 4, context, world.list()), c.result);
    EXPECT_EQ(GuestRef<be<uint32_t>>(out).get(), c.owner);
    EXPECT_EQ(GuestRef<be<uint32_t>>(out + 4).get(), c.node);
  }

  ASSERT_TRUE(ElementNarrowStringAssign(text, "menu"));
  ElementNamedSetTarget(named, context, WordAt(nodes, 2));
  EXPECT_EQ(ElementNarrowStringText(text), "Menu") << "in the owner's own letter case";
  EXPECT_EQ(GuestRef<ElementNameHolder>(holder).key, 8u);
  EXPECT_EQ(GuestRef<ElementNamed>(named).owner, context);
  EXPECT_EQ(GuestRef<ElementNamed>(named).target, WordAt(nodes, 2));
  ElementNamedSetTarget(named, 0, 0);
  EXPECT_EQ(ElementNarrowStringText(text), "") << "no owner: the name that reads back as none";
  EXPECT_EQ(GuestRef<ElementNameHolder>(holder).key, 0u);
  EXPECT_EQ(ElementNameObjectResolve(holder, out, out + 4, context, world.list()), 1u);

  ElementNamedDtor(named);
  GuestRef<ElementNamed>(named).name = 0;
  ElementNamedSetTarget(named, listed, 0);
  EXPECT_EQ(GuestRef<ElementNamed>(named).owner, listed) << "without a holder the pointers are kept all the same";
  orvix::console::GuestFree(out);
  orvix::console::GuestFree(named);
}

TEST_F(ElementDocumentTest, TheNameTableAnswersInsideItsBoundsOnly) {
  test::DocumentWorld world(test::TestDocumentRoutines());
  EXPECT_EQ(ElementFindNameIndex(kElementNameCategoryKinds, world.Text("RANGE")), 12) << "any letter case";
  EXPECT_EQ(ElementFindNameIndex(kElementNameCategoryKinds, world.Text("ran")), -1) << "a prefix is no match";
  EXPECT_EQ(ElementFindNameIndex(kElementNameCategoryPixelFormats, world.Text("l8")), 1);
  EXPECT_EQ(ElementFindNameIndex(0, world.Text("text")), -1) << "a category of no names";
  EXPECT_EQ(ElementFindNameIndex(19, world.Text("text")), -1) << "a category past the table";
  EXPECT_EQ(ElementFindNameIndex(-1, world.Text("text")), -1);
  EXPECT_NE(ElementNameTableAt(kElementNameCategoryKinds, 0), 0u);
  EXPECT_EQ(ElementNameTableAt(kElementNameCategoryKinds, 30), 0u);
  EXPECT_EQ(ElementNameTableAt(-1, 0), 0u);
}

TEST_F(ElementDocumentTest, ABindingTakesARegistryIndexOfZeroToTwoAndTheDocumentsNameWhenUnnamed) {
  test::DocumentWorld world(test::TestDocumentRoutines());
  const uint32_t binding = orvix::console::GuestMalloc(sizeof(ElementNamed));
  ElementNamedCtor(binding);
  const auto read = [&](uint32_t index, const std::string& name) {
    tools::DocumentBytes b;
    tools::WriteHeader(b, {});
    b.U32(index);
    b.Text(name);
    test::DocumentFileSet("ui/binding", b.bytes());
    const uint32_t document = ElementDocumentCreate(world.Text("owner"));
    const uint32_t reader = ElementRootCreateReader(ElementTreeGetRoot(), document, world.Text("ui/"), world.list());
    EXPECT_TRUE(ElementReaderParse(reader, "binding"));
    GuestRef<ElementBinaryReader>(reader).document = document;
    ElementBinaryVisitBinding(reader, binding);
    const bool ok = !ElementReaderInvalid(reader);
    ElementReaderClose(reader);
    ElementCallSlot(reader, 0, 1u);
    ElementCallSlot(document, 0, 1u);
    return ok;
  };
  EXPECT_TRUE(read(2, "target"));
  EXPECT_EQ(GuestRef<ElementNamed>(binding).handler, ElementObjectRegistryAt(*g_element_object_registry, 2));
  EXPECT_EQ(ElementNarrowStringText(GuestRef<ElementNamed>(binding).name), "target");
  EXPECT_TRUE(read(0, ""));
  EXPECT_EQ(ElementNarrowStringText(GuestRef<ElementNamed>(binding).name), "owner") << "the document's name";
  EXPECT_FALSE(read(3, "x")) << "an index past the registry rejects the file";
  ElementNamedDelete(binding, 1);
}

TEST_F(ElementDocumentTest, ARangeElementReadsItsTargetsRecordWithItsPresentBindings) {
  const auto range_record = [](int32_t start, int32_t end, bool whole, bool second_binding) {
    tools::DocumentBytes b;
    b.S32(start);
    b.S32(end);
    b.S32(3);  // track margin
    b.S32(1);  // orientation
    b.S32(1);  // reversed
    b.Bool(whole);
    for (int part = 0; part < 4; ++part) {
      const bool present = part == 2 || (part == 1 && second_binding);
      b.Bool(present);
      if (!present) continue;
      b.U32(uint32_t(part == 2 ? 1 : 0));
      b.Text(part == 2 ? "thumb" : "");
    }
    return b.bytes();
  };
  DocumentDesc d;
  NodeDesc screen;
  ElementDesc bar;
  bar.kind = kElementKindRange;
  bar.id = 12;
  bar.target_record = range_record(2, 9, true, true);
  ElementDesc after;
  after.kind = 1;
  after.id = 13;
  after.target_record = tools::TextLinkRecord({});
  screen.elements = {bar, after};
  d.nodes = {screen};
  test::DocumentWorld world(test::TestDocumentRoutines());
  orvix::test::LogCapture log;
  const uint32_t document = Load(world, "bars", d);
  ASSERT_NE(document, 0u);
  EXPECT_EQ(log.Count("bars: 1 references stay unresolved"), 1u) << "the thumb names no loaded document";
  const uint32_t node = WordAt(GuestRef<ElementDocument>(document).nodes, 0);
  const ElementPtrVector& children = GuestRef<ElementNode>(node).links;
  ASSERT_EQ(CountOf(children), 2u);
  EXPECT_EQ(GuestRef<ElementChildLink>(WordAt(children, 1)).name_id, 13u) << "the next element read in place";
  const ElementRange& r = GuestRef<ElementRange>(GuestRef<ElementChildLink>(WordAt(children, 0)).target);
  EXPECT_EQ(r.start, 2);
  EXPECT_EQ(r.end, 9);
  EXPECT_EQ(r.track_margin, 3);
  EXPECT_EQ(r.orientation, 1);
  EXPECT_EQ(r.reversed, 1);
  EXPECT_NE(r.flags & ElementRangeFlags::kWholeNumbers, 0);
  EXPECT_EQ(r.bindings[2].handler, ElementObjectRegistryAt(*g_element_object_registry, 1));
  for (const ElementNamed& b : r.bindings) EXPECT_EQ(b.name, 0u) << "the link pass releases every name it resolved";
  // The link pass after the read: a binding naming the document resolves to it.
  EXPECT_EQ(r.bindings[1].owner, document);
  EXPECT_EQ(r.bindings[2].owner, 0u);
  EXPECT_EQ(r.bindings[0].owner, 0u);
  world.Unload(document);
}

TEST_F(ElementDocumentTest, TheLinkPassResolvesBindingsAgainstDocumentsLoadedEarlierOnly) {
  // A range whose thumb binding names the document "menu".
  const auto bar_naming = [](const std::string& name) {
    tools::DocumentBytes b;
    for (int32_t v : {0, 10, 0, 0, 0}) b.S32(v);
    b.Bool(false);
    for (int part = 0; part < 4; ++part) {
      b.Bool(part == 2);
      if (part != 2) continue;
      b.U32(0);
      b.Text(name);
    }
    ElementDesc bar;
    bar.kind = kElementKindRange;
    bar.target_record = b.bytes();
    NodeDesc screen;
    screen.elements = {bar};
    DocumentDesc d;
    d.nodes = {screen};
    return d;
  };
  const auto thumb_owner = [](uint32_t document) {
    const uint32_t node = WordAt(GuestRef<ElementDocument>(document).nodes, 0);
    const uint32_t bar = WordAt(GuestRef<ElementNode>(node).links, 0);
    return uint32_t(GuestRef<ElementRange>(GuestRef<ElementChildLink>(bar).target).bindings[2].owner);
  };
  test::DocumentWorld world(test::TestDocumentRoutines());
  orvix::test::LogCapture log;
  const uint32_t early = Load(world, "early", bar_naming("MENU"));
  ASSERT_NE(early, 0u);
  EXPECT_EQ(thumb_owner(early), 0u) << "menu is loaded after it";
  EXPECT_EQ(log.Count("early: 1 references stay unresolved"), 1u);
  const uint32_t menu = Load(world, "menu", bar_naming("Menu"));
  ASSERT_NE(menu, 0u);
  EXPECT_EQ(thumb_owner(menu), menu) << "its own name, in another letter case";
  const uint32_t late = Load(world, "late", bar_naming("menu"));
  ASSERT_NE(late, 0u);
  EXPECT_EQ(thumb_owner(late), menu) << "found in the system base's list";
  EXPECT_EQ(log.Count("references stay unresolved"), 1u);
  for (uint32_t document : {early, menu, late}) world.Unload(document);
}

TEST_F(ElementDocumentTest, AnOverlayFromTheOwnersFactoryReadsItsFlagPair) {
  const auto pair = [](uint8_t first, uint8_t second) {
    ElementDesc overlay;
    overlay.kind = 6;
    overlay.keys = {{0, 0, {0xFF00FF00, {1, 2, 30, 40}}}};
    overlay.target_record = {first, second};
    return overlay;
  };
  NodeDesc screen;
  // Any value but 0 sets its bit.
  screen.elements = {pair(0, 1), pair(2, 0), pair(1, 1), pair(0, 0)};
  ElementDesc after;
  after.kind = 1;
  after.id = 77;
  after.target_record = tools::TextLinkRecord({});
  screen.elements.push_back(after);
  DocumentDesc d;
  d.nodes = {screen};
  test::DocumentWorld world(test::TestDocumentRoutines());
  orvix::test::LogCapture log;
  const uint32_t document = Load(world, "overlays", d);
  ASSERT_NE(document, 0u);
  for (const std::string& line : log.lines()) {
    EXPECT_NE(line.rfind("error", 0), 0u) << line << ": the link pass passes the flag pairs over";
  }
  const uint32_t node = WordAt(GuestRef<ElementDocument>(document).nodes, 0);
  const ElementPtrVector& children = GuestRef<ElementNode>(node).links;
  ASSERT_EQ(CountOf(children), 5u);
  EXPECT_EQ(GuestRef<ElementChildLink>(WordAt(children, 4)).name_id, 77u) << "the next element read in place";
  const uint8_t expected[] = {0x40, 0x80, 0xC0, 0x00};
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t target = GuestRef<ElementChildLink>(WordAt(children, i)).target;
    ASSERT_NE(target, 0u) << i;
    EXPECT_EQ(TargetKind(target), 6u);
    EXPECT_EQ(GuestRef<ElementKind6Target>(target).flags & 0xC0, expected[i]) << i;
    EXPECT_EQ(GuestRef<ElementKind6Target>(target).flags & 0x3F, 0) << "the other bits stay";
  }
  world.Unload(document);
}

TEST_F(ElementDocumentTest, ARectangleElementFromTheOwnersFactoryTakesItsSingleKeyAndStoresNoRecord) {
  ElementDesc rect;
  rect.kind = 11;
  rect.id = 12;
  rect.single_key = true;
  rect.single = {0x10203040, {-4, 5, 60, 70}};
  ElementDesc after;
  after.kind = 1;
  after.id = 78;
  after.target_record = tools::TextLinkRecord({});
  NodeDesc screen;
  screen.elements = {rect, after};
  DocumentDesc d;
  d.nodes = {screen};
  test::DocumentWorld world(test::TestDocumentRoutines());
  const uint32_t document = Load(world, "rectangles", d);
  ASSERT_NE(document, 0u);
  const uint32_t node = WordAt(GuestRef<ElementDocument>(document).nodes, 0);
  const ElementPtrVector& children = GuestRef<ElementNode>(node).links;
  ASSERT_EQ(CountOf(children), 2u);
  EXPECT_EQ(GuestRef<ElementChildLink>(WordAt(children, 1)).name_id, 78u) << "the next element read in place";
  const uint32_t target = GuestRef<ElementChildLink>(WordAt(children, 0)).target;
  ASSERT_NE(target, 0u);
  EXPECT_EQ(TargetKind(target), 11u);
  const ElementPartRect& part = GuestRef<ElementRectPartHolder>(target).part;
  EXPECT_EQ(part.base.colour.get(), 0x10203040u);
  EXPECT_EQ(part.rect.left, -4);
  EXPECT_EQ(part.rect.top, 5);
  EXPECT_EQ(part.rect.right, 60);
  EXPECT_EQ(part.rect.bottom, 70);
  world.Unload(document);
}

TEST_F(ElementDocumentTest, EachAcceptCallsItsOwnVisitorOperationAndAnswersItsAnswer) {
  struct Case {
    const char* name;
    uint32_t (*accept)(uint32_t, uint32_t);
    uint32_t slot;
  };
  const Case cases[] = {
      {"A", ElementAcceptVisitorA, 16}, {"B", ElementAcceptVisitorB, 17}, {"C", ElementAcceptVisitorC, 26},
      {"D", ElementAcceptVisitorD, 18}, {"E", ElementAcceptVisitorE, 19}, {"F", ElementAcceptVisitorF, 14},
      {"record16", ElementRecord16Read, 20}, {"binding", ElementAcceptBinding, kVisitorSlotBinding},
      {"part holder", ElementPartHolderRead, 3}, {"second part holder", ElementPartHolderBRead, 4},
      {"text link", ElementAcceptTextLink, kVisitorSlotTextLink},
      {"part offset", ElementPartOffsetRead, 23},
      {"part rect", ElementPartRectRead, 22}, {"text style", ElementTextStyleRead, 24},
  };
  const uint32_t table = orvix::console::GuestMalloc(sizeof(ElementVisitorTable));
  const uint32_t visitor = orvix::console::GuestMalloc(4);
  GuestRef<be<uint32_t>>(visitor) = table;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuestRef<ElementVisitorTable>(table) = {};
    GuestRef<ElementVisitorTable>(table).slots[c.slot] = TARN_GUEST_ADDRESS(TestVisit);
    EXPECT_EQ(c.accept(0x1234, visitor), 0x1234u ^ 0x5A5A5A5Au);
  }
  orvix::console::GuestFree(visitor);
  orvix::console::GuestFree(table);
}

TEST_F(ElementDocumentTest, TheFuzzSeedsAndEveryCutOfThemLeaveNothingBehind) {
  const test::DocumentRoutines routines = test::TestDocumentRoutines();
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("interface_document_fuzz", 64, 7,
                                          [&](const uint8_t* data, size_t size) {
                                            test::DocumentFuzzRun(routines, data, size);
                                          }),
            2u);
}

TEST_F(ElementDocumentTest, EveryByteOfTheSeedsSetToAnEdgeValueLoadsOrIsRejectedLeavingNothingBehind) {
  const test::DocumentRoutines routines = test::TestDocumentRoutines();
  size_t runs = 0;
  test::ReplaySeedsAndTheirCuts("interface_document_fuzz", 0, 1u << 30, [&](const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    for (size_t i = 0; i < bytes.size(); ++i) {
      const uint8_t kept = bytes[i];
      for (const uint8_t v : {uint8_t(0x00), uint8_t(0x40), uint8_t(0x80), uint8_t(0xFF)}) {
        if (v == kept) continue;
        bytes[i] = v;
        test::DocumentFuzzRun(routines, bytes.data(), bytes.size());
        ++runs;
      }
      bytes[i] = kept;
    }
  });
  EXPECT_GT(runs, 1000u);
}

std::u16string WideOf(uint32_t string) {
  const ElementWideString& s = GuestRef<ElementWideString>(string);
  const uint32_t at = s.capacity > kWideStringInPlaceCapacity ? uint32_t(s.text) : string;
  std::u16string out;
  for (uint32_t i = 0; i < s.length; ++i) out.push_back(char16_t(GuestRef<be<uint16_t>>(at + 2 * i).get()));
  return out;
}

ElementDesc TextElement(uint32_t id, const tools::TextTargetDesc& text) {
  ElementDesc e;
  e.kind = kElementKindText;
  e.id = id;
  e.keys = {{0, 0, {0xFFFFFFFF, {0, 0, 100, 20}}}};
  e.target_record = tools::TextTargetRecord(text);
  return e;
}

TEST_F(ElementDocumentTest, TextTargetsReadTheirFontFlagsTextAndLinkAndLinkToTheirRange) {
  // The font lives in a document loaded before, under a name of its name index.
  test::DocumentWorld world(test::TestDocumentRoutines());
  const uint32_t fonts = Load(world, "fonts", DocumentDesc{});
  ASSERT_NE(fonts, 0u);
  const uint32_t font = test::FixedFontCreate(10, 16);
  ASSERT_TRUE(ElementDocumentRegisterName(fonts, "Body", font));

  tools::TextTargetDesc named;
  named.font = "Body";
  named.font_document = "FONTS";
  named.alignment = 0x0D;  // the low three bits: 5
  named.flags[0] = named.flags[6] = true;
  named.text = std::u16string(u"Hi") + char16_t(0) + u"junk";
  named.link = 12;
  tools::TextTargetDesc plain;  // no font: no document name follows
  plain.flags[1] = plain.flags[2] = plain.flags[3] = plain.flags[4] = plain.flags[5] = true;
  plain.text = u"plain";
  tools::TextTargetDesc later;  // a document loaded after this one
  later.font = "Body";
  later.font_document = "later";
  tools::TextTargetDesc missing;  // a name the document does not hold
  missing.font = "Heading";
  missing.font_document = "";
  ElementDesc bar;
  bar.kind = kElementKindRange;
  bar.id = 12;
  tools::DocumentBytes range;
  for (int32_t v : {0, 10, 0, 0, 0}) range.S32(v);
  range.Bool(false);
  for (int part = 0; part < 4; ++part) range.Bool(false);
  bar.target_record = range.bytes();
  ElementDesc after;
  after.kind = 1;
  after.id = 77;
  after.target_record = tools::TextLinkRecord({});
  NodeDesc screen;
  screen.elements = {TextElement(1, named), TextElement(2, plain), TextElement(3, later), TextElement(4, missing), bar,
                     after};
  DocumentDesc d;
  d.nodes = {screen};
  orvix::test::LogCapture log;
  const uint32_t document = Load(world, "texts", d);
  ASSERT_NE(document, 0u);
  EXPECT_EQ(log.Count("texts: 2 references stay unresolved"), 1u) << "the later document and the missing name";
  const uint32_t node = WordAt(GuestRef<ElementDocument>(document).nodes, 0);
  const ElementPtrVector& children = GuestRef<ElementNode>(node).links;
  ASSERT_EQ(CountOf(children), 6u);
  EXPECT_EQ(GuestRef<ElementChildLink>(WordAt(children, 5)).name_id, 77u) << "the next element read in place";
  uint32_t texts[4];
  for (uint32_t i = 0; i < 4; ++i) {
    texts[i] = GuestRef<ElementChildLink>(WordAt(children, i)).target;
    ASSERT_NE(texts[i], 0u) << i;
    EXPECT_EQ(TargetKind(texts[i]), kElementKindText);
  }
  const ElementText& t = GuestRef<ElementText>(texts[0]);
  EXPECT_EQ(uint32_t(t.font), font) << "found in the earlier document, its name in another letter case";
  EXPECT_EQ(uint32_t(t.align_word) >> 29, 5u);
  EXPECT_EQ(t.flags & 0xFE, 0x82) << "flags (1, 0, 0, 0, 0, 0, 1): bits 7 and 1";
  EXPECT_EQ(WideOf(texts[0] + uint32_t(offsetof(ElementText, text))), u"Hi") << "up to the first zero unit";
  EXPECT_EQ(uint32_t(t.link_id), 12u);
  const uint32_t bar_element = WordAt(children, 4);
  EXPECT_EQ(uint32_t(t.scroll_source), bar_element) << "the container's link pass linked the range by its id";
  const uint32_t range_target = GuestRef<ElementChildLink>(bar_element).target;
  EXPECT_EQ(ElementRangeClientCount(range_target), 1u) << "the text listens to the range";

  const ElementText& p = GuestRef<ElementText>(texts[1]);
  EXPECT_EQ(uint32_t(p.font), 0u);
  EXPECT_EQ(p.flags & 0xFE, 0x7C) << "flags (0, 1, 1, 1, 1, 1, 0): bits 5, 6, 4, 3, 2";
  EXPECT_EQ(WideOf(texts[1] + uint32_t(offsetof(ElementText, text))), u"plain");
  EXPECT_EQ(uint32_t(p.scroll_source), 0u) << "no link read";
  EXPECT_EQ(uint32_t(GuestRef<ElementText>(texts[2]).font), 0u);
  EXPECT_EQ(uint32_t(GuestRef<ElementText>(texts[3]).font), 0u);
  world.Unload(document);
  world.Unload(fonts);
}

TEST_F(ElementDocumentTest, ATextRelinkedLeavesItsOldRangeAndTakesOnlyARange) {
  const uint32_t text = InterfaceTextCreate(0, kElementKindText);
  ASSERT_NE(text, 0u);
  const uint32_t source = text + uint32_t(offsetof(ElementText, listener_table));
  const uint32_t a = ElementCreateByKind(0, kElementKindRange), b = ElementCreateByKind(0, kElementKindRange);
  const uint32_t other = ElementCreateByKind(0, 1);
  ASSERT_TRUE(a != 0 && b != 0 && other != 0);
  const uint32_t range_a = GuestRef<ElementChildLink>(a).target, range_b = GuestRef<ElementChildLink>(b).target;
  ElementCallSlot(source, kLinkSourceSlotSetLinked, a);
  EXPECT_EQ(ElementRangeClientCount(range_a), 1u);
  ElementCallSlot(source, kLinkSourceSlotSetLinked, b);
  EXPECT_EQ(ElementRangeClientCount(range_a), 0u) << "the old range no longer calls it";
  EXPECT_EQ(ElementRangeClientCount(range_b), 1u);
  ElementRangeReset(range_b, 0, 4);
  ElementRangeSetPosition(range_b, 4.0f);
  EXPECT_EQ(float(GuestRef<ElementPartText>(GuestRef<ElementText>(text).style).scroll), 1.0f) << "told the position";
  ElementCallSlot(source, kLinkSourceSlotSetLinked, other);
  EXPECT_EQ(ElementRangeClientCount(range_b), 0u);
  EXPECT_EQ(uint32_t(GuestRef<ElementText>(text).scroll_source), 0u) << "an element without a range links nothing";
  ElementCallSlot(source, kLinkSourceSlotSetLinked, 0u);
  EXPECT_EQ(float(GuestRef<ElementPartText>(GuestRef<ElementText>(text).style).scroll), 0.0f);
  for (uint32_t e : {a, b, other}) ElementCallSlot(e, 0, 1u);
  ElementCallSlot(text, kTargetSlotDelete, 1u);
}

TEST_F(ElementDocumentTest, TextEntriesReadTheirLengthMaskAndBindings) {
  tools::CharTargetDesc masked;
  masked.value = 0x12345;  // the low 16 bits
  masked.mask = u'*';
  masked.text_node = tools::BindingDesc{1, "entries"};
  tools::CharTargetDesc plain;  // no mask: no unit follows
  plain.value = 8;
  plain.caret_node = tools::BindingDesc{2, ""};
  NodeDesc screen;
  for (const auto& record : {tools::CharTargetRecord(masked), tools::CharTargetRecord(plain)}) {
    ElementDesc e;
    e.kind = kElementKindTextEntry;
    e.target_record = record;
    screen.elements.push_back(e);
  }
  ElementDesc after;
  after.kind = 1;
  after.id = 77;
  after.target_record = tools::TextLinkRecord({});
  screen.elements.push_back(after);
  DocumentDesc d;
  d.nodes = {screen};
  test::DocumentWorld world(test::TestDocumentRoutines());
  const uint32_t document = Load(world, "entries", d);
  ASSERT_NE(document, 0u);
  const uint32_t node = WordAt(GuestRef<ElementDocument>(document).nodes, 0);
  const ElementPtrVector& children = GuestRef<ElementNode>(node).links;
  ASSERT_EQ(CountOf(children), 3u);
  EXPECT_EQ(GuestRef<ElementChildLink>(WordAt(children, 2)).name_id, 77u) << "the next element read in place";
  const ElementTextEntryBehavior& m = GuestRef<ElementTextEntryBehavior>(GuestRef<ElementChildLink>(WordAt(children, 0)).target);
  EXPECT_EQ(uint32_t(m.max_length), 0x2345u);
  EXPECT_EQ(uint32_t(m.mask_char), uint32_t(u'*'));
  EXPECT_EQ(uint32_t(m.shown_text), GuestRef<ElementChildLink>(WordAt(children, 0)).target +
                                        uint32_t(offsetof(ElementTextEntryBehavior, masked_text)));
  EXPECT_EQ(m.text_node.handler, ElementObjectRegistryAt(*g_element_object_registry, 1));
  EXPECT_EQ(m.text_node.name, 0u) << "the link pass releases the names it resolved";
  EXPECT_EQ(uint32_t(m.text_node.owner), document) << "the link pass resolves the entry's bindings";
  const ElementTextEntryBehavior& p = GuestRef<ElementTextEntryBehavior>(GuestRef<ElementChildLink>(WordAt(children, 1)).target);
  EXPECT_EQ(uint32_t(p.max_length), 8u);
  EXPECT_EQ(uint32_t(p.mask_char), 0u);
  EXPECT_EQ(uint32_t(p.caret_node.owner), document) << "an empty name names the document";
  EXPECT_EQ(p.caret_node.name, 0u);
  EXPECT_EQ(p.caret_node.handler, ElementObjectRegistryAt(*g_element_object_registry, 2));
  world.Unload(document);
}

TEST_F(ElementDocumentTest, ATextTargetsWideTextPastTheBoundOrTheFilesEndRejectsTheFile) {
  tools::DocumentBytes huge;
  huge.Text("");
  huge.S32(0);
  for (int i = 0; i < 7; ++i) huge.Bool(false);
  huge.U32(0xFFFFFFFFu);  // a count whose + 1 wraps
  tools::TextTargetDesc cut;
  cut.text = u"cut short";
  std::vector<uint8_t> short_record = tools::TextTargetRecord(cut);
  short_record.resize(short_record.size() - 6);  // the file ends inside the text
  for (const auto& record : {huge.bytes(), short_record}) {
    ElementDesc e = TextElement(1, {});
    e.target_record = record;
    NodeDesc screen;
    screen.elements = {e};
    DocumentDesc d;
    d.nodes = {screen};
    std::vector<uint8_t> bytes = tools::WriteDocument(d);
    if (record.size() == short_record.size()) {
      // Nothing after the record: the start page text goes too.
      bytes.resize(bytes.size() - 4);
    }
    test::DocumentWorld world(test::TestDocumentRoutines());
    test::DocumentFileSet("ui/broken", bytes);
    EXPECT_EQ(world.Load("ui/", "broken"), 0u);
  }
}

TEST_F(ElementDocumentTest, KindsZeroToFourReadTheirTextPageLinkAndBinding) {
  using tools::BindingDesc;
  using tools::PageLinkDesc;
  const tools::TextLinkDesc links[] = {
      {std::u16string(u"Go") + char16_t(0) + u"junk", PageLinkDesc{tools::PageNameHash("options"), ""}, std::nullopt},
      {u"label", PageLinkDesc{tools::PageNameHash("main"), "MENU"}, BindingDesc{1, ""}},
      {u"", PageLinkDesc{tools::PageNameHash("main"), "later"}, std::nullopt},  // loaded after it
      {u"x", PageLinkDesc{tools::PageNameHash("gone"), ""}, std::nullopt},      // no such page
      {u"radio", std::nullopt, BindingDesc{2, "nowhere"}},
  };
  NodeDesc screen;
  for (uint32_t kind = 0; kind < 5; ++kind) {
    ElementDesc e;
    e.kind = kind;
    e.id = kind + 1;
    e.keys = {{0, 0, {0xFFFFFFFF, {1, 2}}}};
    e.target_record = tools::TextLinkRecord(links[kind]);
    screen.elements.push_back(e);
  }
  ElementDesc after;
  after.kind = 0;
  after.id = 77;
  after.target_record = tools::TextLinkRecord({u"after", std::nullopt, std::nullopt});
  screen.elements.push_back(after);
  DocumentDesc d;
  d.pages = {{"main"}, {"options"}};
  d.nodes = {screen};
  test::DocumentWorld world(test::TestDocumentRoutines());
  orvix::test::LogCapture log;
  const uint32_t menu = Load(world, "menu", d);
  ASSERT_NE(menu, 0u);
  EXPECT_EQ(log.Count("menu: 3 references stay unresolved"), 1u)
      << "the page of a later document, the missing page, the binding that names no document";
  const ElementPtrVector& pages = GuestRef<ElementDocument>(menu).pages;
  const uint32_t node = WordAt(GuestRef<ElementDocument>(menu).nodes, 0);
  const ElementPtrVector& children = GuestRef<ElementNode>(node).links;
  ASSERT_EQ(CountOf(children), 6u);
  struct Expected {
    std::u16string text;
    uint32_t page;
    uint32_t handler;  // registry index
    uint32_t owner;
  };
  const Expected expected[] = {
      {u"Go", WordAt(pages, 1), 0, 0}, {u"label", WordAt(pages, 0), 1, menu}, {u"", 0, 0, 0},
      {u"x", 0, 0, 0},                 {u"radio", 0, 2, 0},                   {u"after", 0, 0, 0},
  };
  for (uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const uint32_t target = GuestRef<ElementChildLink>(WordAt(children, i)).target;
    ASSERT_NE(target, 0u);
    EXPECT_EQ(TargetKind(target), i == 5 ? 0u : i);
    const ElementTextBehavior& b = GuestRef<ElementTextBehavior>(target);
    EXPECT_EQ(WideOf(target + uint32_t(offsetof(ElementTextBehavior, default_text))), expected[i].text);
    EXPECT_EQ(uint32_t(b.default_value), expected[i].page) << "the page";
    EXPECT_EQ(uint32_t(b.named.handler), ElementObjectRegistryAt(*g_element_object_registry, expected[i].handler));
    EXPECT_EQ(uint32_t(b.named.owner), expected[i].owner) << "resolved by the link pass";
  }
  EXPECT_EQ(GuestRef<ElementChildLink>(WordAt(children, 5)).name_id, 77u) << "the next element read in place";
  world.Unload(menu);
}

TEST_F(ElementDocumentTest, APartHolderReadsItsPageLinkAndPacksItsCodeAndModes) {
  test::DocumentWorld world(test::TestDocumentRoutines());
  DocumentDesc pages;
  pages.pages = {{"main"}, {"options"}};
  const uint32_t menu = Load(world, "menu", pages);
  ASSERT_NE(menu, 0u);
  const uint32_t holder = orvix::console::GuestMalloc(sizeof(ElementPartHolder));
  ElementPartHolderCtor(holder);
  GuestRef<ElementPartHolder>(holder).target = 0x1234;
  struct Case {
    const char* name;
    tools::PageHolderDesc record;
    uint32_t page;  // 0x1234: kept
    uint8_t kind, modes;
    uint32_t unresolved;
  };
  const uint32_t main_page = WordAt(GuestRef<ElementDocument>(menu).pages, 0);
  const Case cases[] = {
      {"no link keeps the page", {std::nullopt, 0x1FF, 0x12, -1}, 0x1234, 0xFF, 0x2F, 0},
      {"a page of an earlier document", {tools::PageLinkDesc{tools::PageNameHash("main"), "Menu"}, 7, 3, 4}, main_page,
       7, 0x34, 0},
      {"a page it does not hold", {tools::PageLinkDesc{tools::PageNameHash("gone"), "menu"}, 0, 0, 0}, 0, 0, 0, 1},
      {"a document not loaded", {tools::PageLinkDesc{tools::PageNameHash("main"), "later"}, -2, 16, 31}, 0, 0xFE,
       0x0F, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::DocumentBytes b;
    tools::WriteHeader(b, {});
    for (uint8_t byte : tools::PageHolderRecord(c.record)) b.U8(byte);
    test::DocumentFileSet("ui/holder", b.bytes());
    const uint32_t document = ElementDocumentCreate(world.Text("reading"));
    const uint32_t reader = ElementRootCreateReader(ElementTreeGetRoot(), document, world.Text("ui/"), world.list());
    ASSERT_TRUE(ElementReaderParse(reader, "holder"));
    GuestRef<ElementBinaryReader>(reader).document = document;
    EXPECT_EQ(ElementPartHolderRead(holder, reader), 0u);
    EXPECT_FALSE(ElementReaderInvalid(reader));
    EXPECT_EQ(uint32_t(GuestRef<ElementBinaryReader>(reader).unresolved), c.unresolved);
    EXPECT_EQ(uint32_t(GuestRef<ElementPartHolder>(holder).target), c.page);
    EXPECT_EQ(GuestRef<ElementPartHolder>(holder).kind, c.kind) << "the code's low 8 bits";
    EXPECT_EQ(GuestRef<ElementPartHolder>(holder).modes, c.modes) << "(high & 15) * 16 + (low & 15)";
    ElementReaderClose(reader);
    ElementCallSlot(reader, 0, 1u);
    ElementCallSlot(document, 0, 1u);
  }
  orvix::console::GuestFree(holder);
  world.Unload(menu);
}

}  // namespace
}  // namespace tarn::ui
