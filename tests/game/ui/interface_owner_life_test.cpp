// The interface owner's life as the program lives it, on the sample title's interface entries: the
// owner built as the render start-up builds it, the markup page loaded by number through the
// natives' page load (its screen's children, its caption's font from the page's entries, the font
// file from the archive), the screen on the owner's layers, updated and given keys, then the
// engine's full clear and the owner's destruction, after which both heaps are where they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/crc32_table.h"
#include "game/core/heap.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_child.h"
#include "game/ui/element_document.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_file_stream.h"
#include "game/ui/element_font.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_named.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_placement.h"
#include "game/ui/element_root.h"
#include "game/ui/element_text.h"
#include "game/ui/element_text_behavior.h"
#include "game/ui/interface_draw_state.h"
#include "game/ui/interface_font.h"
#include "game/ui/interface_image.h"
#include "game/ui/interface_streams.h"
#include "game/ui/natives/interface_controller.h"
#include "game/ui/natives/interface_default_handlers.h"
#include "game/ui/natives/interface_item_content.h"
#include "game/ui/natives/interface_pages.h"
#include "game/ui/natives/interface_resources.h"
#include "orvix/console/heap_usage.h"
#include "orvix/console/heaps.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/heap_used_bytes.h"
#include "tools/data_archive/sample_interface.h"

namespace tarn::ui {
namespace {

using orvix::be;

static_assert(tools::kSampleInterfaceEntryType == kInterfacePageTypeA);

constexpr uint32_t kPageTexture = 0x6301;  // no such entry: the font's page stays empty here
constexpr uint32_t kKeyDown = 40;

class InterfaceOwnerLifeTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    if (HasFatalFailure()) return;
    // The interface's start-up initialisers, in the program's order.
    for (void (*init)() : {InterfacePageTextsStaticInit, InterfaceListenerTablesStaticInit,
                           InterfaceDefaultHandlerTablesStaticInit, InterfaceColourStaticInit, ElementPartTablesStaticInit,
                           OwnerServiceTablesStaticInit, ElementNameTableStaticInit, ElementFileStreamStaticInit,
                           ElementPlacementTablesStaticInit, ElementNodeTablesStaticInit, ElementNodeTypeTablesStaticInit,
                           ElementNamedTablesStaticInit, ElementInterfaceBasesStaticInit, ElementListBoxTablesStaticInit,
                           ElementControlTablesStaticInit, ElementTablesStaticInit, InterfaceImageTablesStaticInit,
                           InterfaceStreamStaticInit, InterfaceFontStaticInit}) {
      init();
    }
    core::Crc32TableInit();
    *g_interface_stream_list = core::U32Vector{};
    *g_interface_font_list = core::U32Vector{};
    *g_interface_owner_list = core::U32Vector{};
    *render::g_record_list16 = core::ShortArray{};
  }
  void TearDown() override {
    *render::g_element_owner = 0u;
    DataArchiveTest::TearDown();
  }
  static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
  static uint32_t WordAt(const ElementPtrVector& v, uint32_t i) { return At32(v.begin + 4 * i); }
  static uint32_t At32(uint32_t address) { return core::GuestRef<be<uint32_t>>(address); }
  static uint32_t Count(const ElementPtrVector& v) { return v.begin != 0 ? (v.end - v.begin) / 4 : 0; }
  // The owner as the render start-up makes it and puts it into the framework's slot.
  static uint32_t OwnerStartup() {
    const uint32_t memory = orvix::console::GuestMalloc(sizeof(render::ElementOwner));
    const uint32_t owner = memory != 0 ? ElementOwnerCtor(memory) : 0;
    ElementOwnerSlotSet(owner);
    InterfaceResourceHandlersInstall();
    return owner;
  }
  static uint32_t Layer(uint32_t owner, size_t field) { return owner + uint32_t(field); }
  static void Key(uint32_t key) {
    const uint32_t record = core::NewLockedZeroed(sizeof(InterfaceKeyRecord));
    core::GuestRef<InterfaceKeyRecord>(record).key = key;
    InterfaceKeyDown(0, record);
    InterfaceKeyUp(0, record);
    core::HeapFreeLocked(record);
  }
};

TEST_F(InterfaceOwnerLifeTest, APageFromTheArchiveIsShownGivenKeysAndGoesWithItsOwner) {
  tools::DataArchiveWriter w;
  w.Add(tools::kSampleInterfacePageNumber, kInterfacePageTypeA, {}, Bytes(tools::SampleInterfacePage(kPageTexture)));
  w.Add(tools::kSampleInterfaceFontId, kInterfacePageTypeA, {}, tools::SampleInterfaceFont());
  ASSERT_TRUE(Open(w));
  const uint32_t game_heap = test::HeapUsedBytesNow();
  const uint64_t runtime_heap = orvix::console::GuestMallocUsedBytes();

  const uint32_t owner = OwnerStartup();
  ASSERT_NE(owner, 0u);
  ASSERT_EQ(InterfacePageFindOrLoad(int32_t(tools::kSampleInterfacePageNumber), 0), 0) << "the first page's key";
  const uint32_t document = FindEntryByByteKey(owner, 0);
  ASSERT_NE(document, 0u);
  const ElementDocument& d = At<ElementDocument>(document);
  ASSERT_EQ(Count(d.nodes), 2u + 3u) << "the screen, the list box's rows template and the focus marks";
  const uint32_t screen = WordAt(d.nodes, 0);
  EXPECT_EQ(uint32_t(At<ElementNode>(screen).name_id), tools::kSampleInterfaceScreenId);
  EXPECT_EQ(uint32_t(At<ElementNode>(WordAt(d.nodes, 1)).name_id), tools::kSampleListRowsTemplateId);
  // The container reads its children as a node does.
  ASSERT_EQ(Count(At<ElementNode>(screen).links), 1 + 2 * tools::SampleMenuRows().size()) << "the caption, the menu's controls and their labels";
  const uint32_t caption = WordAt(At<ElementNode>(screen).links, 0);
  const uint32_t first = WordAt(At<ElementNode>(screen).links, 1);
  const uint32_t second = WordAt(At<ElementNode>(screen).links, 2);
  EXPECT_EQ(uint32_t(At<ElementChildLink>(caption).name_id), tools::kSampleInterfaceCaptionId);
  EXPECT_EQ(At<ElementControl>(first).neighbours[1].get(), second) << "the neighbours found among the children";
  EXPECT_EQ(At<ElementControl>(second).neighbours[0].get(), first);
  // The list box's rows template is the page's second node, found by its id.
  const uint32_t list = ElementNodeFindChildByKey(screen, tools::kSampleInterfaceListId);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(uint32_t(At<ElementListBox>(At<ElementChildLink>(list).target).rows_template.target), WordAt(d.nodes, 1));
  // A button's behaviour draws its look node, its focus mark, found by its id.
  const uint32_t mark = At<ElementTextBehavior>(At<ElementChildLink>(first).target).named.target;
  ASSERT_NE(mark, 0u);
  EXPECT_EQ(uint32_t(At<ElementNode>(mark).name_id), tools::SampleFocusMarkNodeId(tools::SampleMenuRows()[0]));

  // The caption draws with the page's font, which the entry read from the archive.
  const uint32_t text = At<ElementChildLink>(caption).target;
  ASSERT_NE(text, 0u);
  const uint32_t font = At<ElementText>(text).font;
  ASSERT_NE(font, 0u);
  EXPECT_EQ(uint32_t(At<ElementClassTable>(At32(font)).slots[kFontSlotDrawRun]),
            uint32_t(g_interface_font_table->slots[kFontSlotDrawRun]))
      << "an interface font";
  const tools::FontFileDesc& font_file = tools::SampleInterfaceFontDesc();
  EXPECT_EQ(uint32_t(At<ElementBitmapFont>(font).glyph_count), uint32_t(font_file.glyphs.size()));
  EXPECT_EQ(ElementTextAdvance(text, 'T'), uint32_t(font_file.glyphs.at(font_file.map.at('T')).advance));
  EXPECT_EQ(uint32_t(At<ElementText>(text).text.length), std::string(tools::kSampleInterfaceCaption).size());

  // On the owner's main and input layers, updated, and moved down by a key.
  const uint32_t main = Layer(owner, offsetof(render::ElementOwner, base_draw_layer));
  const uint32_t input = Layer(owner, offsetof(render::ElementOwner, base_input_layer));
  ASSERT_TRUE(ElementLayerStackPush(main, screen, 1, 0));
  ASSERT_TRUE(ElementLayerStackPush(input, screen, 1, 0));
  ElementLayerStackUpdate(main, 0.0f);
  At<ElementContainer>(screen).current = first;
  Key(kKeyDown);
  EXPECT_EQ(At<ElementContainer>(screen).current.get(), second) << "the key moved to the lower button";
  ElementLayerStackUpdate(main, 1.0f / 60);

  // The engine's full clear (the owned documents and the page table go), then the owner itself.
  MediaManagerClear(1);
  EXPECT_EQ(At<render::ElementOwner>(owner).owned_count.get(), 0u);
  EXPECT_EQ(At<render::ElementOwner>(owner).page_table.count.get(), 0u);
  ElementOwnerSlotDestroy();
  EXPECT_EQ(*g_element_draw_state, 0u) << "the drawing state went with the owner";
  EXPECT_EQ(*render::g_element_owner, 0u);
  // The event queue is the interface's, not the owner's: it outlives it.
  if (const uint32_t queue = render::g_record_list16->data; queue != 0) core::HeapFreeLocked(queue);
  *render::g_record_list16 = core::ShortArray{};
  EXPECT_EQ(test::HeapUsedBytesNow(), game_heap);
  EXPECT_EQ(orvix::console::GuestMallocUsedBytes(), runtime_heap);
}

// A page's named font reads its own record after its load: the line height (its further metric
// bytes 0) and the font word; a named object of a kind the game makes nothing of is skipped.
TEST_F(InterfaceOwnerLifeTest, ANamedFontReadsItsLineHeightAndWord) {
  constexpr uint32_t kPage = 3080;
  const std::string page =
      "<Page><Name>fonts</Name><Version>2.5</Version><Resources>"
      "<font><Name>Small</Name><LineHeight>12</LineHeight><VerticalAlign>2</VerticalAlign><Key>small</Key></font>"
      "<texture><Name>Picture</Name><Key>picture</Key></texture></Resources></Page>";
  tools::DataArchiveWriter w;
  w.Add(kPage, kInterfacePageTypeA, {}, Bytes(page));
  ASSERT_TRUE(Open(w));
  const uint32_t owner = OwnerStartup();
  ASSERT_NE(owner, 0u);
  ASSERT_EQ(InterfacePageFindOrLoad(int32_t(kPage), 0), 0);
  const uint32_t document = FindEntryByByteKey(owner, 0);
  ASSERT_NE(document, 0u);
  const uint32_t font = ElementDocumentFindName(document, "small");
  ASSERT_NE(font, 0u);
  const ElementFont& f = At<ElementFont>(font);
  EXPECT_EQ(f.design_size, 12);
  for (const uint8_t b : f.options) EXPECT_EQ(b, 0);
  EXPECT_EQ(f.font_word.get(), 2u);
  EXPECT_EQ(ElementDocumentFindName(document, "picture"), 0u) << "the game makes no texture resources";
  MediaManagerClear(1);
  ElementOwnerSlotDestroy();
}

}  // namespace
}  // namespace tarn::ui
