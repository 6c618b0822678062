/*
 * Prepares a mesh draw's vertex inputs from its scene entry and draw key. BindObjectBlendSet binds
 * the blend targets' streams, weights and mask and stores the number of targets in the key.
 * BindMeshVertexDecl reads that number back to choose a declaration, so for a blended mesh it has
 * to run second, with the same key.
 */
#include "game/scene/blend_set_binding.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/render/renderer.h"
#include "game/scene/draw_key.h"
#include "game/scene/mesh_set.h"
#include "game/scene/mesh_vertices.h"
#include "game/scene/vertex_registers.h"
#include "game/scene/weight_record.h"
#include "game/types/vertex_stream_set.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {
namespace {

using core::GuestRef;
using render::SceneRenderer;

// The blend data (the stream set of the set's mesh) of blend-set part `part` in the entry's
// variant: the entry's variant when its mesh set has it, else variant 0. 0 when there is none.
uint32_t BlendDataOf(const SceneEntry& e, uint8_t part) {
  const uint32_t set = e.mesh_set;
  if (set == 0) return 0;
  const MeshSet& m = GuestRef<MeshSet>(set);
  uint32_t variant = e.level_index;
  // A level that the mesh set lacks falls back to variant 0 instead of dropping the blend data.
  if (variant >= render::MeshSetLevelCount(set)) variant = 0;
  // Variants lie one after another, each m.count parts long: part 1 of variant 2 with 3 parts per
  // variant is index 1 + 3 * 2 = 7.
  const uint32_t index = part + uint32_t(m.count) * variant;
  if (index >= m.part_count) return 0;
  const uint32_t mesh = GuestRef<MeshPart>(MeshPartAddress(set, index)).resource;
  return mesh == 0 ? 0 : uint32_t(GuestRef<MeshResource>(mesh).stream_set);
}

// Streams 2t + 1 and 2t + 2 from the blocks; a block the data does not hold binds no buffer.
void BindTargetStreams(uint32_t device, uint32_t blend, uint32_t t, uint8_t first, uint8_t second) {
  uint32_t buffer = 0;
  uint8_t blocks = 0;
  if (blend != 0) {
    const types::VertexStreamSet& data = GuestRef<types::VertexStreamSet>(blend);
    if (data.buffer != 0) buffer = GuestRef<render::GpuBufferRecord>(data.buffer).resource;
    blocks = data.stream_count;
  }
  const uint8_t block[2] = {first, second};
  for (uint32_t i = 0; i < 2; ++i) {
    // Target 0 takes streams 1 and 2, target 6 takes 13 and 14; stream 0 is never touched here.
    const uint32_t stream = 2 * t + 1 + i;
    if (buffer == 0 || block[i] >= blocks) {
      // Unbinding matters: otherwise the stream would keep the buffer of an earlier draw.
      orvix::console::GpuSetStreamSource(device, stream, 0, 0, 0);
      continue;
    }
    const uint32_t offset = GuestRef<types::VertexStream>(blend + types::kVertexStreamSetHeader +
                                                          uint32_t(sizeof(types::VertexStream)) * block[i])
                                .offset;
    orvix::console::GpuSetStreamSource(device, stream, buffer, offset, kBlendStreamStride);
  }
}

}  // namespace

void BindObjectBlendSet(uint32_t renderer, uint32_t entry, uint8_t s, uint32_t key) {
  const SceneEntry& e = GuestRef<SceneEntry>(entry);
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  DrawKey& k = GuestRef<DrawKey>(key);
  const uint32_t device = render::CurrentGpuDevice();

  uint32_t targets = 0, table = 0, blend = 0;
  if (e.pose != 0) {
    const WeightRecord& w = GuestRef<WeightRecord>(e.pose);
    // The bound on s also keeps the subtraction for the following units from wrapping below zero.
    if (w.units != 0 && s < w.unit_count) {
      table = w.units;
      const BlendRecord& header = GuestRef<BlendRecord>(table + render::kPoseUnitSize * s);
      const uint32_t following = uint32_t(w.unit_count) - s - 1;
      // With 6 units and s = 2, units 3 to 5 follow; a header announcing 5 targets then gets 3.
      targets = std::min({uint32_t(header.c), kMostBlendTargets, following});
      blend = BlendDataOf(e, header.a);
    }
  }
  // The old count is cleared first, so a key used before does not mix two counts, and a set
  // without targets stores 0.
  k.flag_word = (uint32_t(k.flag_word) & ~DrawKeyWordB::kBlendCountMask) | (targets << DrawKeyWordB::kBlendCountShift);

  bridge::GuestStackFrame frame;
  auto mask = frame.Local<Float4>();
  for (auto& m : mask->v) m = kBlendMaskOff;
  for (uint32_t t = 0; t < targets; ++t) {
    const BlendRecord& target = GuestRef<BlendRecord>(table + render::kPoseUnitSize * (s + 1 + t));
    // The weight is signed fixed point: 2048 gives 0.5 and -4096 gives -1. Slots past the last
    // target keep their earlier values and are uploaded with the rest.
    r.blend_weights[t] = float(int16_t(target.weight)) * kBlendWeightScale;
    BindTargetStreams(device, blend, t, target.a, target.c);
    // The mask has four components, so targets 4 to 6 get their streams and weights but no mask
    // bit.
    if (t < kBlendMaskComponents) mask->v[t] = kBlendMaskOn;
  }
  // Four weights fill one register, so the eight take two.
  orvix::console::GpuSetVertexShaderConstants(device, kVsRegBlendWeights,
                                              renderer + uint32_t(offsetof(SceneRenderer, blend_weights)),
                                              render::kBlendWeightCount / kBlendMaskComponents);
  render::ConstantShadowWrite(device, kVsRegBlendMask, mask.address());
}

void BindMeshVertexDecl(uint32_t device, uint32_t mesh, uint32_t entry, uint32_t key) {
  const MeshResource& m = GuestRef<MeshResource>(mesh);
  const DrawKey& k = GuestRef<DrawKey>(key);
  const uint32_t word_b = k.flag_word;
  uint32_t v = m.vertex_format;
  // With the alternate layout the declarations follow the mesh's format by target count: format 10
  // with 3 targets gives 13. The full declaration takes precedence over the count and gives 15.
  if ((m.flags & MeshResourceFlags::kLayoutAlternate) != 0) {
    v += (word_b & DrawKeyWordB::kFullDeclaration) != 0
             ? kFullDeclarationStep
             : (word_b & DrawKeyWordB::kBlendCountMask) >> DrawKeyWordB::kBlendCountShift;
  } else if ((word_b & DrawKeyWordB::kFullDeclaration) != 0 ||
             ((GuestRef<SceneEntry>(entry).flags & SceneEntryFlags::kBlendDeclaration) != 0 &&
              (k.state_word & DrawKeyWordA::kEntryDeclaration) != 0)) {
    // Other meshes have a single step, taken for the full declaration or when both the entry's
    // flag and the key's bit ask for it.
    v += 1;
  }
  const render::DeviceRecord& d = GuestRef<render::DeviceRecord>(*render::g_device_record_pointer);
  // Indices start at 0, so a table of 40 accepts 0 to 39.
  if (d.vertex_declarations == 0 || v >= d.vertex_declaration_count) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                             "BindMeshVertexDecl: declaration {} of mesh {:#010x} is past the table of {}", v, mesh,
                             uint32_t(d.vertex_declaration_count));
  } else {
    orvix::console::GpuBindStateObject(device, GuestRef<orvix::be<uint32_t>>(d.vertex_declarations + 4 * v));
  }
  // The bounds constant is uploaded even when the declaration was refused.
  MeshDequantConstantSet(mesh);
}

}  // namespace tarn::scene
