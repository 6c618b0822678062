#include "game/render/edram.h"

#include <cstddef>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/render/device_record.h"
#include "game/render/gpu_resource.h"
#include "game/render/pixel_formats.h"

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

// A released shared range leaves the others in their order.
void RemoveEntryKeepingOrder(core::ShortArray& list, uint32_t i) {
  for (uint32_t j = i + 1; j < list.count; ++j) SetEntry(list, j - 1, Entry(list, j));
  list.count = uint16_t(list.count - 1u);
}

void FreeListGiveBack(uint32_t record, uint32_t base, uint32_t count) {
  if (EdramRangeFree(record, base, count) != 0) return;
  const uint32_t list = record + offsetof(DeviceRecord, edram_free);
  if (!core::ShortArrayPushWord(list, EdramRangeEntry::Make(base, count, 0).word)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "EdramRelease: no room to free tiles {} to {}", base, base + count);
  }
}

// Formats whose pixels take 8 bytes in EDRAM (the code's low six bits).
bool IsWideEdramFormat(uint32_t code) {
  const uint32_t f = code & 0x3F;
  return f == 21 || f == 26 || f == 32 || f == 37;
}

EdramRangeEntry WithUser(EdramRangeEntry e) {
  return EdramRangeEntry::Make(e.base(), e.count(), e.users() + 1);  // 7 bits: 127 wraps to 0
}

bool AllocShared(const core::ShortArray& shared, uint32_t g, uint32_t region_base, uint32_t region_offset,
                 uint32_t& base) {
  for (uint32_t i = 0; i < shared.count; ++i) {
    const EdramRangeEntry e = Entry(shared, i);
    if (e.count() < g) continue;
    const uint32_t w = e.base() == region_base ? e.base() + region_offset : e.base();
    // Only the first range that is long enough is tried.
    if (w + g > e.end()) return false;
    SetEntry(shared, i, WithUser(e));
    base = w;
    return true;
  }
  return false;
}

// Adds a user to the shared range that ends at tile end and grows it by g; false when none does.
bool GrowSharedEndingAt(const core::ShortArray& shared, uint32_t end, uint32_t g) {
  for (uint32_t i = 0; i < shared.count; ++i) {
    const EdramRangeEntry e = Entry(shared, i);
    if (e.end() != end) continue;
    SetEntry(shared, i, EdramRangeEntry::Make(e.base(), e.count() + g, e.users() + 1));
    return true;
  }
  return false;
}

// Takes g tiles from the front of free entry i (a shared request adds them to the shared range
// ending there, or as a new one).
bool TakeFree(uint32_t record, uint32_t i, uint32_t g, uint8_t shared) {
  core::ShortArray& list = FreeList(record);
  const EdramRangeEntry f = Entry(list, i);
  if (shared == 1 && !GrowSharedEndingAt(SharedList(record), f.base(), g)) {
    const uint32_t shared_list = record + offsetof(DeviceRecord, edram_shared);
    if (!core::ShortArrayPushWord(shared_list, EdramRangeEntry::Make(f.base(), g, 1).word)) {
      ORVIX_LOG_ERROR(core::CoreLog(), "EdramAlloc: no room for a shared range");
      return false;
    }
  }
  if (f.count() == g) {
    RemoveEntry(list, i);
  } else {
    SetEntry(list, i, EdramRangeEntry::Make(f.base() + g, f.count() - g, 0));
  }
  return true;
}

// Lengthens to g tiles a shared range that the short free entry i follows; false when none can be.
bool ExtendShared(uint32_t record, uint32_t i, uint32_t g, uint32_t region_base, uint32_t region_offset,
                  uint32_t& base) {
  const core::ShortArray& list = FreeList(record);
  const core::ShortArray& shared = SharedList(record);
  const EdramRangeEntry f = Entry(list, i);
  for (uint32_t j = 0; j < shared.count; ++j) {
    const EdramRangeEntry e = Entry(shared, j);
    if (e.end() != f.base() || e.count() + f.count() < g) continue;
    if (e.base() == region_base && region_offset >= e.count()) continue;
    // A range already g long keeps its length: shortening it would free tiles its users hold.
    const uint32_t grow = e.count() < g ? g - e.count() : 0;
    SetEntry(shared, j, EdramRangeEntry::Make(e.base(), e.count() + grow, e.users() + 1));
    SetEntry(list, i, EdramRangeEntry::Make(f.base() + grow, f.count() - grow, 0));
    base = e.base();
    return true;
  }
  return false;
}

// First fit over the free list.
bool AllocFree(uint32_t record, uint32_t g, uint32_t region_base, uint32_t region_offset, uint8_t shared,
               uint32_t& base) {
  const core::ShortArray& list = FreeList(record);
  for (uint32_t i = 0; i < list.count; ++i) {
    const EdramRangeEntry f = Entry(list, i);
    if (f.count() >= g) {
      base = f.base();
      return TakeFree(record, i, g, shared);
    }
    if (shared == 1 && ExtendShared(record, i, g, region_base, region_offset, base)) return true;
  }
  return false;
}

}  // namespace

uint32_t EdramTileCount(uint32_t width, uint32_t height, uint32_t code, uint32_t multisample) {
  const uint64_t w = uint16_t(width), h = uint16_t(height);
  const uint64_t columns = (w * (multisample == 2 ? 2 : 1) + kEdramTileWidth - 1) / kEdramTileWidth;
  const uint64_t rows = (h * (multisample > 0 ? 2 : 1) + kEdramTileHeight - 1) & ~uint64_t(kEdramTileHeight - 1);
  const uint64_t bytes = columns * kEdramTileWidth * rows * (IsWideEdramFormat(code) ? 8 : 4);
  return uint32_t((bytes & ~uint64_t(0x3FF)) / kEdramTileBytes);
}

uint8_t EdramAlloc(uint32_t record, uint16_t& out_base, uint16_t& out_count, uint32_t width, uint32_t height,
                   uint32_t region_base, uint32_t region_offset, uint32_t id, uint8_t shared) {
  const uint32_t multisample = core::GuestRef<DeviceRecord>(record).multisample_request;
  const uint32_t g = EdramTileCount(width, height, ToD3DFormat(id, 0), multisample);
  uint32_t base = 0;
  const bool found = g <= kEdramTileCount &&
                     ((shared == 1 && AllocShared(SharedList(record), g, region_base, region_offset, base)) ||
                      AllocFree(record, g, region_base, region_offset, shared, base));
  out_base = found ? uint16_t(base) : kNoEdramTile;
  out_count = found ? uint16_t(g) : 0;
  return found ? 1 : 0;
}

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
    // A colour surface placed after the depth tiles of its range starts inside it.
    if (base < e.base() || base >= e.end()) continue;
    const uint32_t users = (e.users() - 1) & EdramRangeEntry::kUserMask;
    if (users != 0) {
      SetEntry(list, i, EdramRangeEntry::Make(e.base(), e.count(), users));
      return;
    }
    RemoveEntryKeepingOrder(list, i);
    FreeListGiveBack(record, e.base(), e.count());
    return;
  }
  ORVIX_LOG_WARN(core::CoreLog(), "EdramRelease: no shared range at tile {}", base);
}

}  // namespace tarn::render
