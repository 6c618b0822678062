// The tour's groups of the world controller's entries, the world's state words and six colours,
// the current object's light record and +12 record as a plain object sees them, and the sound
// channel, state record and scripted sound natives of a world without a listener.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kUnheldEntryId = 0x7FF3;
constexpr uint32_t kMarker = 0x5A5A5A5A;
constexpr float kZeros[3] = {0, 0, 0};

}  // namespace

// The entry list holds no entry of an unused id: every reader gives its neutral answer and the
// copying readers leave their out words as they were.
void WorldEntriesAbsent(TourScript& t) {
  constexpr uint32_t kFloat = 1415, kHalf = 1416, kValues = 1417, kBytes = 1418, kSlotFloat = 1419;
  constexpr uint32_t kSlotWord = 1420, kSlotShort = 1421, kSlotByte = 1422, kBits = 1423, kTestBit = 1424;
  const Arg id = Word(kUnheldEntryId);
  t.ExpectFloat({kFloat}, kFloat, {id}, 0.0f, 0.0f);
  t.ExpectFloat({kHalf}, kHalf, {id}, 0.0f, 0.0f);
  t.ExpectFloat({kSlotFloat}, kSlotFloat, {id, Word(1)}, 0.0f, 0.0f);
  for (const uint32_t reader : {kValues, kBytes}) {
    t.Keep(kTourMatrixOffset, ScriptType::kInt32, t.Const(kMarker));
    t.Record(reader, t.Both(t.Equal(t.Result(reader, {id, Data(kTourMatrixOffset)}), t.Const(0u)),
                            t.Equal(t.IntAt(kTourMatrixOffset), t.Const(kMarker))));
  }
  t.ExpectWord(kSlotWord, {id, Word(5)}, 0);
  t.ExpectWord(kSlotShort, {id, Word(0)}, 0);
  t.ExpectWord(kSlotByte, {id, Word(3)}, 0);
  t.ExpectWord(kBits, {id}, 0);
  t.ExpectWord(kTestBit, {id, Word(40)}, 0);
  // The controller's object-set word filters the objects a later load makes; both setters write it
  // with the value the archive gave, so every set stays shown. No native reads the word back.
  constexpr uint32_t kSetObjectSets = 1357, kSetObjectSetsSecond = 1358;
  t.Call(kSetObjectSets, {Word(kSampleObjectSetsShown)});
  t.Call(kSetObjectSetsSecond, {Word(0), Word(kSampleObjectSetsShown)});
}

// The world's six colours: one set by index reads back (its alpha aside); an index past the six
// sets them all; a read past them reads the first.
void WorldColours(TourScript& t) {
  constexpr uint32_t kSet = 1832, kGet = 1833, kRgb = 0x00FFFFFF;
  const auto rgb = [&t](uint32_t index) {
    return t.Binary(BinaryOperator::kAnd, ScriptType::kInt32, t.Result(kGet, {Word(index)}), t.Const(kRgb));
  };
  t.Call(kSet, {Real(1.0f), Real(0.0f), Real(1.0f), Word(2)});
  t.RecordAll({kSet, kGet}, t.Equal(rgb(2), t.Const(0x00FF00FFu)));
  t.Call(kSet, {Real(0.0f), Real(1.0f), Real(0.0f), Word(9)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(rgb(0), t.Const(0x0000FF00u)));
  t.RecordAll({kSet, kGet}, t.Both(t.IntAt(kTourHeldOffset), t.Both(t.Equal(rgb(5), t.Const(0x0000FF00u)),
                                                                    t.Equal(rgb(2), t.Const(0x0000FF00u)))));
  t.Call(kSet, {Real(1.0f), Real(0.0f), Real(0.0f), Word(0)});
  t.Record(kGet, t.Equal(rgb(6), t.Const(0x00FF0000u)));  // past the six: the first
  t.Call(kSet, {Real(1.0f), Real(1.0f), Real(1.0f), Word(9)});
}

// The tour object has no light record: the readers answer 0 (a zero vector over the out vector)
// before and after every setter, which writes nothing.
void LightRecordAbsent(TourScript& t) {
  constexpr uint32_t kSetVector = 1822, kGetVector = 1823, kSetScale = 1824, kGetScale = 1825;
  constexpr uint32_t kLower = 1826, kUpper = 1827, kFraction = 1828, kBytes = 1829, kSetFlag = 1830, kTestFlag = 1831;
  constexpr float kFives[3] = {5, 5, 5};
  t.Call(kSetVector, {Real(1.0f), Real(2.0f), Real(3.0f)});
  t.Call(kSetScale, {Real(3.0f)});
  t.Call(kLower, {Real(1.0f)});
  t.Call(kUpper, {Real(8.0f)});
  t.Call(kFraction, {Real(0.5f), Real(2.0f)});
  t.Call(kBytes, {Word(1), Word(2), Word(3), Word(4)});
  t.Call(kSetFlag, {Word(1)});
  t.KeepVector(kTourOutVectorOffset, kFives);
  t.ExpectVector({kSetVector, kGetVector}, kGetVector, kZeros, 0.0f);
  t.ExpectFloat({kSetScale, kGetScale, kLower, kUpper, kFraction, kBytes}, kGetScale, {}, 0.0f, 0.0f);
  t.RecordAll({kSetFlag, kTestFlag}, t.Equal(t.Result(kTestFlag, {}), t.Const(0u)));
}

// The +12 record's setters on an object without one write nothing; the world's option bit is not
// its state bit.
void PlainObjectSetters(TourScript& t) {
  constexpr uint32_t kTestFlagsA = 1461, kSetFlagsA = 1462, kTestFlagsB = 1463, kSetFlagsB = 1464;
  constexpr uint32_t kGetByte = 1465, kSetByte = 1466, kStateFlag = 1471, kOptionFlag = 1472;
  t.Call(kSetFlagsA, {Word(0xFFFF), Word(0)});
  t.Call(kSetFlagsB, {Word(0xFFFF), Word(0)});
  t.Call(kSetByte, {Word(0), Word(9)});
  t.Record(kSetFlagsA, t.Equal(t.Result(kTestFlagsA, {Word(0xFFFF)}), t.Const(0u)));
  t.Record(kSetFlagsB, t.Equal(t.Result(kTestFlagsB, {Word(0xFFFF)}), t.Const(0u)));
  t.Record(kSetByte, t.Equal(t.Result(kGetByte, {Word(0)}), t.Const(255u)));
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Result(kStateFlag, {}));
  t.Call(kOptionFlag, {Word(1)});
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Equal(t.Result(kStateFlag, {}), t.IntAt(kTourHeldOffset)));
  t.Call(kOptionFlag, {Word(0)});
  t.RecordAll({kStateFlag, kOptionFlag},
              t.Both(t.IntAt(kTourOkOffset), t.Equal(t.Result(kStateFlag, {}), t.IntAt(kTourHeldOffset))));
}

// Without the manager's state objects no state request is added (id 0); the channel natives on a
// channel past the manager's count, the pauses undone in the same tick, and the scripted sound
// natives on set 0 hand nothing on that a native reports.
void SoundWithoutListener(TourScript& t) {
  constexpr uint32_t kAddRequest = 1274, kAddBinding = 1281, kObjectLevel = 1210, kRampLevel = 1209;
  t.ExpectWord(kAddRequest, {Word(1)}, 0);
  // The record's bindings take the tour object under ids of their own, then are taken off.
  constexpr uint16_t kFirst = kTourHeldOffset, kSecond = kTourMatrixOffset;
  t.Keep(kFirst, ScriptType::kInt32, t.Result(kAddBinding, {}));
  t.Keep(kSecond, ScriptType::kInt32, t.Result(kAddBinding, {}));
  t.Record(kAddBinding, t.Both(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kFirst), t.Const(0u)),
                               t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kSecond), t.IntAt(kFirst))));
  t.Call(1284, {Pushed(t.IntAt(kFirst))});
  t.Call(1282, {});
  t.Call(1283, {Pushed(t.IntAt(kFirst))});
  t.Call(1283, {Pushed(t.IntAt(kSecond))});
  // The sample's configuration gives channel 0 an engine object: a ramp of no time is its level at once.
  t.Call(kRampLevel, {Real(0.5f), Real(0.0f), Word(0)});
  t.RecordAll({kRampLevel, kObjectLevel},
              t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(kObjectLevel, {}), t.Const(0.5f)));
  constexpr uint32_t kNoChannel = 0xFF;
  t.Call(1275, {Word(0), Word(1)});
  t.Call(1278, {Word(0)});
  t.Call(1280, {Real(1.0f), Real(1.0f), Real(1.0f), Real(1.0f)});
  t.Call(1202, {Word(kNoChannel), Real(0.0f), Word(0)});
  t.Call(1201, {Word(0xFFFFFFFF), Real(0.0f), Word(0)});
  t.Call(1203, {Word(0xFFFFFFFF), Real(0.0f), Word(0)});
  t.Call(1204, {Real(0.0f), Word(0)});
  t.Call(1205, {Real(0.0f), Word(0)});
  t.Call(1206, {Word(0xFFFFFFFF), Real(0.0f), Word(0)});
  t.Call(1208, {Real(0.0f), Word(0)});
  t.Call(1220, {Word(0x100)});
  t.Call(1221, {Word(0x100), Word(1), Real(1.0f)});
  t.Call(1222, {Word(0x100), Word(1), Word(0), Real(1.0f), Real(1.0f), Real(1.0f)});
  // Set 0 names no scripted sound set; the tour object has no cues and is no sound-set object.
  t.Call(1300, {Word(0), Real(0.0f), Word(0), Real(0.0f), Real(0.0f), Word(0)});
  for (const uint32_t id : {1301u, 1302u, 1308u, 1310u}) t.Call(id, {Word(0)});
  t.Call(1305, {Word(0), Real(0.0f), Word(0)});
  t.Call(1306, {});
  t.Call(1307, {});
  t.Call(1311, {Word(0), Real(1.0f), Real(0.0f), Word(0)});
}

}  // namespace tarn::tools::tour
