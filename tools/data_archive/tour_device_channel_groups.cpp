// The tour's group of the input device's vibration channels and control thresholds. Without a pad
// (a test's run) no device takes them: a channel started is none (-2), and none is active. With a
// pad, a channel started from a constant curve of the script's data runs on its motor until it is
// stopped.
#include <bit>
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kFirstDevice = 202, kThresholds = 197, kStart = 203, kPause = 204, kResume = 205;
constexpr uint32_t kStop = 206, kScale = 207, kActive = 208;
constexpr uint32_t kSlots = 5, kNoChannel = 0xFFFFFFFE, kMotor = 0, kAxis = 16, kOnce = 0;
constexpr uint16_t kDevice = kTourSecondMatrixOffset, kChannel = kTourSecondMatrixOffset + 4;
constexpr uint16_t kCurve = kTourSecondMatrixOffset + 8;  // a curve resource: 12 bytes

}  // namespace

void DeviceChannels(TourScript& t) {
  // A constant curve of 0.5: the resource's count and spare half, its kind byte, its value. The
  // script holds the one reference: a channel holds its own while it runs, and the last release
  // would free the resource, which the script's data is not a block of the heap to be.
  t.Keep(kCurve, ScriptType::kInt32, t.Const(0x00010000u));
  t.Keep(uint16_t(kCurve + 4), ScriptType::kInt32, t.Const(0u));
  t.Keep(uint16_t(kCurve + 8), ScriptType::kInt32, t.Const(std::bit_cast<uint32_t>(0.5f)));
  t.Keep(kDevice, ScriptType::kInt32, t.Result(kFirstDevice, {}));
  const Arg device = Pushed(t.IntAt(kDevice)), channel = Pushed(t.IntAt(kChannel));
  t.Keep(kChannel, ScriptType::kInt32,
         t.Result(kStart, {device, Word(kMotor), Data(kCurve), Word(0), Word(kOnce), Real(10.0f)}));
  t.Call(kThresholds, {device, Word(kAxis), Real(-1.0f), Real(-1.0f)});  // below 0: each kept as it is
  const ScriptAssembler::Label no_device = t.a().NewLabel(), done = t.a().NewLabel();
  t.a().Branch(VmSlot::kJumpIfFalse, no_device);
  t.Binary(BinaryOperator::kLess, ScriptType::kInt32, t.IntAt(kDevice), t.Const(kSlots))();
  t.Record(kStart, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kChannel), t.Const(kNoChannel)));
  t.ExpectWord(kActive, {device, channel, Word(kMotor)}, 1);
  t.a().Branch(VmSlot::kJump, done);
  t.a().Bind(no_device);
  t.Record(kStart, t.Equal(t.IntAt(kChannel), t.Const(kNoChannel)));
  t.ExpectWord(kActive, {device, channel, Word(kMotor)}, 0);
  t.a().Bind(done);
  t.Call(kPause, {device, channel});
  t.Call(kResume, {device, channel});
  t.Call(kScale, {device, channel, Real(1.0f)});
  t.Call(kStop, {device, channel, Real(0.0f)});
}

}  // namespace tarn::tools::tour
