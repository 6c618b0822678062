/*
 * Grows, shrinks and fills arrays of items that each carry a tree map inside them. A map refers to
 * its own header by address, so items moved as bytes must be rehomed before their maps are used
 * again. Resize builds the new copies first and touches the old items only once those exist, which
 * lets a failure leave the array unchanged.
 */
#include "game/sound/core/sound_item_array.h"

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_array_ops.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kItemBytes = sizeof(SoundItem);

uint32_t MapHeader(uint32_t item) { return item + uint32_t(offsetof(SoundItem, map)); }

// An item whose bytes were moved: its map's self-references name its new header.
void Rehome(uint32_t item) {
  const uint32_t header = MapHeader(item);
  SoundTreeHeader& h = GuestRef<SoundTreeHeader>(header);
  // An empty map's ends point at its header, while a filled one's point at nodes, which stay where
  // they are; there only the root's parent names the header.
  if (h.root == 0) {
    h.leftmost = header;
    h.rightmost = header;
  } else {
    GuestRef<SoundTreeNode>(h.root).parent = header;
  }
}

void InitEmpty(uint32_t item) {
  SoundItem& i = GuestRef<SoundItem>(item);
  i.flag = 0;
  i.class_table = kSoundByteMapClass;
  SoundTreeHeaderInit(MapHeader(item));
}

}  // namespace

bool SoundObjectItemCopy(uint32_t destination, uint32_t source) {
  // The assignment frees the destination's old tree first, so raw storage needs a valid empty
  // header before it.
  InitEmpty(destination);
  GuestRef<SoundItem>(destination).flag = GuestRef<SoundItem>(source).flag;
  return SoundByteMapAssign(MapHeader(destination), MapHeader(source));
}

bool SoundItemArrayReserve(uint32_t array, uint32_t wanted, uint32_t keep, uint8_t exact) {
  const SoundDynArray& a = GuestRef<SoundDynArray>(array);
  // Taken before the call, which may replace the storage; comparing addresses afterwards shows
  // whether the front items moved.
  const uint32_t before = a.data;
  const uint32_t count = a.count;
  if (!SoundArrayMakeGapSized(array, wanted, keep, exact, kItemBytes, SoundCapacityRule::kRecordWanted)) {
    return false;
  }
  // The items were moved bytewise: those in new places take their maps along.
  if (a.data != before) {
    for (uint32_t i = 0; i < keep; ++i) Rehome(a.data + i * kItemBytes);
  }
  if (keep != count) {
    // With 5 items, keep 2 and wanted 8, items 2 to 4 now lie at 5 to 7: for j = 2 the place is 8
    // - (5 - 2) = 5.
    for (uint32_t j = keep; j < count; ++j) Rehome(a.data + (wanted - (count - j)) * kItemBytes);
  }
  return true;
}

void SoundItemArrayEraseTail(uint32_t array, uint32_t position) {
  const SoundDynArray& a = GuestRef<SoundDynArray>(array);
  for (uint32_t i = position; i < a.count; ++i) SoundItemDestroy(a.data + i * kItemBytes);
}

bool SoundItemArrayResize(uint32_t array, uint32_t n, uint32_t prototype) {
  SoundDynArray& a = GuestRef<SoundDynArray>(array);
  const uint32_t count = a.count;
  if (count == n) return true;
  if (count > n) {
    SoundItemArrayEraseTail(array, n);
    // Storage and capacity stay, so a later growth within the capacity needs no new block.
    a.count = n;
    return true;
  }
  // The new items are made first, in the storage they will live in; the old items move only once
  // every copy exists.
  const bool grows = a.capacity < n || a.data == 0;
  const uint32_t storage = grows ? SoundArrayNewCounted(n, kItemBytes) : uint32_t(a.data);
  if (storage == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound items {:08X}: no room for {} items; it keeps {}", array, n, count);
    return false;
  }
  // The old block is still untouched here, so the prototype may be an item of this same array.
  for (uint32_t i = count; i < n; ++i) {
    if (SoundObjectItemCopy(storage + i * kItemBytes, prototype)) continue;
    // Includes item i, which the failed copy left as a valid empty item.
    for (uint32_t j = count; j <= i; ++j) SoundItemDestroy(storage + j * kItemBytes);
    if (grows) SoundHeapFree(storage - 4);
    ORVIX_LOG_ERROR(orvix::log::core(), "sound items {:08X}: no room for {} copies; it keeps {} items", array,
                    n - count, count);
    return false;
  }
  if (grows) {
    if (a.data != 0) {
      orvix::console::GuestMemmove(storage, a.data, count * kItemBytes);
      for (uint32_t k = 0; k < count; ++k) Rehome(storage + k * kItemBytes);
      // The old items are not destroyed, because their nodes now belong to the moved ones. The
      // heap block starts 4 bytes before the first item.
      SoundHeapFree(a.data - 4);
    }
    a.data = storage;
    a.capacity = n;
  }
  a.count = n;
  return true;
}

}  // namespace tarn::sound
