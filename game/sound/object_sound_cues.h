// The object cue triggers: a game event announced for an object starts every cue of its sound
// component that belongs to the event, the one cue or each of the ten slots of its cue set. A
// script cue (kind 4) issues its level-set request, an object cue (kind 5) applies its parameters
// to its object; other kinds start nothing. Each runs under the sound lock; the first argument is
// not read.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The triggers of event 0, event 1 and the given event byte.
void SoundCueTriggerEvent0(uint32_t manager, uint32_t object);
void SoundCueTriggerEvent1(uint32_t manager, uint32_t object);
void SoundCueTriggerEvent(uint32_t manager, uint32_t object, uint32_t event);

// Starts an object sound cue: its start count goes up, and unless it is one-shot and has started
// before, its parameter object (or a fresh copy of its object's template, its overrides in place)
// is applied to its object's emitters. Nothing without the object, its sound component or the
// component's template. The caller holds the sound lock.
void SoundCueObjectStart(uint32_t cue);

}  // namespace tarn::sound
