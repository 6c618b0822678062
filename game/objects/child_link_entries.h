// The entries of kind 0x044C: a record whose child words are each linked as a 0x0462 entry held
// by it. Its load handler belongs to the object services, which are not built yet (the call is
// recorded, the first logged, no object made); its link handler links the children.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

inline constexpr uint16_t kChildLinkEntryKind = 0x044C;

struct ChildLinkEntry {
  be<uint32_t> word0;
  uint8_t child_count;
  uint8_t unknown5[3];
  be<uint32_t> children[1];  // child_count of them; 0 for none
};
static_assert(offsetof(ChildLinkEntry, child_count) == 4 && offsetof(ChildLinkEntry, children) == 8);

uint32_t EntryLoad044C(uint32_t element, uint32_t argument);
// EntryLink0462(child, object) for every non-zero child word of object; nothing for object 0.
void EntryLink044C(uint32_t object, uint32_t user);

}  // namespace tarn::objects
