// The engine start-up: the set-up steps of the physics world and character side, the load
// handlers of the kinds whose loaders live elsewhere, the area side's engine table, the sound
// manager, the physics-driven object table and the per-frame jobs, once, on the main thread.
#pragma once

#include <cstdint>

namespace tarn::app {

void EngineStartup();

// The 128 records of the physics-driven object table cleared and chained as the free list.
void DrivenObjectTablePrepare(uint32_t table);

}  // namespace tarn::app
