// The effect system's operations on an instance's slots and on its instance tree that the
// particle code and the bindings call: killing and freeing slots, emitting one particle, the tree's
// finished and live-count tests, and keeping the child bindings in line with the source.
#pragma once

#include <cstdint>

namespace tarn::render {

// Kills every live slot of the instance (cutting the links to each in the instance's tree) and
// zeroes its live count.
void ProcessDirtySlots(uint32_t instance);
// Kills the live slots and gives the slot array and its live-bit words back.
void BatchInstanceFreeSlots(uint32_t instance);
// Emits one particle into the instance: a free slot (or, when all are live, the one with the
// smallest spawnTime) spawned at a point of its emission shape, offset by the instance's offset
// plus local_position (a Vec3 address, 0 for none), with frame (a Matrix44 address). Nothing
// without a source or slots.
void BatchInstanceEmit(uint32_t instance, uint32_t local_position, uint32_t frame, uint32_t parent,
                       float spawn_time, float size_scale, float alpha_scale);

// Writes the sprite quads of the instance's live slots into buffer (a guest array of capacity
// 56-byte vertices) for the map view; the count of vertices written. 0 when the instance has nothing
// to draw or is hidden from the map.
uint32_t BatchInstanceBuildVertices(uint32_t instance, uint32_t buffer, uint32_t capacity);

// 1 when no instance of the tree below instance is a running emitter (each is stopped, has no
// slots or plays a burst-only source), else 0.
uint8_t BatchInstanceTreeFinished(uint32_t instance);
// The live slots of the instance and of the instances below it.
uint32_t BatchInstanceLiveCount(uint32_t instance);
// Makes the instance's sixteen child bindings match its source's child emitters (creating,
// re-sourcing or deleting them) and refreshes every child binding that remains.
void BatchBindingsUpdate(uint32_t instance);
// The same, depth levels below where a tree walk began.
void BatchBindingsUpdateAt(uint32_t instance, uint32_t depth);

}  // namespace tarn::render
