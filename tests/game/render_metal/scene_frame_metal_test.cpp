// The frame scene through RenderScene on the Metal plug-in: what the recording Metal stand-in
// receives, in order, starting with the target clear of the frame's flags.
#include <gtest/gtest.h>

#include <memory>
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "game/app/hud_passes.h"
#include "game/app/view_draw_callbacks.h"
#include "game/app/world_record.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/render_target_stack.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/material_graph.h"
#include "game/render/materials/program_cache.h"
#include "game/render/object_lights.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/render/view_rect.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shader_records.h"
#include "orvix/console/gpu_counters.h"
#include "game/scene/managed_mesh_draw.h"
#include "game/scene/object_vertex_constants.h"
#include "game/scene/occlusion_query_pass.h"
#include "game/scene/scene_frame.h"
#include "game/scene/scene_draw_pass.h"
#include "game/scene/scene_objects_pass.h"
#include "game/scene/scene_renderer.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics.h"
#include "orvix/console/graphics_probes.h"
#include "orvix/graphics/flags.h"
#include "orvix/metal/command_record.h"
#include "orvix/metal/host_functions.h"
#include "orvix/metal/inspect.h"
#include "Metal/Metal.hpp"
#include "game/core/step_order_log.h"
#include "tests/game/render/material_pass_tables.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/support/heap_walker.h"
#include "tests/support/scene_frame_fixture.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;

constexpr uint32_t kClearColour = 0;  // ARGB: every component 0
constexpr uint32_t kDepthCleared = 0;  // the depth clear value 0.0, the far end of the reversed depth
constexpr uint32_t kColourCleared = 0;
constexpr uint32_t kSlotDepthCleared = 0, kSlotColourCleared = 0x3F800000;
constexpr std::string_view kDrawMark = "draws";

using F4 = std::array<float, 4>;
// The registers the frame's programs read, in register order (the order the plug-in packs a
// shader's float constants in): the world-view rows, the alpha constant, the draw parameters and
// the first row of the pass slot's matrix.
constexpr std::array<uint32_t, 7> kReadRegisters = {
    kVsRegWorldViewT, kVsRegWorldViewT + 1, kVsRegWorldViewT + 2, kVsRegWorldViewT + 3,
    kVsRegAlphaConst, kVsRegDrawParams,     test::FramePassRegisters::kSlotMatrix};
static_assert(kVsRegAlphaConst < kVsRegDrawParams && kVsRegDrawParams < test::FramePassRegisters::kSlotMatrix);
enum ReadRegister : size_t {
  kWorldViewRow0, kWorldViewRow1, kWorldViewRow2, kWorldViewRow3, kAlphaConst, kDrawParams, kSlotMatrixRow0
};
constexpr size_t kVertexFloatConstantsBuffer = 2;  // where the plug-in binds a vertex shader's float constants
constexpr const char* kTranslatedEntry = "main0";  // the entry of a translated guest shader

struct DrawConstants {
  uint32_t count;  // indices or vertices
  std::array<F4, kReadRegisters.size()> registers;
};

// Each draw of a translated guest shader, with the constants it reads, taken as the stand-in runs
// the draw: its uniforms slot then holds what the GPU reads. Read after the frame, a slot may hold
// a later draw's constants, since the plug-in hands a uniforms buffer to a later command buffer
// once the one that used it has completed.
class ConstantsAtDraws {
 public:
  ConstantsAtDraws()
      : registration_({kTranslatedEntry, "", orvix::metal::DrawFunction([this](const orvix::metal::DrawInvocation& d) {
                         Add(d);
                       })}) {}
  std::vector<DrawConstants> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(draws_, {});
  }

 private:
  void Add(const orvix::metal::DrawInvocation& d) {
    DrawConstants out{uint32_t(d.vertex_count), {}};
    for (size_t i = 0; i < kReadRegisters.size(); ++i) {
      out.registers[i] = d.vertex.Read<F4>(kVertexFloatConstantsBuffer, i * sizeof(F4));
    }
    std::lock_guard lock(mutex_);
    draws_.push_back(out);
  }

  std::mutex mutex_;
  std::vector<DrawConstants> draws_;
  orvix::metal::HostFunctionRegistration registration_;  // last: it goes first
};

struct FrameStep {
  bool clear;
  uint32_t count;  // a draw's indices or vertices; a clear's first word
  bool depth_writes, depth_tested, blending;
  bool colour_writes = true;
  bool operator==(const FrameStep&) const = default;
  friend std::ostream& operator<<(std::ostream& o, const FrameStep& f) {
    return o << "{" << (f.clear ? "clear " : "draw ") << std::hex << f.count << std::dec << (f.depth_writes ? " writes" : "")
             << (f.depth_tested ? " tested" : "") << (f.blending ? " blends" : "") << (f.colour_writes ? "" : " no-colour") << "}";
  }
};

// What a draw's constants tell: which step it belongs to and whose it is.
// kMaterialPass: a draw under the shaders and constants its material pass binds.
enum class Step { kClear, kObjects, kProjected, kMapCamera, kMaterialPass, kSceneDraw };
enum class Alpha { kAny, kFull, kNotFull };  // the alpha constant: (1, 1, 1, 1) or not
struct Expected {
  FrameStep step;
  Step of = Step::kObjects;
  float placed = 0.0f;  // the entry's x, as its world-view's first row ends (view at the origin)
  float fade = kFullWeight;  // the draw parameters' fade weight
  Alpha alpha = Alpha::kAny;
};

class SceneFrameMetalTest : public render::test::MetalPluginTest, public test::FrameSceneBuilder {
 protected:
  using SceneDrawBuilder::At;
  using SceneDrawBuilder::Zeroed;
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    saved_async_ = orvix::graphics::cvars::async_shader_compilation.get();
    orvix::graphics::cvars::async_shader_compilation.set(false);
    ASSERT_EQ(render::DeviceRecordCreate(), 1u);
    device_ = render::CurrentGpuDevice();
    ASSERT_TRUE(WaitForRing());
    // Every declaration the frame's draws select, the managed meshes' last.
    NewDeclarationTable(*render::g_device_record_pointer, kManagedTwoStreamDeclaration + 1);
    renderer_ = NewRenderer();
    *render::g_renderer = renderer_;
    resource_ = ReadyResource();
    scene_ = Build(renderer_, resource_);
    MapViewOn(renderer_, scene_, NewMaterial({.resource = resource_}));
    ManagerOn(scene_, NewMaterial({.resource = resource_}));
    pass_tables_ = std::make_unique<render::test::MaterialPassTables>();
  }
  void TearDown() override {
    pass_tables_.reset();
    Release();
    *render::g_renderer = 0;
    *g_query_set = 0;
    orvix::graphics::cvars::async_shader_compilation.set(saved_async_);
    render::RenderTargetStackRelease();
    *render::g_device_record_pointer = 0;
    MetalPluginTest::TearDown();
  }

  static uint32_t FrameProgram() {
    return ReadingShaderRecord(std::vector<uint32_t>(kReadRegisters.begin(), kReadRegisters.end()));
  }

  // A registered resource whose programs are ready for every key, so the entries' draws reach
  // the stand-in.
  uint32_t ReadyResource() {
    render::ObjectLightsStaticInit();
    const uint32_t resource = render::RegisteredResourceCreate(0, 0);
    const uint32_t pair = render::BufferPairCreate();
    EXPECT_TRUE(resource != 0 && pair != 0);
    if (resource == 0 || pair == 0) return 0;
    At<render::BufferPairRecord>(pair).shader_b = FrameProgram();
    At<render::BufferPairRecord>(pair).shader_a = ShaderRecord(console::kGpuShaderTypePixel);
    for (uint32_t level = 0; level < render::kMaterialGraphCount; ++level) {
      const uint32_t graph = render::MaterialGraphAddress(resource, level);
      At<render::MaterialGraph>(graph).build_lock = 1;
      for (uint32_t key = 0; key < render::kTransformClasses * 16 * render::kLightingKinds; ++key) {
        const uint32_t entry = render::VariantTableFindOrAdd(render::VariantTableAddress(graph), key, graph);
        EXPECT_NE(entry, 0u);
        if (entry != 0) At<render::VariantEntry>(entry).pair = pair;
      }
    }
    return resource;
  }


  struct Received {
    enum Kind { kClear, kDraw } kind;
    uint32_t value;  // a clear's first word, a draw's index count
    bool operator==(const Received&) const = default;
    friend std::ostream& operator<<(std::ostream& o, const Received& r) {
      return o << (r.kind == kClear ? "clear " : "draw ") << std::hex << r.value;
    }
  };
  // One frame of the flags through RenderScene, waited for until the GPU is done with it.
  void DrawFrame(uint32_t flags) {
    render::DeviceLockEnter();
    RenderScene(0, kClearColour, flags);
    console::GpuKickOff(device_);
    render::DeviceLockLeave();
    EXPECT_TRUE(WaitForRing());
    EXPECT_TRUE(WaitForGpuIdle());
  }
  // The clears (their first written word) and indexed draws that reach the stand-in.
  std::vector<Received> Frame(uint32_t flags) {
    namespace call = orvix::metal::call;
    orvix::metal::CommandRecorder recorder;
    DrawFrame(flags);
    std::vector<Received> out;
    for (const orvix::metal::CommandBufferRecord& buffer : recorder.Take()) {
      for (const orvix::metal::EncoderRecord* encoder : buffer.Encoders()) {
        const auto& calls = encoder->calls;
        const bool draws = std::any_of(calls.begin(), calls.end(), [](const orvix::metal::EncoderCall& c) {
          return std::holds_alternative<call::DrawIndexedPrimitives>(c);
        });
        for (const orvix::metal::EncoderCall& c : calls) {
          if (const auto* d = std::get_if<call::DrawIndexedPrimitives>(&c)) {
            out.push_back({Received::kDraw, uint32_t(d->index_count)});
          } else if (const auto* b = std::get_if<call::SetBytes>(&c)) {
            if (encoder->kind == orvix::metal::EncoderKind::kRender && !draws && b->bytes.size() == 16) {
              uint32_t w;
              std::memcpy(&w, b->bytes.data(), sizeof(w));
              out.push_back({Received::kClear, w});
            }
          }
        }
      }
    }
    return out;
  }

  // One frame of the flags through RenderScene: what the stand-in recorded, and the least forms'
  // calls into *calls.
  std::vector<orvix::metal::CommandBufferRecord> Played(uint32_t flags, std::vector<core::StepOrderEntry>* calls = nullptr) {
    std::vector<core::StepOrderEntry> own;
    std::vector<core::StepOrderEntry>* previous = core::StepOrderLogInstall(calls != nullptr ? calls : &own);
    // Each draw the library is asked for leaves a mark among the calls, so that the least forms'
    // places among the draws can be read.
    console::GpuProbeHooks hooks;
    hooks.draw_indexed = hooks.draw_vertices = hooks.draw_vertices_alt =
        [](console::Register&, console::Register&, console::Register&, console::Register&, console::Register&) {
          core::StepOrderLogAppend(kDrawMark, 0);
        };
    hooks.draw_user_data = [](console::Register&, console::Register&, console::Register&, console::Register&,
                              console::Register&, console::Register&, console::Register&) {
      core::StepOrderLogAppend(kDrawMark, 0);
    };
    console::GpuSetProbeHooks(hooks);
    orvix::metal::CommandRecorder recorder;
    DrawFrame(flags);
    console::GpuSetProbeHooks({});
    core::StepOrderLogInstall(previous);
    return recorder.Take();
  }

  // What draws nothing at the stand-in shows its place among the library's draws (each run of
  // draws one mark): the occlusion box bound once before the queries' draws, the manager before its
  // meshes, the projector effects between bucket 5 and bucket 0, effect lists 2, 6, 0, 4 after the
  // objects pass (and the projected pass), then 3, 7, 1, 5 after the scene draw pass's entries
  // (flagged 1).
  void ExpectCallsInFrameOrder(const std::vector<core::StepOrderEntry>& calls) {
    std::vector<std::pair<std::string_view, uint32_t>> order;
    for (const core::StepOrderEntry& c : calls) {
      std::pair<std::string_view, uint32_t> step{c.step, 0};
      if (c.step == kDrawMark) {
        if (!order.empty() && order.back().first == kDrawMark) continue;
      } else if (c.step == "QueryBoxPassBegin" || c.step == "ManagerEntriesDraw") {
        step.second = c.words[0];
      } else if (c.step == "ProjectorEffectsDraw") {
        step.second = c.words[1];
      } else if (c.step == "EffectSpritesDraw") {
        step.second = c.words[1] | c.words[2] << 16;
      } else if (c.step == "BatchTransformUpdate") {
        step.second = c.words[0] | c.words[1] << 16;
      } else {
        continue;
      }
      order.push_back(step);
    }
    const auto camera = [&](uint32_t k) {
      return std::pair<std::string_view, uint32_t>{"EffectSpritesDraw", scene_.effects[k] | (k & 1) << 16};
    };
    const auto batch = [&](uint32_t k) {
      return std::pair<std::string_view, uint32_t>{"BatchTransformUpdate", scene_.effects[k] | (k & 1) << 16};
    };
    const std::pair<std::string_view, uint32_t> draws{kDrawMark, 0};
    const std::vector<std::pair<std::string_view, uint32_t>> expected_order = {
        draws,  // the clears' quads
        {"QueryBoxPassBegin", scene_.query_set},
        draws,  // the queries, lists 0 and 1
        {"ManagerEntriesDraw", scene_.manager},
        draws,  // the managed meshes, bucket 5
        {"ProjectorEffectsDraw", scene_.projector},
        draws,  // buckets 0, 4 and 3, the projected pass
        camera(2), batch(6), camera(0), batch(4),
        draws,  // the map view, the rectangle, list 4
        camera(3), batch(7), camera(1), batch(5),
    };
    EXPECT_EQ(order, expected_order);
  }

  // Each draw's registers as the stand-in ran it, against what the draw's step leaves there:
  // its own entry's world-view (or the map camera's), its fade weight, the draw parameters
  // of the view pass, and the alpha constant where the frame loads it. In a first frame the
  // slot's matrix is there from the projected pass on.
  void ExpectConstantsAtDraws(const std::vector<Expected>& expected, bool first_frame) {
    std::vector<Expected> draws;
    for (const Expected& e : expected) {
      if (e.of != Step::kClear) draws.push_back(e);  // a clear and its quad run no guest program
    }
    const std::vector<DrawConstants> drawn = constants_.Take();
    ASSERT_EQ(drawn.size(), draws.size()) << "one run of the frame's programs per draw";
    const math::Matrix44& slot = R().slot_matrices[0];
    const F4 slot_row0{float(slot.m[0][0]), float(slot.m[0][1]), float(slot.m[0][2]), float(slot.m[0][3])};
    const float far_weight = kFullWeight / test::kFrameFarDistance;
    bool projected = false;
    for (size_t i = 0; i < draws.size(); ++i) {
      const Expected& e = draws[i];
      const auto& r = drawn[i].registers;
      SCOPED_TRACE(testing::Message() << "draw " << i << " " << e.step);
      EXPECT_EQ(drawn[i].count, e.step.count);
      if (e.of == Step::kMaterialPass) continue;  // its registers are the pass's, tested with it
      float placed = e.placed;
      if (e.of == Step::kSceneDraw) placed = placed * float(R().aspect) * kScreenScaleN;
      // The entry's translation under the scene camera's view, which neither moves nor turns.
      const std::array<F4, 4> world_view = {F4{1, 0, 0, placed}, F4{0, 1, 0, 0}, F4{0, 0, 1, 0}, F4{0, 0, 0, 1}};
      const std::array<F4, 4> got = {r[kWorldViewRow0], r[kWorldViewRow1], r[kWorldViewRow2], r[kWorldViewRow3]};
      if (e.of == Step::kMapCamera) {
        EXPECT_NE(got, world_view) << "the map camera's world-view";
        EXPECT_FLOAT_EQ(got[0][3], placed) << "the map's object at the origin";
      } else {
        for (size_t row = 0; row < world_view.size(); ++row) {
          for (size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(got[row][k], world_view[row][k]) << row << " " << k;
        }
      }
      EXPECT_FLOAT_EQ(r[kDrawParams][1], e.fade);
      EXPECT_FLOAT_EQ(r[kDrawParams][2], far_weight);
      if (e.alpha != Alpha::kAny) {
        EXPECT_EQ(r[kAlphaConst] == (F4{1, 1, 1, 1}), e.alpha == Alpha::kFull);
      }
      if (e.of == Step::kProjected) {
        EXPECT_NE(slot_row0, F4{}) << "the slot's matrix tells the projected pass apart";
        projected = true;
      }
      if (first_frame) {
        EXPECT_EQ(r[kSlotMatrixRow0], projected ? slot_row0 : F4{});
      }
    }
  }

  render::SceneRenderer& R() { return At<render::SceneRenderer>(renderer_); }

  ConstantsAtDraws constants_;
  bool saved_async_ = false;
  std::unique_ptr<render::test::MaterialPassTables> pass_tables_;
  uint32_t device_ = 0, renderer_ = 0, resource_ = 0;
  test::FrameScene scene_;
};

// The frame starts with its clear: colour for 0x1, depth and stencil for 0x2 and 0x4, nothing
// without a clear bit.
TEST_F(SceneFrameMetalTest, TheFrameBeginsWithTheClearItsFlagsAsk) {
  using R = Received;
  const struct {
    uint32_t flags;
    std::vector<Received> clears;
  } cases[] = {
      {kMainLoopSceneFlags, {{R::kClear, kDepthCleared}, {R::kClear, kColourCleared}}},
      {kUnlitSceneFlags, {{R::kClear, kDepthCleared}, {R::kClear, kColourCleared}}},
      {0x1, {{R::kClear, kColourCleared}}},
      {0x6, {{R::kClear, kDepthCleared}}},
      {0x78, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    std::vector<Received> got = Frame(c.flags);
    std::vector<Received> clears;
    for (const Received& r : got) {
      if (r.kind == R::kClear) clears.push_back(r);
    }
    EXPECT_EQ(clears, c.clears);
    if (!got.empty() && !c.clears.empty()) {
      EXPECT_EQ(got.front().kind, R::kClear) << "nothing is drawn before the clear";
    }
  }
}

// The clears and draws of the frame's render encoders, in order, with the states they ran under.
std::vector<FrameStep> StepsOf(const std::vector<orvix::metal::CommandBufferRecord>& recorded) {
  namespace call = orvix::metal::call;
  std::vector<FrameStep> steps;
  for (const orvix::metal::CommandBufferRecord& buffer : recorded) {
    for (const orvix::metal::EncoderRecord* encoder : buffer.Encoders()) {
      if (encoder->kind != orvix::metal::EncoderKind::kRender) continue;
      const auto& cs = encoder->calls;
      const bool draws = std::any_of(cs.begin(), cs.end(), [](const orvix::metal::EncoderCall& c) {
        return std::holds_alternative<call::DrawIndexedPrimitives>(c);
      });
      const MTL::RenderPipelineState* pipeline = nullptr;
      const MTL::DepthStencilState* depth = nullptr;
      for (const orvix::metal::EncoderCall& c : cs) {
        if (const auto* p = std::get_if<call::SetRenderPipelineState>(&c)) pipeline = p->state.get();
        if (const auto* d = std::get_if<call::SetDepthStencilState>(&c)) depth = d->state.get();
        FrameStep step{false, 0, false, false, false};
        if (const auto* b = std::get_if<call::SetBytes>(&c)) {
          if (draws || b->bytes.size() != 16) continue;
          std::memcpy(&step.count, b->bytes.data(), sizeof(step.count));
          step.clear = true;
          steps.push_back(step);
          continue;
        }
        if (const auto* i = std::get_if<call::DrawIndexedPrimitives>(&c)) {
          step.count = uint32_t(i->index_count);
        } else if (const auto* v = std::get_if<call::DrawPrimitives>(&c)) {
          step.count = uint32_t(v->vertex_count);
        } else {
          continue;
        }
        if (depth != nullptr) {
          const MTL::DepthStencilDescriptor& ds = orvix::metal::DescriptorOf(depth);
          step.depth_writes = ds.isDepthWriteEnabled();
          step.depth_tested = ds.depthCompareFunction() != MTL::CompareFunctionAlways;
        }
        if (pipeline != nullptr) {
          const MTL::RenderPipelineColorAttachmentDescriptor* a = orvix::metal::DescriptorOf(pipeline).colorAttachments()->object(0);
          step.blending = a->isBlendingEnabled();
          step.colour_writes = a->writeMask() != MTL::ColorWriteMaskNone;
        }
        steps.push_back(step);
      }
    }
  }
  return steps;
}

// The uniforms slots of one command buffer's draws are all its own: a slot handed to two of them
// would feed the earlier draw the later one's constants.
void ExpectOwnUniformsSlots(const std::vector<orvix::metal::CommandBufferRecord>& recorded) {
  namespace call = orvix::metal::call;
  for (const orvix::metal::CommandBufferRecord& buffer : recorded) {
    std::vector<std::pair<const MTL::Buffer*, NS::UInteger>> slots;
    for (const orvix::metal::EncoderRecord* encoder : buffer.Encoders()) {
      std::pair<const MTL::Buffer*, NS::UInteger> bound{nullptr, 0};
      for (const orvix::metal::EncoderCall& c : encoder->calls) {
        const auto* b = std::get_if<call::SetBuffer>(&c);
        if (b != nullptr && b->stage == orvix::metal::Stage::kVertex && b->index == kVertexFloatConstantsBuffer) {
          bound = {b->buffer.get(), b->offset};
        } else if ((std::holds_alternative<call::DrawIndexedPrimitives>(c) || std::holds_alternative<call::DrawPrimitives>(c)) &&
                   bound.first != nullptr) {
          EXPECT_EQ(std::count(slots.begin(), slots.end(), bound), 0) << "a uniforms slot drawn twice in one command buffer";
          slots.push_back(bound);
        }
      }
    }
  }
}

// One frame through RenderScene: the clears come first, then the draws as the stand-in received
// them with the depth and blend of their descriptors and the constants they read; the effect
// lists, which draw nothing at the stand-in, show their order through the calls they hand on
// (lists 2, 6, 0, 4 after the objects pass and the projected pass, then 3, 7, 1, 5 in the scene
// draw pass; the odd lists flagged 1). 0x7F and 0x6F differ by the scene passes.
TEST_F(SceneFrameMetalTest, AFrameReachesTheStandInInTheFrameOrder) {
  ProjectedOn(renderer_, scene_);
  using P = test::FramePrimitives;
  const auto indices = [](uint16_t primitives) { return 3u * primitives; };
  const float half = float(test::kFrameHalfFaded) / float(test::kFrameFullyShown);
  // With 0x7F the view pass first renders the cone light's slot: its clears (depth 0, then the
  // colour 0xFFFFFFFF as four 1.0), each a quad on the slot's target; no caster is drawn.
  const std::vector<Expected> slot_render = {
      {{true, kSlotDepthCleared, false, false, false}, Step::kClear},
      {{false, 3, true, false, false}, Step::kClear},
      {{true, kSlotColourCleared, false, false, false}, Step::kClear},
      {{false, 3, false, false, false}, Step::kClear},
  };
  // The frame's clears (depth, with its quad writing depth, then colour); then the occlusion
  // pass's depth-only draws of list 0 and of list 1's nodes, writing depth; then the objects pass:
  // list 0's rigid, special and marked entries under the depth test, list 1's skinned entry (a
  // draw per node) with depth writes for the queries, the entry manager's meshes (indexed, then
  // without indices), bucket 5 (its entry placed at the camera), bucket 0 with the faded and
  // translucent entries (lists 2 and 3 queue them), bucket 4's depth pre-pass and its draw (the
  // alpha constant loaded between them), bucket 3 without the depth test. Everything queued
  // blends. Each entry has its own triangle count, and is placed at it.
  // The occlusion pass's draws run under the shaders their material pass binds.
  const auto occluded = [&](uint16_t p) { return Expected{{false, indices(p), true, true, false, false}, Step::kMaterialPass}; };
  const std::vector<Expected> objects_pass = {
      {{true, kDepthCleared, false, false, false}, Step::kClear},
      {{false, 3, true, false, false}, Step::kClear},
      {{true, kColourCleared, false, false, false}, Step::kClear},
      {{false, 3, false, false, false}, Step::kClear},
      occluded(P::kRigid),
      occluded(P::kSpecial),
      occluded(P::kMarked),
      occluded(P::kSkinned),
      occluded(P::kSkinned),
      {{false, indices(P::kRigid), false, true, false}, Step::kObjects, P::kRigid},
      {{false, indices(P::kSpecial), false, true, false}, Step::kObjects, P::kSpecial},
      {{false, indices(P::kMarked), false, true, false}, Step::kObjects, P::kMarked},
      {{false, indices(P::kSkinned), true, true, false}, Step::kObjects, P::kSkinned},
      {{false, indices(P::kSkinned), true, true, false}, Step::kObjects, P::kSkinned},
      {{false, indices(P::kManagedIndexed), false, true, false}, Step::kObjects, P::kManagedIndexed},
      {{false, indices(P::kManagedStreams), false, true, false}, Step::kObjects, P::kManagedStreams},
      {{false, indices(P::kBucket5), false, true, true}, Step::kObjects, 0.0f},
      {{false, indices(P::kFaded), false, true, true}, Step::kObjects, P::kFaded, half},
      {{false, indices(P::kTranslucent), false, true, true}, Step::kObjects, P::kTranslucent},
      {{false, indices(P::kBucket4), true, true, false, false}, Step::kObjects, P::kBucket4, kFullWeight, Alpha::kNotFull},
      {{false, indices(P::kBucket4), false, true, true}, Step::kObjects, P::kBucket4, kFullWeight, Alpha::kFull},
      {{false, indices(P::kBucket3), false, false, true}, Step::kObjects, P::kBucket3, kFullWeight, Alpha::kFull},
  };
  // The projected pass, with 0x7F only: the entries the light reaches (the rigid one, the skinned
  // one's nodes), blended onto the frame with depth writes on; the faded ones are not its.
  const std::vector<Expected> projected_pass = {
      {{false, indices(P::kRigid), true, true, true}, Step::kProjected, P::kRigid},
      {{false, indices(P::kSkinned), true, true, true}, Step::kProjected, P::kSkinned},
      {{false, indices(P::kSkinned), true, true, true}, Step::kProjected, P::kSkinned},
  };
  // Under the map camera: the map view's quad (its object at the origin) and the rectangle (under
  // the shaders its material pass binds); then
  // the scene draw pass's own list-4 entry, placed on the screen's scale.
  constexpr uint32_t kMapQuadIndices = 6, kRectangleVertices = 4;
  const std::vector<Expected> map_camera = {
      {{false, kMapQuadIndices, false, true, true}, Step::kMapCamera},
      {{false, kRectangleVertices, false, false, true}, Step::kMaterialPass},
      {{false, indices(P::kOwnDraw), false, true, true}, Step::kSceneDraw, P::kOwnDraw},
  };
  // 0x7F first: its draws find the registers as no earlier frame has left them.
  for (const uint32_t flags : {kMainLoopSceneFlags, kUnlitSceneFlags}) {
    SCOPED_TRACE(flags);
    const bool passes = flags == kMainLoopSceneFlags;
    std::vector<core::StepOrderEntry> calls;
    const std::vector<orvix::metal::CommandBufferRecord> recorded = Played(flags | SceneFlags::kManagerEntries, &calls);
    std::vector<Expected> expected;
    for (const auto* part : {&slot_render, &objects_pass, &projected_pass, &map_camera}) {
      if (passes || (part != &slot_render && part != &projected_pass)) expected.insert(expected.end(), part->begin(), part->end());
    }
    std::vector<FrameStep> expected_steps;
    for (const Expected& e : expected) expected_steps.push_back(e.step);
    EXPECT_EQ(StepsOf(recorded), expected_steps);
    ExpectCallsInFrameOrder(calls);
    ExpectOwnUniformsSlots(recorded);
    ExpectConstantsAtDraws(expected, passes);
  }
}

// A frame on the plug-in, its scene passes among it, gives back every save it makes, the switches
// and the projection mode it changes, keeps an overlay request that is not 1, and leaves the heap as it found it (a first
// frame grows the lists once).
TEST_F(SceneFrameMetalTest, TheFrameLeavesTheDeviceRecordAndHeapAsItFoundThem) {
  const auto depths = [] {
    std::vector<uint32_t> out;
    for (const auto& s : At<render::DeviceRecord>(*render::g_device_record_pointer).save_stacks) out.push_back(s.count);
    return out;
  };
  const uint32_t summary = Zeroed(sizeof(core::HeapSummaryRecord));
  const auto heap = [summary] {
    core::HeapSummary(summary);
    std::vector<uint32_t> out;
    for (uint32_t at = summary; at < summary + sizeof(core::HeapSummaryRecord); at += 4) {
      out.push_back(tarn::test::HeapStateRelative(At<orvix::be<uint32_t>>(at)));
    }
    return out;
  };
  const uint32_t flags = kMainLoopSceneFlags | SceneFlags::kManagerEntries;
  ProjectedOn(renderer_, scene_);
  R().projection_mode = 3;
  // The first frames compile the material pass's shaders and settle the heap's fast lists.
  Played(flags);
  Played(flags);
  const std::vector<uint32_t> before = depths();
  const std::vector<uint32_t> heap_before = heap();
  for (const uint32_t f : {flags, kUnlitSceneFlags | SceneFlags::kManagerEntries}) {
    SCOPED_TRACE(f);
    EXPECT_FALSE(Played(f).empty());
    EXPECT_EQ(depths(), before);
    EXPECT_EQ(heap(), heap_before);
    EXPECT_EQ(R().overlay_request, test::kFrameOverlayKept);
    EXPECT_EQ(uint32_t(R().projection_mode), 3u);
    EXPECT_EQ(*g_map_view_switch, 1);
  }
}

// Without the manager bit the frame draws none of the manager's meshes and empties its list.
TEST_F(SceneFrameMetalTest, WithoutTheManagerBitTheManagersMeshesAreDroppedUndrawn) {
  std::vector<core::StepOrderEntry> calls;
  Played(kMainLoopSceneFlags, &calls);
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const core::StepOrderEntry& c) {
    return c.step == "ManagerEntriesDraw";
  }));
  EXPECT_EQ(uint32_t(At<EntryManager>(scene_.manager).meshes.count), 0u);
}

// The frame summary's counts of a frame: a frame with the scene passes is a world scene, and every
// draw it sends (the cone light's slot among them) is one of its draws; a frame without the scene
// passes counts no world scene. The one batch that has a box and that the cone light reaches
// gathers the light once a frame; the batches without a box gather none.
TEST_F(SceneFrameMetalTest, AWorldSceneCountsItsDrawsAndTheLightsItsBatchesGather) {
  ProjectedOn(renderer_, scene_);
  // A box for the lit rigid entry: the gathering lights only an object with one.
  const uint32_t box = Zeroed(sizeof(render::SceneBox));
  math::Store(At<render::SceneBox>(box).min, {-100, -100, -100});
  math::Store(At<render::SceneBox>(box).max, {100, 100, 100});
  At<SceneEntry>(scene_.rigid).bounds = box;
  struct Case {
    uint32_t flags;
    uint64_t scenes, lights;
  };
  for (const Case& c : {Case{kMainLoopSceneFlags, 1, 1}, Case{kMainLoopSceneFlags & ~SceneFlags::kScenePasses, 0, 1}}) {
    SCOPED_TRACE(c.flags);
    const uint64_t scenes = WorldScenesDrawn(), draws = WorldSceneDraws(), sent = console::GpuDrawsSent();
    const uint64_t lights = render::LightsGathered();
    Played(c.flags | SceneFlags::kManagerEntries);
    EXPECT_EQ(WorldScenesDrawn() - scenes, c.scenes);
    EXPECT_GT(console::GpuDrawsSent() - sent, 0u);
    EXPECT_EQ(WorldSceneDraws() - draws, c.scenes != 0 ? console::GpuDrawsSent() - sent : 0u);
    EXPECT_EQ(render::LightsGathered() - lights, c.lights) << "the lit rigid entry's batch";
  }
}

// A secondary view's callback draws the frame's scene into the view's rectangle under the view's
// camera: the scene's draws (indexed, as its objects are) all land in the view's viewport, and the
// renderer's camera view is as it was after the view.
TEST_F(SceneFrameMetalTest, ASecondaryViewsCallbackDrawsTheSceneIntoItsRectangle) {
  const uint32_t view = render::ViewCreate();
  ASSERT_NE(view, 0u);
  render::ViewRecord& v = At<render::ViewRecord>(view);
  v.width = 64, v.height = 32;
  v.x_fraction = 0.5f, v.y_fraction = 0.25f, v.width_fraction = 0.5f, v.height_fraction = 0.5f;
  render::ViewUpdateParams(view);
  const uint32_t world = Zeroed(sizeof(app::WorldRecord));
  const uint32_t list = Zeroed(sizeof(core::ShortArray));
  ASSERT_TRUE(app::ViewDrawCallbackRegister(world, view, 2, list));
  const uint32_t record = At<core::ShortArray>(list).data;
  const math::Matrix44 view_matrix = R().view_matrix;

  orvix::metal::CommandRecorder recorder;
  render::DeviceLockEnter();
  const uint64_t scenes = WorldScenesDrawn();
  EXPECT_EQ(app::ViewDrawCallback(world, record, 1), 1u);
  console::GpuKickOff(device_);
  render::DeviceLockLeave();
  EXPECT_TRUE(WaitForRing());
  EXPECT_TRUE(WaitForGpuIdle());
  EXPECT_EQ(WorldScenesDrawn() - scenes, 1u) << "the view's scene has the scene passes";
  EXPECT_EQ(std::memcmp(&R().view_matrix, &view_matrix, sizeof(view_matrix)), 0) << "the camera view put back";

  namespace call = orvix::metal::call;
  uint32_t indexed = 0;
  for (const orvix::metal::CommandBufferRecord& buffer : recorder.Take()) {
    for (const orvix::metal::EncoderRecord* encoder : buffer.Encoders()) {
      if (encoder->kind != orvix::metal::EncoderKind::kRender) continue;
      MTL::Viewport viewport{};
      for (const orvix::metal::EncoderCall& c : encoder->calls) {
        if (const auto* s = std::get_if<call::SetViewport>(&c)) viewport = s->viewport;
        if (!std::holds_alternative<call::DrawIndexedPrimitives>(c)) continue;
        ++indexed;
        EXPECT_EQ(viewport.originX, 32.0) << "the view's left: half its width in";
        EXPECT_EQ(viewport.originY, 8.0) << "a quarter of its height down";
        EXPECT_EQ(viewport.width, 32.0);
        EXPECT_EQ(viewport.height, 16.0);
      }
    }
  }
  EXPECT_GT(indexed, 0u) << "the scene's objects were drawn";
  render::ViewDelete(view);
  core::HeapFreeLocked(record);
}

}  // namespace
}  // namespace tarn::scene
