// The scene draw pass on the Metal plug-in: under the map camera the map view (when switched on),
// the map rectangles and the draw-list bucket the entries queue into reach the recording Metal
// stand-in in that order, each with the depth writes and blend of the pipeline it was encoded with.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <variant>
#include <vector>

#include "game/app/world_record.h"
#include "game/core/short_array.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/frame_end.h"
#include "game/render/map/map_draw_order.h"
#include "game/render/material_set.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/material_graph.h"
#include "game/render/materials/program_cache.h"
#include "game/render/object_lights.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shader_records.h"
#include "game/render/view_record.h"
#include "game/scene/draw_list_render.h"
#include "game/scene/draw_lists.h"
#include "game/scene/map_draws.h"
#include "game/scene/map_view_draw.h"
#include "game/scene/scene_draw_pass.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/metal/command_record.h"
#include "orvix/metal/inspect.h"
#include "Metal/Metal.hpp"
#include "tests/game/render/material_pass_tables.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/support/map_effect_object.h"
#include "tests/support/scene_draw_fixture.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;

constexpr uint32_t kAllColourWrites = 0xF;
constexpr uint16_t kQueuedPrimitives = 4;  // 12 indices: the queued record's draw

// One draw as the encoder holds it at that moment. Source and destination are the RGB factors of
// colour attachment 0; the alpha factors and the other attachments are not compared.
struct Drawn {
  bool indexed;
  uint32_t count;  // indices, or vertices
  bool depth_writes;
  bool blending;
  MTL::BlendFactor source, destination;
  // Compares the six fields, so comparing two vectors of draws checks their number, their order
  // and the state of each draw at once.
  bool operator==(const Drawn&) const = default;
};
// GoogleTest prints a failed comparison through this. The blend factors come out as Metal's enum
// numbers: a four-vertex draw with source alpha over one minus source alpha reads "{vertices 4,
// blends 4/5}".
std::ostream& operator<<(std::ostream& o, const Drawn& d) {
  return o << "{" << (d.indexed ? "indexed " : "vertices ") << d.count << (d.depth_writes ? ", depth writes" : "")
           << (d.blending ? ", blends " : ", no blend ") << int(d.source) << "/" << int(d.destination) << "}";
}

// Builds by hand what the pass reads: a renderer with camera and view, and materials whose shader
// variants are already filled in. The helpers below only queue work; nothing is drawn until Pass()
// runs, which turns the recorded command buffers into a flat list of Drawn.
class SceneDrawPassMetalTest : public render::test::MetalPluginTest, public test::SceneDrawBuilder {
 protected:
  using SceneDrawBuilder::At;
  using SceneDrawBuilder::Zeroed;
  void SetUp() override {
    MetalPluginTest::SetUp();
    // A fatal assertion in the base leaves only the base's SetUp, so it has to be looked for here
    // before the plug-in is used.
    if (HasFatalFailure()) return;
    // The flags are process-wide: their values are kept before they are overridden, so that
    // TearDown can put them back for later tests.
    saved_async_ = orvix::graphics::cvars::async_shader_compilation.get();
    saved_disk_cache_ = orvix::graphics::cvars::metal_shader_disk_cache.get();
    // Shaders are compiled at once, so that a draw is not still waiting for its pipeline when
    // Pass() collects the record.
    orvix::graphics::cvars::async_shader_compilation.set(false);
    orvix::graphics::cvars::metal_shader_disk_cache.set(false);
    render::ObjectLightsStaticInit();
    ASSERT_EQ(render::DeviceRecordCreate(), 1u);
    device_ = render::CurrentGpuDevice();
    ASSERT_TRUE(WaitForRing());
    NewDeclarationTable(*render::g_device_record_pointer, kMapQuadDeclaration + 1);
    renderer_ = NewRenderer();
    *render::g_renderer = renderer_;
    R().ambient = Zeroed(sizeof(app::WorldColourRecord));
    // Set for both passes of the test, so that g_map_view_switch alone decides whether the map
    // view is drawn.
    R().scene_flags = kMapViewSceneFlag;
    view_ = Zeroed(sizeof(render::ViewRecord));
    At<render::ViewRecord>(view_).counter = 1;
    R().camera_aux = view_;
    const uint32_t camera = Zeroed(sizeof(render::ViewRenderRecord));
    render::ViewRenderRecord& c = At<render::ViewRenderRecord>(camera);
    // The record is zeroed, so writing the diagonal is enough for an identity matrix.
    for (int k = 0; k < 4; ++k) c.matrix.m[k][k] = 1.0f;
    c.param_a = 1.0f;
    c.param_b = 1.0f;
    c.param_c = 100.0f;
    R().camera = camera;
    R().pixel_rect = {0, 0, 1280, 720};
    for (int k = 0; k < 4; ++k) g_map_camera_matrix->m[k][k] = 1.0f;
    render::g_map_draw_order->count = 0;
    *render::g_frame_end_reset_word = 0;
    resource_ = render::RegisteredResourceCreate(0, 0);
    const uint32_t pair = render::BufferPairCreate();
    ASSERT_TRUE(resource_ != 0 && pair != 0);
    // One reference for the fixture itself; the loop below adds one for each variant entry that
    // points at the pair.
    At<render::BufferPairRecord>(pair).ref_count = 1;
    At<render::BufferPairRecord>(pair).shader_b = ShaderRecord(console::kGpuShaderTypeVertex);
    At<render::BufferPairRecord>(pair).shader_a = ShaderRecord(console::kGpuShaderTypePixel);
    for (uint32_t level = 0; level < render::kMaterialGraphCount; ++level) {
      const uint32_t graph = render::MaterialGraphAddress(resource_, level);
      At<render::MaterialGraph>(graph).build_lock = 1;
      // Each key below the product gets an entry in each graph, all with the same pair: whichever
      // of these variants the pass asks for, it finds two ready shaders.
      for (uint32_t key = 0; key < render::kTransformClasses * 16 * render::kLightingKinds; ++key) {
        const uint32_t entry = render::VariantTableFindOrAdd(render::VariantTableAddress(graph), key, graph);
        ASSERT_NE(entry, 0u);
        At<render::VariantEntry>(entry).pair = pair;
        At<render::BufferPairRecord>(pair).ref_count = uint16_t(At<render::BufferPairRecord>(pair).ref_count + 1);
      }
    }
    mesh_ = NewMesh(test::Contiguous({4}), 0, 0, kFloatVertexStride, 64);
    *g_map_view_switch = 0;
    pass_tables_ = std::make_unique<render::test::MaterialPassTables>();
  }
  void TearDown() override {
    pass_tables_.reset();
    orvix::graphics::cvars::async_shader_compilation.set(saved_async_);
    orvix::graphics::cvars::metal_shader_disk_cache.set(saved_disk_cache_);
    *g_map_view_switch = 0;
    *render::g_renderer = 0;
    // These globals outlive the fixture; left set, they would carry this test's records into the
    // next one.
    render::g_map_draw_order->count = 0;
    *render::g_frame_end_reset_word = 0;
    render::RenderTargetStackRelease();
    *render::g_device_record_pointer = 0;
    MetalPluginTest::TearDown();
  }
  // Resolves the guest address anew at each call; usable only once SetUp has stored renderer_.
  render::SceneRenderer& R() { return At<render::SceneRenderer>(renderer_); }

  // A new one-material set at each call, on the shared resource whose variants SetUp filled.
  uint32_t Material() {
    const uint32_t set = render::MaterialSetCreate(1);
    At<render::MaterialSet>(set).count = 1;
    At<render::MaterialSet>(set).resource = resource_;
    return set;
  }
  // One effect instance of one live slot, the draw order's only entry.
  void MapObject() {
    tarn::test::KeptDrawOrder(renderer_, view_, {tarn::test::NewMapEffectObject(Material(), 1).instance});
  }
  void Rectangle() {
    // The append takes the guest address of the list, hence the renderer's address plus the
    // field's offset instead of a host pointer.
    const uint32_t list = renderer_ + uint32_t(offsetof(render::SceneRenderer, map_rect_list));
    ASSERT_TRUE(core::ShortArrayAppend(list, sizeof(render::PanelRectRecord)) != 0);
    // Writes element 0, so this suits only an empty list. The data address is read after the
    // append, which may have had to allocate it.
    At<render::PanelRectRecord>(R().map_rect_list.data) = {0.1f, 0.5f, 0.2f, 0.25f, 0, {}, Material()};
  }
  // Object list 4 with one entry (without a mesh set: it draws nothing), and one record already
  // queued into bucket 1 for the flush.
  void EntryAndQueuedRecord() {
    const uint32_t list = renderer_ + uint32_t(offsetof(render::SceneRenderer, render_object_lists)) +
                          uint32_t(sizeof(core::ShortArray)) * render::kSceneEntryListIndex;
    // This entry adds no draw of its own, but its presence is what makes the pass flush the
    // bucket, as the test's second half shows.
    ASSERT_TRUE(core::ShortArrayPushWord(list, NewEntry(0)));
    const uint32_t object = NewMaterial({.resource = resource_});
    const uint32_t set = NewMeshSet(1);
    SetPart(set, 0, mesh_, {object});
    const uint32_t entry = NewEntry(set);
    At<SceneEntry>(entry).weight = kOpaqueBlendFactor;
    R().cur_node[0] = R().cur_node[1] = R().cur_node[2] = 0;
    R().cur_node[3] = kNoBlendSet;
    // The entry with the mesh goes straight into the bucket and not into the object list, so its
    // one draw of 4 * 3 = 12 indices can come only from the flush.
    DrawListAppend(renderer_, kSceneEntryBucket, entry, 0, 0, 0, kQueuedPrimitives, 1.0f);
  }

  std::vector<Drawn> Pass() {
    // Made before the pass starts and emptied after the GPU is idle, so that the work the pass
    // sends falls inside the recording.
    orvix::metal::CommandRecorder recorder;
    render::DeviceLockEnter();
    render::DeviceStateSet(device_, console::render_state::kColorWriteEnable, kAllColourWrites);
    SceneDrawPass(renderer_);
    console::GpuKickOff(device_);
    render::DeviceLockLeave();
    // EXPECT and not ASSERT: a fatal assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(WaitForRing());
    EXPECT_TRUE(WaitForGpuIdle());
    std::vector<Drawn> out;
    for (const orvix::metal::CommandBufferRecord& buffer : recorder.Take()) {
      for (const orvix::metal::EncoderRecord* encoder : buffer.Encoders()) {
        if (encoder->kind != orvix::metal::EncoderKind::kRender) continue;
        // Metal carries no state from one render encoder to the next, so both start as null for
        // each encoder.
        const MTL::RenderPipelineState* pipeline = nullptr;
        const MTL::DepthStencilState* depth = nullptr;
        // The calls are walked in order: a state call replaces the current state, and a draw takes
        // whatever was set last before it.
        for (const orvix::metal::EncoderCall& c : encoder->calls) {
          if (const auto* p = std::get_if<orvix::metal::call::SetRenderPipelineState>(&c)) pipeline = p->state.get();
          if (const auto* s = std::get_if<orvix::metal::call::SetDepthStencilState>(&c)) depth = s->state.get();
          Drawn d{false, 0, false, false, MTL::BlendFactorZero, MTL::BlendFactorZero};
          if (const auto* i = std::get_if<orvix::metal::call::DrawIndexedPrimitives>(&c)) {
            d.indexed = true;
            d.count = uint32_t(i->index_count);
          } else if (const auto* v = std::get_if<orvix::metal::call::DrawPrimitives>(&c)) {
            d.count = uint32_t(v->vertex_count);
          } else {
            continue;
          }
          // With no depth state set, Metal writes no depth, so null counts as false.
          d.depth_writes = depth != nullptr && orvix::metal::DescriptorOf(depth).isDepthWriteEnabled();
          if (pipeline != nullptr) {
            const MTL::RenderPipelineColorAttachmentDescriptor* a =
                orvix::metal::DescriptorOf(pipeline).colorAttachments()->object(0);
            d.blending = a->isBlendingEnabled();
            d.source = a->sourceRGBBlendFactor();
            d.destination = a->destinationRGBBlendFactor();
          }
          out.push_back(d);
        }
      }
    }
    return out;
  }

  bool saved_async_ = false, saved_disk_cache_ = false;
  std::unique_ptr<render::test::MaterialPassTables> pass_tables_;
  uint32_t device_ = 0, renderer_ = 0, view_ = 0, resource_ = 0, mesh_ = 0;
};

TEST_F(SceneDrawPassMetalTest, TheMapViewThenTheRectanglesThenTheQueuedBucketReachTheStandIn) {
  // Six indices, added onto the target: with alpha 0.5, a source of 0.8 over 0.4 gives 0.4 + 0.4 =
  // 0.8.
  const Drawn map_view{true, 6, false, true, MTL::BlendFactorSourceAlpha, MTL::BlendFactorOne};
  // Mixed with the target instead: the same values give 0.4 + 0.2 = 0.6.
  const Drawn rectangle{false, 4, false, true, MTL::BlendFactorSourceAlpha, MTL::BlendFactorOneMinusSourceAlpha};
  const Drawn queued{true, 3 * kQueuedPrimitives, false, true, MTL::BlendFactorSourceAlpha,
                     MTL::BlendFactorOneMinusSourceAlpha};
  MapObject();
  Rectangle();
  EntryAndQueuedRecord();
  *g_map_view_switch = 1;
  // An exact match: a draw too many, such as one from the entry without a mesh set, fails it just
  // as a wrong order does.
  EXPECT_EQ(Pass(), (std::vector<Drawn>{map_view, rectangle, queued}));
  // The flush emptied the bucket, so the second half starts from a count of zero.
  EXPECT_EQ(uint32_t(R().draw_lists[kSceneEntryBucket].count), 0u);

  // Switched off, the map view is left out; without entries the bucket stays queued.
  *g_map_view_switch = 0;
  *render::g_frame_end_reset_word = 0;
  // Queues one record again; the rectangle is not added anew, as its list still holds it after the
  // first pass.
  EntryAndQueuedRecord();
  // Empties the object list by hand but leaves the record in the bucket.
  R().render_object_lists[render::kSceneEntryListIndex].count = 0;
  EXPECT_EQ(Pass(), std::vector<Drawn>{rectangle});
  // The count shows that the record really was queued and that the pass left it there, neither
  // drawn nor dropped.
  EXPECT_EQ(uint32_t(R().draw_lists[kSceneEntryBucket].count), 1u);
}

}  // namespace
}  // namespace tarn::scene
