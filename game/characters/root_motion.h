// Root motion removal: after a layer has been evaluated into a frame and before the frame is
// blended, the frame's root transform is taken out of its root bone and of its attachment and
// mesh-part entries, so that the blend and the pose application see the pose without the root's
// own movement.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Re-expresses bone entry 0 (when bone_count ≥ 1) and attachment and mesh-part entries 0 to
// count − 1 (each once, held to the frame's arrays) relative to the frame's root transform, then
// clears the frame's root flags. A frame without root translation and rotation is left as it is.
// bone_table is the skeleton's first node record: the root bone's rest position, when its entry
// has no translation yet (none, 0, counts as the origin).
void RootMotionRemove(uint32_t frame, int32_t bone_count, int32_t attachment_count, int32_t part_count,
                      uint32_t bone_table);

}  // namespace tarn::characters
