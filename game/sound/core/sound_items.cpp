/*
 * Copies, moves and destroys items and the byte-keyed tree maps inside them, and does the same for
 * tables of such items. Map copies clone the source's nodes in their existing shape, so no
 * rebalancing is needed, while moves hand the nodes over without allocating. Table assignment
 * completes its copies before it clears the destination, so a failed copy leaves the old items in
 * place. Map assignment works the other way round: the old tree goes first, and a failure leaves
 * an empty map.
 */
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

// A clone of one node (colour, key and value; no children) under parent, or 0.
uint32_t CloneNode(uint32_t source, uint32_t parent) {
  const uint32_t node = SoundHeapAlloc(sizeof(SoundByteMapNode));
  if (node == 0) return 0;
  SoundByteMapNode& n = GuestRef<SoundByteMapNode>(node);
  n = GuestRef<SoundByteMapNode>(source);
  // The struct copy brought the source's child links along; left in place, they would tie the
  // clone to the source's nodes.
  n.link.left = 0;
  n.link.right = 0;
  n.link.parent = parent;
  return node;
}

// The copy of the subtree at source, recursing into right subtrees and walking left spines.
// 0 when a node cannot be had or the source is deeper than any real tree; what was copied is
// freed again.
uint32_t CopySubtree(uint32_t header, uint32_t source, uint32_t parent, uint32_t depth) {
  if (depth > kCopyDepthLimit) return 0;
  const uint32_t top = CloneNode(source, parent);
  if (top == 0) return 0;
  bool whole = true;
  auto copy_right = [&](uint32_t from, uint32_t to) {
    const uint32_t right = GuestRef<SoundTreeNode>(from).right;
    if (right == 0) return;
    const uint32_t copy = CopySubtree(header, right, to, depth + 1);
    if (copy == 0) whole = false;
    GuestRef<SoundTreeNode>(to).right = copy;
  };
  // For a root 5 with children 3 and 8, this recurses to copy 8, and the loop below then clones 3
  // and hangs it to the left of 5.
  copy_right(source, top);
  uint32_t previous = top;
  uint32_t steps = 0;
  for (uint32_t x = GuestRef<SoundTreeNode>(source).left; whole && x != 0; x = GuestRef<SoundTreeNode>(x).left) {
    // The left spine adds no recursion depth, so it has a step limit of its own against looping
    // links.
    const uint32_t clone = ++steps > kCopyDepthLimit ? 0 : CloneNode(x, previous);
    if (clone == 0) {
      whole = false;
      break;
    }
    GuestRef<SoundTreeNode>(previous).left = clone;
    copy_right(x, clone);
    previous = clone;
  }
  if (!whole) {
    // Clones start without children and are linked in as they are made, so the partial copy is a
    // proper tree that can be freed from its top.
    SoundTreeFreeAll(header, top);
    return 0;
  }
  return top;
}

// Hands the byte map of item from over to item to (whose map is empty) without allocating, so
// a move cannot lose the items.
void MoveItem(uint32_t to, uint32_t from) {
  SoundItem& t = GuestRef<SoundItem>(to);
  SoundItem& f = GuestRef<SoundItem>(from);
  t.flag = f.flag;
  t.class_table = kSoundByteMapClass;
  SoundTreeHeaderInit(MapHeader(to));
  // For an empty source the fresh header must stand: the source's ends name its own header, not
  // nodes.
  if (f.map.root != 0) {
    t.map.root = f.map.root;
    t.map.leftmost = f.map.leftmost;
    t.map.rightmost = f.map.rightmost;
    t.map.count = f.map.count;
    GuestRef<SoundTreeNode>(f.map.root).parent = MapHeader(to);
  }
  f.class_table = g_sound_base_data_class.address();
  // The source gives up the nodes here; otherwise destroying it later would free them a second
  // time.
  SoundTreeHeaderInit(MapHeader(from));
}

}  // namespace

// Frees the map's nodes but not the item's own storage. The header ends empty, so destroying the
// item again finds no nodes.
void SoundItemDestroy(uint32_t item) {
  if (item == 0) return;
  SoundItem& i = GuestRef<SoundItem>(item);
  i.class_table = g_sound_base_data_class.address();
  SoundTreeFreeAll(MapHeader(item), i.map.root);
  SoundTreeHeaderInit(MapHeader(item));
}

void SoundMapTableClear(uint32_t table) {
  SoundDynArray& t = GuestRef<SoundDynArray>(table);
  if (t.data != 0) {
    // The nodes are separate heap blocks, so they must go before the storage that leads to them.
    // The walk stops at the smaller of count and capacity.
    for (uint32_t i = 0; i < t.count && i < t.capacity; ++i) SoundItemDestroy(t.data + i * kItemBytes);
  }
  SoundArrayRelease(table);
}

// The result 0 stands for an empty source as well as for a failure, so a caller that must tell
// them apart tests the source first.
uint32_t SoundByteMapCopyTree(uint32_t header, uint32_t source, uint32_t parent) {
  return source == 0 ? 0 : CopySubtree(header, source, parent, 0);
}

bool SoundItemCopy(uint32_t destination, uint32_t source) {
  SoundItem& d = GuestRef<SoundItem>(destination);
  d.flag = GuestRef<SoundItem>(source).flag;
  // Sets the header without freeing an old tree, so the destination must be raw storage or hold no
  // nodes.
  SoundTreeHeaderInit(MapHeader(destination));
  const bool copied = SoundByteMapAssign(MapHeader(destination), MapHeader(source));
  d.class_table = kSoundByteMapClass;
  return copied;
}

// Here n is the number of items left afterwards, not the number erased, and the table's count is
// not written.
void SoundItemTableErase(uint32_t table, uint32_t n, uint32_t first) {
  const SoundDynArray& t = GuestRef<SoundDynArray>(table);
  const uint32_t c = t.count < t.capacity ? uint32_t(t.count) : uint32_t(t.capacity);
  if (n >= c) return;
  // Past this test n - first cannot wrap below zero in the move loop.
  if (first > n) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound items: erasing {} items from {} passes the {} items", c - n, first, c);
    return;
  }
  const uint32_t erased = c - n;
  for (uint32_t i = 0; i < erased; ++i) SoundItemDestroy(t.data + (first + i) * kItemBytes);
  // With 10 items, n = 7 and first = 2, items 2 to 4 are destroyed and 5 to 9 move to 2 to 6.
  // Going upward matters: each target was already destroyed or moved out.
  for (uint32_t j = 0; j < n - first; ++j) {
    MoveItem(t.data + (first + j) * kItemBytes, t.data + (first + erased + j) * kItemBytes);
  }
}

bool SoundByteMapAssign(uint32_t destination, uint32_t source) {
  // Without this, assigning a map to itself would free the tree it is about to copy.
  if (destination == source) return true;
  SoundTreeHeader& d = GuestRef<SoundTreeHeader>(destination);
  SoundTreeFreeAll(destination, d.root);
  SoundTreeHeaderInit(destination);
  const SoundTreeHeader& s = GuestRef<SoundTreeHeader>(source);
  if (s.root == 0) return true;
  const uint32_t root = SoundByteMapCopyTree(destination, s.root, destination);
  if (root == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound items: no room to copy a map of {} keys", uint32_t(s.count));
    return false;
  }
  d.root = root;
  // The source's ends name the source's nodes, so they are looked up again in the copy.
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
  // A source without capacity skips the allocation, and the destination ends with no storage and a
  // count of 0.
  if (capacity != 0) {
    fresh = SoundArrayAlloc32(capacity);
    if (fresh == 0) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound items: no room for {} items; the copy keeps its old ones", capacity);
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t to = fresh + i * kItemBytes;
      const uint32_t from = s.data + i * kItemBytes;
      if (!SoundItemCopy(to, from)) {
        // Stops before item i, whose failed copy holds no nodes.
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
  // The table is copied in depth rather than by its words, so the two sets share no storage or map
  // nodes.
  SoundItemTableAssign(destination + uint32_t(offsetof(SoundItemSet, table)),
                       source + uint32_t(offsetof(SoundItemSet, table)));
  d.mode = s.mode;
  d.parameters_changed = s.parameters_changed;
  d.flag_changed = s.flag_changed;
  return destination;
}

}  // namespace tarn::sound
