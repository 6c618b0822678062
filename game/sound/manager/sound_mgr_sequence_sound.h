// Sequences (type-5 nodes, binding kind 2): the sound's playback object is a sequence player that
// plays the node's entries back to back. The player starts with the first two entries; each
// segment notification it posts hands it the entry after those it has, through the manager's
// next-node call (SoundMgrValueSet).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundMgrNodeSequence = 5;
// The binding kind whose playback object is a sequence player.
inline constexpr uint32_t kSoundMgrBindingSequence = 2;
// A cursor that hands on no entries (the nodes come from the caller).
inline constexpr uint32_t kSoundMgrSequenceNoFeed = 0xFFFFFFFF;

// The player's notification id: which sound it plays and the node entry it is handed next.
struct SoundMgrSequenceCursor {
  be<uint32_t> sound;
  be<uint32_t> next_entry;
};
static_assert(offsetof(SoundMgrSequenceCursor, next_entry) == 4 && sizeof(SoundMgrSequenceCursor) == 8);

// The sound's sequence player made with the nodes held in the two slots (the second may hold 0)
// from its settings templates; its notifications hand on the node's entries from feed_from on.
// 1 with the player stored, or 0 with nothing kept.
uint32_t SoundMgrSequenceVoiceCreate(uint32_t state, uint32_t sound, uint32_t first_slot, uint32_t next_slot,
                                     uint32_t templates, uint32_t feed_from);
// The same for the sound's own type-5 node (SoundPlaylistNode): from its start index on, in
// order, its loop region (the entries from the one marked as the loop's start to the one marked as
// its end) played again and again until the sound is stopped.
uint32_t SoundMgrSequenceSoundBuild(uint32_t state, uint32_t sound, uint32_t templates);
// Before the player is deleted: its posted notifications withdrawn and its cursor freed.
void SoundMgrSequenceRelease(uint32_t player);
// The segment notification (run by the output thread with the cursor): the next entry, if any.
void SoundMgrSequenceOnSegment(uint32_t cursor);

}  // namespace tarn::sound
