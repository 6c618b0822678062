// The tour's group of the shapes made from the current object's collision definition, the marks'
// chain shapes, and the switches of the world's drawing that only the frame's passes read, run late
// by the tour object.
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

// The tour object carries no collision definition, so no shape is made of one (-1). A mark is placed
// of a hit record naming no object, and of one on the tour object with a class past the manager's
// list, nowhere (0); a hit record at an address no script owns is refused (0). A projection onto the
// meshes of a class past the list, or from a point no script owns, places nothing (0). The global
// switch, the texture slots' world flag and the shape pass are given what start-up leaves (0, 0 and
// on), the stale slots purged and the pool's nodes removed: the frame's passes read what they
// change, and no native does.
void ChainShapesAndDrawingSwitches(TourScript& t) {
  constexpr uint32_t kDefinitionShape = 2635, kMarkPlace = 2639, kMarkProject = 2640, kGetCurrentObject = 40;
  constexpr uint32_t kNoShape = 0xFFFFFFFF, kNoClass = 0xFFFF, kUnowned = 4;
  constexpr uint16_t kHit = kTourSecondMatrixOffset, kHitObject = kHit + 24;
  t.ExpectWord(kDefinitionShape, {}, kNoShape);

  // The hit: a point above the tour object, an upward normal, no object, and the words after zero.
  constexpr float kUp[3] = {0.0f, 0.0f, 1.0f};
  t.KeepVector(kHit, kUp);
  t.KeepVector(kHit + 12, kUp);
  for (uint16_t at = kHitObject; at < kHit + 64; at = uint16_t(at + 4)) t.Keep(at, ScriptType::kInt32, t.Const(0u));
  t.ExpectWord(kMarkPlace, {Real(1.0f), Data(kHit), Real(1.0f), Word(0), Word(0)}, 0);
  t.Keep(kHitObject, ScriptType::kInt32, t.Result(kGetCurrentObject, {}));
  t.ExpectWord(kMarkPlace, {Real(1.0f), Data(kHit), Real(1.0f), Word(kNoClass), Word(0)}, 0);
  t.ExpectWord(kMarkPlace, {Real(1.0f), Word(kUnowned), Real(1.0f), Word(0), Word(0)}, 0);
  t.ExpectWord(kMarkProject, {Word(0), Data(kHit), Data(kHit + 12), Word(kNoClass), Word(0), Word(0)}, 0);
  t.ExpectWord(kMarkProject, {Word(0), Word(kUnowned), Data(kHit + 12), Word(0), Word(0), Word(0)}, 0);

  constexpr uint32_t kGlobalSwitch = 2602, kSlotWorldFlag = 2603, kPurgeSlots = 2653, kShapePass = 2656;
  constexpr uint32_t kRemoveAllNodes = 2658;
  t.Call(kGlobalSwitch, {Word(0)});
  t.Call(kSlotWorldFlag, {Word(0)});
  t.Call(kShapePass, {Word(0), Word(1)});
  t.Call(kPurgeSlots, {});
  t.Call(kRemoveAllNodes, {});
}

}  // namespace tarn::tools::tour
