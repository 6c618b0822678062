/*
 * Implements the tree by recursion over slots, a slot being the address of the word that links to
 * a subtree, so a rotation relinks the parent by writing that word. Insertion and removal walk
 * down from the given slot and rebalance on the way back up with Skew and Split. The sentinel ends
 * each path and must exist before either can work.
 */
#include "game/sound/manager/sound_companion_map.h"

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// One state serves every map, so a removal must finish before another begins.
bridge::PlacedGuestGlobal<SoundCompanionRemoval> g_sound_companion_removal{"sound.companion_removal"};

SoundCompanionNode& N(uint32_t node) { return GuestRef<SoundCompanionNode>(node); }
be<uint32_t>& Word(uint32_t slot) { return GuestRef<be<uint32_t>>(slot); }
uint32_t Sentinel(uint32_t map) { return GuestRef<SoundCompanionMap>(map).sentinel; }
uint32_t LeftSlot(uint32_t node) { return node + uint32_t(offsetof(SoundCompanionNode, left)); }
uint32_t RightSlot(uint32_t node) { return node + uint32_t(offsetof(SoundCompanionNode, right)); }

void NodeFree(uint32_t node) {
  N(node).class_table = g_sound_base_data_class.address();
  SoundHeapFree(node);
}

// Turns a left child on the node's own level into its parent by rotating right; left links must
// end up one level lower.
void Skew(uint32_t slot) {
  const uint32_t t = Word(slot);
  const uint32_t l = N(t).left;
  if (N(t).level != N(l).level) return;
  N(t).left = uint32_t(N(l).right);
  N(l).right = t;
  Word(slot) = l;
}

// Breaks up two right links in a row on one level by lifting the middle node. Keys 10, 20, 30
// chained at level 1 become 20 at level 2 over 10 and 30.
void Split(uint32_t slot) {
  const uint32_t t = Word(slot);
  const uint32_t r = N(t).right;
  if (N(t).level != N(N(r).right).level) return;
  N(t).right = uint32_t(N(r).left);
  N(r).left = t;
  N(r).level = N(r).level + 1;
  Word(slot) = r;
}

// 0: no room for the node; 1: the key was there; 2: a node was added below the slot.
uint32_t InsertAt(uint32_t sentinel, uint32_t value, uint32_t key, uint32_t slot) {
  const uint32_t t = Word(slot);
  if (t == sentinel) {
    const uint32_t node = SoundHeapAlloc(sizeof(SoundCompanionNode));
    if (node == 0) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound companion map: no room for key {:08X}", key);
      return 0;
    }
    N(node) = SoundCompanionNode{g_sound_base_data_class.address(), value, key, sentinel, sentinel, 1, 1};
    Word(slot) = node;
    return 2;
  }
  if (key == N(t).key) return 1;
  const uint32_t r = InsertAt(sentinel, value, key, key < N(t).key ? LeftSlot(t) : RightSlot(t));
  // Only a new node can unbalance the path; a failed or redundant insert leaves it as it was.
  if (r != 2) return r;
  // Skew goes first because it can create the right chain that Split breaks. Adding 10 to 20 with
  // right child 30 gives 10, 20, 30 after Skew, then 20 on top after Split.
  Skew(slot);
  Split(slot);
  return 2;
}

// Walks to the bottom of the tree even past a match, then moves the bottom node's contents into
// the matching node and frees the bottom one. So the node freed may not be the one that held the
// key, and node addresses must not be kept across a removal.
void RemoveAt(uint32_t sentinel, uint32_t key, uint32_t slot) {
  SoundCompanionRemoval& s = *g_sound_companion_removal;
  const uint32_t t = Word(slot);
  if (t == sentinel) return;
  s.last = t;
  if (key < N(t).key) {
    RemoveAt(sentinel, key, LeftSlot(t));
  } else {
    // An equal key also goes right, so the candidate ends as the last node on the path whose key
    // is not above the one sought.
    s.candidate = t;
    RemoveAt(sentinel, key, RightSlot(t));
  }
  // True only at the deepest node visited; the callers above it go on to the level check.
  if (Word(slot) == s.last) {
    const uint32_t candidate = s.candidate, last = s.last;
    if (candidate == sentinel || key != N(candidate).key) {
      s.found = 0;
      return;
    }
    N(candidate).value = uint32_t(N(last).value);
    N(candidate).key = uint32_t(N(last).key);
    s.candidate = sentinel;
    // The bottom node has no left child, so its right link can take its place. Removing 20 from 20
    // over 10 and 30 copies 30 into the top node and frees the old 30.
    Word(slot) = uint32_t(N(last).right);
    NodeFree(last);
    s.found = 1;
    return;
  }
  SoundCompanionNode& n = N(t);
  // A child two levels down means the subtree shrank, so this node drops a level and takes a right
  // child from its old level along. In the example above the top falls to level 1 and Skew leaves
  // 10 with 30 on its right.
  if (N(n.left).level < n.level - 1 || N(n.right).level < n.level - 1) {
    n.level = n.level - 1;
    if (N(n.right).level > n.level) N(n.right).level = int32_t(n.level);
    Skew(slot);
    // The slot is read again at each step because the previous rotation may have put another node
    // there.
    Skew(RightSlot(Word(slot)));
    Skew(RightSlot(N(Word(slot)).right));
    Split(slot);
    Split(RightSlot(Word(slot)));
  }
}

}  // namespace

void SoundCompanionMapConstruct(uint32_t map) {
  SoundCompanionMap& m = GuestRef<SoundCompanionMap>(map);
  const uint32_t sentinel = SoundHeapAlloc(sizeof(SoundCompanionNode));
  if (sentinel != 0) {
    // The sentinel links to itself, so rotations can read a child's child without a null test, and
    // its level 0 lies below that of a new node.
    N(sentinel) = SoundCompanionNode{g_sound_base_data_class.address(), kSoundCompanionNoKey, kSoundCompanionNoKey,
                                     sentinel, sentinel, 1, 0};
  }
  m.sentinel = sentinel;
  m.root = sentinel;
}

uint32_t SoundCompanionMapInit(uint32_t map) {
  SoundCompanionMapConstruct(map);
  return map;
}

uint32_t SoundCompanionMapInsert(uint32_t map, uint32_t record, uint32_t slot) {
  const uint32_t sentinel = Sentinel(map);
  if (sentinel == 0) return 0;
  const SoundCompanionNode& r = N(record);
  // A key already present counts as success and keeps its old value.
  return InsertAt(sentinel, r.value, r.key, slot) != 0 ? 1 : 0;
}

void SoundCompanionMapRemove(uint32_t map, uint32_t record, uint32_t slot) {
  const uint32_t sentinel = Sentinel(map);
  if (sentinel == 0) return;
  SoundCompanionRemoval& s = *g_sound_companion_removal;
  // The shared state still holds addresses from the previous removal, so both are reset before the
  // walk.
  s.candidate = sentinel;
  s.last = sentinel;
  RemoveAt(sentinel, N(record).key, slot);
}

// Children go before their node because its links are read first. The parent's link is left as it
// was, so the caller must reset it.
void SoundCompanionMapEraseSubtree(uint32_t map, uint32_t node) {
  const uint32_t sentinel = Sentinel(map);
  if (node == sentinel || node == 0) return;
  SoundCompanionMapEraseSubtree(map, N(node).left);
  SoundCompanionMapEraseSubtree(map, N(node).right);
  NodeFree(node);
}

void SoundCompanionMapEraseAll(uint32_t map) {
  SoundCompanionMap& m = GuestRef<SoundCompanionMap>(map);
  const uint32_t root = m.root;
  if (root != m.sentinel) {
    SoundCompanionMapEraseSubtree(map, N(root).left);
    SoundCompanionMapEraseSubtree(map, N(root).right);
    NodeFree(root);
  }
  m.root = uint32_t(m.sentinel);
}

}  // namespace tarn::sound
