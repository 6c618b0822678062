/*
 * Pairs record types with the guest addresses of their load routines and registers them row by row
 * in the load handler table, folding the answers into one result.
 */
#include "game/objects/creation/creation_routines.h"

#include "bridge/guest_function.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/counted_record_loads.h"
#include "game/objects/creation/mesh_desc_load.h"
#include "game/objects/creation/shape_desc_load.h"

namespace tarn::objects {

bool CreationRoutinesRegister() {
  const CreationRoutineRow rows[] = {
      // Counted, pair and reference-array records.
      {kCountedRecord40Kind, TARN_GUEST_ADDRESS(CountedRecord40Load)},
      {kPairRecordKind, TARN_GUEST_ADDRESS(PairRecordLoad)},
      {kRefArrayRecordKind, TARN_GUEST_ADDRESS(RefArrayRecordLoad)},
      // Shape and mesh descriptions of the physics side.
      {kShapeDescType, TARN_GUEST_ADDRESS(ShapeDescLoad)},
      {kMeshDescType, TARN_GUEST_ADDRESS(MeshDescLoad)},
  };
  bool all = true;
  for (const CreationRoutineRow& row : rows) {
    // The registration stands left of the &&, so a refused row does not keep later rows from being
    // registered.
    all = core::ResourceHandlerRegister(core::HandlerTable::kLoad, row.type, row.routine) && all;
  }
  return all;
}

}  // namespace tarn::objects
