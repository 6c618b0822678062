// The tour's group of the objects that scripts make: text objects made from an id, a name or the
// creation parameters, each shown by an empty text mesh of the box it is given (the tour world
// selects no font for key -1), their texts laid out again at other sizes, a point object spawned
// at the tour object's place, a copy in place, and two of them taken out of the world. A native
// that acts on the current object is run on a made one by a with-target node around its call.
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kMeshWidth = 114, kMeshDepth = 115, kTestState = 35, kSetState = 34;
constexpr uint32_t kNoFont = 0xFFFFFFFF, kTextId = 12;
constexpr uint16_t kCreatedState = 0x0004, kDormantHidden = 0x0060, kRemovalHides = 0x0080, kInWorld = 0x2000;
constexpr float kTolerance = 1.0e-5f;
// The made objects, one word each.
constexpr uint16_t kMade = kTourSecondMatrixOffset;
constexpr uint16_t MadeAt(uint16_t i) { return uint16_t(kMade + 4 * i); }

Emit Between(TourScript& t, const Emit& value, float expected) {
  return t.Both(t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kFloat, value, t.Const(expected - kTolerance)),
                t.Binary(BinaryOperator::kLessOrEqual, ScriptType::kFloat, value, t.Const(expected + kTolerance)));
}
// The object at data[object] shows a text box of width by depth, and was made by a native.
Emit ShowsBox(TourScript& t, uint16_t object, float width, float depth) {
  return t.Both(t.Both(Between(t, Of(t, object, kMeshWidth, {}), width), Between(t, Of(t, object, kMeshDepth, {}), depth)),
                t.Equal(Of(t, object, kTestState, {Word(kCreatedState)}), t.Const(1u)));
}

struct Made {
  uint32_t id;
  bool by_name, sized;
  float width, depth;  // the box the text shows
};
// The box of the sizeless forms is 0 by 0; a sized one of 2.5 by 1.5.
constexpr Made kMadeObjects[] = {
    {86, false, false, 0.0f, 0.0f}, {88, false, true, 2.5f, 1.5f}, {89, true, false, 0.0f, 0.0f},
    {90, true, false, 0.0f, 0.0f},  {91, true, true, 2.5f, 1.5f},  {92, true, true, 2.5f, 1.5f},
};
// The texts laid out again on the first made object, and the box they show.
struct Rebind {
  uint32_t id;
  bool by_name, sized;
  float width, depth;
};
constexpr Rebind kRebinds[] = {
    {94, false, true, 3.5f, 0.5f}, {93, false, false, 0.0f, 0.0f}, {97, true, true, 3.0f, 2.0f},
    {95, true, false, 0.0f, 0.0f}, {98, true, true, 1.5f, 1.0f},   {96, true, false, 0.0f, 0.0f},
};

}  // namespace

constexpr uint16_t kObjectOperandPresent = 0x02;
void OnObject(TourScript& t, uint16_t object, const std::function<void()>& inner) {
  t.a().Node(VmSlot::kWithTarget, kObjectOperandPresent);
  t.IntAt(object)();
  inner();
}
Emit Of(TourScript& t, uint16_t object, uint32_t id, Args args) {
  std::vector<Arg> kept(args);
  return [&t, object, id, kept] {
    t.a().Node(VmSlot::kWithTarget, kObjectOperandPresent);
    t.IntAt(object)();
    t.a().NativeCallAt(id, true);
    for (const Arg& arg : kept) t.Push(arg);
  };
}

void ObjectsMade(TourScript& t) {
  const auto name_or_id = [](bool by_name) { return by_name ? Text("TOUR") : Word(kTextId); };
  uint16_t i = 0;
  for (const Made& m : kMadeObjects) {
    if (m.sized) {
      t.Keep(MadeAt(i), ScriptType::kInt32,
             t.Result(m.id, {name_or_id(m.by_name), Word(kNoFont), Word(0), Real(1.0f), Real(m.width), Real(m.depth)}));
    } else {
      t.Keep(MadeAt(i), ScriptType::kInt32, t.Result(m.id, {name_or_id(m.by_name), Word(kNoFont), Word(0), Real(1.0f)}));
    }
    t.Record(m.id, ShowsBox(t, MadeAt(i), m.width, m.depth));
    ++i;
  }
  // From the creation parameters: no font, a box of 2 by 1.
  constexpr uint32_t kBeginParams = 1834, kParams1 = 1836, kParams2 = 1837, kEndParams = 1835;
  t.Call(kBeginParams, {});
  t.Call(kParams1, {Word(kNoFont), Word(0), Real(1.0f)});
  t.Call(kParams2, {Real(2.0f), Real(1.0f)});
  t.Call(kEndParams, {});
  for (const uint32_t id : {1183u, 1184u}) {
    t.Keep(MadeAt(i), ScriptType::kInt32, t.Result(id, {Text("PARAMS")}));
    t.Record(id, ShowsBox(t, MadeAt(i), 2.0f, 1.0f));
    ++i;
  }
  // Laid out again, on the first made object and on the first made from the parameters.
  for (const Rebind& r : kRebinds) {
    OnObject(t, MadeAt(0), [&] {
      if (r.sized) {
        t.Call(r.id, {name_or_id(r.by_name), Word(kNoFont), Word(0), Real(1.0f), Real(r.width), Real(r.depth)});
      } else {
        t.Call(r.id, {name_or_id(r.by_name), Word(kNoFont), Word(0), Real(1.0f)});
      }
    });
    t.Record(r.id, ShowsBox(t, MadeAt(0), r.width, r.depth));
  }
  t.Call(kBeginParams, {});
  t.Call(kParams1, {Word(kNoFont), Word(0), Real(1.0f)});
  t.Call(kParams2, {Real(4.0f), Real(0.5f)});
  t.Call(kEndParams, {});
  for (const uint32_t id : {1185u, 1186u}) {
    OnObject(t, MadeAt(6), [&] { t.Call(id, {Text("AGAIN")}); });
    t.Record(id, ShowsBox(t, MadeAt(6), 4.0f, 0.5f));
  }

  // A copy in place of the second made object shows its box; a point object spawned at the tour
  // object's place is in its bounds as that place is; the tour world has no character lists to copy
  // from.
  const uint16_t copy = MadeAt(i), spawned = MadeAt(uint16_t(i + 1));
  t.Keep(copy, ScriptType::kInt32, t.Result(84, {Pushed(t.IntAt(MadeAt(1))), Word(0)}));
  t.Record(84, ShowsBox(t, copy, 2.5f, 1.5f));
  t.Keep(spawned, ScriptType::kInt32, t.Result(83, {Word(0)}));
  constexpr uint32_t kPointInBounds = 937, kObjectInBounds = 946, kGetMatrix = 143;
  t.Call(kGetMatrix, {Data(kTourMatrixOffset)});
  t.Record(83, t.Both(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(spawned), t.Const(0u)),
                      t.Equal(t.Result(kObjectInBounds, {Pushed(t.IntAt(spawned))}),
                              t.Result(kPointInBounds, {Data(uint16_t(kTourMatrixOffset + 48))}))));
  t.Record(83, t.Equal(Of(t, spawned, kTestState, {Word(kCreatedState)}), t.Const(1u)));
  t.ExpectWord(85, {Word(0), Word(0), Word(0)}, 0);

  // Taken out of the world: one marked to hide on removal is dormant and hidden after, one dormant
  // and hidden before is neither after; both are out of the world.
  OnObject(t, MadeAt(2), [&] { t.Call(kSetState, {Word(kRemovalHides), Word(0)}); });
  OnObject(t, MadeAt(2), [&] { t.Call(150, {Word(0)}); });
  t.Record(150, t.Both(t.Equal(Of(t, MadeAt(2), kTestState, {Word(kDormantHidden)}), t.Const(1u)),
                       t.Equal(Of(t, MadeAt(2), kTestState, {Word(kInWorld)}), t.Const(0u))));
  OnObject(t, MadeAt(3), [&] { t.Call(kSetState, {Word(kDormantHidden), Word(0)}); });
  OnObject(t, MadeAt(3), [&] { t.Call(210, {Word(0)}); });
  t.Record(210, t.Both(t.Equal(Of(t, MadeAt(3), kTestState, {Word(kDormantHidden)}), t.Const(0u)),
                       t.Equal(Of(t, MadeAt(3), kTestState, {Word(kInWorld)}), t.Const(0u))));
}

// The made objects placed: anchored on the screen's plane (x, z + 1, -y, shifted by a half step
// for an anchor's column and row), and along the view's ray through a point at three depths, which
// lie evenly spaced; then one made object deactivated, which marks it dying for the world's sweep.
void ObjectsPlaced(TourScript& t) {
  constexpr uint32_t kPlaceAnchored = 64, kPlaceAtDepth = 63, kGetMatrix = 143, kTestFlagByte = 28;
  constexpr uint16_t kRow3 = kTourMatrixOffset + 48;
  const auto position_of = [&t](uint16_t object, uint16_t out) {
    OnObject(t, object, [&] { t.Call(kGetMatrix, {Data(kTourMatrixOffset)}); });
    t.KeepMoved(out, kRow3, std::nullopt, 0.0f);
  };
  struct Anchored {
    uint32_t mode;
    float at[3];
  };
  constexpr Anchored kAnchored[] = {{9, {1.0f, 3.0f, -2.0f}}, {4, {1.0f, 3.0f, -2.0f}}, {0, {0.5f, 3.0f, -1.5f}}};
  for (const Anchored& a : kAnchored) {
    OnObject(t, MadeAt(1), [&] { t.Call(kPlaceAnchored, {Real(1.0f), Real(2.0f), Real(2.0f), Word(a.mode)}); });
    position_of(MadeAt(1), kTourOutVectorOffset);
    t.Record(kPlaceAnchored, t.NearVector(kTourOutVectorOffset, a.at, kTolerance));
  }

  t.KeepVector(kTourVectorOffset, {5.0f, 5.0f, 5.0f});
  constexpr uint16_t kAt[3] = {kTourSecondVectorOffset, kTourThirdVectorOffset, kTourFourthVectorOffset};
  for (uint16_t k = 0; k < 3; ++k) {
    OnObject(t, MadeAt(4), [&] { t.Call(kPlaceAtDepth, {Data(kTourVectorOffset), Real(10.0f * float(k + 1))}); });
    position_of(MadeAt(4), kAt[k]);
  }
  // The second difference of the three places: (W3 - W2) - (W2 - W1).
  for (uint16_t c = 0; c < 12; c = uint16_t(c + 4)) {
    const auto at = [&t, c](uint16_t base) { return t.FloatAt(uint16_t(base + c)); };
    t.Keep(uint16_t(kTourOutVectorOffset + c), ScriptType::kFloat,
           t.Binary(BinaryOperator::kAdd, ScriptType::kFloat,
                    t.Binary(BinaryOperator::kSubtract, ScriptType::kFloat, at(kAt[2]), at(kAt[1])),
                    t.Binary(BinaryOperator::kSubtract, ScriptType::kFloat, at(kAt[0]), at(kAt[1]))));
  }
  t.Record(kPlaceAtDepth, t.Both(t.NearVector(kTourOutVectorOffset, {0, 0, 0}, 1.0e-3f),
                                 t.Binary(BinaryOperator::kGreater, ScriptType::kFloat,
                                          t.Result(295, {Data(kAt[0]), Data(kAt[1])}), t.Const(1.0f))));

  OnObject(t, MadeAt(5), [&] { t.Call(110, {}); });
  t.Record(110, t.Equal(Of(t, MadeAt(5), kTestFlagByte, {Word(0x08)}), t.Const(1u)));

  // What no native reads: the made object's near and far detail levels, its marker in the world's
  // source table, and the tour object's segment (it has no segment table).
  OnObject(t, MadeAt(1), [&] { t.Call(81, {Real(10.0f)}); });
  OnObject(t, MadeAt(1), [&] { t.Call(82, {Real(100.0f)}); });
  OnObject(t, MadeAt(1), [&] { t.Call(65, {Word(1)}); });
  OnObject(t, MadeAt(1), [&] { t.Call(66, {Real(2.0f)}); });
  OnObject(t, MadeAt(1), [&] { t.Call(65, {Word(0)}); });
  t.Call(153, {Word(0), Data(kTourVectorOffset), Data(kTourVectorOffset), Word(1), Real(0.0f)});
}

}  // namespace tarn::tools::tour
