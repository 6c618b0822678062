// The engine start-up that the game entry calls and whose subsystem lands separately. Declared
// here once, as its own interface gives it.
#pragma once

namespace tarn::app {

// Creates the engine managers: the sound manager, the job system with its workers, the per-frame
// jobs and the load handlers of the world kinds.
void EngineStartup();

}  // namespace tarn::app
