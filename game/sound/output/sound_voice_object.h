// The output layer's voice objects as far as the manager drives them: made for a playback's voice
// part, told its slots' parameters and notifications, paused, resumed, halted and destroyed. Each
// keeps what it was told, so that the playback code's effects can be read back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundVoiceNotifyWords = 5;

struct SoundVoiceObject {
  be<uint32_t> kind;               // the voice part's kind it was made for
  be<uint32_t> finished;           // non-zero once the voice has ended
  be<uint32_t> paused;
  be<uint32_t> halted;
  be<uint32_t> deferred_argument;  // the argument of a multi-part voice's deferred calls
  be<uint32_t> node;               // the node it plays
  be<uint32_t> slot_params_count;  // slot parameter records taken, and the last one
  be<uint32_t> last_slot;
  be<uint32_t> last_params;
  be<uint32_t> notify_count;
  be<uint32_t> notify_words[kSoundVoiceNotifyWords];
  be<uint32_t> resets_a;
  be<uint32_t> resets_b;
};
static_assert(offsetof(SoundVoiceObject, notify_words) == 40 && sizeof(SoundVoiceObject) == 68);

// A single voice object for node into the word at out: 0, or non-zero (out 0) when there is no
// room. descriptors and slot records are the start's; they are not kept.
uint32_t SoundVoiceCreateSingle(uint32_t out, uint32_t descriptors, uint32_t node, uint32_t slot_records);

// The operations in the order of the classes' slots; object is a SoundVoiceCreateSingle result.
void SoundVoiceObjectDestroy(uint32_t object, uint32_t mode);
uint32_t SoundVoiceObjectFinished(uint32_t object);
void SoundVoiceObjectSetSlotParams(uint32_t object, uint32_t params, uint32_t slot);
void SoundVoiceObjectNotify(uint32_t object, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
void SoundVoiceObjectPause(uint32_t object);
void SoundVoiceObjectResume(uint32_t object);
// Halts both players; a halted voice has finished.
void SoundVoiceHalt(uint32_t object);
void SoundVoiceResetPartA(uint32_t object);
void SoundVoiceResetPartB(uint32_t object);

// Raw output voices, played without a playback: none exists until the voice manager plays voices,
// so a stop does nothing and a voice is neither playing nor takes parameters (0).
void SoundOutputVoiceStop(int32_t raw);
uint32_t SoundOutputVoiceIsPlaying(int32_t raw);
uint32_t SoundOutputVoiceSetParams(int32_t raw, uint32_t params, uint32_t arg);

}  // namespace tarn::sound
