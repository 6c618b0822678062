// The immediate draws of the entry draws: every element of one mesh part of a scene entry with
// its node or skin matrices and its render object's passes (the translucent ones are queued
// instead, unless the key forces them), and one special element of a translucent node inside its
// own state-96 bracket.
#pragma once

#include <cstdint>

namespace tarn::scene {

// Draws (or queues) the elements of part (a MeshPart of the entry's set) under key, which is read
// and not written. Elements of a marked entry (markKind 1 to 3) are recorded in the marked-element
// list, whether drawn or queued. The last two arguments are not read.
void PartDrawNow(uint32_t renderer, uint32_t part, uint32_t entry, uint32_t key, uint32_t, uint32_t);

// Draws one element (a SubMesh of mesh) with render_object at once, inside a save and restore of
// render state 96, under a copy of key. The last two arguments are not read.
void SpecialPartDraw(uint32_t renderer, uint32_t entry, uint32_t mesh, uint32_t render_object, uint32_t element,
                     uint32_t key, uint32_t, uint32_t);

}  // namespace tarn::scene
