// The collector's routines of the character side: an animated object's animation record with its
// banks, node links and embedded playback record, and what the playback record owns alone (its
// lists, leaf states, pose snapshot). The record is marked once; the embedded playback record and
// the snapshot have a single owner and are relocated without a mark.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Marks the record once; relocates its bank, bank set and node link references (and the four link
// slot targets when it has a node link table), then its playback record.
void AnimRecordGcRelocate(uint32_t anim_record);
// The embedded playback record: control items and their target lists, node states, link
// parameters, leaf states with their leaf playbacks and weight masks, and the pose snapshot.
void AnimPlaybackGcRelocate(uint32_t playback);
// The snapshot's five element arrays.
void AnimPoseSnapshotGcRelocate(uint32_t snapshot);
// slot holds a sub-block (cursor block) reference: the slot, then, when the sub-block is reached
// first here, its data reference.
void AnimSubBlockGcRelocate(uint32_t slot);

}  // namespace tarn::characters
