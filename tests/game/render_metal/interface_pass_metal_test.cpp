// The interface pass over a tree of image and box elements, through the console graphics library
// on the Metal plug-in: one quad-list draw per flushed batch (like images share one, another
// texture starts the next, the boxes' overlay last), and the vertex words the GPU fetches: the
// script offset, 16-bit saturation, the colour packing and a rotated quad.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_step_records.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "game/render/shader_records.h"
#include "game/render/shared_shader_tables.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/interface_draw_state.h"
#include "game/ui/interface_image.h"
#include "game/ui/natives/interface_frame_draw.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/console/heaps.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/xenos.h"
#include "orvix/metal/command_record.h"
#include "orvix/ppc/conventions.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/game/render_metal/recorded_draws.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
using core::GuestRef;
using orvix::be;

constexpr uint32_t kDeclarationWords = 53;
constexpr uint32_t kInterfaceDeclaration = 52;

class InterfacePassMetalTest : public test::MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);
    ui::InterfaceColourStaticInit();
    ui::ElementPartTablesStaticInit();
    ui::InterfaceImageTablesStaticInit();
    ui::OwnerServiceTablesStaticInit();
  }
  void TearDown() override {
    *g_element_owner = 0u;
    *g_renderer = 0u;
    *ui::g_element_draw_state = 0u;
    MetalPluginTest::TearDown();
  }
  static uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }

  // The device, its interface declaration, the shader entries the interface binds, the owner and
  // the draw state's object.
  void MakeInterface() {
    ASSERT_EQ(render::DeviceRecordCreate(), 1u);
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
    const uint32_t owner = ui::ElementOwnerCtor(console::GuestMalloc(sizeof(ElementOwner)));
    ui::ElementOwnerSlotSet(owner);
    GuestRef<ElementOwner>(owner).script_offset[0] = 1000;
    ui::InterfaceBuffersCreate();
    const uint32_t s = Zeroed(sizeof(ui::ElementDrawState));
    for (auto& layer : GuestRef<ui::ElementDrawState>(s).colors) {
      for (auto& c : layer.v) c = 1.0f;
    }
    GuestRef<ui::ElementDrawState>(s).value = 0.5f;
    *ui::g_element_draw_state = s;
    image_class_ = Zeroed(4 * ui::kElementClassSlotCount);
    GuestRef<be<uint32_t>>(image_class_ + 4 * ui::kDrawableSlotDraw) = TARN_GUEST_ADDRESS(ImageElementDraw);
    GuestRef<be<uint32_t>>(image_class_ + 4 * ui::kTargetSlotDraw) = TARN_GUEST_ADDRESS(ImageElementDraw);
    box_class_ = Zeroed(4 * ui::kElementClassSlotCount);
    GuestRef<be<uint32_t>>(box_class_ + 4 * ui::kDrawableSlotDraw) = TARN_GUEST_ADDRESS(BoxElementDraw);
    GuestRef<be<uint32_t>>(box_class_ + 4 * ui::kTargetSlotDraw) = TARN_GUEST_ADDRESS(BoxElementDraw);
  }
  uint32_t Image(uint16_t size) {
    const uint32_t texture = Zeroed(sizeof(TextureRecord));
    GuestRef<TextureRecord>(texture).ref_count = 1;
    const uint32_t image = ui::InterfaceImageCreate();
    ui::InterfaceImageSetTexture(image, texture);
    ui::InterfaceImage& i = GuestRef<ui::InterfaceImage>(image);
    i.base.right = int16_t(size);
    i.base.bottom = int16_t(size);
    i.base.width = size;
    i.base.height = size;
    return image;
  }
  uint32_t ImageElement(uint32_t image, ui::ElementRect16 rect, uint32_t colour, float angle = 0.0f) {
    const uint32_t part = Zeroed(ui::kElementPartBytes);
    ui::ElementPartKind5Ctor(part);
    ui::ElementPartFields& p = GuestRef<ui::ElementPartFields>(part);
    p.rect = rect;
    p.param5 = angle;
    for (auto& c : p.corner_colours) c = colour;
    const uint32_t element = Zeroed(sizeof(ui::ImageElement));
    ui::ImageElement& e = GuestRef<ui::ImageElement>(element);
    e.holder.class_table = image_class_;
    e.holder.part_address = part;
    e.holder.target = image;
    return element;
  }
  uint32_t Box(ui::ElementRect16 rect, uint8_t style) {
    const uint32_t part = Zeroed(sizeof(ui::ElementBoxPart));
    ui::ElementPartCtorB(part);
    ui::ElementBoxPart& p = GuestRef<ui::ElementBoxPart>(part);
    p.rect = rect;
    p.fill_colour = 0xFF204060;
    p.colour = 0xFFFFFFFF;  // the outline
    p.outline_width = 1;
    const uint32_t box = Zeroed(sizeof(ui::BoxElement));
    GuestRef<ui::BoxElement>(box) = {box_class_, part, rect, style, {}};
    return box;
  }
  // The owner's main layer stack holds one screen whose children show the elements, in order.
  void Layer(const std::vector<uint32_t>& elements) {
    ui::ElementNodeTypeTablesStaticInit();
    const uint32_t screen = ui::ElementNodeCreateByType(ui::kNodeTypeContainer);
    ASSERT_NE(screen, 0u);
    for (const uint32_t target : elements) {
      const uint32_t child = Zeroed(sizeof(ui::ElementChildLink));
      GuestRef<ui::ElementChildLink>(child).target = target;
      GuestRef<ui::ElementChildLink>(child).state = ui::kElementVisible;
      ASSERT_TRUE(ui::ElementThunkThisPlus4B(screen, child));
    }
    ASSERT_TRUE(ui::ElementLayerStackPush(*g_element_owner + uint32_t(offsetof(ElementOwner, base_draw_layer)), screen,
                                          1, 0));
  }
  // The stream the last draw fetched from, from its first vertex.
  const uint8_t* LastFetch() {
    const test::StreamFetch fetch = StreamZeroFetch();
    EXPECT_EQ(fetch.size, ui::kInterfaceBufferBytes) << "the whole buffer at stride 16";
    return fetch.bytes + 16 * fetch.first_vertex;
  }
  static ui::InterfaceVertex VertexAt(const uint8_t* bytes, uint32_t v) {
    ui::InterfaceVertex out;
    std::memcpy(&out, bytes + 16 * v, sizeof(out));
    return out;
  }

  test::ShadersCompiledAtOnce compiled_at_once_;
  uint32_t image_class_ = 0, box_class_ = 0;
};

TEST_F(InterfacePassMetalTest, EachFlushedBatchIsOneQuadListDrawAndTheGpuFetchesItsWords) {
  MakeInterface();
  if (HasFatalFailure()) return;
  for (auto& v : ui::g_interface_colour_scale->v) v = 0.5f;
  const uint32_t a = Image(64), b = Image(32);
  Layer({ImageElement(a, {0, 64, 0, 32}, 0xFF80FF00), ImageElement(a, {31000, 32000, 10, 20}, 0xFF80FF00),
         ImageElement(a, {0, 20, 0, 10}, 0xFF80FF00, 180.0f), ImageElement(b, {100, 132, 100, 132}, 0xFF80FF00),
         Box({10, 50, 20, 40}, ui::BoxStyle::kFill), Box({10, 50, 20, 40}, ui::BoxStyle::kFill | ui::BoxStyle::kOutline)});
  orvix::metal::CommandRecorder recorder;
  DeviceLockEnter();
  ui::InterfaceFrameDraw();
  console::GpuKickOff(CurrentGpuDevice());
  DeviceLockLeave();
  ASSERT_TRUE(WaitForRing());
  ASSERT_TRUE(WaitForGpuIdle());

  // Three like images, the image of the other texture, then the boxes' six overlay quads: six
  // vertices a quad.
  EXPECT_EQ(test::DrawCountsOf(recorder.Take()), (std::vector<uint32_t>{18, 6, 36}));

  // The overlay was drawn last: its first vertex is the region's. The fill of the first box:
  // x + 1,000 of the script offset, the colour halved by the global scale.
  const uint8_t* overlay = LastFetch();
  const ui::InterfaceVertex fill = VertexAt(overlay, 0);
  EXPECT_EQ(int16_t(fill.x), 1010);
  EXPECT_EQ(int16_t(fill.y), 20);
  // The layer stack's draw pass starts the drawing state at its full value.
  EXPECT_EQ(int16_t(fill.z), int16_t((ui::kInterfaceDepthBase - ui::kElementFullIntensity) * ui::kInterfaceDepthScale));
  EXPECT_EQ(int16_t(fill.w), 1);
  EXPECT_EQ(uint32_t(fill.colour), 0x80102030u);
  EXPECT_EQ(int16_t(VertexAt(overlay, 2).x), 1050);

  // Batch 0's words, where the pass wrote them in the buffer the GPU fetches.
  const uint32_t base = ui::g_interface_draw_state->write_pointers[0] - 4 * ui::kInterfaceQuadBytes;
  const auto vertex = [&](uint32_t quad, uint32_t corner) {
    return GuestRef<ui::InterfaceVertex>(base + quad * ui::kInterfaceQuadBytes + corner * 16);
  };
  const ui::InterfaceVertex& first = vertex(0, 2);
  EXPECT_EQ(int16_t(first.x), 1064);
  EXPECT_EQ(int16_t(first.y), 32);
  EXPECT_EQ(uint32_t(first.colour), 0x80408000u) << "255 x 0.5 rounds to even: 128";
  EXPECT_TRUE(int16_t(first.u) == 1024 && int16_t(first.v) == 1024);
  EXPECT_EQ(int16_t(vertex(1, 0).x), 32000) << "31,000 + 1,000 fits";
  EXPECT_EQ(int16_t(vertex(1, 2).x), 32767) << "32,000 + 1,000 saturates";
  // A half turn of the sine-first pair: top-left (0, 0) about (10, 5) lands near (1,005, 15).
  EXPECT_LE(std::abs(int16_t(vertex(2, 0).x) - 1005), 1);
  EXPECT_LE(std::abs(int16_t(vertex(2, 0).y) - 15), 1);
  EXPECT_EQ(ui::g_interface_draw_state->descriptors[0].texture, GuestRef<ui::InterfaceImage>(b).texture);

  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

}  // namespace
}  // namespace tarn::render
