#include "game/sound/core/sound_items.h"

#include "game/core/guest_ref.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kItemBytes = sizeof(SoundItem);
// Deeper than any red-black tree in guest memory: a source that goes on is a looping tree.
constexpr uint32_t kCopyDepthLimit = 128;

uint32_t MapHeader(uint32_t item) { return item + uint32_t(offsetof(SoundItem, map)); }

// A copy of the subtree at source under parent, or 0 when a node cannot be had (what was copied
// is freed again). The copy keeps the source's shape and colours.
uint32_t CopyTree(uint32_t source, uint32_t parent, bool& failed, uint32_t depth = 0) {
  if (source == 0 || failed) return 0;
  if (depth > kCopyDepthLimit) {
    failed = true;
    return 0;
  }
  const uint32_t node = SoundHeapAlloc(sizeof(SoundByteMapNode));
  if (node == 0) {
    failed = true;
    return 0;
  }
  const SoundByteMapNode& s = GuestRef<SoundByteMapNode>(source);
  SoundByteMapNode& n = GuestRef<SoundByteMapNode>(node);
  n = s;
  n.link.parent = parent;
  n.link.left = CopyTree(s.link.left, node, failed, depth + 1);
  n.link.right = CopyTree(s.link.right, node, failed, depth + 1);
  return node;
}

}  // namespace

void SoundItemDestroy(uint32_t item) {
  if (item == 0) return;
  SoundItem& i = GuestRef<SoundItem>(item);
  i.class_table = g_sound_base_data_class.address();
  SoundHandleMapEraseAll(MapHeader(item), i.map.root);
  SoundTreeHeaderInit(MapHeader(item));
}

void SoundMapTableClear(uint32_t table) {
  SoundDynArray& t = GuestRef<SoundDynArray>(table);
  if (t.data != 0) {
    for (uint32_t i = 0; i < t.count && i < t.capacity; ++i) SoundItemDestroy(t.data + i * kItemBytes);
  }
  SoundArrayRelease(table);
}

bool SoundByteMapAssign(uint32_t destination, uint32_t source) {
  if (destination == source) return true;
  SoundTreeHeader& d = GuestRef<SoundTreeHeader>(destination);
  SoundHandleMapEraseAll(destination, d.root);
  SoundTreeHeaderInit(destination);
  const SoundTreeHeader& s = GuestRef<SoundTreeHeader>(source);
  if (s.root == 0) return true;
  bool failed = false;
  const uint32_t root = CopyTree(s.root, destination, failed);
  if (failed) {
    SoundHandleMapEraseAll(destination, root);
    ORVIX_LOG_ERROR(orvix::log::core(), "sound items: no room to copy a map of {} keys", uint32_t(s.count));
    return false;
  }
  d.root = root;
  d.leftmost = SoundTreeMinimum(root);
  d.rightmost = SoundTreeMaximum(root);
  d.count = s.count;
  return true;
}

void SoundItemTableAssign(uint32_t destination, uint32_t source) {
  if (destination == source) return;
  const SoundDynArray& s = GuestRef<SoundDynArray>(source);
  const uint32_t capacity = s.capacity;
  const uint32_t count = s.count < capacity ? uint32_t(s.count) : capacity;
  uint32_t fresh = 0;
  if (capacity != 0) {
    fresh = SoundArrayAlloc32(capacity);
    if (fresh == 0) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound items: no room for {} items; the copy keeps its old ones", capacity);
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t to = fresh + i * kItemBytes;
      const uint32_t from = s.data + i * kItemBytes;
      SoundItem& item = GuestRef<SoundItem>(to);
      item.flag = GuestRef<SoundItem>(from).flag;
      item.class_table = kSoundByteMapClass;
      SoundTreeHeaderInit(MapHeader(to));
      if (!SoundByteMapAssign(MapHeader(to), MapHeader(from))) {
        for (uint32_t j = 0; j < i; ++j) SoundItemDestroy(fresh + j * kItemBytes);
        SoundHeapFree(fresh - 4);
        return;
      }
    }
  }
  SoundMapTableClear(destination);
  SoundDynArray& d = GuestRef<SoundDynArray>(destination);
  d.capacity = capacity;
  d.count = count;
  d.data = fresh;
}

uint32_t SoundEntryAssign(uint32_t destination, uint32_t source) {
  SoundItemSet& d = GuestRef<SoundItemSet>(destination);
  const SoundItemSet& s = GuestRef<SoundItemSet>(source);
  d.description = s.description;
  d.description_word = s.description_word;
  SoundItemTableAssign(destination + uint32_t(offsetof(SoundItemSet, table)),
                       source + uint32_t(offsetof(SoundItemSet, table)));
  d.mode = s.mode;
  d.parameters_changed = s.parameters_changed;
  d.flag_changed = s.flag_changed;
  return destination;
}

}  // namespace tarn::sound
