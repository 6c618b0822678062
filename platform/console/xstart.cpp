/*
 * Runs a title from start to finish: XStart calls the registered initialisers in order, then the
 * title's main, then the exit routines, and returns main's result. SetTitleStartup has to come
 * first, because XStart works from a copy of what it stored. One mutex guards both the start-up
 * and the exit list, and it is released before any title code is called.
 */
#include "orvix/console/xstart.h"

#include <mutex>

#include "orvix/log.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"

namespace orvix::console {
namespace {

struct StartupState {
  std::mutex mutex;
  TitleStartup startup;
  std::vector<uint32_t> exit_routines;
};

// Never destroyed: the game's units install their start-up during static initialisation.
StartupState& State() {
  static StartupState* state = new StartupState;
  return *state;
}

}  // namespace

void SetTitleStartup(TitleStartup startup) {
  StartupState& state = State();
  std::lock_guard lock(state.mutex);
  state.startup = std::move(startup);
}

int32_t GuestAtexit(uint32_t routine) {
  // Address 0 is refused with -1; a routine registered twice runs twice.
  if (routine == 0) return -1;
  StartupState& state = State();
  std::lock_guard lock(state.mutex);
  state.exit_routines.push_back(routine);
  return 0;
}

void GuestRunExitRoutines() {
  runtime::ThreadState* thread = runtime::ThreadState::Get();
  StartupState& state = State();
  while (true) {
    uint32_t routine;
    {
      // Only the pop is locked, so a routine can call GuestAtexit without deadlock, and what it
      // adds runs next. Registered as A, B, C, they run C, B, A.
      std::lock_guard lock(state.mutex);
      if (state.exit_routines.empty()) return;
      routine = state.exit_routines.back();
      state.exit_routines.pop_back();
    }
    // The entry is already popped, so skipping it still lets the loop end.
    if (!thread) {
      ORVIX_LOG_ERROR(log::core(), "Exit routine {:08X} skipped: the calling thread runs no guest code", routine);
      continue;
    }
    runtime::ResolveIndirectFunction(routine)(*thread->context(), thread->base());
  }
}

uint32_t XStart() {
  TitleStartup startup;
  {
    StartupState& state = State();
    std::lock_guard lock(state.mutex);
    startup = state.startup;
  }
  for (StartupInitializer initializer : startup.initializers) initializer();
  if (!startup.main) {
    ORVIX_LOG_INFO(log::core(),
                   "xstart: {} start-up initialisers ran; the game's main is not part of this build, so the title "
                   "ends here",
                   startup.initializers.size());
    GuestRunExitRoutines();
    return 0;
  }
  // The game's main reads its command line itself.
  const uint32_t exit_code = startup.main(0, 0);
  GuestRunExitRoutines();
  return exit_code;
}

}  // namespace orvix::console
