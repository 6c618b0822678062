/*
 * Uploads a draw's transforms to vertex shader constants. NodeMatrixUpload transposes a single
 * matrix into a temporary block first, while PaletteMatricesUpload sends the pose's stored
 * matrices directly, one call per palette slot.
 */
#include "game/scene/node_transform_upload.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/vertex_registers.h"
#include "game/scene/weight_record.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {
namespace {

using core::GuestRef;

// Stride between stored node matrices; just the first three rows of each are uploaded.
constexpr uint32_t kMatrixBytes = 64;
// Palette slots whose three registers each still lie among the vertex constants.
constexpr uint32_t kMostPaletteSlots = (orvix::console::kGpuPixelConstantFirst - kVsRegSkinMatrices) / kMatrixRows3;

struct Float4x3 {
  orvix::be<float> v[3][4];
};

}  // namespace

void NodeMatrixUpload(uint32_t device, uint32_t matrix) {
  const auto& m = GuestRef<math::Matrix44>(matrix);
  bridge::GuestStackFrame frame;
  auto block = frame.Local<Float4x3>();
  for (uint32_t c = 0; c < 3; ++c) {
    // Register c receives column c, so row 3 of the matrix lands in the fourth component of each
    // register.
    for (uint32_t r = 0; r < 4; ++r) block->v[c][r] = m.m[r][c];
  }
  orvix::console::GpuSetVertexShaderConstants(device, kVsRegNodeMatrix, block.address(), kMatrixRows3);
}

uint32_t PaletteMatricesUpload(uint32_t device, uint32_t pose, uint32_t palette) {
  const uint32_t n = GuestRef<SubMeshBlob>(palette).length;
  if (pose == 0) return n;
  const WeightRecord& w = GuestRef<WeightRecord>(pose);
  if (w.node_matrices == 0) return n;
  for (uint32_t b = 0; b < n && b < kMostPaletteSlots; ++b) {
    const uint8_t slot = GuestRef<uint8_t>(palette + kSubMeshBlobHeaderSize + b);
    // A skipped slot keeps whatever its registers held before. Later slots do not move up, because
    // the register follows b and not the number uploaded.
    if (slot >= w.node_count) continue;
    orvix::console::GpuSetVertexShaderConstants(device, kVsRegSkinMatrices + kMatrixRows3 * b,
                                                w.node_matrices + kMatrixBytes * slot, kMatrixRows3);
  }
  // The full palette length is returned even when the loop stopped at kMostPaletteSlots.
  return n;
}

}  // namespace tarn::scene
