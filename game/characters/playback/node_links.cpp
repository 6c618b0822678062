/*
 * Adds, changes and removes the links between skeleton nodes and their target matrices. A set
 * request becomes an axis mask that leads either to removal or to adding. The first link allocates
 * the block and points the record's three references into it; removing the last one frees it all.
 * A slot is taken exactly when its target address is nonzero, and the node's byte leads back to
 * that slot.
 */
#include "game/characters/playback/node_links.h"

#include <cstring>

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

AnimNodeLinks& Links(const AnimRecord& r) { return GuestRef<AnimNodeLinks>(r.override_targets); }

// Lets removal recognise the last link.
uint32_t SetTargets(const AnimNodeLinks& links) {
  uint32_t n = 0;
  for (uint32_t k = 0; k < kNodeLinkSlots; ++k) n += links.targets[k] != 0 ? 1u : 0u;
  return n;
}

// Gives kNodeLinkSlots when all are taken, so the caller must check before indexing.
uint32_t FreeSlot(const AnimNodeLinks& links) {
  uint32_t s = 0;
  while (s < kNodeLinkSlots && links.targets[s] != 0) ++s;
  return s;
}

uint32_t NewTarget() {
  const core::HeapLockScope lock;
  return core::HeapNew(kNodeLinkTargetSize);
}

void FreeHeld(uint32_t block) {
  const core::HeapLockScope lock;
  core::HeapFree(block);
}

// A fresh block: no targets, every node unlinked; the record's three references point into it.
bool CreateLinks(AnimRecord& r) {
  const uint32_t block = core::NewLocked(sizeof(AnimNodeLinks));
  if (block == 0) return false;
  AnimNodeLinks& links = GuestRef<AnimNodeLinks>(block);
  for (auto& t : links.targets) t = 0;
  // Marks every node unlinked. The modes stay unset here, since a slot's mode is written when a
  // link takes it.
  std::memset(links.table, kNodeLinkAxes, sizeof(links.table));
  r.override_targets = block;
  r.override_flags = block + uint32_t(offsetof(AnimNodeLinks, table));
  r.override_modes = block + uint32_t(offsetof(AnimNodeLinks, modes));
  return true;
}

void RemoveLink(uint32_t record, uint8_t node) {
  AnimRecord& r = GuestRef<AnimRecord>(record);
  if (r.override_flags == 0) return;
  AnimNodeLinks& links = Links(r);
  if ((links.table[node] & kNodeLinkAxes) == kNodeLinkAxes) return;
  // With one target left the whole block goes, so no empty block stays attached to the record.
  if (SetTargets(links) == 1) {
    AnimNodeLinksFree(record);
    return;
  }
  // A byte of 0x15 holds slot 2 and axis bits 0x05, which means that y alone is linked.
  const uint32_t s = (links.table[node] >> kNodeLinkSlotShift) & kNodeLinkSlotMask;
  if (links.targets[s] != 0) {
    core::HeapFreeLocked(links.targets[s]);
    // Zero makes the slot available to FreeSlot again.
    links.targets[s] = 0;
  }
  links.table[node] = kNodeLinkAxes;
}

void AddLink(uint32_t record, uint8_t node, uint8_t axes, uint8_t mode) {
  AnimRecord& r = GuestRef<AnimRecord>(record);
  const bool created = r.override_flags == 0;
  if (created && !CreateLinks(r)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "AnimNodeLinkSet: no room for the link block of record {:08X}", record);
    return;
  }
  AnimNodeLinks& links = Links(r);
  // A node already linked keeps its slot and target: a second slot for it would never be freed
  // and would leave the record a slot short for good.
  if (const uint8_t held = links.table[node]; (held & kNodeLinkAxes) != kNodeLinkAxes) {
    const uint32_t s = (held >> kNodeLinkSlotShift) & kNodeLinkSlotMask;
    if (links.targets[s] != 0) {
      // Changes the axes and mode in place, so the target's address stays the same for whoever
      // holds it.
      links.table[node] = uint8_t((s << kNodeLinkSlotShift) | axes);
      links.modes[s] = mode;
      return;
    }
  }
  const uint32_t s = FreeSlot(links);
  // The slot search can end without a slot; the target would land past the table.
  if (s == kNodeLinkSlots) {
    ORVIX_LOG_ERROR(core::CoreLog(), "AnimNodeLinkSet: record {:08X} has all {} link slots taken, node {} not linked",
                    record, kNodeLinkSlots, node);
    return;
  }
  // Allocated before the slot is written, so a failure leaves the table and the other links as
  // they were.
  const uint32_t target = NewTarget();
  if (target == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "AnimNodeLinkSet: no room for a link target of record {:08X}", record);
    // A block made for this link would be left empty; a block that existed before may carry other
    // links and stays.
    if (created) AnimNodeLinksFree(record);
    return;
  }
  links.targets[s] = target;
  links.table[node] = uint8_t((s << kNodeLinkSlotShift) | axes);
  links.modes[s] = mode;
}

}  // namespace

void AnimNodeLinkSet(uint32_t record, uint8_t node, uint8_t fx, uint8_t fy, uint8_t fz, uint8_t mode) {
  if (node >= kNodeLinkNodes) return;
  // Starts with every axis unlinked, and each nonzero flag clears its bit: fx and fz set turn 0x07
  // into 0x02.
  uint8_t axes = kNodeLinkAxes;
  if (fx != 0) axes &= uint8_t(~kNodeLinkAxisX);
  if (fy != 0) axes &= uint8_t(~kNodeLinkAxisY);
  if (fz != 0) axes &= uint8_t(~kNodeLinkAxisZ);
  if (axes == kNodeLinkAxes) {
    RemoveLink(record, node);
  } else {
    AddLink(record, node, axes, mode);
  }
}
TARN_GUEST_FUNCTION(AnimNodeLinkSet);

void AnimNodeLinksFree(uint32_t record) {
  AnimRecord& r = GuestRef<AnimRecord>(record);
  if (r.override_flags == 0) return;
  const uint32_t block = r.override_targets;
  // Flags that a script set without the links block hold nothing to free.
  if (block == 0) {
    r.override_flags = 0;
    r.override_modes = 0;
    return;
  }
  AnimNodeLinks& links = GuestRef<AnimNodeLinks>(block);
  // The targets go first, because their addresses are stored in the block itself.
  for (uint32_t k = 0; k < kNodeLinkSlots; ++k) {
    if (links.targets[k] != 0) FreeHeld(links.targets[k]);
  }
  FreeHeld(block);
  r.override_flags = 0;
  r.override_targets = 0;
  r.override_modes = 0;
}
TARN_GUEST_FUNCTION(AnimNodeLinksFree);

}  // namespace tarn::characters
