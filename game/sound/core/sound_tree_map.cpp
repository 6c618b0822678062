/*
 * Searches and grows ordered trees in guest memory, with the header's address standing for the end
 * position. The insertions that look for a duplicate first share InsertUnique, which finds the
 * place and leaves allocation, filling and linking to Attach; SoundTreeAttachKeyed goes to Attach
 * directly. A find makes its own descent. A tree must be used with the same SoundTreeInstance
 * throughout, since that decides how keys are read and ordered and how large a node is.
 */
#include "game/sound/core/sound_tree_map.h"

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/manager/sound_array_ops.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

[[gnu::always_inline]] inline uint32_t KeyAt(const SoundTreeInstance& kind, uint32_t element) {
  if (kind.key == SoundTreeKey::kByte) return GuestRef<uint8_t>(element);
  return GuestRef<be<uint32_t>>(element);
}

// The node's key and the instance's order, kept inline: a find's descent takes them at every level.
inline uint32_t NodeKey(const SoundTreeInstance& kind, uint32_t node) {
  return KeyAt(kind, node + kSoundTreeElementOffset);
}
// The bits 0xFFFFFFFF are -1 and sort before 0 under kSigned32, but sort after every other key
// under kUnsigned32.
inline bool KeyLess(const SoundTreeInstance& kind, uint32_t a, uint32_t b) {
  return kind.key == SoundTreeKey::kSigned32 ? int32_t(a) < int32_t(b) : a < b;
}

// For kSoundWordMap this is 24 - 16 = 8 bytes, one SoundWordPair.
uint32_t ElementBytes(const SoundTreeInstance& kind) { return kind.node_size - kSoundTreeElementOffset; }

// Allocates and links a node for key under parent; fill writes its element. 0 when no node.
template <typename Fill>
uint32_t Attach(const SoundTreeInstance& kind, uint32_t header, bool force_left, uint32_t parent, uint32_t key,
                Fill fill) {
  const uint32_t node = SoundHeapAlloc(kind.node_size);
  if (node == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound tree {:08X}: no room for a node; nothing is inserted", header);
    return 0;
  }
  // The element is written before the node is linked, so the tree never holds a node without its
  // key.
  fill(node + kSoundTreeElementOffset);
  // The header test comes first because the header has no element: the comparison would read a key
  // that is not there.
  const bool left = parent == header || force_left || KeyLess(kind, key, NodeKey(kind, parent));
  SoundTreeLink(header, parent, node, left);
  return node;
}

// Equal keys descend to the right, so a node with the same key can only be the in-order
// predecessor of the place found, and one comparison settles it. With root 20 and children 10 and
// 30, key 20 goes right, then left of 30; the predecessor of 30 is 20, which is not less than the
// key, so that node is returned.
template <typename Fill>
SoundTreeInsertion InsertUnique(const SoundTreeInstance& kind, uint32_t header, uint32_t key, Fill fill) {
  uint32_t parent = header;
  bool went_left = true;
  for (uint32_t at = GuestRef<SoundTreeHeader>(header).root; at != 0;) {
    parent = at;
    went_left = KeyLess(kind, key, NodeKey(kind, at));
    at = went_left ? uint32_t(GuestRef<SoundTreeNode>(at).left) : uint32_t(GuestRef<SoundTreeNode>(at).right);
  }
  uint32_t candidate = parent;
  if (went_left) {
    // Left of the leftmost node there is no predecessor to compare with, so the key is known to be
    // new.
    if (parent == GuestRef<SoundTreeHeader>(header).leftmost) {
      const uint32_t node = Attach(kind, header, true, parent, key, fill);
      return {node, node != 0};
    }
    candidate = SoundTreePrev(parent);
  }
  if (candidate == 0) {
    SoundAssertFailed236("sound tree: insertion found no predecessor");
    return {0, false};
  }
  if (KeyLess(kind, NodeKey(kind, candidate), key)) {
    const uint32_t node = Attach(kind, header, false, parent, key, fill);
    return {node, node != 0};
  }
  return {candidate, false};
}

auto CopyOf(const SoundTreeInstance& kind, uint32_t pair) {
  return [&kind, pair](uint32_t element) { orvix::console::GuestMemmove(element, pair, ElementBytes(kind)); };
}

}  // namespace

// The fill must write the same key that is passed here, because the place is chosen by the
// argument while later searches read the element. It is not called when the key is already
// present.
SoundTreeInsertion SoundTreeInsertUniqueWith(const SoundTreeInstance& kind, uint32_t header, uint32_t key,
                                             const std::function<void(uint32_t element)>& fill) {
  return InsertUnique(kind, header, key, fill);
}

uint32_t SoundTreeElementAt(const SoundTreeInstance& kind, uint32_t header, uint32_t key) {
  const SoundTreeInsertion at = InsertUnique(kind, header, key, [&](uint32_t element) {
    // Clearing the whole element gives the zero value and also clears the three bytes after a byte
    // key.
    orvix::console::GuestMemset(element, 0, ElementBytes(kind));
    if (kind.key == SoundTreeKey::kByte) {
      GuestRef<uint8_t>(element) = uint8_t(key);
    } else {
      GuestRef<be<uint32_t>>(element) = key;
    }
  });
  if (at.node == 0) {
    SoundAssertFailed236("sound tree: element access got no node");
    return 0;
  }
  return at.node + kSoundTreeElementOffset;
}

uint32_t SoundTreeNodeKey(const SoundTreeInstance& kind, uint32_t node) { return NodeKey(kind, node); }

bool SoundTreeKeyLess(const SoundTreeInstance& kind, uint32_t a, uint32_t b) { return KeyLess(kind, a, b); }

// Descends to the first node whose key is not less than the one sought, then checks for equality.
// Among 10, 20 and 30, key 25 ends with candidate 30, and as 25 < 30 the header is returned.
uint32_t SoundTreeFindKeyed(const SoundTreeInstance& kind, uint32_t header, uint32_t key) {
  uint32_t candidate = 0;
  for (uint32_t at = GuestRef<SoundTreeHeader>(header).root; at != 0;) {
    const SoundTreeNode& n = GuestRef<SoundTreeNode>(at);
    if (KeyLess(kind, NodeKey(kind, at), key)) {
      at = n.right;
    } else {
      candidate = at;
      at = n.left;
    }
  }
  if (candidate != 0 && !KeyLess(kind, key, NodeKey(kind, candidate))) return candidate;
  return header;
}

// Makes no search for a duplicate: the caller supplies the parent and side that a descent for this
// key would have reached.
uint32_t SoundTreeAttachKeyed(const SoundTreeInstance& kind, uint32_t header, uint32_t force_left, uint32_t parent,
                              uint32_t pair) {
  return Attach(kind, header, force_left != 0, parent, KeyAt(kind, pair), CopyOf(kind, pair));
}

// When the key is present the existing element keeps its value; the pair is not copied over it.
uint32_t SoundTreeInsertUniqueKeyed(const SoundTreeInstance& kind, uint32_t result, uint32_t header, uint32_t pair) {
  const SoundTreeInsertion at = InsertUnique(kind, header, KeyAt(kind, pair), CopyOf(kind, pair));
  SoundInsertResult& r = GuestRef<SoundInsertResult>(result);
  r.node = at.node;
  r.inserted = at.inserted ? 1 : 0;
  return result;
}

uint32_t SoundKeyTreeValueAt(uint32_t header, uint32_t key_address) {
  return SoundTreeElementAt(kSoundWordMap, header, KeyAt(kSoundWordMap, key_address));
}

}  // namespace tarn::sound
