// Running playbacks: the timeline position and its parameter block, the timeline's advance and
// flush, the update that polls a playback and steps its timeline, and the parameter change that
// delivers a new record to every slot first. A playback found ended has its timeline run to the
// end and is destroyed within the call; each entry looks its playback up on the manager's list
// first, so a pointer kept past that answers not alive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr int32_t kSoundNoTime = -0x10000;
inline constexpr int32_t kSoundFlushEnd = 0x70000000;
// The float target of an advance to the end marker.
inline constexpr float kSoundTimelineEndFloat = 1.0e9f;

// Also the marker channel of the timeline's markers: its handle and the size of its payloads.
struct SoundRequestPair {
  be<int32_t> block_selector;  // -1: no parameter block
  be<uint32_t> timeline_word;
};
static_assert(sizeof(SoundRequestPair) == 8);

// The item list {items, count} that holds a playback's timeline events (SoundMgrMarker), or 0.
struct SoundTimelineBlock {
  be<uint32_t> items;
  be<uint32_t> count;
};
static_assert(sizeof(SoundTimelineBlock) == 8);

int32_t SoundPlaybackGetPosition(uint32_t manager, uint32_t playback);
uint32_t SoundPlaybackParamBlock(uint32_t manager, uint32_t playback);
// seconds may be the unset marker (position back to 0) or the end marker (run to the end).
uint32_t SoundPlaybackTimelineAdvance(uint32_t manager, uint32_t playback, uint32_t request, uint32_t block,
                                      float seconds);
uint32_t SoundPlaybackTimelineFlush(uint32_t manager, uint32_t playback, uint32_t request);
uint32_t SoundPlaybackUpdate(uint32_t manager, uint32_t playback, uint32_t request);
uint32_t SoundPlaybackSetParams(uint32_t manager, uint32_t playback, uint32_t params, uint32_t arg);
uint32_t SoundPlaybackSetParamsThunk(uint32_t manager, uint32_t playback, uint32_t params, uint32_t arg);
uint32_t SoundPlaybackUpdateApplyA(uint32_t manager, uint32_t playback, uint32_t record);
uint32_t SoundPlaybackUpdateApplyB(uint32_t manager, uint32_t playback, uint32_t record);

}  // namespace tarn::sound
