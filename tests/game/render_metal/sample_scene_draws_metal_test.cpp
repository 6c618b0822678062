// The sample title's world on screen: its start world run through the job system as the main loop
// runs it, with the Metal plug-in taking the ring. The world's objects reach the plug-in as the
// scene's draws beside the frame end's: what the recording Metal stand-in was given and what the
// plug-in's register file holds after the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <numeric>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "game/app/frame_counters.h"
#include "game/app/job_queue.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/batches/material_pass.h"
#include "game/render/object_lights.h"
#include "game/render/shader_keys.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics_probes.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/graphics/registers.h"
#include "orvix/metal/command_record.h"
#include "tests/game/render/material_pass_tables.h"
#include "tests/game/render_metal/recorded_draws.h"
#include "tests/game/render_metal/sample_title_metal_fixture.h"
#include "tests/support/fixed_frame_step.h"
#include "tests/support/log_capture.h"
#include "tools/data_archive/sample_archive.h"
#include "tools/mesh_stream/sample_scenery.h"

namespace tarn::app::test {
namespace {

namespace reg = orvix::graphics::reg;

// The sample world's draws of a mesh: the eight scenery objects, the scripted one, the animated
// one's turned crate and the walker's torso and two legs, each a box (the crate's, the stone's, the
// walker's of the crate's faces) of one sub-mesh of twelve triangles; and the level's own meshes,
// the ground, the sky and the animated object's screen.
constexpr uint32_t kBoxObjects = 13;
constexpr uint32_t kMeshObjects = kBoxObjects + 3;
constexpr uint32_t kMeshIndices = 36;
// The overlay's draws the library has sent: the frame end's two fade rectangles a frame, drawn only
// while the start world fades in from black (the stand-in records each as it records a text of one
// glyph, a quad of six indices, so they are told apart by who sent them).
uint64_t OverlayDraws() { return orvix::console::GpuDrawsSentBy(orvix::console::GpuDrawSource::kOverlay); }
// The panel's clears at the start of each frame: the plug-in clears the depth and the colour tiles
// with a draw of three generated vertices each. They are no draws the library sends.
constexpr uint32_t kClearDraws = 2;
constexpr render::test::Drawn kClearDraw{false, 0, 3};
// The HUD page the title's script shows: its caption, one draw of a quad (six indices) a glyph of its
// text.
constexpr uint32_t kHudCaptionIndices = 6 * uint32_t(sizeof(tools::kSampleHudText) - 1);
// The effect's particles: a draw of a quad (six indices) a live particle, in the world's scene only
// (not again in the scene drawn over it).
constexpr uint32_t kParticleQuadIndices = 6;
constexpr uint32_t kParticleDraws = 1;
// The occlusion pass before the world's colour draws: every object of the shown list with a mesh
// drawn into the depth alone (the level's ground, sky and screen among them), and none as a box.
constexpr uint32_t kOcclusionMeshDraws = kMeshObjects;
constexpr uint32_t kOcclusionBoxDraws = 0;
// The corner view's scene, drawn after the world and the interface: its depth clear (the plug-in's
// own draw), each object with a mesh (its camera sees them all) and the sparks, without an
// occlusion pass.
constexpr uint32_t kCornerClearDraws = 1;
constexpr uint32_t kCornerSceneDraws = kMeshObjects + kParticleDraws;
// The shadow surface's width in whole tiles of 80 samples (its 1024), and the mesh draws into it:
// a caster's own, or its group's members' where a proxy stands in for the group.
constexpr uint32_t kShadowSurfaceSize = 1040;
uint64_t CascadeMeshDraws(const std::vector<orvix::metal::CommandBufferRecord>& buffers) {
  uint64_t draws = 0;
  render::test::ForEachRenderEncoder(buffers, [&](const orvix::metal::EncoderRecord& encoder) {
    const MTL::RenderPassDepthAttachmentDescriptor* depth = encoder.render_pass->depthAttachment();
    if (depth == nullptr || depth->texture() == nullptr || depth->texture()->width() != kShadowSurfaceSize) return;
    draws += uint64_t(std::count_if(encoder.calls.begin(), encoder.calls.end(), [](const orvix::metal::EncoderCall& c) {
      return std::holds_alternative<orvix::metal::call::DrawIndexedPrimitives>(c);
    }));
  });
  return draws;
}

// A frame summary counter, read as the summary reads it.
uint64_t CounterValue(const std::vector<FrameCounter>& counters, std::string_view name) {
  for (const FrameCounter& c : counters) {
    if (c.name == name) return c.read();
  }
  ADD_FAILURE() << "no counter " << name;
  return 0;
}

class SampleSceneDrawsMetalTest : public SampleTitleMetalTest {
 protected:
  void RunFrames(uint32_t jobs, uint32_t frames) {
    constexpr std::chrono::microseconds kFramePeriod{16'667};
    for (uint32_t frame = 0; frame < frames; ++frame) {
      std::this_thread::sleep_until(next_frame_);
      next_frame_ = std::chrono::steady_clock::now() + kFramePeriod;
      JobRunMain(jobs, 0);
    }
  }
  // Vertex constant register r as the plug-in's register file holds it.
  std::array<float, 4> VertexConstant(uint32_t r) {
    constexpr uint32_t kAluConstantRegister = 0x4000;  // SHADER_CONSTANT_000_X
    std::array<float, 4> v{};
    for (uint32_t c = 0; c < 4; ++c) {
      v[c] = std::bit_cast<float>(graphics_->register_file()->Read(kAluConstantRegister + r * 4 + c));
    }
    return v;
  }
  // Frames that the frame summary's counters are read over, once the world has settled.
  static constexpr uint32_t kCountedFrames = 30;
  // Starts the world and runs it until it has settled: its job system, 0 where it did not start.
  uint32_t StartSettled() {
    constexpr uint32_t kSettleFrames = 160;
    const uint32_t jobs = Start(false) != 0 ? orvix::load_shared_be(*g_job_system) : 0;
    if (jobs == 0) return 0;
    RunFrames(jobs, kSettleFrames);
    EXPECT_TRUE(WaitForGpu());
    return jobs;
  }
  uint64_t Counter(std::string_view name) const { return CounterValue(counters_, name); }

  std::chrono::steady_clock::time_point next_frame_ = std::chrono::steady_clock::now();
  const std::vector<FrameCounter> counters_ = GameFrameCounters();
};

// Every frame clears the targets, draws the sun's casters into its cascades, runs the occlusion
// pass over the shown objects and draws each
// object with a mesh once, as an indexed draw of its mesh's indices (the scripted object too, which
// moves every frame), then the effect's particles, an indexed draw of their quads, beside the HUD's
// caption; the last index fetch the plug-in's register file holds is the particles'. The world's fade-in is over by then: the frame end draws no
// fade rectangles.
// Over seconds of frames the objects stay drawn: the main view that draws them also keeps them in
// the world's shown list. The disc has no movie here: the movie's draws are the video pass's
// (SampleFrameDumpMetalTest shows them).
TEST_F(SampleSceneDrawsMetalTest, TheWorldsObjectsAreDrawnEveryFrameBesideTheHudCaption) {
  ASSERT_NE(Start(false), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  constexpr uint32_t kWarmFrames = 10;
  constexpr uint32_t kSettleFrames = 150;  // past the view bands' first sweeps of the shown list
  constexpr uint32_t kFrames = 30;
  RunFrames(jobs, kWarmFrames + kSettleFrames);
  ASSERT_TRUE(WaitForGpu());

  std::vector<render::test::Drawn> draws, quad_lists;
  std::vector<std::vector<uint16_t>> indexed;
  uint64_t sent = 0, overlay = 0, casters = 0, caster_draws = 0;
  {
    orvix::metal::CommandRecorder recorder;
    const uint64_t sent_before = orvix::console::GpuDrawsSent(), overlay_before = OverlayDraws();
    const uint64_t casters_before = ShadowCastersDrawn();
    RunFrames(jobs, kFrames);
    overlay = OverlayDraws() - overlay_before;
    casters = ShadowCastersDrawn() - casters_before;
    ASSERT_TRUE(WaitForGpu());
    sent = orvix::console::GpuDrawsSent() - sent_before;
    const std::vector<orvix::metal::CommandBufferRecord> buffers = recorder.Take();
    draws = render::test::DrawsOf(buffers);
    quad_lists = render::test::DrawsOf(buffers, true);
    indexed = render::test::IndexedDrawIndices(buffers);
    caster_draws = CascadeMeshDraws(buffers);
  }
  // A mesh's draw reads its own indices (a live spark draws a quad of six, as the ground does): the
  // crate's or the stone's, or one of the level's own.
  std::vector<tools::MeshResourceDesc> meshes = tools::SampleSceneryMeshes();
  for (const tools::MeshResourceDesc& m : {tools::SampleGroundMesh(), tools::SampleSkyMesh(), tools::SampleScreenMesh()}) {
    meshes.push_back(m);
  }
  const auto mesh_draws = uint64_t(std::count_if(indexed.begin(), indexed.end(), [&](const std::vector<uint16_t>& i) {
    return std::any_of(meshes.begin(), meshes.end(), [&](const tools::MeshResourceDesc& m) { return i == m.indices; });
  }));
  const uint64_t clears = uint64_t(std::count(draws.begin(), draws.end(), kClearDraw));
  const uint64_t copies = uint64_t(std::count(draws.begin(), draws.end(), kResolveCopyDraw));
  const CascadeRefreshRange cascades = CascadeRefreshes(kFrames);
  const uint64_t target_clears = uint64_t(kClearDraws + kCornerClearDraws + kShadowClearDraws) * kFrames;
  EXPECT_GE(clears, target_clears + cascades.low)
      << "the targets, the corner's depth and the shadow target are cleared every frame, each cascade when refreshed";
  EXPECT_LE(clears, target_clears + cascades.high);
  EXPECT_GE(copies, cascades.low) << "each refreshed cascade resolved into its quarter";
  EXPECT_GE(casters, uint64_t(tools::kSampleSunCasts ? kFrames : 0)) << "the nearest cascade draws casters every frame";
  EXPECT_GE(caster_draws, casters) << "each caster drawn is a mesh draw into the shadow surface at least";
  EXPECT_EQ(draws.size() - clears - copies, sent) << "every draw sent reached the stand-in";
  const auto count = [&](uint32_t indices) {
    return uint64_t(std::count(draws.begin(), draws.end(), render::test::Drawn{true, 0, indices}));
  };
  EXPECT_EQ(mesh_draws, uint64_t(kMeshObjects + kOcclusionMeshDraws + kMeshObjects) * kFrames + caster_draws)
      << "each object with a mesh, every frame, after the casters and the occlusion pass's depth draws, and in the "
         "corner";
  EXPECT_GE(count(kMeshIndices), uint64_t(kBoxObjects) * kFrames) << "the boxes as draws of their mesh's indices";
  EXPECT_EQ(overlay, 0u) << "no fade rectangles once the world has faded in";
  const size_t texts = SampleInterfaceTexts().size();
  EXPECT_EQ(quad_lists.size(), texts * kFrames) << "one quad list a text a frame";
  EXPECT_EQ(size_t(std::count(quad_lists.begin(), quad_lists.end(), render::test::Drawn{true, 0, kHudCaptionIndices})),
            SampleInterfaceTextsOfLength(sizeof(tools::kSampleHudText) - 1) * kFrames)
      << "the HUD's caption (and the labels of as many letters), every frame";
  // The rest: the effect's sparks, one draw a frame of their sprite quads, a quad a live particle.
  const auto quads = [&](const render::test::Drawn& d) { return d.indexed && d.count % kParticleQuadIndices == 0; };
  EXPECT_EQ(uint64_t(std::count_if(draws.begin(), draws.end(), quads)) - mesh_draws - quad_lists.size(),
            uint64_t(2 * kParticleDraws + kOcclusionBoxDraws) * kFrames)
      << "the effect's sparks, every frame, in the world and in the corner";
  EXPECT_EQ(draws.size(),
            (kMeshObjects + kOcclusionMeshDraws + kOcclusionBoxDraws + kParticleDraws + texts + kCornerSceneDraws) * kFrames +
                clears + caster_draws + copies)
      << "and nothing else";

  const reg::VGT_DMA_SIZE dma{graphics_->register_file()->Read(reg::VGT_DMA_SIZE::kRegisterIndex)};
  EXPECT_EQ(uint32_t(dma.num_words) % kParticleQuadIndices, 0u) << "the plug-in's last indexed draw read the particles' quads";
  EXPECT_GT(uint32_t(dma.num_words), 0u);
  // The GPU clamps each index into [min, max]: a max left at 0 would draw every vertex as vertex 0.
  const reg::VGT_INDX_24 max_index{graphics_->register_file()->Read(reg::VGT_INDX_24::kMaxRegisterIndex)};
  EXPECT_EQ(uint32_t(max_index.index), 0x00FFFFFFu) << "the draws' indices are not clamped";
}

// The main view draws its world once a frame with the scene passes, and the corner view once more:
// the frame summary's counts of world scenes and their draws (the sun's casters', the occlusion
// pass's, each object's, the sparks', the corner's), read as the summary reads them.
TEST_F(SampleSceneDrawsMetalTest, TheMainViewDrawsItsWorldOnceAFrameWithTheScenePasses) {
  const uint32_t jobs = StartSettled();
  ASSERT_NE(jobs, 0u);
  const uint64_t scenes = Counter("world scenes"), draws = Counter("world scene draws");
  const uint64_t casters = Counter("shadow casters drawn");
  const uint64_t scene_draws = Counter("scene draws"), all_draws = Counter("draws");
  RunFrames(jobs, kCountedFrames);
  ASSERT_TRUE(WaitForGpu());
  EXPECT_EQ(Counter("world scenes") - scenes, kCountedFrames)
      << "the main view's, every frame; the corner's alternate draw runs no scene passes";
  EXPECT_GE(Counter("shadow casters drawn") - casters, tools::kSampleSunCasts ? kCountedFrames : 0)
      << "the sun's casters, in its nearest cascade every frame";
  // The casters' draws: at least one a caster, more where a group's proxy draws its members.
  const uint64_t main_view_draws =
      uint64_t(kOcclusionMeshDraws + kOcclusionBoxDraws + kMeshObjects + kParticleDraws) * kCountedFrames;
  EXPECT_GE(Counter("world scene draws") - draws, main_view_draws + Counter("shadow casters drawn") - casters)
      << "the casters, the occlusion pass, each object with a mesh and the sparks, every frame";
  EXPECT_LE(Counter("world scene draws") - draws,
            main_view_draws + (Counter("shadow casters drawn") - casters) * kMeshObjects);
  EXPECT_EQ(Counter("scene draws") - scene_draws, Counter("world scene draws") - draws + uint64_t(kCornerSceneDraws) * kCountedFrames)
      << "the world's scene and the corner's, and no other scene drawn over the world";
  EXPECT_LT(Counter("scene draws") - scene_draws, Counter("draws") - all_draws) << "the caption is the interface's";
}

// With the sun casting, its casters draw with its depth bias as their polygon offset: each draw
// into a cascade (a render pass whose depth target is the shadow surface, 1024 wide) has the
// encoder's constant bias at the sun's bias (negated: the map keeps the nearest caster's largest
// depth) in the 24-bit float depth's units, and a slope of the passes' scale of one; the main
// view's draws after the pass take none.
TEST_F(SampleSceneDrawsMetalTest, TheSunsCastersDrawWithItsDepthBiasAsTheirPolygonOffset) {
  tools::SampleArchiveDesc casting;
  casting.sun_casts = true;
  ASSERT_NE(StartOn(tools::SampleArchive(casting), false), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  constexpr uint32_t kSettleFrames = 10, kFrames = 3;
  // The main view's target's width (whole tiles of 80 samples).
  constexpr uint32_t kMainSurfaceWidth = 1280;
  constexpr float kFloat24DepthUnits = 16777216.0f;
  RunFrames(jobs, kSettleFrames);
  ASSERT_TRUE(WaitForGpu());
  std::vector<orvix::metal::CommandBufferRecord> buffers;
  {
    orvix::metal::CommandRecorder recorder;
    RunFrames(jobs, kFrames);
    ASSERT_TRUE(WaitForGpu());
    buffers = recorder.Take();
  }
  uint32_t casters = 0, main_draws = 0;
  render::test::ForEachRenderEncoder(buffers, [&](const orvix::metal::EncoderRecord& encoder) {
    const MTL::RenderPassDepthAttachmentDescriptor* depth = encoder.render_pass->depthAttachment();
    const NS::UInteger width = depth != nullptr && depth->texture() != nullptr ? depth->texture()->width() : 0;
    if (width != kShadowSurfaceSize && width != kMainSurfaceWidth) return;
    orvix::metal::call::SetDepthBias bias{};
    for (const orvix::metal::EncoderCall& c : encoder.calls) {
      if (const auto* b = std::get_if<orvix::metal::call::SetDepthBias>(&c)) bias = *b;
      // The meshes' draws; the target cache's own clears and copies draw generated vertices.
      if (!std::holds_alternative<orvix::metal::call::DrawIndexedPrimitives>(c)) continue;
      if (width == kShadowSurfaceSize) {
        ++casters;
        EXPECT_FLOAT_EQ(bias.depth_bias, -tools::kSampleSunDepthBias * kFloat24DepthUnits) << "caster " << casters;
        EXPECT_FLOAT_EQ(bias.slope_scale, 1.0f) << "caster " << casters;
      } else {
        ++main_draws;
        EXPECT_EQ(bias.depth_bias, 0.0f) << "main view draw " << main_draws;
        EXPECT_EQ(bias.slope_scale, 0.0f) << "main view draw " << main_draws;
      }
    }
  });
  EXPECT_GE(casters, kFrames) << "the cascades drew casters every frame";
  EXPECT_GE(main_draws, kFrames * kMeshObjects) << "the main view drew its objects";
}

// Once the world has settled, the device keeps what its frames' draws bind: the frame summary's
// counts show no descriptor pool and no sampler made over seconds of frames, and descriptor sets
// only for the set layouts the pipelines fill, fewer than the eight of each draw.
TEST_F(SampleSceneDrawsMetalTest, SettledFramesMakeNoDescriptorPoolOrSamplerOnTheDevice) {
  const uint32_t jobs = StartSettled();
  ASSERT_NE(jobs, 0u);
  const uint64_t sets = Counter("device descriptor sets"), pools = Counter("device descriptor pools");
  const uint64_t samplers = Counter("device samplers made"), draws = Counter("draws");
  RunFrames(jobs, kCountedFrames);
  ASSERT_TRUE(WaitForGpu());
  EXPECT_EQ(Counter("device descriptor pools"), pools) << "the pools are kept across batches";
  EXPECT_EQ(Counter("device samplers made"), samplers) << "the samplers are kept by their state";
  const uint64_t frame_sets = Counter("device descriptor sets") - sets;
  EXPECT_GT(frame_sets, 0u) << "the frames' draws ran on the device";
  EXPECT_LT(frame_sets, 8 * (Counter("draws") - draws + uint64_t(kClearDraws + kCornerClearDraws) * kCountedFrames));
}

// The world's batches draw through their sets' registered resource, each with the lights gathered
// for it: the sun reaches every attachable object the world places (the eight scenery objects, the
// ground and the sky), the sphere light the crates by the origin besides.
TEST_F(SampleSceneDrawsMetalTest, TheWorldsBatchesDrawWithTheLightsGatheredForThem) {
  ASSERT_NE(Start(false), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  constexpr uint32_t kSettleFrames = 10, kFrames = 30;
  RunFrames(jobs, kSettleFrames);
  ASSERT_TRUE(WaitForGpu());
  const uint64_t before = render::LightsGathered();
  RunFrames(jobs, kFrames);
  ASSERT_TRUE(WaitForGpu());
  constexpr uint64_t kSunLit = 10;  // the scenery, the ground and the sky
  const uint64_t gathered = render::LightsGathered() - before;
  EXPECT_GT(gathered, 2 * kSunLit * kFrames) << "the sun for each, the sphere light for some, in both views";
  EXPECT_LE(gathered, 2 * 2 * kSunLit * kFrames) << "two lights at most a batch, in the main view and the corner";
}

// Each vertex program finds every input it reads in its draw's declaration: the stones' quantised
// vertices carry their normal, the effect's sprite quads theirs and their texture coordinates.
TEST_F(SampleSceneDrawsMetalTest, EveryProgramFindsItsInputsInTheDeclarationItIsDrawnWith) {
  orvix::test::LogCapture log;
  ASSERT_NE(Start(false), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  constexpr uint32_t kFrames = 10;
  RunFrames(jobs, kFrames);
  ASSERT_TRUE(WaitForGpu());
  EXPECT_GT(Counter("world scene draws"), 0u);
  EXPECT_EQ(log.Count("in the bound declaration"), 0u);
}

// The start world comes out of black: with the clock stepping 1/60 s a frame, the frame end draws
// its fade rectangles (two a frame) while the world is held black and then fades in, and stops
// once both levels have run down; by then the frame shows the objects alone.
TEST_F(SampleSceneDrawsMetalTest, TheStartWorldFadesInFromBlackAndTheFadeStops) {
  const tarn::test::FixedFrameStep fixed_step(1.0 / 60.0);
  ASSERT_NE(Start(), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  const render::DeviceRecord& device = core::GuestRef<render::DeviceRecord>(*render::g_device_record_pointer);
  EXPECT_NE(device.fade_mode, 0) << "a fade from the colour";
  constexpr uint32_t kFadeFrames = 90;  // past the hold and the fade at 60 frames a second
  std::vector<uint64_t> per_frame;
  for (uint32_t frame = 0; frame < kFadeFrames; ++frame) {
    const uint64_t before = OverlayDraws();
    RunFrames(jobs, 1);
    per_frame.push_back(OverlayDraws() - before);
  }
  EXPECT_GT(per_frame.front() + per_frame[1], 0u) << "the first frames are held black";
  const uint64_t total = std::accumulate(per_frame.begin(), per_frame.end(), uint64_t{0});
  EXPECT_EQ(total % 2, 0u) << "both rectangles each frame";
  EXPECT_GT(total / 2, 30u) << "held, then faded over more than half a second";
  EXPECT_LT(total / 2, 60u);
  EXPECT_TRUE(std::all_of(per_frame.end() - 20, per_frame.end(), [](uint64_t n) { return n == 0; }))
      << "and the fade has ended";
  EXPECT_FALSE(float(device.fade_level) > 0.0f);
}

// What a draw's vertex program was given: the program bound, the projection and world-view (c0 to
// c7) and the first two slots of the skin palette, as the device held them at the draw.
struct SkinnedDraw {
  uint32_t shader = 0;
  std::array<std::array<float, 4>, 14> registers{};
  // Slot s's transform of a point of the model.
  std::array<float, 3> Skinned(uint32_t slot, const std::array<float, 3>& p) const {
    std::array<float, 3> out{};
    for (uint32_t k = 0; k < 3; ++k) {
      const std::array<float, 4>& column = registers[8 + 3 * slot + k];
      out[k] = column[0] * p[0] + column[1] * p[1] + column[2] * p[2] + column[3];
    }
    return out;
  }
};
// Records the first draw after each upload of a second palette slot: a skinned element's.
class SkinnedDrawRecorder {
 public:
  SkinnedDrawRecorder() {
    using orvix::console::Register;
    orvix::console::GpuProbeHooks hooks;
    hooks.bind_vertex_shader = [](Register&, Register& shader) {
      std::lock_guard lock(mutex_);
      bound_ = shader.u32;
    };
    hooks.vertex_shader_constants = [](Register&, Register& first, Register&, Register&) {
      if (first.u32 != scene::kVsRegSkinMatrices + scene::kMatrixRows3) return;
      std::lock_guard lock(mutex_);
      palette_uploaded_ = true;
    };
    hooks.draw_vertices_alt = [](Register&, Register& device, Register&, Register&, Register&) {
      const auto& d = core::GuestRef<orvix::console::GpuDevice>(device.u32);
      std::lock_guard lock(mutex_);
      if (!palette_uploaded_) return;
      palette_uploaded_ = false;
      SkinnedDraw& draw = draws_.emplace_back();
      draw.shader = bound_;
      for (uint32_t r = 0; r < draw.registers.size(); ++r) {
        const uint32_t reg = r < 8 ? r : scene::kVsRegSkinMatrices + (r - 8);
        for (uint32_t c = 0; c < 4; ++c) draw.registers[r][c] = std::bit_cast<float>(uint32_t(d.constants[reg][c]));
      }
    };
    orvix::console::GpuSetProbeHooks(hooks);
  }
  ~SkinnedDrawRecorder() { orvix::console::GpuSetProbeHooks({}); }
  SkinnedDrawRecorder(const SkinnedDrawRecorder&) = delete;
  SkinnedDrawRecorder& operator=(const SkinnedDrawRecorder&) = delete;
  // The skinned draws through the material pass (its variant of two palette slots bound), and
  // the others: the batches' generated programs.
  std::vector<SkinnedDraw> MaterialPassDraws() { return Draws(true); }
  std::vector<SkinnedDraw> GeneratedProgramDraws() { return Draws(false); }

 private:
  std::vector<SkinnedDraw> Draws(bool material_pass) {
    std::lock_guard lock(mutex_);
    std::vector<SkinnedDraw> found;
    for (const SkinnedDraw& d : draws_) {
      const render::ShaderKey key = render::test::MaterialPassTables::KeyOfShader(render::kVertexShaderTable, d.shader);
      const bool in_table = key.word0 != 0u || key.word1 != 0u;
      EXPECT_TRUE(!in_table || render::KeyBlendSelector(key.word1) == 2) << "a material pass program of two slots";
      if (in_table == material_pass && d.shader != 0) found.push_back(d);
    }
    return found;
  }

  inline static std::mutex mutex_;
  inline static uint32_t bound_ = 0;
  inline static bool palette_uploaded_ = false;
  inline static std::vector<SkinnedDraw> draws_;
};

float Distance(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The walker's legs are drawn skinned, every frame through both of their paths: the world's
// batches (`DrawObjectBatches`, the material graph's generated programs) and the occlusion pass's
// element draws (the material pass's program of two palette slots). Each leg's draw has the hips'
// skin matrix in the first slot and the leg's in the second, as the character pass posed them. The leg's node turns about the axis across the route through the hips (the
// points its matrix keeps), swinging the foot forward and back by the stride, the two legs opposite
// ways. A leg's top vertices take half of each slot, so that the top bends halfway between the
// hips and the leg; its other vertices go with the leg's node alone.
TEST_F(SampleSceneDrawsMetalTest, TheWalkersLegsAreDrawnSkinnedBetweenTheHipsAndTheirOwnNode) {
  ASSERT_NE(Start(false), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  constexpr uint32_t kWarmFrames = 60, kFrames = 30;  // a clip's length: every swing of the legs
  RunFrames(jobs, kWarmFrames);
  ASSERT_TRUE(WaitForGpu());
  std::vector<SkinnedDraw> draws;
  {
    SkinnedDrawRecorder recorder;
    RunFrames(jobs, kFrames);
    ASSERT_TRUE(WaitForGpu());
    draws = recorder.GeneratedProgramDraws();
    ASSERT_GE(draws.size(), 2u * kFrames) << "both legs, every frame, through the batches";
    const std::vector<SkinnedDraw> occlusion = recorder.MaterialPassDraws();
    ASSERT_GE(occlusion.size(), 2u * kFrames) << "and through the occlusion pass";
    draws.insert(draws.end(), occlusion.begin(), occlusion.end());
  }

  const std::array<tools::MeshResourceDesc, 2> legs = {tools::SampleWalkerLegMesh(0), tools::SampleWalkerLegMesh(1)};
  const float dx = tools::kSampleAgentGoal[0] - tools::kSampleAgentPosition[0];
  const float dy = tools::kSampleAgentGoal[1] - tools::kSampleAgentPosition[1];
  const std::array<float, 2> forward{dx / std::hypot(dx, dy), dy / std::hypot(dx, dy)};
  uint32_t forwards = 0, backwards = 0;
  float most = 0.0f, least = 0.0f;
  for (const SkinnedDraw& d : draws) {
    const std::array<float, 3> origin{0.0f, 0.0f, 0.0f};
    ASSERT_LT(Distance(d.Skinned(0, origin), origin), 1e-4f) << "the first slot is the hips', in the rest pose";
    for (uint32_t leg = 0; leg < 2; ++leg) {
      const std::array<float, 3> hip = tools::SampleWalkerHip(leg);
      ASSERT_LT(Distance(d.Skinned(1, hip), hip), 1e-4f) << "the second slot turns about the hips' axis";
    }
    // The swing: the angle of the leg's line down from its hip, towards the route's direction.
    const std::array<float, 3> hip = tools::SampleWalkerHip(0), foot = d.Skinned(1, {hip[0], hip[1], 0.0f});
    const float swing = std::atan2((foot[0] - hip[0]) * forward[0] + (foot[1] - hip[1]) * forward[1], hip[2] - foot[2]);
    most = std::max(most, swing), least = std::min(least, swing);
    forwards += swing > 0.05f ? 1u : 0u;
    backwards += swing < -0.05f ? 1u : 0u;
  }
  // The top's vertices lie on the leg's top face, its sides' and foot's below it.
  for (const tools::MeshResourceDesc& mesh : legs) {
    for (const std::vector<uint32_t>& v : mesh.vertices) {
      const bool top = std::bit_cast<float>(v[2]) == tools::kSampleWalkerLegLength;
      EXPECT_EQ(std::bit_cast<float>(v[tools::kSampleBlendWeightField]), top ? tools::kSampleWalkerHipWeight : 0.0f);
      EXPECT_EQ(std::bit_cast<float>(v[tools::kSampleBlendWeightField + 1]), top ? 1.0f - tools::kSampleWalkerHipWeight : 1.0f);
      EXPECT_EQ(std::bit_cast<float>(v[tools::kSampleBlendSlotField]), 0.0f);
      EXPECT_EQ(std::bit_cast<float>(v[tools::kSampleBlendSlotField + 1]), 1.0f);
    }
  }
  EXPECT_NEAR(most, tools::kSampleWalkerStride, 0.05f) << "a stride forward";
  EXPECT_NEAR(least, -tools::kSampleWalkerStride, 0.05f) << "and back";
  // One leg forward while the other is back, but where both pass under the hips.
  EXPECT_GE(forwards, kFrames * 3 / 4);
  EXPECT_GE(backwards, kFrames * 3 / 4);
}

}  // namespace
}  // namespace tarn::app::test
