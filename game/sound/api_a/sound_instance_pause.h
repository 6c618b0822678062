// Counted pause and resume of sound instances, at once or through fades along a curve that a
// later request reverses from the level reached; the entries over all instances, an owner's or
// a key's, and the two per-update fade steps.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// The entries that walk the instances do nothing while it is 0.
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_engine_started{0x8264E640};

// Entries (mutex A for the whole walk).
void SoundEnginePauseAll();
void SoundEngineResumeAll();
void SoundPauseOwner(int32_t owner);
void SoundResumeOwner(int32_t owner);
void SoundPauseKeyFade(int32_t key, int32_t owner, float seconds, uint32_t curve);
void SoundResumeKeyFade(int32_t key, int32_t owner, float seconds, uint32_t curve);
void SoundPauseOwnerFade(int32_t owner, float seconds, uint32_t curve);
void SoundResumeOwnerFade(int32_t owner, float seconds, uint32_t curve);
void SoundPauseAllFade(float seconds, uint32_t curve);
void SoundResumeAllFade(float seconds, uint32_t curve);
uint32_t SoundKeyInstanceExists(int32_t key, int32_t owner);

// The first API group's walks, by fade mode word and seconds; the started word is read before
// the mutex, and a walk whose mutex was torn down during its wait does nothing.
void SoundInstancesPauseAll(uint32_t unused, uint32_t mode, float seconds);
void SoundInstancesResumeAll(uint32_t unused, uint32_t mode, float seconds);
void SoundInstancesResumeByObject(int32_t owner, uint32_t unused, uint32_t mode, float seconds);
void SoundInstancesResumeByKey(int32_t key, int32_t owner, uint32_t unused, uint32_t mode, float seconds);
// Clears the continue word of the first listed instance of that event, key and owner; an event
// of -1 changes nothing. Runs whether or not the engine is started.
void SoundInstanceDeactivate(int32_t event_id, int32_t key, int32_t owner);
// Stores the value in the engine's fixed point at the destination, under mutex A; 0 stores nothing.
void SoundScaledStore(uint32_t destination, float value);

// Per instance, under the caller's mutex A; an instance whose stop is pending ignores them.
void SoundInstancePauseNow(uint32_t instance);
void SoundInstanceResumeNow(uint32_t instance);
void SoundInstancePauseFade(uint32_t instance, float seconds, uint32_t curve);
void SoundInstanceResumeFade(uint32_t instance, float seconds, uint32_t curve);
void SoundInstancePauseFadeStep(uint32_t instance, uint32_t accumulator);
void SoundInstanceResumeFadeStep(uint32_t instance, uint32_t accumulator);

}  // namespace tarn::sound
