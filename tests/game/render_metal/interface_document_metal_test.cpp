// A binary interface document written by the tools' writer, loaded through the owner's document
// loader into a screen on the owner's main layer stack and drawn by the interface pass through the
// console graphics library on the Metal plug-in: the document's boxes (overlay targets made by the
// owner's target factory, their keys giving the rectangles and colours, their flag pairs the
// outline and fill) reach the recording stand-in as one overlay draw of their quads, beside a
// range and a list box that have nothing to draw.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/core/byte_array.h"
#include "game/core/crc32_table.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/natives/interface_forward_natives.h"
#include "game/natives/interface_object_natives.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/frame_step_records.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_layer_table.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/render/shader_records.h"
#include "game/render/shared_shader_tables.h"
#include "game/script/string_cell_pool.h"
#include "game/render/resources/texture.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_create.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_range.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_input_behavior.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_targets.h"
#include "game/ui/element_document.h"
#include "game/ui/element_text.h"
#include "game/ui/element_text_entry.h"
#include "game/ui/interface_font.h"
#include "game/ui/text_draw.h"
#include "game/ui/interface_draw_state.h"
#include "game/ui/interface_image.h"
#include "game/ui/natives/interface_frame_draw.h"
#include "game/ui/natives/interface_item_content.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/metal/command_record.h"
#include "orvix/ppc/conventions.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/game/render_metal/recorded_draws.h"
#include "tests/support/native_call.h"
#include "tests/game/ui/fuzz/interface_document_input.h"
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
DocumentRoutines MetalDocumentRoutines() {
  return {TARN_GUEST_ADDRESS(TestObjectDelete),   TARN_GUEST_ADDRESS(TestFileDelete),
          TARN_GUEST_ADDRESS(TestFileOpen),       TARN_GUEST_ADDRESS(TestFileClose),
          TARN_GUEST_ADDRESS(TestFileRead),       TARN_GUEST_ADDRESS(TestCreateFile),
          TARN_GUEST_ADDRESS(TestPageDelete),     TARN_GUEST_ADDRESS(TestPageAccept),
          TARN_GUEST_ADDRESS(TestPageChanged),    TARN_GUEST_ADDRESS(TestCreateExtra),
          TARN_GUEST_ADDRESS(TestResourceDelete), TARN_GUEST_ADDRESS(TestResourceLoad),
          TARN_GUEST_ADDRESS(TestResourceReadRecord), TARN_GUEST_ADDRESS(TestCreateResource)};
}
}  // namespace tarn::test

namespace tarn::render {
// The test's font is freed by the test: the document holding it lets it go.
uint32_t MetalTestFontDelete(uint32_t font, uint32_t) { return font; }
TARN_GUEST_FUNCTION(MetalTestFontDelete);

namespace {

namespace console = orvix::console;
using core::GuestRef;
using orvix::be;

constexpr uint32_t kDeclarationWords = 53;
constexpr uint32_t kInterfaceDeclaration = 52;
constexpr uint32_t kFill = 0xFF204060;


uint32_t WordAt(const ui::ElementPtrVector& v, uint32_t i) { return GuestRef<be<uint32_t>>(v.begin + 4 * i); }

// A box: one key at frame 0 with its outline colour and rectangle, its flag pair (outline, fill).
tools::ElementDesc Box(ui::ElementRect16 r, bool outline, bool fill) {
  tools::ElementDesc box;
  box.kind = 6;
  box.keys = {{0, 0, {0xFF00FF00, {r.left, r.top, r.right, r.bottom}}}};
  box.target_record = {uint8_t(outline), uint8_t(fill)};
  return box;
}

class InterfaceDocumentMetalTest : public test::MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);
    core::Crc32TableInit();  // the page names' hashes, as the core's start-up builds the table
    ui::InterfacePageTextsStaticInit();
    ui::InterfaceColourStaticInit();
    ui::InterfaceImageTablesStaticInit();
    tarn::test::DocumentStaticInit();
    tarn::test::DocumentLive() = {};
    tarn::test::DocumentFiles().clear();
  }
  void TearDown() override {
    *g_element_owner = 0u;
    *g_renderer = 0u;
    *ui::g_element_draw_state = 0u;
    MetalPluginTest::TearDown();
  }
  static uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }

  // The device, its interface declaration and the shader entries the interface binds.
  void MakeDevice() {
    ASSERT_EQ(DeviceRecordCreate(), 1u);
    ASSERT_TRUE(WaitForRing());
    const uint32_t record = *g_device_record_pointer;
    VertexDeclTableReset(record, kDeclarationWords);
    const uint32_t elements = Zeroed(2 * sizeof(console::GpuVertexElement));
    GuestRef<console::GpuVertexElement>(elements + sizeof(console::GpuVertexElement)).stream = console::kGpuDeclarationEnd;
    GuestRef<be<uint32_t>>(GuestRef<DeviceRecord>(record).vertex_declarations + 4 * kInterfaceDeclaration) =
        console::GpuCreateVertexDeclaration(elements);
    for (const uint32_t v : {ui::kInterfaceOverlayVertexShader, ui::kInterfaceQuadVertexShader}) {
      g_shader_table_b->entries[v] = ShaderRecord(console::kGpuShaderTypeVertex);
    }
    for (const uint32_t p : {0u, uint32_t(ui::kInterfaceOverlayPixelShader)}) {
      g_shader_table_a->entries[p] = ShaderRecord(console::kGpuShaderTypePixel);
    }
    *g_renderer = Zeroed(sizeof(SceneRenderer));
  }
  // The owner of the world becomes the interface's, with its buffers and drawing state.
  void MakeInterface(tarn::test::DocumentWorld& world) {
    ui::ElementOwnerSlotSet(world.owner());
    ui::InterfaceBuffersCreate();
    const uint32_t s = Zeroed(sizeof(ui::ElementDrawState));
    for (auto& layer : GuestRef<ui::ElementDrawState>(s).colors) {
      for (auto& c : layer.v) c = 1.0f;
    }
    GuestRef<ui::ElementDrawState>(s).value = 0.5f;
    *ui::g_element_draw_state = s;
  }
  std::vector<uint32_t> DrawFrame() {
    orvix::metal::CommandRecorder recorder;
    DeviceLockEnter();
    ui::InterfaceFrameDraw();
    console::GpuKickOff(CurrentGpuDevice());
    DeviceLockLeave();
    EXPECT_TRUE(WaitForRing());
    EXPECT_TRUE(WaitForGpuIdle());
    return test::DrawCountsOf(recorder.Take());
  }
  static ui::InterfaceVertex VertexAt(const uint8_t* bytes, uint32_t v) {
    ui::InterfaceVertex out;
    std::memcpy(&out, bytes + 16 * v, sizeof(out));
    return out;
  }

  // An interface font of one page: 'A' is 8 x 8 with advance 10; its class the interface font's
  // but for its delete.
  uint32_t OneGlyphFont() {
    ui::InterfaceFontStaticInit();
    const uint32_t font = Zeroed(sizeof(ui::InterfaceFont));
    const uint32_t table = Zeroed(sizeof(ui::ElementClassTable));
    GuestRef<ui::ElementClassTable>(table) = *ui::g_interface_font_table;
    GuestRef<ui::ElementClassTable>(table).slots[ui::kFontSlotDelete] = TARN_GUEST_ADDRESS(MetalTestFontDelete);
    const uint32_t glyphs = Zeroed(2 * sizeof(ui::GlyphRecord));
    ui::GlyphRecord& g = GuestRef<ui::GlyphRecord>(glyphs + uint32_t(sizeof(ui::GlyphRecord)));
    g.width = 8;
    g.height = 8;
    g.top = 8;
    g.advance = 10;
    g.u_max = 0.125f;
    g.v_max = 0.5f;
    const uint32_t page0 = Zeroed(2 * ui::kCharMapPageEntries);
    GuestRef<be<uint16_t>>(page0 + 2 * 'A') = uint16_t(1);
    const uint32_t pages = Zeroed(4);
    GuestRef<be<uint32_t>>(pages) = Zeroed(sizeof(TextureRecord));
    ui::InterfaceFont& f = GuestRef<ui::InterfaceFont>(font);
    f.font.bitmap.base.class_table = table;
    f.font.bitmap.base.design_size = 10;
    f.font.bitmap.glyphs = glyphs;
    f.font.bitmap.glyph_count = uint16_t(2);
    f.font.bitmap.char_map.pages[0] = page0;
    f.font.page_count = 1;
    f.page_textures = pages;
    return font;
  }

  test::ShadersCompiledAtOnce compiled_at_once_;
};

TEST_F(InterfaceDocumentMetalTest, ADocumentsScreenOnTheMainLayerStackDrawsItsBoxesThroughToTheStandIn) {
  MakeDevice();
  if (HasFatalFailure()) return;
  *ui::g_element_default_fill_colour = kFill;
  tools::DocumentDesc d;
  d.pages = {{"main"}};
  d.resources = {{tarn::test::kTestResourceType, "panel.res", "Panel", {1, 0, 0, 0}}};
  d.shared = {{tarn::test::kTestResourceType, "atlas", "0000001f", {}, {2, 0, 0, 0}}};
  tools::NodeDesc screen;
  screen.elements = {Box({10, 50, 20, 40}, true, false), Box({60, 90, 20, 40}, false, true),
                     Box({100, 140, 20, 40}, true, true), Box({200, 240, 20, 40}, false, false)};
  tools::ElementDesc hidden = Box({300, 340, 20, 40}, true, true);
  hidden.hidden = true;
  screen.elements.push_back(hidden);
  // A range without bound parts and a list box without rows load beside them and draw nothing.
  tools::ElementDesc bar;
  bar.kind = ui::kElementKindRange;
  tools::DocumentBytes range;
  for (int32_t v : {0, 10, 0, 0, 0}) range.S32(v);
  range.Bool(false);
  for (int part = 0; part < 4; ++part) range.Bool(false);
  bar.target_record = range.bytes();
  tools::ElementDesc list;
  list.kind = ui::kElementKindTextBlock;
  screen.elements.push_back(bar);
  screen.elements.push_back(list);
  d.nodes = {screen};
  d.start_page = "main";
  tarn::test::DocumentFileSet("ui/hud", tools::WriteDocument(d));

  {
    tarn::test::DocumentWorld world(tarn::test::MetalDocumentRoutines());
    MakeInterface(world);
    const uint32_t document = world.Load("ui/", "hud");
    ASSERT_NE(document, 0u);
    const uint32_t container = WordAt(GuestRef<ui::ElementDocument>(document).nodes, 0);
    const uint32_t stack = world.owner() + uint32_t(offsetof(ElementOwner, base_draw_layer));
    ASSERT_TRUE(ui::ElementLayerStackPush(stack, container, 1, 0));
    ui::ElementLayerStackUpdate(stack, 0.0f);  // the keys of frame 0 applied

    // The overlay of the boxes drawn: four outline quads, one fill quad, then five for the box
    // with both; the box with neither and the hidden one add nothing. Six vertices a quad.
    EXPECT_EQ(DrawFrame(), (std::vector<uint32_t>{6 * 10}));
    const test::StreamFetch fetch = StreamZeroFetch();
    ASSERT_GE(fetch.size, 16 * (fetch.first_vertex + 4 * 10));
    const uint8_t* overlay = fetch.bytes + 16 * fetch.first_vertex;
    const ui::InterfaceVertex fill = VertexAt(overlay, 4 * 4);
    EXPECT_EQ(int16_t(fill.x), 60) << "the second box's fill at its key's rectangle";
    EXPECT_EQ(int16_t(fill.y), 20);
    EXPECT_EQ(int16_t(VertexAt(overlay, 4 * 4 + 2).x), 90);
    EXPECT_EQ(int16_t(VertexAt(overlay, 4 * 4 + 2).y), 40);

    ui::ElementLayerStackPop(stack, 1, 0);
    world.Unload(document);
  }
  EXPECT_EQ(tarn::test::DocumentLive().pages, 0);
  EXPECT_EQ(tarn::test::DocumentLive().resources, 0) << "the shared resource purged with its document";
  EXPECT_EQ(tarn::test::DocumentLive().files, 0);
  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

// A document's text element, made by the owner's factory, takes its font by name from a document
// loaded before it and draws its text through the interface font into the stand-in: one quad a
// glyph, at its key's rectangle in its key's colour. A text entry and a box load beside it.
TEST_F(InterfaceDocumentMetalTest, ADocumentsTextDrawsWithTheFontItNamesThroughToTheStandIn) {
  MakeDevice();
  if (HasFatalFailure()) return;
  g_shader_table_a->entries[ui::kTextAlphaPixelShader] = ShaderRecord(console::kGpuShaderTypePixel);
  const uint32_t font = OneGlyphFont();

  tools::DocumentDesc d;
  d.pages = {{"main"}};
  tools::NodeDesc screen;
  tools::ElementDesc text;
  text.kind = ui::kElementKindText;
  text.id = 3;
  text.keys = {{0, 0, {0xFF80C0E0u, {20, 100, 200, 140}}}};
  tools::TextTargetDesc record;
  record.font = "Body";
  record.font_document = "fonts";
  record.text = u"AAA";
  text.target_record = tools::TextTargetRecord(record);
  tools::ElementDesc entry;
  entry.kind = ui::kElementKindTextEntry;
  tools::CharTargetDesc entry_record;
  entry_record.mask = u'*';
  entry.target_record = tools::CharTargetRecord(entry_record);
  screen.elements = {text, entry, Box({300, 340, 20, 40}, false, false)};
  d.nodes = {screen};
  d.start_page = "main";
  tarn::test::DocumentFileSet("ui/fonts", tools::WriteDocument(tools::DocumentDesc{}));
  tarn::test::DocumentFileSet("ui/hud", tools::WriteDocument(d));

  {
    tarn::test::DocumentWorld world(tarn::test::MetalDocumentRoutines());
    MakeInterface(world);
    const uint32_t fonts = world.Load("ui/", "fonts");
    ASSERT_NE(fonts, 0u);
    ASSERT_TRUE(ui::ElementDocumentRegisterName(fonts, "Body", font));
    const uint32_t document = world.Load("ui/", "hud");
    ASSERT_NE(document, 0u);
    const uint32_t container = WordAt(GuestRef<ui::ElementDocument>(document).nodes, 0);
    const uint32_t text_element = WordAt(GuestRef<ui::ElementNode>(container).links, 0);
    const uint32_t target = GuestRef<ui::ElementChildLink>(text_element).target;
    ASSERT_NE(target, 0u);
    EXPECT_EQ(uint32_t(GuestRef<ui::ElementText>(target).font), font);
    const uint32_t stack = world.owner() + uint32_t(offsetof(ElementOwner, base_draw_layer));
    ASSERT_TRUE(ui::ElementLayerStackPush(stack, container, 1, 0));
    ui::ElementLayerStackUpdate(stack, 0.0f);

    EXPECT_EQ(DrawFrame(), (std::vector<uint32_t>{6 * 3})) << "three glyphs of page 0, nothing else to draw";
    const test::StreamFetch fetch = StreamZeroFetch();
    ASSERT_GE(fetch.size, 16 * (fetch.first_vertex + 4 * 3));
    const ui::InterfaceVertex first = VertexAt(fetch.bytes + 16 * fetch.first_vertex, 0);
    EXPECT_EQ(uint32_t(first.colour) & 0x00FFFFFFu, 0x80C0E0u) << "the key's colour";
    EXPECT_GE(int16_t(first.x), 19) << "at the key's rectangle";
    EXPECT_LE(int16_t(first.x), 21);

    ui::ElementLayerStackPop(stack, 1, 0);
    world.Unload(document);
    world.Unload(fonts);
  }
  EXPECT_EQ(tarn::test::DocumentLive().files, 0);
  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

// A script changes a loaded document's text item through the natives (its narrow form widened,
// its wide form as it stands, each string's cells released): the next interface pass draws the
// new text, one glyph quad a character, and an id that names no item leaves the pass as it was.
TEST_F(InterfaceDocumentMetalTest, AScriptsNewTextShowsInTheNextPass) {
  MakeDevice();
  if (HasFatalFailure()) return;
  g_shader_table_a->entries[ui::kTextAlphaPixelShader] = ShaderRecord(console::kGpuShaderTypePixel);
  const uint32_t font = OneGlyphFont();
  *script::g_string_cell_pool = script::StringCellPoolCreate();
  ASSERT_NE(uint32_t(*script::g_string_cell_pool), 0u);

  tools::DocumentDesc d;
  d.pages = {{"main"}};
  tools::NodeDesc screen;
  tools::ElementDesc text;
  text.kind = ui::kElementKindText;
  text.keys = {{0, 0, {0xFF80C0E0u, {20, 100, 200, 140}}}};
  tools::TextTargetDesc record;
  record.font = "Body";
  record.font_document = "fonts";
  record.text = u"AAA";
  text.target_record = tools::TextTargetRecord(record);
  screen.elements = {text};
  d.nodes = {screen};
  d.start_page = "main";
  tarn::test::DocumentFileSet("ui/fonts", tools::WriteDocument(tools::DocumentDesc{}));
  tarn::test::DocumentFileSet("ui/hud", tools::WriteDocument(d));

  {
    tarn::test::DocumentWorld world(tarn::test::MetalDocumentRoutines());
    MakeInterface(world);
    const uint32_t fonts = world.Load("ui/", "fonts");
    ASSERT_NE(fonts, 0u);
    ASSERT_TRUE(ui::ElementDocumentRegisterName(fonts, "Body", font));
    const uint32_t document = world.Load("ui/", "hud");
    ASSERT_NE(document, 0u);
    // The document in the owner's page table under key 0, as the owner's load enters it: the text
    // item's id is then 0 (page 0, element 0, item 0).
    const uint32_t entry = Zeroed(sizeof(ElementPageEntry));
    GuestRef<ElementPageEntry>(entry) = {document, 1u, 0u};
    core::ShortArray& pages = GuestRef<ElementOwner>(world.owner()).page_table;
    pages = {entry, uint16_t(kElementPageEntryWords), uint16_t(kElementPageEntryWords)};
    const uint32_t container = WordAt(GuestRef<ui::ElementDocument>(document).nodes, 0);
    const uint32_t stack = world.owner() + uint32_t(offsetof(ElementOwner, base_draw_layer));
    ASSERT_TRUE(ui::ElementLayerStackPush(stack, container, 1, 0));
    ui::ElementLayerStackUpdate(stack, 0.0f);
    ASSERT_EQ(DrawFrame(), (std::vector<uint32_t>{6 * 3}));

    const uint32_t narrow = script::StringTempAlloc(5);
    ASSERT_NE(narrow, 0u);
    std::memcpy(&GuestRef<char>(narrow), "AAAAA", 6);
    tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeLabelSetText), {0u, narrow});
    EXPECT_LT(script::StringRunStart(*script::g_string_cell_pool, narrow), 0) << "released";
    EXPECT_EQ(DrawFrame(), (std::vector<uint32_t>{6 * 5})) << "five glyphs";

    const uint32_t wide = script::StringTempAllocWide(1);
    ASSERT_NE(wide, 0u);
    GuestRef<be<uint16_t>>(wide) = uint16_t('A');
    GuestRef<be<uint16_t>>(wide + 2) = uint16_t(0);
    tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeLabelSetWide), {0u, wide});
    EXPECT_LT(script::StringRunStart(*script::g_string_cell_pool, wide), 0) << "released";
    EXPECT_EQ(DrawFrame(), (std::vector<uint32_t>{6 * 1})) << "one glyph";

    // Another page key, an item past the element's vector: released, and the pass unchanged.
    for (const uint32_t id : {0x37u, 1u << ui::kItemIndexShift}) {
      const uint32_t other = script::StringTempAlloc(2);
      ASSERT_NE(other, 0u);
      std::memcpy(&GuestRef<char>(other), "AA", 3);
      tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeLabelSetText), {id, other});
      EXPECT_LT(script::StringRunStart(*script::g_string_cell_pool, other), 0) << id;
      EXPECT_EQ(DrawFrame(), (std::vector<uint32_t>{6 * 1})) << id;
    }

    pages = {};
    core::HeapFreeLocked(entry);
    ui::ElementLayerStackPop(stack, 1, 0);
    world.Unload(document);
    world.Unload(fonts);
  }
  *script::g_string_cell_pool = 0u;
  EXPECT_EQ(tarn::test::DocumentLive().files, 0);
  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}


// A script sets an entry's text (an input behaviour, kind 2): the behaviour hands it to the text
// element under it as its override, so the next pass draws the new text in place of the text's
// own, and a wide form replaces it again; strings are released either way.
TEST_F(InterfaceDocumentMetalTest, AScriptsEntryTextShowsThroughItsChildInTheNextPass) {
  MakeDevice();
  if (HasFatalFailure()) return;
  g_shader_table_a->entries[ui::kTextAlphaPixelShader] = ShaderRecord(console::kGpuShaderTypePixel);
  const uint32_t font = OneGlyphFont();
  *script::g_string_cell_pool = script::StringCellPoolCreate();
  ASSERT_NE(uint32_t(*script::g_string_cell_pool), 0u);

  tools::DocumentDesc d;
  d.pages = {{"main"}};
  tools::NodeDesc screen;
  tools::ElementDesc text;
  text.kind = ui::kElementKindText;
  text.keys = {{0, 0, {0xFF80C0E0u, {20, 100, 200, 140}}}};
  tools::TextTargetDesc record;
  record.font = "Body";
  record.font_document = "fonts";
  record.text = u"AAA";
  text.target_record = tools::TextTargetRecord(record);
  screen.elements = {text};
  d.nodes = {screen};
  d.start_page = "main";
  tarn::test::DocumentFileSet("ui/fonts", tools::WriteDocument(tools::DocumentDesc{}));
  tarn::test::DocumentFileSet("ui/hud", tools::WriteDocument(d));

  {
    tarn::test::DocumentWorld world(tarn::test::MetalDocumentRoutines());
    MakeInterface(world);
    const uint32_t fonts = world.Load("ui/", "fonts");
    ASSERT_NE(fonts, 0u);
    ASSERT_TRUE(ui::ElementDocumentRegisterName(fonts, "Body", font));
    const uint32_t document = world.Load("ui/", "hud");
    ASSERT_NE(document, 0u);
    const uint32_t table_entry = Zeroed(sizeof(ElementPageEntry));
    GuestRef<ElementPageEntry>(table_entry) = {document, 1u, 0u};
    core::ShortArray& pages = GuestRef<ElementOwner>(world.owner()).page_table;
    pages = {table_entry, uint16_t(kElementPageEntryWords), uint16_t(kElementPageEntryWords)};
    const uint32_t container = WordAt(GuestRef<ui::ElementDocument>(document).nodes, 0);
    const uint32_t slot = GuestRef<ui::ElementNode>(container).links.begin;
    const uint32_t text_element = GuestRef<be<uint32_t>>(slot);
    const uint32_t stack = world.owner() + uint32_t(offsetof(ElementOwner, base_draw_layer));
    ASSERT_TRUE(ui::ElementLayerStackPush(stack, container, 1, 0));
    ui::ElementLayerStackUpdate(stack, 0.0f);  // the text takes its key

    // Then the entry takes the text element's place (item 0 of element 0): its behaviour's node
    // holds the text element as its one child.
    const uint32_t behavior = ui::MallocThunk(sizeof(ui::ElementInputBehavior));
    ASSERT_NE(behavior, 0u);
    ui::ElementInputBehaviorCtor(behavior, ui::kElementKindButton);
    ASSERT_NE(ui::ElementSlotTarget(behavior, ui::kTargetSlotDraw), 0u);
    const uint32_t children = Zeroed(4);
    GuestRef<be<uint32_t>>(children) = text_element;
    const uint32_t node = Zeroed(sizeof(ui::ElementNode));
    GuestRef<ui::ElementNode>(node).links = {children, children + 4, children + 4};
    GuestRef<ui::ElementTextBehavior>(behavior).named.target = node;
    GuestRef<ui::ElementTextBehavior>(behavior).embedded_part.base.colour = 0xFFFFFFFFu;  // its tint lets all through
    const uint32_t entry = Zeroed(sizeof(ui::ElementChildLink));
    ui::ElementCtor(entry, behavior);
    GuestRef<be<uint32_t>>(slot) = entry;
    ASSERT_EQ(DrawFrame(), (std::vector<uint32_t>{6 * 3})) << "no entry text yet: the text's own";

    const uint32_t narrow = script::StringTempAlloc(5);
    ASSERT_NE(narrow, 0u);
    std::memcpy(&GuestRef<char>(narrow), "AAAAA", 6);
    tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeTextSet), {0u, narrow});
    EXPECT_LT(script::StringRunStart(*script::g_string_cell_pool, narrow), 0) << "released";
    EXPECT_EQ(DrawFrame(), (std::vector<uint32_t>{6 * 5})) << "the entry's five characters";
    EXPECT_EQ(uint32_t(GuestRef<ui::ElementText>(GuestRef<ui::ElementChildLink>(text_element).target).text.length), 3u)
        << "the text keeps its own";

    const uint32_t wide = script::StringTempAllocWide(2);
    ASSERT_NE(wide, 0u);
    GuestRef<be<uint16_t>>(wide) = uint16_t('A');
    GuestRef<be<uint16_t>>(wide + 2) = uint16_t('A');
    GuestRef<be<uint16_t>>(wide + 4) = uint16_t(0);
    tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeTextSetWide), {0u, wide});
    EXPECT_LT(script::StringRunStart(*script::g_string_cell_pool, wide), 0) << "released";
    EXPECT_EQ(DrawFrame(), (std::vector<uint32_t>{6 * 2})) << "two glyphs";

    ui::ElementLayerStackPop(stack, 1, 0);
    GuestRef<be<uint32_t>>(slot) = text_element;
    GuestRef<ui::ElementTextBehavior>(behavior).named.target = 0u;
    ui::ElementCallSlot(behavior, ui::kTargetSlotDelete, 1u);
    core::HeapFreeLocked(entry);
    core::HeapFreeLocked(node);
    core::HeapFreeLocked(children);
    pages = {};
    core::HeapFreeLocked(table_entry);
    world.Unload(document);
    world.Unload(fonts);
  }
  *script::g_string_cell_pool = 0u;
  EXPECT_EQ(tarn::test::DocumentLive().files, 0);
  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

// A loaded document's picture is made by the owner's target factory and drawn as an image: one
// quad at its key's rectangle, showing its image's area. A script's change shows in the next pass:
// a position override moves that pass's quad only (the draw consumes it), and a render layer's
// texture shown through the picture's image resets the area to the whole new texture.
TEST_F(InterfaceDocumentMetalTest, AScriptsPictureChangesShowInTheNextPass) {
  MakeDevice();
  if (HasFatalFailure()) return;
  tools::DocumentDesc d;
  d.pages = {{"main"}};
  tools::NodeDesc screen;
  tools::ElementDesc picture;
  picture.kind = ui::kElementKindPictureShape;
  picture.keys = {{0, 0, {0xFFFFFFFFu, {20, 30, 84, 94}}}};
  tools::DocumentBytes holder;  // no page link; draw mode 0, both addressing codes 0
  holder.Bool(false);
  for (int32_t v : {0, 0, 0}) holder.S32(v);
  picture.target_record = holder.bytes();
  screen.elements = {picture};
  d.nodes = {screen};
  d.start_page = "main";
  tarn::test::DocumentFileSet("ui/hud", tools::WriteDocument(d));

  const auto texture = [this](uint16_t width, uint16_t height) {
    const uint32_t t = Zeroed(sizeof(TextureRecord));
    GuestRef<TextureRecord>(t).ref_count = 1;
    GuestRef<TextureRecord>(t).width = width;
    GuestRef<TextureRecord>(t).height = height;
    return t;
  };
  const uint32_t first = texture(64, 64), second = texture(128, 32);
  {
    tarn::test::DocumentWorld world(tarn::test::MetalDocumentRoutines());
    MakeInterface(world);
    const uint32_t document = world.Load("ui/", "hud");
    ASSERT_NE(document, 0u);
    const uint32_t container = WordAt(GuestRef<ui::ElementDocument>(document).nodes, 0);
    const uint32_t link = WordAt(GuestRef<ui::ElementNode>(container).links, 0);
    const uint32_t target = GuestRef<ui::ElementChildLink>(link).target;
    ASSERT_NE(target, 0u) << "the factory makes the picture";
    ui::ImageElement& made = GuestRef<ui::ImageElement>(target);
    EXPECT_EQ(uint32_t(made.holder.class_table), ui::g_part_holder_object_table.address());
    EXPECT_EQ(ui::TargetKind(target), uint32_t(ui::kElementKindPictureShape));
    EXPECT_EQ(uint32_t(made.holder.part_address), target + uint32_t(offsetof(ui::ElementPartHolder, part)));
    // The image a page link would name: half of its 64-texel texture.
    const uint32_t image = ui::InterfaceImageCreate();
    ASSERT_NE(image, 0u);
    ui::InterfaceImageSetTexture(image, first);
    ui::ElementImageBase& area = GuestRef<ui::InterfaceImage>(image).base;
    area.right = 32;
    area.bottom = 64;
    area.width = 64;
    area.height = 64;
    made.holder.target = image;

    const uint32_t entry = Zeroed(sizeof(ElementPageEntry));
    GuestRef<ElementPageEntry>(entry) = {document, 1u, 0u};
    core::ShortArray& pages = GuestRef<ElementOwner>(world.owner()).page_table;
    pages = {entry, uint16_t(kElementPageEntryWords), uint16_t(kElementPageEntryWords)};
    const uint32_t stack = world.owner() + uint32_t(offsetof(ElementOwner, base_draw_layer));
    ASSERT_TRUE(ui::ElementLayerStackPush(stack, container, 1, 0));
    ui::ElementLayerStackUpdate(stack, 0.0f);

    const auto quad = [&](uint32_t v) {
      const test::StreamFetch fetch = StreamZeroFetch();
      EXPECT_GE(fetch.size, 16 * (fetch.first_vertex + 4));
      return VertexAt(fetch.bytes + 16 * fetch.first_vertex, v);
    };
    ASSERT_EQ(DrawFrame(), (std::vector<uint32_t>{6}));
    EXPECT_EQ(int16_t(quad(0).x), 20) << "at the key's rectangle";
    EXPECT_EQ(int16_t(quad(0).y), 30);
    EXPECT_EQ(int16_t(quad(2).x), 84);
    EXPECT_EQ(int16_t(quad(2).u), 512) << "half the texture across";

    tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeImageSetPair), {0u, 200u, 100u, uint32_t(ui::kTargetItself)});
    ASSERT_EQ(DrawFrame(), (std::vector<uint32_t>{6}));
    EXPECT_EQ(int16_t(quad(0).x), 200) << "moved, its size kept";
    EXPECT_EQ(int16_t(quad(0).y), 100);
    EXPECT_EQ(int16_t(quad(2).x), 264);
    EXPECT_EQ(uint32_t(made.override_flags), 0u) << "the draw took the override";
    ASSERT_EQ(DrawFrame(), (std::vector<uint32_t>{6}));
    EXPECT_EQ(int16_t(quad(0).x), 20) << "back at the key's rectangle";

    const uint32_t table = Zeroed(sizeof(RenderLayerTable));
    const uint32_t slots = Zeroed(4 * core::kByteArrayElementSize);
    GuestRef<be<uint32_t>>(slots) = second;
    core::ByteArray& layers = GuestRef<RenderLayerTable>(table).layers;
    layers = {};
    layers.data = slots;
    layers.capacity = 1;
    layers.count = 1;
    const uint32_t saved = *g_layer_table;
    *g_layer_table = table;
    tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeImageFromLayer), {0u, 0u});
    *g_layer_table = saved;
    EXPECT_EQ(uint32_t(GuestRef<ui::InterfaceImage>(image).texture), second);
    ASSERT_EQ(DrawFrame(), (std::vector<uint32_t>{6}));
    EXPECT_EQ(int16_t(quad(2).u), 1024) << "the whole new texture across";
    EXPECT_EQ(int16_t(quad(2).v), 1024);

    ui::TextureBindingListClear();
    pages = {};
    core::HeapFreeLocked(entry);
    ui::ElementLayerStackPop(stack, 1, 0);
    made.holder.target = 0u;
    ui::ElementCallSlot(image, ui::kImageSlotDelete, 1u);
    world.Unload(document);
  }
  EXPECT_EQ(tarn::test::DocumentLive().files, 0);
  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

}  // namespace
}  // namespace tarn::render
