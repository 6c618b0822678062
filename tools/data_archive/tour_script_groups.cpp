// The tour's groups of the natives on the script's own records: the shared trivial routines, the
// script arrays, the plane vectors and the signal definitions. Each setter is judged by what a
// getter reads back; the arrays by their count and elements after each change.
#include <cstdint>
#include <string_view>

#include "game/app/native_build_list.h"
#include "tools/data_archive/tour_late_groups.h"
#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr float kRounding = 1.0e-5f;
inline Arg I(int32_t v) { return Word(uint32_t(v)); }
constexpr uint32_t kNone = 0xFFFFFFFF;

}  // namespace

// The ids from 1200 on that the run-time library's shared routines carry: those that answer a
// constant are judged by it; the empty routine's are called (no script can see what it does not do).
void TrivialRoutines(TourScript& t) {
  for (const app::NativeBuildRecord& r : app::NativeBuildList()) {
    if (r.id < kTourTrivialFirstId) continue;
    if (r.routine_name == "GuestEmptyFunction") t.Call(r.id, {});
    if (r.routine_name == "GuestReturnZero") t.ExpectWord(r.id, {}, 0);
    if (r.routine_name == "GuestReturnOne") t.ExpectWord(r.id, {}, 1);
    if (r.routine_name == "GuestReturnMinusOne") t.ExpectWord(r.id, {}, 0xFFFFFFFFu);
  }
}

// An array of words pushed past its capacity, read, searched, set, inserted into both ways, taken
// from both ways, popped, cleared, filled by address and destroyed; a vector array searched by
// the bytes of its records.
void ScriptArrays(TourScript& t) {
  constexpr uint32_t kCreate = 2253, kDestroy = 2254, kClear = 2256, kPush = 2257, kPushSized = 2258;
  constexpr uint32_t kPop = 2259, kSet = 2261, kSetSized = 2262, kInsert = 2263, kInsertSized = 2264;
  constexpr uint32_t kRemove = 2265, kIsValid = 2267, kCount = 2268, kLast = 2269, kGet = 2271, kFind = 2273;
  constexpr uint16_t kArray = kTourSixthVectorOffset, kVectors = kTourSixthVectorOffset + 4;
  const auto a = [&t](uint16_t at) { return Pushed(t.IntAt(at)); };
  // The elements, in order, and the count: the check of ids.
  const auto expect = [&](std::initializer_list<uint32_t> ids, std::initializer_list<int32_t> elements) {
    t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kCount, {a(kArray)}), t.Const(uint32_t(elements.size()))));
    int32_t i = 0;
    for (const int32_t e : elements) {
      t.Keep(kTourHeldOffset, ScriptType::kInt32,
             t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kGet, {a(kArray), I(i++)}), t.Const(uint32_t(e)))));
    }
    t.RecordAll(ids, t.IntAt(kTourHeldOffset));
  };
  t.Keep(kArray, ScriptType::kInt32, t.Result(kCreate, {Word(0), Word(uint32_t(ScriptType::kInt32)), Word(2)}));
  t.ExpectWord(kIsValid, {a(kArray)}, 1);
  for (const uint32_t v : {10u, 20u, 30u}) t.Call(kPush, {a(kArray), Word(v)});  // the third doubles the room
  expect({kCreate, kPush, kCount, kGet}, {10, 20, 30});
  t.ExpectWord(kGet, {a(kArray), I(3)}, 0);  // past the count
  t.ExpectWord(kGet, {a(kArray), I(-1)}, 0);
  t.ExpectWord(kLast, {a(kArray)}, 30);
  t.ExpectWord(kFind, {a(kArray), Word(30), I(-1)}, 2);
  t.ExpectWord(kFind, {a(kArray), Word(10), I(0)}, kNone);  // only positions above after
  t.ExpectWord(kFind, {a(kArray), Word(99), I(-1)}, kNone);
  t.Call(kSet, {a(kArray), I(0), Word(11)});
  expect({kSet}, {11, 20, 30});
  t.Call(kInsert, {a(kArray), I(1), Word(15), Word(1)});  // the rest move up
  expect({kInsert}, {11, 15, 20, 30});
  t.Call(kInsert, {a(kArray), I(0), Word(5), Word(0)});  // the element there moves to the end
  expect({kInsert}, {5, 15, 20, 30, 11});
  t.Call(kRemove, {a(kArray), I(0), Word(1)});  // the rest move down
  expect({kRemove}, {15, 20, 30, 11});
  t.Call(kRemove, {a(kArray), I(0), Word(0)});  // the last takes its place
  expect({kRemove}, {11, 20, 30});
  t.Call(kRemove, {a(kArray), I(9), Word(1)});  // past the last: the last goes
  expect({kRemove}, {11, 20});
  t.ExpectWord(kPop, {a(kArray)}, 20);
  expect({kPop}, {11});
  t.Call(kClear, {a(kArray)});
  expect({kClear}, {});
  t.ExpectWord(kPop, {a(kArray)}, 0);  // an empty array gives 0
  // By address: a size of 4 stores the word there.
  t.Keep(kTourFloatOffset, ScriptType::kInt32, t.Const(0x12345678u));
  t.Call(kPushSized, {a(kArray), Data(kTourFloatOffset), Word(4)});
  expect({kPushSized}, {0x12345678});
  t.Keep(kTourFloatOffset, ScriptType::kInt32, t.Const(7u));
  t.Call(kSetSized, {a(kArray), I(0), Data(kTourFloatOffset), Word(4)});
  expect({kSetSized}, {7});
  t.Keep(kTourFloatOffset, ScriptType::kInt32, t.Const(6u));
  t.Call(kInsertSized, {a(kArray), I(0), Data(kTourFloatOffset), Word(4), Word(1)});
  expect({kInsertSized}, {6, 7});
  // Records of three floats are found by their bytes, wherever the searched copy lies.
  t.Keep(kVectors, ScriptType::kInt32, t.Result(kCreate, {Word(0), Word(uint32_t(ScriptType::kVector)), Word(1)}));
  t.KeepVector(kTourVectorOffset, {1.0f, 2.0f, 3.0f});
  t.KeepVector(kTourSecondVectorOffset, {4.0f, 5.0f, 6.0f});
  t.Call(kPushSized, {a(kVectors), Data(kTourVectorOffset), Word(12)});
  t.Call(kPushSized, {a(kVectors), Data(kTourSecondVectorOffset), Word(12)});
  t.KeepVector(kTourThirdVectorOffset, {4.0f, 5.0f, 6.0f});
  t.RecordAll({kPushSized, kFind}, t.Both(t.Equal(t.Result(kCount, {a(kVectors)}), t.Const(2u)),
                                          t.Equal(t.Result(kFind, {a(kVectors), Data(kTourThirdVectorOffset), I(-1)}), t.Const(1u))));
  // A destroyed array's handle is dead: it holds nothing and is found nowhere.
  for (const uint16_t array : {kArray, kVectors}) {
    t.ExpectWord(kDestroy, {a(array)}, 0);
    t.RecordAll({kDestroy, kIsValid}, t.Both(t.Equal(t.Result(kIsValid, {a(array)}), t.Const(0u)),
                                             t.Equal(t.Result(kFind, {a(array), Word(6), I(-1)}), t.Const(kNone))));
  }
}

// The plane products of (3, 4) and (1, 2), the directions of (3, 4) and of (3, 4) - (1, 2), short
// beside a minimum and with or without a fallback, and a timer's start from its count and step.
void PlaneVectors(TourScript& t) {
  constexpr uint32_t kCross = 2715, kDot = 2716, kDistance = 2717, kLength = 2718, kDirection = 2719;
  constexpr uint32_t kFlatDirection = 2720, kTimerStep = 2721;
  constexpr uint16_t kA = kTourVectorOffset, kB = kTourSecondVectorOffset, kFallback = kTourThirdVectorOffset;
  constexpr float kFallbackVector[3] = {0.0f, 0.0f, -1.0f};
  t.KeepVector(kA, {3.0f, 4.0f, 9.0f});
  t.KeepVector(kB, {1.0f, 2.0f, -9.0f});
  t.KeepVector(kFallback, kFallbackVector);
  t.ExpectFloat({kCross}, kCross, {Data(kA), Data(kB)}, 2.0f, 0.0f);
  t.ExpectFloat({kCross}, kCross, {Data(kB), Data(kA)}, -2.0f, 0.0f);
  t.ExpectFloat({kDot}, kDot, {Data(kA), Data(kB)}, 11.0f, 0.0f);
  t.ExpectFloat({kDistance}, kDistance, {Data(kA), Data(kB)}, 2.8284271f, kRounding);
  t.ExpectFloat({kLength}, kLength, {Data(kA)}, 5.0f, 0.0f);
  const auto direction = [&](uint32_t id, Args args, const float (&expected)[3]) {
    t.KeepVector(kTourOutVectorOffset, {7.0f, 7.0f, 7.0f});
    t.Call(id, args);
    t.RecordAll({id}, t.NearVector(kTourOutVectorOffset, expected, kRounding));
  };
  direction(kDirection, {Data(kTourOutVectorOffset), Data(kA), Word(0), Real(1.0f)}, {0.6f, 0.8f, 0.0f});
  direction(kDirection, {Data(kTourOutVectorOffset), Data(kA), Data(kFallback), Real(10.0f)}, kFallbackVector);
  direction(kDirection, {Data(kTourOutVectorOffset), Data(kA), Word(0), Real(10.0f)}, {1.0f, 0.0f, 0.0f});
  direction(kFlatDirection, {Data(kTourOutVectorOffset), Data(kA), Data(kB), Word(0), Real(1.0f)},
            {0.70710678f, 0.70710678f, 0.0f});
  direction(kFlatDirection, {Data(kTourOutVectorOffset), Data(kA), Data(kB), Data(kFallback), Real(3.0f)}, kFallbackVector);
  // A count of 60 starts at 2 s; a frame's step (at most a second) leaves it above 0; a count of 0
  // is over at once.
  constexpr uint16_t kTimer = kTourFloatOffset;
  t.Keep(kTimer, ScriptType::kInt32, t.Const(60u));
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kTimerStep, {Word(1), Data(kTimer)}), t.Const(0u)));
  t.RecordAll({kTimerStep}, t.Both(t.IntAt(kTourHeldOffset), t.Near(kTimer, 2.0f, kRounding)));
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kTimerStep, {Word(0), Data(kTimer)}), t.Const(0u)));
  t.RecordAll({kTimerStep}, t.Both(t.IntAt(kTourHeldOffset), t.Near(kTimer, 1.5f, 0.5f)));
  t.Keep(kTimer, ScriptType::kInt32, t.Const(0u));
  t.ExpectWord(kTimerStep, {Word(1), Data(kTimer)}, 1);
}

// A signal of five parameters (a word, a float, a vector, two more words) defined, each parameter
// set and read back, a block copied out of one; no signal is being raised or handled.
void SignalDefinitions(TourScript& t) {
  constexpr uint32_t kBegin = 2314, kAdd[] = {2316, 2317, 2318, 2319, 2320}, kEnd = 2321, kIsDefined = 2322;
  constexpr uint32_t kParamFloat = 2329, kParamInt = 2330, kParamVector = 2331, kParamCopy = 2332;
  constexpr uint32_t kSetFloat = 2335, kSetInt = 2336, kSetVector = 2337, kSetBlock = 2338;
  constexpr uint32_t kCurrentId = 2340, kIsHandling = 2345;
  constexpr uint32_t kSignal = 901, kUndefined = 902, kPastTheTable = 1000;
  t.ExpectWord(kIsDefined, {Word(kSignal)}, 0);
  t.Call(kBegin, {Word(kSignal)});
  for (const uint32_t add : {kAdd[0], kAdd[1], kAdd[3], kAdd[2], kAdd[4]}) t.Call(add, {});  // the vector third
  t.Call(kEnd, {});
  t.RecordAll({kBegin, kEnd, kIsDefined}, t.Both(t.Equal(t.Result(kIsDefined, {Word(kSignal)}), t.Const(1u)),
                                                 t.Equal(t.Result(kIsDefined, {Word(kUndefined)}), t.Const(0u))));
  t.ExpectWord(kIsDefined, {Word(kPastTheTable)}, 0);
  t.Call(kSetInt, {Word(kSignal), Word(0), Word(77)});
  t.RecordAll({kSetInt, kParamInt, kAdd[0]}, t.Equal(t.Result(kParamInt, {Word(kSignal), Word(0)}), t.Const(77u)));
  t.Call(kSetFloat, {Word(kSignal), Word(1), Real(-2.5f)});
  t.ExpectFloat({kSetFloat, kParamFloat, kAdd[1]}, kParamFloat, {Word(kSignal), Word(1)}, -2.5f, 0.0f);
  constexpr float kVector[3] = {1.0f, -2.0f, 0.5f};
  t.KeepVector(kTourVectorOffset, kVector);
  t.Call(kSetVector, {Word(kSignal), Word(2), Data(kTourVectorOffset)});
  t.Call(kParamVector, {Data(kTourOutVectorOffset), Word(kSignal), Word(2)});
  t.RecordAll({kSetVector, kParamVector, kAdd[3]}, t.NearVector(kTourOutVectorOffset, kVector, 0.0f));
  // A vector parameter holds no word, a word parameter no vector, and there is no sixth.
  t.Call(kSetInt, {Word(kSignal), Word(2), Word(5)});
  t.Call(kParamVector, {Data(kTourOutVectorOffset), Word(kSignal), Word(2)});
  t.RecordAll({kSetInt}, t.NearVector(kTourOutVectorOffset, kVector, 0.0f));
  t.Call(kParamVector, {Data(kTourOutVectorOffset), Word(kSignal), Word(0)});
  t.RecordAll({kParamVector}, t.NearVector(kTourOutVectorOffset, {0.0f, 0.0f, 0.0f}, 0.0f));
  t.Call(kSetInt, {Word(kSignal), Word(5), Word(5)});
  t.ExpectWord(kParamInt, {Word(kSignal), Word(5)}, 0);
  t.Call(kSetInt, {Word(kSignal), Word(4), Word(44)});
  t.RecordAll({kAdd[4], kParamInt}, t.Equal(t.Result(kParamInt, {Word(kSignal), Word(4)}), t.Const(44u)));
  // The block's address and size, copied to another place.
  t.KeepVector(kTourSecondVectorOffset, {8.0f, 9.0f, 10.0f});
  t.KeepVector(kTourThirdVectorOffset, {0.0f, 0.0f, 0.0f});
  t.Call(kSetBlock, {Word(kSignal), Word(3), Data(kTourSecondVectorOffset), Word(8)});
  t.Call(kParamCopy, {Word(kSignal), Word(3), Data(kTourThirdVectorOffset)});
  t.RecordAll({kSetBlock, kParamCopy, kAdd[2]}, t.NearVector(kTourThirdVectorOffset, {8.0f, 9.0f, 0.0f}, 0.0f));
  // A block of three words pushed, with no byte count, is what a vector assignment takes.
  constexpr uint32_t kParamPush = 2333;
  t.Call(kSetBlock, {Word(kSignal), Word(3), Data(kTourSecondVectorOffset), Word(12)});
  t.KeepVector(kTourThirdVectorOffset, {0.0f, 0.0f, 0.0f});
  KeepPushedVector(t, kTourThirdVectorOffset, kParamPush, {Word(kSignal), Word(3)});
  t.RecordAll({kParamPush}, t.NearVector(kTourThirdVectorOffset, {8.0f, 9.0f, 10.0f}, 0.0f));
  t.ExpectWord(kCurrentId, {}, 0);
  t.ExpectWord(kIsHandling, {}, 0);
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// A frame of the tour has no system event and no codes in the lists other parts of the game fill:
// the readers answer 0; the code latch, once taken, is 0. A countdown word counts down, and past 0
// wraps with the answer 1.
void EventListsAndCountdown(TourScript& t) {
  for (const uint32_t key : {2614u, 2615u, 2616u, 2617u, 2618u, 2619u}) t.ExpectWord(key, {}, 0);
  for (const uint32_t codes : {2797u, 2798u, 2612u}) t.ExpectWord(codes, {}, 0);
  constexpr uint32_t kTakeLatch = 2613, kCountDown = 2629;
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(kTakeLatch, {}));
  t.ExpectWord(kTakeLatch, {}, 0);
  constexpr uint16_t kCounter = kTourFloatOffset;
  t.Keep(kCounter, ScriptType::kInt32, t.Const(2u));
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kCountDown, {Word(0), Data(kCounter)}), t.Const(0u)));
  t.RecordAll({kCountDown}, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.IntAt(kCounter), t.Const(1u))));
  t.Keep(kCounter, ScriptType::kInt32, t.Const(0u));
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kCountDown, {Word(0), Data(kCounter)}), t.Const(1u)));
  t.RecordAll({kCountDown}, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.IntAt(kCounter), t.Const(kNone))));
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// The tour object has no node table: no node is counted or found, every output a node reader is
// given is zeroed (the matrix's column 3 excepted), and no bone crosses a plane, the hit left alone.
void NodeFramesWithoutNodes(TourScript& t) {
  constexpr uint32_t kCount = 1425, kFind = 1426, kFrame = 1427, kMatrix = 1428, kPosition = 1429, kBounds = 1430;
  constexpr uint32_t kCrossing = 1431, kNoNode = 255;
  constexpr float kMarker[3] = {7.0f, 7.0f, 7.0f}, kZero[3] = {0.0f, 0.0f, 0.0f};
  constexpr uint16_t kAxes[] = {kTourVectorOffset, kTourSecondVectorOffset, kTourThirdVectorOffset, kTourFourthVectorOffset};
  t.ExpectWord(kCount, {}, 0);
  t.ExpectWord(kFind, {Word(0)}, kNoNode);
  for (const uint16_t v : kAxes) t.KeepVector(v, kMarker);
  t.Call(kFrame, {Word(0), Word(0), Data(kAxes[0]), Data(kAxes[1]), Data(kAxes[2]), Data(kAxes[3])});
  t.RecordAll({kFrame}, t.Both(t.Both(t.NearVector(kAxes[0], kZero, 0.0f), t.NearVector(kAxes[1], kZero, 0.0f)),
                               t.Both(t.NearVector(kAxes[2], kZero, 0.0f), t.NearVector(kAxes[3], kZero, 0.0f))));
  for (uint16_t row = 0; row < 64; row += 16) t.KeepVector(uint16_t(kTourMatrixOffset + row), kMarker);
  t.Call(kMatrix, {Data(kTourMatrixOffset), Word(0), Word(0)});
  t.RecordAll({kMatrix}, t.Both(t.NearVector(kTourMatrixOffset, kZero, 0.0f), t.NearVector(kTourMatrixOffset + 48, kZero, 0.0f)));
  t.KeepVector(kTourOutVectorOffset, kMarker);
  t.Call(kPosition, {Data(kTourOutVectorOffset), Word(0), Word(0)});
  t.RecordAll({kPosition}, t.NearVector(kTourOutVectorOffset, kZero, 0.0f));
  t.KeepVector(kAxes[0], kMarker);
  t.KeepVector(kAxes[1], kMarker);
  t.Call(kBounds, {Word(0), Data(kAxes[0]), Data(kAxes[1])});
  t.RecordAll({kBounds}, t.Both(t.NearVector(kAxes[0], kZero, 0.0f), t.NearVector(kAxes[1], kZero, 0.0f)));
  t.KeepVector(kAxes[1], {0.0f, 0.0f, 1.0f});
  t.KeepVector(kTourOutVectorOffset, kMarker);
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Equal(t.Result(kCrossing, {Data(kAxes[0]), Data(kAxes[1]), Data(kTourOutVectorOffset), Data(kTourFloatOffset),
                                      Data(kTourFloatOffset + 1)}),
                 t.Const(0u)));
  t.RecordAll({kCrossing}, t.Both(t.IntAt(kTourHeldOffset), t.NearVector(kTourOutVectorOffset, kMarker, 0.0f)));
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// A vector read back from the script memory block; a count as display text, grouped and past its
// limit; the name of the localized sound data (the language's folder); the tour object's area
// mask and its test.
void TextsCountsAndMasks(TourScript& t) {
  constexpr uint32_t kWriteVec3 = 2080, kReadVec3 = 2072, kFormatCount = 2238, kSoundName = 2239;
  constexpr uint32_t kObjectMask = 2482, kTestObjectMask = 2483, kGetCurrentObject = 40;
  constexpr uint32_t kWideLength = 1771, kWideCharAt = 1810;
  constexpr float kVector[3] = {-1.25f, 3.0f, 0.5f};
  t.KeepVector(kTourVectorOffset, kVector);
  t.Call(kWriteVec3, {Word(60), Data(kTourVectorOffset)});
  t.Call(kReadVec3, {Data(kTourOutVectorOffset), Word(60)});
  t.RecordAll({kReadVec3}, t.NearVector(kTourOutVectorOffset, kVector, 0.0f));
  struct Count {
    int32_t value, limit;
    uint32_t length, at, character;
  };
  constexpr Count kCounts[] = {{1234, 10000, 5, 1, ','}, {5, 100, 1, 0, '5'}, {150, 99, 3, 2, '+'}, {99, 99, 3, 0, '9'}};
  for (const Count& c : kCounts) {
    t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Result(kFormatCount, {I(c.value), I(c.limit)}));
    t.RecordAll({kFormatCount}, t.Both(t.Equal(t.Result(kWideLength, {Pushed(t.IntAt(kTourHeldOffset))}), t.Const(c.length)),
                                       t.Equal(t.Result(kWideCharAt, {Pushed(t.IntAt(kTourHeldOffset)), Word(c.at)}),
                                               t.Const(c.character))));
  }
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Result(kSoundName, {}));
  t.RecordAll({kSoundName}, t.Both(t.Equal(t.Result(kWideLength, {Pushed(t.IntAt(kTourHeldOffset))}), t.Const(7u)),
                                   t.Equal(t.Result(kWideCharAt, {Pushed(t.IntAt(kTourHeldOffset)), Word(0)}), t.Const(uint32_t('E')))));
  // The console's language, as the runtime reports it (English unless set): the grouping above
  // took its separator from the same language.
  constexpr uint32_t kEnglish = 1;
  t.RecordAll({app::kNativeConsoleLanguageId},
              t.Both(t.Equal(t.Result(app::kNativeConsoleLanguageId, {}), t.Const(kEnglish)),
                     t.Equal(t.Result(kWideCharAt, {Pushed(t.Result(kFormatCount, {I(1234), I(10000)})), Word(1)}),
                             t.Const(uint32_t(',')))));
  const auto self = [&t] { return Pushed(t.Result(kGetCurrentObject, {})); };
  // The mask is the word an area object keeps there, whatever the object: the test shares a bit
  // with it, and none with no bits.
  t.RecordAll({kObjectMask, kTestObjectMask},
              t.Both(t.Equal(t.Result(kTestObjectMask, {self(), Pushed(t.Result(kObjectMask, {self()}))}),
                             t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.Result(kObjectMask, {self()}), t.Const(0u))),
                     t.Equal(t.Result(kTestObjectMask, {self(), Word(0)}), t.Const(0u))));
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// The tour object is no member of a group: it has no group, no next member, no pair and no
// partner; a group word that names no group (the object itself) counts no members, has no flags,
// walks to none and finds no nearest member, and its flags set change nothing.
void ObjectWithoutGroup(TourScript& t) {
  constexpr uint32_t kNextMemberId = 1312, kNearestMember = 1313, kNextMember = 1314, kPreviousMember = 1315;
  constexpr uint32_t kCurrentGroup = 1330, kIsInGroup = 1331, kTestFlags = 1332, kSetFlags = 1350, kMemberCount = 1351;
  constexpr uint32_t kIsFirst = 1352, kIsSecond = 1353, kPartner = 1354, kGetCurrentObject = 40;
  const auto self = [&t] { return Pushed(t.Result(kGetCurrentObject, {})); };
  for (const uint32_t id : {kNextMemberId, kCurrentGroup, kIsInGroup, kIsFirst, kIsSecond, kPartner}) t.ExpectWord(id, {}, 0);
  t.KeepVector(kTourVectorOffset, {0.0f, 0.0f, 0.0f});
  t.ExpectWord(kNearestMember, {self(), Data(kTourVectorOffset)}, 0);
  t.ExpectWord(kNextMember, {self(), Word(0)}, 0);
  t.ExpectWord(kPreviousMember, {self(), Word(0)}, 0);
  t.ExpectWord(kMemberCount, {self()}, 0);
  t.Call(kSetFlags, {self(), Word(0xFF), Word(0)});
  t.RecordAll({kSetFlags, kTestFlags}, t.Equal(t.Result(kTestFlags, {self(), Word(0xFF)}), t.Const(0u)));
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// What the tour object, a plain placed object, answers to the natives on parts it lacks: no +12
// record's flags, no effect table; no world group; no queued event in a range.
void PlainObjectAnswers(TourScript& t) {
  constexpr uint32_t kTestFlagsA = 1461, kTestFlagsB = 1463, kGetByte = 1465, kCountEntries = 1467;
  constexpr uint32_t kHasWorldGroup = 1477, kWorldGroupMember = 1478, kQueuedInRange = 2626;
  t.ExpectWord(kTestFlagsA, {Word(0xFFFF)}, 0);
  t.ExpectWord(kTestFlagsB, {Word(0xFFFF)}, 0);
  t.ExpectWord(kGetByte, {Word(4)}, 255);  // past the four bytes
  t.ExpectWord(kCountEntries, {}, 0);
  t.ExpectWord(kHasWorldGroup, {Word(64)}, 0);  // past the slots
  t.ExpectWord(kWorldGroupMember, {Word(64), Word(0)}, 0);
  t.Keep(kTourVectorOffset, ScriptType::kInt32, t.Const(30000u));
  t.Keep(kTourVectorOffset + 4, ScriptType::kInt32, t.Const(30001u));
  t.ExpectWord(kQueuedInRange, {Word(0), Data(kTourVectorOffset)}, 0);
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// A query record 3 units along x from the tour object, the object its one candidate: the sphere
// query within a range of 10 finds it at a distance of 3 (score 0), within 2 nothing, and nothing
// when the record names it as the asker; the cone query aimed at it finds it (score 0 for a radius
// of 0), aimed away nothing.
void ProximityQueries(TourScript& t) {
  constexpr uint32_t kCone = 2722, kSphere = 2723, kCreate = 2253, kDestroy = 2254, kPush = 2257, kClear = 2256;
  constexpr uint32_t kCount = 2268, kGet = 2271, kGetMatrix = 143, kGetCurrentObject = 40;
  constexpr uint16_t kQuery = kTourSecondMatrixOffset, kDirection = kQuery + 12, kRange = kQuery + 24;
  constexpr uint16_t kSlope = kQuery + 28, kRadius = kQuery + 32, kSelf = kQuery + 36, kCandidates = kQuery + 40;
  constexpr uint16_t kObjects = kQuery + 44, kDistances = kQuery + 48, kScores = kQuery + 52, kSlots = kQuery + 56;
  constexpr uint16_t kPosition = kTourMatrixOffset + 48;
  constexpr uint32_t kThree = 0x40400000, kZeroBits = 0, kRankByDistance = 0x10;
  t.Call(kGetMatrix, {Data(kTourMatrixOffset)});
  t.Keep(kQuery, ScriptType::kFloat,
         t.Binary(BinaryOperator::kAdd, ScriptType::kFloat, t.FloatAt(kPosition), t.Const(3.0f)));
  t.Keep(kQuery + 4, ScriptType::kFloat, t.FloatAt(kPosition + 4));
  t.Keep(kQuery + 8, ScriptType::kFloat, t.FloatAt(kPosition + 8));
  t.KeepVector(kDirection, {-1.0f, 0.0f, 0.0f});
  t.Keep(kSlope, ScriptType::kFloat, t.Const(1.0f));
  t.Keep(kRadius, ScriptType::kFloat, t.Const(0.0f));
  t.Keep(kSelf, ScriptType::kInt32, t.Const(0u));
  t.Keep(kSlots, ScriptType::kInt32, t.Const(kRankByDistance));
  for (const uint16_t array : {kCandidates, kObjects, kDistances, kScores}) {
    t.Keep(array, ScriptType::kInt32, t.Result(kCreate, {Word(0), Word(uint32_t(ScriptType::kInt32)), Word(2)}));
  }
  const auto a = [&t](uint16_t at) { return Pushed(t.IntAt(at)); };
  t.Call(kPush, {a(kCandidates), Pushed(t.Result(kGetCurrentObject, {}))});
  // One query with the range: the object found (distance 3, score 0), or nothing.
  const auto query = [&](uint32_t id, float range, bool found) {
    for (const uint16_t array : {kObjects, kDistances, kScores}) t.Call(kClear, {a(array)});
    t.Keep(kRange, ScriptType::kFloat, t.Const(range));
    t.Call(id, {Data(kQuery)});
    if (!found) {
      t.Record(id, t.Equal(t.Result(kCount, {a(kObjects)}), t.Const(0u)));
      return;
    }
    t.Keep(kTourHeldOffset, ScriptType::kInt32,
           t.Both(t.Equal(t.Result(kCount, {a(kObjects)}), t.Const(1u)),
                  t.Equal(t.Result(kGet, {a(kObjects), Word(0)}), t.Result(kGetCurrentObject, {}))));
    t.Record(id, t.Both(t.IntAt(kTourHeldOffset),
                        t.Both(t.Equal(t.Result(kGet, {a(kDistances), Word(0)}), t.Const(kThree)),
                               t.Equal(t.Result(kGet, {a(kScores), Word(0)}), t.Const(kZeroBits)))));
  };
  // The target queries (2751, 2750) aimed at the candidate's own position (slot 1 0xFF), with no
  // sight test, find what the proximity ones do.
  const auto both = [&](uint32_t proximity, uint32_t target, float range, bool found) {
    query(proximity, range, found);
    t.Keep(kSlots, ScriptType::kInt32, t.Const(0xFF000000u | kRankByDistance));
    query(target, range, found);
    t.Keep(kSlots, ScriptType::kInt32, t.Const(kRankByDistance));
  };
  both(kSphere, 2751, 10.0f, true);
  both(kSphere, 2751, 2.0f, false);
  both(kCone, 2750, 10.0f, true);
  t.KeepVector(kDirection, {1.0f, 0.0f, 0.0f});
  both(kCone, 2750, 10.0f, false);
  t.Keep(kSelf, ScriptType::kInt32, t.Result(kGetCurrentObject, {}));
  both(kSphere, 2751, 10.0f, false);
  for (const uint16_t array : {kCandidates, kObjects, kDistances, kScores}) t.Call(kDestroy, {a(array)});
}

}  // namespace tarn::tools::tour
