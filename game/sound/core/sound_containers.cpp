/*
 * Binds the shared keyed-tree routines to concrete node layouts and manages arrays whose elements
 * own heap blocks. The link, insert and find steps pass a tree instance along with guest addresses
 * and hand back what the shared routine returns. The owned-block arrays keep one rule: a block
 * belongs to a single element, so copying duplicates it and clearing frees it before the storage
 * goes. Assignment builds on both, finishing the new copy before it clears the destination.
 */
#include "game/sound/core/sound_containers.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_array_ops.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kDeleteFlag = 1;

// The instances of the keyed tree (core/sound_tree_map.h) these steps name.
constexpr const SoundTreeInstance& kByteMap = kSoundItemParamMap;
constexpr const SoundTreeInstance& kIntMap = kSoundIntPtrMap;

// The element size plays no part here, so both public call forms can share it; the callee must
// know its own stride.
void CallArray(uint32_t holder, uint32_t record) {
  const uint32_t function = GuestRef<be<uint32_t>>(holder + 4);
  const SoundDynArray& a = GuestRef<SoundDynArray>(record + 4);
  if (function == 0 || a.count == 0) return;
  bridge::GuestInvoke<void>(function, uint32_t(a.count), uint32_t(a.data));
}

}  // namespace

uint32_t SoundByteMapLinkNode(uint32_t header, uint32_t child, uint32_t parent, uint32_t element) {
  return SoundTreeAttachKeyed(kByteMap, header, child, parent, element);
}
uint32_t SoundIntMapLinkNode(uint32_t header, uint32_t child, uint32_t parent, uint32_t element) {
  return SoundTreeAttachKeyed(kIntMap, header, child, parent, element);
}
uint32_t SoundWordSetLinkNode(uint32_t header, uint32_t child, uint32_t parent, uint32_t element) {
  return SoundTreeAttachKeyed(kSoundWordSet, header, child, parent, element);
}
uint32_t SoundWordMapLinkNode(uint32_t header, uint32_t child, uint32_t parent, uint32_t element) {
  return SoundTreeAttachKeyed(kSoundWordMap, header, child, parent, element);
}

uint32_t SoundByteMapInsertUnique(uint32_t result, uint32_t header, uint32_t element) {
  return SoundTreeInsertUniqueKeyed(kByteMap, result, header, element);
}
uint32_t SoundIntMapInsertUnique(uint32_t result, uint32_t header, uint32_t element) {
  return SoundTreeInsertUniqueKeyed(kIntMap, result, header, element);
}
uint32_t SoundWordSetInsertUnique(uint32_t result, uint32_t header, uint32_t element) {
  return SoundTreeInsertUniqueKeyed(kSoundWordSet, result, header, element);
}
uint32_t SoundWordMapInsertUnique(uint32_t result, uint32_t header, uint32_t element) {
  return SoundTreeInsertUniqueKeyed(kSoundWordMap, result, header, element);
}

uint32_t SoundByteMapFindOrAdd(uint32_t header, uint32_t key) {
  return SoundTreeElementAt(kByteMap, header, GuestRef<uint8_t>(key));
}

void SoundTreeIterPrev(uint32_t slot) {
  be<uint32_t>& node = GuestRef<be<uint32_t>>(slot);
  if (node == 0) ORVIX_LOG_DEBUG(orvix::log::core(), "sound tree: a null iterator stepped back");
  node = SoundTreePrev(node);
}

void SoundPtrArrayClear(uint32_t array) {
  SoundDynArray& a = GuestRef<SoundDynArray>(array);
  if (a.data != 0) {
    // The smaller of count and capacity bounds the walk: a count of 5 over a capacity of 3 visits
    // 3 elements and stays inside the storage.
    for (uint32_t i = 0; i < a.count && i < a.capacity; ++i) {
      SoundHeapFree(GuestRef<SoundPtrElement>(a.data + i * uint32_t(sizeof(SoundPtrElement))).block);
    }
  }
  // Release comes last because the block addresses are read from the storage it gives up.
  SoundArrayRelease(array);
}

bool SoundPtrElementCopy(uint32_t destination, uint32_t source) {
  const SoundPtrElement s = GuestRef<SoundPtrElement>(source);
  SoundPtrElement& d = GuestRef<SoundPtrElement>(destination);
  d.word = s.word;
  // Set to 0 before the allocation, so a failed copy leaves an element that owns nothing and
  // SoundPtrArrayAssign can walk over it while cleaning up.
  d.block = 0;
  if (s.block == 0) return true;
  const uint32_t size = SoundHeapBlockSize(s.block);
  const uint32_t copy = SoundHeapAlloc(size);
  if (copy == 0) return false;
  SoundMemCopy(copy, s.block, size);
  d.block = copy;
  return true;
}

uint32_t SoundPtrArrayAssign(uint32_t destination, uint32_t source) {
  if (destination == source) return destination;
  const SoundDynArray& s = GuestRef<SoundDynArray>(source);
  const uint32_t capacity = s.capacity;
  const uint32_t count = s.count < capacity ? uint32_t(s.count) : capacity;
  uint32_t fresh = 0;
  if (capacity != 0) {
    fresh = SoundArrayNewCounted(capacity, sizeof(SoundPtrElement));
    bool whole = fresh != 0;
    uint32_t copied = 0;
    // copied also counts the element whose copy failed: if the second of three fails, the loop
    // ends with copied at 2, and the cleanup visits one real block and one 0.
    for (; whole && copied < count; ++copied) {
      whole = SoundPtrElementCopy(fresh + copied * uint32_t(sizeof(SoundPtrElement)),
                                  s.data + copied * uint32_t(sizeof(SoundPtrElement)));
    }
    if (!whole) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound arrays: no room to copy {} owned blocks; the copy keeps its old ones",
                      count);
      if (fresh != 0) {
        for (uint32_t i = 0; i < copied; ++i) {
          SoundHeapFree(GuestRef<SoundPtrElement>(fresh + i * uint32_t(sizeof(SoundPtrElement))).block);
        }
        // The allocation begins 4 bytes before the first element, so that address is what the heap
        // gets back.
        SoundHeapFree(fresh - 4);
      }
      return destination;
    }
  }
  // Reached with a complete copy, or with fresh at 0 for a source of no capacity. Clearing any
  // earlier would lose the old blocks when an allocation fails.
  SoundPtrArrayClear(destination);
  SoundDynArray& d = GuestRef<SoundDynArray>(destination);
  d.capacity = capacity;
  d.count = count;
  d.data = fresh;
  return destination;
}

uint32_t SoundPtrArrayObjectDelete(uint32_t object, uint32_t flags) {
  // The table goes back to the base class before the array is torn down, as a C++ destructor does.
  GuestRef<SoundArrayObject>(object).class_table = g_sound_base_data_class.address();
  SoundPtrArrayClear(object + uint32_t(offsetof(SoundArrayObject, array)));
  if ((flags & kDeleteFlag) != 0) SoundHeapFree(object);
  // The address is returned even after the object was freed; it is then a plain value and must not
  // be read through.
  return object;
}
TARN_GUEST_FUNCTION(SoundPtrArrayObjectDelete, 8237D370);

uint32_t SoundArrayAt8(uint32_t array, uint32_t index) { return SoundArrayAtSized(array, index, 8); }
uint32_t SoundArrayAt20(uint32_t array, uint32_t index) { return SoundArrayAtSized(array, index, 20); }

void SoundArrayCallPtr(uint32_t holder, uint32_t record) { CallArray(holder, record); }
void SoundArrayCall20(uint32_t holder, uint32_t record) { CallArray(holder, record); }

}  // namespace tarn::sound
