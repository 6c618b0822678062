/*
 * Runs the gamepad manager against a fake or scripted input driver and checks the devices,
 * controls, events and motor speeds that come out. A test changes a pad, then Update calls the
 * manager through its class table, which creates, refreshes or deletes the devices in its slots.
 * Events pile up in three queues until ClearQueues, and vibration goes the other way, from a
 * device's mixer to the speeds recorded by the pad. The input system is attached to the kernel
 * before the manager is built and detached after the manager is destroyed.
 */
#include "game/input/gamepad_devices.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "autopilot.h"
#include "bridge/guest_invoke.h"
#include "game/input/input_device.h"
#include "game/input/input_manager.h"
#include "orvix/input/input_system.h"
#include "orvix/kernel/kernel_state.h"
#include "tests/game/input/input_test_support.h"

namespace tarn::input::test {
namespace {

using orvix::input::DeviceInfo;
using orvix::input::X_INPUT_CAPABILITIES;
using orvix::input::X_INPUT_KEYSTROKE;
using orvix::input::X_INPUT_STATE;
using orvix::input::X_INPUT_VIBRATION;

// Four pads, one per user, that a test plugs in, presses and reads the motors of.
class TestPads final : public orvix::input::InputDriver {
 public:
  // Driver ids run from 0x100 to 0x103, apart from user indexes 0 to 3, so a user index passed as
  // an id finds no pad.
  static constexpr uint32_t kFirstId = 0x100;
  struct Pad {
    bool connected = false;
    uint16_t buttons = 0;
    uint8_t triggers[2] = {};
    int16_t sticks[4] = {};
    // Left and right speeds in the order they were sent, one entry per call, so tests clear the
    // list before they count.
    std::vector<std::pair<uint16_t, uint16_t>> motors;
  };
  std::array<Pad, 4> pads;

  uint32_t Setup() override { return orvix::input::kResultSuccess; }
  // Lists four pads whether or not they are plugged in; a pulled pad shows only in the results of
  // the calls made on its id.
  void EnumerateDevices(std::vector<DeviceInfo>& devices) override {
    for (uint32_t i = 0; i < 4; ++i) {
      DeviceInfo info;
      info.id = kFirstId + i;
      info.user_index = i;
      info.without_focus = true;
      devices.push_back(info);
    }
  }
  Pad* PadOf(uint32_t id) {
    // A pulled pad and an unknown id both give null, which callers turn into the not-connected
    // result. The range check comes first because it guards the index into pads.
    if (id < kFirstId || id >= kFirstId + 4 || !pads[id - kFirstId].connected) return nullptr;
    return &pads[id - kFirstId];
  }
  uint32_t GetDeviceState(uint32_t id, X_INPUT_STATE* state) override {
    Pad* pad = PadOf(id);
    if (!pad) return orvix::input::kResultDeviceNotConnected;
    // The packet number stays at 1 whatever the pad does, so these tests pass only if a change of
    // buttons is noticed without it.
    state->packet_number = 1;
    state->gamepad.buttons = pad->buttons;
    state->gamepad.left_trigger = pad->triggers[0];
    state->gamepad.right_trigger = pad->triggers[1];
    state->gamepad.thumb_lx = pad->sticks[0];
    state->gamepad.thumb_ly = pad->sticks[1];
    state->gamepad.thumb_rx = pad->sticks[2];
    state->gamepad.thumb_ry = pad->sticks[3];
    return orvix::input::kResultSuccess;
  }
  uint32_t GetDeviceCapabilities(uint32_t id, uint32_t, X_INPUT_CAPABILITIES* capabilities) override {
    if (!PadOf(id)) return orvix::input::kResultDeviceNotConnected;
    *capabilities = {};
    capabilities->type = orvix::input::kDeviceTypeGamepad;
    return orvix::input::kResultSuccess;
  }
  uint32_t SetDeviceVibration(uint32_t id, X_INPUT_VIBRATION* vibration) override {
    Pad* pad = PadOf(id);
    if (!pad) return orvix::input::kResultDeviceNotConnected;
    pad->motors.emplace_back(vibration->left_motor_speed, vibration->right_motor_speed);
    return orvix::input::kResultSuccess;
  }
  uint32_t GetDeviceKeystroke(uint32_t, uint32_t, X_INPUT_KEYSTROKE*) override { return orvix::input::kResultEmpty; }
};

class GamepadDevicesTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    GamepadClassTablesStaticInit();
    input_ = std::make_unique<orvix::input::InputSystem>();
    // The kernel gets a plain pointer while the fixture owns the object, so TearDown clears the
    // pointer before it resets input_.
    kernel_->set_input_system(input_.get());
    manager_ = NewManager();
    // The gamepad table replaces the one the manager came with, so that the call through slot 2 in
    // Update reaches the gamepad version. GamepadClassTablesStaticInit has to run before this
    // table is used.
    Manager(manager_).class_table = g_gamepad_manager_table.address();
  }
  void TearDown() override {
    // The manager goes first, while the input system and the guest heap behind its devices still
    // exist.
    if (*g_input_manager != 0) GamepadManagerDestroy(*g_input_manager, 1);
    kernel_->set_input_system(nullptr);
    input_.reset();
    InputTest::TearDown();
  }

  TestPads& UsePads() {
    auto pads = std::make_unique<TestPads>();
    // Moving the unique_ptr does not move the object, so this pointer stays good until TearDown
    // resets the input system.
    TestPads* raw = pads.get();
    input_->AddDriver(std::move(pads));
    return *raw;
  }
  // The frame-start job's call: the manager's slot 2 with the frame time.
  void Update(float dt = 1.0f / 60) {
    bridge::GuestInvoke(ClassSlotTarget(manager_, kManagerSlotUpdate), manager_, dt);
  }
  // Every event word of the three queues.
  std::vector<uint32_t> Events() {
    std::vector<uint32_t> out;
    // The words come out grouped by queue, so their order here does not tell which was posted
    // first.
    for (uint8_t q = kRawQueue; q <= kAxisQueue; ++q) {
      for (uint32_t i = 0; i < InputQueueCount(manager_, q); ++i) out.push_back(InputQueueGet(manager_, uint8_t(i), q));
    }
    return out;
  }
  // Compares whole words, so the event, the slot and the control id all have to match.
  size_t CountEvents(uint32_t word) {
    size_t n = 0;
    for (const uint32_t e : Events()) n += e == word;
    return n;
  }
  void ClearQueues() {
    // Sets the counts to 0 and leaves the arrays' storage allocated.
    for (core::ByteArray& q : Manager(manager_).queues) q.count = 0;
  }
  uint32_t UsedBytes() {
    // The summary is written into a heap record that is allocated first and may be part of the
    // figure. Each reading carries the same extra, so it cancels when two are compared.
    const uint32_t record = Zeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(record);
    const uint32_t used = At<core::HeapSummaryRecord>(record).used_bytes;
    core::HeapFreeLocked(record);
    return used;
  }

  std::unique_ptr<orvix::input::InputSystem> input_;
  uint32_t manager_ = 0;
};

TEST_F(GamepadDevicesTest, APluggedPadFillsItsSlotAndPullingItFreesTheDevice) {
  TestPads& pads = UsePads();
  // One update without pads comes before the measurement, so what the manager allocates on its
  // first run belongs to the baseline.
  Update();
  const uint32_t before = UsedBytes();
  pads.pads[2].connected = true;
  Update();
  const uint32_t device = Manager(manager_).devices[2];
  ASSERT_NE(device, 0u);
  EXPECT_EQ(Manager(manager_).devices[0], 0u);
  // An event word has the event from bit 16, the slot from bit 8 and the control id in the low
  // byte, so slot 2 adds 0x200.
  EXPECT_EQ(CountEvents(uint32_t(kDeviceEventConnected) << 16 | 2 << 8), 1u);
  EXPECT_EQ(Device(device).controls.count, kGamepadControlCount);
  EXPECT_NE(Device(device).mixer, 0u);
  EXPECT_EQ(Mixer(Device(device).mixer).controller_index, 2u);
  Update();
  EXPECT_EQ(CountEvents(uint32_t(kDeviceEventConnected) << 16 | 2 << 8), 1u) << "posted once";
  pads.pads[2].connected = false;
  Update();
  EXPECT_EQ(Manager(manager_).devices[2], 0u);
  EXPECT_EQ(CountEvents(uint32_t(kDeviceEventDisconnected) << 16 | 2 << 8), 1u);
  ClearQueues();
  EXPECT_EQ(UsedBytes(), before) << "device, controls and feedback are freed";
}

TEST_F(GamepadDevicesTest, ControlsFollowTheTableOfKinds) {
  TestPads& pads = UsePads();
  pads.pads[0].connected = true;
  Update();
  const uint32_t device = Manager(manager_).devices[0];
  ASSERT_NE(device, 0u);
  for (uint8_t i = 0; i < kGamepadControlCount; ++i) {
    const uint32_t control = GamepadDeviceGetControl(device, i);
    ASSERT_NE(control, 0u) << int(i);
    const auto kind = InputControlKind(Control(control).kind);
    // Ids 12 and 13 hold the triggers as bytes, ids from 16 up hold the sticks as axes, and the
    // rest are buttons, including 14 and 15 in between.
    const auto expected = i == 12 || i == 13 ? InputControlKind::kByte
                          : i >= 16          ? InputControlKind::kAxis
                                             : InputControlKind::kButton;
    EXPECT_EQ(kind, expected) << int(i);
    EXPECT_EQ(Control(control).id, i);
    EXPECT_EQ(Control(control).owner, device);
  }
  EXPECT_EQ(GamepadDeviceGetControl(device, kGamepadControlCount), 0u);
  // Through the class table the index is the register's low byte.
  const uint32_t lookup = ClassSlotTarget(device, kDeviceSlotFindControl);
  // The low byte of 0x103 is 3, so control 3 is found and the higher bits are ignored. The low
  // byte of 0x114 is 20, for which there is no control.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(lookup, device, 0x103u), GamepadDeviceGetControl(device, 3));
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(lookup, device, 0x114u), 0u);
}

TEST_F(GamepadDevicesTest, AHeldButtonPostsOnePressAndOneRelease) {
  TestPads& pads = UsePads();
  pads.pads[1].connected = true;
  Update();
  const uint32_t device = Manager(manager_).devices[1];
  ASSERT_NE(device, 0u);
  // Button changes are posted only for an enabled device, so it is enabled by hand. The queues are
  // then cleared of what plugging in posted.
  Device(device).enabled = kInputEnabled;
  ClearQueues();
  // Control 8 in slot 1 gives 0x108 in the low half. Press and release post the same word, and the
  // control's value tells them apart.
  const uint32_t a_changed = uint32_t(kInputEventChanged) << 16 | 1 << 8 | 8;
  pads.pads[1].buttons = orvix::input::kButtonA;
  // Four frames with the button down may add one event only, since posting follows a change of
  // value and not the held state.
  for (int frame = 0; frame < 4; ++frame) Update();
  EXPECT_EQ(CountEvents(a_changed), 1u);
  EXPECT_EQ(Control(GamepadDeviceGetControl(device, 8)).value.byte.value, 1);
  pads.pads[1].buttons = 0;
  Update();
  Update();
  EXPECT_EQ(CountEvents(a_changed), 2u);
  EXPECT_EQ(Control(GamepadDeviceGetControl(device, 8)).value.byte.value, 0);
}

TEST_F(GamepadDevicesTest, TriggersAndSticksReachTheirControls) {
  TestPads& pads = UsePads();
  pads.pads[0].connected = true;
  pads.pads[0].triggers[0] = 255;
  pads.pads[0].triggers[1] = 0;
  pads.pads[0].sticks[0] = 32767;
  pads.pads[0].sticks[1] = -32768;
  pads.pads[0].buttons = orvix::input::kButtonRightShoulder;
  Update();
  const uint32_t device = Manager(manager_).devices[0];
  ASSERT_NE(device, 0u);
  EXPECT_EQ(Control(GamepadDeviceGetControl(device, 12)).value.byte.value, 255);
  EXPECT_EQ(Control(GamepadDeviceGetControl(device, 13)).value.byte.value, 0);
  // The tolerance leaves room for a division by 32768, which puts 32767 about 0.00003 short of 1,
  // while −32768 has to give −1 to within float rounding.
  EXPECT_NEAR(float(Control(GamepadDeviceGetControl(device, 16)).value.axis), 1.0f, 1e-4f);
  EXPECT_FLOAT_EQ(float(Control(GamepadDeviceGetControl(device, 17)).value.axis), -1.0f);
  EXPECT_EQ(Control(GamepadDeviceGetControl(device, 15)).value.byte.value, 1);
  EXPECT_EQ(Control(GamepadDeviceGetControl(device, 14)).value.byte.value, 0);
}

TEST_F(GamepadDevicesTest, VibrationScalesByTheMaximaAndSaturates) {
  TestPads& pads = UsePads();
  pads.pads[3].connected = true;
  Update();
  const uint32_t device = Manager(manager_).devices[3];
  ASSERT_NE(device, 0u);
  const uint32_t feedback = Device(device).mixer;
  struct Case {
    float left, right;
    uint16_t left_speed, right_speed;
  };
  // Speeds are the level times 65535 without the fraction: 0.5 gives 32767.5 and is sent as 32767,
  // 0.25 gives 16383.75 and is sent as 16383. Levels above 1 stop at 65535, and negative levels
  // and NaN send 0.
  const Case cases[] = {
      {1.0f, 0.5f, 65535, 32767},
      {0.0f, 0.25f, 0, 16383},
      {1.5f, -0.5f, 65535, 0},
      {1e30f, std::nanf(""), 65535, 0},
  };
  for (const Case& c : cases) {
    pads.pads[3].motors.clear();
    GamepadFeedbackSetVibration(feedback, c.left, c.right);
    ASSERT_EQ(pads.pads[3].motors.size(), 1u);
    EXPECT_EQ(pads.pads[3].motors[0].first, c.left_speed) << c.left;
    EXPECT_EQ(pads.pads[3].motors[0].second, c.right_speed) << c.right;
  }
  // The mixer's own update sends its levels through the same output.
  pads.pads[3].motors.clear();
  // A constant 0.5 on both motors has to arrive as the same 32767 as in the direct call, in a
  // single send.
  VibrationMixerPlay(feedback, kMotorBoth, NewConstantResource(0.5f), 1, 10.0f);
  VibrationMixerUpdate(feedback, 0.1f);
  ASSERT_EQ(pads.pads[3].motors.size(), 1u);
  EXPECT_EQ(pads.pads[3].motors[0], (std::pair<uint16_t, uint16_t>{32767, 32767}));
}

TEST_F(GamepadDevicesTest, TheFeedbackConstructorLeavesAnEmptyMixer) {
  const uint32_t record = Zeroed(sizeof(VibrationMixer));
  // The fill makes a field that the constructor does not set read as 0xAB bytes, where a zeroed
  // record would hide it.
  orvix::console::GuestMemset(record, 0xAB, sizeof(VibrationMixer));
  GamepadFeedbackInit(record);
  const VibrationMixer& m = Mixer(record);
  EXPECT_EQ(m.class_table, g_gamepad_feedback_table.address());
  EXPECT_EQ(m.count, 0);
  EXPECT_EQ(m.owner, 0u);
  // The free ids form a stack, and free_top is the index of its last entry, not a count. A full
  // stack means that no effect is playing.
  EXPECT_EQ(m.free_top, kVibrationEffectLimit - 1);
  for (uint8_t i = 0; i < kVibrationEffectLimit; ++i) EXPECT_EQ(m.free_ids[i], i);
  EXPECT_EQ(m.effects[0].resource, 0u);
  EXPECT_EQ(m.right_motor_max, 0);
  EXPECT_EQ(m.controller_index, 0u);
}

TEST_F(GamepadDevicesTest, TheAutopilotScriptDrivesThePadOfItsPlayer) {
  std::istringstream script("0 P2 B hold 10\n");
  auto events = autopilot::ParseScript(script);
  ASSERT_TRUE(events.has_value());
  input_->SetDeviceAssignment(autopilot::CreatePlayerSlots());
  // The clock stands still at 1,000,000, so the script stays at one moment inside the hold however
  // many updates run.
  input_->AddDriver(std::make_unique<autopilot::AutopilotDriver>(*events, [] { return uint64_t(1'000'000); }));
  Update();
  const uint32_t device = Manager(manager_).devices[1];
  ASSERT_NE(device, 0u) << "player 2 is port 1";
  Update();
  EXPECT_EQ(Control(GamepadDeviceGetControl(device, 9)).value.byte.value, 1) << "B is held";
}

}  // namespace
}  // namespace tarn::input::test
