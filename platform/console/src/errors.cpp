#include "orvix/console/errors.h"

#include "console_state.h"
#include "orvix/console/critical_section.h"
#include "orvix/kernel/xthread.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

thread_local uint32_t t_last_error = kErrorSuccess;

// The error number's address, cached for the console state it was allocated in.
struct ErrnoCache {
  uint64_t serial = 0;
  uint32_t address = 0;
};
thread_local ErrnoCache t_errno;

}  // namespace

uint32_t GuestGetLastError() { return t_last_error; }

void GuestSetLastError(uint32_t error) { t_last_error = error; }

uint32_t GuestNotImplemented(uint32_t) {
  GuestSetLastError(kErrorCallNotImplemented);
  return 0;
}

uint32_t GuestErrno() {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return 0;
  if (t_errno.serial != state->serial() || t_errno.address == 0) {
    const uint32_t thread_id = CurrentGuestThreadId();
    t_errno = {state->serial(), state->ErrnoAddress(thread_id)};
    // A kernel thread's word goes with the thread, unless its state went first.
    if (t_errno.address != 0) {
      kernel::XThread::AtCurrentThreadEnd([serial = state->serial(), thread_id] {
        t_errno = {};
        ConsoleState* current = ConsoleState::Get();
        if (current && current->serial() == serial) current->ReleaseThreadRecords(thread_id);
      });
    }
  }
  return t_errno.address;
}

void SetGuestErrno(uint32_t value) {
  const uint32_t address = GuestErrno();
  if (address != 0) *memory::Memory::active()->At<be<uint32_t>>(address) = value;
}

}  // namespace orvix::console
