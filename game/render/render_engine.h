// The render engine's long-lived managers: the engine object (the shader cache with its table of 32
// registered ids, engine_object.h), the shared resource record, the effect pool, the texture slot
// table and residency record, the shape-chain manager and the movie queue with its two threads.
// EngineInit makes them, EngineShutdown ends them; EngineWorldReset resets the per-world state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/engine_object.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kEngineResourceSources = 5;

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_engine;  // EngineObject; 0 outside EngineInit..Shutdown
// The five render globals whose pointers start-up copies into the engine object's resource entries
// 0, 9, 1, 2 and 6.
struct EngineResourceSources {
  orvix::be<uint32_t> words[kEngineResourceSources];
};
extern bridge::PlacedGuestGlobal<EngineResourceSources> g_engine_resource_sources;

// Makes the engine object and the managers; a second run makes no second movie queue or effect
// pool. The movie threads start on processor 3.
void EngineInit();
// Ends what EngineInit made, each only when present, and clears its global. The caller holds the
// device lock: the wait for the movie threads leaves it (all of the caller's entries, taken back
// after), since their slot releases take it. Threads that do not end in the bounded wait keep the
// queue (logged).
void EngineShutdown();
// Stores id in the first free slot unless a slot holds it already; the id mask names its slot (0
// when the table is full). Then the device's built-in shader pairs are loaded.
void EngineRegisterId(uint32_t id);
// Writes the container's files when they changed; clears the dirty byte.
void EngineFlushContainerState();
// The render engine's per-frame tick: the texture residency's step at the game clock's frame,
// then the release of the substitutes it deferred. The engine object is not read.
void RenderEngineTick(uint32_t engine);
// Resets the render side's per-world state: the layers, the frame's lists, the channels, the
// movies, the shape chains and the effect pool's spawn state.
void EngineWorldReset();

}  // namespace tarn::render
