// The manager's small text routines that the core's lock reports use: an empty text record, the
// description of a lock's error record and a text or the engine's default object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

// A lock's error record, created on the lock's first failed wait.
struct SoundLockErrorRecord {
  SoundString text;    // cleared at creation
  be<int32_t> code;    // -1 = no code
  be<uint32_t> word12;  // not set at creation
};
static_assert(offsetof(SoundLockErrorRecord, code) == 8 && sizeof(SoundLockErrorRecord) == 16);
inline constexpr int32_t kSoundNoErrorCode = -1;

// The engine's default object: an empty text in its first word.
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_default_object{0x82651224};

// The text a failed lock wait is described by when its record holds no code.
inline constexpr char kSoundLockFailureText[] = "sound engine: a lock wait failed";

void SoundPairInit(uint32_t pair);
// Fills the text record text (a SoundString) with a heap copy of the description of the error
// record; the record keeps its text block when the heap is full.
void SoundLockErrorDescribe(uint32_t record, uint32_t text);
// The text pointer in the record's first word, or the default object when it is 0.
uint32_t SoundObjectOrDefault(uint32_t record);

}  // namespace tarn::sound
