// The natives that make node-orientation requests for the script's current object, the install
// that completes and appends a request, and the node matrix lookups they share with the
// orientation pass.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Completes request (a NodeOrientRequest address) for character and appends it to the
// character's list in the orientation set. With a positive speed its reference block gets the
// node's object-space position (and, for rotating variants, its rotation rows through the axis
// code), the node's link applied. Refused, logged and nothing changed: no set, no animation
// record, a node at or past the skeleton's node count, a bad axis code, a full pool or a full
// character list.
void NodeOrientInstall(uint32_t anim_record, uint32_t character, uint32_t request, float speed);

// target = matrix relative to the node's skeleton parent (matrix × the rigid inverse of the
// parent's current object-space matrix); matrix itself for a node without a parent. Nothing when
// the binding has no skeleton or node is past its node count. binding is an AnimBinding address.
void NodeMatrixToParentSpace(uint32_t binding, uint32_t target, uint8_t node, uint32_t matrix);

}  // namespace tarn::natives
