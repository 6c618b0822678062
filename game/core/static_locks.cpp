/*
 * Hands the exit list a guest address, which TARN_GUEST_FUNCTION has to provide for the routine.
 */
#include "game/core/static_locks.h"

#include "bridge/guest_function.h"
#include "orvix/console/xstart.h"

namespace tarn::core {

void LockExitRoutine() {}
TARN_GUEST_FUNCTION(LockExitRoutine);

void RegisterLockExitRoutine() { orvix::console::GuestAtexit(TARN_GUEST_ADDRESS(LockExitRoutine)); }

}  // namespace tarn::core
