// The small meshes that the entry manager's entries carry, each with its own buffers: the draw
// key, lights, object constants, camera axes and vertex declaration of the mesh's scene entry,
// then the mesh drawn once for every pass of its render object that the batch code lets through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// One mesh of an entry manager entry. The manager's own fields after the bounds are not read by
// the draws.
struct ManagedMesh {
  orvix::be<uint32_t> entry;          // SceneEntry
  orvix::be<uint32_t> render_object;  // MaterialSet whose records are the passes
  orvix::be<uint32_t> vertex_buffer;  // GpuBufferRecord, or 0
  orvix::be<uint32_t> index_buffer;   // GpuBufferRecord, or 0; used only without a second buffer
  orvix::be<uint32_t> second_buffer;  // GpuBufferRecord, or 0
  orvix::be<float> bounds[4];
  orvix::be<uint16_t> triangle_count;
  uint8_t padding38[2];
};
static_assert(offsetof(ManagedMesh, second_buffer) == 16 && offsetof(ManagedMesh, bounds) == 20);
static_assert(offsetof(ManagedMesh, triangle_count) == 36 && sizeof(ManagedMesh) == 40);

// The entry manager (behind g_entry_manager): its first array holds the ManagedMesh records of
// its entries, one word each; the manager's further fields are not read by the draws.
struct EntryManager {
  core::ShortArray meshes;
};
static_assert(offsetof(EntryManager, meshes) == 0);

// Vertex layouts: one stream of 24-byte vertices, indexed; or 12-byte positions with a second
// stream of 24-byte vertices, not indexed. Their declarations in the device record's table.
inline constexpr uint32_t kManagedOneStreamStride = 24;
inline constexpr uint32_t kManagedPositionStride = 12;
inline constexpr uint32_t kManagedSecondStride = 24;
inline constexpr uint32_t kManagedOneStreamDeclaration = 50;
inline constexpr uint32_t kManagedTwoStreamDeclaration = 51;

// Key bits of the managed meshes.
struct ManagedKeyA {
  static constexpr uint32_t kCleared = 0x400 | 0x40000000;
};
struct ManagedKeyB {
  static constexpr uint32_t kCleared = 0x1;
  static constexpr uint32_t kSet = 0x4000 | 0x400;
  static constexpr uint32_t kTwoStreams = 0x8000;
};
// The entry's flag word bit that keeps the camera axes in world space.
struct ManagedEntryFlags {
  static constexpr uint32_t kWorldAxes = 0x100000;
};
// The blend states set before each pass's draw.
inline constexpr uint32_t kManagedBlendSource = 6;
inline constexpr uint32_t kManagedBlendDest = 7;

// Builds key for the mesh's entry (lights, object constants, camera axes in the entry's frame)
// and binds the mesh's vertex declaration. A declaration past the device record's table is
// refused (logged).
void ManagedMeshSetup(uint32_t renderer, uint32_t mesh, uint32_t key);
// Binds the mesh's buffers and bounds, then draws its triangles once per pass of its render
// object that DrawObjectBatches lets through.
void ManagedMeshDraw(uint32_t renderer, uint32_t mesh, uint32_t key);

}  // namespace tarn::scene
