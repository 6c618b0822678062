// What the physics natives share: the current object's physics body, the physics state, the
// zero vector of the game's data and the checks on the script's vector and matrix addresses.
// The body is found afresh on every call; a native without one changes nothing.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"

namespace tarn::natives {

// The image's zero float and the game data's zero vector that the natives pass for "no motion".
inline constexpr float kZero = 0.0f;
extern bridge::PlacedGuestGlobal<math::Vec3> g_global_zero_vec3;

// The current object's PhysicsBody: its representation when type bit 0x80 is set, the word is not
// 0 and the record's kind byte is 0; else 0 (also without a current object).
uint32_t CurrentBody();
// The physics state (the system record), 0 before physics starts.
uint32_t PhysicsState();
// The global command list that every native posts to.
uint32_t CommandList();

// Whether a script's vector (three floats) or matrix (sixteen) can be read or written there.
bool ScriptVecReadable(uint32_t address);
bool ScriptVecWritable(uint32_t address);
bool ScriptMatrixReadable(uint32_t address);
bool ScriptMatrixWritable(uint32_t address);

// The kit actor of an actor record (0 for a record of 0).
uint32_t RecordKitActor(uint32_t record);

// The pool index of element in a FixedPool of slot_bytes slots: (element - pool - 12) / size as a
// signed division, its low 16 bits, when below the slot count; else -1.
int32_t PoolIndexOf(uint32_t pool, uint32_t slot_bytes, uint32_t element);

}  // namespace tarn::natives
