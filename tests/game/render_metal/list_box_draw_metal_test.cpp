// A list box of 20 rows and 3 columns drawn through the console graphics library on the Metal
// plug-in: its rows template holds a text element per column (drawing the published cell text at
// the row's placement) and a box element on the cursor cell that shows only at its selected step.
// The recording stand-in sees one draw per visible cell text, the rows' glyph quads stepping by
// the row height plus the spacing, the cursor cell's box only while the host has focus, and the
// box's colour tinted by the list box's own colour.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/core/crc32_table.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/natives/interface_object_natives.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_step_records.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_target_stack.h"
#include "game/render/resources/texture.h"
#include "game/render/shader_records.h"
#include "game/render/shared_shader_tables.h"
#include "game/script/string_cell_pool.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_colour.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_named.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/interface_draw_state.h"
#include "game/ui/interface_font.h"
#include "game/ui/text_draw.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/metal/command_record.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/game/render_metal/recorded_draws.h"
#include "tests/support/native_call.h"

namespace tarn::ui {

// A cell's text element: {class, x offset from the row}; draws the published text.
struct ListMetalText {
  be<uint32_t> class_table;
  be<int32_t> x;
};
// The cursor cell's box element: {class, the clock its step gave it, the box element}.
struct ListMetalCursor {
  be<uint32_t> class_table;
  be<float> clock;
  be<uint32_t> box;
};
uint32_t g_list_metal_font = 0, g_list_metal_style = 0;
float g_list_metal_selected_clock = 0.0f;

void ListMetalTextDraw(uint32_t target) {
  const ElementDrawState& s = core::GuestRef<ElementDrawState>(*g_element_draw_state);
  uint32_t n = 0;
  while (s.override_text != 0 && n < 32 && core::GuestRef<be<uint16_t>>(s.override_text + 2 * n) != 0) ++n;
  const ElementPoint16& p = s.records[s.record_count - 1].origin;
  TextDraw(g_list_metal_font, s.override_text, p.x + core::GuestRef<ListMetalText>(target).x, p.y, g_list_metal_style,
           0, int32_t(n), 0.0f);
}
TARN_GUEST_FUNCTION(ListMetalTextDraw);
void ListMetalCursorDraw(uint32_t target) {
  const ListMetalCursor& c = core::GuestRef<ListMetalCursor>(target);
  if (float(c.clock) == g_list_metal_selected_clock) BoxElementDraw(c.box);
}
TARN_GUEST_FUNCTION(ListMetalCursorDraw);
void ListMetalCursorAdvance(uint32_t target, float clock, float) { core::GuestRef<ListMetalCursor>(target).clock = clock; }
TARN_GUEST_FUNCTION(ListMetalCursorAdvance);
void ListMetalBounds(uint32_t, uint32_t rect) { core::GuestRef<ElementRect16>(rect) = ElementRect16{0, 300, 0, 20}; }
TARN_GUEST_FUNCTION(ListMetalBounds);
void ListMetalIgnore(uint32_t) {}
TARN_GUEST_FUNCTION(ListMetalIgnore);
uint32_t ListMetalSteppedType(uint32_t) { return kNodeTypeStepTable; }
TARN_GUEST_FUNCTION(ListMetalSteppedType);

}  // namespace tarn::ui

namespace tarn::render {
namespace {

namespace console = orvix::console;
using core::GuestRef;
using orvix::be;

constexpr uint32_t kDeclarationWords = 64;
constexpr uint32_t kInterfaceDeclaration = 52;
constexpr uint32_t kRows = 20, kShown = 5;
constexpr int8_t kSpacing = 4;
constexpr int16_t kRowHeight = 20;
constexpr uint32_t kBoxFill = 0xFF808080;
constexpr uint32_t kTint = 0xFF4080FF;  // bytes 0 to 3: FF, 80, 40, FF

class ListBoxDrawMetalTest : public test::MetalPluginTest {
 protected:
  void TearDown() override {
    *g_element_owner = 0u;
    *ui::g_element_draw_state = 0u;
    MetalPluginTest::TearDown();
  }
  static uint32_t Zeroed(uint32_t size) {
    const uint32_t b = core::NewLockedZeroed(size);
    EXPECT_NE(b, 0u);
    return b;
  }
  uint32_t Table(std::initializer_list<std::pair<uint32_t, uint32_t>> slots) {
    const uint32_t t = Zeroed(4 * ui::kElementClassSlotCount);
    for (const auto& [slot, routine] : slots) GuestRef<ui::ElementClassTable>(t).slots[slot] = routine;
    return t;
  }
  uint32_t Narrow(const char* s) {
    const uint32_t t = Zeroed(uint32_t(std::strlen(s)) + 1);
    std::memcpy(&GuestRef<char>(t), s, std::strlen(s));
    return t;
  }
  uint32_t Wide(const std::u16string& s) {
    const uint32_t t = Zeroed(2 * uint32_t(s.size() + 1));
    for (size_t i = 0; i < s.size(); ++i) GuestRef<be<uint16_t>>(t + 2 * uint32_t(i)) = s[i];
    return t;
  }
  uint32_t Hash(const char* name) {
    const uint32_t out = Zeroed(4);
    ui::ElementNameCrc32(out, Narrow(name));
    return GuestRef<be<uint32_t>>(out);
  }
  void AddChild(uint32_t node, uint32_t key, uint32_t target) {
    const uint32_t child = Zeroed(sizeof(ui::ElementChildLink));
    GuestRef<ui::ElementChildLink>(child).name_id = key;
    GuestRef<ui::ElementChildLink>(child).target = target;
    GuestRef<ui::ElementChildLink>(child).state = ui::kElementVisible;
    ASSERT_TRUE(ui::ElementThunkThisPlus4B(node, child));
  }

  // The device with the interface's format and shaders, the owner, the draw state, the buffers.
  void MakeInterface() {
    ASSERT_EQ(DeviceRecordCreate(), 1u);
    device_ = CurrentGpuDevice();
    ASSERT_TRUE(WaitForRing());
    const uint32_t record = *g_device_record_pointer;
    VertexDeclTableReset(record, kDeclarationWords);
    const uint32_t elements = Zeroed(2 * sizeof(console::GpuVertexElement));
    GuestRef<console::GpuVertexElement>(elements + sizeof(console::GpuVertexElement)).stream = console::kGpuDeclarationEnd;
    GuestRef<be<uint32_t>>(GuestRef<DeviceRecord>(record).vertex_declarations + 4 * kInterfaceDeclaration) =
        console::GpuCreateVertexDeclaration(elements);
    for (uint8_t vs : {ui::kInterfaceQuadVertexShader, ui::kInterfaceOverlayVertexShader}) {
      g_shader_table_b->entries[vs] = ShaderRecord(console::kGpuShaderTypeVertex);
    }
    for (uint8_t ps : {ui::kTextPixelShader, ui::kInterfaceOverlayPixelShader}) {
      g_shader_table_a->entries[ps] = ShaderRecord(console::kGpuShaderTypePixel);
    }
    ui::InterfaceColourStaticInit();
    ui::ElementPartTablesStaticInit();
    const uint32_t owner = ui::ElementOwnerCtor(Zeroed(sizeof(ElementOwner)));
    ui::ElementOwnerSlotSet(owner);
    const uint32_t s = Zeroed(sizeof(ui::ElementDrawState));
    ui::ElementDrawState& d = GuestRef<ui::ElementDrawState>(s);
    d.screen_height = int16_t(480);
    for (auto& c : d.colors[0].v) c = 1.0f;
    *ui::g_element_draw_state = s;
    ui::InterfaceBuffersCreate();
    // One page; every code maps to glyph 0, 8 x 8 with advance 10.
    const uint32_t glyphs = Zeroed(sizeof(ui::GlyphRecord));
    ui::GlyphRecord& g = GuestRef<ui::GlyphRecord>(glyphs);
    g.width = 8;
    g.height = 8;
    g.top = 8;
    g.advance = 10;
    g.u_max = 0.25f;
    g.v_max = 0.5f;
    const uint32_t pages = Zeroed(4);
    GuestRef<be<uint32_t>>(pages) = Zeroed(sizeof(TextureRecord));
    ui::g_list_metal_font = Zeroed(sizeof(ui::InterfaceFont));
    ui::InterfaceFont& f = GuestRef<ui::InterfaceFont>(ui::g_list_metal_font);
    f.font.bitmap.glyphs = glyphs;
    f.font.bitmap.glyph_count = uint16_t(1);
        f.font.page_count = 1;
    f.page_textures = pages;
    ui::g_list_metal_style = Zeroed(sizeof(ui::TextStyle));
    GuestRef<ui::TextStyle>(ui::g_list_metal_style) = {1.0f, 0xFFFFFFFFu, 0.0f, 0, {}};
  }

  // The list box of 20 rows, columns a, b, c with two-character cells, 5 rows shown, row 2
  // selected, the column cursor on b; its rows template (stepped) has a text element per column
  // and the cursor box on column b.
  void MakeListBox() {
    ui::ElementNodeTablesStaticInit();
    ui::ElementNamedTablesStaticInit();
    ui::ElementListBoxTablesStaticInit();
    ui::ElementControlTablesStaticInit();
    ui::ElementObjectRegistryCreate();
    core::Crc32TableInit();  // the column names' keys, as the core's start-up builds the table
    host_ = ui::ElementCreateByKind(0, ui::kElementKindTextBlock);
    ASSERT_NE(host_, 0u);
    box_ = GuestRef<ui::ElementChildLink>(host_).target;
    ASSERT_NE(box_, 0u);
    const uint32_t ignore = TARN_GUEST_ADDRESS(ListMetalIgnore), bounds = TARN_GUEST_ADDRESS(ListMetalBounds);
    const uint32_t text_class = Table({{ui::kTargetSlotBounds, bounds}, {ui::kTargetSlotDraw, TARN_GUEST_ADDRESS(ListMetalTextDraw)},
                                       {ui::kTargetSlotAdvance, ignore}, {ui::kTargetSlotClock, ignore}, {ui::kTargetSlotRunning, ignore}});
    const uint32_t cursor_class = Table({{ui::kTargetSlotBounds, bounds}, {ui::kTargetSlotDraw, TARN_GUEST_ADDRESS(ListMetalCursorDraw)},
                                         {ui::kTargetSlotAdvance, TARN_GUEST_ADDRESS(ListMetalCursorAdvance)},
                                         {ui::kTargetSlotClock, ignore}, {ui::kTargetSlotRunning, ignore}});
    const uint32_t stepped = Zeroed(4 * ui::kElementClassSlotCount);
    GuestRef<ui::ElementClassTable>(stepped) = *ui::g_element_node_table;
    GuestRef<ui::ElementClassTable>(stepped).slots[ui::kNodeSlotType] = TARN_GUEST_ADDRESS(ListMetalSteppedType);
    const uint32_t node = ui::ElementNodeCtor(Zeroed(sizeof(ui::ElementSteppedNode)));
    ui::ElementNode& n = GuestRef<ui::ElementNode>(node);
    n.class_table = stepped;
    n.flags = uint8_t(n.flags | ui::ElementNodeFlags::kActive);
    const uint32_t steps = Zeroed(20);
    for (uint32_t i = 0; i < 5; ++i) GuestRef<be<uint32_t>>(steps + 4 * i) = 10 * i;
    GuestRef<ui::ElementSteppedNode>(node).table_begin = steps;
    GuestRef<ui::ElementSteppedNode>(node).table_end = steps + 20;
    ASSERT_TRUE(ui::ElementNodeTableStepValue(node, ui::kListStateSelected, ui::g_list_metal_selected_clock));
    const char* names[3] = {"a", "b", "c"};
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t t = Zeroed(sizeof(ui::ListMetalText));
      GuestRef<ui::ListMetalText>(t) = {text_class, int32_t(100 * k)};
      AddChild(node, Hash(names[k]), t);
    }
    const uint32_t part = Zeroed(sizeof(ui::ElementBoxPart));
    ui::ElementPartCtorB(part);
    GuestRef<ui::ElementBoxPart>(part).rect = ui::ElementRect16{100, 140, 0, 10};
    GuestRef<ui::ElementBoxPart>(part).fill_colour = kBoxFill;
    const uint32_t box_element = Zeroed(sizeof(ui::BoxElement));
    GuestRef<ui::BoxElement>(box_element).part = part;
    GuestRef<ui::BoxElement>(box_element).style = ui::BoxStyle::kFill;
    const uint32_t cursor = Zeroed(sizeof(ui::ListMetalCursor));
    GuestRef<ui::ListMetalCursor>(cursor) = {cursor_class, -1.0f, box_element};
    AddChild(node, Hash("b"), cursor);

    ui::ElementListBox& l = GuestRef<ui::ElementListBox>(box_);
    l.rows_template.target = node;
    l.max_visible = uint8_t(kShown);
    l.row_spacing = kSpacing;
    for (const char* name : names) ASSERT_NE(ui::ElementListBoxColumnIndexByName(box_, Narrow(name)), 0xFFFFFFFFu);
    for (uint32_t r = 0; r < kRows; ++r) {
      ASSERT_EQ(ui::ElementListBoxAddRow(box_, Wide(u"row"), r), r);
      for (int8_t k = 0; k < 3; ++k) ui::ElementListBoxSetCellTextW(box_, int16_t(r), k, Wide(u"ab"));
    }
    l.selected = 2;
    l.column_cursor = 1;
    l.flags = ui::ElementListBoxFlags::kHighlightB;
    GuestRef<ui::ElementPartOrigin>(l.placement_address).base.colour = kTint;
  }

  // One drawing pass of the list box, flushed and kicked off; what the stand-in recorded.
  std::vector<uint32_t> DrawPass() {
    orvix::metal::CommandRecorder recorder;
    DeviceLockEnter();
    const uint32_t state = ui::g_interface_draw_state.address();
    ui::InterfaceDrawBegin(state);
    ui::ElementListBoxDraw(box_);
    ui::InterfaceBatchFlushAll(state);
    if (ui::g_interface_draw_state->overlay_quad_count != 0) ui::OverlayDraw(state);
    console::GpuKickOff(device_);
    DeviceLockLeave();
    EXPECT_TRUE(WaitForRing());
    EXPECT_TRUE(WaitForGpuIdle());
    return test::DrawCountsOf(recorder.Take());
  }
  static ui::InterfaceVertex VertexAt(const test::StreamFetch& f, uint32_t v) {
    ui::InterfaceVertex out;
    std::memcpy(&out, f.bytes + sizeof(ui::InterfaceVertex) * v, sizeof(out));
    return out;
  }
  void EndPass() {
    const uint32_t buffer = ui::g_interface_draw_state->current_buffer;
    console::GpuVertexBufferUnlock(GuestRef<GpuBufferRecord>(buffer).resource);
  }

  test::ShadersCompiledAtOnce compiled_at_once_;
  uint32_t device_ = 0, host_ = 0, box_ = 0;
};

TEST_F(ListBoxDrawMetalTest, VisibleRowsDrawTheirCellsGlyphsAndTheCursorCellOnlyWithFocus) {
  MakeInterface();
  if (HasFatalFailure()) return;
  MakeListBox();
  if (HasFatalFailure()) return;

  // Without focus: one draw of two glyph quads per visible cell, nothing else.
  const std::vector<uint32_t> unfocused = DrawPass();
  EXPECT_EQ(unfocused, std::vector<uint32_t>(kShown * 3, 6u * 2));
  const test::StreamFetch f = StreamZeroFetch();
  const uint32_t region0 = ui::kInterfaceBatchRegions[0].first_vertex;
  ASSERT_GE(f.size, uint32_t(sizeof(ui::InterfaceVertex)) * (region0 + 8 * 3 * kShown));
  const ui::ElementListBox& l = GuestRef<ui::ElementListBox>(box_);
  for (uint32_t i = 0; i < kShown; ++i) {
    for (uint32_t k = 0; k < 3; ++k) {
      // The run's first glyph: pen at the row's placement plus the column's offset; rows are 480
      // minus the heights, so each row lies h + spacing higher on the screen's rows.
      const ui::InterfaceVertex top_left = VertexAt(f, region0 + 8 * (3 * i + k));
      const int32_t pen_x = l.rows_area.left + 100 * int32_t(k);
      const int32_t pen_y = l.rows_area.top + int32_t(i) * (kRowHeight + kSpacing);
      EXPECT_EQ(int32_t(top_left.x), int32_t(float(pen_x) - 0.5f)) << i << " " << k;
      EXPECT_EQ(int32_t(top_left.y), int32_t(480.0f - (float(pen_y) + 8.5f))) << i << " " << k;
    }
  }
  EndPass();

  // With the host focused the cursor cell (row 2, column b) takes its step and draws its box,
  // once, in the overlay, its fill tinted by the list box's colour.
  GuestRef<ui::ElementListBox>(box_).flags = ui::ElementListBoxFlags::kHighlightB | ui::ElementListBoxFlags::kHostFocused;
  const std::vector<uint32_t> focused = DrawPass();
  std::vector<uint32_t> expected(kShown * 3, 6u * 2);
  expected.insert(expected.begin() + 3 * 3, 6u);  // drawn before row 3's first text
  EXPECT_EQ(focused, expected);
  const test::StreamFetch g = StreamZeroFetch();
  ASSERT_GE(g.size, uint32_t(sizeof(ui::InterfaceVertex)) * (ui::kOverlayRegion.first_vertex + 4));
  const ui::InterfaceVertex corner = VertexAt(g, ui::kOverlayRegion.first_vertex);
  const uint32_t tint = core::NewLockedZeroed(sizeof(ui::InterfaceColourVector));
  ui::ElementColorToFloat4(tint, kTint);
  EXPECT_EQ(uint32_t(corner.colour), ui::InterfaceColourConvert(kBoxFill, GuestRef<ui::InterfaceColourVector>(tint)));
  EXPECT_NE(uint32_t(corner.colour), ui::InterfaceColourConvert(kBoxFill, GuestRef<ui::ElementDrawState>(*ui::g_element_draw_state).colors[0]));
  const int32_t row2_top = l.rows_area.top + 2 * (kRowHeight + kSpacing);
  EXPECT_EQ(int32_t(corner.y), row2_top) << "the box at the cursor row's placement";
  EndPass();

  const uint32_t host = host_;
  ui::ElementCallSlot(host, ui::kLinkSlotDelete, uint32_t{1});
  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

// A script sets a visible cell's text through the list natives, the list box reached by its item
// id through the owner's page table: the next pass draws the cell's new glyphs and every other
// cell as before; an id naming no item changes nothing. The strings are released either way.
TEST_F(ListBoxDrawMetalTest, AScriptsNewCellTextShowsInTheNextPass) {
  MakeInterface();
  if (HasFatalFailure()) return;
  MakeListBox();
  if (HasFatalFailure()) return;
  // Page key 0 holds one element whose first item is the list box's host: item id 0.
  const uint32_t owner = *g_element_owner;
  const auto vector_of = [&](uint32_t word) {
    const uint32_t v = Zeroed(4);
    GuestRef<be<uint32_t>>(v) = word;
    return ui::ElementPtrVector{v, v + 4, v + 4};
  };
  const uint32_t element = Zeroed(sizeof(ui::ElementNode));
  GuestRef<ui::ElementNode>(element).links = vector_of(host_);
  const uint32_t root = Zeroed(sizeof(ui::ElementDocument));
  GuestRef<ui::ElementDocument>(root).nodes = vector_of(element);
  const uint32_t entry = Zeroed(sizeof(ElementPageEntry));
  GuestRef<ElementPageEntry>(entry) = {root, 1u, 0u};
  GuestRef<ElementOwner>(owner).page_table = {entry, uint16_t(kElementPageEntryWords), uint16_t(kElementPageEntryWords)};
  *script::g_string_cell_pool = script::StringCellPoolCreate();
  ASSERT_NE(uint32_t(*script::g_string_cell_pool), 0u);
  const auto script_string = [](const char* text) {
    const uint32_t n = uint32_t(std::strlen(text));
    const uint32_t s = script::StringTempAlloc(int32_t(n));
    EXPECT_NE(s, 0u);
    std::memcpy(&GuestRef<char>(s), text, n + 1);
    return s;
  };
  const auto released = [](uint32_t s) { return script::StringRunStart(*script::g_string_cell_pool, s) < 0; };

  const uint32_t four = script_string("abcd");
  tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeListSetItem), {0u, 0u, 0u, four});
  EXPECT_TRUE(released(four));
  std::vector<uint32_t> expected(kShown * 3, 6u * 2);
  expected[0] = 6u * 4;
  EXPECT_EQ(DrawPass(), expected) << "row 0, column 0: four glyphs";
  EndPass();

  for (const uint32_t id : {0x37u, 1u << ui::kItemIndexShift}) {
    const uint32_t other = script_string("abcdef");
    tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeListSetItem), {id, 0u, 1u, other});
    EXPECT_TRUE(released(other)) << id;
  }
  EXPECT_EQ(DrawPass(), expected);
  EndPass();

  GuestRef<ElementOwner>(owner).page_table = {};
  *script::g_string_cell_pool = 0u;
}

}  // namespace
}  // namespace tarn::render
