// An area object: a game object whose owner link (objects::GetOwnerLink) is its TableRecord. The
// fields below are the ones that only area objects carry, over the same 64 bytes as
// objects::GameObject; the shared ones sit where GameObject has them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/objects/game_object.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

struct AreaObject {
  orvix::be<uint16_t> count;
  uint8_t bytes2[9];
  uint8_t link_flags;  // GameObject::flags11
  uint8_t bytes12[12];
  orvix::be<uint32_t> owner;     // the TableRecord
  uint8_t bytes28[4];
  orvix::be<uint32_t> children;  // AreaChildLink addresses
  orvix::be<uint16_t> query_mask;  // the query kinds the area answers to
  orvix::be<uint16_t> child_count;
  uint8_t bytes40[24];
};
static_assert(offsetof(AreaObject, link_flags) == offsetof(objects::GameObject, flags11));
static_assert(offsetof(AreaObject, owner) == offsetof(objects::GameObject, owner));
static_assert(offsetof(AreaObject, children) == 32 && offsetof(AreaObject, query_mask) == 36 &&
              offsetof(AreaObject, child_count) == 38);
static_assert(sizeof(AreaObject) == sizeof(objects::GameObject));

// AreaObject::link_flags.
struct AreaLinkBits {
  static constexpr uint8_t kLinked = 0x02;    // the owner link is the object's area record
  static constexpr uint8_t kExcluded = 0x04;  // left out of the area queries
};

struct AreaChildLink {
  orvix::be<uint32_t> words[2];
  orvix::be<uint32_t> object;  // the area's child object, whose box and position stand for the area
};
static_assert(offsetof(AreaChildLink, object) == 8);

// The child object of the area object's first child link; 0 when it has no children, the first
// link is 0 or holds no object.
uint32_t AreaObjectChild(uint32_t area_object);
// The child's bounds record (its world box first), or 0 without a child or bounds.
uint32_t AreaObjectChildBox(uint32_t area_object);

}  // namespace tarn::areas
