// A bank node's in-memory form (the manager's node; other name: SoundNode of the node maker) as
// far as its copies, its item relocation and the playback code's small queries use it, and those
// routines. Offsets in a node record are offsets into the bank's blob; a record whose item list
// would leave the blob is refused, and nothing of it is relocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundNodeWords = 27;
inline constexpr uint32_t kSoundNodeRecordWords = 28;  // the 112-byte file record
inline constexpr uint32_t kSoundNodeOutsideBlobCategory = 29;
// A type-6 record's offset of its data into the sample data (the bank's block of its kind).
inline constexpr uint32_t kSoundNodeDataOffsetWord = 5;

// Words are numbered from 1 as the bank format numbers them: word(1) is the id, word(2) the type.
struct SoundBankNode {
  be<uint32_t> words[kSoundNodeWords];
  be<uint32_t>& word(uint32_t n) { return words[n - 1]; }
  uint32_t word(uint32_t n) const { return words[n - 1]; }
};
static_assert(sizeof(SoundBankNode) == 108);

struct SoundBankNodeRecord {
  be<uint32_t> words[kSoundNodeRecordWords];
  uint32_t word(uint32_t n) const { return words[n - 1]; }
};
static_assert(sizeof(SoundBankNodeRecord) == 112);

// A type-6 node's slot in the blob.
struct SoundNodeSlot {
  be<uint32_t> words0_4[2];
  be<uint32_t> channel;  // +8
  be<uint32_t> words12_20[3];
  be<uint32_t> marked;      // +24, non-zero = marked
  be<uint32_t> model_flag;  // +28
  be<uint32_t> distance_model[4];
};
static_assert(offsetof(SoundNodeSlot, channel) == 8 && offsetof(SoundNodeSlot, marked) == 24);
static_assert(sizeof(SoundNodeSlot) == 48);

// The blob a record's offsets point into: its address and its size in bytes.
struct SoundBlob {
  uint32_t base;
  uint32_t size;
};

// True when count items of item_size bytes from offset lie inside the blob (no wrap).
bool SoundBlobHolds(const SoundBlob& blob, uint32_t offset, uint32_t count, uint32_t item_size);

// Under lock B. Types 1 and 6: the item list's address and count into the node, each item's
// first word relocated. False (category 29, node list 0) for a list outside the blob or when lock
// B cannot be taken; other types are left alone (true).
bool SoundNodeRelocateItems(uint32_t record, uint32_t node, const SoundBlob& blob);
// Under lock B; 1, or 0 when the lock cannot be taken or (type 9) its items leave the blob.
uint32_t SoundNodeType8Copy(uint32_t record, uint32_t node);
uint32_t SoundNodeType9Copy(uint32_t record, uint32_t node, const SoundBlob& blob);
// Under lock B: a type-6 node from its record, its sample data at sample_base or (placed) in the
// blob. 1, or 0 (category 29) when its items or its slot table leave the blob or the lock cannot
// be taken.
uint32_t SoundNodeType6Copy(uint32_t record, uint32_t node, uint32_t sample_base, const SoundBlob& blob);
// The field copy of a type-6 node without the lock, the item list and the slot table.
void SoundNodeType6CopyFields(uint32_t record, uint32_t node, uint32_t sample_base, const SoundBlob& blob);

// The queries; callers hold lock B where the Parts say so.
uint32_t SoundNodeHasVoicePart(uint32_t node);
uint32_t SoundNodeVoiceRecord(uint32_t node);
uint32_t SoundNodeHasTimeline(uint32_t ignored, uint32_t node);
uint32_t SoundNodeKindFlag(uint32_t node);
uint32_t SoundNodeAnySlotMarked(uint32_t node);
uint32_t SoundNodeType6Value(uint32_t node);
// payload is the address of word 6 of a type-6 node: 1 when the device takes voices, the request
// asks for no whole-voice parameters, the node's word 8 is set and the slot is a marked mono one.
uint32_t SoundNodeSlotPlayable(uint32_t payload, uint32_t params, uint32_t slot);

}  // namespace tarn::sound
