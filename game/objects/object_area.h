// What the world's area pass asks of the game objects: the owner link and the object's area
// step. Its sort is the entry vector's own order, WorldObjectCompare.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/objects/counted_record40.h"
#include "game/objects/game_object.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

// What every record with an owner link starts with: a game object (its link flags are the high
// byte of its state flags) and a counted area record (its flag byte) alike.
struct OwnerLinkHead {
  orvix::be<uint16_t> count;
  uint8_t link_flags;
  uint8_t byte3;
  uint8_t bytes4[20];
  orvix::be<uint32_t> link;
};
static_assert(offsetof(OwnerLinkHead, link_flags) == offsetof(GameObject, state) &&
              offsetof(OwnerLinkHead, link_flags) == offsetof(CountedRecord40, flags));
static_assert(offsetof(OwnerLinkHead, link) == offsetof(GameObject, owner) &&
              offsetof(OwnerLinkHead, link) == offsetof(CountedRecord40, area_link));

// OwnerLinkHead::link_flags: which link GetOwnerLink answers with.
struct ObjectLinkBits {
  static constexpr uint8_t kOwnLink = 0x02;     // the record's own link word
  static constexpr uint8_t kOwnersLink = 0x04;  // the link word of the record its link names
};
static_assert(ObjectLinkBits::kOwnLink << 8 == ObjectStateBits::kOwnerLinkValid);

// The record's own link word with kOwnLink, else the link word of the record its link names with
// kOwnersLink (0 when it names none), else 0; 0 for no record. For an area object (a counted
// record) and its game objects the answer is an area record.
uint32_t GetOwnerLink(uint32_t record);
// GetOwnerLink of a record whose address came from outside (an object or an area object): 0
// unless its head, and the owner's head it may go through, are readable records.
uint32_t GetOwnerLinkChecked(uint32_t record);

// The object's area step with the pass's list of area-linked objects: it leaves both as they are.
void ObjectAreaStep(uint32_t object, uint32_t linked_objects, uint32_t zero);

}  // namespace tarn::objects
