/*
 * Picks one world matrix for an object, combines it with the view and loads the result into vertex
 * shader registers. The placement cases are tried in a fixed order and the first match wins: a
 * facing mode, then the identity flag on the mesh of part 0, then screen scaling or the plain
 * transform for objects not anchored to the camera, and anchoring last. The product and its
 * transpose go into the view record, and the upload reads the transpose back from there by
 * address, so both must be finished before the constants are set.
 */
#include "game/scene/object_vertex_constants.h"

#include <cstddef>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_product.h"
#include "game/math/types.h"
#include "game/render/device_record.h"
#include "game/render/renderer.h"
#include "game/scene/camera_matrices.h"
#include "game/scene/draw_key.h"
#include "game/scene/mesh_set.h"
#include "game/scene/vertex_registers.h"
#include "game/types/facing_matrix.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {
namespace {

using core::GuestRef;
using math::Matrix44;
using render::SceneRenderer;

constexpr uint32_t kPositionRow = 3;

void Identity(Matrix44& m) {
  for (uint32_t i = 0; i < 4; ++i) {
    for (uint32_t j = 0; j < 4; ++j) m.m[i][j] = i == j ? 1.0f : 0.0f;
  }
}
// Identity with the three floats at position as its fourth row.
void Translation(Matrix44& m, uint32_t position) {
  Identity(m);
  for (uint32_t j = 0; j < 3; ++j) m.m[kPositionRow][j] = float(GuestRef<orvix::be<float>>(position + 4 * j));
}

// The mesh of part index of the object's set, 0 when the set has no such part.
uint32_t PartMesh(const SceneEntry& object, uint32_t index) {
  if (object.mesh_set == 0 || index >= GuestRef<MeshSet>(object.mesh_set).part_count) return 0;
  return GuestRef<MeshPart>(MeshPartAddress(object.mesh_set, index)).resource;
}
uint32_t MeshFlags(uint32_t mesh) { return mesh == 0 ? 0 : uint32_t(GuestRef<MeshResource>(mesh).flags); }

}  // namespace

void ObjectVertexConstantsSet(uint32_t view, uint32_t object, uint8_t part_index) {
  ObjectVertexConstantsSet(render::CurrentGpuDevice(), view, object, part_index);
}

void ObjectVertexConstantsSet(uint32_t device, uint32_t view, uint32_t object, uint8_t part_index) {
  SceneRenderer& v = GuestRef<SceneRenderer>(view);
  const SceneEntry& o = GuestRef<SceneEntry>(object);
  const uint32_t w = o.flags;
  const uint32_t t = o.transform;
  // With this bit the transform address holds just three floats, so no branch below may read a
  // whole matrix from it.
  const bool position_only = (w & render::RenderObjectFlags::kPositionOnly) != 0;

  bridge::GuestStackFrame frame;
  // Only the facing routine reads and writes its matrices on the guest stack.
  Matrix44 l;
  // May end up pointing at the object's own matrix in guest memory, so a case that changes values
  // has to work on a copy.
  const Matrix44* world = &l;

  const uint32_t part_flags = part_index != kNoPart ? MeshFlags(PartMesh(o, part_index)) : 0u;
  // Entry and mesh bits share one mode word: mesh flags 0x40 shift to 0x10 and 0x80 to 0x20, so
  // entry bits 0x1 with mesh flags 0x40 give mode 0x11.
  const uint32_t mode = (w & ObjectPlacementFlags::kFacingMask) |
                        ((part_flags >> MeshPlacementFlags::kFacingShift) &
                         (MeshPlacementFlags::kFacingBits >> MeshPlacementFlags::kFacingShift));
  if (mode != 0) {
    // The facing routine leaves the rows of a mesh-only mode as they were: they start as identity.
    auto facing = frame.Local<Matrix44>();
    Identity(*facing);
    uint32_t source = t;
    // The facing routine takes the address of a source matrix, so a bare position is first widened
    // to one.
    if (position_only) {
      auto p = frame.Local<Matrix44>();
      Translation(*p, t);
      source = p.address();
    }
    types::BuildFacingMatrix(mode, facing.address(), source, view + uint32_t(offsetof(SceneRenderer, camera_to_world)));
    world = facing.get();
  } else if (((part_index == 0 ? part_flags : MeshFlags(PartMesh(o, 0))) & MeshPlacementFlags::kIdentityWorld) != 0) {
    Identity(l);
  } else if ((w & ObjectPlacementFlags::kCameraAnchored) == 0) {
    if ((w & ObjectPlacementFlags::kScreenScaled) != 0) {
      if (position_only) {
        Translation(l, t);
      } else {
        l = GuestRef<Matrix44>(t);
      }
      // Only the x and z translations are scaled; y and the rotation stay. With an aspect of 1.5,
      // an x of 4 becomes 4 * 1.5 * 0.5 = 3 and a z of 4 becomes 2.
      l.m[kPositionRow][0] = float(l.m[kPositionRow][0]) * float(v.aspect) * kScreenScaleN;
      l.m[kPositionRow][2] = float(l.m[kPositionRow][2]) * kScreenScaleN;
    } else if (position_only) {
      Translation(l, t);
    } else {
      world = &GuestRef<Matrix44>(t);
    }
  } else {
    Identity(l);
    if (!position_only) {
      const Matrix44& m = GuestRef<Matrix44>(t);
      for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t j = 0; j < 3; ++j) l.m[i][j] = m.m[i][j];
      }
    }
    // A view without a camera anchors at the origin.
    if (v.camera != 0) {
      const Matrix44& camera = GuestRef<Matrix44>(render::CameraWorldMatrix(v.camera));
      for (uint32_t j = 0; j < 3; ++j) l.m[kPositionRow][j] = camera.m[kPositionRow][j];
    }
  }

  math::Matrix44Multiply(&v.world_view, world, &v.view_matrix);
  math::Matrix44Transpose(&v.world_view_t, &v.world_view);
  auto rotation = frame.Local<Matrix44>();
  *rotation = v.view_matrix;
  // Clears the fourth column on a copy, so the view record's matrix stays intact.
  for (uint32_t i = 0; i < 4; ++i) rotation->m[i][3] = i == kPositionRow ? 1.0f : 0.0f;

  orvix::console::GpuSetVertexShaderConstants(device, kVsRegProjectionT, view + uint32_t(offsetof(SceneRenderer, projection_t)),
                                              kMatrixRows4);
  orvix::console::GpuSetVertexShaderConstants(device, kVsRegWorldViewT, view + uint32_t(offsetof(SceneRenderer, world_view_t)),
                                              kMatrixRows4);
  orvix::console::GpuSetVertexShaderConstants(device, kVsRegMapCamera, rotation.address(), kMatrixRows3);
}

}  // namespace tarn::scene
