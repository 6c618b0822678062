// The natives over the current body's actors by slot (the low byte): the centre of mass (read at
// once from the kit; set in the actor's frame, moved, or set in world space by command), the sleep
// velocity thresholds, the actor-pool index of a slot, whether the body has parts, and a new free
// actor for the current object. Setters post only for a record with a kit actor; the reader
// leaves its output alone otherwise.
#pragma once

#include <cstdint>

namespace tarn::natives {

void NativeBodyActorGetMassCentre(uint32_t out, uint32_t slot);
// Command 28.
void NativeBodyActorSetMassCentre(uint32_t slot, uint32_t v);
// Command 28 with the centre read now plus the delta.
void NativeBodyActorMoveMassCentre(uint32_t slot, uint32_t delta);
// Command 27.
void NativeBodyActorSetMassCentreGlobal(uint32_t slot, uint32_t v);
// The actor pool index of the slot's record, -1 when missing.
int32_t NativeActorPoolIndexOfBodyActor(uint32_t slot);
// Commands 46 and 47.
void NativeBodyActorSetSleepLinearVelocity(uint32_t slot, float value);
void NativeBodyActorSetSleepAngularVelocity(uint32_t slot, float value);
// 1 when the body has an actor, shape or joint array.
uint32_t NativeBodyHasParts();
// A bare actor record owned by the current object: its pool index, -1 when the pool is full.
int32_t NativeCreateActor();

}  // namespace tarn::natives
