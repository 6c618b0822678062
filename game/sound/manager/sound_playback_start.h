// Starting playbacks: the general start (which can also restart an existing playback with new
// parameters) with a single voice object, the multi-part start of a type-5 node and the group
// start, each then starting the output side: the voice part when no slot is direct, else one
// voice of the voice manager over a run of the direct slots' records. All run under lock B.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundStartFailed = 0xFFFFFFFF;  // -1
inline constexpr uint32_t kSoundStartRecordKinds = 3;

// The general start's record: a kind (0, 1 or 2) and its body.
struct SoundStartRecord {
  be<uint32_t> kind;
  be<uint32_t> body[1];
};
static_assert(offsetof(SoundStartRecord, body) == 4);

// A playback with its voice object built from the slot records; 0 (nothing left) on failure.
uint32_t SoundPlaybackCreateWithVoice(uint32_t manager, uint32_t node_ref, uint32_t params, uint32_t start_flag);
// Starts the voice part's object: 1 (state started), or 0 (the part released; 0 without object).
uint32_t SoundPlaybackVoiceStart(uint32_t manager, uint32_t voice_part, uint32_t node_ref, uint32_t flag,
                                 uint32_t start_flag);
// Under lock B, when started: stops the playback's output voice and destroys the playback.
void SoundPlaybackStopAndDestroy(uint32_t manager, uint32_t playback);

// existing is a listed playback to restart, or kSoundStartFailed for a new one. A node without a
// voice part starts as the group start does: one voice with the request as its only record.
uint32_t SoundPlaybackStart(uint32_t manager, uint32_t existing, uint32_t node_ref, uint32_t start_flag,
                            uint32_t request, uint32_t record, uint32_t group, uint32_t arg_a, uint32_t arg_b);
// The second node must be set and a type-1 second or third node must have its wave data; a main
// node without a multi-part voice is refused.
uint32_t SoundPlaybackStartMulti(uint32_t manager, uint32_t ref1, uint32_t ref2, uint32_t ref3, uint32_t request,
                                 uint32_t start_flag, uint32_t arg_a, uint32_t option, uint32_t arg_b);
uint32_t SoundPlaybackStartGroup(uint32_t manager, uint32_t node_ref, uint32_t request, uint32_t start_flag,
                                 uint32_t arg_a, uint32_t arg_b);
// 1 when the playback's multi-part voice object was built.
uint32_t SoundPlaybackVoiceBuildMulti(uint32_t manager, uint32_t playback, uint32_t ref1, uint32_t ref2,
                                      uint32_t ref3, uint32_t request, uint32_t option);
// Builds the voice object of a group start from its slot records: non-zero when built.
uint32_t SoundPlaybackVoiceBuildGroup(uint32_t manager, uint32_t voice_part, uint32_t node_ref, uint32_t records);

}  // namespace tarn::sound
