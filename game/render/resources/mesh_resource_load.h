// Mesh resources from the data archive (resource type 0x3668): the block's sub-meshes, a vertex
// buffer in one of four layouts, a 16-bit index buffer, the box, and optionally auxiliary tables
// and a vertex stream set. A block may pack everything after its flag word with zlib; it is then
// unpacked into a temporary block and read on from there.
//
// Every count is bounded by the bytes that hold it before anything is made of it. A block that
// cannot be read whole gives no mesh (logged): one that is cut short, whose packed payload does
// not unpack to the size it announces, whose stride byte is not its layout's vertex size, or for
// whose buffers there is no room.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/load_stream.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint16_t kMeshResourceType = 0x3668;

// The last payload unpacked: the id of its directory element and its load handle.
struct LastUnpackedBlock {
  orvix::be<uint32_t> id;
  orvix::be<uint32_t> handle;
};
static_assert(sizeof(LastUnpackedBlock) == 8);
extern bridge::PlacedGuestGlobal<LastUnpackedBlock> g_last_unpacked_block;

// The value a new mesh's auxiliary tables keep at +20 (not read by the mesh code).
inline constexpr float kMeshAuxDefaultValue = 1.0f;
// The load handle's element bits.
inline constexpr uint32_t kLoadHandleElementMask = 0x0FFFFFFF;

// The handler of type 0x3668: a new mesh (count 0) from the element's block, or 0 when the block is
// empty or is refused.
uint32_t MeshResourceLoadFromStream(uint32_t handle, uint32_t argument);
// The same from the block open in the object directory, at its cursors (handle names it in logs
// and in g_last_unpacked_block).
uint32_t MeshResourceReadStream(uint32_t handle);
// Fills mesh, made by AllocZeroedBlock with the sub-mesh count the stream has given, from the rest
// of the block. The mesh, or 0 when the block is refused: the mesh is then destroyed and freed.
uint32_t MeshResourceLoad(core::LoadStream& stream, uint32_t mesh, uint32_t handle);

}  // namespace tarn::render
