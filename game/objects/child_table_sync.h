// Carrying state across from another object's child table when an object is set up again from it:
// the component sets of the fixed slots, and the small state of the linked entries and of the
// counted children. Slot i of the source table stands for slot i of the object's table, and its
// child j for the object's child j; only the slots and children that both tables have are visited.
#pragma once

#include <cstdint>

namespace tarn::objects {

// For each fixed slot whose object has a component set and whose source object has an extension
// and a component set, brings the slot object's set in line with the source object's, object
// references mapped between the two tables' slot arrays. An object without type bit 0x02000000
// (or without a table), or a null source table, is left alone without the source being read.
void ChildTableSyncComponents(uint32_t object, uint32_t source_table);

// For each fixed slot whose source object is a counted entry (kind 1) and whose two objects each
// have an entry in their own CountedRecord40, the slot object's entry takes the source entry's
// default state; each counted child takes its source child's current byte as both its current and
// its default byte. Null slots and children are skipped.
void ChildTableCopyState(uint32_t object, uint32_t source_table);

}  // namespace tarn::objects
