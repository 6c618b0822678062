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

// Per instance, under the caller's mutex A; an instance whose stop is pending ignores them.
void SoundInstancePauseNow(uint32_t instance);
void SoundInstanceResumeNow(uint32_t instance);
void SoundInstancePauseFade(uint32_t instance, float seconds, uint32_t curve);
void SoundInstanceResumeFade(uint32_t instance, float seconds, uint32_t curve);
void SoundInstancePauseFadeStep(uint32_t instance, uint32_t accumulator);
void SoundInstanceResumeFadeStep(uint32_t instance, uint32_t accumulator);

}  // namespace tarn::sound
