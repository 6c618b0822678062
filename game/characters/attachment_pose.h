// The attachment elements of a game object (its parts object, type bit 0x10000000) follow the
// character's blended frame: each element takes the frame's position, its template's rest
// orientation turned by the frame's rotation, and scale; with the frame's clip byte set, elements
// are also switched on or off as the frame says.
#pragma once

#include <cstdint>

namespace tarn::characters {

// From frame A of the evaluation record into the game object's elements; inverse_root and mode are
// passed on by the pose application and not read.
void AttachmentsPoseApply(uint32_t record, uint32_t inverse_root, uint32_t mode);

}  // namespace tarn::characters
