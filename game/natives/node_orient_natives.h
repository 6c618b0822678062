// The natives that make node-orientation requests for the script's current object, the install
// that completes and appends a request, and the node matrix lookups they share with the
// orientation pass.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::natives {

// Completes request (a NodeOrientRequest address) for character and appends it to the
// character's list in the orientation set. With a positive speed its reference block gets the
// node's object-space position (and, for rotating variants, its rotation rows through the axis
// code), the node's link applied. Refused, logged and nothing changed: no set, no animation
// record, a node at or past the skeleton's node count, no callback, a bad axis code, a full pool
// or a full character list.
void NodeOrientInstall(uint32_t anim_record, uint32_t character, uint32_t request, float speed);

// target = matrix relative to the node's skeleton parent (matrix × the rigid inverse of the
// parent's current object-space matrix); matrix itself for a node without a parent. Nothing when
// the binding has no skeleton or node is past its node count. binding is an AnimBinding address.
void NodeMatrixToParentSpace(uint32_t binding, uint32_t target, uint8_t node, uint32_t matrix);
// The node's current object-space matrix (bind × transpose(skinning)) into out; false, out left
// alone, when the binding has no skeleton or node is past its node count.
bool NodeCurrentMatrix(math::Matrix44* out, uint32_t binding, uint8_t node);

// The request natives of the current object: each builds a request of its variant (node, axis
// code, vector(s), space, the subtree flag) and installs it with speed. A vector address of 0
// copies the zero vector; a vector that is not readable guest memory or a node past 255 is
// refused, logged. The two-axis aims take the space from the flags' low bits and the subtree flag
// from bit 7; the others take an explicit space and flag bit 0. The aims' and the turn's speed
// (weight) comes in f1: a script passes it at the position whose own register is "not read".
void NativeNodeAimTwoAxes(uint32_t node, uint32_t code, uint32_t v1, uint32_t v2, uint32_t,
                          uint32_t flags, float weight);
void NativeNodeAimKeepZ(uint32_t node, uint32_t code, uint32_t v1, uint32_t, uint32_t space,
                        uint32_t flags, float weight);
void NativeNodeAimLevel(uint32_t node, uint32_t code, uint32_t v1, uint32_t, uint32_t space,
                        uint32_t flags, float weight);
void NativeNodeTurnAboutZ(uint32_t node, uint32_t code, uint32_t v1, uint32_t, uint32_t space,
                          uint32_t flags, float weight);
void NativeNodeAimTwoAxesOrtho(uint32_t node, uint32_t code, uint32_t v1, uint32_t v2, uint32_t,
                               uint32_t flags, float weight);
void NativeNodeMoveToPoint(uint32_t node, uint32_t v1, uint32_t, uint32_t space, uint32_t flags, float speed);
void NativeNodeMoveByOffset(uint32_t node, uint32_t v1, uint32_t, uint32_t space, uint32_t flags, float speed);

// Set the listed nodes of the current object at once (NodeOrientApplyList), each turned by the
// turn about z (A) or the aim keeping z (B): nodes addresses a count byte and the node indices,
// codes the u16 axis codes, directions and positions a Vec3 per node; flags bits 0-1 the space,
// bit 6 keep-normalised, bit 7 the subtree. A list any of whose arrays is not readable for every
// listed node, or no orientation set, changes nothing (logged).
void NativeSolveNodeChainA(uint32_t nodes, uint32_t codes, uint32_t directions, uint32_t positions, uint32_t,
                           uint32_t flags);
void NativeSolveNodeChainB(uint32_t nodes, uint32_t codes, uint32_t directions, uint32_t positions, uint32_t,
                           uint32_t flags);

// Runs the current object's pending requests at once, with the orientation tick's time step.
void NodeOrientApplyNow();

}  // namespace tarn::natives
