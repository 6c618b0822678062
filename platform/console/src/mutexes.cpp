/*
 * Puts the guest's mutex calls on XMutant objects behind kernel handles: creation hands the new
 * object to the handle table, and release looks it up again, with one last error for a handle that
 * names no mutant and another for a failed release of ownership.
 */
#include "orvix/console/mutexes.h"

#include "kernel_handles.h"
#include "orvix/console/errors.h"
#include "orvix/kernel/xmutant.h"

namespace orvix::console {

uint32_t GuestCreateMutex(uint32_t, uint32_t initial_owner, uint32_t) {
  return AddKernelHandle(kernel::object_ref<kernel::XObject>(new kernel::XMutant(initial_owner != 0)));
}

uint32_t GuestReleaseMutex(uint32_t handle) {
  const auto mutant = KernelHandleAs<kernel::XMutant>(handle);
  if (!mutant) {
    GuestSetLastError(kErrorInvalidHandle);
    return 0;
  }
  if (!mutant->ReleaseOwnership()) {
    GuestSetLastError(kErrorNotOwner);
    return 0;
  }
  return 1;
}

}  // namespace orvix::console
