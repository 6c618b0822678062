// Binding a segment's node track sets to the targets of the object that plays it: each sub-block's
// target index, and for two kinds each channel's binding word.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The node-record search reports this for an id it does not find (so a match there is unbound too).
inline constexpr uint8_t kNodeRecordNotFound = 8;

// Writes the target index of each node track set's sub-block (sub_blocks: the leaf playback's
// sub-block references, one per set in segment order) by the set's kind: the root 0, a model node,
// a record of the node table's second list, a mesh part (kinds 5 and 8) or an entry of the
// object's parts object, by the set's node id; kTrackNotBound when the object lacks the table, the
// id is not found or the index lies past the pose frame's array of that kind. Kind 5 also binds
// each channel to the position of its id in the part's parameter list and kind 6 each channel to
// the mesh part of its id (0xFF for none): those words are the shared clip's, so the last binding
// wins. A segment flagged to bind nothing is left alone.
void AnimSegmentBindTargets(uint32_t segment, uint32_t object, uint32_t sub_blocks);

}  // namespace tarn::characters
