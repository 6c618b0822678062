// Keeping an instance's composite data (its child objects and link records, the ObjectChildTable
// under type bit 0x02000000) in step with the source object it was made from: a full rebuild only
// when the structure differs, otherwise the children are only placed again. Link elements that
// joined an old child to an object outside the instance are moved to the nearest free new child.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

// 12 bytes from the game heap: one link between two objects, held in the link list
// (CountedRecord40::links) of the records that own it. It may also be entered in the object
// registry under its own address.
struct LinkElement {
  be<uint16_t> count;
  be<uint16_t> flags;
  be<uint32_t> end_a;  // GameObject
  be<uint32_t> end_b;  // GameObject
};
static_assert(offsetof(LinkElement, flags) == 2 && offsetof(LinkElement, end_a) == 4);
static_assert(offsetof(LinkElement, end_b) == 8 && sizeof(LinkElement) == 12);

// World object link-work byte bits the rebuild sets.
struct LinkWorkBits {
  static constexpr uint8_t kElements = 0x01;  // link elements changed
  static constexpr uint8_t kRecords = 0x02;   // a record that needs world work changed
};

// An outside element only moves to a new child closer (squared distance) than this to the old one.
inline constexpr float kReattachDistanceSquaredLimit = 4.0f;

// Makes the instance's composite data follow the source's. world is the world object, or 0 when
// the instance was reached through the world's object sets; while the instance is on the world's
// new-object list, the children and records that come and go are tracked on the world's lists.
// A rebuild that cannot get its work arrays or its new data from the heap leaves the old composite
// data in place (logged).
void InstanceCompositeSync(uint32_t instance, uint32_t source, uint32_t world);

// Drops one count of a link element; the last frees it, first taking it out of the object
// registry when it is entered there.
void LinkElementRelease(uint32_t element);

}  // namespace tarn::characters
