// Animation sets (kind 1100) and the sequences (kind 1122) and parts (kind 1140) they list, as the
// playback side holds them: counted records from the resource registry. A set lists at most 16
// sequences; a sequence is a chain of parts, each naming the part that follows it; a part holds
// counted animation resources in its entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/objects/creation/anim_sequences.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {
class LoadStream;
}

namespace tarn::objects {

using orvix::be;

inline constexpr uint32_t kAnimSetSlots = 16;
inline constexpr uint32_t kAnimEmptyId = 0xFFFFFFFF;  // a set's id for an empty slot
inline constexpr uint16_t kAnimSetNoValue = 0xFFFF;

struct AnimSet {
  be<uint16_t> count;
  be<uint16_t> value;
  uint8_t sequence_count;
  uint8_t bytes5[3];  // never initialised
  be<uint32_t> sequences[kAnimSetSlots];  // AnimSequence, 0 for an empty slot
};
static_assert(offsetof(AnimSet, sequence_count) == 4 && offsetof(AnimSet, sequences) == 8);
static_assert(sizeof(AnimSet) == 72);

// Followed by part_count part pointers (0 allowed).
struct AnimSequence {
  be<uint16_t> count;
  be<uint16_t> base_index;  // of its first part
  uint8_t part_count;
  uint8_t default_part;  // of the parts, the one played when the owner is reset
  uint8_t bytes6[10];
};
static_assert(offsetof(AnimSequence, part_count) == 4 && offsetof(AnimSequence, default_part) == 5);
static_assert(sizeof(AnimSequence) == 16);

inline constexpr uint8_t kAnimNoNextPart = 0xFF;

// Followed by entry_count AnimPartEntry records (the steps of the part's clip chain).
struct AnimSequencePart {
  be<uint16_t> count;
  be<uint16_t> length;  // along the steps' chain; kAnimEndlessLength endless, 0 until measured
  uint8_t entry_count;
  uint8_t next;  // relative to the sequence's base index; kAnimNoNextPart for none
  uint8_t flags;  // kAnimPartActive: the sections it belongs to are loaded, its clips held
  uint8_t byte7;
  be<uint32_t> section_mask[2];  // sections 0 to 31, 32 to 63
};
static_assert(offsetof(AnimSequencePart, entry_count) == 4 && offsetof(AnimSequencePart, next) == 5);
static_assert(offsetof(AnimSequencePart, flags) == 6 && offsetof(AnimSequencePart, section_mask) == 8);
static_assert(sizeof(AnimSequencePart) == 16);

inline constexpr uint8_t kAnimPartActive = 0x2;
inline constexpr uint16_t kAnimEndlessLength = 65000;
inline constexpr uint8_t kAnimStepChainEnd = 255;

struct AnimPartEntry {
  uint8_t repeat;  // 0 makes the part endless
  uint8_t frames_per_second;  // carried, not read by the loader
  uint8_t next_step;  // kAnimStepChainEnd ends the chain
  uint8_t byte3;
  be<uint32_t> clip_id;
  be<uint32_t> resource;  // counted animation resource (a clip) while active, or 0
};
static_assert(offsetof(AnimPartEntry, next_step) == 2 && offsetof(AnimPartEntry, clip_id) == 4);
static_assert(offsetof(AnimPartEntry, resource) == 8 && sizeof(AnimPartEntry) == 12);

inline uint32_t AnimSequencePartSlot(uint32_t seq, uint32_t i) {
  return seq + uint32_t(sizeof(AnimSequence)) + 4 * i;
}
inline uint32_t AnimPartEntryAt(uint32_t part, uint32_t j) {
  return part + uint32_t(sizeof(AnimSequencePart)) + uint32_t(sizeof(AnimPartEntry)) * j;
}

// An empty set (count 0, value kAnimSetNoValue); 0 when the heap has no room.
uint32_t AnimSetCreate();
// The loader of kind 1100: a u8 sequence count, a u16 value and a skipped byte, then one id each
// on the id cursor, acquired into the set's slots. Past 16 the ids are read and skipped.
uint32_t AnimSetLoad(uint32_t node, uint32_t ignored);
// The same from the load stream s, which the caller commits.
uint32_t AnimSetRead(core::LoadStream& s);
void AnimSetRefresh(uint32_t set);
// 1 when seq was added (one more reference), 0 when the set held it already or is full.
uint32_t AnimSetAddSequence(uint32_t set, uint32_t seq);
void GcMarkAnimSet(uint32_t set);
// The counted release of a set: at the last reference its sequences are released, it leaves the
// object registry and is freed.
void RefCounted16ReleaseN(uint32_t set);
// The counted release of a sequence: above 0 it is refreshed without an owner; at 0 its parts lose
// a reference each (the last one unregisters a part, releases its resources and frees it), and
// the sequence leaves the registry and is freed.
void RefCounted16ReleaseF(uint32_t seq);
// The completion of a link record's fourth reference (a deferred call): one more reference on the
// record it names.
void AnimSequenceAddRefOnLoad(uint32_t rec);
// The collector's mark of a sequence, its parts and their resources.
void GcMarkAnimSequence(uint32_t seq);

}  // namespace tarn::objects
