// The tour's groups of the natives on the world's own records: the texture-slot settings and the
// current world's colour record, each set, read back and given back its value, the blends at known
// weights.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/sample_interface.h"
#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

namespace {

// The setter and the getter of one word judged together: value set reads back as expected, and
// the word as it was is set again (and read back).
void SetAndGiveBack(TourScript& t, uint32_t setter, uint32_t getter, uint32_t value, uint32_t expected) {
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(getter, {}));
  t.Call(setter, {Word(value)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(getter, {}), t.Const(expected)));
  t.Call(setter, {Pushed(t.IntAt(kTourOkOffset))});
  t.Record(setter, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(getter, {}), t.IntAt(kTourOkOffset))));
  t.Record(getter, t.IntAt(kTourHeldOffset));
}

// The same for a float.
void SetAndGiveBackFloat(TourScript& t, uint32_t setter, uint32_t getter, float value) {
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(getter, {}));
  t.Call(setter, {Real(value)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(getter, {}), t.Const(value)));
  t.Call(setter, {Pushed(t.FloatAt(kTourFloatOffset))});
  t.RecordAll({setter, getter}, t.Both(t.IntAt(kTourHeldOffset),
                                       t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(getter, {}),
                                                 t.FloatAt(kTourFloatOffset))));
}

}  // namespace

// The residency's age limit, the slot pass's interval and limit, the fourth setting and the mode
// byte (its low byte kept) set and given back.
void TextureSlotSettings(TourScript& t) {
  SetAndGiveBack(t, 2604, 2605, 300, 300);
  SetAndGiveBack(t, 2606, 2607, 7, 7);
  SetAndGiveBack(t, 2608, 2609, 12, 12);
  SetAndGiveBack(t, 2610, 2611, 0x12345678, 0x12345678);
  SetAndGiveBack(t, 2651, 2652, 0x102, 0x02);
}

// The two parameters and the packed colour of the current world's colour record: set and given
// back; blended at a quarter, a half and the whole way; the packed colour's alpha is set full.
void WorldColourRecord(TourScript& t) {
  constexpr uint32_t kSetA = 1490, kGetA = 1491, kBlendA = 1492, kSetB = 1493, kGetB = 1494, kBlendB = 1495;
  constexpr uint32_t kSetPacked = 1496, kGetPacked = 1497, kBlendPacked = 1498, kMode = 1499;
  SetAndGiveBackFloat(t, kSetA, kGetA, 0.75f);
  SetAndGiveBackFloat(t, kSetB, kGetB, -3.0f);
  struct Blend {
    uint32_t blend, getter, setter;
    float weight, expected;
  };
  constexpr Blend kBlends[] = {{kBlendA, kGetA, kSetA, 0.25f, 1.0f}, {kBlendB, kGetB, kSetB, 0.5f, 2.0f},
                               {kBlendA, kGetA, kSetA, 1.0f, 4.0f}};
  for (const Blend& b : kBlends) {
    t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(b.getter, {}));
    t.Call(b.blend, {Real(0.0f), Real(4.0f), Real(b.weight)});
    t.Keep(kTourHeldOffset, ScriptType::kFloat, t.Result(b.getter, {}));
    t.Call(b.setter, {Pushed(t.FloatAt(kTourFloatOffset))});
    t.RecordAll({b.blend}, t.Near(kTourHeldOffset, b.expected, 0.0f));
  }
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(kGetPacked, {}));
  t.Call(kSetPacked, {Word(0x00123456)});
  t.ExpectWord(kGetPacked, {}, 0xFF123456);
  t.Call(kBlendPacked, {Word(0x00000000), Word(0x00804020), Real(0.5f)});
  t.ExpectWord(kGetPacked, {}, 0xFF402010);
  t.Call(kSetPacked, {Pushed(t.IntAt(kTourOkOffset))});
  t.RecordAll({kSetPacked, kBlendPacked},
              t.Equal(t.Result(kGetPacked, {}),
                      t.Binary(BinaryOperator::kOr, ScriptType::kInt32, t.IntAt(kTourOkOffset), t.Const(0xFF000000u))));
  t.Record(kMode, t.Binary(BinaryOperator::kLessOrEqual, ScriptType::kInt32, t.Result(kMode, {}), t.Const(3u)));
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// The console's user services as the stand-in's first user, "Player", signed in locally, and an
// empty second slot: sign-in states, the name, a privilege, the context and property answers, the
// dialogs (refused for the empty slot and for no panes); the active user set and given back; the
// profile's block written and its setting's size read back; the extra word set and given back.
void UserServices(TourScript& t) {
  constexpr uint32_t kShowAchievements = 2663, kIsUnlocked = 2664, kSetContext = 2665, kSetProperty = 2666;
  constexpr uint32_t kShowSignin = 2667, kSigninState = 2668, kCheckPrivilege = 2669, kUserName = 2670;
  constexpr uint32_t kSetActiveUser = 2702, kGetActiveUser = 2703, kIsSystemUiShowing = 2705;
  constexpr uint32_t kReadSetting = 2709, kWriteBlock = 2711, kSetExtraWord = 2713, kGetExtraWord = 2714;
  constexpr uint32_t kTextLength = 1770, kCharAt = 1809;
  constexpr uint32_t kPlayer = 0, kEmptySlot = 1, kLocal = 1, kBlockSetting = 0x63E83FFF, kBlockBytes = 1000;
  t.ExpectWord(kIsSystemUiShowing, {}, 0);
  t.RecordAll({kSigninState}, t.Both(t.Equal(t.Result(kSigninState, {Word(kPlayer)}), t.Const(kLocal)),
                                     t.Equal(t.Result(kSigninState, {Word(kEmptySlot)}), t.Const(0u))));
  constexpr uint16_t kName = kTourHeldOffset;
  t.Keep(kName, ScriptType::kInt32, t.Result(kUserName, {Word(kPlayer)}));
  t.RecordAll({kUserName}, t.Both(t.Equal(t.Result(kTextLength, {Pushed(t.IntAt(kName))}), t.Const(6u)),
                                  t.Equal(t.Result(kCharAt, {Pushed(t.IntAt(kName)), Word(0)}), t.Const(uint32_t('P')))));
  t.ExpectWord(kCheckPrivilege, {Word(kPlayer), Word(252)}, 1);
  t.ExpectWord(kSetContext, {Word(kPlayer), Word(0x8000), Word(1)}, 1);
  t.ExpectWord(kSetProperty, {Word(kPlayer), Word(0x10000001), Word(5)}, 1);
  t.ExpectWord(kIsUnlocked, {Word(kEmptySlot), Word(1)}, 0);
  t.ExpectWord(kShowAchievements, {Word(kEmptySlot)}, 0);
  t.ExpectWord(kShowSignin, {Word(0), Word(1)}, 0);
  // The active user: a value below 100 follows the user, and is kept as it was given.
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(kGetActiveUser, {}));
  t.Call(kSetActiveUser, {Word(3)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kGetActiveUser, {}), t.Const(3u)));
  t.Call(kSetActiveUser, {Pushed(t.IntAt(kTourOkOffset))});
  t.RecordAll({kSetActiveUser, kGetActiveUser},
              t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kGetActiveUser, {}), t.IntAt(kTourOkOffset))));
  // The block goes whole, its binary setting then reads as its size.
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(kGetExtraWord, {}));
  t.Call(kSetExtraWord, {Word(0xABC)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kGetExtraWord, {}), t.Const(0xABCu)));
  t.Call(kSetExtraWord, {Pushed(t.IntAt(kTourOkOffset))});
  t.RecordAll({kSetExtraWord, kGetExtraWord},
              t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kGetExtraWord, {}), t.IntAt(kTourOkOffset))));
  t.ExpectWord(kWriteBlock, {Word(kPlayer), Word(1), Word(2), Word(3), Word(4), Word(5)}, 0);
  t.RecordAll({kWriteBlock, kReadSetting}, t.Equal(t.Result(kReadSetting, {Word(kPlayer), Word(kBlockSetting)}), t.Const(kBlockBytes)));
  t.ExpectWord(kReadSetting, {Word(kEmptySlot), Word(kBlockSetting)}, 0);
}

// An award for the first user, of an achievement the service knows and the user has not unlocked,
// is written by the system message thread that the start makes; the next group waits for it. The
// thread ends by itself and is held, as a title holds it, until the next start closes it.
constexpr uint32_t kAwardStart = 2701, kAwardIsUnlocked = 2664, kAwardUser = 0, kAwardId = 8;

void AwardStarted(TourScript& t) {
  t.ExpectWord(kAwardIsUnlocked, {Word(kAwardUser), Word(kAwardId)}, 0);
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Result(kAwardStart, {Word(kAwardUser), Word(kAwardId)}));
}

void AwardWritten(TourScript& t) {
  t.WaitUntil(t.Result(kAwardIsUnlocked, {Word(kAwardUser), Word(kAwardId)}));
  t.RecordAll({kAwardStart, kAwardIsUnlocked},
              t.Both(t.Equal(t.IntAt(kTourHeldOffset), t.Const(1u)),
                     t.Equal(t.Result(kAwardIsUnlocked, {Word(kAwardUser), Word(kAwardId)}), t.Const(1u))));
}

// World object slot 7 names the tour object, whose position the slot's position reads, and is
// given back what it held; a slot past the eight reads 0 and its position is the zero vector.
void WorldObjectSlots(TourScript& t) {
  constexpr uint32_t kSet = 1474, kGet = 1475, kPosition = 1476, kGetMatrix = 143, kGetCurrentObject = 40;
  constexpr uint32_t kSlot = 7, kPastTheSlots = 8;
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(kGet, {Word(kSlot)}));
  t.Call(kSet, {Pushed(t.Result(kGetCurrentObject, {})), Word(kSlot)});
  t.RecordAll({kSet, kGet}, t.Equal(t.Result(kGet, {Word(kSlot)}), t.Result(kGetCurrentObject, {})));
  t.Call(kGetMatrix, {Data(kTourMatrixOffset)});
  t.Call(kPosition, {Data(kTourOutVectorOffset), Word(kSlot)});
  t.RecordAll({kPosition}, t.Both(t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.FloatAt(kTourOutVectorOffset),
                                            t.FloatAt(kTourMatrixOffset + 48)),
                                  t.Both(t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.FloatAt(kTourOutVectorOffset + 4),
                                                   t.FloatAt(kTourMatrixOffset + 52)),
                                         t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.FloatAt(kTourOutVectorOffset + 8),
                                                   t.FloatAt(kTourMatrixOffset + 56)))));
  t.Call(kSet, {Pushed(t.IntAt(kTourOkOffset)), Word(kSlot)});
  t.RecordAll({kSet}, t.Equal(t.Result(kGet, {Word(kSlot)}), t.IntAt(kTourOkOffset)));
  t.ExpectWord(kGet, {Word(kPastTheSlots)}, 0);
  t.KeepVector(kTourOutVectorOffset, {1.0f, 1.0f, 1.0f});
  t.Call(kPosition, {Data(kTourOutVectorOffset), Word(kPastTheSlots)});
  t.RecordAll({kPosition}, t.NearVector(kTourOutVectorOffset, {0.0f, 0.0f, 0.0f}, 0.0f));
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// Values under a byte key on the tour object's sound record and on the sound manager: where the
// key is held, which value the getter prefers, and the object's taken off again; no sound plays
// under handle -1, and no bank operation runs. The
// object's value block and script flag, the sound stubs and the lock's wait are called: no native
// reads what they change (docs/native-tour.md).
void SoundObjectValues(TourScript& t) {
  constexpr uint32_t kSetObjectValue = 1244, kRemoveObjectValue = 1245, kGetValue = 1246, kFindValue = 1247;
  constexpr uint32_t kSetGlobalValue = 1248, kIsPlaying = 1207;
  constexpr uint32_t kKey = 0x31, kUnheldKey = 0x32, kNowhere = 0, kManagerOnly = 1, kObjectOnly = 2, kBoth = 3;
  t.ExpectWord(kFindValue, {Word(kUnheldKey)}, kNowhere);
  t.Call(kSetObjectValue, {Word(kKey), Word(5)});
  t.RecordAll({kSetObjectValue, kFindValue}, t.Both(t.Equal(t.Result(kFindValue, {Word(kKey)}), t.Const(kObjectOnly)),
                                                    t.Equal(t.Result(kGetValue, {Word(kKey)}), t.Const(5u))));
  t.Call(kSetGlobalValue, {Word(kKey), Word(9)});
  t.RecordAll({kFindValue}, t.Both(t.Equal(t.Result(kFindValue, {Word(kKey)}), t.Const(kBoth)),
                                   t.Equal(t.Result(kGetValue, {Word(kKey)}), t.Const(5u))));  // the object's first
  t.Call(kRemoveObjectValue, {Word(kKey)});
  t.RecordAll({kRemoveObjectValue, kFindValue},
              t.Both(t.Equal(t.Result(kFindValue, {Word(kKey)}), t.Const(kManagerOnly)),
                     t.Equal(t.Result(kGetValue, {Word(kKey)}), t.Const(9u))));
  t.ExpectWord(kIsPlaying, {Word(0xFFFFFFFF)}, 0);
  t.ExpectWord(1233, {}, 0);  // the start's banks are loaded: no bank operation runs
  constexpr uint32_t kSetWord = 1241, kSetByte = 1242, kEnableBlock = 1243, kSetFlag = 1273, kSyncLock = 1236;
  t.Call(kEnableBlock, {Word(1)});
  t.Call(kSetWord, {Word(2), Word(0x1234)});
  t.Call(kSetByte, {Word(3), Word(0x56)});
  t.Call(kSetFlag, {Word(0)});
  t.Call(kEnableBlock, {Word(0)});
  for (const uint32_t stub : {1237u, 1238u, 1239u, 1240u, kSyncLock}) t.Call(stub, {});
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

namespace {

// A save service call of the six-word form: the first word unused, then the operation's five.
Emit SaveCall(TourScript& t, uint32_t id) {
  return [&t, id] {
    t.a().NativeCallAt(id, true);
    for (int i = 0; i < 6; ++i) t.Push(Word(0));
  };
}

}  // namespace

// The save list cleared and refreshed from the device, where it finds the start's save again; the
// entry's date and time texts and the clock's; the positions of the service's table that hold no
// operation answer 0, and those that take a text release it.
void SaveListService(TourScript& t) {
  constexpr uint32_t kRefresh = 2083, kClear = 2085, kListCount = 2086, kEntryDate = 2088, kEntryTime = 2089;
  constexpr uint32_t kSetText9 = 2091, kGetText10 = 2092, kFind = 2094, kClockDate = 2221, kClockTime = 2222;
  constexpr uint32_t kSetText29 = 2229, kToWide = 1814, kWideLength = 1771;
  constexpr uint16_t kIndex = kTourHeldOffset, kText = kTourMatrixOffset, kOther = kTourMatrixOffset + 4;
  const auto find = [&t] { return t.Result(kFind, {Pushed(t.Result(kToWide, {Text(kSampleSaveName)}))}); };
  t.Keep(kTourOkOffset, ScriptType::kInt32, SaveCall(t, kClear));
  t.RecordAll({kClear}, t.Equal(SaveCall(t, kListCount), t.Const(0u)));
  t.Keep(kTourOkOffset, ScriptType::kInt32, SaveCall(t, kRefresh));
  t.Keep(kIndex, ScriptType::kInt32, find());
  t.RecordAll({kRefresh}, t.Both(t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32, SaveCall(t, kListCount), t.Const(1u)),
                                 t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32, t.IntAt(kIndex), t.Const(0u))));
  const auto has_text = [&t](const Emit& text) {
    return t.Binary(BinaryOperator::kGreater, ScriptType::kInt32, t.Result(kWideLength, {Pushed(text)}), t.Const(0u));
  };
  t.Record(kEntryDate, has_text(t.Result(kEntryDate, {Pushed(t.IntAt(kIndex))})));
  t.Record(kEntryTime, has_text(t.Result(kEntryTime, {Pushed(t.IntAt(kIndex))})));
  t.Record(kClockDate, has_text(SaveCall(t, kClockDate)));
  t.Record(kClockTime, has_text(SaveCall(t, kClockTime)));
  t.ExpectWord(kGetText10, {Word(0), Word(0)}, 0);
  t.ExpectWord(2704, {}, 1);  // the save device the list was refreshed from is present
  for (const uint32_t empty : {2223u, 2224u, 2230u, 2231u, 2232u, 2235u, 2236u, 2237u}) t.Record(empty, t.Equal(SaveCall(t, empty), t.Const(0u)));
  // A text handed to an empty position is released all the same: the next of its size takes its cells.
  for (const uint32_t setter : {kSetText9, kSetText29}) {
    t.Keep(kText, ScriptType::kInt32, t.Result(kToWide, {Text("SLOTS")}));
    t.Call(setter, {Word(0), Pushed(t.IntAt(kText))});
    t.Keep(kOther, ScriptType::kInt32, t.Result(kToWide, {Text("AGAIN")}));
    t.Record(setter, t.Equal(t.IntAt(kOther), t.IntAt(kText)));
    t.Call(158, {Pushed(t.IntAt(kOther))});
  }
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// The current world is the tour world, registered; the list of loaded worlds ends at its count; an
// id the registry does not hold is answered. A scan of the placed objects that run the tour's class finds the tour object,
// then ends.
void WorldRegistryAndScan(TourScript& t) {
  constexpr uint32_t kLoadedCount = 1454, kLoadedId = 1455, kCurrentWorld[] = {1456, 1483};
  constexpr uint32_t kQueueIdle[] = {1457, 1484}, kIsTagged = 1459, kIsRegistered = 1460;
  constexpr uint32_t kBegin = 1486, kNext = 1487, kGetScan = 1488, kEnd = 1489, kGetCurrentObject = 40;
  constexpr uint32_t kNone = 0xFFFFFFFF, kUnheldId = 0x0ABCDEF1, kFinished = 0x80000000, kStartAt = 0x40000000;
  for (const uint32_t id : kCurrentWorld) t.ExpectWord(id, {}, kTourWorldId);
  // The controller's list of worlds loaded beside the current one ends at its count.
  t.RecordAll({kLoadedCount, kLoadedId}, t.Equal(t.Result(kLoadedId, {Pushed(t.Result(kLoadedCount, {}))}), t.Const(kNone)));
  t.ExpectWord(kLoadedId, {Word(kNone)}, kNone);
  for (const uint32_t id : kQueueIdle) t.ExpectWord(id, {}, 1);
  t.ExpectWord(kIsTagged, {Word(kTourWorldId)}, 0);  // a world is not of the tagged kind
  t.ExpectWord(kIsTagged, {Word(kUnheldId)}, 0);
  t.ExpectFloat({kIsRegistered}, kIsRegistered, {Word(kTourWorldId)}, 1.0f, 0.0f);
  t.ExpectFloat({kIsRegistered}, kIsRegistered, {Word(kTourObjectId)}, 1.0f, 0.0f);
  t.ExpectFloat({kIsRegistered}, kIsRegistered, {Word(kUnheldId)}, 0.0f, 0.0f);
  t.ExpectFloat({kIsRegistered}, kIsRegistered, {Word(kNone)}, 0.0f, 0.0f);

  constexpr uint16_t kCursor = kTourHeldOffset;
  t.ExpectWord(kBegin, {}, kStartAt);
  t.ExpectWord(kGetScan, {Pushed(t.Result(kBegin, {}))}, 0);  // a fresh cursor names none
  t.Keep(kCursor, ScriptType::kInt32, t.Result(kNext, {Pushed(t.Result(kBegin, {}))}));
  t.RecordAll({kNext, kGetScan}, t.Equal(t.Result(kGetScan, {Pushed(t.IntAt(kCursor))}), t.Result(kGetCurrentObject, {})));
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(kNext, {Pushed(t.IntAt(kCursor))}));
  t.RecordAll({kNext, kGetScan}, t.Both(t.Equal(t.Binary(BinaryOperator::kAnd, ScriptType::kInt32, t.IntAt(kTourOkOffset),
                                                         t.Const(kFinished)),
                                                t.Const(kFinished)),
                                        t.Equal(t.Result(kGetScan, {Pushed(t.IntAt(kTourOkOffset))}), t.Const(0u))));
  t.ExpectWord(kNext, {Word(kFinished | 3)}, kFinished | 3);  // a finished cursor stays
  t.ExpectWord(kEnd, {Word(kStartAt | 4)}, kFinished | 4);
  t.ExpectWord(kEnd, {Word(4)}, kFinished | 5);
  // The world mode's three natives that do nothing (docs/native-tour.md).
  for (const uint32_t nothing : {1519u, 1520u, 1521u}) t.Call(nothing, {});
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// The tour object's render object draws the crate's mesh set: one mesh of one part with one
// element, its bounds a cube; ids it does not hold are not found, and a part past the one reads as
// none and leaves the caller's vectors as they were.
void RenderParts(TourScript& t) {
  constexpr uint32_t kMeshSetCount = 1380, kElementCount = 1400, kElement = 1401, kFindPart = 1402;
  constexpr uint32_t kFindPartAny = 1403, kFindElement = 1404, kBounds = 1405;
  constexpr uint32_t kNoPart = 255, kUnheldId = 0x7FFFFFF3;
  t.ExpectWord(kMeshSetCount, {}, 1);
  t.ExpectWord(kElementCount, {Word(0)}, 1);
  t.ExpectWord(kElementCount, {Word(1)}, 0);
  t.Record(kElement, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.Result(kElement, {Word(0), Word(0)}), t.Const(0u)));
  t.ExpectWord(kElement, {Word(0), Word(1)}, 0);
  t.ExpectWord(kFindPart, {Word(kUnheldId)}, kNoPart);
  t.ExpectWord(kFindPartAny, {Word(kUnheldId)}, kNoPart);
  t.ExpectWord(kFindElement, {Word(0), Word(kUnheldId)}, kNoPart);
  t.ExpectWord(kFindElement, {Word(1), Word(0)}, kNoPart);
  constexpr uint16_t kLow = kTourVectorOffset, kHigh = kTourSecondVectorOffset;
  t.Call(kBounds, {Word(0), Data(kLow), Data(kHigh)});
  const auto side = [&t](uint16_t axis) {
    return t.Binary(BinaryOperator::kSubtract, ScriptType::kFloat, t.FloatAt(uint16_t(kHigh + axis)), t.FloatAt(uint16_t(kLow + axis)));
  };
  t.Record(kBounds, t.Both(t.Binary(BinaryOperator::kGreater, ScriptType::kFloat, side(0), t.Const(0.0f)),
                           t.Both(t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, side(0), side(4)),
                                  t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, side(0), side(8)))));
  constexpr float kMarker[3] = {7.0f, 7.0f, 7.0f};
  t.KeepVector(kLow, kMarker);
  t.Call(kBounds, {Word(1), Data(kLow), Data(kHigh)});
  t.RecordAll({kBounds}, t.NearVector(kLow, kMarker, 0.0f));
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// The sample's interface page, which the start world's scripted object loads: found again by its
// number, its screen element by code both ways, the caption item on it, whose rectangle reads back
// as its left-bottom corner and its size; codes it does not hold are not found. The event queue is empty.
void InterfacePage(TourScript& t) {
  constexpr uint32_t kPageKey = 1989, kFindElement = 1990, kFindElementB = 1991, kFindChild = 1992;
  constexpr uint32_t kPosition = 1993, kSize = 1994, kRecordCount = 2024, kRecordWords[] = {2025, 2026, 2027, 2028};
  constexpr uint32_t kNone = 0xFFFFFFFF, kUnheldCode = 999;
  constexpr uint16_t kKey = kTourHeldOffset, kScreen = kTourOkOffset, kCaption = kTourFloatOffset;
  t.Keep(kKey, ScriptType::kInt32, t.Result(kPageKey, {Word(kSampleInterfacePageNumber)}));
  t.Record(kPageKey, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kKey), t.Const(kNone)));
  t.Keep(kScreen, ScriptType::kInt32, t.Result(kFindElement, {Word(kSampleInterfaceScreenId), Pushed(t.IntAt(kKey))}));
  t.Record(kFindElement, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kScreen), t.Const(kNone)));
  t.RecordAll({kFindElementB}, t.Equal(t.Result(kFindElementB, {Pushed(t.IntAt(kKey)), Word(kSampleInterfaceScreenId)}),
                                       t.IntAt(kScreen)));
  t.ExpectWord(kFindElementB, {Word(kNone), Word(kSampleInterfaceScreenId)}, kNone);
  t.ExpectWord(kFindElement, {Word(kUnheldCode), Pushed(t.IntAt(kKey))}, kNone);
  t.Keep(kCaption, ScriptType::kInt32, t.Result(kFindChild, {Pushed(t.IntAt(kScreen)), Word(kSampleInterfaceCaptionId)}));
  t.Record(kFindChild, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kCaption), t.Const(kNone)));
  t.ExpectWord(kFindChild, {Pushed(t.IntAt(kScreen)), Word(kUnheldCode)}, kNone);
  t.Call(kPosition, {Data(kTourOutVectorOffset), Pushed(t.IntAt(kCaption))});
  t.RecordAll({kPosition}, t.Both(t.Near(kTourOutVectorOffset, float(kSampleCaptionLeft), 0.0f),
                                  t.Near(kTourOutVectorOffset + 4, float(kSampleCaptionBottom), 0.0f)));
  t.Call(kSize, {Data(kTourOutVectorOffset), Pushed(t.IntAt(kCaption))});
  t.RecordAll({kSize}, t.Both(t.Near(kTourOutVectorOffset, float(kSampleCaptionRight - kSampleCaptionLeft), 0.0f),
                              t.Near(kTourOutVectorOffset + 4, float(kSampleCaptionBottom - kSampleCaptionTop), 0.0f)));
  // The queue holds the events of this frame's interface step, which the start world's menu
  // sequence may have driven: the record at the count, past the last, reads 0 in every word.
  constexpr uint16_t kCount = kTourOutVectorOffset;
  t.Keep(kCount, ScriptType::kInt32, t.Result(kRecordCount, {}));
  for (const uint32_t word : kRecordWords) {
    t.RecordAll({kRecordCount, word}, t.Equal(t.Result(word, {Pushed(t.IntAt(kCount))}), t.Const(0u)));
  }
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// The save list refreshed in steps, one a tick, as the device's enumeration answers: in progress
// until it is done, when it lists the start's save again.
void SaveListStepped(TourScript& t) {
  constexpr uint32_t kStep = 2084, kListCount = 2086, kFind = 2094, kToWide = 1814, kDone = 0;
  t.WaitUntil(t.Equal(SaveCall(t, kStep), t.Const(kDone)));
  t.Record(kStep, t.Both(t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32, SaveCall(t, kListCount), t.Const(1u)),
                         t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32,
                                   t.Result(kFind, {Pushed(t.Result(kToWide, {Text(kSampleSaveName)}))}), t.Const(0u))));
}

// A refresh in steps, begun once the manager is free (the start world's polled save may hold it),
// owns the manager: a polled delete answers busy. Cancelled, the manager is free again and the list
// cleared: the same delete, of an index no save has, fails as a delete (-68). The list is then
// refreshed again.
void SaveCancelled(TourScript& t) {
  constexpr uint32_t kStep = 2084, kListCount = 2086, kRefresh = 2083, kDeleteStep = 2205, kCancel = 2234;
  constexpr uint32_t kInProgress = 2, kBusy = 0xFFFFFFFF, kDeleteFailed = 0xFFFFFFBC, kUnlisted = 99;
  constexpr uint16_t kBusyAnswer = kTourHeldOffset;
  t.Keep(kTourFloatOffset, ScriptType::kInt32, SaveCall(t, kStep));
  t.WaitUntil(t.Equal(t.IntAt(kTourFloatOffset), t.Const(kInProgress)));
  t.Keep(kBusyAnswer, ScriptType::kInt32, t.Result(kDeleteStep, {Word(kUnlisted)}));
  t.Call(kCancel, {Word(0), Word(0), Word(0), Word(0), Word(0), Word(0)});
  t.Record(kCancel, t.Both(t.Both(t.Equal(t.IntAt(kTourFloatOffset), t.Const(kInProgress)), t.Equal(t.IntAt(kBusyAnswer), t.Const(kBusy))),
                           t.Both(t.Equal(t.Result(kDeleteStep, {Word(kUnlisted)}), t.Const(kDeleteFailed)),
                                  t.Equal(SaveCall(t, kListCount), t.Const(0u)))));
  t.Keep(kTourOkOffset, ScriptType::kInt32, SaveCall(t, kRefresh));
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// A second open of the sample movie, followed through its states: active while it is listed and
// not yet opened, once open (a movie opens paused) and while it plays; stopped alone, it is neither
// open nor active. The movie thread carries out each request, so each group waits for
// what the one before asked.
namespace {
constexpr uint16_t kSecondMovie = kTourSixthVectorOffset + 8;
constexpr uint32_t kOpen = 2029, kPlay = 2051, kStopOne = 2055, kIsActive = 2065, kIsOpen = 2066, kFrame = 2067;
Arg SecondMovie(TourScript& t) { return Pushed(t.IntAt(kSecondMovie)); }
}  // namespace

void MovieSecondOpen(TourScript& t) {
  t.Keep(kSecondMovie, ScriptType::kInt32, t.Result(kOpen, {Text(kSampleMovieName), Word(0), Word(0), Word(0)}));
  t.ExpectWord(kIsActive, {SecondMovie(t)}, 1);
}

void MovieSecondOpened(TourScript& t) {
  t.WaitUntil(t.Result(kIsOpen, {SecondMovie(t)}));
  t.ExpectWord(kIsActive, {SecondMovie(t)}, 1);
  t.Call(kPlay, {SecondMovie(t), Word(1)});
}

void MovieSecondPlaying(TourScript& t) {
  t.WaitUntil(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.Result(kFrame, {SecondMovie(t)}), t.Const(0xFFFFFFFFu)));
  t.ExpectWord(kIsActive, {SecondMovie(t)}, 1);
  t.Call(kStopOne, {SecondMovie(t)});
}

void MovieSecondStopped(TourScript& t) {
  t.WaitUntil(t.Equal(t.Result(kIsOpen, {SecondMovie(t)}), t.Const(0u)));
  t.RecordAll({kStopOne, kIsActive}, t.Both(t.Equal(t.Result(kIsOpen, {SecondMovie(t)}), t.Const(0u)),
                                            t.Equal(t.Result(kIsActive, {SecondMovie(t)}), t.Const(0u))));
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// The world's first view's aspect is its pixel width over its pixel height (to the pixel's
// rounding); a member past the world's views answers 0 for the aspect and both layer bytes.
void ViewFields(TourScript& t) {
  constexpr uint32_t kAspect = 1538, kByteA = 1550, kByteB = 1551, kPixelWidth = 209, kPixelHeight = 211;
  constexpr uint32_t kIntToFloat = 266, kFirst = 0, kPast = 99;
  const auto pixels = [&t](uint32_t id) { return t.Result(kIntToFloat, {Pushed(t.Result(id, {Word(kFirst)}))}); };
  t.Keep(kTourFloatOffset, ScriptType::kFloat,
         t.Binary(BinaryOperator::kSubtract, ScriptType::kFloat, t.Result(kAspect, {Word(kFirst)}),
                  t.Binary(BinaryOperator::kDivide, ScriptType::kFloat, pixels(kPixelWidth), pixels(kPixelHeight))));
  t.Record(kAspect, t.Near(kTourFloatOffset, 0.0f, 0.01f));
  t.ExpectFloat({kAspect}, kAspect, {Word(kPast)}, 0.0f, 0.0f);
  t.ExpectWord(kByteA, {Word(kPast)}, 0);
  t.ExpectWord(kByteB, {Word(kPast)}, 0);
}

}  // namespace tarn::tools::tour
