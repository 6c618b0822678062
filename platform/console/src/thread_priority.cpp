/*
 * Sets and reads guest thread priorities by turning a handle into a thread id and passing that id
 * to the ConsoleState, which keeps the values.
 */
#include "orvix/console/thread_priority.h"

#include "console_state.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/errors.h"
#include "kernel_handles.h"
#include "orvix/kernel/xthread.h"

namespace orvix::console {
namespace {

// The accepted values are a range and two lone values, so a number between the range and either of
// them is refused.
bool ValidPriority(int32_t priority) {
  return (priority >= kThreadPriorityLowest && priority <= kThreadPriorityHighest) ||
         priority == kThreadPriorityIdle || priority == kThreadPriorityTimeCritical;
}

// The thread id of a thread handle (kCurrentThreadHandle or one of GuestCreateThread), or 0.
uint32_t ThreadIdOf(uint32_t thread) {
  // The current-thread value is tested first because it is answered without a table lookup.
  if (thread == kCurrentThreadHandle) return CurrentGuestThreadId();
  const auto object = KernelHandleObject(thread);
  const auto* x = dynamic_cast<const kernel::XThread*>(object.get());
  return x ? x->thread_id() : 0;
}

}  // namespace

uint32_t GuestSetThreadPriority(uint32_t thread, int32_t priority) {
  ConsoleState* state = ConsoleState::Get();
  // Without a ConsoleState the id stays 0, so that case is reported as a bad handle, and state is
  // known to be non-null below.
  const uint32_t id = state ? ThreadIdOf(thread) : 0;
  if (id == 0) {
    GuestSetLastError(kErrorInvalidHandle);
    return 0;
  }
  if (!ValidPriority(priority)) {
    GuestSetLastError(kErrorInvalidParameter);
    return 0;
  }
  state->SetThreadPriority(id, priority);
  return 1;
}

int32_t GuestGetThreadPriority(uint32_t thread) {
  ConsoleState* state = ConsoleState::Get();
  const uint32_t id = state ? ThreadIdOf(thread) : 0;
  if (id == 0) {
    GuestSetLastError(kErrorInvalidHandle);
    return kThreadPriorityErrorReturn;
  }
  return state->ThreadPriority(id);
}

}  // namespace orvix::console
