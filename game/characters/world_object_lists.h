// The two ways every world list changes without shifting other entries: an entry is tagged as
// removed (bit 0 of its first word), and a compaction slice moves the kept entries down, telling
// each moved object its new index. One slice reads a percentage of the list, so that a long list
// is compacted over several frames; a cycle runs from read index 0 to the end, and an entry tagged
// behind the write index during a cycle is counted, and compacted away, only in the next one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/app/world_record.h"
#include "game/objects/game_object.h"

namespace tarn::characters {

// The u16 field in which an object keeps its entry index in one list group's lists: the first
// group's (the activity set) is followed by the second's (the view set).
inline constexpr uint32_t kFirstGroupIndexField = offsetof(objects::GameObject, activity_index);
inline constexpr uint32_t kSecondGroupIndexField = offsetof(objects::GameObject, view_index);
static_assert(kSecondGroupIndexField == kFirstGroupIndexField + 2);

// Each group: three pointer lists, two words of the owner, a pair list and a pointer list; the
// second group stands directly before the 19 per-kind lists.
static_assert(offsetof(app::WorldRecord, active_list) ==
              offsetof(app::WorldRecord, activity_bands) + 3 * sizeof(app::WorldListRecord) + 8);
static_assert(offsetof(app::WorldRecord, shown_list) ==
              offsetof(app::WorldRecord, view_bands) + 3 * sizeof(app::WorldListRecord) + 8);
static_assert(offsetof(app::WorldRecord, kind_lists) ==
              offsetof(app::WorldRecord, hidden_list) + sizeof(app::WorldListRecord));

// Tags entry index out: counted behind the write index when it lies below it, and tagged (with
// the tagged count raised) when the list has storage.
void TaggedListRemove(uint32_t list, uint32_t index, uint32_t entry_size);

// The index after the last entry a slice from read reads: min(read + window + 1, count), with
// window = count x percent / 100 taken in 64 bits (in 32 it wraps from 42,949,673 entries at 100).
uint32_t TaggedListSliceEnd(uint32_t read, uint32_t count, uint32_t percent);

// Stores where a slice stopped; the slice that read the last entry ends the cycle: the count
// becomes the kept entries, the tags seen behind the write index the tagged count, and both
// indexes start over.
void TaggedListSliceFinish(app::WorldListRecord& l, uint32_t read, uint32_t write, bool cycle_done);

// One compaction slice over the entries from the read index: window = count x percent / 100, and
// the slice reads at most window + 1 entries. Tagged entries are skipped; a kept entry that is not
// at the write index is copied there, its object's u16 at index_field learns the new index, and
// the old slot is tagged. At the end of the list the cycle closes: the count becomes the write
// index, the tagged count the tagged-behind count, and the three cycle words start over. Holes
// (zero words) are kept like objects, but name no object to tell. Entry sizes other than 4 and 8
// are refused (logged).
void TaggedListCompact(uint32_t list, uint32_t entry_size, uint32_t index_field, uint32_t percent);

}  // namespace tarn::characters
