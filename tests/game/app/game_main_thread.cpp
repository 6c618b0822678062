/*
 * Runs GameMain as a guest thread's entry and logs that thread's steps into one static list, which
 * the fixture reads after it ends.
 */
#include "tests/game/app/game_main_thread.h"

#include "game/app/app_entry.h"

namespace tarn::app::test {

std::vector<core::StepOrderEntry>& MainThreadCalls() {
  static std::vector<core::StepOrderEntry> calls;
  return calls;
}

uint32_t AppTestMainEntry() {
  core::StepOrderLogInstall(&MainThreadCalls());
  const uint32_t exit_code = GameMain(0, 0);
  core::StepOrderLogInstall(nullptr);
  return exit_code;
}
TARN_GUEST_FUNCTION(AppTestMainEntry);

}  // namespace tarn::app::test
