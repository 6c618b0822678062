// The pose application of one character after its layers have been evaluated and blended into
// frame A: the root motion becomes the character record's position and orientation rows, and the
// rest of the frame, relative to the root, goes to the mesh parts, the skeleton's palette, the
// attachments and the event handlers.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Writes the root transform of frame A into out (a Matrix44, translation in row 3) and into the
// character record's position and second and third orientation rows; identity parts where the
// frame has no root rotation or translation.
void PoseRootTransformBuild(uint32_t record, uint32_t out);
// Applies frame A of the record's character, in this order: mesh parts, skeleton (then the linked
// object's notice), attachments, events. Without the animated bit only the render object's pending
// weight entries are cleared before the events.
void CharacterPoseApply(uint32_t record);

}  // namespace tarn::characters
