// The tour's group of the sound emitters and the sound manager's state, run by the tour object,
// whose sound part holds an emitter list of one emitter (kTourEmitterListId: the sample's looped
// sound on channel 0).
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

// The list's emitter started on the tour object has a handle and plays; an emitter past the list
// starts nothing (the starts that answer a handle answer none), and neither does a start from a
// list of none. The emitter is stopped, which the next group sees. The standard banks are loaded
// already, so loading them again leaves no load pending. The switch request of state 0 is cleared
// in the same tick, and bank slot 0 names no group: the sound step finds nothing asked of it.
void SoundEmitters(TourScript& t) {
  constexpr uint32_t kStart = 1223, kStartList = 1224, kStartOnNode = 1227, kIsPlaying = 1207, kNoHandle = 0xFFFFFFFF;
  constexpr uint32_t kDefaultChannel = 0xFFFFFFFF, kLoadStandard = 1232, kBankBusy = 1233, kAttached = 0, kPast = 3;
  constexpr uint16_t kHandle = kTourObjectEmitterHandleOffset;
  t.Keep(kHandle, ScriptType::kInt32, t.Result(kStart, {Word(0), Word(kAttached), Word(kDefaultChannel)}));
  t.RecordAll({kStart, kIsPlaying},
              t.Both(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kHandle), t.Const(kNoHandle)),
                     t.Equal(t.Result(kIsPlaying, {Pushed(t.IntAt(kHandle))}), t.Const(1u))));
  t.ExpectWord(kStart, {Word(kPast), Word(1), Word(0)}, kNoHandle);
  t.ExpectWord(kStartList, {Word(0), Word(0), Word(kDefaultChannel), Word(0)}, kNoHandle);
  t.ExpectWord(kStartOnNode, {Word(kPast), Word(kDefaultChannel), Word(0)}, kNoHandle);
  t.Call(1225, {Word(kPast), Real(0.5f), Word(kDefaultChannel)});
  t.Call(1226, {Word(kPast), Word(kDefaultChannel), Word(0)});
  t.Call(1228, {Word(0), Real(0.0f), Word(0)});
  t.Call(kLoadStandard, {});
  t.RecordAll({kLoadStandard, kBankBusy}, t.Equal(t.Result(kBankBusy, {}), t.Const(0u)));
  t.Call(1229, {Word(0)});
  t.Call(1230, {});
  t.Call(1231, {Word(0), Word(1)});
  t.Call(1304, {});
}

}  // namespace tarn::tools::tour
