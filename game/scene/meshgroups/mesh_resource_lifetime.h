// The life of a mesh resource: its release and destruction with everything it holds, the counted
// setters of its index buffer record and stream set, and the readers of its sub-meshes and
// auxiliary tables from a mesh block's load stream, and the collector's step over what it holds.
#pragma once

#include <cstdint>

#include "game/core/load_stream.h"

namespace tarn::scene {

// Drops one reference; the last one destroys the resource, removes its directory entry and frees
// it. A resource at count 0 is refused (logged).
void MeshResourceRelease(uint32_t resource);
// Gives up the blobs, buffer records, stream set and auxiliary tables (each at its own last
// reference) and clears their fields and the sub-meshes' ranges; the record stays.
void MeshResourceDestroy(uint32_t resource);
// Counted assignments of the index buffer record and of the stream set (the mesh code's texture
// holder). The one already held changes nothing.
void MeshResourceSetIndexBuffer(uint32_t resource, uint32_t record);
void MeshResourceSetTextureHolder(uint32_t resource, uint32_t holder);

// Reads one sub-mesh: four u16, the primitive code (5 becomes a strip, unknown codes a list), the
// object slot, then a blob of a u8 length and its bytes. False (the stream ended, logged) when
// the stream is cut short, names object slot 255 (a part holds at most 255 objects) or has no
// room for the blob; the sub-mesh then has no blob.
bool MeshSubMeshRead(core::LoadStream& stream, uint32_t sub_mesh);
// Reads the tables' counts and entries into the record at tables (which holds none yet). False
// (logged; the record left with no tables and zero counts) when the stream cannot hold the
// entries its counts announce or the heap has no room for a table.
bool MeshAuxTablesRead(core::LoadStream& stream, uint32_t tables);
// Frees the tables and the record.
void MeshAuxTablesFree(uint32_t tables);

// The collector's routines: each marks its record once and returns at once when it was marked.
// A resource relocates and marks its buffer records, stream set (and the set's buffer record) and
// auxiliary tables, and relocates its sub-mesh blobs; the tables relocate their three arrays.
void GcMarkMeshResource(uint32_t resource);
void GcMarkMeshAuxTables(uint32_t tables);

}  // namespace tarn::scene
