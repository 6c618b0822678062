// Activation of an object entering the world's active list and its deactivation on leaving it:
// the object update manager (or the world's deferred-activation array), attachment parts, the
// physics representation, the character's link slots and the sound part. The in-active-list flag
// (GameObject::flags8 bit 0x01) is the one record of activation that other code reads.
#pragma once

#include <cstdint>

namespace tarn::app {

void ObjectActivate(uint32_t world, uint32_t object);
void ObjectDeactivate(uint32_t world, uint32_t object);

}  // namespace tarn::app
