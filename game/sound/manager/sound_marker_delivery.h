// Marker delivery: the markers of a node whose times fall in a span of play are copied into the
// queue that a subscriber opened for the sound's marker channel (registry A, keyed by the
// channel's handle). The queues are vectors of owned byte buffers. Other names are in docs/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/manager/sound_playback_update.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// One timed payload of a node; a node's markers are stored in ascending time order.
struct SoundMgrMarker {
  be<uint32_t> payload;
  be<float> time;
};
static_assert(offsetof(SoundMgrMarker, time) == 4 && sizeof(SoundMgrMarker) == 8);

// A node's marker array is its SoundTimelineBlock {markers, count} (type 1 nodes at +96, type 6
// at +64); the marker channel is the request's SoundRequestPair {handle (block_selector, -1 for
// none), payload size (timeline_word)}.
inline constexpr int32_t kSoundNoMarkerChannel = -1;

inline constexpr uint32_t kSoundBadSpanReport = 0;
inline constexpr uint32_t kSoundNoSubscriberReport = 8;
// A node's marker array from bank data is walked only up to this many markers (logged above).
inline constexpr uint32_t kSoundMarkerArrayLimit = 0x10000;

// 1 when delivered (possibly nothing), 0 refused: no channel, a span whose scaled start exceeds
// its scaled end (report 0), or markers that cannot be read. start and end are engine integer
// times; kind_address holds the range's bound kind. state is passed by the callers and not read.
// Under the caller's mutex A (the subscription map is registry A).
uint32_t SoundMgrMarkersDeliver(uint32_t state, uint32_t markers, int32_t start, int32_t end, uint32_t kind_address,
                                uint32_t channel);

// Grows a vector of owned buffers (SoundDynArray of SoundPtrElement) to n elements with a gap of
// n - count elements at position p for the caller to construct. exact 0 grows the capacity by
// half. false (logged) when the storage cannot be had: the vector keeps its storage, capacity and
// elements, and the caller constructs nothing. n below the count is refused the same way.
bool SoundMgrBufferVectorResize(uint32_t vector, uint32_t n, uint32_t p, uint8_t exact);

// element := {0, size} and, for a non-zero source, an owned copy of its size bytes. false when
// the copy cannot be had (the element then owns nothing).
bool SoundMgrBufferConstruct(uint32_t element, uint32_t size, uint32_t source);

// Appends a copy of element to the queue of the channel's subscription in map (registry A).
// 0 when the channel has no subscription or the copy or its room cannot be had (nothing stored).
uint32_t SoundMgrSubscriptionPush(uint32_t map, uint32_t channel, uint32_t element);

}  // namespace tarn::sound
