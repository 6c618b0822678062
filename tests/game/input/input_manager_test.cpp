// The input manager: its queues at their limits, raw and urgent events, dropped events, queue
// reads, the control queries, the idle check and destruction.
#include "game/input/input_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/input/input_device.h"
#include "tests/game/input/input_test_support.h"

namespace tarn::input {
namespace {

// Builds the word a test posts and later expects back from a queue read. The flags double as a
// serial number in the queue tests, so each event can be told from its neighbours, while bits adds
// markers such as kUrgent or kRaw on top.
uint32_t Word(uint16_t flags, uint8_t slot, uint8_t id, uint32_t bits = 0) {
  return InputEventWord::Make(flags, slot, id).word | bits;
}

class InputManagerTest : public test::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // The order matters: the base SetUp prepares the heap and the class tables, and NewDevice(0)
    // writes into the global manager's slot 0, so the manager has to exist before the device.
    manager_ = NewManager();
    device_ = NewDevice(0);
    button_ = NewControl(InputControlKind::kButton);
    axis_ = NewControl(InputControlKind::kAxis);
    InputDeviceAddControl(device_, button_);  // id 0
    InputDeviceAddControl(device_, axis_);    // id 1
  }
  void Post(uint32_t word) { InputManagerPostEvent(manager_, word); }
  uint32_t Count(uint8_t queue) { return InputQueueCount(manager_, queue); }
  uint32_t Get(uint8_t index, uint8_t queue) { return InputQueueGet(manager_, index, queue); }
  // Packs the three counts into one number, so that a single comparison also shows that the other
  // two queues stayed empty. One raw event gives 0x010000, one button event 0x000100 and one axis
  // event 0x000001.
  uint32_t Counts() { return Count(kRawQueue) << 16 | Count(kButtonQueue) << 8 | Count(kAxisQueue); }

  uint32_t manager_ = 0, device_ = 0, button_ = 0, axis_ = 0;
};

TEST_F(InputManagerTest, AFreshManagerHasThreeEmptyQueuesOf64) {
  const InputManager& m = Manager(manager_);
  EXPECT_EQ(m.class_table, g_input_manager_base_table.address());
  for (const core::ByteArray& q : m.queues) {
    EXPECT_NE(q.data, 0u);
    EXPECT_EQ(q.capacity, kInputQueueCapacity);
    EXPECT_EQ(q.count, 0);
  }
  EXPECT_EQ(m.last_activity, kInputActivityUnset);
  EXPECT_EQ(m.idle, 0);
}

TEST_F(InputManagerTest, ButtonQueueHoldsAtItsLimitAndUrgentEventsTakeTheFront) {
  // Slot 0 and id 0 name the button, so these 64 events fill its queue exactly, with flags 0 to 63
  // in posting order.
  for (uint32_t i = 0; i < 64; ++i) Post(Word(uint16_t(i), 0, 0));
  EXPECT_EQ(Count(kButtonQueue), 64u);
  Post(Word(999, 0, 0));
  EXPECT_EQ(Count(kButtonQueue), 64u) << "a 65th ordinary event is dropped";
  // The last entry still carries flags 63, so the refused event did not overwrite it.
  EXPECT_EQ(Get(63, kButtonQueue), Word(63, 0, 0));
  const uint32_t urgent = Word(1000, 0, 0, InputEventWord::kUrgent);
  Post(urgent);
  EXPECT_EQ(Count(kButtonQueue), 64u);
  EXPECT_EQ(Get(0, kButtonQueue), urgent);
  // The urgent event shifts the others back by one: flags 0 moves from index 0 to 1, flags 62 from
  // 62 to 63, and flags 63 falls off the end.
  EXPECT_EQ(Get(1, kButtonQueue), Word(0, 0, 0));
  EXPECT_EQ(Get(63, kButtonQueue), Word(62, 0, 0)) << "the last event made room";
  // Unlike the raw queue, the button queue does not grow for an event that finds it full, not even
  // for an urgent one.
  EXPECT_EQ(Manager(manager_).queues[1].capacity, kInputQueueCapacity);
}

TEST_F(InputManagerTest, RawEventsGrowTheirQueueUpToItsCountAndNeverWrap) {
  Post(Word(1, kNoDeviceSlot, 7, InputEventWord::kRaw));
  EXPECT_EQ(Counts(), 1u << 16) << "a raw event needs no device";
  Post(Word(2, 0, 0, InputEventWord::kRaw | InputEventWord::kUrgent));
  EXPECT_EQ(Get(0, kRawQueue), Word(2, 0, 0, InputEventWord::kRaw | InputEventWord::kUrgent));
  // Two events are already queued, so these 253 bring the count to 255. The urgent one went in
  // front, which leaves the flags in the order 2, 1, 3, 4 and so on up to 255 at index 254.
  for (uint32_t i = 2; i < 255; ++i) Post(Word(uint16_t(i + 1), 0, 0, InputEventWord::kRaw));
  const core::ByteArray& raw = Manager(manager_).queues[0];
  EXPECT_EQ(raw.count, 255);
  EXPECT_EQ(raw.capacity, 255) << "64 doubles to 128, then stops at 255";
  EXPECT_EQ(Get(254, kRawQueue), Word(255, 0, 0, InputEventWord::kRaw));
  // The address is taken once the queue has reached its final capacity, because growing may move
  // the buffer.
  const uint32_t data = raw.data;
  // The buffer holds 255 words of 4 bytes, so offset 1020 is the first word behind it. Its value
  // is saved to show that inserting at the front of a full queue does not push the last entry out
  // there.
  const uint32_t after = At<orvix::be<uint32_t>>(data + 4 * 255);
  Post(Word(500, 0, 0, InputEventWord::kRaw));
  EXPECT_EQ(raw.count, 255) << "a full raw queue drops ordinary events";
  const uint32_t urgent = Word(501, 0, 0, InputEventWord::kRaw | InputEventWord::kUrgent);
  Post(urgent);
  EXPECT_EQ(raw.count, 255);
  EXPECT_EQ(Get(0, kRawQueue), urgent);
  // Index 254 held flags 255 until the urgent event moved everything back by one; now the former
  // entry 253, with flags 254, is the last.
  EXPECT_EQ(Get(254, kRawQueue), Word(254, 0, 0, InputEventWord::kRaw));
  EXPECT_EQ(At<orvix::be<uint32_t>>(data + 4 * 255), after) << "nothing written past the buffer";
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

TEST_F(InputManagerTest, EventsWithoutADeviceOrAQueueableControlAreDropped) {
  const uint32_t byte_control = NewControl(InputControlKind::kByte);
  const uint32_t kind0 = NewControl(InputControlKind(0));
  const uint32_t kind4 = NewControl(InputControlKind(4));
  InputDeviceAddControl(device_, byte_control);  // id 2
  InputDeviceAddControl(device_, kind0);         // id 3
  InputDeviceAddControl(device_, kind4);         // id 4
  // A byte control shares the button queue, so its case expects the same counts as the button.
  // Slot 5 is the first number past the device slots, while slot 1 is a valid slot with no device
  // in it.
  struct Case {
    const char* name;
    uint32_t word;
    uint32_t counts;  // raw << 16 | buttons << 8 | axes
  } cases[] = {
      {"button", Word(4, 0, 0), 0x000100},
      {"byte control", Word(4, 0, 2), 0x000100},
      {"axis", Word(12, 0, 1), 0x000001},
      {"slot 5", Word(4, 5, 0), 0},
      {"slot 99", Word(4, kNoDeviceSlot, 0), 0},
      {"empty slot", Word(4, 1, 0), 0},
      {"unknown control", Word(4, 0, 9), 0},
      {"kind 0", Word(4, 0, 3), 0},
      {"kind 4", Word(4, 0, 4), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting the counts to zero empties the queues but leaves their buffers in place, so each
    // case sees only its own event.
    for (core::ByteArray& q : Manager(manager_).queues) q.count = 0;
    Post(c.word);
    EXPECT_EQ(Counts(), c.counts);
  }
}

TEST_F(InputManagerTest, QueueReadsOutsideTheQueuesGiveZero) {
  Post(Word(4, 0, 0));
  EXPECT_EQ(Get(0, kButtonQueue), Word(4, 0, 0));
  EXPECT_EQ(Get(1, kButtonQueue), 0u) << "an index equal to the count";
  EXPECT_EQ(Get(0, kAxisQueue), 0u) << "an empty queue";
  // These numbers name no queue. Both calls answer them with zero, so a caller cannot tell a wrong
  // queue number from an empty queue by the result.
  for (uint8_t queue : {0, 4, 255}) {
    EXPECT_EQ(Count(queue), 0u);
    EXPECT_EQ(Get(0, queue), 0u);
  }
}

TEST_F(InputManagerTest, ControlQueriesFollowKindAndChangeTime) {
  const uint32_t byte_control = NewControl(InputControlKind::kByte);
  InputDeviceAddControl(device_, byte_control);  // id 2
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Both edges need since_change to be exactly 0; with 0.5 or 0.25 a held control still has its
  // value but is no longer just pressed. A button counts as pressed at 1 and not at 2, though both
  // read as 128, while a byte control reads as its own value. NaN gives neither edge and reads as
  // 0.
  struct Case {
    const char* name;
    uint32_t control;
    float axis;      // for the axis
    uint8_t byte;    // for the others
    float since;
    uint32_t pressed, released;
    int32_t value;
  } cases[] = {
      {"axis 0.5", axis_, 0.5f, 0, 0.0f, 0, 0, 0},
      {"axis 1.0", axis_, 1.0f, 0, 0.0f, 1, 0, -1},
      {"axis -1.0", axis_, -1.0f, 0, 0.0f, 1, 0, -255},
      {"axis 0", axis_, 0.0f, 0, 0.0f, 0, 1, 0},
      {"axis NaN", axis_, nan, 0, 0.0f, 0, 0, 0},
      {"axis 1.0 unchanged", axis_, 1.0f, 0, 0.5f, 0, 0, -1},
      {"button 1", button_, 0, 1, 0.0f, 1, 0, 128},
      {"button 2", button_, 0, 2, 0.0f, 0, 0, 128},
      {"button 0", button_, 0, 0, 0.0f, 0, 1, 0},
      {"button 1 unchanged", button_, 0, 1, 0.25f, 0, 0, 128},
      {"byte 200", byte_control, 0, 200, 0.0f, 1, 0, 200},
      {"byte 0", byte_control, 0, 0, 0.0f, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputControl& control = Control(c.control);
    // The kind decides which member of the value a case fills in; buttons and byte controls both
    // use the byte.
    if (control.kind == uint8_t(InputControlKind::kAxis)) {
      control.value.axis = c.axis;
    } else {
      control.value.byte.value = c.byte;
    }
    control.since_change = c.since;
    EXPECT_EQ(InputControlJustPressed(0, 0, control.id), c.pressed);
    EXPECT_EQ(InputControlJustReleased(0, 0, control.id), c.released);
    EXPECT_EQ(InputControlValue(0, 0, control.id), c.value);
  }
  // Missing devices and controls.
  for (auto [slot, id] : {std::pair<uint8_t, uint8_t>{1, 0}, {5, 0}, {kNoDeviceSlot, 0}, {0, 9}}) {
    // Slot 1 is empty, 5 and kNoDeviceSlot lie outside the slots, and the device in slot 0 has no
    // control 9. Each reads like a control at rest.
    EXPECT_EQ(InputControlValue(0, slot, id), 0);
    EXPECT_EQ(InputControlJustReleased(0, slot, id), 0u);
  }
}

TEST_F(InputManagerTest, TheIdleCheckNoticesAPlayerWhoTouchesNothing) {
  SetClock(10.0);
  InputIdleCheck(manager_);
  EXPECT_EQ(Manager(manager_).last_activity, 10.0f) << "the first check sets the unset time";
  // A nonzero time since the last change keeps the button from counting as just pressed in the
  // next check.
  Control(button_).since_change = 1.0f;
  // The time passed is now exactly kInputIdleLimit, and the flag stays clear, so the limit itself
  // still counts as active.
  SetClock(10.0 + kInputIdleLimit);
  InputIdleCheck(manager_);
  EXPECT_EQ(Manager(manager_).idle, 0) << "not past the limit yet";
  // A press keeps the player active.
  Control(button_).since_change = 0.0f;
  // Value 1 together with since_change 0 makes the button just pressed, which moves last_activity
  // to the current clock instead of setting the flag.
  Control(button_).value.byte.value = 1;
  SetClock(100.0);
  InputIdleCheck(manager_);
  EXPECT_EQ(Manager(manager_).last_activity, 100.0f);
  Control(button_).since_change = 1.0f;
  // The last activity was at 100, so the time passed is the limit plus 0.5 and the flag is due.
  SetClock(100.5 + kInputIdleLimit);
  InputIdleCheck(manager_);
  EXPECT_EQ(Manager(manager_).idle, 1);
  // Setting the flag also restarts the time, so another full limit has to pass before it is set
  // again. The cast is needed because the clock is a double and last_activity a float.
  EXPECT_EQ(Manager(manager_).last_activity, float(100.5 + kInputIdleLimit));
}

TEST_F(InputManagerTest, ControlsSixteenToNineteenCountByTheirValue) {
  // SetUp has already used ids 0 and 1, so it takes 18 more controls to fill the range up to 19.
  for (int i = 0; i < 18; ++i) InputDeviceAddControl(device_, NewControl(InputControlKind::kByte));  // ids 2 to 19
  const uint32_t trigger = InputDeviceFindControl(device_, 17);
  ASSERT_NE(trigger, 0u);
  SetClock(1.0);
  InputIdleCheck(manager_);
  // One above the threshold is the smallest value that has to count as activity.
  Control(trigger).value.byte.value = kInputActivityThreshold + 1;
  Control(trigger).since_change = 5.0f;  // no change needed: the value alone counts
  SetClock(1.0 + 2 * kInputIdleLimit);
  InputIdleCheck(manager_);
  // This is the check that matters: last_activity moves to the clock both on activity and when the
  // flag is set, so only a clear flag shows that the control was noticed.
  EXPECT_EQ(Manager(manager_).idle, 0);
  EXPECT_EQ(Manager(manager_).last_activity, float(1.0 + 2 * kInputIdleLimit));
}

TEST_F(InputManagerTest, WithoutDevicesTheIdleFlagIsSetOnceTheLimitPasses) {
  // Emptying the slot hides the device from the manager without freeing its record.
  Manager(manager_).devices[0] = 0;
  SetClock(0.0);
  InputIdleCheck(manager_);
  SetClock(kInputIdleLimit + 0.5);
  InputIdleCheck(manager_);
  EXPECT_EQ(Manager(manager_).idle, 1);
  Manager(manager_).idle = 0;  // its reader clears it
  // Only 0.5 has passed since the previous check restarted the time, so a flag that its reader has
  // cleared stays clear.
  SetClock(kInputIdleLimit + 1.0);
  InputIdleCheck(manager_);
  EXPECT_EQ(Manager(manager_).idle, 0) << "the time was reset when the flag was set";
}

TEST_F(InputManagerTest, DeletionTakesItsDevicesAndQueuesAlong) {
  // Slots 1 and 2 are empty, so deletion has to go on past the gap to reach this device.
  const uint32_t second = NewDevice(3);
  InputDeviceAddControl(second, NewControl(InputControlKind::kAxis));
  // Flag 1 asks for the record itself to be freed as well. The returned address is good only for
  // comparing, since its block is no longer in use.
  EXPECT_EQ(InputManagerDelete(manager_, 1), manager_);
  EXPECT_EQ(*g_input_manager, 0u);
  EXPECT_FALSE(InUse(manager_));
  EXPECT_FALSE(InUse(device_));
  EXPECT_FALSE(InUse(second));
  // The controls were never handed to the manager directly; they go because their device does.
  EXPECT_FALSE(InUse(button_));
  EXPECT_FALSE(InUse(axis_));
}

TEST_F(InputManagerTest, DestructionWithoutFreeingEmptiesTheRecord) {
  // The buffer's address has to be saved first, because destruction clears the field that holds
  // it.
  const uint32_t queue = Manager(manager_).queues[2].data;
  InputManagerDestroy(manager_);
  const InputManager& m = Manager(manager_);
  for (const auto& slot : m.devices) EXPECT_EQ(slot, 0u);
  // The OR of the three fields is zero only if each of them is zero.
  for (const core::ByteArray& q : m.queues) EXPECT_EQ(q.data | q.capacity | q.count, 0u);
  EXPECT_FALSE(InUse(queue));
  EXPECT_TRUE(InUse(manager_));
}

}  // namespace
}  // namespace tarn::input
