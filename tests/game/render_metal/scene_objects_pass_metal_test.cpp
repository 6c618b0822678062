// The objects pass on the Metal plug-in: the draws that reach the recording Metal stand-in, in
// order (each entry's mesh has its own primitive count, so the index count tells them apart), with
// the depth writes and depth test of each draw's depth-stencil descriptor and the colour writes and
// blending of its pipeline descriptor.
#include <gtest/gtest.h>

#include <ostream>
#include <variant>
#include <vector>

#include "game/core/short_array.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/material_set.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/material_graph.h"
#include "game/render/materials/program_cache.h"
#include "game/render/object_lights.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shader_records.h"
#include "game/scene/draw_list_render.h"
#include "game/scene/draw_lists.h"
#include "game/scene/occlusion_query_pass.h"
#include "game/scene/scene_frame.h"
#include "game/scene/scene_objects_pass.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/metal/command_record.h"
#include "orvix/metal/inspect.h"
#include "Metal/Metal.hpp"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/support/scene_draw_fixture.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;
namespace rs = console::render_state;

// Builds a renderer with hand-made entries and queued nodes, runs the objects pass once and turns
// the recorded Metal calls into a list of draws. SetUp gives every material variant the same
// shader pair, so the pass can pick any of them and still draw. Entry and Queue fill the object
// lists and buckets, and Pass then sets a known device state, runs the pass under the device lock
// and waits for the GPU before reading the recording. The order of the resulting list is the order
// of the encoded draws, which is what the test compares.
constexpr uint16_t kDeclarations = 4;
// Values for an entry's draw_word_a: 0xFFFF shows it in full, 0x8000 is about half and sends the
// entry's node to a bucket.
constexpr uint16_t kOpaque = 0xFFFF, kHalf = 0x8000;

// One indexed draw and the state in force when it was encoded. index_count is three times the
// mesh's primitive count, so a mesh of 4 triangles shows up as 12.
struct Drawn {
  uint32_t index_count;
  bool depth_writes, depth_tested, colour_writes, blending;
  bool operator==(const Drawn&) const = default;
};
// Lets a failed comparison print the draws in words; flags that are false are left out.
std::ostream& operator<<(std::ostream& o, const Drawn& d) {
  return o << "{" << d.index_count << (d.depth_writes ? " writes" : "") << (d.depth_tested ? " tested" : "")
           << (d.colour_writes ? " colour" : "") << (d.blending ? " blends" : "") << "}";
}

class SceneObjectsPassMetalTest : public render::test::MetalPluginTest, public test::SceneDrawBuilder {
 protected:
  using SceneDrawBuilder::At;
  using SceneDrawBuilder::Zeroed;
  void SetUp() override {
    MetalPluginTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so the failure has to
    // be looked for here before the device is used.
    if (HasFatalFailure()) return;
    saved_async_ = orvix::graphics::cvars::async_shader_compilation.get();
    saved_disk_cache_ = orvix::graphics::cvars::metal_shader_disk_cache.get();
    // With asynchronous compilation a draw could come before its pipeline is ready; compiling in
    // place keeps the recorded list the same on each run.
    orvix::graphics::cvars::async_shader_compilation.set(false);
    orvix::graphics::cvars::metal_shader_disk_cache.set(false);
    render::ObjectLightsStaticInit();
    ASSERT_EQ(render::DeviceRecordCreate(), 1u);
    device_ = render::CurrentGpuDevice();
    ASSERT_TRUE(WaitForRing());
    renderer_ = NewRenderer();
    *render::g_renderer = renderer_;
    *render::g_lighting_off = 0;
    *g_occlusion_queries_off = 0;
    *g_occlusion_results_ignored = 0;
    *g_entry_manager = 0;
    resource_ = render::RegisteredResourceCreate(0, 0);
    // One pair of a vertex and a pixel shader serves all the variants, as the test looks at state
    // and order and not at what the shaders compute.
    const uint32_t pair = render::BufferPairCreate();
    ASSERT_TRUE(resource_ != 0 && pair != 0);
    At<render::BufferPairRecord>(pair).shader_b = ShaderRecord(console::kGpuShaderTypeVertex);
    At<render::BufferPairRecord>(pair).shader_a = ShaderRecord(console::kGpuShaderTypePixel);
    for (uint32_t level = 0; level < render::kMaterialGraphCount; ++level) {
      const uint32_t graph = render::MaterialGraphAddress(resource_, level);
      At<render::MaterialGraph>(graph).build_lock = 1;
      // Adds an entry for each key from 0 up to transform classes * 16 * lighting kinds, in each
      // graph level, so that a lookup by the pass finds a pair already in place.
      for (uint32_t key = 0; key < render::kTransformClasses * 16 * render::kLightingKinds; ++key) {
        const uint32_t entry = render::VariantTableFindOrAdd(render::VariantTableAddress(graph), key, graph);
        ASSERT_NE(entry, 0u);
        At<render::VariantEntry>(entry).pair = pair;
      }
    }
    NewDeclarationTable(*render::g_device_record_pointer, kDeclarations);
  }
  void TearDown() override {
    // The two flags are process-wide, so the values found in SetUp go back for the tests that
    // follow.
    orvix::graphics::cvars::async_shader_compilation.set(saved_async_);
    orvix::graphics::cvars::metal_shader_disk_cache.set(saved_disk_cache_);
    *render::g_renderer = 0;
    render::RenderTargetStackRelease();
    *render::g_device_record_pointer = 0;
    MetalPluginTest::TearDown();
  }
  render::SceneRenderer& R() { return At<render::SceneRenderer>(renderer_); }

  // An entry of one part whose mesh has one element of primitives triangles, in object list
  // `list` (none past 6).
  uint32_t Entry(uint32_t list, uint16_t primitives, uint16_t fade = kOpaque, bool skinned = false) {
    const uint32_t mesh = NewMesh(test::Contiguous({primitives}), 0, 0, kFloatVertexStride, 64);
    const uint32_t set = NewMeshSet(1);
    // A skinned entry needs both halves: the node table on its mesh set here and the weight record
    // on the entry below.
    if (skinned) At<MeshSet>(set).node_table = Zeroed(16);
    SetPart(set, 0, mesh, {NewMaterial({.resource = resource_})});
    const uint32_t entry = NewEntry(set);
    At<SceneEntry>(entry).weight = kOpaqueBlendFactor;
    At<SceneEntry>(entry).draw_word_a = fade;
    if (skinned) NewWeightRecord(entry, 1, 1);
    // A list number outside the range, such as the 7 used by the test, leaves the entry in no
    // object list, so it is drawn only through the node queued for it.
    if (list < render::kRenderObjectListCount) {
      // The list heads lie 8 bytes apart, so list 2 starts 16 bytes into render_object_lists.
      EXPECT_TRUE(core::ShortArrayPushWord(
          renderer_ + uint32_t(offsetof(render::SceneRenderer, render_object_lists) + 8 * list), entry));
    }
    return entry;
  }
  void Queue(uint32_t bucket, uint32_t entry, uint16_t primitives) {
    // The append is given no blend set, so the first three current-node words are 0 and the fourth
    // is set to kNoBlendSet beforehand.
    for (uint32_t k = 0; k < 4; ++k) R().cur_node[k] = k == 3 ? kNoBlendSet : 0;
    DrawListAppend(renderer_, bucket, entry, 0, 0, 0, primitives, 1.0f);
  }

  std::vector<Drawn> Pass() {
    // The recorder has to exist before the pass encodes anything, and Take is called only after
    // both waits below.
    orvix::metal::CommandRecorder recorder;
    render::DeviceLockEnter();
    // A fixed starting state: colour writes and depth test on, depth writes off. A draw that
    // reports depth writes therefore had them turned on by the pass.
    render::DeviceStateSet(device_, rs::kColorWriteEnable, kColourWriteAll);
    render::DeviceStateSet(device_, rs::kZEnable, 1);
    render::DeviceStateSet(device_, rs::kZWriteEnable, 0);
    SceneObjectsPass(renderer_, 0);
    console::GpuKickOff(device_);
    render::DeviceLockLeave();
    EXPECT_TRUE(WaitForRing());
    EXPECT_TRUE(WaitForGpuIdle());
    std::vector<Drawn> out;
    for (const orvix::metal::CommandBufferRecord& buffer : recorder.Take()) {
      for (const orvix::metal::EncoderRecord* encoder : buffer.Encoders()) {
        if (encoder->kind != orvix::metal::EncoderKind::kRender) continue;
        // Metal state does not carry over from one encoder to the next, so both pointers start
        // empty for each encoder.
        const MTL::RenderPipelineState* pipeline = nullptr;
        const MTL::DepthStencilState* depth = nullptr;
        for (const orvix::metal::EncoderCall& c : encoder->calls) {
          // Calls are walked in the order they were encoded, so at a draw these pointers hold the
          // last state set before it.
          if (const auto* p = std::get_if<orvix::metal::call::SetRenderPipelineState>(&c)) pipeline = p->state.get();
          if (const auto* s = std::get_if<orvix::metal::call::SetDepthStencilState>(&c)) depth = s->state.get();
          const auto* draw = std::get_if<orvix::metal::call::DrawIndexedPrimitives>(&c);
          if (draw == nullptr) continue;
          Drawn d{uint32_t(draw->index_count), false, false, false, false};
          if (depth != nullptr) {
            const MTL::DepthStencilDescriptor& ds = orvix::metal::DescriptorOf(depth);
            d.depth_writes = ds.isDepthWriteEnabled();
            // A compare function of Always lets each fragment through, which counts as untested
            // even though a depth-stencil state is bound.
            d.depth_tested = ds.depthCompareFunction() != MTL::CompareFunctionAlways;
          }
          if (pipeline != nullptr) {
            const MTL::RenderPipelineColorAttachmentDescriptor* a =
                orvix::metal::DescriptorOf(pipeline).colorAttachments()->object(0);
            // An empty write mask on the first colour attachment is how a depth-only draw is told
            // from a colour draw.
            d.colour_writes = a->writeMask() != MTL::ColorWriteMaskNone;
            d.blending = a->isBlendingEnabled();
          }
          out.push_back(d);
        }
      }
    }
    return out;
  }

  bool saved_async_ = false, saved_disk_cache_ = false;
  uint32_t device_ = 0, renderer_ = 0, resource_ = 0;
};

TEST_F(SceneObjectsPassMetalTest, TheListsAndBucketsReachTheStandInInThePassOrder) {
  // With the occlusion flag set, list 1 is drawn with depth writes on, as its line in the expected
  // list shows.
  R().scene_flags = SceneFlags::kOcclusion;
  R().default_bucket = kRetainedBucket;  // where the faded entry's node queues
  // The primitive counts run from 1 to 6, giving index counts 3, 6, 9, 12, 15 and 18, each tied to
  // one entry.
  Entry(0, 1);
  Entry(1, 2, kOpaque, true);
  Entry(2, 3, kHalf);
  Queue(kDrawListEntry, Entry(7, 4), 4);
  Queue(kUnsortedBucket, Entry(7, 5), 5);
  Queue(kNoDepthTestBucket, Entry(7, 6), 6);
  const std::vector<Drawn> expected = {
      {3, false, true, true, false},   // list 0, as the caller left depth writes
      {6, true, true, true, false},    // list 1, with depth writes for the occlusion queries
      {12, false, true, true, true},   // bucket 5
      {9, false, true, true, true},    // bucket 0: list 2's faded node
      {15, true, true, false, false},  // bucket 4's pre-pass: depth only
      {15, false, true, true, true},   // bucket 4
      {18, false, false, true, true},  // bucket 3, without the depth test
  };
  // Six entries make seven draws, because the one in kUnsortedBucket is drawn twice, both times
  // with 15 indices: first for depth, then for colour. A missing, extra or swapped draw fails the
  // comparison.
  EXPECT_EQ(Pass(), expected);
}

}  // namespace
}  // namespace tarn::scene
