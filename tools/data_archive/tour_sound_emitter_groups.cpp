// The tour's group of the sound emitters and the sound manager's state, run by the tour object,
// whose sound part holds no emitter list (the sample tool writes no emitter record).
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

// An emitter start without an emitter list starts no sound: the starts that answer a handle answer
// none, and so does the start from a list of none (which gives the object its sound part, as the
// tour object has). The standard banks are loaded already, so loading them again leaves no load
// pending. The switch request of state 0 is cleared in the same tick, and bank slot 0 names no
// group: the sound step finds nothing asked of it.
void SoundEmitters(TourScript& t) {
  constexpr uint32_t kStart = 1223, kStartList = 1224, kStartOnNode = 1227, kNoHandle = 0xFFFFFFFF;
  constexpr uint32_t kDefaultChannel = 0xFFFFFFFF, kLoadStandard = 1232, kBankBusy = 1233;
  t.ExpectWord(kStart, {Word(0), Word(0), Word(kDefaultChannel)}, kNoHandle);
  t.ExpectWord(kStart, {Word(3), Word(1), Word(0)}, kNoHandle);
  t.ExpectWord(kStartList, {Word(0), Word(0), Word(kDefaultChannel), Word(0)}, kNoHandle);
  t.ExpectWord(kStartOnNode, {Word(0), Word(kDefaultChannel), Word(0)}, kNoHandle);
  t.Call(1225, {Word(0), Real(0.5f), Word(kDefaultChannel)});
  t.Call(1226, {Word(0), Word(kDefaultChannel), Word(0)});
  t.Call(1228, {Word(0), Real(0.0f), Word(0)});
  t.Call(kLoadStandard, {});
  t.RecordAll({kLoadStandard, kBankBusy}, t.Equal(t.Result(kBankBusy, {}), t.Const(0u)));
  t.Call(1229, {Word(0)});
  t.Call(1230, {});
  t.Call(1231, {Word(0), Word(1)});
  t.Call(1304, {});
}

}  // namespace tarn::tools::tour
