// The tour's groups of the signals that an object sends with data words: the tour object sends one
// to itself and takes it in the next tick.
#include <cstdint>

#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kFirstCode = 0x122, kCode = 0x123, kWord = 4321, kNone = 0xFFFFFFFF;
constexpr float kFloat = 6.25f;
constexpr uint32_t kReceive = 1368, kReceiveInRange = 1369, kCurrentObject = 40;

}  // namespace

// A word and a float pushed, then sent to the tour object itself, to wait for it 30 ticks (a signal
// goes at the tick its delay names); nothing waits in a range of codes the signal is not in.
void SignalSent(TourScript& t) {
  constexpr uint32_t kPushFloat = 1364, kPushWord = 1365, kSend = 1367;
  // The words pushed since the last send (another group's pushes, popped there, stay staged) go
  // with a first signal; the second carries only its own.
  t.Call(kSend, {Pushed(t.Result(kCurrentObject, {})), Word(kFirstCode), Word(30)});
  t.Call(kPushWord, {Word(kWord)});
  t.Call(kPushFloat, {Real(kFloat)});
  t.Call(kSend, {Pushed(t.Result(kCurrentObject, {})), Word(kCode), Word(30)});
  t.ExpectWord(kReceiveInRange, {Word(0x200), Word(0x300)}, kNone);
}

// The next tick: the second signal is taken by its range, from the tour object, with its words in
// the order they were pushed; then the first, by any code; then none waits.
void SignalReceived(TourScript& t) {
  constexpr uint32_t kSend = 1367, kSender = 1371, kPopFloat = 1372, kPopWord = 1373;
  t.RecordAll({kSend, kReceiveInRange}, t.Equal(t.Result(kReceiveInRange, {Word(kCode), Word(0x1FF)}), t.Const(kCode)));
  t.Record(kSender, t.Equal(t.Result(kSender, {}), t.Result(kCurrentObject, {})));
  t.ExpectWord(kPopWord, {}, kWord);
  t.ExpectFloat({kPopFloat}, kPopFloat, {}, kFloat, 0.0f);
  t.ExpectWord(kReceive, {}, kFirstCode);
  t.ExpectWord(kReceive, {}, kNone);
}

}  // namespace tarn::tools::tour
