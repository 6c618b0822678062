// The merged-run element loop of the depth and occlusion part draw: consecutive plain elements of
// one state-56 value draw as one triangle list; alpha-tested and resource elements draw alone;
// blended ones are skipped (occlusion draws), drawn in runs without depth writes (inside a query)
// or end the loop (the pre-pass, which leaves the first blended element out).
#include <cstdint>
#include <optional>
#include <vector>

#include "game/core/guest_array.h"
#include "game/core/guest_ref.h"
#include "game/render/device_state.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/mesh_set.h"
#include "game/scene/part_draw_elements.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {
namespace {

using core::GuestRef;

struct Run {
  uint32_t value;
  uint32_t start = 0;
  uint32_t primitives = 0;  // 0: no run open
  bool depth_off = false;   // a run of blended elements drawn without depth writes
  uint8_t ready;
};

// Draws the open run when the batch is ready; a run while it is not is dropped.
void Flush(const PartDraw& d, const Run& run) {
  if (run.primitives != 0 && run.ready != 0) TrianglesDraw(d, run.value, run.start, run.primitives);
}

void Open(Run& run, const SubMesh& s, uint32_t value) {
  run.start = s.first_index;
  run.primitives = s.primitive_count;
  run.value = value;
}

// An alpha-tested or resource element, drawn alone; the run starts past it afterwards.
void SingleDraw(PartDraw& d, Run& run, const SubMesh& s, uint32_t material, ElementClass c, uint32_t value,
                bool last) {
  Flush(d, run);
  if (d.tracker == 0) DepthWrites(d, 1);
  Open(run, s, value);
  if (c == ElementClass::kAlphaTested) AlphaBind(d, material);
  run.ready = PartDrawBatch(d);
  if (run.ready != 0) TrianglesDraw(d, value, run.start, run.primitives);
  if (c == ElementClass::kAlphaTested) AlphaUnbind(d);
  if (!last) run.ready = PartDrawBatch(d);
  run.start += kIndicesPerTriangle * run.primitives;
  run.primitives = 0;
}

// The class and first binding of an element's material, looked up again only when the material
// changes: a mesh's elements mostly share theirs, and the draws change neither.
class MaterialLookup {
 public:
  explicit MaterialLookup(const PartDraw& d) : d_(d) {}
  void Of(uint32_t material) {
    if (material == material_ && known_) return;
    material_ = material;
    known_ = true;
    class_ = ElementClassify(d_, material);
    const std::optional<StateBinding> b = FirstBinding(material);
    has_binding_ = b.has_value();
    binding_ = b.value_or(StateBinding{});
  }
  ElementClass Class() const { return class_; }
  // The material's first binding, null when it has none.
  const StateBinding* Binding() const { return has_binding_ ? &binding_ : nullptr; }

 private:
  const PartDraw& d_;
  uint32_t material_ = 0;
  bool known_ = false;
  ElementClass class_ = ElementClass::kPlain;
  bool has_binding_ = false;
  StateBinding binding_{};
};

// The elements after e that share its slot share its material, so the walk would add each to the
// run as it added e: they are added at once. Returns the last one added.
uint32_t AddSameSlot(const SubMesh* elements, uint32_t e, uint32_t count, Run& run) {
  const uint8_t slot = elements[e].object_slot;
  uint32_t primitives = 0;  // summed apart: the run's field would be stored and read again each time
  uint32_t next = e + 1;
  // Four at a time while all four share it, as a mesh's elements mostly do: one test a four.
  for (; next + 4 <= count; next += 4) {
    const SubMesh* const s = elements + next;
    const uint32_t differ =
        (s[0].object_slot ^ slot) | (s[1].object_slot ^ slot) | (s[2].object_slot ^ slot) | (s[3].object_slot ^ slot);
    if (differ != 0) break;
    primitives += uint32_t(s[0].primitive_count) + s[1].primitive_count + s[2].primitive_count + s[3].primitive_count;
  }
  for (; next < count && elements[next].object_slot == slot; ++next) primitives += elements[next].primitive_count;
  run.primitives += primitives;
  return next - 1;
}

}  // namespace

void DepthMergedRuns(PartDraw& d) {
  const uint32_t mesh = d.mesh;
  const uint32_t count = GuestRef<MeshResource>(mesh).sub_mesh_count;
  // The elements translated once: the walk visits every one, and the draws move none. Elements
  // across a seam of guest memory are walked in a copy.
  const SubMesh* elements = core::GuestArrayInOneSpan<const SubMesh>(SubMeshAddress(mesh, 0), count);
  std::vector<SubMesh> copy;
  if (elements == nullptr && count != 0) {
    for (uint32_t e = 0; e < count; ++e) copy.push_back(GuestRef<SubMesh>(SubMeshAddress(mesh, e)));
    elements = copy.data();
  }
  Run run{.value = kNoBindingState56, .ready = PartDrawBatch(d)};
  MaterialLookup lookup(d);
  const ElementMaterials materials(d);
  if (count != 0) {
    if (const uint32_t first = materials.Of(elements[0].object_slot)) {
      lookup.Of(first);
      if (const StateBinding* b = lookup.Binding()) run.value = b->value;
    }
  }
  for (uint32_t e = 0; e < count; ++e) {
    const SubMesh& s = elements[e];
    const uint32_t material = materials.Of(s.object_slot);
    if (material == 0) {
      // Nothing to draw it with: the run ends before it and goes on past it.
      Flush(d, run);
      run.start = s.first_index + kIndicesPerTriangle * s.primitive_count;
      run.primitives = 0;
      continue;
    }
    lookup.Of(material);
    const ElementClass c = lookup.Class();
    const StateBinding* const binding = lookup.Binding();
    const uint32_t value = binding ? binding->value : run.value;
    if (c == ElementClass::kPlain) {
      if (!binding) {
        run.primitives += s.primitive_count;
        run.depth_off = false;
      } else if (value == run.value && d.tracker == 1) {
        run.primitives += s.primitive_count;
      } else {
        Flush(d, run);
        Open(run, s, value);
        if (d.tracker == 0) DepthWrites(d, 1);
        run.depth_off = false;
      }
      e = AddSameSlot(elements, e, count, run);
      continue;
    }
    if (c != ElementClass::kBlended) {
      SingleDraw(d, run, s, material, c, value, e + 1 == count);
      continue;
    }
    if (d.mode == PartDrawMode::kOcclusion) {
      Flush(d, run);
      run.start = s.first_index + kIndicesPerTriangle * s.primitive_count;
      run.primitives = 0;
      continue;
    }
    if (d.mode == PartDrawMode::kPrePass) break;
    if (run.depth_off && value == run.value) {
      run.primitives += s.primitive_count;
    } else {
      Flush(d, run);
      Open(run, s, value);
      DepthWrites(d, 0);
      run.depth_off = true;
    }
    e = AddSameSlot(elements, e, count, run);
  }
  Flush(d, run);
  if (d.tracker == 0) DepthWrites(d, 1);
}

}  // namespace tarn::scene
