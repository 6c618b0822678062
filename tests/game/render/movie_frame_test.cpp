// A movie frame's draw on the live device: the plane textures of a frame set, samplers 0 to 2 on
// the current buffer's Y, Cr and Cb planes (never A), clamped linear sampling, the conversion
// constants in c0 to c3 with the alpha at 1, and one 4-vertex strip spanning the frame's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "game/render/movie_frame.h"
#include "game/render/movie_object.h"
#include "orvix/console/graphics.h"
#include "orvix/console/graphics_probes.h"
#include "orvix/video/movie_container.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
namespace video = orvix::video;
using orvix::console::Register;

// What the device hooks saw during a draw, copied at that moment. The constants cannot be read
// from the device afterwards, since the draw puts the scene's values back before it returns.
struct Probe {
  std::vector<std::array<uint32_t, 2>> textures;  // sampler, texture
  uint32_t primitive = 0, count = 0, stride = 0;
  std::vector<MovieQuadVertex> quad;
  std::array<std::array<float, 4>, 4> constants{};  // pixel c0 to c3 when the quad was drawn
};
// The hooks receive registers and nothing else, so their results and the memory needed to turn
// guest addresses into pointers are kept in globals.
Probe g_probe;
orvix::memory::Memory* g_memory = nullptr;

void OnSetTexture(Register&, Register& r4, Register& r5) { g_probe.textures.push_back({r4.u32, r5.u32}); }
// r3 is the device, r4 the primitive, r5 the vertex count, r6 the address of the vertices and r7
// their stride. The vertices are copied, as the caller's memory need not last beyond the call.
void OnDrawUserData(Register&, Register& r3, Register& r4, Register& r5, Register& r6, Register& r7, Register&) {
  const auto& device = *g_memory->At<console::GpuDevice>(r3.u32);
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t i = 0; i < 4; ++i) {
      g_probe.constants[r][i] = std::bit_cast<float>(uint32_t(device.constants[console::kGpuPixelConstantFirst + r][i]));
    }
  }
  g_probe.primitive = r4.u32;
  g_probe.count = r5.u32;
  g_probe.stride = r7.u32;
  const auto* v = g_memory->At<MovieQuadVertex>(r6.u32);
  g_probe.quad.assign(v, v + r5.u32);
}

class MovieFrameTest : public test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // The probe is global, so textures recorded by an earlier test would otherwise still be in the
    // list.
    g_probe = {};
    g_memory = &memory();
    console::GpuProbeHooks hooks;
    hooks.draw_set_texture = OnSetTexture;
    hooks.draw_user_data = OnDrawUserData;
    console::GpuSetProbeHooks(hooks);
  }
  void TearDown() override {
    // The hooks go before the base fixture is torn down, so no later draw can reach them through a
    // stale g_memory.
    console::GpuSetProbeHooks({});
    RenderDeviceTest::TearDown();
  }
  // A frame set of two buffers of planes of a width × height frame, as the codec describes them.
  uint32_t FrameSet(uint32_t width, uint32_t height, bool alpha) {
    const uint32_t set = Zeroed(sizeof(MovieFrameSet));
    video::VideoFrameBuffers& d = At<MovieFrameSet>(set).description;
    d.count = 2;
    d.ya_width = width;
    d.ya_height = height;
    d.crcb_width = video::ChromaExtent(width);
    d.crcb_height = video::ChromaExtent(height);
    for (auto& buffer : d.planes) {
      // The condition groups as (not the A plane, or alpha wanted): Y, Cr and Cb are requested in
      // every buffer, A just on demand. Buffers and pitches stay 0 here, since
      // MovieFrameTexturesCreate fills them in.
      for (uint32_t p = 0; p < video::kPlaneCount; ++p) buffer[p].allocate = p != video::kPlaneA || alpha ? 1u : 0u;
    }
    return set;
  }
};

TEST_F(MovieFrameTest, TheCurrentBuffersColourPlanesAreDrawnAsOneQuad) {
  const uint32_t set = FrameSet(40, 22, true);
  ASSERT_EQ(MovieFrameTexturesCreate(set), 1u);
  MovieFrameSet& s = At<MovieFrameSet>(set);
  for (uint32_t b = 0; b < 2; ++b) {
    for (uint32_t p = 0; p < video::kPlaneCount; ++p) {
      ASSERT_NE(s.textures[b].headers[p], 0u);
      EXPECT_NE(s.description.planes[b][p].buffer, 0u);
      EXPECT_GE(uint32_t(s.description.planes[b][p].pitch), p == 1 || p == 2 ? 20u : 40u);
    }
  }
  // The zeroed set starts at buffer 0. Choosing 1 shows that the draw follows this index and does
  // not simply take the first buffer.
  s.description.current = 1;
  // What the scene left in c0 to c3 comes back after the quad.
  for (uint32_t r = 0; r < 4; ++r) {
    // The sixteen components get the distinct values 0 to 15, so a component restored to the wrong
    // place, or left with a conversion constant, is caught by the loop after the draw.
    for (uint32_t i = 0; i < 4; ++i) Device().constants[console::kGpuPixelConstantFirst + r][i] = std::bit_cast<uint32_t>(float(r * 4 + i));
  }
  // Calls made while the textures were created are dropped, so the searches below can match just
  // what the draw set.
  StateCalls().clear();
  MovieFrameDraw(device_, set, 40, 22);
  const std::vector<std::array<uint32_t, 2>> bound = {
      {0, s.textures[1].headers[video::kPlaneY]}, {1, s.textures[1].headers[video::kPlaneCr]},
      {2, s.textures[1].headers[video::kPlaneCb]}, {0, 0}, {1, 0}, {2, 0}};
  EXPECT_EQ(g_probe.textures, bound) << "Y, Cr and Cb of the current buffer, then unbound; A never";
  // Sampler 3 is expected to receive the same states as the others, although no texture is bound
  // to it.
  for (uint32_t sampler = 0; sampler < 4; ++sampler) {
    for (const auto& [state, value] : {std::pair{console::sampler_state::kAddressU, 2u}, std::pair{console::sampler_state::kAddressV, 2u},
                                       std::pair{console::sampler_state::kMagFilter, 1u}, std::pair{console::sampler_state::kMinFilter, 1u}}) {
      const test::StateCall call{device_, state, sampler, value};
      EXPECT_NE(std::find(StateCalls().begin(), StateCalls().end(), call), StateCalls().end()) << sampler << " " << state;
    }
  }
  EXPECT_EQ(g_probe.primitive, kMovieQuadPrimitive);
  EXPECT_EQ(g_probe.count, 4u);
  EXPECT_EQ(g_probe.stride, 20u);
  ASSERT_EQ(g_probe.quad.size(), 4u);
  // Each row is x, y, z, u, v: five floats, hence the stride of 20. The strip runs top left, top
  // right, bottom left, bottom right, which makes two triangles covering the 40 × 22 frame.
  const float expected[4][5] = {{0, 0, 0, 0, 0}, {40, 0, 0, 1, 0}, {0, 22, 0, 0, 1}, {40, 22, 0, 1, 1}};
  for (uint32_t i = 0; i < 4; ++i) {
    const MovieQuadVertex& v = g_probe.quad[i];
    EXPECT_EQ((std::array<float, 5>{v.x, v.y, v.z, v.u, v.v}),
              (std::array<float, 5>{expected[i][0], expected[i][1], expected[i][2], expected[i][3], expected[i][4]}))
        << "vertex " << i << ": the frame's size, not the target's";
  }
  // This reads the probe's copy taken at the draw; the device's own constants already hold the
  // scene's values again.
  const auto c = [&](uint32_t reg, uint32_t i) { return g_probe.constants[reg][i]; };
  EXPECT_EQ(c(3, 3), 1.0f) << "c3's alpha";
  EXPECT_FLOAT_EQ(c(1, 0), 1.402f) << "Cr into red";
  EXPECT_FLOAT_EQ(c(2, 2), 1.772f) << "Cb into blue";
  EXPECT_EQ(StateCalls().back().state, console::render_state::kZEnable);
  EXPECT_EQ(StateCalls().back().value, 1u) << "the state cleared before the draw ends at 1";
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(std::bit_cast<float>(uint32_t(Device().constants[console::kGpuPixelConstantFirst + r][i])),
                float(r * 4 + i))
          << "c" << r << " after the draw";
    }
  }
  MovieFrameTexturesRelease(set);
  for (uint32_t p = 0; p < video::kPlaneCount; ++p) EXPECT_EQ(s.textures[0].headers[p], 0u);
}

TEST_F(MovieFrameTest, WithoutAnAlphaPlaneEachBufferHasThreeTexturesAndNoAlphaSize) {
  const uint32_t set = FrameSet(16, 9, false);
  MovieFrameSet& s = At<MovieFrameSet>(set);
  // The stale size must be overwritten with 0 even though no A texture is made, so creation cannot
  // just skip the plane.
  s.textures[0].sizes[video::kPlaneA] = 123u;  // whatever was there
  ASSERT_EQ(MovieFrameTexturesCreate(set), 1u);
  for (uint32_t b = 0; b < 2; ++b) {
    EXPECT_EQ(s.textures[b].headers[video::kPlaneA], 0u);
    EXPECT_EQ(s.textures[b].sizes[video::kPlaneA], 0u);
    EXPECT_EQ(s.textures[b].sizes[video::kPlaneY] % kMoviePlaneAlignment, 0u);
  }
  MovieFrameTexturesRelease(set);
}

TEST_F(MovieFrameTest, APlaneTooLargeForTheLibraryFailsTheSetAndReleasesTheRest) {
  const uint32_t set = FrameSet(16, 9, false);
  MovieFrameSet& s = At<MovieFrameSet>(set);
  // The 16 × 9 Y planes remain valid and just the chroma planes fail, so some textures may already
  // exist when the failure is met. All eight headers must still end at 0.
  s.description.crcb_width = 100000;  // no texture of this size
  EXPECT_EQ(MovieFrameTexturesCreate(set), 0u);
  for (uint32_t b = 0; b < 2; ++b) {
    for (uint32_t p = 0; p < video::kPlaneCount; ++p) EXPECT_EQ(s.textures[b].headers[p], 0u) << b << " " << p;
  }
}

}  // namespace
}  // namespace tarn::render
