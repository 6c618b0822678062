// An object's animation playback record: what the object's type word, release and collector mark
// need of it until the playback manager builds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::characters {

// The fields of the record that the object services touch.
struct AnimPlaybackRecord {
  orvix::be<uint32_t> sequence;  // an AnimSequence held with one count, or 0
  orvix::be<uint32_t> source;    // the AnimSet it plays from, held with one count, or 0
  uint8_t unread8[116];
  uint8_t part[44];            // the part whose blocks AnimPlaybackClearPart frees
  orvix::be<uint32_t> id;      // its id in the global object id list, 0 = not listed
};
static_assert(offsetof(AnimPlaybackRecord, source) == 4 && offsetof(AnimPlaybackRecord, part) == 124);
static_assert(offsetof(AnimPlaybackRecord, id) == 168 && sizeof(AnimPlaybackRecord) == 172);

// A new record for object, zero-filled (nothing held, not listed); 0 when the heap has no room.
uint32_t AnimPlaybackCreate(uint32_t object);
// Frees the blocks of the record's part (its address, record + 124).
void AnimPlaybackClearPart(uint32_t part);
// Playback back to its start when its object leaves the world.
void AnimPlaybackReset(uint32_t record, uint32_t object);
void GcMarkAnimPlayback(uint32_t record);

}  // namespace tarn::characters
