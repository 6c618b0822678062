// The mesh code's routines on the parts of a mesh set and on the mesh resources they share: the
// counted copies, the element array, the reader of a stored part and the collector's step.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// The engine object (or 0) that a part's slot takes when its stored object id is not found.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_fallback_mesh_object;

// n above 0 grows the part's element array to n slots (new ones null); n below the count releases
// the dropped elements; 0 releases every element and frees the array.
void RefObjectArraySetSize(uint32_t part, uint8_t n);
// The destination shares the source's resource and holds its own copy of the element array.
void MeshPartAssign(uint32_t destination, uint32_t source);
// Grows the array so that every object slot the resource's sub-meshes name exists, the new slots
// sharing slot 0's object. True when nothing had to change (or there is no resource). A slot of
// 255 names no object a part can hold: it is passed over (logged).
bool MeshPartExtendObjects(uint32_t part);
// Reads one part from the object directory's load stream into a fresh slot: the resource id, the
// element count, the part byte and the element ids; an element id not found takes
// g_fallback_mesh_object (with a reference). Non-zero when the resource was found.
uint32_t MeshPartRead(uint32_t part, uint32_t set, uint32_t id);
// Would choose the part's entry of its resource by the resource's level thresholds; what makes a
// level qualify is not known, so the part's array is left as its reader sized it.
void PartPickLevel(uint32_t part);
// Relocates the part's resource, its array and the elements, and marks what they reach.
void GcRelocateMeshPart(uint32_t part);

}  // namespace tarn::scene
