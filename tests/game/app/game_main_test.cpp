// The game's main on a guest thread of the kernel, as xstart runs it: render-only passes until the
// quit flag ends them in an orderly shutdown, and job passes until a hand-over request ends the
// title with the requested program and its launch data.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <chrono>
#include <thread>

#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "game/app/world_controller.h"
#include "game/app/job_queue.h"
#include "orvix/console/heap_usage.h"
#include "orvix/console/title_routines.h"
#include "game/render/render_system.h"
#include "orvix/memory/byte_order.h"
#include "tests/game/app/game_main_thread.h"
#include "tools/data_archive/sample_archive.h"
#include "tests/support/heap_walker.h"
#include "tests/support/log_capture.h"

namespace tarn::app::test {

namespace {

using namespace std::chrono_literals;

// What a run leaves above the heaps' levels before its start: the game heap's blocks that were not
// there, and the bytes of the runtime heap.
struct QuitLeftovers {
  std::string blocks;  // " address:size" each
  uint32_t block_count = 0;
  int64_t runtime_bytes = 0;
  std::string quit_errors;  // the error lines from the quit on, one a line
};

class GameMainTest : public GameThreadTest {
 protected:
  // Waits (bounded) until the game's passes have started; the application object's address.
  template <typename Started>
  uint32_t WaitForPasses(Started started) {
    for (int i = 0; i < 5000; ++i) {
      const uint32_t app = orvix::load_shared_be(*kAppObject);
      if (app != 0 && started(At<AppObject>(app))) return app;
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "the game's passes did not start";
    return 0;
  }
  // The game heap's blocks in use, by address, with their sizes.
  static std::map<uint32_t, uint32_t> BlocksInUse() {
    tarn::test::HeapWalk walk;
    EXPECT_TRUE(tarn::test::CheckHeapInvariants(&walk));
    std::map<uint32_t, uint32_t> blocks;
    for (const auto& b : walk.blocks) {
      if (b.in_use && !b.fast) blocks.emplace(b.address, b.size);
    }
    return blocks;
  }
  // A start on the command line, passes until started says so, wait, and a quit through the
  // application object's flag, as the user's quit sets it.
  template <typename Started, typename Wait>
  QuitLeftovers RunAndQuit(const char* command_line, Started started, Wait wait) {
    QuitLeftovers left;
    orvix::cvar::SetFlagByName("title_command_line", command_line);
    // The kernel keeps its copy of the command line for the whole run.
    EXPECT_NE(orvix::console::GuestGetCommandLine(), 0u);
    const std::map<uint32_t, uint32_t> before = BlocksInUse();
    const uint64_t runtime_heap = orvix::console::GuestMallocUsedBytes();
    orvix::kernel::XThread* thread = StartGame(command_line);
    if (thread == nullptr) return left;
    const uint32_t app = WaitForPasses(started);
    if (app == 0) return left;
    wait();
    std::optional<orvix::test::LogCapture> quit_log(std::in_place);
    orvix::store_shared<uint8_t>(&At<AppObject>(app).quit, 1);
    EXPECT_EQ(thread->Wait(60s), orvix::kernel::kStatusSuccess);
    for (const std::string& line : quit_log->lines()) {
      if (line.starts_with("error")) left.quit_errors += line + "\n";
    }
    quit_log.reset();
    EXPECT_EQ(thread->exit_code(), 0u);
    thread->Release();
    EXPECT_TRUE(Called("EngineTeardown"));
    for (const auto& [address, size] : BlocksInUse()) {
      if (before.count(address) != 0) continue;
      ++left.block_count;
      left.blocks += fmt::format(" {:08X}:{}", address, size);
    }
    left.runtime_bytes = int64_t(orvix::console::GuestMallocUsedBytes()) - int64_t(runtime_heap);
    EXPECT_EQ(orvix::load_shared_be(*g_job_system), 0u) << "the job workers ended and their work area went";
    return left;
  }
};

TEST_F(GameMainTest, RenderOnlyPassesRunUntilTheQuitFlagShutsTheGameDown) {
  orvix::kernel::XThread* thread = StartGame("-archive game:\\Missing.big");
  ASSERT_NE(thread, nullptr);
  const uint32_t app = WaitForPasses([](const AppObject&) {
    return (orvix::load_shared_be(*render::g_render_options) & render::kRenderOptionSceneOnly) != 0;
  });
  ASSERT_NE(app, 0u);
  EXPECT_EQ(orvix::load_shared<uint8_t>(&At<AppObject>(app).loop_mode), AppLoopMode::kRenderOnly);
  orvix::store_shared<uint8_t>(&At<AppObject>(app).quit, 1);
  ASSERT_EQ(thread->Wait(10s), orvix::kernel::kStatusSuccess);
  EXPECT_EQ(thread->exit_code(), 0u);
  thread->Release();  // the reference CreateThread gave
  EXPECT_TRUE(InOrder(MainThreadCalls(),
                      {"RenderCoreStartup", "EngineInit", "SoundFrontEndStartup", "RenderScene", "EngineShutdown",
                       "EngineTeardown", "RenderCoreShutdown"}))
      << "start-up, render-only passes, then the orderly shutdown";
  EXPECT_EQ(*kWorldController, 0u) << "the shutdown destroyed the placeholder controller";
  EXPECT_FALSE(Called("JobRunMain"));
  EXPECT_EQ(*kAppObject, app) << "the pointer is not cleared when the object is freed";
}

TEST_F(GameMainTest, AHandOverRequestEndsTheTitleWithTheRequestedProgram) {
  folder_.Write("Brumo.big", tools::SampleArchive());
  orvix::kernel::XThread* thread = StartGame("-archive game:\\Brumo.big");
  ASSERT_NE(thread, nullptr);
  const uint32_t app =
      WaitForPasses([](const AppObject& a) { return orvix::load_shared<uint8_t>(&a.loop_mode) == AppLoopMode::kJobs; });
  ASSERT_NE(app, 0u);
  AppObject& a = At<AppObject>(app);
  CopyText(a.target_path, kAppTextBytes, "game:\\default.xex");
  a.target_given = 1;
  a.keep_picture = 1;
  orvix::store_shared<uint8_t>(&a.hand_over_requested, 1);
  ASSERT_EQ(thread->Wait(10s), orvix::kernel::kStatusSuccess);
  thread->Release();  // the reference CreateThread gave
  EXPECT_TRUE(kernel_->is_terminating()) << "the launch ended the title";
  EXPECT_EQ(Xam().launch_path(), "GAME:\\DEFAULT.XEX");
  EXPECT_TRUE(Xam().has_launch_data());
  EXPECT_EQ(Xam().launch_data(), (std::vector<uint8_t>{'c', 'a', 'm', 'p', 'a', 'i', 'g', 'n', 0}));
  EXPECT_TRUE(InOrder(MainThreadCalls(), {"EngineInit", "DeviceUnbindAll"}));
  EXPECT_FALSE(Called("RenderScene")) << "job passes only";
  EXPECT_FALSE(Called("RenderCoreShutdown")) << "no shutdown after a hand-over";
}

// Start-up, a few hundred passes and a quit leave both heaps as they were: every block the
// start-up made is released by the shutdown's steps. Without an archive the game runs render-only
// passes, so that only the start-up's and the shutdown's blocks count.
TEST_F(GameMainTest, AQuitLeavesBothHeapsAtTheirStartLevel) {
  const QuitLeftovers left = RunAndQuit(
      "-archive game:\\Missing.big",
      [](const AppObject&) { return (orvix::load_shared_be(*render::g_render_options) & render::kRenderOptionSceneOnly) != 0; },
      [] { std::this_thread::sleep_for(300ms); });
  EXPECT_EQ(left.block_count, 0u) << "left:" << left.blocks;
  EXPECT_EQ(left.runtime_bytes, 0) << "bytes of the runtime heap (a thread's errno word goes with it)";
  EXPECT_EQ(left.quit_errors, "");
}

// The same with the sample world: its objects with their render records, the controller's tables
// and the records its frames make are all given back by the quit.
TEST_F(GameMainTest, AQuitFromTheSampleWorldLeavesBothHeapsAtTheirStartLevel) {
  folder_.Write("Brumo.big", tools::SampleArchive());
  static constexpr uint32_t kFrames = 300;
  const QuitLeftovers left = RunAndQuit(
      "-archive game:\\Brumo.big",
      [](const AppObject& a) { return orvix::load_shared<uint8_t>(&a.loop_mode) == AppLoopMode::kJobs; },
      [] {
        for (int i = 0; i < 60000 && FramesRun() < kFrames; ++i) std::this_thread::sleep_for(1ms);
        EXPECT_GE(FramesRun(), kFrames) << "the world's frames ran";
      });
  EXPECT_EQ(left.block_count, 0u) << "left:" << left.blocks;
  EXPECT_EQ(left.runtime_bytes, 0) << "bytes of the runtime heap";
  EXPECT_EQ(left.quit_errors, "") << "nothing the quit releases meets a manager it has reset";
}

}  // namespace
}  // namespace tarn::app::test
