// The per-frame object tick of the script runtime, which the script frame job runs between the
// message delivery and the event expiry; it binds itself to the job's hook.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The world's step-hold byte in this mode lets only objects that ignore the hold tick.
inline constexpr uint8_t kScriptTickRestrictedMode = 1;
// Rounds of post-list delivery after one object: scripts that post in every delivery would
// otherwise hold the frame for ever. What is still posted then is dropped (logged), so that the
// next object starts with both lists empty and never receives another object's deliveries.
inline constexpr uint32_t kPostDrainRounds = 256;

// Gives every eligible object of the world's group lists (7 down to 0) its periodic threads (ScriptTick) as
// the VM's self and target, and after each object delivers the objects posted in the VM's two
// post lists (ObjectSetFlagAndEmit) until both are empty (at most kPostDrainRounds rounds). Bit 6 of the VM's hook flags is set
// for the whole tick. Nothing without a world or a VM.
void ScriptObjectsTick(uint32_t world);

// Whether an object of a group list takes its turn: not held by a restricted world, not dormant,
// and kept active or else neither waiting to be shown nor flagged kInWorld.
bool ScriptTickEligible(uint32_t world, uint32_t object);

}  // namespace tarn::natives
