/*
 * Removes entries from world lists in two stages: TaggedListRemove only marks a slot, and
 * TaggedListCompact later closes the gaps a slice at a time. Between slices the list header
 * carries the read and write indexes, with write at or below read. The count shrinks only when a
 * slice reaches the end, so until then walkers have to skip tagged slots.
 */
#include "game/characters/world_object_lists.h"

#include <algorithm>

#include "game/app/grow_vector.h"
#include "game/app/world_list_entries.h"
#include "game/core/guest_ref.h"
#include "game/core/guest_view.h"

namespace tarn::characters {

using app::kWorldListTag;
using app::WorldListRecord;
using core::GuestRef;
using orvix::be;

namespace {

constexpr uint32_t kPercentWhole = 100;

// One slice's reads from read to end over entries of type Entry (its first word the object);
// the write index after it.
template <typename Entry>
uint32_t SliceMove(uint32_t data, uint32_t read, uint32_t end, uint32_t write, uint32_t index_field) {
  const core::GuestView guest;
  for (; read < end; ++read) {
    const uint32_t at = data + read * uint32_t(sizeof(Entry));
    be<uint32_t>& first = guest.At<be<uint32_t>>(at);
    const uint32_t object = first;
    // Only read advances here, which opens the gap that later kept entries move into.
    if (object & kWorldListTag) continue;
    if (read != write) {
      guest.At<Entry>(data + write * uint32_t(sizeof(Entry))) = guest.At<Entry>(at);
      if (object != 0) guest.At<be<uint16_t>>(object + index_field) = uint16_t(write);
      // For A, a tagged slot and C, C moves from slot 2 to slot 1 and its object learns index 1.
      // Tagging slot 2 keeps a walk between slices from meeting C twice.
      first = object | kWorldListTag;
    }
    ++write;
  }
  return write;
}

}  // namespace

// The extra entry lets a slice advance even when the window rounds to 0. With 250 entries at 10
// percent the window is 25, so a slice from 0 ends at 26.
uint32_t TaggedListSliceEnd(uint32_t read, uint32_t count, uint32_t percent) {
  const uint64_t window = uint64_t(count) * percent / kPercentWhole;
  return uint32_t(std::min<uint64_t>(uint64_t(read) + window + 1, count));
}

void TaggedListRemove(uint32_t list, uint32_t index, uint32_t entry_size) {
  WorldListRecord& l = GuestRef<WorldListRecord>(list);
  // The running cycle has already passed this slot and will not drop it, so the tag is carried
  // over to the next cycle.
  if (index < l.sweep_write) l.tagged_below_write = l.tagged_below_write + 1;
  if (l.data == 0) return;
  be<uint32_t>& first = GuestRef<be<uint32_t>>(l.data + index * entry_size);
  first = first | kWorldListTag;
  l.tagged_count = l.tagged_count + 1;
}

void TaggedListCompact(uint32_t list, uint32_t entry_size, uint32_t index_field, uint32_t percent) {
  if (entry_size != app::kWordEntry && entry_size != app::kPairEntry) {
    ORVIX_LOG_ERROR(app::WorldLog(), "list {:#010x}: no compaction of {}-byte entries", list, entry_size);
    return;
  }
  WorldListRecord& l = GuestRef<WorldListRecord>(list);
  const uint32_t count = app::WorldListReadableCount(list);
  uint32_t read = l.sweep_read;
  uint32_t write = l.sweep_write;
  // A cycle never reads past the count nor writes past where it read; a header that says
  // otherwise is damaged, and the slice keeps to what the list holds.
  if (read > count || write > read) {
    ORVIX_LOG_WARN(app::WorldLog(), "list {:#010x}: read index {} and write index {} do not fit {} entries", list,
                   read, write, count);
    read = std::min(read, count);
    write = std::min(write, read);
  }
  // With read at the count, as in an empty list, nothing is moved and the cycle simply closes.
  const uint32_t end = TaggedListSliceEnd(read, count, percent);
  write = entry_size == app::kWordEntry ? SliceMove<be<uint32_t>>(l.data, read, end, write, index_field)
                                        : SliceMove<app::WorldListPair>(l.data, read, end, write, index_field);
  TaggedListSliceFinish(l, std::max(read, end), write, end == count);
}

void TaggedListSliceFinish(app::WorldListRecord& l, uint32_t read, uint32_t write, bool cycle_done) {
  if (cycle_done) {
    // Slots from write onwards fall outside the new count along with their tags, so only those
    // tagged below write are still in the list.
    l.tagged_count = l.tagged_below_write;
    l.tagged_below_write = 0;
    l.count = write;
    l.sweep_read = 0;
    l.sweep_write = 0;
    return;
  }
  l.sweep_read = read;
  l.sweep_write = write;
}

}  // namespace tarn::characters
