// The counted link record that ties a game object, a sound-side object or both to its holder, and
// the counted area-side record of the area code: their releases and the link record's collector
// routine. Their holders call them directly.
//
// A release from count 0 wraps the count to 0xFFFF and frees nothing, as the game does: the record
// then lives on. That is a caller's double release; it is logged once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/vectors.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

struct LinkRecordKind {
  static constexpr uint8_t kGameObject = 3;
  static constexpr uint8_t kSoundSide = 4;
  static constexpr uint8_t kObjectAndParameters = 5;
};

// Registered in the object directory under its own address.
struct LinkRecord {
  be<uint16_t> count;
  uint8_t unused2[2];
  be<uint32_t> owned_block;  // a game-heap block of the record's, or 0
  uint8_t unused8;
  uint8_t kind;  // LinkRecordKind; other values have no kind-specific part
  uint8_t unused10[6];
  be<uint32_t> sound_side;    // kind 4: RefCounted16ReleaseB's
  be<uint32_t> borrowed_object;  // kind 3: not released here
  be<uint32_t> object;        // kind 5: released with GameObjectRelease
  be<uint32_t> parameters;    // kind 5: RefCounted16ReleaseD's
};
static_assert(offsetof(LinkRecord, owned_block) == 4 && offsetof(LinkRecord, kind) == 9);
static_assert(offsetof(LinkRecord, sound_side) == 16 && offsetof(LinkRecord, borrowed_object) == 20);
static_assert(offsetof(LinkRecord, object) == 24 && offsetof(LinkRecord, parameters) == 28);
static_assert(sizeof(LinkRecord) == 32);

struct CountedAreaRecord {
  be<uint16_t> count;
  uint8_t unused2[2];
  be<uint32_t> block;
  uint8_t unused8[8];
  be<uint32_t> first_owned;  // non-zero: first_block is the record's
  be<uint32_t> first_block;
  be<uint32_t> second_owned;  // non-zero: second_block is the record's
  be<uint32_t> second_block;
  uint8_t unused32[68];
  core::U32Vector words;
};
static_assert(offsetof(CountedAreaRecord, block) == 4 && offsetof(CountedAreaRecord, first_owned) == 16);
static_assert(offsetof(CountedAreaRecord, first_block) == 20 && offsetof(CountedAreaRecord, second_owned) == 24);
static_assert(offsetof(CountedAreaRecord, second_block) == 28 && offsetof(CountedAreaRecord, words) == 100);
static_assert(sizeof(CountedAreaRecord) == 112);

// Drops one reference; the last releases what the kind holds (a kind-3 object is only let go),
// frees the owned block, unregisters the record and frees it.
void RefCounted16ReleaseL(uint32_t record);
// The collector's routine: the record once, its owned block relocated, the kind's fields
// relocated and handed to their own marks.
void GcMarkLinkedRecord(uint32_t record);
// Drops one reference; the last frees the owned blocks and the vector's storage, then the record.
void CountedAreaRecordRelease(uint32_t record);

}  // namespace tarn::objects
