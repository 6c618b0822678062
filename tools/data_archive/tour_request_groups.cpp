// The tour's group of the request natives, run by the request object on its own stack of state
// layers: each kind bound to states of the object's class, a layer of each kind posted above the
// last, what the active request natives read of the top and of the layers below, the top ended
// and the stack dropped to its base. The states that the binding runs when a layer takes the top
// and leaves it count their runs in the object's data, so the script sees them run.
#include <cstdint>
#include <utility>

#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint16_t kEnters = kTourSecondMatrixOffset, kLeaves = kTourSecondMatrixOffset + 4;
constexpr uint16_t kPosition = kTourVectorOffset;
// The request class's states (tour_world.cpp): its three groups, the hold, then those only a call
// runs: the layers' enter and leave states, the four messages' handlers, the state a handler asks
// for and the signal's handler.
constexpr uint8_t kSignalGroupState = 1;
constexpr uint8_t kRequestHold = 3;
constexpr uint8_t kEnterState = kRequestHold + 1, kLeaveState = kRequestHold + 2;
constexpr uint8_t kHandlerStates[] = {kRequestHold + 3, kRequestHold + 4, kRequestHold + 5, kRequestHold + 6};
constexpr uint8_t kAfterHandlerState = kRequestHold + 7;
constexpr uint8_t kSignalHandlerState = kRequestHold + 8;
constexpr uint16_t kSignalRuns = kTourSecondMatrixOffset + 24;

// data[offset] += 1.
void Count(TourScript& t, uint16_t offset) {
  t.a().Node(VmSlot::kAssign, Types(ScriptType::kInt32, ScriptType::kInt32), uint8_t(script::AssignOperator::kAdd));
  t.a().Node(VmSlot::kMemberAddress, offset, uint8_t(ScriptType::kInt32));
  t.a().Node(VmSlot::kConst, 1, uint8_t(ScriptType::kInt16));
}

// What a post of a kind gives its layer besides the object, the priority and the parameter, in
// the post's order; the fields it leaves hold their defaults.
struct Post {
  uint32_t kind, post, bind;
  bool position = false;
  int32_t value_a = -1, value_b = -1;  // -1: not taken
  float float_a = 0.0f, float_b = 0.0f;
  bool has_float_a = false, has_float_b = false;
  int32_t byte_a = -1, byte_b = -1;
  bool float_b_first = false;  // the post takes float B before float A
};

constexpr uint32_t kRequestDefaultByte = 255;
constexpr float kRequestDefaultFloat = -1.0f;
constexpr uint32_t kNoRequestKind = 31;

}  // namespace

void RequestLayerEnters(TourScript& t) { Count(t, kEnters); }
void RequestLayerLeaves(TourScript& t) { Count(t, kLeaves); }

void RequestLayers(TourScript& t) {
  constexpr uint32_t kPriority = 2439, kByteA = 2440, kByteB = 2441, kValueA = 2442, kValueB = 2443;
  constexpr uint32_t kFloatA = 2444, kFloatB = 2445, kGetPosition = 2446, kCount = 2447, kKindAt = 2448;
  constexpr uint32_t kEnd = 2449, kClear = 2450, kGetCurrentObject = 40;
  // The binding names the next group's state for the entry, and the two counting states.
  constexpr uint32_t kNext = 1;
  const Post posts[] = {
      {0, 2409, 2424, true, -1, 70, 1.5f, 0.0f, true, false},
      {1, 2410, 2425, false, 11, -1, 0.0f, 2.5f, false, true},
      {2, 2411, 2426, true, -1, -1, 0.0f, 3.5f, false, true},
      {3, 2412, 2427, false, 13, -1, 0.0f, 4.5f, false, true},
      {4, 2413, 2428, true, -1, -1, 5.5f, 6.5f, true, true, -1, -1, true},
      {5, 2414, 2429, false, 15, -1, 7.5f, 0.0f, true, false},
      {6, 2415, 2431, false, 16, -1, 0.0f, 8.5f, false, true},
      {7, 2416, 2433, false, -1, -1, 0.0f, 0.0f, false, false, 17},
      {8, 2417, 2435, true, -1, 18, 9.5f, 0.0f, true, false},
      {9, 2418, 2437, true, -1, 19, 10.5f, 0.0f, true, false},
      {10, 2419, 2430, false, 20},
      {11, 2420, 2432, false, -1, -1, 0.0f, 0.0f, false, false, -1, 21},
      {12, 2421, 2434, false, -1, -1, 0.0f, 0.0f, false, false, 22},
      {13, 2422, 2436, false, -1, -1, 0.0f, 0.0f, false, false, 23},
      {14, 2423, 2438, false, -1, -1, 0.0f, 0.0f, false, false, 24},
  };
  t.ExpectWord(kCount, {}, 0);
  t.ExpectWord(kKindAt, {Word(0)}, kNoRequestKind);
  t.ExpectWord(kPriority, {}, kRequestDefaultByte);
  t.ExpectFloat({kFloatA}, kFloatA, {}, kRequestDefaultFloat, 0.0f);
  for (const Post& p : posts) t.Call(p.bind, {Word(kNext), Word(uint32_t(kEnterState)), Word(uint32_t(kLeaveState))});
  t.KeepVector(kPosition, {1.0f, -2.0f, 3.0f});
  const auto self = [&t] { return Pushed(t.Result(kGetCurrentObject, {})); };
  // Each layer is posted above the last: its priority is its kind's, the base's 0.
  for (const Post& p : posts) {
    std::vector<Arg> args = {self(), Word(p.kind)};
    if (p.position) args.push_back(Data(kPosition));
    if (p.value_a >= 0) args.push_back(Word(uint32_t(p.value_a)));
    if (p.value_b >= 0) args.push_back(Word(uint32_t(p.value_b)));
    if (p.float_b_first) {
      args.push_back(Real(p.float_b));
      args.push_back(Real(p.float_a));
    } else if (p.has_float_a) {
      args.push_back(Real(p.float_a));
    } else if (p.has_float_b) {
      args.push_back(Real(p.float_b));
    }
    if (p.byte_a >= 0) args.push_back(Word(uint32_t(p.byte_a)));
    if (p.byte_b >= 0) args.push_back(Word(uint32_t(p.byte_b)));
    args.push_back(Word(100 + p.kind));  // the parameter
    t.a().NativeCallAt(p.post, false);
    for (const Arg& arg : args) t.Push(arg);

    // The top is the new layer, the one before below it; the new layer's state ran on taking the
    // top and the one it covers left it.
    t.Keep(kTourHeldOffset, ScriptType::kInt32,
           t.Both(t.Equal(t.Result(kKindAt, {Word(0)}), t.Const(p.kind)),
                  t.Both(t.Equal(t.Result(kCount, {}), t.Const(p.kind + 1)), t.Equal(t.Result(kPriority, {}), t.Const(p.kind)))));
    t.Keep(kTourHeldOffset, ScriptType::kInt32,
           t.Both(t.IntAt(kTourHeldOffset), t.Both(t.Equal(t.IntAt(kEnters), t.Const(p.kind + 1)),
                                                   t.Equal(t.IntAt(kLeaves), t.Const(p.kind)))));
    if (p.kind > 0) {
      t.Keep(kTourHeldOffset, ScriptType::kInt32,
             t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kKindAt, {Word(1)}), t.Const(p.kind - 1))));
    }
    t.RecordAll({p.post, p.bind, kKindAt, kCount, kPriority}, t.IntAt(kTourHeldOffset));
    // Its fields, those the kind takes none of at their defaults.
    t.ExpectWord(kValueA, {}, uint32_t(p.value_a >= 0 ? p.value_a : 0));
    t.ExpectWord(kValueB, {}, uint32_t(p.value_b >= 0 ? p.value_b : 0));
    t.ExpectWord(kByteA, {}, uint32_t(p.byte_a >= 0 ? p.byte_a : kRequestDefaultByte));
    t.ExpectWord(kByteB, {}, uint32_t(p.byte_b >= 0 ? p.byte_b : kRequestDefaultByte));
    t.ExpectFloat({kFloatA, p.post}, kFloatA, {}, p.has_float_a ? p.float_a : kRequestDefaultFloat, 0.0f);
    t.ExpectFloat({kFloatB, p.post}, kFloatB, {}, p.has_float_b ? p.float_b : kRequestDefaultFloat, 0.0f);
    if (p.position) {
      t.KeepVector(kTourOutVectorOffset, {0.0f, 0.0f, 0.0f});
      t.Call(kGetPosition, {Data(kTourOutVectorOffset)});
      t.RecordAll({kGetPosition, p.post}, t.NearVector(kTourOutVectorOffset, {1.0f, -2.0f, 3.0f}, 0.0f));
    }
  }
  // A parameter id is absent when no layer above the base has it: the base's is, and one no layer has.
  constexpr uint32_t kIdAbsent = 2627, kIdAbsentB = 2628;
  constexpr uint16_t kRecord = kTourFifthVectorOffset;
  for (const auto& [id, absent] : {std::pair{105u, 0u}, {114u, 0u}, {100u, 1u}, {999u, 1u}}) {
    t.Keep(kRecord, ScriptType::kInt32, t.Result(kGetCurrentObject, {}));
    t.Keep(uint16_t(kRecord + 4), ScriptType::kInt32, t.Const(id));
    t.ExpectWord(kIdAbsent, {Word(0), Data(kRecord)}, absent);
    t.Keep(uint16_t(kRecord + 8), ScriptType::kInt32, t.Const(id));  // {object, byte, id}
    t.ExpectWord(kIdAbsentB, {Word(0), Data(kRecord)}, absent);
  }
  // Ending the top uncovers the one below, which takes the top again.
  t.Call(kEnd, {Word(0)});
  t.RecordAll({kEnd}, t.Both(t.Both(t.Equal(t.Result(kKindAt, {Word(0)}), t.Const(13u)), t.Equal(t.Result(kCount, {}), t.Const(14u))),
                             t.Both(t.Equal(t.IntAt(kEnters), t.Const(16u)), t.Equal(t.IntAt(kLeaves), t.Const(15u)))));
  t.Call(kClear, {});
  t.RecordAll({kClear}, t.Both(t.Equal(t.Result(kKindAt, {Word(0)}), t.Const(0u)), t.Equal(t.Result(kCount, {}), t.Const(1u))));
  t.ExpectWord(kKindAt, {Word(1)}, kNoRequestKind);
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

namespace {

// The ids of the four messages posted, as the posts gave them.
constexpr uint16_t kPostedIds = kTourSecondMatrixOffset + 8;
constexpr uint16_t kVectors[] = {kTourVectorOffset, kTourSecondVectorOffset, kTourThirdVectorOffset, kTourFourthVectorOffset};
constexpr float kVectorValues[4][3] = {{1, 2, 3}, {-1, -2, -3}, {0.5f, 0, 8}, {4, 4, -4}};
constexpr uint32_t kGetCurrentObject = 40;
constexpr float kAbsentFloat = -1.0e30f;
constexpr uint32_t kNoInt = 0xFFFFFFFF;

// What each message stages: the setters by id with their arguments (a reference argument of
// kSelf is the object itself), and what its handler reads.
constexpr uint32_t kSelf = 0xFFFFFFF0;
struct Staged {
  uint32_t ints_setter;
  std::vector<int32_t> ints;  // as given; the count runs to the last that is not -1
  uint32_t floats_setter;
  std::vector<float> floats;
  uint32_t refs_setter;
  std::vector<uint32_t> refs;
  uint32_t vectors_setter;
  uint32_t vector_count;  // the first of kVectors
};

const std::vector<Staged>& Messages() {
  static const std::vector<Staged> messages = {
      {1840, {7, -1}, 1845, {1.5f, kAbsentFloat}, 1848, {kSelf, 0}, 1851, 1},
      {1843, {1, 2, 3, 4}, 1846, {0.5f, 1.0f, 1.5f, 2.0f}, 1849, {kSelf, kSelf, 0, 0}, 1852, 2},
      {1844, {1, 2, 3, 4, 5, 6}, 1847, {1, 2, 3, 4, 5, 6}, 1850, {kSelf, kSelf, kSelf, kSelf, kSelf, kSelf}, 1853, 3},
      {1841, {9, 10}, 2339, {6, 5, 4, 3, 2, 1}, 1848, {kSelf, kSelf}, 1854, 4},
  };
  return messages;
}

template <typename T, typename Marker>
uint32_t CountUpTo(const std::vector<T>& values, Marker marker) {
  uint32_t n = 1;
  for (uint32_t i = 1; i < values.size(); ++i) {
    if (values[i] != marker) n = i + 1;
  }
  return n;
}

void Stage(TourScript& t, const Staged& m) {
  const auto self = [&t] { return Pushed(t.Result(kGetCurrentObject, {})); };
  t.a().NativeCallAt(m.ints_setter, false);
  for (const int32_t v : m.ints) t.Push(Word(uint32_t(v)));
  t.a().NativeCallAt(m.floats_setter, false);
  for (const float v : m.floats) t.Push(Real(v));
  t.a().NativeCallAt(m.refs_setter, false);
  for (const uint32_t v : m.refs) t.Push(v == kSelf ? self() : Word(v));
  t.a().NativeCallAt(m.vectors_setter, false);
  for (uint32_t i = 0; i < m.vector_count; ++i) t.Push(Data(kVectors[i]));
}

}  // namespace

// Four messages to the object itself, each staging lists of each kind with another setter, each
// run by a handler state of its own at its delivery; one more posted and cancelled by its id, and
// one by the cancel of the object's own. Outside a delivery the message is the null one.
void RequestMessages(TourScript& t) {
  constexpr uint32_t kPost = 1855, kGetId = 1856, kGetInt = 1858, kCancel = 1870, kCancelOwn = 1871;
  constexpr uint32_t kRepeatOnce = 1, kEvenInactive = 1;
  for (uint32_t i = 0; i < 4; ++i) t.KeepVector(kVectors[i], kVectorValues[i]);
  t.ExpectWord(kGetId, {}, kNoInt);
  t.ExpectWord(kGetInt, {Word(0)}, kNoInt);
  const auto post = [&t](uint8_t state, uint32_t value) {
    return t.Result(kPost, {Word(state), Word(value), Real(0.0f), Word(kRepeatOnce), Word(kEvenInactive)});
  };
  // Cancelled before they are delivered: their handler would find the value unexpected.
  Stage(t, Messages()[0]);
  t.Keep(kTourOkOffset, ScriptType::kInt32, post(kHandlerStates[0], 99));
  t.Call(kCancelOwn, {});
  t.Record(kCancelOwn, t.Equal(t.Result(kCancel, {Pushed(t.IntAt(kTourOkOffset))}), t.Const(0u)));
  t.Keep(kTourOkOffset, ScriptType::kInt32, post(kHandlerStates[0], 99));
  t.ExpectWord(kCancel, {Pushed(t.IntAt(kTourOkOffset))}, 1);
  t.ExpectWord(kCancel, {Pushed(t.IntAt(kTourOkOffset))}, 0);
  for (uint32_t i = 0; i < 4; ++i) {
    Stage(t, Messages()[i]);
    const uint16_t id = uint16_t(kPostedIds + 4 * i);
    t.Keep(id, ScriptType::kInt32, post(kHandlerStates[i], i + 1));
    t.Record(kPost, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(id), t.Const(kNoInt)));
  }
}

// The handler of message i: its id and value, each list read to one past its count, the gate's
// lists empty, the entry's state when it was delivered.
void RequestMessageHandler(TourScript& t, uint32_t i) {
  constexpr uint32_t kGetId = 1856, kGetValue = 1857, kGetInt = 1858, kGetFloat = 1859, kGetRef = 1860;
  constexpr uint32_t kGetVector = 1861, kListCounts[] = {1862, 1863, 1864, 1865}, kListInt = 1866;
  constexpr uint32_t kListFloat = 1867, kListRef = 1868, kListVector = 1869, kGetHandlerState = 1872;
  constexpr uint32_t kSetHandlerState = 1873, kPost = 1855;
  const Staged& m = Messages()[i];
  const uint16_t posted = uint16_t(kPostedIds + 4 * i);
  t.RecordAll({kGetId, kPost}, t.Equal(t.Result(kGetId, {}), t.IntAt(posted)));
  t.ExpectWord(kGetValue, {}, i + 1);
  const uint32_t ints = CountUpTo(m.ints, -1), floats = CountUpTo(m.floats, kAbsentFloat);
  const uint32_t refs = CountUpTo(m.refs, 0u);
  for (uint32_t k = 0; k <= ints; ++k) {
    t.RecordAll({kGetInt, m.ints_setter, kPost},
                t.Equal(t.Result(kGetInt, {Word(k)}), t.Const(k < ints ? uint32_t(m.ints[k]) : kNoInt)));
  }
  for (uint32_t k = 0; k <= floats; ++k) {
    t.ExpectFloat({kGetFloat, m.floats_setter, kPost}, kGetFloat, {Word(k)}, k < floats ? m.floats[k] : kAbsentFloat, 0.0f);
  }
  for (uint32_t k = 0; k <= refs; ++k) {
    const Emit expected = k < refs && m.refs[k] == kSelf ? t.Result(kGetCurrentObject, {}) : t.Const(0u);
    t.RecordAll({kGetRef, m.refs_setter, kPost}, t.Equal(t.Result(kGetRef, {Word(k)}), expected));
  }
  for (uint32_t k = 0; k <= m.vector_count; ++k) {
    t.KeepVector(kTourOutVectorOffset, {7, 7, 7});
    t.Call(kGetVector, {Data(kTourOutVectorOffset), Word(k)});
    const float(&expected)[3] = k < m.vector_count ? kVectorValues[k] : kVectorValues[0];
    t.RecordAll({kGetVector, m.vectors_setter, kPost},
                k < m.vector_count ? t.NearVector(kTourOutVectorOffset, expected, 0.0f)
                                   : t.NearVector(kTourOutVectorOffset, {0, 0, 0}, 0.0f));
  }
  // No gate routine runs for these kinds: its lists are empty, and read as their markers.
  for (const uint32_t count : kListCounts) t.ExpectWord(count, {}, 0);
  t.ExpectWord(kListInt, {Word(0)}, kNoInt);
  t.ExpectFloat({kListFloat}, kListFloat, {Word(0)}, kAbsentFloat, 0.0f);
  t.ExpectWord(kListRef, {Word(0)}, 0);
  t.KeepVector(kTourOutVectorOffset, {7, 7, 7});
  t.Call(kListVector, {Data(kTourOutVectorOffset), Word(0)});
  t.RecordAll({kListVector}, t.NearVector(kTourOutVectorOffset, {0, 0, 0}, 0.0f));
  // The first message names the object itself, with a point and a float: the natives on the acting
  // object see it. It has no binding record, sound latches or linked body; it stands farther from
  // the point (1, 2, 3) than the float 1.5, so it is beyond it; it has no animation record to hold a
  // value below, and the character test passes an object that does not animate. The thread's wait
  // of 1.5 s has only begun. It has no shapes to search for contacts, no queued animation events to
  // filter, no linked body's trigger events and no contacts collected to drain.
  if (i == 0) {
    t.ExpectWord(2755, {}, 0);
    for (const uint32_t id : {2620u, 2621u, 2622u, 2623u, 2624u, 2625u, 2761u, 2764u, 2754u, 2756u, 2757u, 2758u,
                              2759u, 2760u}) {
      t.ExpectWord(id, {}, 0);
    }
    t.ExpectWord(2762, {}, 1);
    t.ExpectWord(2796, {}, 1);
  }
  // The pass delivers from the last message posted to the first: the last one's handler finds the
  // entry at the hold and asks for a state of its own, which the entry has when the others come.
  t.ExpectWord(kGetHandlerState, {}, uint32_t(i == 3 ? kRequestHold : kAfterHandlerState));
  if (i == 3) t.Call(kSetHandlerState, {Word(kAfterHandlerState)});
}

void RequestMessageHandlerA(TourScript& t) { RequestMessageHandler(t, 0); }
void RequestMessageHandlerB(TourScript& t) { RequestMessageHandler(t, 1); }
void RequestMessageHandlerC(TourScript& t) { RequestMessageHandler(t, 2); }
void RequestMessageHandlerD(TourScript& t) { RequestMessageHandler(t, 3); }

// Run because the last handler asked for it: the entry is in this state.
void RequestAfterHandler(TourScript& t) {
  constexpr uint32_t kSetHandlerState = 1873, kGetState = 176;
  t.Record(kSetHandlerState, t.Equal(t.Result(kGetState, {Word(0)}), t.Const(uint32_t(kAfterHandlerState))));
}

// A signal of one word raised with the object subscribed, to every subscriber, to a list naming
// the object and to a script array naming it: each raise runs the handler state once, and after
// the unsubscribe a raise runs none. The handler sees the raise; outside it, no signal is raised.
void RequestSignals(TourScript& t) {
  constexpr uint32_t kBegin = 2314, kAddWord = 2316, kEnd = 2321, kSubscribe = 2323, kUnsubscribe = 2324;
  constexpr uint32_t kRaise = 2325, kRaiseArray = 2326, kSetInt = 2336, kCurrentId = 2340, kIsHandling = 2345;
  constexpr uint32_t kHandlerState = 2346, kSetFrameBytes = 2347, kGetState = 176;
  constexpr uint32_t kArrayCreate = 2253, kArrayPush = 2257, kArrayDestroy = 2254;
  constexpr uint32_t kSignal = 903, kRunning = 255;
  constexpr uint16_t kList = kTourThirdVectorOffset, kArray = kTourFourthVectorOffset;
  t.Call(kBegin, {Word(kSignal)});
  t.Call(kAddWord, {});
  t.Call(kEnd, {});
  t.Call(kSetInt, {Word(kSignal), Word(0), Word(55)});
  t.Call(kSubscribe, {Word(kSignal), Word(uint32_t(kSignalHandlerState)), Word(kRunning)});
  const auto runs = [&t](uint32_t n) { return t.Equal(t.IntAt(kSignalRuns), t.Const(n)); };
  t.Call(kRaise, {Word(kSignal), Word(0), Word(0), Word(0)});
  t.RecordAll({kSubscribe, kRaise}, runs(1));
  // The handler asked that its entry leave the raise in the hold; the group's own state change,
  // at the end of its run, comes after.
  t.RecordAll({kSetFrameBytes}, t.Equal(t.Result(kGetState, {Word(0)}), t.Const(uint32_t(kRequestHold))));
  t.Keep(kList, ScriptType::kInt32, t.Result(kGetCurrentObject, {}));
  t.Call(kRaise, {Word(kSignal), Data(kList), Word(1), Word(0)});
  t.RecordAll({kRaise}, runs(2));
  t.Keep(kArray, ScriptType::kInt32, t.Result(kArrayCreate, {Word(0), Word(uint32_t(ScriptType::kInt32)), Word(1)}));
  t.Call(kArrayPush, {Pushed(t.IntAt(kArray)), Pushed(t.Result(kGetCurrentObject, {}))});
  t.Call(kRaiseArray, {Word(kSignal), Pushed(t.IntAt(kArray)), Word(0)});
  t.RecordAll({kRaiseArray}, runs(3));
  t.Call(kArrayDestroy, {Pushed(t.IntAt(kArray))});
  t.Call(kUnsubscribe, {Word(kSignal), Word(uint32_t(kSignalHandlerState)), Word(kRunning)});
  t.Call(kRaise, {Word(kSignal), Word(0), Word(0), Word(0)});
  t.RecordAll({kUnsubscribe}, runs(3));
  t.ExpectWord(kCurrentId, {}, 0);
  t.ExpectWord(kIsHandling, {}, 0);
  // Outside a raise the running component's level is none, and entry 0 is where the raises left it.
  t.ExpectWord(kHandlerState, {Word(kRunning)}, 0);
  t.ExpectWord(kHandlerState, {Word(0)}, kRequestHold);
}

// Run by each raise: the signal is the one raised, its parameter as set, this entry handling it,
// dispatched from the state the entry was in.
void RequestSignalHandler(TourScript& t) {
  constexpr uint32_t kParamInt = 2330, kCurrentId = 2340, kIsHandling = 2345, kHandlerState = 2346;
  constexpr uint32_t kSetFrameBytes = 2347, kSignal = 903, kRunning = 255;
  Count(t, kSignalRuns);
  t.ExpectWord(kCurrentId, {}, kSignal);
  t.ExpectWord(kIsHandling, {}, 1);
  t.ExpectWord(kParamInt, {Word(kSignal), Word(0)}, 55);
  // The first raise comes from the signal group's state, and its handler leaves the entry in the
  // hold, where the later raises find it.
  const Emit later = t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kSignalRuns), t.Const(1u));
  t.Record(kHandlerState,
           t.Equal(t.Result(kHandlerState, {Word(kRunning)}),
                   t.Binary(BinaryOperator::kAdd, ScriptType::kInt32, t.Const(uint32_t(kSignalGroupState)),
                             t.Binary(BinaryOperator::kMultiply, ScriptType::kInt32, later,
                                       t.Const(uint32_t(kRequestHold - kSignalGroupState))))));
  t.Call(kSetFrameBytes, {Word(uint32_t(kRequestHold)), Word(0)});
}

}  // namespace tarn::tools::tour
