// The stream registry's play records: a global map from a signed key to a value object whose
// array of five-word play records grows by half; a type-1 start appends one record to its key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/manager/sound_key_index.h"

namespace tarn::sound {

struct SoundStreamPlayRecord {
  be<uint32_t> sound_id;
  be<uint32_t> stream_words[3];  // the play parameters' stream words 1, 3 and 2
  be<uint32_t> descriptor;       // the node's stream descriptor word
};
static_assert(sizeof(SoundStreamPlayRecord) == 20);

// The report category of a stream registry key that is missing.
inline constexpr uint32_t kSoundStreamKeyReport = 8;

// 0 or a SoundMapObject from a signed key to a SoundArrayObject of play records.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_stream_registry;

// Room for need records and a gap at index gap (growth by half unless exact); without new storage
// the capacity word records need. False, the array kept, when the storage cannot be had.
bool SoundRecord20Grow(uint32_t array, uint32_t need, uint32_t gap, uint8_t exact);
// Appends a copy of the record; false (the record dropped, the array kept) without room.
bool SoundRecord20Push(uint32_t array, uint32_t record);
// 1 when the key (at key_address) is in the map and the record was appended, else 0.
uint32_t SoundStreamRegistryPush(uint32_t map_object, uint32_t key_address, uint32_t record);
// The registry, made on first use; 0 while it cannot be made.
uint32_t SoundStreamRegistryGet();
// The engine's shutdown: the registry's value objects with their play records, its nodes and the
// map go, and the next use makes it again.
void SoundStreamRegistryRelease();
// After a type-1 node's start: a streamed node (the stream word of its SoundMgrNodeType1 segment
// set) appends {sound id, the params' stream words 1, 3 and 2, the node's stream reference} to
// the registry entry of the params' key word. A key the registry lacks, or no registry, settles report 8 and
// drops the record; the start stands either way.
void SoundStreamRegisterPlay(uint32_t node, uint32_t params);

}  // namespace tarn::sound
