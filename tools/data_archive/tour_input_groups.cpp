// The tour's group of the input natives, on the first input device: its controls' kinds by their
// ids (twelve buttons, two triggers, two shoulders, four stick axes), their values at rest, a
// control's flag and the device's flag set and read back and given back. Without a pad (a test's
// run) the natives answer for no device: every reading 0, and a flag set stays 0.
#include <cstdint>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

constexpr uint16_t kDevice = kTourSecondMatrixOffset;
constexpr uint16_t kKept = kTourSecondMatrixOffset + 4;
constexpr uint32_t kButton = 0, kTrigger = 12, kAxis = 16, kNoControl = 40;

constexpr uint32_t kFirstDevice = 202, kKind = 196, kByte = 191, kRaw = 192, kFloat = 193;
constexpr uint32_t kControlFlagged = 194, kSetControlFlag = 195, kDeviceFlagged = 200, kSetDeviceFlag = 201;
constexpr uint32_t kSlots = 5, kNoDevice = 99;  // the input manager's slots; the answer for none

// Slot 0 holds no device: each native answers 0, and a flag set is not kept.
void NoDevice(TourScript& t) {
  t.ExpectWord(kFirstDevice, {}, kNoDevice);
  for (const uint32_t id : {kKind, kByte, kControlFlagged}) t.ExpectWord(id, {Word(0), Word(kButton)}, 0);
  for (const uint32_t id : {kRaw, kFloat}) t.ExpectFloat({id}, id, {Word(0), Word(kAxis)}, 0.0f, 0.0f);
  t.Call(kSetControlFlag, {Word(0), Word(kButton), Word(1)});
  t.RecordAll({kSetControlFlag}, t.Equal(t.Result(kControlFlagged, {Word(0), Word(kButton)}), t.Const(0u)));
  t.Call(kSetDeviceFlag, {Word(0), Word(1)});
  t.RecordAll({kSetDeviceFlag, kDeviceFlagged}, t.Equal(t.Result(kDeviceFlagged, {Word(0)}), t.Const(0u)));
  for (const uint32_t id : {198u, 199u}) t.ExpectWord(id, {Word(0)}, 0);
}

}  // namespace

void InputDevices(TourScript& t) {
  t.Keep(kDevice, ScriptType::kInt32, t.Result(kFirstDevice, {}));
  const ScriptAssembler::Label no_device = t.a().NewLabel(), done = t.a().NewLabel();
  t.a().Branch(VmSlot::kJumpIfFalse, no_device);
  t.Binary(BinaryOperator::kLess, ScriptType::kInt32, t.IntAt(kDevice), t.Const(kSlots))();
  const auto device = [&t] { return Pushed(t.IntAt(kDevice)); };
  t.Record(kFirstDevice, t.Const(1u));
  struct Kind {
    uint32_t control, kind;
  };
  constexpr Kind kKinds[] = {{kButton, 3}, {kTrigger, 2}, {kAxis, 1}, {kNoControl, 0}};
  for (const Kind& k : kKinds) t.ExpectWord(kKind, {device(), Word(k.control)}, k.kind);
  // At rest: a released button reads 0, a trigger 0, a centred axis the middle byte 127.
  t.ExpectWord(kByte, {device(), Word(kButton)}, 0);
  t.ExpectWord(kByte, {device(), Word(kTrigger)}, 0);
  t.ExpectWord(kByte, {device(), Word(kAxis)}, 127);
  t.ExpectFloat({kFloat}, kFloat, {device(), Word(kAxis)}, 0.0f, 0.0f);
  t.ExpectFloat({kFloat}, kFloat, {device(), Word(kButton)}, 0.0f, 0.0f);
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kRaw, {device(), Word(kButton)}));
  t.Record(kRaw, t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kFloat, t.FloatAt(kTourFloatOffset), t.Const(0.0f)));
  t.ExpectFloat({kRaw}, kRaw, {device(), Word(kNoControl)}, 0.0f, 0.0f);

  t.Call(kSetControlFlag, {device(), Word(kButton), Word(1)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kControlFlagged, {device(), Word(kButton)}), t.Const(1u)));
  t.Call(kSetControlFlag, {device(), Word(kButton), Word(0)});
  t.RecordAll({kSetControlFlag, kControlFlagged},
              t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kControlFlagged, {device(), Word(kButton)}), t.Const(0u))));
  t.ExpectWord(kControlFlagged, {device(), Word(kNoControl)}, 0);

  t.Keep(kKept, ScriptType::kInt32, t.Result(kDeviceFlagged, {device()}));
  t.Call(kSetDeviceFlag, {device(), Word(0)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kDeviceFlagged, {device()}), t.Const(0u)));
  t.Call(kSetDeviceFlag, {device(), Word(1)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kDeviceFlagged, {device()}), t.Const(1u))));
  t.Call(kSetDeviceFlag, {device(), Pushed(t.IntAt(kKept))});
  t.RecordAll({kSetDeviceFlag, kDeviceFlagged}, t.IntAt(kTourHeldOffset));
  t.ExpectWord(kDeviceFlagged, {Word(7)}, 0);  // no device in slot 7
  // A pad's spare byte and additions count are its own: only the answers for no device are known.
  for (const uint32_t id : {198u, 199u}) t.ExpectWord(id, {Word(7)}, 0);
  t.a().Branch(VmSlot::kJump, done);
  t.a().Bind(no_device);
  NoDevice(t);
  t.a().Bind(done);
}

}  // namespace tarn::tools::tour
