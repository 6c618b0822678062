// The physics world's long-lived records beside the kit: the collector roots of the default entry
// set and the buffer record, and the engine state record that the triple list's start-up makes.
// The set-up (PhysicsWorldSetup, engine_setup.h) and the reset (PhysicsWorldReset,
// character_services.h) keep the records themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

inline constexpr uint32_t kEngineStateFirstBufferBytes = 2944;
inline constexpr uint32_t kEngineStateSecondBufferBytes = 448;

// The engine state record; its users are other areas. The init writes only the two flag bytes,
// the sub-buffer pointers and the matrix; the rest stays as allocated.
struct EngineStateRecord {
  uint8_t flag0;
  uint8_t byte1;
  uint8_t flag2;
  uint8_t byte3;
  be<uint32_t> first_buffer;   // kEngineStateFirstBufferBytes, contents as allocated
  be<uint32_t> second_buffer;  // kEngineStateSecondBufferBytes, contents as allocated
  be<uint32_t> word12;
  math::Matrix44 matrix;       // the identity
};
static_assert(offsetof(EngineStateRecord, flag2) == 2 && offsetof(EngineStateRecord, first_buffer) == 4);
static_assert(offsetof(EngineStateRecord, second_buffer) == 8 && offsetof(EngineStateRecord, matrix) == 16);
static_assert(sizeof(EngineStateRecord) == 80);

// Allocates the two sub-buffers (each under its own hold of the heap lock; 0 when the heap has no
// room), clears the two flag bytes and makes the matrix the identity.
void EngineStateRecordInit(uint32_t record);

// The collector roots of the physics world: the default entry set (relocated, then marked), the
// buffer record (relocated, then visited) and the physics interface's own roots.
void GcMarkPhysicsWorldRoots();

}  // namespace tarn::characters
