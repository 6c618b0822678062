// The merged mesh of a group: one new MeshResource holding every member's vertices in the group's
// space in one vertex buffer, and their indices rebased into one 16-bit index buffer. Bucketed, it
// has one sub-mesh per distinct object of the group; plain, the first member's sub-meshes, each
// the concatenation of that sub-mesh of every member.
#pragma once

#include <cstdint>
#include <span>

namespace tarn::scene {

// The most vertices, and the most indices, a merged mesh holds (16-bit indices).
inline constexpr uint32_t kMergedVertexLimit = 65535;
inline constexpr uint32_t kMergedIndexLimit = 65535;
// The scratch the caller gives: one Vec3 per merged vertex.
inline constexpr uint32_t kMeshMergeScratchBytes = kMergedVertexLimit * 12;

// Merges the desc's member_count items (MeshBuildItem array) into a new resource (reference count
// 0), filling the desc's centre and result size. 0 (logged) when the members cannot be merged: the
// first one's resource has a stream set or no vertex buffer; a member's layout differs from the
// first one's or is larger than its stride; a sub-mesh leaves its vertex, index or colour buffer;
// the totals are 0 or past the limits; or the heap or the buffers fail. Nothing is then left made.
uint32_t MeshGeometryAssemble(uint32_t desc, uint32_t items, uint32_t scratch);

// Fill the new resource's index buffer from the members' (each source sub-mesh's indices rebased
// by its slot's first merged vertex, modulo 65,536), in the order the vertex processor filled
// slots. False (logged) when a buffer cannot be made or locked.
bool MeshIndicesBuildBucketed(uint32_t resource, uint32_t items, std::span<const uint16_t> slots, uint32_t index_count,
                              uint32_t item_count, uint32_t bucket_count);
bool MeshIndicesBuildPlain(uint32_t resource, uint32_t items, std::span<const uint16_t> slots, uint32_t index_count,
                           uint32_t item_count);

}  // namespace tarn::scene
