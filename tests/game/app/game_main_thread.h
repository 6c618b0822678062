// The game's main on a guest thread of the kernel, as xstart runs it: the fixture starts it with a
// title command line, and reads what that thread called and how many frames the game ran.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/app_object.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/step_order_log.h"
#include "orvix/cvar.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/memory/byte_order.h"
#include "tests/game/app/app_test_support.h"

namespace tarn::app::test {

// What the game's thread called; read once the thread has ended.
std::vector<core::StepOrderEntry>& MainThreadCalls();

class GameThreadTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    MainThreadCalls().clear();
    *kAppObject = 0;
  }
  // GameMain on a new guest thread, with command_line as the title's; the reference CreateThread
  // gave, which the caller releases.
  orvix::kernel::XThread* StartGame(const char* command_line) {
    orvix::cvar::SetFlagByName("title_command_line", command_line);
    orvix::kernel::XThread* thread = kernel_->CreateThread({TARN_GUEST_ADDRESS(AppTestMainEntry), 0, 0, 0});
    EXPECT_NE(thread, nullptr);
    return thread;
  }
  // The game clock's frame counter, read as another thread than the game's.
  static uint32_t FramesRun() {
    const uint32_t clock = orvix::load_shared_be(reinterpret_cast<const orvix::be<uint32_t>&>(*core::g_game_clock));
    return clock != 0 ? orvix::load_shared_be(core::GuestRef<core::GameClock>(clock).frame_counter) : 0u;
  }
  static bool Called(std::string_view routine) {
    for (const core::StepOrderEntry& c : MainThreadCalls()) {
      if (c.step == routine) return true;
    }
    return false;
  }
};

}  // namespace tarn::app::test
