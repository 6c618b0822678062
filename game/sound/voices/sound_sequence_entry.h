// One entry of a sequence's play list: the description to play and its place in the unrolled
// order (-1 for the follow-up entry).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr int32_t kSoundFollowUpPosition = -1;

struct SoundSequenceEntry {
  be<uint32_t> node;      // the SoundDescription to play
  be<int32_t> position;
};
static_assert(offsetof(SoundSequenceEntry, position) == 4 && sizeof(SoundSequenceEntry) == 8);

// out = the entry's description; returns out.
be<uint32_t>& SequenceEntryNode(be<uint32_t>& out, uint32_t entry);
// entry = {the word at node_slot, position}.
void SequenceEntryInit(uint32_t entry, uint32_t node_slot, int32_t position);
void SequenceEndEntryInit(uint32_t entry, uint32_t node);

// The entry's description, read through SequenceEntryNode; 0 for no entry.
uint32_t SequenceEntryDescription(uint32_t entry);

}  // namespace tarn::sound
