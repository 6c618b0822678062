// An area object: a counted record (objects::CountedRecord40) that owns its area record
// (TableRecord), its owner link (objects::GetOwnerLink). The fields below are the ones the area
// code reads, named as it names them, over the same 40 bytes: its entries are the child links
// and its mask the query kinds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/objects/counted_record40.h"
#include "game/objects/object_area.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

struct AreaObject {
  orvix::be<uint16_t> count;
  uint8_t link_flags;  // objects::CountedRecord40::flags
  uint8_t bytes3[5];
  orvix::be<uint32_t> children;  // AreaChildLink addresses (the record's entries)
  orvix::be<uint16_t> child_capacity;
  orvix::be<uint16_t> child_count;
  uint8_t bytes16[8];
  orvix::be<uint32_t> owner;  // the TableRecord
  uint8_t bytes28[8];
  orvix::be<uint16_t> query_mask;  // the query kinds the area answers to
  uint8_t bytes38[2];
};
static_assert(offsetof(AreaObject, link_flags) == offsetof(objects::CountedRecord40, flags));
static_assert(offsetof(AreaObject, children) == offsetof(objects::CountedRecord40, edges) &&
              offsetof(AreaObject, child_count) == offsetof(objects::CountedRecord40, edges) + 6);
static_assert(offsetof(AreaObject, owner) == offsetof(objects::CountedRecord40, area_link));
static_assert(offsetof(AreaObject, query_mask) == offsetof(objects::CountedRecord40, mask));
static_assert(sizeof(AreaObject) == sizeof(objects::CountedRecord40));

// AreaObject::link_flags. An area object owns its area; one that borrows an enclosing record's
// area (objects::RecordFlagBits' shared area) stands inside that area and is not one itself.
struct AreaLinkBits {
  static constexpr uint8_t kLinked = objects::ObjectLinkBits::kOwnLink;       // owns its area record
  static constexpr uint8_t kExcluded = objects::ObjectLinkBits::kOwnersLink;  // borrows: left out of the queries
};

// The record's entry (objects::CountedRecord40Entry).
struct AreaChildLink {
  orvix::be<uint32_t> words[2];
  orvix::be<uint32_t> object;  // the area's child object, whose box and position stand for the area
};
static_assert(offsetof(AreaChildLink, object) == offsetof(objects::CountedRecord40Entry, object));

// The child object of the area object's first child link; 0 when it has no children, the first
// link is 0 or holds no object.
uint32_t AreaObjectChild(uint32_t area_object);
// The child's bounds record (its world box first), or 0 without a child or bounds.
uint32_t AreaObjectChildBox(uint32_t area_object);

}  // namespace tarn::areas
