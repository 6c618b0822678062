// The input device and device channel natives through the VM's native call: controls of the three
// kinds, device flags, the player-index override, and the vibration effects that the channel
// natives start, pause, resume, fade, scale and query.
#include "game/natives/input_device_natives.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>

#include "bridge/guest_function.h"
#include "game/input/input_device.h"
#include "game/input/input_records.h"
#include "game/input/vibration_mixer.h"
#include "game/math/curves/curve_resource.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using input::InputControl;
using input::InputControlKind;
using input::VibrationMixer;
using input::VibrationState;

// Each test gets a zeroed device manager in guest memory, published through the global pointer
// that the natives read, and fills it with the helpers below. Natives are then called with a slot
// index and a control id, never with the addresses the helpers return, so the lookup from index to
// device is tested along with each native.
class InputDeviceNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    // Runs before any device or control is made, because NewDevice and AddControl store the
    // addresses of these class tables in the objects they build.
    input::InputClassTablesStaticInit();
    // Zeroed memory leaves each device slot at 0, which the natives treat as empty. The override
    // and the last requested index are globals, so they are cleared as well and cannot carry over
    // from another test.
    manager_ = NewZeroed(sizeof(input::InputManager));
    *input::g_input_manager = manager_;
    *g_player_index_override = 0;
    *g_player_override_active = 0;
    *g_last_requested_device = 0;
  }
  void TearDown() override {
    *input::g_input_manager = 0;
    // The base fixture is torn down last, when the global no longer points at this test's manager.
    NativeTest::TearDown();
  }

  // Returns the guest address, for the other helpers; the natives take the slot. The device starts
  // zeroed, so it has no mixer until AddMixer is called.
  uint32_t NewDevice(uint32_t slot) {
    const uint32_t device = NewZeroed(sizeof(input::InputDevice));
    At<input::InputDevice>(device).class_table = input::g_input_device_base_table.address();
    At<input::InputManager>(manager_).devices[slot] = device;
    return device;
  }
  // A control of the device; its id is the order of adding, from 0.
  InputControl& AddControl(uint32_t device, InputControlKind kind) {
    const uint32_t control = NewZeroed(sizeof(InputControl));
    At<InputControl>(control).class_table = input::g_input_control_base_table.address();
    // Any number can be stored as the kind, which lets a test add a control whose kind is none of
    // the known ones.
    At<InputControl>(control).kind = uint8_t(kind);
    input::InputDeviceAddControl(device, control);
    // The reference points into guest memory, so a value written through it is what the next
    // native call reads.
    return At<InputControl>(control);
  }
  // Sets the mixer up with no effects and a full stack of free ids: the ids run from 0 to the
  // limit less one, and free_top is the index of the last of them.
  uint32_t AddMixer(uint32_t device) {
    const uint32_t mixer = NewZeroed(sizeof(VibrationMixer));
    VibrationMixer& m = At<VibrationMixer>(mixer);
    for (uint8_t j = 0; j < input::kVibrationEffectLimit; ++j) m.free_ids[j] = j;
    m.free_top = input::kVibrationEffectLimit - 1;
    At<input::InputDevice>(device).mixer = mixer;
    return mixer;
  }
  uint32_t Constant(float value) {
    const uint32_t r = NewZeroed(sizeof(math::CurveResource));
    At<math::CurveResource>(r).reference_count = 1;
    // The float's bit pattern is stored, not its integer value: 0.5 becomes 0x3F000000, where a
    // plain conversion would store 0.
    At<math::CurveResource>(r).curve.data = std::bit_cast<uint32_t>(value);
    return r;
  }
  // The first argument is the slot index, not the address from NewDevice. The result is read as
  // signed, so a started channel can be checked as 0 or above.
  int32_t Start(uint32_t device, uint32_t resource) {
    return int32_t(Call(TARN_GUEST_ADDRESS(NativeDeviceChannelStart), {device, 0u, resource, 0u, 0u, 5.0f}));
  }

  uint32_t manager_ = 0;
};

TEST_F(InputDeviceNativesTest, ControlsOfEachKind) {
  const uint32_t device = NewDevice(1);
  InputControl& axis = AddControl(device, InputControlKind::kAxis);
  InputControl& byte = AddControl(device, InputControlKind::kByte);
  InputControl& button = AddControl(device, InputControlKind::kButton);
  // Kind 7 is none of the three kinds, so control 3 exists but has no readable value.
  AddControl(device, InputControlKind(7));
  axis.value.axis = 0.0f;
  axis.since_change = 0.25f;
  byte.value.byte.value = 51;
  button.value.byte.value = 1;
  const uint32_t as_byte = TARN_GUEST_ADDRESS(NativeInputControlByte);
  const uint32_t as_float = TARN_GUEST_ADDRESS(NativeInputControlFloat);
  // An axis of -1 to 1 is spread over the byte as (x + 1) * 127.5, truncated: 0 gives 127.5 and so
  // 127.
  EXPECT_EQ(Call(as_byte, {1u, 0u}), 127u);
  axis.value.axis = 1.5f;
  // The same formula gives 318.75 for 1.5, which is cut to 255.
  EXPECT_EQ(Call(as_byte, {1u, 0u}), 255u) << "clamped to the byte's top";
  axis.value.axis = -1.5f;
  // Only the top is clamped: -1.5 gives -63.75, which truncates to -63, and its low byte is 193.
  EXPECT_EQ(Call(as_byte, {1u, 0u}), uint32_t(uint8_t(int64_t(-63.75f)))) << "below 0 stays: its low byte";
  axis.value.axis = std::numeric_limits<float>::quiet_NaN();
  // The low byte of the most negative 64-bit integer is 0, hence the answer.
  EXPECT_EQ(Call(as_byte, {1u, 0u}), 0u) << "NaN saturates to the most negative integer";
  EXPECT_EQ(Call(as_byte, {1u, 1u}), 51u);
  EXPECT_EQ(Call(as_byte, {1u, 2u}), 128u) << "a pressed button";
  EXPECT_EQ(Call(as_byte, {1u, 3u}), 0u) << "another kind";
  EXPECT_EQ(Call(as_byte, {1u, 9u}), 0u) << "no such control";
  axis.value.axis = -0.5f;
  // As a float the axis comes back unscaled, while the byte is multiplied by a constant and a
  // button reads 1 or 0.
  EXPECT_EQ(CallFloat(as_float, {1u, 0u}), -0.5f);
  EXPECT_EQ(CallFloat(as_float, {1u, 1u}), 51.0f * kInputByteToFloat);
  EXPECT_EQ(CallFloat(as_float, {1u, 2u}), 1.0f);
  button.value.byte.value = 0;
  EXPECT_EQ(CallFloat(as_float, {1u, 2u}), 0.0f);
  // This native answers with since_change, set to 0.25 above, and not with the axis value, which
  // is -0.5 by now.
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeInputControlRaw), {1u, 0u}), 0.25f);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeInputControlKind), {1u, 1u}), 2u);
  Call(TARN_GUEST_ADDRESS(NativeInputControlSetFlag), {1u, 1u, 0x100u});  // the byte 0: clears
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeInputControlIsFlagged), {1u, 1u}), 0u);
  Call(TARN_GUEST_ADDRESS(NativeInputControlSetFlag), {1u, 1u, 1u});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeInputControlIsFlagged), {1u, 1u}), 1u);
}

TEST_F(InputDeviceNativesTest, Thresholds) {
  const uint32_t device = NewDevice(0);
  InputControl& axis = AddControl(device, InputControlKind::kAxis);
  InputControl& byte = AddControl(device, InputControlKind::kByte);
  const uint32_t set = TARN_GUEST_ADDRESS(NativeInputControlSetThresholds);
  Call(set, {0u, 0u, 0.2f, 0.9f});
  EXPECT_EQ(float(axis.dead_zone), 0.2f);
  EXPECT_EQ(float(axis.full_scale), 0.9f);
  // Each threshold is judged by itself and a refused one leaves the field alone, so both still
  // hold the values of the first call.
  Call(set, {0u, 0u, -1.0f, std::numeric_limits<float>::quiet_NaN()});
  EXPECT_EQ(float(axis.dead_zone), 0.2f) << "negative: not stored";
  EXPECT_EQ(float(axis.full_scale), 0.9f) << "NaN: not stored";
  // A byte control keeps its thresholds as bytes: 0.5 * 255 is 127.5, truncated to 127, and 1.0
  // gives 255.
  Call(set, {0u, 1u, 0.5f, 1.0f});
  EXPECT_EQ(byte.value.byte.low, 127);
  EXPECT_EQ(byte.value.byte.high, 255);
}

TEST_F(InputDeviceNativesTest, DevicesAndTheOverride) {
  const uint32_t d2 = NewDevice(2);
  // The values 4, 6 and 44 all differ, so an answer tells both which device was reached and which
  // field was read.
  At<input::InputDevice>(d2).spare0 = 4;
  At<input::InputDevice>(d2).additions = 6;
  const uint32_t d4 = NewDevice(4);
  At<input::InputDevice>(d4).spare0 = 44;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeInputDeviceByte4), {2u}), 4u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeInputDeviceByte6), {2u}), 6u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeInputDeviceByte4), {0x104u}), 44u) << "the index is a byte";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeInputDeviceByte4), {5u}), 0u) << "index 5";
  // The index asked for is recorded even though no device can be found for it.
  EXPECT_EQ(uint32_t(*g_last_requested_device), 5u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeInputDeviceByte4), {1u}), 0u) << "an empty slot";
  Call(TARN_GUEST_ADDRESS(NativeInputDeviceSetFlag), {2u, 1u});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeInputDeviceIsFlagged), {2u}), 1u);
  // Slots 0 and 1 are empty, so the search ends at slot 2, the first filled one.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeInputFirstDevice), {}), 2u);

  *g_player_index_override = 2;
  *g_player_override_active = 1;
  // An active override replaces whatever index was asked for, even 5 and 200, which name no
  // device. The recorded index is still the one asked for, not the override.
  for (uint32_t asked : {0u, 4u, 5u, 200u}) {
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeInputDeviceByte4), {asked}), 4u) << asked;
    EXPECT_EQ(uint32_t(*g_last_requested_device), asked & 0xFF);
  }
  *g_player_index_override = 0x84;  // negative as a signed byte: no override
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeInputDeviceByte4), {4u}), 44u);
  *g_player_index_override = 2;
  *g_player_override_active = 0;
  // The override index alone has no effect; the active flag has to be set too.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeInputDeviceByte4), {4u}), 44u);

  *input::g_input_manager = 0;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeInputDeviceByte4), {2u}), 0u) << "no table";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeInputFirstDevice), {}), kNoInputDevice);
  *input::g_input_manager = manager_;
  // With a manager but no devices the answer is the same as with no manager.
  At<input::InputManager>(manager_).devices[2] = 0;
  At<input::InputManager>(manager_).devices[4] = 0;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeInputFirstDevice), {}), kNoInputDevice);
}

TEST_F(InputDeviceNativesTest, ChannelsStartPauseResumeAndFade) {
  const uint32_t device = NewDevice(3);
  EXPECT_EQ(Start(3u, Constant(0.5f)), kNoChannel) << "a device without a mixer";
  const uint32_t mixer = AddMixer(device);
  // A live view of guest memory: the checks below see the mixer as each native call left it.
  const VibrationMixer& m = At<VibrationMixer>(mixer);
  EXPECT_EQ(Start(3u, 0u), kNoChannel) << "no resource";
  EXPECT_EQ(Start(5u, Constant(0.5f)), kNoChannel) << "index 5";
  // The effects lie in the mixer in the order they were started, so a is effects[0] and b is
  // effects[1]. The count of 2 below also shows that the three refused starts took no place.
  const int32_t a = Start(3u, Constant(0.5f));
  const int32_t b = Start(3u, Constant(0.5f));
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(m.count, 2);
  // Channel 255 stands for all channels of the device at once.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeDeviceChannelQuery), {3u, 255u, 0u}), 1u);
  Call(TARN_GUEST_ADDRESS(NativeDeviceChannelPause), {3u, uint32_t(a)});
  EXPECT_EQ(m.effects[0].state, uint32_t(VibrationState::kPaused));
  EXPECT_EQ(m.effects[1].state, uint32_t(VibrationState::kPlaying));
  // A step above 0 starts a fade and leaves the effect in the mixer. The step of 0 at the end of
  // the test removes the effects at once.
  Call(TARN_GUEST_ADDRESS(NativeDeviceChannelStep), {3u, uint32_t(b), 2.0f});  // fades b
  // Effect 0 is paused already, so this second pause must not lose the state that resume returns
  // it to.
  Call(TARN_GUEST_ADDRESS(NativeDeviceChannelPause), {3u, 255u});
  EXPECT_EQ(m.effects[1].state, uint32_t(VibrationState::kPausedFading));
  Call(TARN_GUEST_ADDRESS(NativeDeviceChannelResume), {3u, 255u});
  EXPECT_EQ(m.effects[0].state, uint32_t(VibrationState::kPlaying)) << "back to its state before the pause";
  EXPECT_EQ(m.effects[1].state, uint32_t(VibrationState::kFading));
  Call(TARN_GUEST_ADDRESS(NativeDeviceChannelSetScale), {3u, uint32_t(b), 0.25f});
  EXPECT_EQ(float(m.effects[0].gain), 1.0f);
  EXPECT_EQ(float(m.effects[1].gain), 0.25f);
  Call(TARN_GUEST_ADDRESS(NativeDeviceChannelSetScale), {3u, 255u, 0.75f});
  EXPECT_EQ(float(m.effects[0].gain), 0.75f);
  Call(TARN_GUEST_ADDRESS(NativeDeviceChannelStep), {3u, 255u, 0.0f});
  EXPECT_EQ(m.count, 0) << "every effect at once";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeDeviceChannelQuery), {3u, 255u, 0u}), 0u);
}

TEST_F(InputDeviceNativesTest, AChannelCountPastEightStopsAtEight) {
  const uint32_t mixer = AddMixer(NewDevice(0));
  VibrationMixer& m = At<VibrationMixer>(mixer);
  for (int k = 0; k < 8; ++k) Start(0u, Constant(0.5f));
  for (auto& e : m.effects) e.state = uint32_t(VibrationState::kPaused);
  // The mixer holds eight effects. A loop that ran to this count would go on into the fields
  // behind them, such as the free ids.
  m.count = 9;
  // Copied after the starts, so a difference at the end can only come from the two calls that
  // follow.
  const std::array<uint8_t, 8> ids = std::to_array(m.free_ids);
  Call(TARN_GUEST_ADDRESS(NativeDeviceChannelResume), {0u, 255u});
  Call(TARN_GUEST_ADDRESS(NativeDeviceChannelSetScale), {0u, 255u, 0.5f});
  for (const auto& e : m.effects) {
    EXPECT_EQ(e.state, uint32_t(VibrationState::kPlaying));
    EXPECT_EQ(float(e.gain), 0.5f);
  }
  EXPECT_EQ(std::to_array(m.free_ids), ids) << "the fields after the eighth effect are untouched";
}

}  // namespace
}  // namespace tarn::natives
