// The tour's group of the request natives, run by the request object on its own stack of state
// layers: each kind bound to states of the object's class, a layer of each kind posted above the
// last, what the active request natives read of the top and of the layers below, the top ended
// and the stack dropped to its base. The states that the binding runs when a layer takes the top
// and leaves it count their runs in the object's data, so the script sees them run.
#include <cstdint>

#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint16_t kEnters = kTourSecondMatrixOffset, kLeaves = kTourSecondMatrixOffset + 4;
constexpr uint16_t kPosition = kTourVectorOffset;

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
  // The states the binding names: the hold for the entry, then the two counting states after it.
  constexpr uint32_t kHold = 1, kEnterState = 2, kLeaveState = 3;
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
  for (const Post& p : posts) t.Call(p.bind, {Word(kHold), Word(kEnterState), Word(kLeaveState)});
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
  // Ending the top uncovers the one below, which takes the top again.
  t.Call(kEnd, {Word(0)});
  t.RecordAll({kEnd}, t.Both(t.Both(t.Equal(t.Result(kKindAt, {Word(0)}), t.Const(13u)), t.Equal(t.Result(kCount, {}), t.Const(14u))),
                             t.Both(t.Equal(t.IntAt(kEnters), t.Const(16u)), t.Equal(t.IntAt(kLeaves), t.Const(15u)))));
  t.Call(kClear, {});
  t.RecordAll({kClear}, t.Both(t.Equal(t.Result(kKindAt, {Word(0)}), t.Const(0u)), t.Equal(t.Result(kCount, {}), t.Const(1u))));
  t.ExpectWord(kKindAt, {Word(1)}, kNoRequestKind);
}

}  // namespace tarn::tools::tour
