// The render engine object: the ids the engine keeps resources for (its 32-entry id table) and the
// dirty byte of its state file. EngineInit makes it, EngineShutdown frees it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kEngineIdCapacity = 32;

struct EngineObject {
  uint8_t dirty;            // the state file is out of date
  uint8_t writer_disabled;  // the state file is not written
  uint8_t unknown2[2];
  orvix::be<uint32_t> id_count;
  orvix::be<uint32_t> ids[kEngineIdCapacity];
};
static_assert(offsetof(EngineObject, ids) == 8 && sizeof(EngineObject) == 136);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_engine;  // EngineObject; 0 outside EngineInit..Shutdown

// 0 in g_engine (logged) when the console heap has no room.
void EngineInit();
// The caller holds the device lock.
void EngineShutdown();
// Adds id to the table when it is absent and there is room (a full table is logged); marks the
// state file out of date.
void EngineRegisterId(uint32_t id);
void EngineFlushContainerState();

}  // namespace tarn::render
