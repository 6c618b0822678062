// A sequence handle: what one start of a sequence description becomes, with the description's
// items unrolled into a flat play list (every pass, repeat and repeated group its own entries),
// and the position and time of the entry being heard. Used under lock B only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// The time words' sentinels: a length without an end, and an ended or stopped sequence.
inline constexpr float kSequenceTimeNoEnd = kSoundUnsetMarker;
inline constexpr float kSequenceTimeEnded = kSoundEndMarker;
inline constexpr float kSequenceTimeZero = 0.0f;

struct SoundSequence {
  be<uint32_t> description;  // the SoundSequenceDescription
  be<uint32_t> follow_up;    // SoundSequenceEntry of the follow-up item, or 0
  SoundList entries;         // payloads: SoundSequenceEntry
  be<float> time;            // start time of the entry being heard
  be<uint32_t> stop_word;    // 1 once the follow-up entry was issued
  be<uint32_t> started;      // 1 while it is the sequence being heard
  be<uint32_t> position;     // list position of the entry being heard
  be<uint32_t> wrap_count;
  be<uint32_t> start_index;  // kSoundNoSequenceStart = none
};
static_assert(offsetof(SoundSequence, entries) == 8 && offsetof(SoundSequence, time) == 20);
static_assert(offsetof(SoundSequence, start_index) == 40 && sizeof(SoundSequence) == 44);

// Builds the play list of description d into seq; returns seq. The unroll stops at the first
// entry or node that cannot be allocated, keeping the list built so far; a group without an end
// item ends at the last item (reported).
uint32_t SequenceInit(uint32_t seq, uint32_t d);
// Frees the entries, their nodes and the follow-up entry; the caller frees seq.
void SequenceDestroy(uint32_t seq);
// 0 for an empty list.
uint32_t SequenceFirstEntry(uint32_t seq);
uint32_t SequenceNextEntry(uint32_t seq, uint32_t entry);
uint32_t SequenceAdvance(uint32_t seq, uint32_t n, float* time_out);
void SequenceEntryFinished(uint32_t seq, uint32_t play_record, uint32_t entry, uint32_t advance_info);
int32_t SequenceMode(uint32_t seq);
uint32_t SequencePosition(uint32_t seq);
uint32_t SequenceStartIndex(uint32_t seq);
void SequenceSetPosition(uint32_t seq, uint32_t p);
void SequenceSetStartIndex(uint32_t seq, uint32_t i);
void SequenceSetStarted(uint32_t seq, uint32_t v);
void SequenceSetTime(uint32_t seq, float t);
void SequenceSetStopWord(uint32_t seq);
void SequenceMarkStopped(uint32_t seq);
uint32_t SequenceIsLive(uint32_t seq);
uint32_t SequenceCommand(uint32_t seq, uint32_t play_record, uint32_t command_arg);
uint32_t SequenceFollowUp(uint32_t seq);

// The list's entry count, its stop word, and whether entry is one of its entries (the follow-up
// one included).
uint32_t SequenceEntryCount(uint32_t seq);
uint32_t SequenceStopWord(uint32_t seq);
bool SequenceHoldsEntry(uint32_t seq, uint32_t entry);

}  // namespace tarn::sound
