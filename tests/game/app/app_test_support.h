// The game entry's fixture: guest threads with the kernel (whose system module takes hand-overs),
// the program's registered routines, every start-up initialiser run as xstart runs them, a game
// folder of its own, a GPU that reads the ring at once, and the least forms' call log of the
// test's thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/app/app_object.h"
#include "game/app/initializer_table.h"
#include "game/core/step_order_log.h"
#include "game/script/script_vm.h"
#include "orvix/console/graphics.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/cvar.h"
#include "orvix/kernel/video_mode.h"
#include "orvix/kernel/xam.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_manager_stop.h"
#include "game/sound/sound_package_loader.h"
#include "tests/game/app/job_test_support.h"
#include "tests/support/game_folder.h"
#include "tests/support/heap_walker.h"
#include "tests/support/instant_gpu.h"

namespace tarn::app::test {

using core::StepOrderEntry;

class AppTest : public GuestThreadsTest {
 protected:
  void SetUp() override {
    GuestThreadsTest::SetUp();
    // The image's globals that start-up writes.
    CommitOrFail(kAppObject.address() & ~0xFFFFu, 0x10000);
    CommitOrFail(script::kGameSingleton.address() & ~0xFFFFu, 0x10000);
    for (const auto initializer : StartupInitializers()) initializer();
    orvix::kernel::SetVideoMode({});
    gpu_ = std::make_unique<orvix::test::InstantGpu>(memory());
    core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    sound::SoundLoaderStop();  // started with the front end
    // The engine's output is the process's one: the next test's start-up makes its own.
    if (*sound::g_sound_manager != 0) sound::SoundManagerStop(0);
    core::StepOrderLogInstall(nullptr);
    for (uint32_t block : physical_) orvix::console::GuestPhysicalFree(block);
    gpu_.reset();
    orvix::cvar::SetFlagByName("title_command_line", "");
    orvix::kernel::SetVideoMode({});
    GuestThreadsTest::TearDown();
  }

  // A zeroed application object in the global pointer, as GameMain makes it.
  uint32_t NewApp() {
    const uint32_t app = Zeroed(sizeof(AppObject));
    *kAppObject = app;
    return app;
  }
  AppObject& App() { return At<AppObject>(*kAppObject); }
  uint32_t GuestText(std::string_view text) {
    const uint32_t s = Zeroed(uint32_t(text.size()) + 1);
    std::memcpy(&At<char>(s), text.data(), text.size());
    return s;
  }
  static void CopyText(char* field, size_t size, std::string_view text) {
    ASSERT_LT(text.size(), size);
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = 0;
  }

  // The routines called, in order, without their words.
  std::vector<std::string_view> Routines() const {
    std::vector<std::string_view> names;
    for (const core::StepOrderEntry& c : calls_) names.push_back(c.step);
    return names;
  }
  size_t Count(std::string_view routine) const {
    return size_t(
        std::count_if(calls_.begin(), calls_.end(), [&](const core::StepOrderEntry& c) { return c.step == routine; }));
  }
  // The first call of routine; a call of no name when there is none.
  core::StepOrderEntry First(std::string_view routine) const {
    for (const core::StepOrderEntry& c : calls_) {
      if (c.step == routine) return c;
    }
    return {};
  }
  // Whether the routines occur in this order in calls (others may come between).
  static bool InOrder(const std::vector<core::StepOrderEntry>& calls, std::initializer_list<std::string_view> routines) {
    auto at = calls.begin();
    for (std::string_view r : routines) {
      at = std::find_if(at, calls.end(), [&](const core::StepOrderEntry& c) { return c.step == r; });
      if (at == calls.end()) return false;
      ++at;
    }
    return true;
  }
  bool InOrder(std::initializer_list<std::string_view> routines) const { return InOrder(calls_, routines); }

  // Whether the game heap's block of a payload is free (fast-list blocks included).
  static bool Freed(uint32_t payload) {
    tarn::test::HeapWalk walk;
    EXPECT_TRUE(tarn::test::CheckHeapInvariants(&walk));
    const tarn::test::WalkedBlock* block = walk.Find(core::BlockOfPayload(payload));
    return block == nullptr || !block->in_use || block->fast;
  }

  // Every block of physical memory, so that the render system's device cannot start; given back
  // at the end of the test.
  void TakePhysicalMemory() {
    for (uint32_t size = 0x1000000; size >= 0x1000; size /= 16) {
      while (const uint32_t block = orvix::console::GuestPhysicalAlloc(size, 0xFFFFFFFF, 0, 0)) {
        physical_.push_back(block);
      }
    }
  }

  orvix::kernel::XamModule& Xam() {
    return *dynamic_cast<orvix::kernel::XamModule*>(kernel_->GetKernelModule(orvix::kernel::XamModule::kName).get());
  }

  orvix::test::GameFolder folder_;
  std::vector<core::StepOrderEntry> calls_;
  std::unique_ptr<orvix::test::InstantGpu> gpu_;  // the GPU the render system's device starts on
  std::vector<uint32_t> physical_;
};

}  // namespace tarn::app::test
