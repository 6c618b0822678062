// What the game's lock initialisers share. Each initialiser runs before the game's main, sets up
// its critical sections and registers one exit routine with the runtime library's exit list: a
// routine that does nothing, so a lock is never deleted and threads still running while the exit
// list runs can keep taking it.
#pragma once

namespace tarn::core {

// The exit routine of every lock initialiser: nothing to release.
void LockExitRoutine();
// Registers LockExitRoutine with the exit list; an initialiser calls it once, after its locks.
void RegisterLockExitRoutine();

}  // namespace tarn::core
