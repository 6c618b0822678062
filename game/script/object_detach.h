// What an object that leaves the script layer gives up: its queued events and channel links; then
// the states posted to its entries run.
#pragma once

#include <cstdint>

namespace tarn::script {

// The hook flag that ObjectScriptDetach emits with: not the object tick's.
inline constexpr uint8_t kDetachEmitFlag = 0;

// An object without a set has nothing to give up.
void ObjectScriptDetach(uint32_t object);

// Takes the object out of the world: its script set is reset (keep: its data stays), which zeroes
// its count of queued events without touching the queue, and its state flags lose the dormant,
// hidden and 0x2000 bits (bit 0x0080 makes it rest dormant and hidden instead). The
// object's physics body, links, table and sound parts come with their subsystems.
void GameObjectRemoveFromWorld(uint32_t object, uint8_t keep);

}  // namespace tarn::script
