// Interface text drawn through the console graphics library on the Metal plug-in: a run over two
// font pages becomes one quad-list draw per page, each fetched from its page's region of the
// locked interface buffer, holding the glyph quads' vertex words.
#include <gtest/gtest.h>

#include <cstring>
#include <variant>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_step_records.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_target_stack.h"
#include "game/render/resources/texture.h"
#include "game/render/shader_records.h"
#include "game/render/shared_shader_tables.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_owner.h"
#include "game/ui/interface_draw_state.h"
#include "game/ui/interface_font.h"
#include "game/ui/text_draw.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/xenos.h"
#include "orvix/metal/command_record.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/game/render_metal/recorded_draws.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
using core::GuestRef;
using orvix::be;

// MakeFormat resets the declaration table with the first value and stores the interface's
// declaration at the second, an index into four-byte entries: 52 puts it at byte 208.
constexpr uint32_t kDeclarationWords = 64;
constexpr uint32_t kInterfaceDeclaration = 52;
// The codes index the character map page directly, so they also fix which map entry MakeFont has
// to fill in.
constexpr uint16_t kCodeOnPage0 = 'A', kCodeOnPage1 = 'B';

// The fixture builds the smallest set of guest records that text drawing reads. MakeTextPass runs
// the other helpers in the order their dependencies ask for, and the tests then draw between
// DeviceLockEnter and DeviceLockLeave.
class TextDrawMetalTest : public test::MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
  }
  void TearDown() override {
    MetalPluginTest::TearDown();
  }
  // The check is an EXPECT because a fatal ASSERT can only return from a void function. The
  // helpers rely on the zero fill for the fields they do not set.
  uint32_t Zeroed(uint32_t size) {
    const uint32_t b = core::NewLockedZeroed(size);
    EXPECT_NE(b, 0u);
    return b;
  }

  // The interface's vertex format and shaders where the batcher looks for them.
  void MakeFormat() {
    // The device record must exist by now, since its table of vertex declarations is about to be
    // reset and read.
    const uint32_t record = *g_device_record_pointer;
    VertexDeclTableReset(record, kDeclarationWords);
    const uint32_t table = GuestRef<DeviceRecord>(record).vertex_declarations;
    ASSERT_NE(table, 0u);
    // Two elements: the first stays all zero and the second carries only the end mark in its
    // stream field, which closes the list.
    const uint32_t elements = Zeroed(2 * sizeof(console::GpuVertexElement));
    GuestRef<console::GpuVertexElement>(elements + sizeof(console::GpuVertexElement)).stream = console::kGpuDeclarationEnd;
    GuestRef<be<uint32_t>>(table + 4 * kInterfaceDeclaration) = console::GpuCreateVertexDeclaration(elements);
    for (uint8_t vs : {ui::kInterfaceQuadVertexShader, ui::kInterfaceOverlayVertexShader}) {
      g_shader_table_b->entries[vs] = ShaderRecord(console::kGpuShaderTypeVertex);
    }
    for (uint8_t ps : {ui::kTextPixelShader, ui::kInterfaceOverlayPixelShader, ui::kTextAlphaPixelShader}) {
      g_shader_table_a->entries[ps] = ShaderRecord(console::kGpuShaderTypePixel);
    }
  }
  // An owner as constructed (640 x 480 at the default scale: one interface unit a pixel) and the
  // framework's draw state.
  void MakeOwnerAndDrawState() {
    const uint32_t owner = ui::ElementOwnerCtor(Zeroed(sizeof(ElementOwner)));
    // The vertex positions the tests expect hold only at scale 1, so another scale stops the
    // set-up here.
    ASSERT_EQ(float(GuestRef<ElementOwner>(owner).scale[0]), 1.0f);
    ui::ElementOwnerSlotSet(owner);
    const uint32_t s = Zeroed(sizeof(ui::ElementDrawState));
    // Interface rows count down from the top and vertex rows up from the bottom, so this height
    // enters the expected y values: row 100 becomes 380.
    GuestRef<ui::ElementDrawState>(s).screen_height = int16_t(480);
    *ui::g_element_draw_state = s;
  }
  // Two pages; 'A' on page 0, 'B' on page 1, both 8 x 8 with advance 10.
  uint32_t MakeFont() {
    const uint32_t font = Zeroed(sizeof(ui::InterfaceFont));
    const uint32_t glyphs = Zeroed(2 * sizeof(ui::GlyphRecord));
    for (uint32_t i = 0; i < 2; ++i) {
      ui::GlyphRecord& g = GuestRef<ui::GlyphRecord>(glyphs + i * uint32_t(sizeof(ui::GlyphRecord)));
      g.width = 8;
      g.height = 8;
      g.top = 8;
      g.advance = 10;
      // The whole part of u carries the page and the fraction the place within it: glyph 1 spans
      // 1.125 to 1.25.
      g.u_min = float(i) + 0.125f;
      g.u_max = float(i) + 0.25f;
      g.v_max = 0.5f;
    }
    const uint32_t page0 = Zeroed(2 * ui::kCharMapPageEntries);
    // Entries are two bytes each and give a glyph index. Only 'B' needs a write, because the zero
    // fill already sends 'A' to glyph 0.
    GuestRef<be<uint16_t>>(page0 + 2 * kCodeOnPage1) = uint16_t(1);
    const uint32_t pages = Zeroed(8);
    // Each page gets a texture record of its own, so the two pages differ in address although both
    // records are blank.
    for (uint32_t p = 0; p < 2; ++p) GuestRef<be<uint32_t>>(pages + 4 * p) = Zeroed(sizeof(TextureRecord));
    ui::InterfaceFont& f = GuestRef<ui::InterfaceFont>(font);
    f.font.bitmap.glyphs = glyphs;
    f.font.bitmap.glyph_count = uint16_t(2);
    f.font.bitmap.char_map.pages[0] = page0;
    f.font.page_count = 2;
    f.page_textures = pages;
    return font;
  }
  // The vertex number counts from the start of the stream, not from the draw's first vertex, so
  // callers add the region's start themselves. The bytes are copied out, which asks no alignment
  // of the fetched memory.
  static ui::InterfaceVertex VertexAt(const test::StreamFetch& f, uint32_t v) {
    ui::InterfaceVertex out;
    std::memcpy(&out, f.bytes + sizeof(ui::InterfaceVertex) * v, sizeof(out));
    return out;
  }

  // What a text pass needs: the device, the interface's format, the owner and draw state, the
  // interface buffers and the font.
  void MakeTextPass() {
    // The device record comes first because MakeFormat writes through it. A failed ASSERT in a
    // helper only leaves that helper, hence the check after each one that can fail so.
    ASSERT_EQ(render::DeviceRecordCreate(), 1u);
    device_ = CurrentGpuDevice();
    ASSERT_TRUE(WaitForRing());
    MakeFormat();
    if (HasFatalFailure()) return;
    MakeOwnerAndDrawState();
    if (HasFatalFailure()) return;
    ui::InterfaceBuffersCreate();
    font_ = MakeFont();
  }

  // As a member it is in force from before SetUp until after TearDown, and so covers each draw a
  // test makes.
  test::ShadersCompiledAtOnce compiled_at_once_;
  uint32_t device_ = 0, font_ = 0;
};

TEST_F(TextDrawMetalTest, ARunOverTwoPagesIsOneQuadListDrawPerPage) {
  MakeTextPass();
  if (HasFatalFailure()) return;
  const uint32_t device = device_, font = font_;
  const uint32_t style = Zeroed(sizeof(ui::TextStyle));
  GuestRef<ui::TextStyle>(style) = {1.0f, 0xFF80C0E0u, 0.0f, 0, {}};
  // The pages alternate on purpose: drawing in run order would change page four times, while
  // gathering by page gives two quads for page 0 and three for page 1.
  const uint16_t run[] = {kCodeOnPage0, kCodeOnPage1, kCodeOnPage0, kCodeOnPage1, kCodeOnPage1};
  const uint32_t codes = Zeroed(sizeof(run));
  // Guest memory is big-endian, so the codes are stored one by one through the swapping type
  // instead of being copied as a block.
  for (uint32_t i = 0; i < std::size(run); ++i) GuestRef<be<uint16_t>>(codes + 2 * i) = run[i];

  orvix::metal::CommandRecorder recorder;
  DeviceLockEnter();
  const uint32_t state = ui::g_interface_draw_state.address();
  ui::InterfaceDrawBegin(state);
  ui::TextDraw(font, codes, 20, 100, style, 0, int32_t(std::size(run)), 0.0f);
  ui::InterfaceBatchFlushAll(state);
  console::GpuKickOff(device);
  DeviceLockLeave();
  ASSERT_TRUE(WaitForRing());
  ASSERT_TRUE(WaitForGpuIdle());

  // The recorder is read only after the ring has drained and the GPU is idle; earlier, draws could
  // still be on their way.
  const std::vector<uint32_t> draws = test::DrawCountsOf(recorder.Take());
  ASSERT_EQ(draws.size(), 2u) << "one draw per page, and nothing left for the closing flush";
  EXPECT_EQ(draws[0], 6u * 2) << "page 0: two quads";
  EXPECT_EQ(draws[1], 6u * 3) << "page 1: three quads";
  // The fetch constant shows the state the last draw left, so only page 1's vertices are checked
  // from here on.
  const test::StreamFetch f = StreamZeroFetch();
  const uint32_t page1 = ui::kInterfaceBatchRegions[1].first_vertex;
  EXPECT_EQ(f.first_vertex, page1) << "the last draw starts at page 1's region";
  // Three quads of four vertices make 12. The check is fatal because the reads below would
  // otherwise run past the fetched bytes.
  ASSERT_GE(f.size, uint32_t(sizeof(ui::InterfaceVertex)) * (page1 + 12));
  // Page 1's second quad is the run's fourth glyph: pen 20 + 30, box [50 - h, 50 + 8 + h] across,
  // rows 480 - (100 + 8 + h) and 480 - (100 - h).
  const ui::InterfaceVertex top_left = VertexAt(f, page1 + 4), bottom_right = VertexAt(f, page1 + 6);
  EXPECT_EQ(int32_t(top_left.x), 49);
  EXPECT_EQ(int32_t(top_left.y), 371);
  EXPECT_EQ(int32_t(bottom_right.x), 58);
  EXPECT_EQ(int32_t(bottom_right.y), 380);
  // Texture coordinates are stored in 1024ths: 1.125 becomes 1152, and the v of 0.5 below becomes
  // 512.
  EXPECT_EQ(int32_t(top_left.u), 1024 + 128) << "the page number stays in u";
  EXPECT_EQ(int32_t(bottom_right.v), 512);
  EXPECT_EQ(uint32_t(top_left.colour), 0xFF80C0E0u);
  EXPECT_EQ(int32_t(top_left.w), 1);

  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
  *g_element_owner = 0;
  *ui::g_element_draw_state = 0;
}

// Quads an image element left in batch 0 share the text's draw only when their descriptor equals
// the font's page 0 descriptor; otherwise they are drawn first.
TEST_F(TextDrawMetalTest, BatchZeroIsFlushedBeforeTheTextOnlyWhenItsDescriptorDiffers) {
  MakeTextPass();
  if (HasFatalFailure()) return;
  const uint32_t device = device_, font = font_;
  const uint32_t style = Zeroed(sizeof(ui::TextStyle));
  GuestRef<ui::TextStyle>(style) = {1.0f, 0xFFFFFFFFu, 0.0f, 0, {}};
  const uint32_t codes = Zeroed(8);
  for (uint32_t i = 0; i < 2; ++i) GuestRef<be<uint16_t>>(codes + 2 * i) = kCodeOnPage0;
  // This has to match, field by field, the descriptor TextDraw uses for page 0; any difference
  // would split the first case into two draws.
  ui::InterfaceBatchDesc text_page0{};
  text_page0.vertex_shader = ui::kInterfaceQuadVertexShader;
  text_page0.pixel_shader = ui::kTextPixelShader;
  text_page0.blend_value_1 = ui::kTextBlendValue1;
  text_page0.blend_value_2 = ui::kTextBlendValue2;
  text_page0.texture = GuestRef<be<uint32_t>>(GuestRef<ui::InterfaceFont>(font).page_textures);
  ui::InterfaceBatchDesc image = text_page0;
  // One differing field is enough to make the descriptors unequal; the shaders, blend values and
  // texture stay the same.
  image.mode = 3;

  // Counts are six vertices a quad. One image quad and two glyphs share a draw of 18, or the image
  // goes first with 6 and the text follows with 12.
  const struct {
    const char* name;
    ui::InterfaceBatchDesc before;
    std::vector<uint32_t> draws;
  } cases[] = {{"same descriptor: one draw", text_page0, {6 * 3}}, {"another descriptor: two", image, {6, 6 * 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvix::metal::CommandRecorder recorder;
    DeviceLockEnter();
    const uint32_t state = ui::g_interface_draw_state.address();
    ui::InterfaceDrawBegin(state);
    ui::InterfaceBatchUseDesc(state, 0, c.before);
    // Room for one quad is asked for first, its four 16-byte vertices are written in place, and
    // only then is the quad counted into batch 0.
    const uint32_t quad = ui::InterfaceBatchQuadsAt(state, 0, 1);
    ASSERT_NE(quad, 0u);
    for (uint32_t v = 0; v < 4; ++v) {
      GuestRef<ui::InterfaceVertex>(quad + 16 * v) = ui::InterfaceVertexMake(int16_t(v), 0, 0, 0xFFFFFFFFu, 0, 0);
    }
    ui::InterfaceBatchQuadsAdded(state, 0, 1);
    // No closing flush follows, so the expected draws, the image quad's included, must all come
    // out of this call.
    ui::TextDraw(font, codes, 0, 0, style, 0, 2, 0.0f);
    console::GpuKickOff(device);
    DeviceLockLeave();
    ASSERT_TRUE(WaitForRing());
    ASSERT_TRUE(WaitForGpuIdle());
    EXPECT_EQ(test::DrawCountsOf(recorder.Take()), c.draws);
    // The buffers rotate; the pass leaves its buffer locked, as the interface pass's end unlocks it.
    const uint32_t buffer = ui::g_interface_draw_state->current_buffer;
    console::GpuVertexBufferUnlock(GuestRef<GpuBufferRecord>(buffer).resource);
  }

  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
  *g_element_owner = 0;
  *ui::g_element_draw_state = 0;
}

}  // namespace
}  // namespace tarn::render
