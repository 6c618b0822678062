// The console graphics library's present: the swap through fetch constant 0 on the recording
// command processor, its hooks, the present interval and the swap's wait for vertical blanks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/console/graphics_probes.h"
#include "orvix/graphics/pipeline/shader/texture_fetch_constant.h"
#include "orvix/registration/guest_function.h"
#include "tests/graphics/console_graphics_fixture.h"

namespace orvix::graphics::test {
namespace {

using ppc::Register;

constexpr uint32_t kLinearArgb = 0x18280086;

std::vector<uint32_t> g_swap_fetches;
uint32_t g_marks = 0;
void OnSwapFetch(Register& r4) { g_swap_fetches.push_back(r4.u32); }
void OnFrameMark() { ++g_marks; }
void CapAtOne(Register& r31) {
  if (r31.u32 > 1) r31.u32 = 1;
}
void CountBlank(PPCContext& ctx, uint8_t*) { console::GpuVerticalBlankInterrupt(ctx.r3.u32, ctx.r4.u32); }

class ConsolePresentTest : public ConsoleGraphicsTest {
 protected:
  void SetUp() override {
    ConsoleGraphicsTest::SetUp();
    if (HasFatalFailure()) return;
    g_swap_fetches.clear();
    g_marks = 0;
    console::GpuProbeHooks hooks;
    hooks.swap_fetch = &OnSwapFetch;
    hooks.frame_mark = &OnFrameMark;
    hooks.present_interval = &CapAtOne;
    console::GpuSetProbeHooks(hooks);
    // The library's callback, as the program's registration puts it in the call table.
    function_table_->RegisterFunction(TARN_GUEST_ADDRESS(GpuVerticalBlankInterrupt), &CountBlank);
  }
  void TearDown() override {
    console::GpuSetProbeHooks({});
    ConsoleGraphicsTest::TearDown();
  }
  xenos::vn_gpu_texture_fetch_t FrontFetch() {
    uint32_t words[6];
    for (uint32_t i = 0; i < 6; ++i) words[i] = registers().Read(reg::kFetchConstantsBase + i);
    xenos::vn_gpu_texture_fetch_t f{};
    std::memcpy(&f, words, sizeof(f));
    return f;
  }
  void WaitForSwaps(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (processor().record().swaps.size() < count) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::yield();
    }
    SyncWithCommandThread();
  }
};

TEST_F(ConsolePresentTest, TheSwapShowsTheTextureThroughFetchConstantZero) {
  const uint32_t texture = console::GpuCreateTexture(320, 180, 1, 1, 0, kLinearArgb, 0, 3);
  ASSERT_NE(texture, 0u);
  const auto& t = *memory_->At<console::GpuTexture>(texture);
  EXPECT_EQ(console::GpuSwap(device_, texture, 0), console::kGpuOk);
  WaitForSwaps(1);
  const auto swap = processor().record().swaps.at(0);
  EXPECT_EQ(swap.width, 320u);
  EXPECT_EQ(swap.height, 180u);
  const auto fetch = FrontFetch();
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(reinterpret_cast<const uint32_t*>(&fetch)[i], uint32_t(t.fetch[i])) << i;
  EXPECT_EQ(swap.address, uint32_t(fetch.dword_1.base_page) << 12);
  EXPECT_EQ(g_swap_fetches, std::vector<uint32_t>{texture + uint32_t(offsetof(console::GpuTexture, fetch))});
  EXPECT_EQ(g_marks, 1u);
}

TEST_F(ConsolePresentTest, TheHooksRunAlsoForARefusedSwap) {
  const uint32_t before = WriteIndex();
  EXPECT_EQ(console::GpuSwap(device_, 0, 0), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuSwap(0, 0, 0), console::kGpuInvalidCall);
  EXPECT_EQ(WriteIndex(), before) << "nothing is sent";
  EXPECT_EQ(g_swap_fetches, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(g_marks, 2u);
}

TEST_F(ConsolePresentTest, ASynchronisedSwapWaitsForTheBlanksTheIntervalAsks) {
  const uint32_t texture = console::GpuCreateTexture(64, 64, 1, 1, 0, kLinearArgb, 0, 3);
  ASSERT_NE(texture, 0u);
  console::GpuSetPresentInterval(device_, 4);  // the hook caps it at 1
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  const uint64_t first = console::GpuVerticalBlankCount();
  while (console::GpuVerticalBlankCount() == first) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the library counts the GPU's blanks";
    std::this_thread::yield();
  }
  const uint64_t before_first = console::GpuVerticalBlankCount();
  ASSERT_EQ(console::GpuSwap(device_, texture, 0), console::kGpuOk);
  console::GpuSyncToPresentInterval(device_);
  ASSERT_EQ(console::GpuSwap(device_, texture, 0), console::kGpuOk);
  EXPECT_GE(console::GpuVerticalBlankCount(), before_first + 1) << "a blank since the first swap";
  WaitForSwaps(2);
}

// The GPU is held on its command thread until the swap has waited for it a few passes.
std::atomic<int> g_frame_wait_passes{0};
GpuHold* g_hold = nullptr;
void CountFrameWaitAndRelease() {
  if (g_frame_wait_passes.fetch_add(1) == 3) g_hold->Release();
}

TEST_F(ConsolePresentTest, ASwapReturnsOnlyOnceTheGpuHasReadThePreviousFrame) {
  const uint32_t texture = console::GpuCreateTexture(64, 64, 1, 1, 0, kLinearArgb, 0, 3);
  ASSERT_NE(texture, 0u);
  GpuHold hold(processor());
  g_hold = &hold;
  g_frame_wait_passes = 0;
  console::GpuSetRingWaitHook(&CountFrameWaitAndRelease);

  // Frame 1 may be in flight beside the one the game builds next; frame 2 may not be.
  ASSERT_EQ(console::GpuSwap(device_, texture, 0), console::kGpuOk);
  EXPECT_EQ(g_frame_wait_passes.load(), 0) << "the first frame waits for nothing";
  ASSERT_EQ(console::GpuSwap(device_, texture, 0), console::kGpuOk);
  EXPECT_GE(g_frame_wait_passes.load(), 4) << "the second frame waited for the stopped GPU";
  EXPECT_GE(processor().record().swaps.size(), 1u) << "it returned once the GPU had read the first";
  console::GpuSetRingWaitHook(nullptr);
  hold.Release();

  // With the GPU running, each swap returns with at most itself unread.
  for (size_t frame = 3; frame <= 8; ++frame) {
    ASSERT_EQ(console::GpuSwap(device_, texture, 0), console::kGpuOk);
    EXPECT_GE(processor().record().swaps.size(), frame - (console::kGpuFramesInFlight - 1)) << frame;
  }
  WaitForSwaps(8);
}

// Releases the held GPU should the frame wait ever be logged as going on past its first period.
orvix::test::LogCapture* g_frame_log = nullptr;
void ReleaseShouldTheFrameWaitGoOn() {
  if (g_frame_log->Count("waiting on") > 0) g_hold->Release();
}

TEST_F(ConsolePresentTest, ASwapWhoseFrameBeforeTheGpuHasNotReadInTimeIsRefusedWhole) {
  const uint32_t texture = console::GpuCreateTexture(64, 64, 1, 1, 0, kLinearArgb, 0, 3);
  ASSERT_NE(texture, 0u);
  orvix::test::LogCapture log;
  GpuHold hold(processor());
  g_hold = &hold;
  g_frame_log = &log;
  console::GpuSetRingWaitHook(&ReleaseShouldTheFrameWaitGoOn);
  ASSERT_EQ(console::GpuSwap(device_, texture, 0), console::kGpuOk);
  const uint32_t after_first = WriteIndex();
  // The GPU has not read frame 1 within the bound: frame 2 does not go out.
  EXPECT_EQ(console::GpuSwap(device_, texture, 0), console::kGpuInvalidCall);
  EXPECT_EQ(WriteIndex(), after_first) << "none of its words were written";
  EXPECT_EQ(log.Count("the swap is refused"), 1u);
  EXPECT_EQ(g_marks, 2u) << "the hooks ran for both";
  console::GpuSetRingWaitHook(nullptr);
  hold.Release();
  WaitForSwaps(1);  // until the GPU has read on it is taken as stuck, and a swap refused at once
  ASSERT_EQ(console::GpuSwap(device_, texture, 0), console::kGpuOk);
  WaitForSwaps(2);
  EXPECT_EQ(processor().record().swaps.size(), 2u);
  EXPECT_EQ(log.Count("waiting on"), 0u);
}

}  // namespace
}  // namespace orvix::graphics::test
