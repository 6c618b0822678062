// The natives that read the nodes of the current object's node table: their count, a node by id,
// a node's frame, matrix or position in world, object or parent space, and a node's bounding box.
// A node at or past the node count (or an object without a node table) gives kZero in every output
// the script passed, and outputs that cannot be written are left alone.
#pragma once

#include <cstdint>

namespace tarn::natives {

uint8_t NativeGetNodeCount();
// The first node with the id, 255 when none.
uint8_t NativeFindNodeById(uint32_t id);
// code_space: the axis code in bits 0-15, the space in bits 16-23.
void NativeGetNodeFrame(uint8_t node, uint32_t code_space, uint32_t axis0, uint32_t axis1, uint32_t axis2,
                        uint32_t position);
// Column 3 of m is (0, 0, 0, 1) whatever the node.
void NativeGetNodeMatrix(uint32_t m, uint8_t node, uint32_t code_space);
void NativeGetNodePosition(uint32_t position, uint8_t node, uint8_t space);
// The node's box, from the last bounds entry with its id; kZero corners without one.
void NativeGetNodeBounds(uint8_t node, uint32_t low, uint32_t high);

// The first bone (a node with a parent, from the parent's position to its own, in world space)
// that the plane through point with normal crosses within its length: 1, the crossing in hit and
// the parent and node indices through the two byte pointers (each written when it can be). A bone
// crossed only past its end leaves that crossing in hit and the search goes on; a bone of zero
// length or along the plane is passed over. 0 (hit left alone) when no bone qualifies or point,
// normal or hit cannot be used.
uint32_t NativeFindBoneCrossingPlane(uint32_t point, uint32_t normal, uint32_t hit, uint32_t parent_out,
                                     uint32_t node_out);

}  // namespace tarn::natives
