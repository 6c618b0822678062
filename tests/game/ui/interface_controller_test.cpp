// The interface's reading of the controllers, over base devices and controls in the manager's slots.
#include "game/ui/natives/interface_controller.h"

#include <gtest/gtest.h>

#include "game/input/input_device.h"
#include "tests/game/input/input_test_support.h"

namespace tarn::ui {
namespace {

using input::InputControlKind;

class InterfaceControllerTest : public input::test::InputTest {
 protected:
  // A device in slot with 16 buttons and the two stick axes, ids 0 to 17.
  uint32_t NewController(uint32_t slot) {
    const uint32_t device = NewDevice(slot);
    for (uint8_t id = 0; id < kControllerButtonCount; ++id) {
      input::InputDeviceAddControl(device, NewControl(InputControlKind::kButton));
    }
    input::InputDeviceAddControl(device, NewControl(InputControlKind::kAxis));
    input::InputDeviceAddControl(device, NewControl(InputControlKind::kAxis));
    return device;
  }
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
  Control(byte_control).kind = 7;
  EXPECT_FLOAT_EQ(ControllerInputValue(4, 18), 0.0f) << "an unknown kind";
  EXPECT_FLOAT_EQ(ControllerInputValue(4, 19), 0.0f) << "no such input";
  EXPECT_FLOAT_EQ(ControllerInputValue(5, kStickVerticalInput), 0.0f) << "controller 5 is beyond the table";
  EXPECT_FLOAT_EQ(ControllerInputValue(0, kStickVerticalInput), 0.0f) << "an absent controller";
}

}  // namespace
}  // namespace tarn::ui
