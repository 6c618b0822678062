// The stream items of the sound-side records and the channel records of sound emitters, as far as
// the game objects' records use them before the creation entries' own sound side is built: items
// are created, read, bound and destroyed, channel records released and marked, each recording its
// call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::core {
class LoadStream;
}

namespace tarn::characters {

using orvix::be;

inline constexpr uint32_t kStreamItemRecordSize = 248;

// A 248-byte stream item; its first byte bounds the extra records read after it.
struct StreamItemRecord {
  uint8_t extra_bound;
  uint8_t padding1[3];
  be<uint32_t> bound_id;  // the id it was bound to
  uint8_t rest[240];
};
static_assert(offsetof(StreamItemRecord, bound_id) == 4 && sizeof(StreamItemRecord) == kStreamItemRecordSize);

// The 44-byte items are sound records (objects::SoundRecord44Create).
// A new zeroed 248-byte item whose first byte is read from the stream; 0 when the stream holds no
// byte for it.
uint32_t StreamItemRead(core::LoadStream& s);
void StreamItemBind(uint32_t item, uint32_t id);
// Frees the item; list is the list that holds it (not changed here).
void StreamItemDestroy(uint32_t item, uint32_t list);

// Sound channel records are link records (objects::RefCounted16ReleaseL, GcMarkLinkedRecord).
// Collector routine of a sub-record of a kind-19915 record (a stream item).
void GcMarkSoundSubRecord(uint32_t item);

}  // namespace tarn::characters
