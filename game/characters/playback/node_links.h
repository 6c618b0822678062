// The node links of an animation record: up to four link slots, each with a 64-byte target matrix
// that the node-orientation pass writes a skeleton node's pose into, and one byte per node saying
// which slot and which axes it is linked to. One block, made with the first link and freed with
// the last; the AnimRecord holds three references into it (override_flags, override_targets,
// override_modes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

inline constexpr uint32_t kNodeLinkSlots = 4;
inline constexpr uint32_t kNodeLinkNodes = 128;
inline constexpr uint32_t kNodeLinkTargetSize = 64;  // a Matrix44

// A node byte: bits 0-2 one per axis (x, y, z), clear = linked; bits 3-4 the slot.
inline constexpr uint8_t kNodeLinkAxes = 0x07;  // also the byte of a node without a link
inline constexpr uint8_t kNodeLinkAxisX = 0x01;
inline constexpr uint8_t kNodeLinkAxisY = 0x02;
inline constexpr uint8_t kNodeLinkAxisZ = 0x04;
inline constexpr uint32_t kNodeLinkSlotShift = 3;
inline constexpr uint8_t kNodeLinkSlotMask = 0x03;

struct AnimNodeLinks {
  be<uint32_t> targets[kNodeLinkSlots];  // Matrix44 heap blocks, 0 = slot free
  uint8_t table[kNodeLinkNodes];
  uint8_t modes[kNodeLinkSlots];
};
static_assert(offsetof(AnimNodeLinks, table) == 16 && offsetof(AnimNodeLinks, modes) == 144);
static_assert(sizeof(AnimNodeLinks) == 148);

// With fx, fy and fz all 0 removes node's link, else links the axes whose flag is set to the first
// free slot. Nodes of 128 and above are ignored; a link while all four slots are taken is refused.
void AnimNodeLinkSet(uint32_t record, uint8_t node, uint8_t fx, uint8_t fy, uint8_t fz, uint8_t mode);
// Frees every target and the block, and clears the record's three references.
void AnimNodeLinksFree(uint32_t record);

}  // namespace tarn::characters
