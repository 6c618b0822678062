/*
 * Tests the graphics system as the guest and the host see it: register reads and writes through
 * the mapped window, vertical-blank interrupts, set-up and its failures, saving, pausing, and
 * requests handed to the command thread. GpuTest supplies a running GPU with a ring;
 * GpuRuntimeTest supplies just the memory and kernel parts, for tests that build the system
 * themselves. Work on other threads is observed by waiting for a condition or a batch, not by
 * reading at once. Tests that change vsync, store_shaders, the post effect or the video mode
 * restore them, since these are shared by the process.
 */
#include "orvix/graphics/graphics_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "orvix/graphics/flags.h"
#include "orvix/kernel/video_mode.h"
#include "orvix/ppc/conventions.h"
#include "tests/graphics/gpu_test_fixture.h"

namespace orvix::graphics::test {
namespace {

using SwapPostEffect = CommandProcessor::SwapPostEffect;
using orvix::test::LogCapture;

// The status the two set-up calls return on failure; success is 0.
constexpr uint32_t kUnsuccessful = 0xC0000001;

// Sets the display mode for the life of the object.
class ScopedVideoMode {
 public:
  // saved_ is initialized before the body runs, so it holds the mode from before the change.
  explicit ScopedVideoMode(kernel::VideoMode mode) : saved_(kernel::GetVideoMode()) { kernel::SetVideoMode(mode); }
  ~ScopedVideoMode() { kernel::SetVideoMode(saved_); }

 private:
  kernel::VideoMode saved_;
};

// Waits until pred holds, for a few seconds at most.
template <typename Pred>
bool Eventually(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested before the clock, so one that already holds returns true without
  // sleeping, and it is evaluated at least once.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

using GraphicsSystemTest = GpuTest;
using GraphicsSystemSetupTest = GpuRuntimeTest;

TEST_F(GraphicsSystemTest, RegisterWindowReads) {
  // Gives the last row of the table something to find. Without this store it could not tell the
  // register file from a constant answer.
  StoreRegisterWindow(0x2000, 0x12345678);
  StoreRegisterWindow(0x0F00, 0xFFFFFFFF);  // answered without the register file
  struct Case {
    const char* what;
    kernel::VideoMode mode;
    uint32_t index;
    uint32_t expected;
  };
  // The viewport row packs width into the high half and height into the low half: 1280 is 0x500
  // and 720 is 0x2D0, giving 0x050002D0. Sizes stop at 0xFFF, so a width of 5000 gives 0x0FFF02D0
  // and a height of 5000 reads as 0xFFF in the counter row.
  const Case cases[] = {
      {"unnamed 0F00", {1280, 720, 60}, 0x0F00, 0x08100748},
      {"RB_BC_CONTROL", {1280, 720, 60}, 0x0F01, 0x0000200E},
      {"D1MODE_V_COUNTER", {1280, 720, 60}, 0x194C, 720},
      {"D1MODE_V_COUNTER clamped", {1280, 5000, 60}, 0x194C, 0xFFF},
      {"D1MODE_VBLANK_VLINE_STATUS", {1280, 720, 60}, 0x1951, 1},
      {"AVIVO_D1MODE_VIEWPORT_SIZE", {1280, 720, 60}, 0x1961, 0x050002D0},
      {"AVIVO_D1MODE_VIEWPORT_SIZE wider than 4095", {5000, 720, 60}, 0x1961, 0x0FFF02D0},
      {"from the register file", {1280, 720, 60}, 0x2000, 0x12345678},
  };
  for (const Case& c : cases) {
    // Made anew in each pass, so the earlier mode is back before the next row sets its own.
    ScopedVideoMode mode(c.mode);
    EXPECT_EQ(LoadRegisterWindow(c.index), c.expected) << c.what;
  }
}

TEST_F(GraphicsSystemTest, ReadsOfUnnamedRegistersAreLoggedAtDebugLevel) {
  // Opens the log to debug messages, which the expected line needs.
  TraceLogging trace;
  LogCapture log;
  EXPECT_EQ(LoadRegisterWindow(0x0003), 0u);
  EXPECT_TRUE(Logged(log, "GPU: Read from unknown register (0003)"));
  // This register reads as 0 too, but without a message. Reads and writes differ here: the next
  // test expects a write to the same index to be reported as unknown.
  EXPECT_EQ(LoadRegisterWindow(0x2000), 0u);
  EXPECT_FALSE(Logged(log, "(2000)"));
}

TEST_F(GraphicsSystemTest, RegisterWindowWrites) {
  LogCapture log;
  StoreRegisterWindow(0x2000, 5);
  EXPECT_TRUE(Logged(log, "Unknown GPU register 2000 write: 00000005"));
  // Being unknown does not make the store vanish; the value can still be read from the register
  // file.
  EXPECT_EQ(registers().Read(0x2000), 5u) << "logged and stored";

  StoreRegisterWindow(reg::D1GRPH_PRIMARY_SURFACE_ADDRESS, 0x1E000000);
  EXPECT_EQ(registers().Read(reg::D1GRPH_PRIMARY_SURFACE_ADDRESS), 0x1E000000u);
  EXPECT_FALSE(Logged(log, "Unknown GPU register 1844"));

  // The write pointer reaches the command processor, which runs the batch, and is stored.
  Submit(pm4::Pm4Writer().SetRegister(0x2001, 7));
  EXPECT_EQ(registers().Read(0x2001), 7u);
  // Submit has waited for the batch, so both registers can be read without a further wait. The
  // index is 0x01C5, the number the next line looks for in the log.
  EXPECT_EQ(registers().Read(reg::CP_RB_WPTR), write_index_);
  EXPECT_FALSE(Logged(log, "Unknown GPU register 01C5"));
}

TEST_F(GraphicsSystemTest, VerticalBlanksInterruptTheGuestOnTheirOwnThread) {
  // Shortens the wait for three interrupts from about 50 ms at 60 Hz to a few milliseconds.
  cvars::vsync.set(false);  // 1000 blanks per second
  graphics_->SetInterruptCallback(kInterruptCallback, 0xCAFE);
  EXPECT_TRUE(Eventually([] { return interrupts().size() >= 3; }));
  // The callback is removed before the records are examined, and interrupts() returns a copy, so a
  // late blank cannot disturb the loop.
  graphics_->SetInterruptCallback(0, 0);
  cvars::vsync.set(true);
  for (const Interrupt& interrupt : interrupts()) {
    EXPECT_EQ(interrupt.source, GraphicsSystem::kInterruptSourceVerticalBlank);
    EXPECT_EQ(interrupt.data, 0xCAFEu);
    EXPECT_EQ(interrupt.cpu, 2);
    EXPECT_EQ(interrupt.thread, "GPU VSync");
  }
}

TEST_F(GraphicsSystemTest, WithoutACallbackTheBlankCounterStillAdvances) {
  cvars::vsync.set(false);
  // The counter is already running after set-up, so the test measures an advance from here rather
  // than an absolute value.
  const uint32_t start = processor().counter();
  EXPECT_TRUE(Eventually([&] { return processor().counter() >= start + 3; }));
  cvars::vsync.set(true);
  EXPECT_TRUE(interrupts().empty());
}

TEST_F(GraphicsSystemTest, SetInterruptCallbackIsLogged) {
  LogCapture log;
  graphics_->SetInterruptCallback(0x825C6ECC, 0x12345678);
  graphics_->SetInterruptCallback(0, 0);
  EXPECT_TRUE(Logged(log, "SetInterruptCallback(825C6ECC, 12345678)"));
}

TEST(VerticalBlankPeriodTest, TicksBetweenBlanks) {
  struct Case {
    float refresh_rate;
    bool vsync;
    uint64_t expected;
  };
  // The ticks come from a 49,875,000 Hz clock: divided by 60 that is 831250, and by 59.94 it is
  // 832082 after truncation. Rates below 1 count as 1, so 0 and 0.5 both give 49875000. With vsync
  // off the rate is ignored and the period is one millisecond, 49875 ticks. At 1e9 the quotient
  // falls below one tick and is raised to 1, so the period does not become zero.
  const Case cases[] = {
      {60.0f, true, 831250},     {59.94f, true, 832082},  {0.0f, true, 49875000}, {0.5f, true, 49875000},
      {60.0f, false, 49875},     {0.0f, false, 49875},    {1e9f, true, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerticalBlankPeriod(c.refresh_rate, c.vsync), c.expected) << c.refresh_rate << " " << c.vsync;
  }
}

TEST(SwapPostEffectTest, NamesOfTheEffects) {
  struct Case {
    const char* text;
    SwapPostEffect expected;
  };
  // Case does not matter, a hyphen works like the underscore, and extreme alone is enough. Unknown
  // or empty text falls back to no effect instead of failing.
  const Case cases[] = {
      {"none", SwapPostEffect::kNone},         {"fxaa", SwapPostEffect::kFxaa},
      {"FXAA", SwapPostEffect::kFxaa},         {"fxaa_extreme", SwapPostEffect::kFxaaExtreme},
      {"FXAA-Extreme", SwapPostEffect::kFxaaExtreme}, {"extreme", SwapPostEffect::kFxaaExtreme},
      {"sharpen", SwapPostEffect::kNone},      {"", SwapPostEffect::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(SwapPostEffectFromSetting(c.text), c.expected) << c.text;
}

TEST_F(GraphicsSystemSetupTest, SetUpTakesTheSwapPostEffectSetting) {
  ASSERT_TRUE(cvars::swap_post_effect.set("FXAA_EXTREME"));
  TestGraphicsSystem graphics;
  ASSERT_EQ(graphics.SetupGuestGpu(dispatcher_.get(), kernel_state_.get()), 0u);
  // Put back straight after set-up, so the checks below also show that the setting was read during
  // set-up and is not followed afterwards.
  cvars::swap_post_effect.set("none");
  EXPECT_EQ(graphics.processor()->swap_post_effect_desired(), SwapPostEffect::kFxaaExtreme);
  // The desired effect is there at once, but the actual one is the command thread's state and has
  // to be waited for.
  EXPECT_TRUE(Eventually([&] { return graphics.processor()->swap_post_effect_actual() == SwapPostEffect::kFxaaExtreme; }));
  EXPECT_TRUE(graphics.processor()->record().context_set_up);
  graphics.Shutdown();
}

TEST_F(GraphicsSystemSetupTest, PresentationComesBeforeTheGuestGpu) {
  {
    TestGraphicsSystem graphics;
    EXPECT_EQ(graphics.SetupPresentation(nullptr), 0u);
    EXPECT_TRUE(graphics.has_presentation());
    // Repeating the call succeeds, and the two counts below still stand at 1.
    EXPECT_EQ(graphics.SetupPresentation(nullptr), 0u);
    EXPECT_EQ(graphics.providers_created(), 1);
    EXPECT_EQ(graphics.presenters_created(), 1) << "a second call creates nothing";
    EXPECT_EQ(graphics.SetupGuestGpu(dispatcher_.get(), kernel_state_.get()), 0u);
    EXPECT_EQ(graphics.providers_created(), 1) << "the presenting provider serves the guest GPU too";
    graphics.Shutdown();
    EXPECT_FALSE(graphics.has_presentation());
    EXPECT_EQ(graphics.provider(), nullptr);
  }
  {
    TestGraphicsSystem graphics;
    // Set up without presentation first. The later request for presentation is then refused, and
    // the guest GPU can still be shut down normally.
    ASSERT_EQ(graphics.SetupGuestGpu(dispatcher_.get(), kernel_state_.get()), 0u);
    LogCapture log;
    EXPECT_EQ(graphics.SetupPresentation(nullptr), kUnsuccessful);
    EXPECT_TRUE(Logged(log, "SetupPresentation called after headless SetupGuestGpu; call order is reversed"));
    EXPECT_FALSE(graphics.has_presentation());
    graphics.Shutdown();
  }
}

TEST_F(GraphicsSystemSetupTest, SetUpFailures) {
  LogCapture log;
  TestGraphicsSystem no_provider({.provider_fails = true});
  EXPECT_EQ(no_provider.SetupPresentation(nullptr), kUnsuccessful);
  EXPECT_TRUE(Logged(log, "Unable to create graphics provider"));

  // Here the provider is created and its CreatePresenter returns null, so the failure comes one
  // step later than in the case above.
  TestGraphicsSystem no_presenter({.presenter_fails = true});
  EXPECT_EQ(no_presenter.SetupPresentation(nullptr), kUnsuccessful);
  EXPECT_TRUE(Logged(log, "Unable to create presenter"));
  no_presenter.Shutdown();  // still usable for that
}

// A command processor whose start fails, as when its thread cannot be created.
class UnstartableCommandProcessor : public RecordingCommandProcessor {
 public:
  using RecordingCommandProcessor::RecordingCommandProcessor;
  // Replaces the whole start, so no command thread exists and SetupContext is not reached.
  bool Initialize() override { return false; }
};

class UnstartableGraphicsSystem : public TestGraphicsSystem {
 protected:
  std::unique_ptr<CommandProcessor> CreateCommandProcessor() override {
    return std::make_unique<UnstartableCommandProcessor>(this, kernel_state(), true);
  }
};

TEST_F(GraphicsSystemSetupTest, AFailedCommandProcessorStartLeavesNoProcessorToWaitFor) {
  LogCapture log;
  UnstartableGraphicsSystem graphics;
  EXPECT_EQ(graphics.SetupGuestGpu(dispatcher_.get(), kernel_state_.get()), kUnsuccessful);
  EXPECT_TRUE(Logged(log, "Unable to initialize command processor"));
  // Fatal, because the calls below are meant to find no processor. One kept without a running
  // thread would leave a blocking request waiting for ever.
  ASSERT_EQ(graphics.command_processor(), nullptr);
  // Calls that post to the command thread and wait return at once.
  const bool stored = cvars::store_shaders.get();
  // Shader storage must be on here: with it off the request is dropped early, and the blocking
  // call below would prove nothing.
  cvars::store_shaders.set(true);
  graphics.InitializeShaderStorage(std::filesystem::temp_directory_path(), 0x4D530001, true);
  cvars::store_shaders.set(stored);
  graphics.Pause();
  graphics.Resume();
  graphics.ClearCaches();
  graphics.Shutdown();
}

TEST_F(GraphicsSystemSetupTest, ShutdownUnmapsTheRegisterWindowSoThatANewGpuCanMapIt) {
  // The second round maps the same address range again, which depends on the first Shutdown having
  // released it.
  for (int round = 0; round < 2; ++round) {
    TestGraphicsSystem graphics;
    ASSERT_EQ(graphics.SetupGuestGpu(dispatcher_.get(), kernel_state_.get()), 0u);
    ppc::MmioStore(GraphicsSystem::kRegisterWindowBase + 0x2000 * 4, 9);
    EXPECT_EQ(graphics.register_file()->Read(0x2000), 9u);
    graphics.Shutdown();
    EXPECT_EQ(graphics.command_processor(), nullptr);
  }
  LogCapture log;  // an unclaimed access is logged
  // The last round stored 9 in this register. Reading 0 shows that the access no longer reaches a
  // register file.
  EXPECT_EQ(ppc::MmioLoad(GraphicsSystem::kRegisterWindowBase + 0x2000 * 4), 0u);
}

TEST_F(GraphicsSystemSetupTest, DestroyingWithoutShutdownStopsTheThreads) {
  auto graphics = std::make_unique<TestGraphicsSystem>();
  ASSERT_EQ(graphics->SetupGuestGpu(dispatcher_.get(), kernel_state_.get()), 0u);
  graphics.reset();  // the kernel state's destructor would wait for ever on running threads
}

TEST_F(GraphicsSystemTest, SaveAndRestoreTheInterruptWordsAndTheRing) {
  graphics_->SetInterruptCallback(0x825C0000, 0x77);
  Submit(pm4::Pm4Writer().SetRegister(0x2000, 1));
  uint32_t saved[8];
  ByteStream out(reinterpret_cast<uint8_t*>(saved), sizeof(saved));
  ASSERT_TRUE(graphics_->Save(&out));
  EXPECT_EQ(out.offset(), sizeof(saved));
  // The fourth word is the ring size in bytes, 0x2000 words of 4 bytes. Words 4 and 7 are equal
  // because Submit returns after the processor has caught up with the write pointer.
  const uint32_t expected[8] = {0x825C0000, 0x77, kRingAddress, 0x8000, write_index_, 0x10, kReadPointerAddress,
                                write_index_};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(saved[i], expected[i]) << "word " << i;

  // Changes the callback so that the restore has something to undo; otherwise a Restore that did
  // nothing would pass.
  graphics_->SetInterruptCallback(0x825C1000, 0x99);
  // One word short, 28 bytes instead of 32, which Restore has to report as a failure.
  ByteStream short_stream(reinterpret_cast<uint8_t*>(saved), sizeof(saved) - 4);
  EXPECT_FALSE(graphics_->Restore(&short_stream));
  ByteStream in(reinterpret_cast<uint8_t*>(saved), sizeof(saved));
  EXPECT_TRUE(graphics_->Restore(&in));
  uint32_t again[8];
  ByteStream out_again(reinterpret_cast<uint8_t*>(again), sizeof(again));
  ASSERT_TRUE(graphics_->Save(&out_again));
  // A second save is the way to see the restored state, and it has to match the first in all eight
  // words.
  EXPECT_EQ(std::memcmp(again, expected, sizeof(again)), 0);
  graphics_->SetInterruptCallback(0, 0);
}

TEST_F(GraphicsSystemTest, PausedGpuRunsNoBatchUntilResumed) {
  graphics_->Pause();
  Place(pm4::Pm4Writer().SetRegister(0x2000, 3));
  // Done by hand, since PublishAndWait would wait for a batch that cannot end while the GPU is
  // paused. One SetRegister packet takes two words.
  write_index_ += 2;
  StoreRegisterWindow(reg::CP_RB_WPTR, write_index_);
  // Gives a command thread that ignored the pause time to run the batch, so that the two checks
  // below could catch it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(processor().record().batches, batches_);
  EXPECT_EQ(registers().Read(0x2000), 0u);
  graphics_->Resume();
  // Raises batches_ for the batch published by hand, which keeps the fixture's count level with
  // the processor's.
  EXPECT_TRUE(processor().WaitForBatches(++batches_));
  EXPECT_EQ(registers().Read(0x2000), 3u);
  graphics_->Pause();  // and a paused GPU still shuts down
}

TEST_F(GraphicsSystemTest, ShaderStorageAndCacheRequestsRunOnTheCommandThread) {
  graphics_->InitializeShaderStorage("/tmp/cache", 0x4D5307E6, true);
  auto record = processor().record();
  ASSERT_EQ(record.shader_storage.size(), 1u) << "a blocking request has run when it returns";
  EXPECT_EQ(record.shader_storage[0].cache_root, "/tmp/cache");
  EXPECT_EQ(record.shader_storage[0].title_id, 0x4D5307E6u);
  EXPECT_TRUE(record.shader_storage[0].blocking);
  EXPECT_TRUE(record.shader_storage[0].on_command_thread);

  // None of these three requests is relied on to have run when it returns, so the fence after them
  // is what makes the counts below dependable.
  graphics_->InitializeShaderStorage("/tmp/other", 1, false);
  graphics_->ClearCaches();
  graphics_->InvalidateGpuMemory();
  SyncWithCommandThread();
  // The earlier record is a snapshot and does not grow, so a new copy is needed.
  record = processor().record();
  ASSERT_EQ(record.shader_storage.size(), 2u);
  EXPECT_FALSE(record.shader_storage[1].blocking);
  EXPECT_TRUE(record.shader_storage[1].on_command_thread);
  EXPECT_EQ(record.cache_clears, 1u);
  EXPECT_EQ(record.memory_invalidations, 1u);

  cvars::store_shaders.set(false);
  // With the setting off the request does not reach the back end, and the count stays at 2. It is
  // a blocking one, so it could not arrive after the check.
  graphics_->InitializeShaderStorage("/tmp/cache", 1, true);
  cvars::store_shaders.set(true);
  EXPECT_EQ(processor().record().shader_storage.size(), 2u);
}

using GraphicsSystemDeathTest = GpuRuntimeTest;

TEST_F(GraphicsSystemDeathTest, FatalErrors) {
  // The GPU runs threads, and a plain fork would copy just the calling one. This style starts the
  // test binary afresh for the child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TestGraphicsSystem graphics;
        graphics.OnHostGpuLossFromAnyThread(true);
      },
      "FATAL ERROR: Graphics device lost \\(probably due to an internal error\\)");
  // The context is set up on the command thread, so SetupGuestGpu can return before the fatal
  // error is raised. The sleep keeps the child alive until then; if nothing ends the process
  // within ten seconds, the statement completes and the expectation fails.
  EXPECT_DEATH(
      {
        TestGraphicsSystem graphics({.setup_context = false});
        graphics.SetupGuestGpu(dispatcher_.get(), kernel_state_.get());
        std::this_thread::sleep_for(std::chrono::seconds(10));
      },
      "FATAL ERROR: Unable to setup command processor internal state");
}

}  // namespace
}  // namespace orvix::graphics::test
