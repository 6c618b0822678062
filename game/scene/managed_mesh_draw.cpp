/*
 * Draws a mesh whose buffers hang directly on a ManagedMesh record, as a triangle list with up to
 * one draw per material record. ManagedMeshSetup fills the key and sends the entry's constants,
 * camera axes and vertex declaration; ManagedMeshDraw then binds the buffers and draws with that
 * key, so the setup has to run first. Both test second_buffer to choose between one indexed stream
 * and two streams without indices, and the answer must be the same in both calls or the
 * declaration will not match the streams.
 */
#include "game/scene/managed_mesh_draw.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/material_set.h"
#include "game/render/object_batches.h"
#include "game/render/renderer.h"
#include "game/scene/camera_matrices.h"
#include "game/scene/draw_key.h"
#include "game/scene/entry_draw_shared.h"
#include "game/scene/mesh_vertices.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/object_light_gathering.h"
#include "game/scene/object_vertex_constants.h"
#include "game/scene/part_draw_elements.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {

namespace {

using core::GuestRef;
using render::SceneRenderer;

constexpr uint32_t kBlendSourceState = 72;
constexpr uint32_t kBlendDestState = 76;

void StreamBind(uint32_t device, uint32_t stream, uint32_t record, uint32_t stride) {
  orvix::console::GpuSetStreamSource(device, stream, BufferObject(record), 0, record != 0 ? stride : 0u);
}

// Row `row` of the camera's world matrix (a view without camera: the world's own axes), in the
// entry's frame unless the entry keeps world axes: component i is the axis against row i of the
// entry's rotation.
void CameraAxisWrite(uint32_t device, const SceneRenderer& r, const SceneEntry& e, uint32_t row, uint32_t reg) {
  float axis[3] = {0, 0, 0};
  if (r.camera != 0u) {
    const math::Matrix44& c = GuestRef<math::Matrix44>(render::CameraWorldMatrix(r.camera));
    for (uint32_t i = 0; i < 3; ++i) axis[i] = float(c.m[row][i]);
  } else {
    axis[row] = 1.0f;
  }
  // The constant write takes an address, so the vector is built in frame memory. Only three
  // components are written after the reset.
  bridge::GuestStackFrame frame;
  auto out = frame.Local<Float4>();
  *out = Float4{};
  // An entry without a transform has no frame to convert into, so it gets the world axis too.
  const bool local = (uint32_t(e.flags) & ManagedEntryFlags::kWorldAxes) == 0 && e.transform != 0u;
  for (uint32_t i = 0; i < 3; ++i) {
    if (!local) {
      out->v[i] = axis[i];
      continue;
    }
    const math::Matrix44& m = GuestRef<math::Matrix44>(e.transform);
    // This is a dot product with row i: if row 0 is (0, 1, 0), a world axis of (0, 1, 0) gives
    // component 0 the value 1, so the axis lies along the entry's own first axis.
    out->v[i] = axis[0] * float(m.m[i][0]) + axis[1] * float(m.m[i][1]) + axis[2] * float(m.m[i][2]);
  }
  render::ConstantShadowWrite(device, reg, out.address());
}

void DeclarationBind(uint32_t device, uint32_t v) {
  const uint32_t record = *render::g_device_record_pointer;
  const render::DeviceRecord* d = record != 0 ? &GuestRef<render::DeviceRecord>(record) : nullptr;
  // A missing record, a missing table and an index past the count all end here with nothing bound,
  // and ManagedMeshSetup is not told. The table holds 4-byte words, so declaration 3 is read at
  // byte 12.
  if (d == nullptr || d->vertex_declarations == 0u || v >= d->vertex_declaration_count) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "ManagedMeshSetup: no vertex declaration {} in the device record", v);
    return;
  }
  orvix::console::GpuBindStateObject(device, GuestRef<orvix::be<uint32_t>>(d->vertex_declarations + 4 * v));
}

}  // namespace

void ManagedMeshSetup(uint32_t renderer, uint32_t mesh, uint32_t key) {
  const ManagedMesh& m = GuestRef<ManagedMesh>(mesh);
  const uint32_t entry = m.entry;
  const SceneEntry& e = GuestRef<SceneEntry>(entry);
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const bool two_streams = m.second_buffer != 0u;
  DrawKey& k = GuestRef<DrawKey>(key);
  k = DrawKey{};
  k.state_word = uint32_t(e.light_bits) & ~ManagedKeyA::kCleared;
  // Bits are cleared before kSet is added, so a bit in both masks ends up set.
  k.flag_word = (uint32_t(e.pose_bits) & ~ManagedKeyB::kCleared) | ManagedKeyB::kSet |
                (two_streams ? ManagedKeyB::kTwoStreams : 0u);
  k.context_word = EntryLightingRecord(e, r.ambient);
  GatherObjectLights(renderer, entry, key);
  ObjectVertexConstantsSet(renderer, entry, kNoPart);

  // Merged after the gathering, which had the key by address. The old bit is cleared first, so the
  // result depends only on the entry and the ambient record.
  k.state_word = (uint32_t(k.state_word) & ~kAmbientKeyBit) | AmbientKeyBit(entry, r.ambient);

  const uint32_t device = render::CurrentGpuDevice();
  // Without a camera these two rows become (0, 0, 1) and (1, 0, 0) before any conversion to the
  // entry's frame.
  CameraAxisWrite(device, r, e, 2, kVsRegCameraZLocal);
  CameraAxisWrite(device, r, e, 0, kVsRegCameraXLocal);
  DeclarationBind(device, two_streams ? kManagedTwoStreamDeclaration : kManagedOneStreamDeclaration);
}

void ManagedMeshDraw(uint32_t renderer, uint32_t mesh, uint32_t key) {
  const ManagedMesh& m = GuestRef<ManagedMesh>(mesh);
  const SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const uint32_t device = render::CurrentGpuDevice();
  const bool two_streams = m.second_buffer != 0u;
  // The two-stream layout is drawn without indices, so no index buffer is set for it.
  if (!two_streams) {
    orvix::console::GpuSetIndices(device, BufferObject(m.index_buffer));
    StreamBind(device, 0, m.vertex_buffer, kManagedOneStreamStride);
  } else {
    StreamBind(device, 0, m.vertex_buffer, kManagedPositionStride);
    StreamBind(device, 1, m.second_buffer, kManagedSecondStride);
  }
  // The address points straight at the bounds inside the mesh record; no copy is built first.
  render::ConstantShadowWrite(device, *g_dequant_constant_index, mesh + uint32_t(offsetof(ManagedMesh, bounds)));

  const uint32_t object = m.render_object;
  // The streams and the constant are already set by now; a mesh without a render object just
  // issues no draw.
  if (object == 0u) return;
  const uint32_t passes = GuestRef<render::MaterialSet>(object).record_count;
  // Twelve triangles give 36, which serves as the index count for one stream and as the vertex
  // count for two.
  const uint32_t vertices = 3u * m.triangle_count;
  for (uint32_t p = 0; p < passes; ++p) {
    const uint8_t ok = render::DrawObjectBatches(object, uint8_t(p), m.entry, key,
                                                 renderer + uint32_t(offsetof(SceneRenderer, view_matrix)), r.batch_mode,
                                                 float(r.map_view_scalar), 0);
    // A pass whose batch setup fails is skipped, and the loop goes on to the next one.
    if (ok == 0) continue;
    // Set in each pass, after the batch setup and before the draw, so these blend factors hold
    // even if the setup changed them.
    render::DeviceStateSet(device, kBlendSourceState, kManagedBlendSource);
    render::DeviceStateSet(device, kBlendDestState, kManagedBlendDest);
    if (!two_streams) {
      orvix::console::GpuDrawVerticesAlt(device, PrimitiveType::kTriangleList, 0, 0, vertices);
    } else {
      orvix::console::GpuDrawVertices(device, PrimitiveType::kTriangleList, 0, vertices);
    }
  }
}

}  // namespace tarn::scene
