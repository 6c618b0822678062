// The world switch's frame: nothing for no texture; otherwise the frame entry, the quad over the
// display with its four states put back (also under a caller's own saved values), and the swap.
#include "game/render/game_frame_draw.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/game_clock.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/frame_end.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "orvix/console/graphics.h"
#include "orvix/console/graphics_probes.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render::test {
namespace {

using orvix::console::Register;

// Holds the values of r4 to r7 from one draw call. `data` is an address, not a copy: `Word` reads
// the vertices through it after `GameFrameDraw` has returned.
struct UserDraw {
  uint32_t primitive, count, data, stride;
};
// The probe hooks are plain functions with no object passed to them, so they record into these
// globals, which `SetUp` empties for each test.
std::vector<UserDraw> g_user_draws;
std::vector<uint32_t> g_textures;
uint32_t g_marks = 0;
void OnUserData(Register&, Register&, Register& r4, Register& r5, Register& r6, Register& r7, Register&) {
  g_user_draws.push_back({r4.u32, r5.u32, r6.u32, r7.u32});
}
void OnSetTexture(Register&, Register& r4, Register& r5) {
  // Bindings to an index other than 0 are dropped, so the expected texture list covers index 0
  // alone.
  if (r4.u32 == 0) g_textures.push_back(r5.u32);
}
void OnFrameMark() { ++g_marks; }

// These are byte offsets into the state values, so `StateValues()` is indexed by `s / 4` (56 gives
// entry 14), while `save_stacks` takes the number undivided.
constexpr uint32_t kStates[] = {56, 40, 328, 308};

class GameFrameDrawTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // A fatal assertion in the base `SetUp` returns only from that function, so the check keeps
    // the lines below from using a device that was not set up.
    if (HasFatalFailure()) return;
    g_user_draws.clear();
    g_textures.clear();
    g_marks = 0;
    orvix::console::GpuProbeHooks hooks;
    hooks.draw_user_data = &OnUserData;
    hooks.draw_set_texture = &OnSetTexture;
    hooks.frame_mark = &OnFrameMark;
    orvix::console::GpuSetProbeHooks(hooks);
    *core::g_game_clock = Zeroed(sizeof(core::GameClock));
    // Two big-endian words, width then height. The record keeps their address, so `DisplaySize`
    // can fill them in later.
    size_ = Zeroed(8);
    Record().present_parameters = size_;
    texture_ = Zeroed(sizeof(TextureRecord));
    At<TextureRecord>(texture_).texture = 0x4444;
  }
  void TearDown() override {
    // The recorders are detached first, so base teardown cannot reach them.
    orvix::console::GpuSetProbeHooks({});
    RenderDeviceTest::TearDown();
  }
  void DisplaySize(uint32_t width, uint32_t height) {
    At<orvix::be<uint32_t>>(size_) = width;
    At<orvix::be<uint32_t>>(size_ + 4) = height;
  }
  float Word(uint32_t vertex, uint32_t word) {
    // `at(0)` throws if no draw was recorded, instead of reading through a bad address.
    return At<orvix::be<float>>(g_user_draws.at(0).data + vertex * kScreenQuadStride + word * 4);
  }

  uint32_t size_ = 0;
  uint32_t texture_ = 0;
};

TEST_F(GameFrameDrawTest, NoTextureDoesNothingAtAll) {
  const uint32_t renderer = Zeroed(sizeof(SceneRenderer));
  // A nonzero marker: frame entry sets this count to 0, so a surviving 3 shows that it was not
  // reached.
  At<SceneRenderer>(renderer).map_rect_list.count = 3;
  *g_renderer = renderer;
  GameFrameDraw(0);
  *g_renderer = 0;
  EXPECT_EQ(At<SceneRenderer>(renderer).map_rect_list.count, 3) << "no frame entry";
  EXPECT_TRUE(g_user_draws.empty());
  EXPECT_EQ(g_marks, 0u) << "no present";
}

TEST_F(GameFrameDrawTest, TheQuadCoversTheDisplayAndTheFrameIsPresented) {
  *g_screen_quad_scale = 0.5f;
  // The width keeps 1280 of 66816; scaled by 0.5, the size gives the far corner 640 by 360
  // expected below.
  DisplaySize(0x10000 + 1280, 720);  // only the low 16 bits count
  const uint32_t renderer = Zeroed(sizeof(SceneRenderer));
  At<SceneRenderer>(renderer).map_rect_list.count = 3;
  *g_renderer = renderer;
  GameFrameDraw(texture_);
  *g_renderer = 0;
  EXPECT_EQ(At<SceneRenderer>(renderer).map_rect_list.count, 0) << "the frame entry";
  ASSERT_EQ(g_user_draws.size(), 1u);
  EXPECT_EQ(g_user_draws[0].primitive, 6u);
  EXPECT_EQ(g_user_draws[0].count, 4u);
  EXPECT_EQ(g_user_draws[0].stride, kScreenQuadStride);
  const float far_x = 640.0f, far_y = 360.0f, d = kScreenQuadConstD;
  const float x[] = {far_x - d, far_x, far_x - d, far_x}, y[] = {far_y - d, far_y - d, far_y, far_y};
  const float u[] = {kScreenQuadConstA, kScreenQuadConstB, kScreenQuadConstA, kScreenQuadConstB};
  const float v[] = {kScreenQuadConstB, kScreenQuadConstB, kScreenQuadConstA, kScreenQuadConstA};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Word(i, 0), x[i]);
    EXPECT_EQ(Word(i, 1), y[i]);
    EXPECT_EQ(Word(i, 5), u[i]);
    EXPECT_EQ(Word(i, 6), v[i]);
    // Word 4 is compared as an integer because all bits set is a NaN as a float, which never
    // equals itself.
    EXPECT_EQ(At<orvix::be<uint32_t>>(g_user_draws[0].data + i * kScreenQuadStride + 16), 0xFFFFFFFFu);
  }
  EXPECT_EQ(g_textures, std::vector<uint32_t>{0x4444});
  EXPECT_EQ(g_marks, 1u) << "the frame end's swap";
}

TEST_F(GameFrameDrawTest, TheCallersSavedStatesAndTheDeviceOwnershipSurvive) {
  for (uint32_t s : kStates) {
    StateValues()[s / 4] = 100 + s;
    // Pushes the current value on the state's save stack, so state 56 has 156 saved. The loop
    // below then makes 256 current, which lets the checks tell the two apart.
    CallStateTableEntry(record_, s);
  }
  for (uint32_t s : kStates) StateValues()[s / 4] = 200 + s;
  GameFrameDraw(texture_);
  for (uint32_t s : kStates) {
    EXPECT_EQ(StateValues()[s / 4], 200 + s) << s;
    // A count of 1 shows that the draw removed whatever it pushed and left the caller's entry in
    // place.
    EXPECT_EQ(Record().save_stacks[s].count, 1u) << s;
    EXPECT_EQ(Record().save_stacks[s].values[0], 100 + s) << s;
  }
  EXPECT_EQ(g_device_lock->ownership_count, 0u);
  EXPECT_EQ(Device().library.owner_thread, 0u) << "taken and given back";

  DeviceCriticalEnter(record_);
  const uint32_t owner = Device().library.owner_thread;
  GameFrameDraw(texture_);
  EXPECT_EQ(Device().library.owner_thread, owner) << "an outer owner keeps the device";
  EXPECT_EQ(g_device_lock->ownership_count, 1u);
  DeviceCriticalLeave(record_);
}

}  // namespace
}  // namespace tarn::render::test
