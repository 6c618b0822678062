// The natives that give the current object a table of node controllers and fill its slots by kind.
// The table is the object's bone-controller set (physics::BoneControllerSet, linked from its
// animation record and listed in physics::g_object_id_list, which the pose pass walks); each kind
// is one of the landed controllers:
//
// | kind here            | controller                      | node fields                    |
// |----------------------|---------------------------------|--------------------------------|
// | chain                | two-bone IK                     | root, middle, end bone         |
// | chain pair           | two-bone IK pair                | hub bone                       |
// | matrix               | attach to bone (carried object) | carrying bone                  |
// | target               | look at target (two choices)    | turned bone                    |
// | pair                 | orient from bone                | turned, source bone            |
// | triple               | bone twist                      | twist, reference, driver bone  |
// | pair mode            | aim at bone (mode)              | turned, aimed-at bone          |
//
// Other names: the node controller table is the set, its slots the set's controllers, its owner
// the set's owner, its control word the set's parent; the controller-table list is the IdList; the
// character record's controller table is the animation record's set link (AnimRecord::id).
//
// by_index not 0: node arguments are node indices (low byte); 0: node ids, looked up in the
// current object's node table (255 when no node has the id, or there is no table; kept, the pose
// pass skips it). A creation in an occupied slot destroys and frees the old controller after the
// new one is built. Without a current object with an animation record, without a table, with a
// slot at or past the slot count or an allocation that fails, nothing changes.
#pragma once

#include <cstdint>

namespace tarn::natives {

// A new table of slot_count empty slots for the current object, listed for the pose pass. A table
// it had before stays listed.
void NativeCreateControllerTable(uint32_t slot_count);
void NativeCreateChainController(uint32_t slot, uint32_t n1, uint32_t n2, uint32_t n3, uint32_t by_index);
void NativeCreateChainPairController(uint32_t slot, uint32_t node, uint32_t by_index);
// The node is always an index.
void NativeCreateMatrixController(uint32_t slot, uint32_t node, uint32_t object);
void NativeCreateTargetController(uint32_t slot, uint32_t node, uint32_t m1, uint32_t m2, uint32_t by_index);
void NativeCreatePairController(uint32_t slot, uint32_t n1, uint32_t n2, uint32_t by_index);
// Positions 1, 2, 3 fill the first, third and second node.
void NativeCreateTripleController(uint32_t slot, uint32_t n1, uint32_t n3, uint32_t n2, uint32_t by_index);
void NativeCreatePairModeController(uint32_t slot, uint32_t n1, uint32_t n2, uint32_t mode, uint32_t by_index);

// What the controller natives share (node_controller_natives.cpp).
// The current object's table, or 0.
uint32_t CurrentControllerTable();
// The controller in slot of the current object's table, or 0 (also for an empty slot).
uint32_t CurrentController(uint32_t slot);
// The same, only when the controller's class table is class_table (its kind).
uint32_t CurrentControllerOfKind(uint32_t slot, uint32_t class_table);
// The node of a node argument in object's node table.
uint8_t ResolveNode(uint32_t object, uint32_t node, uint32_t by_index);

}  // namespace tarn::natives
