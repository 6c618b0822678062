// The engine's red-black trees: one node shape and one header for every ordered container. The
// header is itself a node without an element and the end position: its left word is the leftmost
// node, its right word the rightmost, its parent word the root (whose parent is the header), and
// it stays red. The containers compare keys, allocate, link and count; these steps walk and
// restructure and never allocate or free.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundRed = 0;
inline constexpr uint32_t kSoundBlack = 1;

struct SoundTreeNode {
  be<uint32_t> left;    // 0 = none
  be<uint32_t> right;   // 0 = none
  be<uint32_t> parent;  // the header for the root
  be<uint32_t> colour;  // kSoundRed or kSoundBlack
};
static_assert(offsetof(SoundTreeNode, colour) == 12 && sizeof(SoundTreeNode) == 16);

// The element follows the link part.
inline constexpr uint32_t kSoundTreeElementOffset = sizeof(SoundTreeNode);

struct SoundTreeHeader {
  be<uint32_t> leftmost;   // the header itself when empty
  be<uint32_t> rightmost;  // the header itself when empty
  be<uint32_t> root;       // 0 when empty
  be<uint32_t> colour;     // always kSoundRed
  be<uint32_t> count;
};
static_assert(offsetof(SoundTreeHeader, root) == offsetof(SoundTreeNode, parent));
static_assert(offsetof(SoundTreeHeader, count) == 16 && sizeof(SoundTreeHeader) == 20);

// The address of a header's root word, leftmost word and rightmost word.
inline uint32_t SoundTreeRootSlot(uint32_t header) { return header + uint32_t(offsetof(SoundTreeHeader, root)); }
inline uint32_t SoundTreeLeftmostSlot(uint32_t header) { return header; }
inline uint32_t SoundTreeRightmostSlot(uint32_t header) {
  return header + uint32_t(offsetof(SoundTreeHeader, rightmost));
}

// An empty tree: leftmost and rightmost the header, root 0, count 0.
void SoundTreeHeaderInit(uint32_t header);

// Walks of one root-to-leaf path; a null node is reported and answered with 0.
uint32_t SoundTreeMinimum(uint32_t node);
uint32_t SoundTreeMaximum(uint32_t node);
// In-order steps: the successor of the rightmost node is the header; the predecessor of the
// header is the rightmost node (the header itself for an empty tree).
uint32_t SoundTreeNext(uint32_t node);
uint32_t SoundTreePrev(uint32_t node);

// The rotations and the insertion step take the root word's address.
void SoundTreeRotateLeft(uint32_t node, uint32_t root_slot);
void SoundTreeRotateRight(uint32_t node, uint32_t root_slot);
// Colours a node just linked as a leaf and restores the red-black rules.
void SoundTreeInsertRebalance(uint32_t node, uint32_t root_slot);
// Unlinks node, keeps root, leftmost and rightmost and restores the rules; the node is neither
// freed nor uncounted.
void SoundTreeUnlinkRebalance(uint32_t node, uint32_t root_slot, uint32_t leftmost_slot, uint32_t rightmost_slot);

// A container's insertion after its key walk: links node under parent (on the left when parent
// is the header, when left is set, as the walk decides), keeps leftmost and rightmost,
// rebalances and counts it.
void SoundTreeLink(uint32_t header, uint32_t parent, uint32_t node, bool left);
// Unlinks a node of the tree (never the header), frees it and uncounts it.
void SoundTreeEraseNode(uint32_t header, uint32_t node);

}  // namespace tarn::sound
