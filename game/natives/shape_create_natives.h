// The natives that give the current object new physics shapes: a sphere, a box of a given or unit
// size, a capsule, and the shape of one of its shape-list entries on an actor named by pool index.
// Each takes a record from the physics state's shape pool and builds its kit shape at once (not
// through the command list), on a new actor of the object where no actor is given. The result is
// the record's pool index, which the shape natives by pool index take, or -1 when no record was
// made (a full pool among the causes).
#pragma once

#include <cstdint>

namespace tarn::natives {

int32_t NativeCreateSphereShape(float radius);
// size: a script Vec3, the box's dimensions as they are (not halved); -1 when it cannot be read.
int32_t NativeCreateBoxShape(uint32_t size);
int32_t NativeCreateUnitBoxShape();
int32_t NativeCreateCapsuleShape(float radius, float height);
// The mesh of the current object's collision mesh set (its single mesh's source, while the set
// holds a list) on a new actor, with the source's four mask words; the record's part byte 0.
// -1 without a set, a source or a free record.
int32_t NativeCreateDefinitionShape();
// Entry part (the low byte) of the object's shape list, on the actor record at the actor pool index
// (the low 16 bits), or on a new actor when the index names no record.
int32_t NativeCreatePartShape(uint32_t actor_index, uint32_t part);

}  // namespace tarn::natives
