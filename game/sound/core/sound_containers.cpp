#include "game/sound/core/sound_containers.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kDeleteFlag = 1;

// One kind of keyed node: its size, and its key read from a node or an element (the bytes the
// node holds from +16).
struct ByteKey {
  using Key = uint8_t;
  static constexpr uint32_t kNodeBytes = sizeof(SoundByteMapNode);
  static Key Of(uint32_t element) { return GuestRef<uint8_t>(element); }
};
struct IntKey {
  using Key = int32_t;
  static constexpr uint32_t kNodeBytes = sizeof(SoundIntMapNode);
  static Key Of(uint32_t element) { return GuestRef<be<int32_t>>(element); }
};
struct WordSetKey {
  using Key = uint32_t;
  static constexpr uint32_t kNodeBytes = sizeof(SoundWordSetNode);
  static Key Of(uint32_t element) { return GuestRef<be<uint32_t>>(element); }
};
struct WordMapKey : WordSetKey {
  static constexpr uint32_t kNodeBytes = sizeof(SoundWordMapNode);
};

template <typename Kind>
typename Kind::Key NodeKey(uint32_t node) {
  return Kind::Of(node + kSoundTreeElementOffset);
}

template <typename Kind>
uint32_t LinkNode(uint32_t header, uint32_t child, uint32_t parent, uint32_t element) {
  const uint32_t node = SoundHeapAlloc(Kind::kNodeBytes);
  if (node == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound containers: no room for a node of {} bytes; nothing is linked",
                    Kind::kNodeBytes);
    return 0;
  }
  orvix::console::GuestMemcpy(node + kSoundTreeElementOffset, element, Kind::kNodeBytes - kSoundTreeElementOffset);
  GuestRef<SoundTreeNode>(node).colour = kSoundRed;
  const bool left = parent == header || child != 0 || Kind::Of(element) < NodeKey<Kind>(parent);
  SoundTreeLink(header, parent, node, left);
  return node;
}

template <typename Kind>
uint32_t InsertUnique(uint32_t result, uint32_t header, uint32_t element) {
  SoundInsertResult& r = GuestRef<SoundInsertResult>(result);
  const typename Kind::Key key = Kind::Of(element);
  const SoundTreeHeader& h = GuestRef<SoundTreeHeader>(header);
  uint32_t y = header;
  bool went_left = true;
  for (uint32_t x = h.root; x != 0;) {
    y = x;
    went_left = key < NodeKey<Kind>(x);
    x = went_left ? uint32_t(GuestRef<SoundTreeNode>(x).left) : uint32_t(GuestRef<SoundTreeNode>(x).right);
  }
  uint32_t j = y;
  if (went_left) {
    if (j == h.leftmost) {
      const uint32_t node = LinkNode<Kind>(header, 0, y, element);
      r.node = node;
      r.inserted = node != 0 ? 1 : 0;
      return result;
    }
    j = SoundTreePrev(j);
    if (j == 0) {
      ORVIX_LOG_DEBUG(orvix::log::core(), "sound containers: no node before the insertion point");
      r.node = 0;
      r.inserted = 0;
      return result;
    }
  }
  if (NodeKey<Kind>(j) < key) {
    const uint32_t node = LinkNode<Kind>(header, 0, y, element);
    r.node = node;
    r.inserted = node != 0 ? 1 : 0;
    return result;
  }
  r.node = j;
  r.inserted = 0;
  return result;
}

uint32_t ElementAt(uint32_t array, uint32_t index, uint32_t element_size) {
  const SoundDynArray& a = GuestRef<SoundDynArray>(array);
  if (a.count == 0 || index >= a.count) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound arrays: index {} of {} elements", index, uint32_t(a.count));
  }
  return a.data + element_size * index;
}

void CallArray(uint32_t holder, uint32_t record) {
  const uint32_t function = GuestRef<be<uint32_t>>(holder + 4);
  const SoundDynArray& a = GuestRef<SoundDynArray>(record + 4);
  if (function == 0 || a.count == 0) return;
  bridge::GuestInvoke<void>(function, uint32_t(a.count), uint32_t(a.data));
}

}  // namespace

uint32_t SoundByteMapLinkNode(uint32_t header, uint32_t child, uint32_t parent, uint32_t element) {
  return LinkNode<ByteKey>(header, child, parent, element);
}
uint32_t SoundIntMapLinkNode(uint32_t header, uint32_t child, uint32_t parent, uint32_t element) {
  return LinkNode<IntKey>(header, child, parent, element);
}
uint32_t SoundWordSetLinkNode(uint32_t header, uint32_t child, uint32_t parent, uint32_t element) {
  return LinkNode<WordSetKey>(header, child, parent, element);
}
uint32_t SoundWordMapLinkNode(uint32_t header, uint32_t child, uint32_t parent, uint32_t element) {
  return LinkNode<WordMapKey>(header, child, parent, element);
}

uint32_t SoundByteMapInsertUnique(uint32_t result, uint32_t header, uint32_t element) {
  return InsertUnique<ByteKey>(result, header, element);
}
uint32_t SoundIntMapInsertUnique(uint32_t result, uint32_t header, uint32_t element) {
  return InsertUnique<IntKey>(result, header, element);
}
uint32_t SoundWordSetInsertUnique(uint32_t result, uint32_t header, uint32_t element) {
  return InsertUnique<WordSetKey>(result, header, element);
}
uint32_t SoundWordMapInsertUnique(uint32_t result, uint32_t header, uint32_t element) {
  return InsertUnique<WordMapKey>(result, header, element);
}

uint32_t SoundByteMapFindOrAdd(uint32_t header, uint32_t key) {
  // The element {key, 0, 0, 0} and the result record live in one scratch block.
  constexpr uint32_t kElementBytes = sizeof(SoundByteMapNode) - kSoundTreeElementOffset;
  const uint32_t scratch = SoundHeapAlloc(kElementBytes + sizeof(SoundInsertResult));
  if (scratch == 0) return 0;
  SoundMemFill(scratch, 0, kElementBytes);
  GuestRef<uint8_t>(scratch) = GuestRef<uint8_t>(key);
  const uint32_t result = scratch + kElementBytes;
  SoundByteMapInsertUnique(result, header, scratch);
  const uint32_t node = GuestRef<SoundInsertResult>(result).node;
  SoundHeapFree(scratch);
  if (node == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound byte map: no node for key {}", GuestRef<uint8_t>(key));
    return 0;
  }
  return node + kSoundTreeElementOffset;
}

void SoundTreeIterPrev(uint32_t slot) {
  be<uint32_t>& node = GuestRef<be<uint32_t>>(slot);
  if (node == 0) ORVIX_LOG_DEBUG(orvix::log::core(), "sound tree: a null iterator stepped back");
  node = SoundTreePrev(node);
}

void SoundPtrArrayClear(uint32_t array) {
  SoundDynArray& a = GuestRef<SoundDynArray>(array);
  if (a.data != 0) {
    for (uint32_t i = 0; i < a.count && i < a.capacity; ++i) {
      SoundHeapFree(GuestRef<SoundPtrElement>(a.data + i * uint32_t(sizeof(SoundPtrElement))).block);
    }
  }
  SoundArrayRelease(array);
}

bool SoundPtrElementCopy(uint32_t destination, uint32_t source) {
  const SoundPtrElement s = GuestRef<SoundPtrElement>(source);
  SoundPtrElement& d = GuestRef<SoundPtrElement>(destination);
  d.word = s.word;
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
        SoundHeapFree(fresh - 4);
      }
      return destination;
    }
  }
  SoundPtrArrayClear(destination);
  SoundDynArray& d = GuestRef<SoundDynArray>(destination);
  d.capacity = capacity;
  d.count = count;
  d.data = fresh;
  return destination;
}

uint32_t SoundPtrArrayObjectDelete(uint32_t object, uint32_t flags) {
  GuestRef<SoundArrayObject>(object).class_table = g_sound_base_data_class.address();
  SoundPtrArrayClear(object + uint32_t(offsetof(SoundArrayObject, array)));
  if ((flags & kDeleteFlag) != 0) SoundHeapFree(object);
  return object;
}
TARN_GUEST_FUNCTION(SoundPtrArrayObjectDelete, 8237D370);

uint32_t SoundArrayAt8(uint32_t array, uint32_t index) { return ElementAt(array, index, 8); }
uint32_t SoundArrayAt20(uint32_t array, uint32_t index) { return ElementAt(array, index, 20); }

void SoundArrayCallPtr(uint32_t holder, uint32_t record) { CallArray(holder, record); }
void SoundArrayCall20(uint32_t holder, uint32_t record) { CallArray(holder, record); }

}  // namespace tarn::sound
