// The transform registers of one mesh element's draw: the rigid node matrix, or the skin palette's
// matrices, three registers each.
#pragma once

#include <cstdint>

namespace tarn::scene {

// The node matrix's first three columns as rows (its transpose's first three rows) at the node
// matrix registers.
void NodeMatrixUpload(uint32_t device, uint32_t matrix);

// The palette's slot b matrix (its first three rows, as stored) at the skin registers of b, for
// each slot that names one of the weight record's palette matrices and whose registers exist.
// Returns the palette's bone count. pose may be 0 (nothing is uploaded).
uint32_t PaletteMatricesUpload(uint32_t device, uint32_t pose, uint32_t palette);

}  // namespace tarn::scene
