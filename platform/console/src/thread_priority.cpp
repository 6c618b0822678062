#include "orvix/console/thread_priority.h"

#include "console_state.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/errors.h"

namespace orvix::console {
namespace {

bool ValidPriority(int32_t priority) {
  return (priority >= kThreadPriorityLowest && priority <= kThreadPriorityHighest) ||
         priority == kThreadPriorityIdle || priority == kThreadPriorityTimeCritical;
}

}  // namespace

uint32_t GuestSetThreadPriority(uint32_t thread, int32_t priority) {
  ConsoleState* state = ConsoleState::Get();
  if (!state || thread != kCurrentThreadHandle) {
    GuestSetLastError(kErrorInvalidHandle);
    return 0;
  }
  if (!ValidPriority(priority)) {
    GuestSetLastError(kErrorInvalidParameter);
    return 0;
  }
  state->SetThreadPriority(CurrentGuestThreadId(), priority);
  return 1;
}

int32_t GuestGetThreadPriority(uint32_t thread) {
  ConsoleState* state = ConsoleState::Get();
  if (!state || thread != kCurrentThreadHandle) {
    GuestSetLastError(kErrorInvalidHandle);
    return kThreadPriorityErrorReturn;
  }
  return state->ThreadPriority(CurrentGuestThreadId());
}

}  // namespace orvix::console
