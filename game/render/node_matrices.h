// The transforms of one node (bone) of a posed render object: the node's model-space matrix is its
// node record's matrix_a times the transpose of the pose record's node matrix.
#pragma once

#include <cstdint>

namespace tarn::render {

// Node-matrix modes of ObjectWorldMatrixUpdate; any other value is model space.
inline constexpr uint8_t kNodeInWorld = 0;
inline constexpr uint8_t kNodeToParent = 2;

// Writes node's model-space matrix to out (16 guest floats): 1. A node past the pose's node
// matrices uses the fallback matrix; 0 (nothing written) when the pose record has no node
// matrices, or (logged) when the object has no node table or the node is not one of its nodes.
uint32_t ObjectTransformSet(uint32_t object, uint32_t out, uint8_t node);
// Computes node's matrix in world space (mode kNodeInWorld, through world), relative to its parent
// (kNodeToParent) or in model space, re-orthonormalised unless degenerate, and writes its axes
// (rearranged by code unless kAxisCodeKeep) and position, three guest floats each. Creates the
// node matrices when the pose record has none. A node that the node table or the pose record does
// not have is refused (logged, nothing written). An object without a node table is its one node
// 0, at its origin: world in world space, the unit matrix in the others.
void ObjectWorldMatrixUpdate(uint32_t object, uint32_t world, uint8_t node, uint16_t code, uint8_t mode,
                             uint32_t axis_x, uint32_t axis_y, uint32_t axis_z, uint32_t position);
// 1 when the largest of the three floats' magnitudes is above the degeneracy threshold or one is NaN.
uint8_t RowNonDegenerate(uint32_t row);

}  // namespace tarn::render
