// The tour's group of the marks' draw entries: entries added for a material in the script's own data,
// a mark of one of them placed on the tour object, and what the entries' reset empties.
#include <cstdint>

#include "tools/data_archive/tour_parts_groups.h"

namespace tarn::tools::tour {

namespace {

// The draw item (its blend key, its material's address, its layer count), the material's two
// texture slots, a hit record and the mark's serial, in the parts object's data.
constexpr uint16_t kItem = 256, kMaterial = 272, kHit = 320, kSerial = 376;
constexpr uint16_t kTextureSlotBytes = 24, kSlotEntryWord = 16, kHitFlagsWord = 48;
constexpr uint32_t kOneLayer = 0x01000000;    // the item's layer count byte, then padding
constexpr uint32_t kUnboundSlot = 0xFFFF0000;  // no slot entry: the slot names no texture
constexpr uint32_t kPrimitiveHit = 0x00020000;  // part 0, on a shape primitive, slot 0

}  // namespace

// Entries for one material share its group: equal parameters are one entry, others a new one after
// it. A mark of the second entry is placed on the tour object (a hit on a primitive: the quad needs
// no mesh), and one of a class past the two is not. The mark taken away again, the reset empties
// the entries: a mark of class 0 is placed nowhere, and the next entry added is the first again.
void MarkDrawEntries(TourScript& t) {
  constexpr uint32_t kDrawShape = 2654, kResetEntries = 2655, kMarkPlace = 2639, kRemoveByKey = 2657;
  constexpr uint32_t kFromRegistryId = 152;
  t.Call(kResetEntries, {});
  for (uint16_t at = kItem; at < kHit + 52; at = uint16_t(at + 4)) t.Keep(at, ScriptType::kInt32, t.Const(0u));
  t.Keep(kItem + 4, ScriptType::kInt32, [&t] { t.Push(Data(kMaterial)); });
  t.Keep(kItem + 8, ScriptType::kInt32, t.Const(kOneLayer));
  for (const uint16_t slot : {uint16_t(0), kTextureSlotBytes}) {
    t.Keep(uint16_t(kMaterial + slot + kSlotEntryWord), ScriptType::kInt32, t.Const(kUnboundSlot));
  }
  const auto add = [&t](float p3) {
    return t.Result(kDrawShape, {Data(kItem), Real(1.0f), Real(0.0f), Real(p3), Real(0.5f)});
  };
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Both(t.Equal(add(2.0f), t.Const(0u)), t.Equal(add(4.0f), t.Const(1u))));
  t.RecordAll({kDrawShape}, t.Both(t.IntAt(kTourHeldOffset), t.Equal(add(2.0f), t.Const(0u))));

  // The hit: the top of the tour object's box, an upward normal.
  const float top[3] = {kTourObjectPosition[0] + 0.5f, kTourObjectPosition[1] + 0.5f,
                        kTourObjectPosition[2] + kTourObjectSize};
  constexpr float kUp[3] = {0.0f, 0.0f, 1.0f};
  t.KeepVector(kHit, top);
  t.KeepVector(kHit + 12, kUp);
  t.Keep(kHit + 24, ScriptType::kInt32, t.Result(kFromRegistryId, {Word(kTourObjectId)}));
  t.Keep(kHit + kHitFlagsWord, ScriptType::kInt32, t.Const(kPrimitiveHit));
  const auto place = [&t](uint32_t mark_class) {
    return t.Result(kMarkPlace, {Real(1.0f), Data(kHit), Real(1.0f), Word(mark_class), Word(0)});
  };
  t.Keep(kSerial, ScriptType::kInt32, place(1));
  t.Record(kMarkPlace, t.Both(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kSerial), t.Const(0u)),
                              t.Equal(place(2), t.Const(0u))));
  t.Call(kRemoveByKey, {Word(0), Pushed(t.IntAt(kSerial))});

  t.Call(kResetEntries, {});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(place(0), t.Const(0u)));
  t.RecordAll({kResetEntries, kMarkPlace}, t.Both(t.IntAt(kTourHeldOffset), t.Equal(add(4.0f), t.Const(0u))));
  t.Call(kResetEntries, {});
}

}  // namespace tarn::tools::tour
