// Making mesh resources: the zeroed record, the clones the mesh merge uses, the mesh-side buffer
// records with their counted assignment, the sub-meshes' shared blobs and the index count that a
// sub-mesh's primitives need.
#pragma once

#include <cstdint>

namespace tarn::scene {

// A zeroed resource with room for count sub-meshes (each a triangle list), aux byte kNoAuxByte and
// reference count 0; 0 (logged) when the heap has no room.
uint32_t AllocZeroedBlock(uint8_t count);
// A resource of count sub-meshes sharing the source's buffers, stream set and blobs (one reference
// each): the first min(count, source's count) sub-meshes copied, the rest drawing the source's
// first primitive type. 0 when the heap has no room.
uint32_t MeshResourceCloneSized(uint32_t source, uint8_t count);
// The same with the source's own sub-mesh count.
uint32_t MeshResourceClone(uint32_t source);

// A dynamic vertex buffer record of byte_length bytes (its trailing word the length), count 0; 0
// (logged) when the heap has no room.
uint32_t MeshVertexBufferCreate(uint32_t byte_length);
// A dynamic index buffer record of index_count 16-bit indices, as MeshVertexBufferCreate.
uint32_t MeshIndexBufferCreate(uint32_t index_count);
// When record is not the resource's vertex buffer record: the old one loses its reference, record
// gains one and the vertex count becomes vertex_count. The same record changes nothing.
void MeshVertexBufferAssign(uint32_t resource, uint32_t record, uint16_t vertex_count);
// The counted assignment of a sub-mesh's blob: the old one is freed at its last reference.
void SubMeshBlobAssign(uint32_t sub_mesh, uint32_t blob);
// Drops one reference of a blob (0: nothing); the last one frees it.
void SubMeshBlobRelease(uint32_t blob);
// The indices that the sub-mesh's primitives need: n, 2n, n + 1, 3n, 0 (fans), n + 2 by type, 0
// for any other type. Not wrapped to 16 bits: a triangle list of 30,000 needs 90,000.
uint32_t PrimitiveIndexCount(uint32_t sub_mesh);

}  // namespace tarn::scene
