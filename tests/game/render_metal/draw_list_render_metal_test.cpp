// A sorted draw-list bucket on the Metal plug-in: the order of the draws that reach the recording
// Metal stand-in (each record's index count tells it apart) and the blend of the pipeline each was
// encoded with, as each render object's flags choose states 72 and 76.
#include <gtest/gtest.h>

#include <ostream>
#include <variant>
#include <vector>

#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/material_set.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/material_graph.h"
#include "game/render/materials/program_cache.h"
#include "game/render/object_lights.h"
#include "game/render/renderer.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shader_records.h"
#include "game/scene/draw_list_render.h"
#include "game/scene/draw_lists.h"
#include "orvix/console/graphics.h"
#include "orvix/metal/inspect.h"
#include "Metal/Metal.hpp"
#include "tests/game/render_metal/scene_draw_metal_fixture.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;

constexpr uint32_t kAllColourWrites = 0xF;
constexpr uint16_t kDeclarations = 4;

// What one recorded draw is judged by. The defaulted equality lets whole vectors be compared, so a
// draw that is missing, extra or out of place fails as surely as a wrong factor. Only the RGB
// factors are held; the alpha factors are not compared.
struct Drawn {
  uint32_t index_count;
  bool blending;
  MTL::BlendFactor source, destination;
  bool operator==(const Drawn&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Drawn& d) {
  return o << "{" << d.index_count << (d.blending ? ", blends " : ", no blend ") << int(d.source) << "/"
           << int(d.destination) << "}";
}

class DrawListRenderMetalTest : public render::test::SceneDrawMetalTest {
 protected:
  // The early return is needed because a fatal assertion in the base SetUp leaves only that
  // function, and the code below would run on without a device or renderer.
  void SetUp() override {
    SceneDrawMetalTest::SetUp();
    if (HasFatalFailure()) return;
    render::ObjectLightsStaticInit();
    *render::g_renderer = renderer_;
    // The resource's programs are the pair of two exporting shaders, ready for every key.
    resource_ = render::RegisteredResourceCreate(0, 0);
    // One pair serves every variant, so the draws of different render objects share their shaders
    // and can differ only in index count and pipeline state.
    const uint32_t pair = render::BufferPairCreate();
    ASSERT_TRUE(resource_ != 0 && pair != 0);
    At<render::BufferPairRecord>(pair).shader_b = ShaderRecord(console::kGpuShaderTypeVertex);
    At<render::BufferPairRecord>(pair).shader_a = ShaderRecord(console::kGpuShaderTypePixel);
    for (uint32_t level = 0; level < render::kMaterialGraphCount; ++level) {
      const uint32_t graph = render::MaterialGraphAddress(resource_, level);
      At<render::MaterialGraph>(graph).build_lock = 1;
      // Every key of every graph level gets an entry, so whichever variant an object's flags and
      // lighting select is found with its programs already in place.
      for (uint32_t key = 0; key < render::kTransformClasses * 16 * render::kLightingKinds; ++key) {
        const uint32_t entry = render::VariantTableFindOrAdd(render::VariantTableAddress(graph), key, graph);
        ASSERT_NE(entry, 0u);
        At<render::VariantEntry>(entry).pair = pair;
      }
    }
    NewDeclarationTable(*render::g_device_record_pointer, kDeclarations);
    // A single element of 4 triangles, or 12 indices. The tests queue at most 4 primitives, so
    // each record stays within the mesh.
    mesh_ = NewMesh(test::Contiguous({4}), 0, 0, kFloatVertexStride, 64);
  }
  void TearDown() override {
    *render::g_renderer = 0;
    SceneDrawMetalTest::TearDown();
  }

  // An entry of priority drawing mesh_ with a render object of the flags; queued in bucket for
  // primitives primitives.
  void Queue(uint32_t bucket, int8_t priority, uint8_t flags, uint32_t word, uint16_t primitives) {
    // Each call makes its own render object, mesh set and entry, because flags and priority belong
    // to these and must differ between records; only the mesh is shared.
    const uint32_t object = NewMaterial({.flags_byte = flags, .resource = resource_});
    At<render::MaterialSet>(object).flags_word = word;
    const uint32_t set = NewMeshSet(1);
    SetPart(set, 0, mesh_, {object});
    const uint32_t entry = NewEntry(set);
    At<SceneEntry>(entry).held_byte = uint8_t(priority);
    At<SceneEntry>(entry).weight = kOpaqueBlendFactor;
    render::SceneRenderer& r = At<render::SceneRenderer>(renderer_);
    // Each append starts from the same current node values, three zeros and no blend set, so a
    // record does not depend on what was queued or drawn before it.
    r.cur_node[0] = r.cur_node[1] = r.cur_node[2] = 0;
    r.cur_node[3] = kNoBlendSet;
    DrawListAppend(renderer_, bucket, entry, 0, 0, 0, primitives, 1.0f);
  }

  std::vector<Drawn> Render(uint32_t bucket) {
    const auto recorded = Recorded([&] {
      render::DeviceStateSet(device_, console::render_state::kColorWriteEnable, kAllColourWrites);
      DrawListRender(renderer_, bucket);
    });
    std::vector<Drawn> out;
    render::test::ForEachRenderEncoder(recorded, [&](const orvix::metal::EncoderRecord& encoder) {
      // Starts empty for each encoder, since Metal carries no pipeline state from one encoder to
      // the next. The pointer is borrowed from the recording, which outlives the loop.
      const MTL::RenderPipelineState* pipeline = nullptr;
      for (const orvix::metal::EncoderCall& c : encoder.calls) {
        // Calls are visited in encoding order, so the last pipeline seen is the one a draw uses.
        if (const auto* p = std::get_if<orvix::metal::call::SetRenderPipelineState>(&c)) pipeline = p->state.get();
        const auto* draw = std::get_if<orvix::metal::call::DrawIndexedPrimitives>(&c);
        if (draw == nullptr) continue;
        // A draw without a pipeline is still reported, as not blending with zero factors, and so
        // fails the comparison instead of being lost.
        Drawn d{uint32_t(draw->index_count), false, MTL::BlendFactorZero, MTL::BlendFactorZero};
        if (pipeline != nullptr) {
          const MTL::RenderPipelineColorAttachmentDescriptor* a =
              orvix::metal::DescriptorOf(pipeline).colorAttachments()->object(0);
          d.blending = a->isBlendingEnabled();
          d.source = a->sourceRGBBlendFactor();
          d.destination = a->destinationRGBBlendFactor();
        }
        out.push_back(d);
      }
    });
    return out;
  }

  uint32_t resource_ = 0, mesh_ = 0;
};

TEST_F(DrawListRenderMetalTest, TheSortedBucketReachesTheStandInInOrderWithEachPassesBlend) {
  using F = DrawListObjectFlags;
  // Queued lowest priority first; drawn highest first.
  Queue(1, 0, F::kOwnBlend | F::kLit, 0, 4);
  Queue(1, 1, 0, 0, 3);
  Queue(1, 2, F::kOwnBlend, kObjectWordFlag, 2);
  Queue(1, 3, F::kOwnBlend | F::kAdditive, 0, 1);
  // Primitives 1 to 4 give 3, 6, 9 and 12 indices, so priorities 3, 2, 1, 0 read as rising counts.
  // The rows belong to the additive object, the one with the word flag, the one without flags and
  // the lit one.
  const std::vector<Drawn> expected = {
      {3, true, MTL::BlendFactorSourceAlpha, MTL::BlendFactorOne},                      // 6, 1
      {6, true, MTL::BlendFactorOneMinusDestinationColor, MTL::BlendFactorOne},         // 9, 1
      {9, true, MTL::BlendFactorSourceAlpha, MTL::BlendFactorOneMinusSourceAlpha},      // 6, 7
      {12, true, MTL::BlendFactorOne, MTL::BlendFactorSourceAlpha},                     // 1, 6
  };
  EXPECT_EQ(Render(1), expected);
  // Drawing bucket 1 also empties it.
  EXPECT_EQ(uint32_t(At<render::SceneRenderer>(renderer_).draw_lists[1].count), 0u);

  // Bucket 4 keeps its queue order.
  Queue(4, 0, 0, 0, 4);
  // Priorities 0, 3, 1 are queued with 4, 1 and 3 primitives. Sorting by priority would give 3, 9,
  // 12, so the expected 12, 3, 9 can only be the queue order.
  Queue(4, 3, 0, 0, 1);
  Queue(4, 1, 0, 0, 3);
  std::vector<uint32_t> counts;
  for (const Drawn& d : Render(4)) counts.push_back(d.index_count);
  EXPECT_EQ(counts, (std::vector<uint32_t>{12, 3, 9}));
}

}  // namespace
}  // namespace tarn::scene
