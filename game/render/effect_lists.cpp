/*
 * Files the parts of visible effect instances into the renderer's group lists, then draws a group
 * by walking its list. EffectGroupsSort has to run first in a frame: it empties the lists, culls
 * and advances the instances and pushes part addresses. EffectGroupDraw reads those lists back,
 * sets the shared effect states, and sends each entry to the sprite path or the batch path before
 * restoring the states. The sprite path writes vertices into ring buffers and draws the ranges
 * that were recorded. EffectMeshDraw stands apart from the lists and draws one mesh with its
 * materials, taking the renderer and device from globals.
 */
#include "game/render/effect_lists.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/core/step_order_log.h"
#include "game/math/matrix_product.h"
#include "game/render/batches/material_pass.h"
#include "game/render/batches/render_bindings.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/effects/mesh_particles.h"
#include "game/render/effects/parts_object.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_set.h"
#include "game/render/mesh_set.h"
#include "game/render/particle_rings.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "game/render/shared_shader_tables.h"
#include "game/render/view_frustum.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_record_steps.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/part_draw_elements.h"
#include "game/scene/scene_shaders.h"
#include "game/scene/trails/trail_records.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

namespace {

using core::GuestRef;
namespace console = orvix::console;

constexpr uint32_t kMatrixRows = 4;
constexpr uint32_t kEffectBlendOp = 72;
constexpr uint32_t kEffectBlendOpValue = 6;
constexpr uint32_t kEffectBlend = 76;
constexpr StateValue kEffectStateValues[] = {{48, 0}, {60, 1}, {96, 0}};
constexpr StateValue kEffectSamplerStates[] = {{408, 1}, {404, 1}, {412, 2}, {388, 2}, {392, 2}};
constexpr float kPlaneInside = 0.0f;     // a point on a plane or behind it is culled
constexpr float kEffectStepNone = 0.0f;  // the update runs for steps above it
constexpr uint32_t kSpriteConstantRegisters = 2;
constexpr uint32_t kVerticesPerTriangle = 3;

struct SpriteConstants {
  orvix::be<float> v[kSpriteConstantRegisters][4];
};

// The items of a short array that its storage holds.
uint32_t StoredCount(const core::ShortArray& a) {
  // A count above the capacity is cut down, so count 12 with capacity 8 reads 8 items, and a list
  // without storage reads none.
  return a.data != 0 ? std::min<uint32_t>(a.count, a.capacity) : 0u;
}

// Each caller's fault counts on its own line.
void LogRefused(orvix::RepeatedLine& line, const char* what, uint32_t value) {
  ORVIX_LOG_COUNTED_AT(line, core::CoreLog(), spdlog::level::err, "{} {:#x}", what, value);
}

// Gives the guest address of list k, not a reference, because ShortArrayPushWord takes an address.
// The caller must keep k below kEffectListCount.
uint32_t GroupAddress(uint32_t renderer, uint32_t k) {
  return renderer + uint32_t(offsetof(SceneRenderer, effect_lists)) + uint32_t(sizeof(core::ShortArray)) * k;
}

// The instance's position: the fourth row of a full matrix, else the transform's first three floats.
math::Vec3 InstancePosition(const PartsObject& o) {
  // The transform is dereferenced without a test, so the caller must have ruled out a zero
  // address.
  const uint32_t transform = o.owner_transform;
  if ((o.flags & PartsObjectFlagBits::kFullMatrix) != 0) {
    const math::Matrix44& m = GuestRef<math::Matrix44>(transform);
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
  }
  return GuestRef<math::Vec3>(transform);
}

// Tests a single point without a radius, and one failing plane is enough to reject it. For a plane
// with normal (0, 0, 1) and d = -5, z = 5 gives 0 and is culled, while z = 6 gives 1 and passes.
bool InsidePlanes(const ViewFrustum& view, const math::Vec3& p) {
  const float x = p.x, y = p.y, z = p.z;
  for (const FrustumPlane& plane : view.planes) {
    if (float(plane.nx) * x + float(plane.ny) * y + float(plane.nz) * z + float(plane.d) <= kPlaneInside) return false;
  }
  return true;
}

// The group of an active part, or kEffectListCount when it is not filed.
uint32_t PartGroup(const PartsObject& o, const PartRecord& p) {
  const uint32_t target = p.target;
  // kEffectListCount is one past the last list, so the caller's range test drops these parts
  // without a separate flag.
  if ((p.flags & PartRecordFlags::kActive) == 0 || target == 0) return kEffectListCount;
  switch (uint32_t(p.kind)) {
    case PartKind::kParticleSystem: {
      const ParticleSystem& s = GuestRef<ParticleSystem>(target);
      // The definition is read just below, so a zero one has to be refused here. A system without
      // live particles or a block is also kept off the lists.
      if (s.live_count == 0 || s.definition == 0 || s.block == 0) return kEffectListCount;
      const MaterialResource& d = GuestRef<MaterialResource>(s.definition);
      return EffectGroupIndex((o.flags & PartsObjectFlagBits::kRemap) != 0, d.draw_blend, d.layout);
    }
    case PartKind::kHistory:
      return GuestRef<scene::TrailEmitter>(target).block_count != 0 ? kTrailEffectGroup : kEffectListCount;
    default:
      return kEffectListCount;
  }
}

// The values are assigned one by one because the guest record holds be<float> elements, which a
// block copy of host floats would not convert.
void SpriteConstantsUpload(uint32_t device, const float (&v)[kSpriteConstantRegisters][4]) {
  bridge::GuestStackFrame frame;
  auto c = frame.Local<SpriteConstants>();
  for (uint32_t r = 0; r < kSpriteConstantRegisters; ++r) {
    for (uint32_t i = 0; i < 4; ++i) c->v[r][i] = v[r][i];
  }
  console::GpuSetVertexShaderConstants(device, kVsRegSpriteConstants, c.address(), kSpriteConstantRegisters);
}

// The console buffer of ring entry index, 0 without one.
uint32_t RingBuffer(const ParticleRingTable& table, uint32_t index) {
  // An index outside the ring and an empty entry both give 0, which the callers take as a reason
  // to skip the draw.
  const uint32_t record = index < kParticleRingBuffers ? uint32_t(table[index]) : 0u;
  return record != 0 ? uint32_t(GuestRef<GpuBufferRecord>(record).resource) : 0u;
}

// The definition's texture for sampler 0: a texture definition's record, else none.
uint32_t SpriteTexture(const ParticleSystem& s) {
  if (s.definition == 0) return 0;
  const MaterialResource& d = GuestRef<MaterialResource>(s.definition);
  // The layout is tested before the attachment is read as a texture record, since other layouts do
  // not count as texture definitions here.
  if (d.layout != kParticleLayoutPlain || d.attachment == 0) return 0;
  return GuestRef<TextureRecord>(d.attachment).texture;
}

}  // namespace

void EffectSetUp(uint32_t renderer, uint32_t blend, SavedRenderStates& saved) {
  // The pushes come before any state is set, so saved holds the values from before the effect. A
  // render state added to this set-up must also be in kEffectSavedStates, or EffectTearDown will
  // not restore it.
  for (uint32_t s : kEffectSavedStates) saved.Push(s);
  const uint32_t device = CurrentGpuDevice();
  for (const StateValue& v : kEffectStateValues) DeviceStateSet(device, v.state, v.value);
  DeviceStateSet(device, kEffectBlendOp, kEffectBlendOpValue);
  DeviceStateSet(device, kEffectBlend, blend);
  console::GpuBindShaderA(device, ShaderObjectOf(g_shader_table_a->entries[scene::kEffectShaderSlot]));
  for (const StateValue& v : kEffectSamplerStates) DeviceSamplerStateSet(device, kEffectSampler, v.state, v.value);
  console::GpuSetVertexShaderConstants(device, kVsRegEffectViewProjection,
                                       renderer + uint32_t(offsetof(SceneRenderer, view_projection_t)), kMatrixRows);
}

// Must receive the same saved object that EffectSetUp filled, as each pop names a state pushed
// there.
void EffectTearDown(SavedRenderStates& saved) {
  for (uint32_t s : kEffectSavedStates) saved.Pop(s);
}

// Reads a word filed by EffectGroupsSort, a part's address, as an EffectListItem. On a bad index
// or empty item effect keeps its old value, so callers must test the return value before using it.
bool EffectListEffect(uint32_t renderer, uint32_t k, uint32_t i, uint32_t& effect) {
  const core::ShortArray& list = GuestRef<SceneRenderer>(renderer).effect_lists[k];
  if (i >= StoredCount(list)) return false;
  const uint32_t item = GuestRef<orvix::be<uint32_t>>(list.data + 4 * i);
  if (item == 0) return false;
  effect = GuestRef<EffectListItem>(item).effect;
  return effect != 0;
}

void EffectGroupsSort(uint32_t renderer) {
  if (renderer == 0) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  // The lists are emptied before the view is checked, so a renderer without planes draws nothing
  // rather than the parts filed last time.
  for (core::ShortArray& list : r.effect_lists) list.count = 0;
  const uint32_t view = r.view_math;
  if (view == 0) {
    static orvix::RepeatedLine line;
    return LogRefused(line, "EffectGroupsSort: no view planes in renderer", renderer);
  }
  const float step = r.hud_step;
  const uint32_t objects = StoredCount(r.effect_objects);
  for (uint32_t o = 0; o < objects; ++o) {
    const uint32_t object = GuestRef<orvix::be<uint32_t>>(r.effect_objects.data + 4 * o);
    if (object == 0) continue;
    PartsObject& instance = GuestRef<PartsObject>(object);
    // Cleared ahead of the transform and frustum tests, so that instances skipped by them lose the
    // bit too.
    instance.flags = uint16_t(instance.flags & ~kEffectInstanceSortedBit);
    if (instance.owner_transform == 0) {
      static orvix::RepeatedLine line;
      LogRefused(line, "EffectGroupsSort: no transform on instance", object);
      continue;
    }
    // A culled instance skips the update as well as the filing, so it does not advance while its
    // position is out of view.
    if (!InsidePlanes(GuestRef<ViewFrustum>(view), InstancePosition(instance))) continue;
    // The update runs before the parts are grouped, so that grouping sees the particle counts of
    // this step. With a step of zero the parts are still filed and drawn as they stand.
    if (step > kEffectStepNone) PartsObjectUpdate(object, step);
    for (uint32_t p = 0; p < instance.part_count; ++p) {
      const uint32_t part = PartsObjectPart(object, p);
      const uint32_t group = PartGroup(instance, GuestRef<PartRecord>(part));
      // Parts are filed one at a time, so one instance can appear in several groups. If the list
      // has no room, the part is not drawn this time.
      if (group < kEffectListCount) core::ShortArrayPushWord(GroupAddress(renderer, group), part);
    }
  }
}

void EffectGroupDraw(uint32_t renderer, uint32_t k) {
  static orvix::RepeatedLine line;
  if (k >= kDrawnEffectGroups) return LogRefused(line, "EffectGroupDraw: not a drawn effect group", k);
  if (renderer == 0) return;
  // This is the raw count. EffectListEffect checks each index against the stored items, so entries
  // past the storage are skipped.
  const uint32_t n = GuestRef<SceneRenderer>(renderer).effect_lists[k].count;
  // An empty group leaves before any device state is touched. From here on there must be no early
  // return, or EffectTearDown would be missed.
  if (n == 0) return;
  SavedRenderStates saved(*g_device_record_pointer);
  EffectSetUp(renderer, EffectListBlend(k), saved);
  // This is a masked bit, so users should compare it with zero and not with 1.
  const uint32_t odd = k & EffectGroupBits::kOdd;
  uint32_t system = 0;
  if (k < kFirstBatchEffectList) {
    const uint32_t device = CurrentGpuDevice();
    // These two states are changed for sprite groups alone, so they are saved and restored inside
    // this branch.
    saved.Push(kEffectKindState);
    saved.Push(kEffectCameraState);
    DeviceStateSet(device, kEffectKindState, kEffectKindValue);
    DeviceStateSet(device, kEffectCameraState, kEffectCameraValue);
    for (uint32_t i = 0; i < n; ++i) {
      // The variable system is reused across entries, so the call must stay behind the test or a
      // skipped entry would draw the previous effect again.
      if (EffectListEffect(renderer, k, i, system)) EffectSpritesDraw(renderer, system, odd);
    }
    saved.Pop(kEffectKindState);
    saved.Pop(kEffectCameraState);
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      if (EffectListEffect(renderer, k, i, system)) BatchTransformUpdate(system, odd);
    }
  }
  EffectTearDown(saved);
}

void EffectSpritesDraw(uint32_t renderer, uint32_t system, uint32_t odd) {
  core::StepOrderLogAppend("EffectSpritesDraw", renderer, system, odd);
  bridge::GuestStackFrame frame;
  auto ranges = frame.Local<ParticleDrawRecord>();
  *ranges = ParticleDrawRecord{};
  // The record was zeroed first, so if no vertices are written both counts stay 0 and the draw
  // below returns at once.
  ParticleSystemWriteVertices(system, ranges.address());
  EffectSpriteRangesDraw(renderer, system, odd, *ranges);
}

void EffectSpriteRangesDraw(uint32_t renderer, uint32_t system, uint32_t odd, const ParticleDrawRecord& ranges) {
  const uint32_t points = ranges.point_count, triangles = ranges.triangle_count;
  if (points == 0 && triangles == 0) return;
  const uint32_t device = CurrentGpuDevice();
  const SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const ParticleSystem& s = GuestRef<ParticleSystem>(system);
  console::GpuSetTexture(device, kEffectSampler, SpriteTexture(s));
  // The x scale alone sets the size; the other components do not affect the sprites drawn here.
  const float size = float(s.scale.x) * kSpriteSizeScale;
  if (points != 0) {
    const uint32_t stride = ParticleDrawBind(1);
    const float aspect = r.aspect;
    // With size 2 and aspect 1.5 the first register is (2, 3, 0, 0), so the aspect ratio stretches
    // the second component.
    SpriteConstantsUpload(device, {{size, size * aspect, 0.0f, 0.0f}, {aspect, kSpriteSizeScale, 0.0f, 1.0f}});
    const uint32_t buffer = RingBuffer(*kParticlePointRing, ranges.point_index);
    // A missing point buffer skips this draw alone; the triangles below still get theirs.
    if (buffer != 0) {
      console::GpuSetStreamSource(device, 0, buffer, 0, stride);
      console::GpuDrawVertices(device, scene::PrimitiveType::kPointList, ranges.point_start, points);
    }
  }
  if (triangles != 0) {
    const uint32_t stride = ParticleDrawBind(0);
    // Even groups face the view; odd ones lie in the world's x-y plane.
    const math::Matrix44& axes = r.camera_to_world;
    // For an odd group with size 2 the uploaded axes are (2, 0, 0) and (0, 2, 0). An even group
    // takes the first two rows of camera_to_world, scaled in the same way.
    const float right[3] = {odd == 0 ? float(axes.m[0][0]) : 1.0f, odd == 0 ? float(axes.m[0][1]) : 0.0f,
                            odd == 0 ? float(axes.m[0][2]) : 0.0f};
    const float up[3] = {odd == 0 ? float(axes.m[1][0]) : 0.0f, odd == 0 ? float(axes.m[1][1]) : 1.0f,
                         odd == 0 ? float(axes.m[1][2]) : 0.0f};
    // These go to the same registers as the point constants, so this upload has to follow the
    // point draw and precede the triangle draw.
    SpriteConstantsUpload(device, {{right[0] * size, right[1] * size, right[2] * size, 0.0f},
                                   {up[0] * size, up[1] * size, up[2] * size, 0.0f}});
    const uint32_t buffer = RingBuffer(*kParticleQuadRing, ranges.quad_index);
    if (buffer != 0) {
      console::GpuSetStreamSource(device, 0, buffer, 0, stride);
      // The record counts triangles but the draw takes vertices: 10 triangles become 30.
      console::GpuDrawVertices(device, scene::PrimitiveType::kTriangleList, ranges.first_quad_vertex,
                               kVerticesPerTriangle * triangles);
    }
  }
}

// The step is logged before the checks, so a log entry does not prove that anything was drawn.
void EffectMeshDraw(uint32_t mesh, uint32_t matrix) {
  core::StepOrderLogAppend("EffectMeshDraw", mesh, matrix);
  const uint32_t renderer = *g_renderer;
  if (renderer == 0 || mesh == 0) return;
  const MeshPart& part = GuestRef<MeshPart>(mesh);
  const uint32_t resource = part.resource;
  if (resource == 0) return;
  const uint32_t record = *g_device_record_pointer;
  const uint32_t device = CurrentGpuDevice();
  const scene::MeshResource& m = GuestRef<scene::MeshResource>(resource);
  scene::MeshBuffersBind(device, resource);
  // The state object is chosen by the mesh's vertex format, so it has to be bound anew for each
  // mesh.
  console::GpuBindStateObject(device, StateObjectTableEntry(GuestRef<DeviceRecord>(record), m.vertex_format));

  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  bridge::GuestStackFrame frame;
  auto world_view = frame.Local<math::Matrix44>();
  // The caller's matrix comes first and the view second. The product is built in the guest frame
  // because NodeMatrixUpload takes an address.
  math::Matrix44Multiply(world_view.get(), &GuestRef<math::Matrix44>(matrix), &r.view_matrix);
  scene::NodeMatrixUpload(device, world_view.address());

  // One key serves the whole call. It is cleared before the loops and not between batches, so
  // whatever one set-up leaves in it is there for the next.
  auto key = frame.Local<scene::DrawKey>();
  *key = scene::DrawKey{};
  const float param = r.object_param;
  for (uint32_t e = 0; e < m.sub_mesh_count; ++e) {
    const scene::SubMesh& s = GuestRef<scene::SubMesh>(scene::SubMeshAddress(resource, e));
    const uint8_t slot = s.object_slot;
    // The default set stands in when the slot is out of range or there is no table: with
    // element_count 2, slot 2 gets the default. A zero entry within the table is not replaced, and
    // its sub-mesh is skipped below.
    const uint32_t set = slot < part.element_count && part.elements != 0
                             ? uint32_t(GuestRef<orvix::be<uint32_t>>(part.elements + 4u * slot))
                             : uint32_t(*g_default_material_set);
    if (set == 0) continue;
    const MaterialSet& materials = GuestRef<MaterialSet>(set);
    for (uint32_t b = 0; b < materials.record_count; ++b) {
      const uint32_t batch = MaterialSetRecord(set, b);
      // A set with a resource goes through BatchApplyBindings and one without through
      // MaterialPassSetup. Either may answer 0, which skips this batch and goes on to the next.
      const uint8_t ready = materials.resource != 0u ? BatchApplyBindings(batch, 0, key.address(), param)
                                                     : MaterialPassSetup(batch, 0, key.address(), param);
      if (ready == 0) continue;
      // The draw sits inside the batch loop, so a sub-mesh is drawn once for each record that is
      // ready; three ready records mean three draws. A refused draw is logged and the loop
      // continues.
      if (!scene::ElementDraw(device, resource, s, s.first_index, s.primitive_count)) {
        static orvix::RepeatedLine line;
        LogRefused(line, "EffectMeshDraw: primitive type past the count table in mesh", resource);
      }
    }
  }
}

}  // namespace tarn::render
