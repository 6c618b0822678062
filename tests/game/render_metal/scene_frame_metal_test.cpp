// The frame scene through RenderScene on the Metal plug-in: what the recording Metal stand-in
// receives, in order, starting with the target clear of the frame's flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <variant>
#include <vector>

#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/scene/occlusion_query_pass.h"
#include "game/scene/scene_frame.h"
#include "game/scene/scene_renderer.h"
#include "game/ui/device_record_create.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/metal/command_record.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/support/scene_frame_fixture.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;

constexpr uint32_t kClearColour = 0;  // ARGB: every component 0
constexpr uint32_t kDepthCleared = 0x3F7FFFF8;  // the depth clear value 1.0, as the 24-bit depth keeps it
constexpr uint32_t kColourCleared = 0;

class SceneFrameMetalTest : public render::test::MetalPluginTest, public test::FrameSceneBuilder {
 protected:
  using SceneDrawBuilder::At;
  using SceneDrawBuilder::Zeroed;
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    saved_async_ = orvix::graphics::cvars::async_shader_compilation.get();
    orvix::graphics::cvars::async_shader_compilation.set(false);
    ASSERT_EQ(ui::DeviceRecordCreate(), 1u);
    device_ = render::CurrentGpuDevice();
    ASSERT_TRUE(WaitForRing());
    NewDeclarationTable(*render::g_device_record_pointer, 1);
    renderer_ = NewRenderer();
    *render::g_renderer = renderer_;
    scene_ = Build(renderer_);
  }
  void TearDown() override {
    *render::g_renderer = 0;
    *g_query_set = 0;
    orvix::graphics::cvars::async_shader_compilation.set(saved_async_);
    render::RenderTargetStackRelease();
    *render::g_device_record_pointer = 0;
    MetalPluginTest::TearDown();
  }

  struct Received {
    enum Kind { kClear, kDraw } kind;
    uint32_t value;  // a clear's first word, a draw's index count
    bool operator==(const Received&) const = default;
    friend std::ostream& operator<<(std::ostream& o, const Received& r) {
      return o << (r.kind == kClear ? "clear " : "draw ") << std::hex << r.value;
    }
  };
  // The clears (their first written word) and indexed draws that reach the stand-in.
  std::vector<Received> Frame(uint32_t flags) {
    namespace call = orvix::metal::call;
    orvix::metal::CommandRecorder recorder;
    render::DeviceLockEnter();
    RenderScene(0, kClearColour, flags);
    console::GpuKickOff(device_);
    render::DeviceLockLeave();
    EXPECT_TRUE(WaitForRing());
    EXPECT_TRUE(WaitForGpuIdle());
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

  bool saved_async_ = false;
  uint32_t device_ = 0, renderer_ = 0;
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
    if (!got.empty() && !c.clears.empty()) EXPECT_EQ(got.front().kind, R::kClear) << "nothing is drawn before the clear";
  }
}

}  // namespace
}  // namespace tarn::scene
