/*
 * Walks a parts object for the heap collector, rewriting each address field it meets and following
 * what the field points to. The walk goes from the object to its template holder, from there to
 * the template's own parts object, and then through the parts. The GcVisitObject tests stop it
 * from entering a record twice.
 */
#include "game/render/effects/parts_object_gc.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/render/effects/parts_object.h"
#include "game/render/effects/particle_system.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/resources/font_load.h"
#include "game/scene/mesh_parts.h"
#include "game/scene/trails/trail_gc.h"

namespace tarn::render {

using core::GuestRef;

void GcMarkPartsObject(uint32_t object) {
  if (!core::GcVisitObject(object)) return;
  core::GcRelocateField(GuestRef<PartsObject>(object).owner_transform);
  GcMarkTemplateSlot(object + uint32_t(offsetof(PartsObject, holder)));
  // The count is read again after every part.
  for (uint32_t i = 0; i < GuestRef<PartsObject>(object).part_count; ++i) GcMarkPart(PartsObjectPart(object, i));
}

// Takes the address of the field, not its value, so the field can be rewritten in place. The walk
// goes on with the relocated address.
void GcMarkTemplateSlot(uint32_t slot) {
  auto& field = GuestRef<be<uint32_t>>(slot);
  if (field < core::kGcPlainNumberLimit) return;
  const uint32_t holder = core::GcRelocateField(field);
  if (!core::GcVisitObject(holder)) return;
  auto& object = GuestRef<PartsObjectHolder>(holder).object;
  if (object < core::kGcPlainNumberLimit) return;
  GcMarkPartsObject(core::GcRelocateField(object));
}

// The part lies inside its object's allocation, so it is not visited as an object itself. With a
// kind outside 1 to 5 the target's meaning is unknown, and the field is left untouched.
void GcMarkPart(uint32_t part) {
  PartRecord& p = GuestRef<PartRecord>(part);
  core::GcRelocateField(p.owner_transform);
  const uint32_t kind = p.kind;
  if (kind < PartKind::kParticleSystem || kind > PartKind::kMeshPart) return;
  if (p.target < core::kGcPlainNumberLimit) return;
  const uint32_t target = core::GcRelocateField(p.target);
  switch (kind) {
    case PartKind::kParticleSystem:
      GcMarkParticleSystem(target);
      break;
    case PartKind::kLoadedRecord:
      GcMarkLoadedRecord(target);
      break;
    case PartKind::kHistory:
      scene::GcMarkTrailEmitter(target);
      break;
    case PartKind::kMeshPart:
      scene::GcRelocateMeshPart(target);
      break;
    default:  // a point part's history holds no pointers
      break;
  }
}

}  // namespace tarn::render
