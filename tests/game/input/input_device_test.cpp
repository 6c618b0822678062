// Input devices and controls driven directly: axis and byte-control normalisation with the events
// they post, posting rules, adding and removing controls, change timers, the mixer's attachment and
// the destructors.
#include "game/input/input_device.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/input/input_manager.h"
#include "game/math/aabb.h"
#include "tests/game/input/input_test_support.h"

namespace tarn::input {
namespace {

using test::SentLevels;

// Each test has a manager and one device in slot 2, which is why 2 is the slot in the expected
// event words. No driver takes part: tests build the controls, add them and feed them values
// directly.
class InputDeviceTest : public test::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    manager_ = NewManager();
    device_ = NewDevice(2);
  }
  // The events of the queue since the last call, which empties it as the frame start does.
  std::vector<uint32_t> Drain(uint8_t queue) {
    std::vector<uint32_t> events;
    for (uint32_t i = 0; i < InputQueueCount(manager_, queue); ++i) {
      events.push_back(InputQueueGet(manager_, uint8_t(i), queue));
    }
    // Queue ids start at kRawQueue while the array starts at 0, hence the subtraction. The
    // remaining queues keep their words.
    Manager(manager_).queues[queue - kRawQueue].count = 0;
    return events;
  }
  uint32_t manager_ = 0, device_ = 0;
};

TEST_F(InputDeviceTest, AnAxisAppliesItsDeadZoneAndFullScale) {
  const uint32_t axis = NewControl(InputControlKind::kAxis);
  // Adding gives the control its owner and enables it, without which the updates below would post
  // nothing.
  InputDeviceAddControl(device_, axis);
  Control(axis).dead_zone = 0.1f;
  Control(axis).full_scale = 0.9f;
  Control(axis).since_change = 3.0f;
  const uint32_t changed = InputEventWord::Make(kInputEventChanged, 2, 0).word;
  // The crossing flag is expected when the sign flips between two nonzero values, as from 0.5 to
  // −0.5. Going to or from zero is a plain change.
  const uint32_t crossed = InputEventWord::Make(kInputEventChanged | kInputEventCrossedZero, 2, 0).word;
  // The steps depend on their order, since each starts from the value stored by the one before.
  // With a dead zone of 0.1 and full scale at 0.9, input 0.5 gives 0.4 / 0.8 = 0.5, and 1.5 gives
  // 1.75, which is cut to 1.
  struct Step {
    float input, stored;
    bool negative_zero;
    std::vector<uint32_t> events;
  } steps[] = {
      {0.5f, 0.5f, false, {changed}},
      {0.05f, 0.0f, false, {changed}},  // inside the dead zone
      {0.5f, 0.5f, false, {changed}},
      {-0.5f, -0.5f, false, {crossed}},
      {1.5f, 1.0f, false, {crossed}},
      {1.2f, 1.0f, false, {}},  // unchanged
      {0.0f, -0.0f, true, {changed}},
      {-0.0f, -0.0f, true, {}},
      {0.0f, -0.0f, true, {}},  // a zero input stores −0.0, equal to the stored zero
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.input);
    const float timer_before = Control(axis).since_change;
    InputAxisUpdate(axis, s.input);
    const float stored = Control(axis).value.axis;
    EXPECT_NEAR(stored, s.stored, 1e-6f);
    // −0.0 and 0.0 compare equal, so the sign bit needs its own check.
    EXPECT_EQ(std::signbit(stored), s.negative_zero || s.stored < 0);
    EXPECT_EQ(Drain(kAxisQueue), s.events);
    // The timer restarts exactly when an event is posted. Otherwise the update leaves it alone,
    // since InputDeviceStepTimers is what advances it.
    EXPECT_EQ(Control(axis).since_change, s.events.empty() ? timer_before : 0.0f);
    Control(axis).since_change = 1.0f;
  }
}

TEST_F(InputDeviceTest, AnAxisWhoseFullScaleIsItsDeadZoneReadsZero) {
  const uint32_t axis = NewControl(InputControlKind::kAxis);
  InputDeviceAddControl(device_, axis);
  Control(axis).dead_zone = 0.2f;
  // Rescaling between dead zone and full scale would divide by 0.2 − 0.2 = 0, so inputs below,
  // above and on the negative side all have to give zero.
  Control(axis).full_scale = 0.2f;
  for (float input : {0.1f, 0.5f, -1.0f}) {
    InputAxisUpdate(axis, input);
    EXPECT_EQ(Control(axis).value.axis, 0.0f) << input;
  }
}

TEST_F(InputDeviceTest, AByteControlIsRescaledOverItsRange) {
  const uint32_t trigger = NewControl(InputControlKind::kByte);
  InputDeviceAddControl(device_, trigger);
  // The range 30 to 225 is stretched over 0 to 255: raw 128 gives 98 × 255 / 195, about 128.2,
  // stored as 128, and raw 31 gives about 1.3, stored as 1.
  Control(trigger).value.byte.low = 30;
  Control(trigger).value.byte.high = 225;
  struct Case {
    uint8_t raw, stored;
    bool posts;
  } cases[] = {
      {128, 128, true}, {225, 255, true}, {255, 255, false}, {0, 0, true}, {30, 0, false}, {31, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.raw));
    Control(trigger).since_change = 2.0f;
    InputByteControlUpdate(trigger, c.raw);
    EXPECT_EQ(Control(trigger).value.byte.value, c.stored);
    // What counts is the stored value, not the raw one: 255 after 225 is still 255 and 30 after 0
    // is still 0, so neither posts an event or restarts the timer.
    EXPECT_EQ(Drain(kButtonQueue).size(), c.posts ? 1u : 0u);
    EXPECT_EQ(Control(trigger).since_change, c.posts ? 0.0f : 2.0f);
  }
  // An empty range gives 0.
  Control(trigger).value.byte.low = 100;
  Control(trigger).value.byte.high = 100;
  // Raw 200 lies above the range and still has to give 0, not 255.
  InputByteControlUpdate(trigger, 200);
  EXPECT_EQ(Control(trigger).value.byte.value, 0);
}

TEST_F(InputDeviceTest, PostingNeedsAnEnabledControlOnAnEnabledDevice) {
  const uint32_t button = NewControl(InputControlKind::kButton);
  InputDeviceAddControl(device_, button);
  InputControlPost(button, kInputEventChanged);
  EXPECT_EQ(Drain(kButtonQueue), std::vector{InputEventWord::Make(kInputEventChanged, 2, 0).word});
  Control(button).flags = 0;
  InputControlPost(button, kInputEventChanged);
  EXPECT_TRUE(Drain(kButtonQueue).empty());
  // The control is enabled again first, so that the device's own flag is all that stops the next
  // post.
  Control(button).flags = kInputEnabled;
  Device(device_).enabled = 0;
  InputControlPost(button, kInputEventChanged);
  EXPECT_TRUE(Drain(kButtonQueue).empty());
  // A device in no slot posts slot 99: only raw events get through.
  Device(device_).enabled = kInputEnabled;
  // The device stays alive and enabled; it only loses its entry in the manager, which decides the
  // slot number of its events.
  Manager(manager_).devices[2] = 0;
  InputControlPost(button, kInputEventChanged);
  EXPECT_TRUE(Drain(kButtonQueue).empty());
  // InputControlPost takes the flags unshifted, so the raw bit is moved down here and comes back
  // in its place in the queued word.
  InputControlPost(button, InputEventWord::kRaw >> InputEventWord::kFlagsShift);
  EXPECT_EQ(Drain(kRawQueue), std::vector{InputEventWord::kRaw | uint32_t(kNoDeviceSlot) << 8});
  // A control on no device posts nothing.
  const uint32_t loose = NewControl(InputControlKind::kButton);
  // Enabled by hand, so that the missing owner is the only reason why nothing is posted.
  Control(loose).flags = kInputEnabled;
  InputControlPost(loose, InputEventWord::kRaw >> InputEventWord::kFlagsShift);
  EXPECT_TRUE(Drain(kRawQueue).empty());
}

TEST_F(InputDeviceTest, ControlsAreNumberedByAdditionAndRemovedInPlace) {
  uint32_t controls[4];
  // Each control gets the count before its addition as its id, so the four become 0 to 3.
  for (uint32_t& c : controls) {
    c = NewControl(InputControlKind::kButton);
    InputDeviceAddControl(device_, c);
  }
  EXPECT_EQ(Control(controls[3]).id, 3);
  EXPECT_EQ(Control(controls[3]).owner, device_);
  EXPECT_EQ(Control(controls[3]).flags & kInputEnabled, kInputEnabled);
  EXPECT_EQ(Device(device_).additions, 4);
  // Removal goes by position. After position 3 is taken three controls remain, so asking for 3
  // again returns 0, and taking position 0 moves the two behind it down one place.
  EXPECT_EQ(InputDeviceRemoveControl(device_, 3), controls[3]);
  EXPECT_EQ(InputDeviceRemoveControl(device_, 3), 0u) << "past the count";
  EXPECT_EQ(InputDeviceRemoveControl(device_, 0), controls[0]);
  const InputDevice& d = Device(device_);
  ASSERT_EQ(d.controls.count, 2);
  EXPECT_EQ(At<orvix::be<uint32_t>>(d.controls.data), controls[1]);
  EXPECT_EQ(At<orvix::be<uint32_t>>(d.controls.data + 4), controls[2]);
  EXPECT_EQ(Control(controls[0]).owner, device_) << "a removed control keeps its owner and id";
  EXPECT_EQ(Control(controls[2]).id, 2) << "ids are not renumbered";
  // The search goes by id: control 2 now sits at position 1 and is still found under 2.
  EXPECT_EQ(InputDeviceFindControl(device_, 2), controls[2]);
  EXPECT_EQ(InputDeviceFindControl(device_, 0), 0u);
  const uint32_t added = NewControl(InputControlKind::kButton);
  InputDeviceAddControl(device_, added);
  EXPECT_EQ(Control(added).id, 2) << "the id is the count, so it repeats";
  // Additions counts each control ever added and does not drop on removal: four before and one
  // now.
  EXPECT_EQ(Device(device_).additions, 5);
}

TEST_F(InputDeviceTest, TimersSaturateAndTheMixerSteps) {
  const uint32_t a = NewControl(InputControlKind::kButton);
  const uint32_t b = NewControl(InputControlKind::kButton);
  InputDeviceAddControl(device_, a);
  InputDeviceAddControl(device_, b);
  // This timer starts at its limit and has to stay there, while the first one advances.
  Control(b).since_change = math::kAabbEmptyExtent;
  InputDeviceStepTimers(device_, 0.25f);
  EXPECT_EQ(Control(a).since_change, 0.25f);
  EXPECT_EQ(Control(b).since_change, math::kAabbEmptyExtent);
  // The sum stays below the float maximum of about 3.4e38, so the limit has to come from a
  // comparison and not from overflow.
  InputDeviceStepTimers(device_, 3.0e38f);
  EXPECT_EQ(Control(a).since_change, math::kAabbEmptyExtent);
  EXPECT_TRUE(SentLevels().empty()) << "no mixer yet";

  const uint32_t mixer = NewMixer();
  InputDeviceAttachMixer(device_, mixer);
  EXPECT_EQ(Device(device_).mixer, mixer);
  EXPECT_EQ(Mixer(mixer).owner, device_);
  VibrationMixerPlay(mixer, kMotorA, NewConstantResource(0.5f), 0, 1.0f);
  // Stepping the timers also updates the attached mixer, which sends 0.5 for motor A and 0 for the
  // motor that has no effect.
  InputDeviceStepTimers(device_, 0.5f);
  ASSERT_EQ(SentLevels().size(), 1u);
  EXPECT_EQ(SentLevels()[0], std::pair(0.5f, 0.0f));
  // Detaching returns the mixer and clears the device's link to it, so a second call has nothing
  // to return.
  EXPECT_EQ(InputDeviceDetachMixer(device_), mixer);
  EXPECT_EQ(Device(device_).mixer, 0u);
  EXPECT_EQ(Mixer(mixer).owner, device_) << "detaching leaves the mixer's reference";
  EXPECT_EQ(InputDeviceDetachMixer(device_), 0u);
}

TEST_F(InputDeviceTest, DeletionDeletesTheControlsAndTheMixer) {
  uint32_t controls[3];
  for (uint32_t& c : controls) {
    c = NewControl(InputControlKind::kAxis);
    InputDeviceAddControl(device_, c);
  }
  const uint32_t mixer = NewMixer();
  InputDeviceAttachMixer(device_, mixer);
  const uint32_t resource = NewConstantResource(1.0f);
  // Playing takes a second reference on the resource, so a count of 1 after the deletion means
  // that the mixer released its own.
  VibrationMixerPlay(mixer, kMotorA, resource, 1, 1.0f);
  // Saved beforehand because the deletion clears this field, and the address is needed to check
  // that the array was freed.
  const uint32_t array = Device(device_).controls.data;
  // With 0 the device is emptied but its memory stays, so its fields can still be read; with 1 the
  // block is freed too. The second call also shows that an emptied device can be deleted again.
  EXPECT_EQ(InputDeviceDelete(device_, 0), device_);
  const InputDevice& d = Device(device_);
  EXPECT_EQ(d.class_table, g_input_device_base_table.address());
  EXPECT_EQ(d.enabled, 0);
  EXPECT_EQ(d.controls.data | d.controls.count | d.controls.capacity | d.mixer, 0u);
  for (uint32_t c : controls) EXPECT_FALSE(InUse(c));
  EXPECT_FALSE(InUse(array));
  EXPECT_FALSE(InUse(mixer));
  EXPECT_EQ(References(resource), 1) << "the mixer gave its reference back";
  EXPECT_TRUE(InUse(device_));
  EXPECT_EQ(InputDeviceDelete(device_, 1), device_);
  EXPECT_FALSE(InUse(device_));
}

TEST_F(InputDeviceTest, ControlDeletionAndTheEmptyBase) {
  const uint32_t control = NewControl(InputControlKind::kButton);
  InputDeviceAddControl(device_, control);
  // The placeholder address makes sure that the base table seen afterwards was written by the
  // deletion.
  Control(control).class_table = 0x1234;
  EXPECT_EQ(InputControlDelete(control, 0), control);
  EXPECT_EQ(Control(control).class_table, g_input_control_base_table.address());
  EXPECT_EQ(Control(control).flags | Control(control).owner, 0u);
  EXPECT_TRUE(InUse(control));
  InputControlDelete(control, 1);
  EXPECT_FALSE(InUse(control));

  // The record starts as zeros, so the table address found in its first word comes from
  // EmptyBaseDelete.
  const uint32_t record = Zeroed(8);
  EXPECT_EQ(EmptyBaseDelete(record, 0), record);
  EXPECT_EQ(At<orvix::be<uint32_t>>(record), g_empty_base_table.address());
  EmptyBaseDelete(record, 1);
  EXPECT_FALSE(InUse(record));
}

}  // namespace
}  // namespace tarn::input
