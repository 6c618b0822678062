// The area records' link steps that the world's area pass runs for the objects linked to an area
// record, and the switch of an area record's active byte. The area records are not built yet: the
// steps are least forms that record their calls (game/core/least_form_calls.h) and change nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/areas/area_agent.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// The head of an area record (the record an object of type bits 0x40000 and 0x100 names through
// its extension's area_side word) as the world reads it when the object leaves.
struct AreaRecordHead {
  orvix::be<uint32_t> object;  // 0 while no object is linked
  uint8_t active;
};
static_assert(offsetof(AreaRecordHead, active) == 4);

// link: the object's own link word (its area record); mode 1 before the area steps of the
// frame's other objects, 0 after them.
void AreaLinkUpdate(uint32_t link, uint32_t object, uint32_t mode);
void AreaLinkRemove(uint32_t link, uint32_t object);

// Sets the area record's active byte; a change would also update the records of the objects listed
// in the area, which come with the area records (the call is recorded). An equal value changes
// nothing.
void TableRecordSetActive(uint32_t record, uint32_t object, uint8_t active, uint32_t zero_a, uint32_t zero_b);

}  // namespace tarn::areas
