// The pose snapshot of a playback record (AnimPoseSnapshot, playback_record.h): a flat copy of
// the blended pose of the last evaluation, sized by the character's layout counts when it was
// made, which the motion nodes of the next evaluation blend back in.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Clears the snapshot and gives it element arrays for the work record's layout counts (bones,
// weight groups, attachments, mesh parts; an array only for a count above 0). false when the heap
// had no room for an array: the arrays made are freed again and every count is 0.
bool AnimPoseSnapshotInit(uint32_t snapshot, uint32_t work);
// The playback record's snapshot, made and initialised for the work record on first use; 0 when
// the heap has no room (the record then has no snapshot this tick).
uint32_t AnimPoseSnapshotEnsure(uint32_t playback_record, uint32_t work);
// Copies the pose frame's header bytes, root and the elements below the snapshot's counts into the
// snapshot.
void AnimPoseSnapshotStore(uint32_t snapshot, uint32_t frame);
// The reverse of the store: the snapshot's header, root and elements into the pose frame, whose
// event count is cleared; elements past the snapshot's counts keep their values.
void AnimPoseSnapshotLoad(uint32_t snapshot, uint32_t frame);

}  // namespace tarn::characters
