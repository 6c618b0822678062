// The interface's reading of the controllers, over base devices and controls in the manager's slots.
#include "game/ui/natives/interface_controller.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/input/input_device.h"
#include "game/render/frame_step_records.h"
#include "game/ui/interface_events.h"
#include "tests/game/input/input_test_support.h"

namespace tarn::ui {
namespace {

using input::InputControlKind;

// Tests build a pad in a manager slot, write its controls directly in place of real device
// updates, and then ask the interface code what it reads from that slot.
class InterfaceControllerTest : public input::test::InputTest {
 protected:
  // A device in slot with 16 buttons and the two stick axes, ids 0 to 17.
  uint32_t NewController(uint32_t slot) {
    const uint32_t device = NewDevice(slot);
    // Ids follow the order of adding. The sixteen buttons take 0 to 15, so the axes must come
    // after them to get 16 and 17, and the next control a test adds gets 18.
    for (uint8_t id = 0; id < kControllerButtonCount; ++id) {
      input::InputDeviceAddControl(device, NewControl(InputControlKind::kButton));
    }
    input::InputDeviceAddControl(device, NewControl(InputControlKind::kAxis));
    input::InputDeviceAddControl(device, NewControl(InputControlKind::kAxis));
    return device;
  }
  // The reference points into the control itself, so assigning to its value or since_change is
  // what the next read or poll sees.
  input::InputControl& Input(uint32_t device, uint8_t id) {
    return Control(input::InputDeviceFindControl(device, id));
  }
};

TEST_F(InterfaceControllerTest, ValuesFollowTheKindOfTheInput) {
  NewManager();
  const uint32_t pad = NewController(4);
  const uint32_t byte_control = NewControl(InputControlKind::kByte);
  input::InputDeviceAddControl(pad, byte_control);  // id 18
  Input(pad, kStickVerticalInput).value.axis = -0.75f;
  Input(pad, 3).value.byte.value = 7;
  Control(byte_control).value.byte.value = 51;
  EXPECT_FLOAT_EQ(ControllerInputValue(4, kStickVerticalInput), -0.75f) << "controller 4 still answers";
  EXPECT_FLOAT_EQ(ControllerInputValue(4, 3), 1.0f) << "any non-zero switch byte is on";
  EXPECT_FLOAT_EQ(ControllerInputValue(4, 2), 0.0f);
  EXPECT_FLOAT_EQ(ControllerInputValue(4, 18), 51.0f * kControllerByteScale);
  // Only the kind changes. Input 18 still exists and still holds 51, so the 0 below comes from the
  // kind being refused and not from a failed lookup.
  Control(byte_control).kind = 7;
  EXPECT_FLOAT_EQ(ControllerInputValue(4, 18), 0.0f) << "an unknown kind";
  EXPECT_FLOAT_EQ(ControllerInputValue(4, 19), 0.0f) << "no such input";
  EXPECT_FLOAT_EQ(ControllerInputValue(5, kStickVerticalInput), 0.0f) << "controller 5 is beyond the table";
  EXPECT_FLOAT_EQ(ControllerInputValue(0, kStickVerticalInput), 0.0f) << "an absent controller";
}

// Polls over a zeroed owner whose key table maps button b to key 50 + b; the queued events are read
// back from the interface event list.
class InterfacePollTest : public InterfaceControllerTest {
 protected:
  using Event = std::array<uint32_t, 4>;
  // The owner pointer, the event list and the repeat counter are globals, so each test starts them
  // afresh. With this table button 1 gives key 51, which is 0x33.
  void SetUp() override {
    InterfaceControllerTest::SetUp();
    NewManager();
    owner_ = Zeroed(sizeof(render::ElementOwner));
    for (uint32_t b = 0; b < kControllerButtonCount; ++b) At<render::ElementOwner>(owner_).code_table[b] = 50 + b;
    *render::g_element_owner = owner_;
    *render::g_record_list16 = core::ShortArray{};
    *g_interface_stick_repeat = 0;
  }
  // The global owner is cleared before the base teardown, so it does not go on naming this test's
  // block.
  void TearDown() override {
    *render::g_element_owner = 0u;
    InterfaceControllerTest::TearDown();
  }
  // Copies the records out as kind, code, value and source, in queue order. The list itself is
  // left as it is, so a test must call ClearEvents before it can look at the next poll alone.
  std::vector<Event> Events() {
    std::vector<Event> out;
    const core::ShortArray& list = *render::g_record_list16;
    for (uint32_t i = 0; i < list.count; ++i) {
      const InterfaceEventRecord& e = At<InterfaceEventRecord>(list.data + i * uint32_t(sizeof(InterfaceEventRecord)));
      out.push_back({e.kind, e.code, e.value, e.source});
    }
    return out;
  }
  void ClearEvents() { render::g_record_list16->count = 0; }
  uint32_t owner_ = 0;
};

TEST_F(InterfacePollTest, ButtonEdgesQueueKeysThroughTheKeyTable) {
  const uint32_t pad = NewController(2);
  NewController(4);  // never polled
  Input(pad, 1).value.byte.value = 1;  // went down this frame (since_change 0)
  Input(pad, 1).since_change = 0.0f;
  // A since_change of 0 marks a button as changed in this frame. The other fifteen get 1.0, so
  // only button 1 can produce an edge.
  for (uint8_t b = 0; b < kControllerButtonCount; ++b) {
    if (b != 1) Input(pad, b).since_change = 1.0f;  // held as they were
  }
  InterfaceControllerPoll();
  // Kind 12 is the press and 13 the release. The low half of the value, 0x33, is 51, the table's
  // key for button 1.
  EXPECT_EQ(Events(), (std::vector<Event>{{12, 0, 0x20033, 0}}));
  ClearEvents();
  // since_change is still 0 from the press, so this poll sees an edge again, and the value byte
  // alone turns it into a release.
  Input(pad, 1).value.byte.value = 0;  // released
  InterfaceControllerPoll();
  EXPECT_EQ(Events(), (std::vector<Event>{{13, 0, 0x20033, 0}}));
  ClearEvents();
  *render::g_element_owner = 0u;
  // Button 1 still shows the release edge here, so an empty list can only come from the missing
  // owner.
  InterfaceControllerPoll();
  EXPECT_TRUE(Events().empty()) << "no owner: no key table to map the edge by";
}

TEST_F(InterfacePollTest, AHeldStickClicksOnTheSeventeenthPollVerticalFirst) {
  const uint32_t pad = NewController(0);
  for (uint8_t b = 0; b < kControllerButtonCount; ++b) Input(pad, b).since_change = 1.0f;
  Input(pad, kStickVerticalInput).since_change = 1.0f;
  Input(pad, kStickHorizontalInput).since_change = 1.0f;
  Input(pad, kStickVerticalInput).value.axis = -0.9f;
  Input(pad, kStickHorizontalInput).value.axis = 0.9f;
  // Starting at 1 makes this loop one poll short of kStickRepeatPolls, that is 16, and the single
  // poll after it is the seventeenth.
  for (int i = 1; i < kStickRepeatPolls; ++i) InterfaceControllerPoll();
  EXPECT_TRUE(Events().empty()) << "16 polls: no click yet";
  InterfaceControllerPoll();
  // One click is a press and a release queued by the same poll. The vertical pair comes before the
  // horizontal one, with -0.9 vertical giving down and 0.9 horizontal giving right.
  EXPECT_EQ(Events(), (std::vector<Event>{{12, 0, kKeyDown, 0}, {13, 0, kKeyDown, 0}, {12, 0, kKeyRight, 0},
                                          {13, 0, kKeyRight, 0}}));
  ClearEvents();
  Input(pad, kStickVerticalInput).value.axis = kStickDeadZone;  // exactly at the dead zone: nothing
  Input(pad, kStickHorizontalInput).value.axis = -0.9f;
  // The click above started the count over, so a full 17 polls are needed again, and this loop
  // therefore starts at 0.
  for (int i = 0; i < kStickRepeatPolls; ++i) InterfaceControllerPoll();
  EXPECT_EQ(Events(), (std::vector<Event>{{12, 0, kKeyLeft, 0}, {13, 0, kKeyLeft, 0}})) << "every 17 polls";
}

// The counter is one global shared by the controllers, not one for each. Two present controllers
// therefore reach the repeat in about half the polls that one needs.
TEST_F(InterfacePollTest, TheRepeatCounterAdvancesOncePerPresentController) {
  for (uint32_t slot : {0u, 3u}) {
    const uint32_t pad = NewController(slot);
    for (uint8_t id = 0; id <= kStickVerticalInput; ++id) Input(pad, id).since_change = 1.0f;
  }
  // Eight polls over two controllers count 8 * 2 = 16, one short of the repeat. In the ninth poll
  // controller 0 makes it 17 and resets it, and controller 3 then counts it to 1.
  for (int i = 0; i < 8; ++i) InterfaceControllerPoll();
  EXPECT_EQ(*g_interface_stick_repeat, 16);
  InterfaceControllerPoll();
  EXPECT_EQ(*g_interface_stick_repeat, 1) << "reset by controller 0's 17th count, then counted by controller 3";
}

}  // namespace
}  // namespace tarn::ui
