// The stand-in voice object that sequences (type 5) and type-9 nodes
// still play through until the output layer builds theirs: made for a playback's voice part, told
// its slots' parameters and notifications, paused, resumed, halted and destroyed. Each keeps what
// it was told, so that the playback code's effects can be read back.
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
  be<uint32_t> started;
  be<int32_t> start_kind;  // the kind of the start record last applied, -1 none
  be<uint32_t> option;     // a multi-part voice's start option
  be<float> time;          // seconds played
  be<uint32_t> records_a;  // records handed by the update variants, and the last one
  be<uint32_t> records_b;
  be<uint32_t> last_record;
};
static_assert(offsetof(SoundVoiceObject, notify_words) == 40 && sizeof(SoundVoiceObject) == 96);

// A single voice object for node into the word at out: 0, or non-zero (out 0) when there is no
// room. descriptors and slot records are the start's; they are not kept.
uint32_t SoundVoiceCreateSingle(uint32_t out, uint32_t descriptors, uint32_t node, uint32_t slot_records);

// A multi-part voice object for the second and third nodes (the third may be 0): 0, or non-zero
// with out 0.
uint32_t SoundVoiceCreateMulti(uint32_t out, uint32_t descriptors, uint32_t second, uint32_t third,
                               uint32_t slot_records);
void SoundVoiceSetMultiOption(uint32_t object, uint32_t option);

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
float SoundVoiceObjectTime(uint32_t object);
// State queries on the voice's players: the first, either player; the second and third, one
// player each (a multi-part voice has both, a single voice only the second). 0 for a player that
// does not exist or has ended.
uint32_t SoundVoiceQueryFirst(uint32_t object);
uint32_t SoundVoiceQuerySecond(uint32_t object);
uint32_t SoundVoiceQueryThird(uint32_t object);
// Hand a caller's record to the voice (two settings).
void SoundVoiceApplyRecordA(uint32_t object, uint32_t record);
void SoundVoiceApplyRecordB(uint32_t object, uint32_t record);
// Starts the voice object: 1, or 0 when the output layer refuses.
uint32_t SoundVoiceObjectStart(uint32_t object, uint32_t node_ref, uint32_t flag, uint32_t start_flag);
// Applies a start record's body of kind 0, 1 or 2: non-zero on success.
uint32_t SoundVoiceApplyStart0(uint32_t object, uint32_t body);
uint32_t SoundVoiceApplyStart1(uint32_t object, uint32_t body);
uint32_t SoundVoiceApplyStart2(uint32_t object, uint32_t body);

}  // namespace tarn::sound
