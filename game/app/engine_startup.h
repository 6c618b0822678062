// The engine start-up, once, on the main thread before the first frame: the character side's
// start-up parts with the start-up's own registrations and records between them.
#pragma once

#include <cstdint>

namespace tarn::app {

// Fourteen steps in a fixed order: the render frame arena, the job system, the world loaders, the
// physics world, the native slot pool, the playback manager, the object services, the area records'
// loader, engine table and path request queue, the triple list, the creation entries' and core
// entry's loaders, the natives' singletons, the sound manager, save manager and driven-object table, the id
// vector, the frame jobs.
void EngineStartup();

inline constexpr uint32_t kEngineStartupStepCount = 14;
// Called after each step with its number (1 to 14), while one is installed; tests watch the records
// appear through it. Returns the hook it replaces.
using EngineStartupStepHook = void (*)(uint32_t step);
EngineStartupStepHook EngineStartupStepHookInstall(EngineStartupStepHook hook);

}  // namespace tarn::app
