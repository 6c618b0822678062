// The collector step of the scene renderer: the record marked once and every heap pointer and
// heap array it holds relocated, and the blocks it owns marked; and the step of a reference to a
// pair of references.
#pragma once

#include <cstdint>

namespace tarn::scene {

// Marks the renderer once and walks its fields; a renderer marked already, or one outside the
// game heap, is not walked again (what it holds stays where it is).
void SceneRendererMark(uint32_t renderer);
// Relocates the reference in field; a target not marked yet is marked once and its first two
// words are relocated and what they point to marked.
void GcRelocateMarkPairRef(uint32_t field);

}  // namespace tarn::scene
