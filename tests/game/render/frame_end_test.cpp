// The frame end over sequences of frames with a fake clock: the clear request, the fade overlay
// with its states put back, both fade courses, the frame-time filter and its sync decision, the
// present-only form, the resolve, the swap's hooks and the pending gamma.
#include "game/render/frame_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "game/app/job_queue.h"
#include "game/core/game_clock.h"
#include "game/render/frame_draw.h"
#include "game/render/renderer.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/render_target_resolve.h"
#include "game/render/render_utilities.h"
#include "game/render/resources/texture.h"
#include "orvix/console/graphics.h"
#include "orvix/console/graphics_probes.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render::test {
namespace {

using orvix::console::Register;

// Collects what the graphics hooks report. The hooks are plain function pointers without a context
// argument, so the record is a global that SetUp clears for each test.
struct Probe {
  std::vector<uint32_t> draws;  // primitive << 16 | vertex count
  std::vector<uint32_t> textures;  // bound on sampler 0
  std::vector<uint32_t> swap_fetches;
  uint32_t marks = 0;
};
Probe g_probe;

// Packs both numbers into one word so that a draw compares as one value: primitive 13 with 4
// vertices is 13 << 16 | 4.
void OnDraw(Register&, Register&, Register& r4, Register& r5, Register&) {
  g_probe.draws.push_back(r4.u32 << 16 | r5.u32);
}
void OnSetTexture(Register&, Register& r4, Register& r5) {
  // Other samplers are ignored, which keeps the list to the overlay's picture.
  if (r4.u32 == 0) g_probe.textures.push_back(r5.u32);
}
// Keeps the address of the fetch words handed to the swap, which tells which front buffer was
// shown.
void OnSwapFetch(Register& r4) { g_probe.swap_fetches.push_back(r4.u32); }
void OnFrameMark() { ++g_probe.marks; }

// The alpha byte is 0, so StartFade can add the starting alpha on top.
constexpr uint32_t kColour = 0x00102030;
constexpr uint32_t kPageMask = 0xFFFF;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Drives whole frames against a fake clock and a recorded device. The filter's history, the
// smoothed time and the pending switches are globals that outlive a test, so SetUp puts them all
// back to 0.
class FrameEndTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it is checked here
    // before guest memory is touched.
    if (HasFatalFailure()) return;
    g_probe = {};
    // The pointer's address is rounded down to its 64 KiB page, and that one page is committed.
    CommitOrFail(kWorldControllerPointer.address() & ~kPageMask, kPageMask + 1);
    *kWorldControllerPointer = 0;
    orvix::console::GpuProbeHooks hooks;
    hooks.draw_indexed = &OnDraw;
    hooks.draw_set_texture = &OnSetTexture;
    hooks.swap_fetch = &OnSwapFetch;
    hooks.frame_mark = &OnFrameMark;
    orvix::console::GpuSetProbeHooks(hooks);
    clock_ = Zeroed(sizeof(core::GameClock));
    *core::g_game_clock = clock_;
    *g_smoothed_frame_time = 0.0f;
    *g_frame_time_history = {};
    *g_gamma_apply_pending = 0;
    *core::g_game_clock_clamp_switch = 0;
  }
  void TearDown() override {
    // The hooks are taken off before the base teardown, so nothing it does is recorded.
    orvix::console::GpuSetProbeHooks({});
    RenderDeviceTest::TearDown();
  }

  // Runs one frame end. The frame time travels through the clock record, since the filter reads it
  // there and does not take it as an argument.
  void Frame(float dt, bool present_only = false) {
    At<core::GameClock>(clock_).frame_delta = dt;
    FrameEndPresent(record_, 0, present_only ? 1 : 0, 0.0f);
  }
  // Starts a fade with both levels at 1. Mode 0 fades to the colour and begins with alpha 0; any
  // other mode fades from it and begins with alpha 255.
  void StartFade(uint8_t mode, float rate) {
    DeviceRecord& r = Record();
    r.fade_mode = mode;
    r.fade_level = 1.0f;
    r.hold_level = 1.0f;
    r.fade_rate = rate;
    r.hold_rate = rate;
    r.fade_colour = kColour | (mode != 0 ? 0xFF000000u : 0u);
  }
  uint32_t Alpha() { return uint32_t(Record().fade_colour) >> 24; }
  // Index 0 is the newest time.
  float History(uint32_t i) { return g_frame_time_history->times[i]; }

  uint32_t clock_ = 0;
};

// A request of 1 is served and reset to 0. Other values stay as they were, and the present-only
// form leaves even a 1 for the next full frame.
TEST_F(FrameEndTest, OnlyAClearRequestOfOneIsServedAndOnlyByTheFullForm) {
  struct Case {
    uint8_t request;
    bool present_only;
    uint8_t after;
  } cases[] = {{0, false, 0}, {1, false, 0}, {2, false, 2}, {255, false, 255}, {1, true, 1}};
  for (const Case& c : cases) {
    Record().clear_request = c.request;
    Frame(0.016f, c.present_only);
    EXPECT_EQ(Record().clear_request, c.after) << int(c.request) << (c.present_only ? " present only" : "");
  }
}

TEST_F(FrameEndTest, TheOverlayDrawsTwoQuadsAndPutsItsStatesBack) {
  constexpr uint32_t kSaved[] = {40, 308, 56, 60, 96};
  // States are named by byte offset, so the value index is the offset divided by 4, while the save
  // stacks take the offset itself. The values differ, so a state restored from another one's stack
  // would be noticed.
  for (uint32_t i = 0; i < std::size(kSaved); ++i) StateValues()[kSaved[i] / 4] = 10 + i;
  const uint32_t target = Zeroed(sizeof(TextureRecord));
  // The overlay reaches its texture through a chain: controller pointer, draw target, texture
  // record, then the texture value 0x1234.
  At<TextureRecord>(target).texture = 0x1234;
  const uint32_t controller = Zeroed(sizeof(WorldControllerDrawTarget));
  At<WorldControllerDrawTarget>(controller).draw_target = target;
  *kWorldControllerPointer = controller;
  StartFade(0, 1.0f);

  Frame(0.016f);
  *kWorldControllerPointer = 0;
  EXPECT_EQ(g_probe.draws, (std::vector<uint32_t>{13 << 16 | 4, 13 << 16 | 4}));
  EXPECT_EQ(g_probe.textures, std::vector<uint32_t>{0x1234}) << "the world controller's draw target";
  for (uint32_t i = 0; i < std::size(kSaved); ++i) {
    EXPECT_EQ(StateValues()[kSaved[i] / 4], 10 + i) << kSaved[i];
    EXPECT_EQ(Record().save_stacks[kSaved[i]].count, 0u) << kSaved[i];
  }
  // These three states are not among the saved ones, so they keep what the overlay set.
  EXPECT_EQ(StateValues()[328 / 4], 0u);
  EXPECT_EQ(StateValues()[72 / 4], 6u);
  EXPECT_EQ(StateValues()[76 / 4], 1u);
  // Sampler states are not restored either. Their calls are picked out and compared in order.
  const std::vector<StateCall> samplers = [] {
    std::vector<StateCall> s;
    for (const StateCall& c : StateCalls()) {
      if (c.sampler != kNoSampler) s.push_back(c);
    }
    return s;
  }();
  EXPECT_EQ(samplers, (std::vector<StateCall>{{device_, 388, 0, 2},
                                              {device_, 392, 0, 2},
                                              {device_, 408, 0, 1},
                                              {device_, 404, 0, 1},
                                              {device_, 412, 0, 2}}));
}

TEST_F(FrameEndTest, AStateWhoseStackIsFullIsNotPoppedFromTheCallersValues) {
  // Fills the save stack of state 40 to its limit with values that count up from 500.
  for (uint32_t i = 0; i < kSaveStackDepth; ++i) {
    StateValues()[40 / 4] = 500 + i;
    CallStateTableEntry(record_, 40);
  }
  StartFade(0, 1.0f);
  Frame(0.016f);
  // With no room left the overlay's own save is refused, so its restore has to be skipped as well.
  // Otherwise it would pop the caller's top entry.
  EXPECT_EQ(Record().save_stacks[40].count, kSaveStackDepth);
  EXPECT_EQ(Record().save_stacks[40].values[kSaveStackDepth - 1], 500 + kSaveStackDepth - 1) << "the caller's own";
  EXPECT_EQ(Record().save_stacks[308].count, 0u) << "the others are put back as usual";
}

// The level that runs last decides whether anything is drawn: the fade level in mode 1, the hold
// level in mode 0. A NaN is not above the low constant, so it stops the overlay just as 0 does.
TEST_F(FrameEndTest, AnOverlayLevelAtTheLowConstantDrawsNothingAndKeepsTheFade) {
  StartFade(1, 1.0f);
  Record().fade_level = 0.0f;
  Frame(0.016f);
  StartFade(0, 1.0f);
  Record().hold_level = kNan;
  Frame(0.016f);
  EXPECT_TRUE(g_probe.draws.empty());
  // A frame that draws nothing must not step the fade or write its alpha.
  EXPECT_EQ(float(Record().fade_level), 1.0f);
  EXPECT_EQ(Alpha(), 0u);
}

// Mode 0 lowers the fade level first and then the hold level; mode 1 goes the other way round.
// Each frame takes 8 × 0.0625 = 0.5 off the current one. At a fade level of 0.5, mode 0 gives (1 -
// 0.5) × 255 = 127.5, cut to 127.
TEST_F(FrameEndTest, BothFadeCoursesRunFrameByFrame) {
  struct Step {
    float fade, hold;
    uint32_t alpha;
    bool drawn;
  };
  struct Case {
    const char* name;
    uint8_t mode;
    std::vector<Step> steps;  // after each frame of 1/16 at rate 8: half a level per frame
  } cases[] = {
      {"to the colour",
       0,
       {{0.5f, 1.0f, 127, true},
        {0.0f, 1.0f, 255, true},
        {0.0f, 0.5f, 255, true},
        {0.0f, 0.0f, 255, true},
        {0.0f, 0.0f, 255, false}}},
      {"from the colour",
       1,
       {{1.0f, 0.5f, 255, true},
        {1.0f, 0.0f, 255, true},
        {0.5f, 0.0f, 0, true},  // a hold level of exactly 0 is the alpha fraction
        {0.0f, 0.0f, 0, true},
        {0.0f, 0.0f, 0, false}}},
  };
  for (const Case& c : cases) {
    StartFade(c.mode, 8.0f);
    // Steps build on each other, so a wrong level in one frame also shows in the frames after it.
    // The draw test uses the level from before the step: the fourth frame enters at 0.5 and still
    // draws while ending at 0, and the fifth enters at 0 and draws nothing.
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << c.name << " frame " << i + 1);
      const size_t draws = g_probe.draws.size();
      Frame(0.0625f);
      const Step& s = c.steps[i];
      EXPECT_FLOAT_EQ(float(Record().fade_level), s.fade);
      EXPECT_FLOAT_EQ(float(Record().hold_level), s.hold);
      EXPECT_EQ(Alpha(), s.alpha);
      // The fade writes the alpha byte alone and leaves the colour below it.
      EXPECT_EQ(uint32_t(Record().fade_colour) & 0xFFFFFF, kColour);
      EXPECT_EQ(g_probe.draws.size(), draws + (s.drawn ? 2 : 0));
    }
  }
}

// Times above 1, NaN and infinity are replaced before anything uses them. At rate 1 the fade level
// drops by exactly the frame time, which shows that the fade sees the replaced value too.
TEST_F(FrameEndTest, UnusableFrameTimesBecomeTheFallbackEverywhere) {
  for (float t : {2.0f, kNan, std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(t);
    StartFade(0, 1.0f);
    Frame(t);
    EXPECT_EQ(History(0), kFrameTimeFallback);
    EXPECT_FLOAT_EQ(float(Record().fade_level), 1.0f - kFrameTimeFallback) << "the fade steps by the fallback";
  }
  Frame(1.0f);
  EXPECT_EQ(History(0), 1.0f) << "HighConst itself is usable";
}

// The sync decision looks at the last five times as well as the smoothed one. Of 120 frames the
// last five are 115 to 119, so a spike at 117 turns sync off and one at 114 has just left the
// history. A smoothed value of 0 in the table means that it is not checked.
TEST_F(FrameEndTest, TheFilterKeepsFiveTimesAndDecidesTheSync) {
  struct Case {
    const char* name;
    std::vector<float> frames;
    float smoothed;
    bool sync;
  } cases[] = {
      // From a smoothed 0 the first frames are held at the lower value.
      {"one fast frame", {0.016f}, kFrameTimeLowerValue, true},
      {"steady 60", std::vector<float>(120, 0.0167f), 0.0167f, true},
      {"steady 30", std::vector<float>(120, 0.0333f), 0.0333f, false},
      {"one spike in the last five", [] {
         std::vector<float> f(120, 0.0167f);
         f[117] = 0.05f;
         return f;
       }(), 0.0f, false},
      {"a spike six frames back", [] {
         std::vector<float> f(120, 0.0167f);
         f[114] = 0.05f;
         return f;
       }(), 0.0f, true},
      {"slow frames are capped", std::vector<float>(80, 0.5f), kFrameTimeUpperValue, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *g_smoothed_frame_time = 0.0f;
    *g_frame_time_history = {};
    // The filter is called directly, without a frame end, and both of its globals are cleared so
    // that no case inherits times from the one before.
    FrameTimes last{};
    for (float t : c.frames) {
      At<core::GameClock>(clock_).frame_delta = t;
      last = FrameTimeFilter();
    }
    EXPECT_EQ(last.sync, c.sync);
    if (c.smoothed != 0.0f) {
      EXPECT_NEAR(last.smoothed, c.smoothed, 1e-4);
    }
    // The returned value is also what the next call starts from.
    EXPECT_EQ(float(*g_smoothed_frame_time), last.smoothed);
  }
  *g_frame_time_history = {};
  // Six times go into five places, so 0.01 drops out and the history reads 0.06, 0.05, 0.04, 0.03,
  // 0.02.
  for (float t : {0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f}) Frame(t);
  for (uint32_t i = 0; i < kFrameTimeHistoryCount; ++i) EXPECT_FLOAT_EQ(History(i), 0.06f - 0.01f * float(i)) << i;
}

TEST_F(FrameEndTest, ThePresentOnlyFormFiltersAndSwapsOnly) {
  const uint32_t front = Zeroed(sizeof(TextureRecord));
  At<TextureRecord>(front).texture = 0x5000;
  // Slot 1 is used together with front index 1, so a swap that ignored the index would report
  // another address.
  Record().front_textures[1] = front;
  Record().front_index = 1;
  // Everything the full form would use up is made pending, so that whatever the short form touches
  // by mistake becomes visible.
  Record().clear_request = 1;
  *g_gamma_apply_pending = 1;
  *g_frame_end_reset_word = 7;
  *core::g_game_clock_clamp_switch = 2;
  StartFade(0, 1.0f);
  // The resolve counter keeps running across tests, so differences are compared.
  const uint32_t resolves = RttResolveCountsGet().whole;

  Frame(0.02f, true);
  EXPECT_EQ(History(0), 0.02f);
  EXPECT_EQ(Record().clear_request, 1);
  EXPECT_TRUE(g_probe.draws.empty());
  EXPECT_EQ(RttResolveCountsGet().whole, resolves);
  EXPECT_EQ(*g_gamma_apply_pending, 1);
  // The reset word and the clamp switch are handled in this form too: the word returns to 0 and
  // the switch goes from 2 to 1.
  EXPECT_EQ(*g_frame_end_reset_word, 0u);
  EXPECT_EQ(*core::g_game_clock_clamp_switch, 1u);
  EXPECT_EQ(g_probe.swap_fetches, std::vector<uint32_t>{0x5000 + 28}) << "the front buffer's fetch words";
  EXPECT_EQ(g_probe.marks, 1u);
}

TEST_F(FrameEndTest, TheFullFormResolvesSwapsAndAppliesAPendingGamma) {
  const uint32_t front = Zeroed(sizeof(TextureRecord));
  At<TextureRecord>(front).texture = 0x6000;
  Record().front_textures[0] = front;
  Record().gamma_value = 2.0f;
  *g_gamma_apply_pending = 1;
  const uint32_t resolves = RttResolveCountsGet().whole;

  Frame(0.016f);
  EXPECT_EQ(RttResolveCountsGet().whole, resolves + 1);
  EXPECT_EQ(g_probe.swap_fetches, std::vector<uint32_t>{0x6000 + 28});
  EXPECT_EQ(*g_gamma_apply_pending, 0);
  // A gamma of 2 is a square root: entry 64 is 65535 × sqrt(64 / 255), about 32832. The margin of
  // 1.5 covers rounding.
  EXPECT_NEAR(double(Record().gamma_ramp[0][64]), 65535.0 * std::sqrt(64.0 / 255), 1.5);

  // The entry is overwritten with 0 as a marker. A second frame that applied the gamma again would
  // fill it in.
  Record().gamma_ramp[0][64] = 0;
  Frame(0.016f);
  EXPECT_EQ(Record().gamma_ramp[0][64], 0) << "applied once";
}

TEST_F(FrameEndTest, AFrontIndexPastTheTwoBuffersResolvesNothing) {
  // Index 2 is one past the end of the two front textures, so no texture may be read there. The
  // swap hook still runs, with address 0.
  Record().front_index = 2;
  const uint32_t resolves = RttResolveCountsGet().whole;
  Frame(0.016f);
  EXPECT_EQ(RttResolveCountsGet().whole, resolves);
  EXPECT_EQ(g_probe.swap_fetches, std::vector<uint32_t>{0}) << "the swap is refused after its hooks";
}

TEST_F(FrameEndTest, WithoutADeviceTheFrameIsOnlyFiltered) {
  // A clear request and a fade are both waiting, so work done without a device would show.
  Record().clear_request = 1;
  StartFade(0, 1.0f);
  for (const bool no_record : {false, true}) {
    SCOPED_TRACE(no_record ? "no record" : "a record without its device");
    // The first pass keeps the record and drops its device; the second also clears the record
    // pointer. The filter and the reset word must work in both.
    Record().device = 0;
    if (no_record) *g_device_record_pointer = 0;
    *g_frame_end_reset_word = 3;
    Frame(0.03f);
    EXPECT_TRUE(g_probe.swap_fetches.empty()) << "no swap without a device";
    EXPECT_TRUE(g_probe.draws.empty());
    EXPECT_EQ(History(0), 0.03f);
    EXPECT_EQ(*g_frame_end_reset_word, 0u);
  }
  EXPECT_EQ(Record().clear_request, 1);
}

TEST_F(FrameEndTest, TheFrameDrawCountsPresentsAndThenUpdatesTheTargets) {
  const uint32_t renderer = Zeroed(sizeof(SceneRenderer));
  *g_renderer = renderer;
  SceneRenderer& r = At<SceneRenderer>(renderer);
  // The requested level differs from the built level of 0, which triggers the rebuild. The large
  // target's levels are equal, so it stays unbuilt.
  r.small_target_level = 2;  // requested by the frame update
  *g_overlay_switch = 0;
  const uint32_t count = *g_frame_draw_counter;
  FrameDraw();
  EXPECT_EQ(*g_frame_draw_counter, count + 1);
  EXPECT_EQ(g_probe.marks, 1u) << "one frame end";
  EXPECT_TRUE(g_probe.draws.empty()) << "no overlay";
  EXPECT_EQ(r.built_small_level, 2) << "the small targets were rebuilt after the present";
  EXPECT_EQ(r.large_target, 0u) << "the large target's level did not change";
  for (const auto& target : r.small_targets) {
    ASSERT_NE(target, 0u);
    EXPECT_EQ(At<TextureRecord>(target).width, 128);
    // The rebuilt targets belong to the renderer record made here, so the test has to release them
    // itself.
    TextureReleaseOrForward(target);
  }
  *g_renderer = 0;
}

// Adds a renderer, a job queue and the overlay switch to the frame end fixture, so that FrameDraw
// draws the job timelines before it presents.
class FrameOverlayTest : public FrameEndTest {
 protected:
  static constexpr uint32_t kSaved[] = {56, 60, 96, 40, 48, 212, 108, 72, 76};
  static constexpr uint16_t kWidth = 1280, kHeight = 720;
  void SetUp() override {
    FrameEndTest::SetUp();
    if (HasFatalFailure()) return;
    renderer_ = Zeroed(sizeof(SceneRenderer));
    // The camera's pose is not the overlay's: a turned camera must not move it.
    math::Matrix44& pose = At<SceneRenderer>(renderer_).camera_to_world;
    pose = {};  // turned a quarter about y
    // A quarter turn swaps x and z. Any use of the camera pose would therefore move the corners
    // checked through ToClip.
    pose.m[0][2] = 1.0f;
    pose.m[2][0] = -1.0f;
    pose.m[1][1] = pose.m[3][3] = 1.0f;
    ViewportMatrixBuild(&At<SceneRenderer>(renderer_).viewport_matrix, 0, 0, kWidth, kHeight);
    *g_renderer = renderer_;
    jobs_ = Zeroed(sizeof(app::JobQueue));
    *g_job_system = jobs_;
    *g_overlay_switch = 1;
    for (uint32_t i = 0; i < std::size(kSaved); ++i) StateValues()[kSaved[i] / 4] = 100 + i;
    // State 80 gets a value of its own because the overlay changes it without saving it.
    StateValues()[80 / 4] = 5;
  }
  // The switch and the globals that point at this test's records are cleared before the base
  // teardown.
  void TearDown() override {
    *g_overlay_switch = 0;
    *g_job_system = 0;
    *g_renderer = 0;
    FrameEndTest::TearDown();
  }
  app::JobFrame& Jobs() { return At<app::JobQueue>(jobs_).frame; }
  void Samples(uint32_t series, uint32_t count) {
    app::JobThreadTimeline& t = Jobs().timelines[series];
    // The count is stored as given, so it can exceed the capacity, while the loop fills no more
    // bars than the timeline has. Bar 2 gets 0.2 and 0.25.
    t.bar_count = count;
    for (uint32_t i = 0; i < std::min(count, app::kJobTimelineCapacity); ++i) {
      t.bars[i] = {0.1f * float(i), 0.0f, 0.1f * float(i) + 0.05f, 0x123456};
    }
  }
  float Constant(uint32_t reg, uint32_t lane) {
    // Constants are held as raw words, so the bits are reinterpreted as a float and not converted.
    return std::bit_cast<float>(uint32_t(Device().constants[reg][lane]));
  }
  // Where the overlay's vertex shader puts a screen pixel: one register a column.
  std::array<float, 4> ToClip(float x, float y) {
    std::array<float, 4> out{};
    // The input is (x, y, 0, 1), so lane 2 drops out and lane 3 is added as it stands.
    for (uint32_t r = 0; r < 4; ++r) out[r] = x * Constant(r, 0) + y * Constant(r, 1) + Constant(r, 3);
    return out;
  }

  uint32_t renderer_ = 0;
  uint32_t jobs_ = 0;
};

TEST_F(FrameOverlayTest, BarsAndTicksAreDrawnAndEveryStateIsPutBack) {
  Samples(0, 2);
  Samples(3, 1);
  Samples(5, 500);  // more than a timeline holds: its 64
  Jobs().profile.max_periods = 4;
  Jobs().profile.max_periods_thread = 3;
  FrameDraw();
  // Six vertices a bar: 2 + 1 + 64 bars give 402, with the count of 500 cut to the capacity. The
  // ticks take two vertices for each of the 4 periods plus a fixed 10, so 18.
  EXPECT_EQ(g_probe.draws, (std::vector<uint32_t>{4 << 16 | 6 * (2 + 1 + 64), 2 << 16 | (2 * 4 + 10)}));
  for (uint32_t i = 0; i < std::size(kSaved); ++i) {
    EXPECT_EQ(StateValues()[kSaved[i] / 4], 100 + i) << kSaved[i];
    EXPECT_EQ(Record().save_stacks[kSaved[i]].count, 0u) << kSaved[i];
  }
  EXPECT_EQ(StateValues()[80 / 4], 0u) << "not saved: it stays 0";
  // The screen's pixels to clip space, whatever the camera's pose.
  EXPECT_EQ(ToClip(0, 0), (std::array<float, 4>{-1.0f, 1.0f, 0.0f, 1.0f})) << "the top left corner";
  // Screen y grows downwards and clip y upwards, so the bottom right corner comes out at y = -1.
  EXPECT_EQ(ToClip(kWidth, kHeight), (std::array<float, 4>{1.0f, -1.0f, 0.0f, 1.0f})) << "the bottom right corner";
  EXPECT_EQ(ToClip(kWidth / 2, kHeight / 2), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(Constant(12, 0), 0.0f);
  // Four registers share a group, so register 12 is in group 3. Groups count down from the top
  // bit: 63 - 3 = 60.
  EXPECT_NE(uint64_t(Device().constant_dirty[0]) & (uint64_t(1) << 60), 0u) << "constant group 3";
  EXPECT_EQ(g_probe.marks, 1u) << "then presented";
}

TEST_F(FrameOverlayTest, NoSamplesDrawNoBarsNorTicksAndALongRulerIsSkipped) {
  // Periods alone are not enough: without a bar there is no ruler either.
  Jobs().profile.max_periods = 4;
  FrameDraw();
  EXPECT_TRUE(g_probe.draws.empty());
  Samples(2, 1);
  // The limit itself is already too long, so the bar is drawn without ticks.
  Jobs().profile.max_periods = kOverlayTickLimit;
  FrameDraw();
  EXPECT_EQ(g_probe.draws, std::vector<uint32_t>{4 << 16 | 6});
  g_probe.draws.clear();
  Jobs().profile.max_periods = 0;
  FrameDraw();
  EXPECT_EQ(g_probe.draws, (std::vector<uint32_t>{4 << 16 | 6, 2 << 16 | 10})) << "the first line and the marks";
  // The skipped ruler and the empty frame must also leave the save stacks balanced.
  for (uint32_t s : kSaved) EXPECT_EQ(Record().save_stacks[s].count, 0u) << s;
}

// The fraction is multiplied by 255, cut to a 64-bit integer, and its low byte kept. So 2.0 gives
// 510, whose low byte is 254. Past the 64-bit range the largest integer ends in 0xFF and the
// smallest in 0, which explains the last two cases.
TEST(FadeAlphaByteTest, TruncatesAndSaturatesAsA64BitConversion) {
  struct Case {
    float fraction;
    uint32_t alpha;
  } cases[] = {{0.0f, 0},    {0.5f, 127}, {1.0f, 255},   {-0.5f, 0x81},  // -127 in two's complement
               {2.0f, 510 & 0xFF}, {kNan, 0}, {1e30f, 0xFF}, {-1e30f, 0}};
  for (const Case& c : cases) EXPECT_EQ(FadeAlphaByte(c.fraction), c.alpha) << c.fraction;
}

}  // namespace
}  // namespace tarn::render::test
