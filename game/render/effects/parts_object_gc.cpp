#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/render/effects/parts_object.h"
#include "game/render/engine_services.h"
#include "game/render/lights/loaded_record.h"
#include "game/scene/mesh_parts.h"
#include "game/scene/trails/trail_gc.h"

namespace tarn::render {

void GcMarkPart(uint32_t part) {
  PartRecord& p = core::GuestRef<PartRecord>(part);
  core::GcRelocateField(p.owner_transform);
  const uint32_t kind = p.kind;
  if (kind < PartKind::kParticleSystem || kind > PartKind::kMeshPart) return;
  if (p.target < core::kGcPlainNumberLimit) return;
  const uint32_t target = core::GcRelocateField(p.target);
  switch (kind) {
    case PartKind::kParticleSystem:
      core::LeastFormCallRecord("GcMarkParticleSystem", target);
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
