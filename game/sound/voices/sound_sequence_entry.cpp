/*
 * Fills and reads play list entries, each a description address paired with a position; the
 * sequence code allocates and frees their memory.
 */
#include "game/sound/voices/sound_sequence_entry.h"

#include "game/core/guest_ref.h"

namespace tarn::sound {

using core::GuestRef;

be<uint32_t>& SequenceEntryNode(be<uint32_t>& out, uint32_t entry) {
  out = GuestRef<SoundSequenceEntry>(entry).node;
  return out;
}

void SequenceEntryInit(uint32_t entry, uint32_t node_slot, int32_t position) {
  // node_slot is the address of a word, which is read here once, so the entry keeps its own copy.
  GuestRef<SoundSequenceEntry>(entry) = SoundSequenceEntry{GuestRef<be<uint32_t>>(node_slot), position};
}

void SequenceEndEntryInit(uint32_t entry, uint32_t node) {
  GuestRef<SoundSequenceEntry>(entry) = SoundSequenceEntry{node, kSoundFollowUpPosition};
}

uint32_t SequenceEntryDescription(uint32_t entry) {
  if (entry == 0) return 0;
  be<uint32_t> node{};
  return SequenceEntryNode(node, entry);
}

}  // namespace tarn::sound
