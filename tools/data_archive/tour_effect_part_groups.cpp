// The tour's group of the effect part natives, on a parts object that the tour object is given by
// its type bit for the group and that holds no parts.
#include <cstdint>

#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

// Without a parts object the count and the byte read 0. Given one (the type bit 0x10000000), its
// byte set reads back, it counts no parts, and every part native on part 0, past the count, leaves
// the out vector as it was and answers 0: nothing is enabled or active, resets make no part. The
// bit taken away, the byte reads 0 again.
void EffectPartsEmpty(TourScript& t) {
  constexpr uint32_t kApplyTypeBits = 13, kPartsObject = 0x10000000;
  constexpr uint32_t kSetVectorA = 1584, kGetVectorA = 1585, kSetVectorB = 1586, kGetVectorB = 1600;
  constexpr uint32_t kSetEnabled = 1601, kSetAllEnabled = 1602, kIsEnabled = 1603, kIsActive = 1604;
  constexpr uint32_t kAnyActive = 1605, kCount = 1606, kReset = 1607, kResetAll = 1608;
  constexpr uint32_t kSetByte = 1756, kGetByte = 1757;
  constexpr float kFives[3] = {5, 5, 5}, kOnes[3] = {1, 1, 1};
  t.RecordAll({kCount, kGetByte}, t.Both(t.Equal(t.Result(kCount, {}), t.Const(0u)), t.Equal(t.Result(kGetByte, {}), t.Const(0u))));
  t.Call(kApplyTypeBits, {Word(kPartsObject), Word(0)});
  t.Call(kSetByte, {Word(9)});
  t.RecordAll({kSetByte, kGetByte}, t.Equal(t.Result(kGetByte, {}), t.Const(9u)));
  t.ExpectWord(kCount, {}, 0);

  t.KeepVector(kTourVectorOffset, kOnes);
  t.Call(kSetVectorA, {Word(0), Data(kTourVectorOffset)});
  t.Call(kSetVectorB, {Word(0), Data(kTourVectorOffset)});
  t.KeepVector(kTourOutVectorOffset, kFives);
  t.Call(kGetVectorA, {Data(kTourOutVectorOffset), Word(0)});
  t.Call(kGetVectorB, {Data(kTourOutVectorOffset), Word(0)});
  t.RecordAll({kSetVectorA, kGetVectorA, kSetVectorB, kGetVectorB}, t.NearVector(kTourOutVectorOffset, kFives, 0.0f));
  t.Call(kSetEnabled, {Word(0), Word(1)});
  t.Call(kSetAllEnabled, {Word(1)});
  t.Call(kReset, {Word(0)});
  t.Call(kResetAll, {});
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Both(t.Equal(t.Result(kIsEnabled, {Word(0)}), t.Const(0u)), t.Equal(t.Result(kIsActive, {Word(0)}), t.Const(0u))));
  t.RecordAll({kSetEnabled, kSetAllEnabled, kIsEnabled, kIsActive, kAnyActive, kReset, kResetAll},
              t.Both(t.IntAt(kTourHeldOffset),
                     t.Both(t.Equal(t.Result(kAnyActive, {}), t.Const(0u)), t.Equal(t.Result(kCount, {}), t.Const(0u)))));
  // The particle systems' factors, limits and the table's flags: no part takes them.
  for (const uint32_t id : {1609u, 1680u, 1681u}) t.Call(id, {Word(0), Real(2.0f)});
  for (const uint32_t id : {1682u, 1683u, 1684u}) t.Call(id, {Real(2.0f)});
  t.Call(1750, {Word(0), Word(1), Real(4.0f)});
  t.Call(1752, {Word(0), Data(kTourVectorOffset)});
  for (const uint32_t id : {1753u, 1754u, 1755u}) t.Call(id, {Word(0)});

  t.Call(kSetByte, {Word(0)});
  t.Call(kApplyTypeBits, {Word(0), Word(kPartsObject)});
  t.Call(kSetByte, {Word(4)});
  t.RecordAll({kApplyTypeBits, kGetByte}, t.Equal(t.Result(kGetByte, {}), t.Const(0u)));
}

}  // namespace tarn::tools::tour
