// The tour's group of the touch record natives, on the tour object given the record by its type
// bit for the group (and taken off after): a fresh record touches nothing, so what its reads need
// an active touch for reads 0; its flag byte set and cleared reads back, and so do its scripts'
// vector; the points, counters, code, vectors and bytes of a fresh record read as it was made;
// once the record is gone every read answers 0.
#include <cstdint>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kApplyTypeBits = 13, kRecordBit = 0x00200000;
constexpr uint32_t kIsActive = 969, kTestFlags = 970, kSetFlags = 1046, kStateByte = 1051;
constexpr uint32_t kPointA = 1052, kPointB = 1053, kCounter = 1054, kCounterSet = 1055, kCode = 1070;
constexpr uint32_t kVector1 = 1076, kVector2 = 1077, kVector3 = 1080, kSetVector3 = 1081;
constexpr uint32_t kCountByte = 1082, kListByte = 1083, kLinkWord = 1085;
constexpr uint32_t kPointAFlag = 0x04, kPointBFlag = 0x08, kCodeFlag = 0x10;
constexpr uint32_t kCounters = 5, kListBytes = 27;
constexpr float kSevens[3] = {7, 7, 7}, kZero[3] = {0, 0, 0};

}  // namespace

void TouchRecord(TourScript& t) {
  const auto word_is = [&t](uint32_t getter, Args args, uint32_t value) { return t.Equal(t.Result(getter, args), t.Const(value)); };
  // The vector getter at id writes expected over the out vector's sevens: the call is written at
  // once, the comparison where the returned node is pushed, so one comparison a call.
  const auto vector_is = [&t](uint32_t id, const float (&expected)[3]) {
    t.KeepVector(kTourOutVectorOffset, kSevens);
    t.Call(id, {Data(kTourOutVectorOffset)});
    return t.NearVector(kTourOutVectorOffset, expected, 0.0f);
  };
  // What needs no record: 0 for every word, zeros for every vector.
  const auto answers_none = [&](std::initializer_list<uint32_t> ids) {
    Emit none = t.Both(word_is(kIsActive, {}, 0), word_is(kTestFlags, {Word(0xFF)}, 0));
    none = t.Both(none, t.Both(word_is(kStateByte, {}, 0), word_is(kCountByte, {}, 0)));
    t.Keep(kTourHeldOffset, ScriptType::kInt32, none);
    t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Both(t.IntAt(kTourHeldOffset), vector_is(kVector3, kZero)));
    t.RecordAll(ids, t.Both(t.IntAt(kTourHeldOffset), word_is(kLinkWord, {}, 0)));
  };

  answers_none({kIsActive, kTestFlags, kStateByte, kCountByte, kVector3, kLinkWord});
  t.Call(kApplyTypeBits, {Word(kRecordBit), Word(0)});

  // Fresh: not touching, no flags, nothing counted, no link; the counters need a touch.
  t.RecordAll({kIsActive, kLinkWord}, t.Both(word_is(kIsActive, {}, 0), word_is(kLinkWord, {}, 0)));
  for (uint32_t i = 0; i <= kCounters; ++i) {
    t.RecordAll({kCounter, kCounterSet}, t.Both(word_is(kCounter, {Word(i)}, 0), word_is(kCounterSet, {Word(i)}, 0)));
  }
  t.RecordAll({kStateByte, kCountByte}, t.Both(word_is(kStateByte, {}, 0), word_is(kCountByte, {}, 0)));
  t.RecordAll({kListByte}, word_is(kListByte, {Word(kListBytes)}, 0));  // past the list

  // The flag byte: set and cleared (clear first, so a bit named in both ends set); the test answers
  // the bits of its mask that are set.
  t.Call(kSetFlags, {Word(0x05), Word(0)});
  t.RecordAll({kSetFlags, kTestFlags}, t.Both(word_is(kTestFlags, {Word(0xFF)}, 0x05), word_is(kTestFlags, {Word(0x06)}, 0x04)));
  t.Call(kSetFlags, {Word(0x02), Word(0x03)});
  t.RecordAll({kSetFlags, kTestFlags}, word_is(kTestFlags, {Word(0xFF)}, 0x06));

  // Point A is the three floats from +8 once its flag is set (0, 0 and the unit 1 of a fresh
  // record); point B also needs an active touch; the code needs its flag, and is 0.
  t.Call(kSetFlags, {Word(0), Word(0xFF)});
  t.RecordAll({kPointA}, vector_is(kPointA, kZero));
  t.Call(kSetFlags, {Word(kPointAFlag | kPointBFlag | kCodeFlag), Word(0)});
  t.RecordAll({kPointA}, vector_is(kPointA, {0.0f, 0.0f, 1.0f}));
  t.RecordAll({kPointB}, vector_is(kPointB, kZero));
  t.RecordAll({kCode}, word_is(kCode, {}, 0));
  t.Call(kSetFlags, {Word(0), Word(0xFF)});

  // The fresh record's two vectors are zero; the scripts' vector set reads back.
  t.RecordAll({kVector1}, vector_is(kVector1, kZero));
  t.RecordAll({kVector2}, vector_is(kVector2, kZero));
  t.KeepVector(kTourVectorOffset, {1.0f, -2.0f, 3.5f});
  t.Call(kSetVector3, {Data(kTourVectorOffset)});
  t.RecordAll({kSetVector3, kVector3}, vector_is(kVector3, {1.0f, -2.0f, 3.5f}));

  // What no native reads back (docs/native-tour.md): the request byte, an angle's cosine and the
  // three unit scalars.
  t.Call(1050, {Word(1)});
  t.Call(1071, {Word(0), Real(0.5f)});
  t.Call(1072, {Real(0.5f)});
  t.Call(1073, {Real(0.5f)});
  t.Call(1075, {Real(0.5f)});

  // Taken off, the record is gone: the vector set no longer reads back.
  t.Call(kApplyTypeBits, {Word(0), Word(kRecordBit)});
  answers_none({kIsActive, kTestFlags, kStateByte, kCountByte, kVector3, kLinkWord});
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kCursorBegin = 927, kCursorHold = 929, kCursorDone = 930, kCursorObject = 933;
constexpr uint32_t kRowValue = 910, kNext = 911, kScanBegin = 934, kScanNext = 935, kScanContains = 936;
constexpr uint32_t kInclusive = 0x04000000, kInitial = 0x08000000, kExhausted = 0x10000000;
constexpr uint32_t kBegun = kInitial | kInclusive, kFinished = kInitial | kExhausted;

}  // namespace

// The overlap cursors and scans over the tour object's linked objects, of which it has none: the
// cursor's words (begun: initial and inclusive; held: inclusive added; done: exhausted); each step
// of each filter finishes a begun cursor at index 0, keeping its initial bit, and leaves a finished
// one as it is; a cursor names no object and no row value; the scan finds nothing, not even the
// object itself.
void OverlapCursors(TourScript& t) {
  const auto word_is = [&t](uint32_t getter, Args args, uint32_t value) { return t.Equal(t.Result(getter, args), t.Const(value)); };
  t.RecordAll({kCursorBegin, kCursorDone}, t.Both(word_is(kCursorBegin, {}, kBegun), word_is(kCursorDone, {Word(kBegun)}, 0)));
  t.RecordAll({kCursorHold}, t.Both(word_is(kCursorHold, {Word(kFinished)}, kFinished | kInclusive),
                                    word_is(kCursorHold, {Word(5)}, kInclusive | 5)));
  struct Step {
    uint32_t id;
    uint32_t filter;  // the mask or value each filter takes
  };
  constexpr Step kSteps[] = {{kNext, 0}, {920, 0xFFFFFFFF}, {921, 0}, {922, 0xFFFFFFFF}, {923, 0xFF}, {925, 0}};
  for (const Step& s : kSteps) {
    // The plain step takes the cursor alone.
    const auto step = [&t, &s](Arg cursor) {
      return s.id == kNext ? t.Result(s.id, {cursor}) : t.Result(s.id, {cursor, Word(s.filter)});
    };
    t.Keep(kTourHeldOffset, ScriptType::kInt32, step(Pushed(t.Result(kCursorBegin, {}))));
    t.RecordAll({s.id, kCursorDone},
                t.Both(t.Both(t.Equal(t.IntAt(kTourHeldOffset), t.Const(kFinished)),
                              t.Equal(t.Result(kCursorDone, {Pushed(t.IntAt(kTourHeldOffset))}), t.Const(1u))),
                       t.Equal(step(Word(kFinished)), t.Const(kFinished))));
  }
  t.RecordAll({kCursorObject}, t.Both(word_is(kCursorObject, {Word(kBegun)}, 0), word_is(kCursorObject, {Word(kFinished)}, 0)));
  t.RecordAll({kRowValue}, t.Both(word_is(kRowValue, {Word(kBegun), Word(0), Word(0)}, 0),
                                  word_is(kRowValue, {Word(kBegun), Word(1), Word(0)}, 0)));
  t.Call(kScanBegin, {});
  t.RecordAll({kScanBegin, kScanNext}, word_is(kScanNext, {}, 0));
  t.RecordAll({kScanContains}, word_is(kScanContains, {Pushed(t.Result(40, {}))}, 0));
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kRefCount = 1090, kRefSelect = 1091, kRefIndex = 1093, kRefFindByte = 1094;
constexpr uint32_t kNextContact = 1095, kNextContactOfType = 1096;
constexpr uint32_t kNoRefEntry = 255, kContactFirstCall = 0x0C000000, kContactEnd = 0x10000000;

}  // namespace

// The reference list and the contact search on the tour object, which has no owner link and no
// shapes: the list counts none, finds no key (255) and selects nothing (the selected index stays
// 0); a first contact search ends at once, and an ended cursor is given back as it is.
void RefListAndContacts(TourScript& t) {
  const auto word_is = [&t](uint32_t getter, Args args, uint32_t value) { return t.Equal(t.Result(getter, args), t.Const(value)); };
  t.RecordAll({kRefCount, kRefFindByte}, t.Both(word_is(kRefCount, {}, 0), word_is(kRefFindByte, {Word(0)}, kNoRefEntry)));
  t.Call(kRefSelect, {Word(0)});
  t.RecordAll({kRefSelect, kRefIndex}, word_is(kRefIndex, {}, 0));
  for (const uint32_t id : {kNextContact, kNextContactOfType}) {
    const auto next = [&t, id](uint32_t cursor) {
      return id == kNextContact ? t.Result(id, {Word(cursor)}) : t.Result(id, {Word(cursor), Word(0)});
    };
    t.Keep(kTourHeldOffset, ScriptType::kInt32, next(kContactFirstCall));
    t.RecordAll({id}, t.Both(t.Equal(t.Binary(BinaryOperator::kAnd, ScriptType::kInt32, t.IntAt(kTourHeldOffset),
                                              t.Const(kContactEnd)),
                                     t.Const(kContactEnd)),
                             t.Equal(next(kContactEnd | 5), t.Const(kContactEnd | 5))));
  }
}

}  // namespace tarn::tools::tour
