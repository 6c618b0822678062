// The view renderer's drawing of cell draw items, as the cell grid draw uses it: the per-object
// set-up, one item's draw and the restore of the six render states the cell draw saved. The first
// two are noted in the draw order log; the per-object set-up does no more than clear the scratch.
#pragma once

#include <cstdint>

namespace tarn::render {

inline constexpr uint32_t kItemScratchBytes = 20;
// The vertex constant register of an item's centre and radius.
inline constexpr uint32_t kItemConstantRegister = 120;
// The render states the cell draw saves before its passes, in the order ItemStatesRestore pops them.
inline constexpr uint32_t kItemSavedStates[] = {48, 60, 80, 96, 100, 312};

// Clears the 20-byte scratch and sets up the render state of the engine object at the item's +0.
// Records the renderer, the item and that object.
void ItemDrawBegin(uint32_t renderer, uint32_t item, uint32_t scratch);
// Binds the item's index buffer (+12, none for 0) and vertex streams (+8, and +16 when present),
// writes its centre and radius to kItemConstantRegister and draws its passes (the pass count at
// +2 of the record at +4): indexed triangles when it has an index buffer, else its vertices.
// Records the renderer, the item and its vertex buffer; an item without a vertex buffer, or
// no device, draws nothing.
void ItemDraw(uint32_t renderer, uint32_t item, uint32_t scratch);
// Pops the saved values of kItemSavedStates, in that order, from the current device record's save
// stacks and sets each again.
void ItemStatesRestore(uint32_t renderer);

}  // namespace tarn::render
