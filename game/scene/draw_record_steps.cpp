/*
 * Turns a queued draw record back into mesh addresses, then sends the constants, transform,
 * buffers and draw for it to the device. DrawRecordResolve has to succeed first, because the later
 * steps use the addresses it fills in without checking the part or element again. DrawParamsBind
 * and NodeTransformBind each rewrite their own bits in the flag word of one shared key, and
 * RecordElementDraw passes that key type on to the declaration binding.
 */
#include "game/scene/draw_record_steps.h"

#include <iterator>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/render/mesh_set.h"
#include "game/render/object_batches.h"
#include "game/render/part_slot_array.h"
#include "game/render/renderer.h"
#include "game/scene/blend_set_binding.h"
#include "game/scene/draw_key.h"
#include "game/scene/entry_draw_shared.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/mesh_set.h"
#include "game/scene/part_draw_elements.h"
#include "game/scene/vertex_registers.h"
#include "game/scene/weight_record.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {
namespace {

using core::GuestRef;
using render::SceneRenderer;

// Each caller's fault counts on its own line.
void LogRefused(orvix::RepeatedLine& line, uint32_t entry, uint32_t part, uint32_t element, const char* what) {
  ORVIX_LOG_COUNTED_AT(line, core::CoreLog(), spdlog::level::err,
                       "draw record of entry {:#010x}, part {}, element {}: {}; not drawn", entry, part, element, what);
}

}  // namespace

// Walks from entry to mesh set, part, mesh and element, checking each index against its count
// before the next address is formed, since the record stores only byte indices. On false, out
// holds just the fields found so far.
bool DrawRecordResolve(const DrawRecord& record, ResolvedRecord& out) {
  static orvix::RepeatedLine no_entry, no_part, no_element;
  // Clearing first leaves object at 0 unless the slot test at the end fills it.
  out = {};
  out.entry = record.entry;
  if (out.entry == 0) {
    LogRefused(no_entry, 0, record.part, record.element, "no entry");
    return false;
  }
  out.set = GuestRef<SceneEntry>(out.entry).mesh_set;
  // The zero test short-circuits, so part_count is not read through a zero set address. With a
  // part_count of 3, parts 0 to 2 pass and 3 is refused.
  if (out.set == 0 || record.part >= GuestRef<MeshSet>(out.set).part_count) {
    LogRefused(no_part, out.entry, record.part, record.element, "no such part");
    return false;
  }
  const MeshPart& part = GuestRef<MeshPart>(MeshPartAddress(out.set, record.part));
  out.mesh = part.resource;
  if (out.mesh == 0 || record.element >= GuestRef<MeshResource>(out.mesh).sub_mesh_count) {
    LogRefused(no_element, out.entry, record.part, record.element, "no such element");
    return false;
  }
  out.element = SubMeshAddress(out.mesh, record.element);
  // The element names a slot, not an object: slot 2 reads the word 8 bytes into the part's
  // elements array. A slot past the array is no failure, and the record still resolves with object
  // 0.
  const uint8_t slot = GuestRef<SubMesh>(out.element).object_slot;
  if (slot < part.element_count && part.elements != 0) out.object = GuestRef<orvix::be<uint32_t>>(part.elements + 4u * slot);
  return true;
}

// The vector lives in the caller's frame, so the returned address is good only as long as that
// frame is. A frame opened in here would be gone before DrawParamsBind read the mask.
uint32_t BlendMaskLocal(bridge::GuestStackFrame& frame, float value) {
  auto mask = frame.Local<Float4>();
  for (auto& v : mask->v) v = value;
  return mask.address();
}

void DrawParamsBind(uint32_t device, uint32_t renderer, const ResolvedRecord& r, uint8_t blend_set, uint32_t object,
                    uint32_t key, uint32_t mask) {
  // With a blend set the work goes to BindObjectBlendSet, and the register writes and key change
  // below are skipped.
  if (blend_set != kNoBlendSet) {
    BindObjectBlendSet(renderer, r.entry, blend_set, key);
    return;
  }
  render::ConstantShadowWrite(device, kVsRegDrawParams, DrawParamsAddress(renderer));
  // Without a resource the mask register and the key's blend count keep what they held before.
  if (render::RenderObjectResourceOrDefault(object) == 0) return;
  render::ConstantShadowWrite(device, kVsRegBlendMask, mask);
  DrawKey& k = GuestRef<DrawKey>(key);
  // The word also carries the transform bits, so only the blend-count field is cleared.
  k.flag_word = uint32_t(k.flag_word) & ~DrawKeyWordB::kBlendCountMask;
}

void NodeTransformBind(uint32_t device, uint32_t entry, uint32_t element, uint8_t node, uint32_t key) {
  const SceneEntry& e = GuestRef<SceneEntry>(entry);
  uint32_t bits = 0;
  if ((e.flags2 & SceneEntryDrawFlags::kNoTransform) == 0) {
    const uint32_t palette = GuestRef<SubMesh>(element).blob;
    if (palette == 0) {
      const uint32_t pose = e.pose;
      const WeightRecord* w = pose != 0 ? &GuestRef<WeightRecord>(pose) : nullptr;
      // The count of usable matrices is 0 without a pose or a matrix array, so the test below also
      // keeps a null w from being read. With 4 part_slots, nodes 0 to 3 upload a matrix, while
      // node 4 uploads nothing and leaves the bits at 0.
      const uint32_t m = w != nullptr && w->part_matrices != 0 ? uint32_t(w->part_slots) : 0u;
      if (node < m) {
        NodeMatrixUpload(device, w->part_matrices + kMatrixBytes * node);
        bits = DrawKeyWordB::kOneMatrix;
      }
    } else {
      SkinPaletteUpload(device, entry, palette);
      // A palette of length 1 is marked as one matrix; from length 2 on it counts as a palette.
      bits = GuestRef<SubMeshBlob>(palette).length < 2 ? DrawKeyWordB::kOneMatrix : DrawKeyWordB::kPaletteMatrices;
    }
  }
  DrawKey& k = GuestRef<DrawKey>(key);
  // The old transform bits are cleared even when bits is 0, so a reused key cannot carry over the
  // matrix mode of an earlier draw.
  k.flag_word = (uint32_t(k.flag_word) & ~DrawKeyWordB::kTransformMask) | bits;
}

void MeshBuffersBind(uint32_t device, uint32_t mesh) {
  const MeshResource& m = GuestRef<MeshResource>(mesh);
  const uint32_t vertices = BufferObject(m.vertex_buffer);
  orvix::console::GpuSetStreamSource(device, 0, vertices, 0, vertices != 0 ? uint32_t(m.vertex_stride) : 0);
  orvix::console::GpuSetIndices(device, BufferObject(m.index_buffer));
}

bool ElementDraw(uint32_t device, uint32_t mesh, const SubMesh& s, uint32_t first_index, uint32_t primitive_count) {
  if (s.primitive_type >= std::size(kPrimitiveCountTable)) return false;
  // Type 4 is {3, 0}, so 10 primitives take 30 indices; type 5 is {1, 2}, so 10 primitives take
  // 12.
  const PrimitiveCount& c = kPrimitiveCountTable[s.primitive_type];
  if (GuestRef<MeshResource>(mesh).index_buffer == 0) {
    orvix::console::GpuDrawVertices(device, s.primitive_type, s.first_vertex, s.primitive_count * c.multiplier + c.addend);
  } else {
    orvix::console::GpuDrawVerticesAlt(device, s.primitive_type, 0, first_index, primitive_count * c.multiplier + c.addend);
  }
  return true;
}

void RecordElementDraw(uint32_t device, const ResolvedRecord& r, const DrawRecord& record, uint32_t key) {
  BindMeshVertexDecl(device, r.mesh, r.entry, key);
  if (!ElementDraw(device, r.mesh, GuestRef<SubMesh>(r.element), record.first_index, record.primitive_count)) {
    static orvix::RepeatedLine line;
    LogRefused(line, r.entry, record.part, record.element, "primitive type past the count table");
  }
}

}  // namespace tarn::scene
