// The steps the draw-list rendering and the marked-element pass take alike for one DrawRecord:
// finding its part, mesh, element and render object, the draw-parameter and blend constants, the
// node transform, the per-node stream, the buffers and the element's draw.
#pragma once

#include <cstdint>

#include "game/scene/draw_record.h"

namespace tarn::bridge {
class GuestStackFrame;
}

namespace tarn::scene {

struct ResolvedRecord {
  uint32_t entry;
  uint32_t set;
  uint32_t mesh;
  uint32_t element;  // SubMesh
  uint32_t object;   // the element's render object (MaterialSet), 0 when the part has none there
};

// false, logged once, for a record whose entry, part, mesh or element does not exist.
bool DrawRecordResolve(const DrawRecord& record, ResolvedRecord& out);

// A local of the list's frame holding value four times: the mask DrawParamsBind writes for every
// record of the list.
uint32_t BlendMaskLocal(bridge::GuestStackFrame& frame, float value);

// The draw-parameter vector (blend_weights 4 to 7, its opacity already stored) to its register;
// then, without a blend set, the four values at mask to the mask register and no targets in key
// word B when the object has a resource; with one, the entry's blend set.
void DrawParamsBind(uint32_t device, uint32_t renderer, const ResolvedRecord& r, uint8_t blend_set, uint32_t object,
                    uint32_t key, uint32_t mask);

// The node matrix of node, or the skin palette of the element (a SubMesh), and the transform bits
// of key word B; none while the entry has kNoTransform.
void NodeTransformBind(uint32_t device, uint32_t entry, uint32_t element, uint8_t node, uint32_t key);

// Stream 0 and the indices of the mesh.
void MeshBuffersBind(uint32_t device, uint32_t mesh);

struct SubMesh;
// The element's draw: its own vertices without an index buffer, primitive_count primitives from
// first_index with one. false, drawing nothing, for a primitive type past the count table.
bool ElementDraw(uint32_t device, uint32_t mesh, const SubMesh& s, uint32_t first_index, uint32_t primitive_count);

// The mesh's declaration, then the element's draw: its own vertices without an index buffer, the
// record's indices with one. A primitive type past the count table draws nothing (logged once).
void RecordElementDraw(uint32_t device, const ResolvedRecord& r, const DrawRecord& record, uint32_t key);

}  // namespace tarn::scene
