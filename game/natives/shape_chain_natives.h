// The shape-chain natives scripts call on the mark manager: switching its frame pass, and taking
// marks out of the pool by their serial or all at once, or out of one object's chain (through the one node removal, which leaves
// free nodes as they are). Without the manager they do nothing. Those that change the manager's
// entries, nodes or quads hold the device's critical section while they do, as the marks' frame
// update does while it walks them on its own job.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The manager's draw entry for the draw item at item and the four parameters (an equal one, or a
// new one); kShapeEntryNotAdded when the item or its material cannot be read and written.
uint32_t NativeDrawShapeRecord(uint32_t item, float p1, float p2, float p3, float p4);
// A mark laid at the hit record (render::MarkHit) with class class_index and the tag's low byte
// (MarkPlace); the new mark's serial, 0 when none was laid, when there is no manager or when what
// the placement reads of the hit's object cannot be read. The two floats are not read.
uint32_t NativeBuildChainShapeA(float unused0, uint32_t hit, float unused2, uint32_t class_index, uint32_t tag);
// A mark projected around hit_point along the direction from other_point (two Vec3 addresses) onto
// the meshes of the objects near it (MarkProjectOnMeshes); its serial or 0. The first and the last
// word are not read.
uint32_t NativeBuildChainShapeB(uint32_t unused0, uint32_t hit_point, uint32_t other_point, uint32_t class_index,
                                uint32_t tag, uint32_t unused5);
// The draw entries give back their texture references and are emptied with their groups.
void NativeResetChainTextures();
// The second argument's low byte: 0 stops the manager's frame pass, anything else runs it.
void NativeSetShapePassEnabled(uint32_t ignored, uint32_t enabled);
// Removes every node of the pool whose serial is key, in index order.
void NativeRemoveNodesByKey(uint32_t ignored, uint32_t key);
void NativeRemoveAllNodes();

// The natives of one object's chain: object is a game object, whose render object owns marks. The
// chain is found through the render object's first mark's owner; an object without marks, an
// address that is no readable object or a manager that is not there changes nothing.
void NativeClearObjectChain(uint32_t ignored, uint32_t object);
// Removes every mark of the chain whose tag is the low byte of kind (each next link read first).
void NativeRemoveChainNodesByKind(uint32_t ignored, uint32_t object, uint32_t kind);
// Removes the chain's first mark whose serial is key.
void NativeRemoveChainNodeByKey(uint32_t ignored, uint32_t key, uint32_t object);
// The chain's first mark whose serial is key goes only when its tag is the low byte of kind.
void NativeRemoveChainNodeByKeyAndKind(uint32_t ignored, uint32_t key, uint32_t object, uint32_t kind);

}  // namespace tarn::natives
