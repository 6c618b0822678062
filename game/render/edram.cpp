#include "game/render/edram.h"

#include <cstddef>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/render/device_record.h"
#include "game/render/gpu_resource.h"

namespace tarn::render {

namespace {

core::ShortArray& FreeList(uint32_t record) { return core::GuestRef<DeviceRecord>(record).edram_free; }
core::ShortArray& SharedList(uint32_t record) { return core::GuestRef<DeviceRecord>(record).edram_shared; }

orvix::be<uint32_t>& EntryWord(const core::ShortArray& list, uint32_t i) {
  return core::GuestRef<orvix::be<uint32_t>>(list.data + i * sizeof(uint32_t));
}
EdramRangeEntry Entry(const core::ShortArray& list, uint32_t i) { return {EntryWord(list, i)}; }
void SetEntry(const core::ShortArray& list, uint32_t i, EdramRangeEntry e) { EntryWord(list, i) = e.word; }

// The lists are unordered: the last entry fills the hole.
void RemoveEntry(core::ShortArray& list, uint32_t i) {
  const uint32_t last = list.count - 1u;
  if (i != last) SetEntry(list, i, Entry(list, last));
  list.count = uint16_t(last);
}

void FreeListGiveBack(uint32_t record, uint32_t base, uint32_t count) {
  if (EdramRangeFree(record, base, count) != 0) return;
  const uint32_t list = record + offsetof(DeviceRecord, edram_free);
  if (!core::ShortArrayPushWord(list, EdramRangeEntry::Make(base, count, 0).word)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "EdramRelease: no room to free tiles {} to {}", base, base + count);
  }
}

}  // namespace

void EdramListsReset(uint32_t record) {
  FreeList(record).count = 0;
  SharedList(record).count = 0;
  FreeListGiveBack(record, 0, kEdramTileCount);
}

uint32_t EdramRangeFree(uint32_t record, uint32_t base, uint32_t count) {
  const core::ShortArray& list = FreeList(record);
  for (uint32_t i = 0; i < list.count; ++i) {
    const EdramRangeEntry e = Entry(list, i);
    // Only the first neighbour grows: growing two would hand the same tiles out twice.
    if (e.end() == base) {
      SetEntry(list, i, EdramRangeEntry::Make(e.base(), e.count() + count, e.users()));
      return 1;
    }
    if (e.base() == base + count) {
      SetEntry(list, i, EdramRangeEntry::Make(base, e.count() + count, e.users()));
      return 1;
    }
  }
  return 0;
}

void EdramRelease(uint32_t record, uint32_t base, uint32_t count, uint8_t shared) {
  if (shared == 0) {
    FreeListGiveBack(record, base, count);
    return;
  }
  core::ShortArray& list = SharedList(record);
  for (uint32_t i = 0; i < list.count; ++i) {
    const EdramRangeEntry e = Entry(list, i);
    if (e.base() != base) continue;
    const uint32_t users = (e.users() - 1) & EdramRangeEntry::kUserMask;
    if (users != 0) {
      SetEntry(list, i, EdramRangeEntry::Make(e.base(), e.count(), users));
      return;
    }
    RemoveEntry(list, i);
    FreeListGiveBack(record, e.base(), e.count());
    return;
  }
  ORVIX_LOG_WARN(core::CoreLog(), "EdramRelease: no shared range at tile {}", base);
}

}  // namespace tarn::render
