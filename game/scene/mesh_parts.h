// The mesh code's routines on the parts of a mesh set and on the mesh resources they share: the
// counted copies, the element array, the reader of a stored part and the collector's step.
#pragma once

#include <cstdint>

namespace tarn::scene {

// Drops one reference; the last one removes the resource's directory entry and frees it.
void MeshResourceRelease(uint32_t resource);
// The resource's shared record becomes record (RefCounted16): the old one loses a reference, the
// new one gains one.
void MeshResourceAssignRef(uint32_t resource, uint32_t record);

// n above 0 grows the part's element array to n slots (new ones null); n below the count releases
// the dropped elements; 0 releases every element and frees the array.
void RefObjectArraySetSize(uint32_t part, uint8_t n);
// The destination shares the source's resource and holds its own copy of the element array.
void MeshPartAssign(uint32_t destination, uint32_t source);
// Reads one part from the object directory's load stream into a fresh slot: the resource id, the
// element count, the part byte and the element ids. Non-zero when the resource was found.
uint32_t MeshPartRead(uint32_t part, uint32_t set, uint32_t id);
// Chooses the part's entry of its resource (recorded; the mesh code's detail levels decide it).
void PartPickLevel(uint32_t part);
// Relocates the part's resource, its array and the elements, and marks what they reach.
void GcRelocateMeshPart(uint32_t part);

}  // namespace tarn::scene
