// The tour's groups of the save writes, loads and deletions, run by the tour object on saves of
// its own beside the start's save, which the start world's scripted object wrote.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kToWide = 1814, kRefresh = 2083, kEntryWord = 2090, kFind = 2094, kWordSet = 2093;
constexpr uint32_t kWrite = 2202, kPolledWrite = 2203, kLoad = 2200, kLoadStep = 2201, kDeleteStep = 2205;
constexpr uint32_t kDeleteNamed = 2206;
constexpr uint32_t kDone = 0, kDeleteFailed = 0xFFFFFFBC, kNotListed = 0xFFFFFFFF;
constexpr char kBlockingName[] = "TOUR A", kPolledName[] = "TOUR B";
constexpr uint32_t kMarkWord = 0x5A5A;
constexpr uint16_t kPolledIndex = kTourFifthVectorOffset;

Arg WideName(TourScript& t, const char* name) { return Pushed(t.Result(kToWide, {Text(name)})); }
Emit Found(TourScript& t, const char* name) { return t.Result(kFind, {WideName(t, name)}); }
void Refresh(TourScript& t) { t.Call(kRefresh, {Word(0), Word(0), Word(0), Word(0), Word(0), Word(0)}); }

}  // namespace

// The save's first word set, a save written by name (blocking) takes it: listed after a refresh,
// its first word is the one set, and it loads; the word is then given back the start's. Deleted by
// its name it is no longer listed, and a second delete of the name fails (-68).
void SaveWrites(TourScript& t) {
  constexpr uint16_t kIndex = kTourHeldOffset, kStartWord = kTourMatrixOffset;
  t.Keep(kStartWord, ScriptType::kInt32, t.Result(kEntryWord, {Pushed(Found(t, kSampleSaveName)), Word(0)}));
  t.Call(kWordSet, {Word(0), Word(kMarkWord)});
  t.Keep(kTourFloatOffset, ScriptType::kInt32, t.Result(kWrite, {WideName(t, kBlockingName), Word(0), Word(0)}));
  Refresh(t);
  t.Keep(kIndex, ScriptType::kInt32, Found(t, kBlockingName));
  t.RecordAll({kWordSet, kWrite, kEntryWord},
              t.Both(t.Equal(t.IntAt(kTourFloatOffset), t.Const(kDone)),
                     t.Both(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kIndex), t.Const(kNotListed)),
                            t.Equal(t.Result(kEntryWord, {Pushed(t.IntAt(kIndex)), Word(0)}), t.Const(kMarkWord)))));
  t.ExpectWord(kLoad, {Pushed(t.IntAt(kIndex)), Word(0), Word(0), Word(0)}, kDone);
  t.Call(kWordSet, {Word(0), Pushed(t.IntAt(kStartWord))});

  t.ExpectWord(kDeleteNamed, {WideName(t, kBlockingName)}, kDone);
  Refresh(t);
  t.Record(kDeleteNamed, t.Equal(Found(t, kBlockingName), t.Const(kNotListed)));
  t.ExpectWord(kDeleteNamed, {WideName(t, kBlockingName)}, kDeleteFailed);
}

// The polled operations share the manager with the start world's scripted object, whose own polled
// save may hold it (they answer busy, -1, meanwhile): each is stepped, a tick at a time, until it
// answers done, its answer kept for the check. The polled write leaves its save listed.
void SavePolledWrite(TourScript& t) {
  t.Keep(kTourFloatOffset, ScriptType::kInt32, t.Result(kPolledWrite, {WideName(t, kPolledName), Word(0), Word(0)}));
  t.WaitUntil(t.Equal(t.IntAt(kTourFloatOffset), t.Const(kDone)));
  Refresh(t);
  t.Keep(kPolledIndex, ScriptType::kInt32, Found(t, kPolledName));
  t.Record(kPolledWrite, t.Both(t.Equal(t.IntAt(kTourFloatOffset), t.Const(kDone)),
                                t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kPolledIndex),
                                         t.Const(kNotListed))));
}

// The polled delete leaves the save unlisted.
void SavePolledDelete(TourScript& t) {
  t.Keep(kTourFloatOffset, ScriptType::kInt32, t.Result(kDeleteStep, {Pushed(t.IntAt(kPolledIndex))}));
  t.WaitUntil(t.Equal(t.IntAt(kTourFloatOffset), t.Const(kDone)));
  Refresh(t);
  t.Record(kDeleteStep, t.Both(t.Equal(t.IntAt(kTourFloatOffset), t.Const(kDone)),
                               t.Equal(Found(t, kPolledName), t.Const(kNotListed))));
}

// The polled load of the start's save comes to done, and the save is still listed.
void SavePolledLoad(TourScript& t) {
  t.Keep(kTourFloatOffset, ScriptType::kInt32,
         t.Result(kLoadStep, {Pushed(Found(t, kSampleSaveName)), Word(0), Word(0), Word(0)}));
  t.WaitUntil(t.Equal(t.IntAt(kTourFloatOffset), t.Const(kDone)));
  t.Record(kLoadStep, t.Both(t.Equal(t.IntAt(kTourFloatOffset), t.Const(kDone)),
                             t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, Found(t, kSampleSaveName),
                                      t.Const(kNotListed))));
}

}  // namespace tarn::tools::tour
