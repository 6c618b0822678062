/*
 * Feeds InputSystem with fake drivers and checks how it turns devices into users' controllers. A
 * test describes its devices with Device, hands them to a FakeDriver and moves that into the input
 * system, which then owns it. Queries by user index should reach the driver as queries by device
 * id, and their results are merged or chosen among that user's devices. Tests that look at the
 * driver afterwards keep a raw pointer taken before the move, which is good only while the input
 * system keeps the driver.
 */
#include "orvix/input/input_system.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace orvix::input {
namespace {

struct FakeDevice {
  DeviceInfo info;
  X_INPUT_STATE state{};
  // Separates a connected device with nothing to report from one that isn't there. Reading a
  // keystroke doesn't clear it.
  bool has_keystroke = false;
};

// Devices whose states the test sets; records what it was asked.
class FakeDriver final : public InputDriver {
 public:
  explicit FakeDriver(std::vector<FakeDevice> devices, uint32_t setup_status = kResultSuccess)
      : devices_(std::move(devices)), setup_status_(setup_status) {}

  uint32_t Setup() override { return setup_status_; }
  void EnumerateDevices(std::vector<DeviceInfo>& devices) override {
    for (const FakeDevice& device : devices_) devices.push_back(device.info);
  }
  uint32_t GetDeviceState(uint32_t id, X_INPUT_STATE* state) override {
    FakeDevice* device = Find(id);
    if (!device) return kResultDeviceNotConnected;
    *state = device->state;
    return kResultSuccess;
  }
  uint32_t GetDeviceCapabilities(uint32_t id, uint32_t, X_INPUT_CAPABILITIES* capabilities) override {
    if (!Find(id)) return kResultDeviceNotConnected;
    // The id stands in for the type so that a test can tell which device answered.
    capabilities->type = uint8_t(id);
    return kResultSuccess;
  }
  uint32_t SetDeviceVibration(uint32_t id, X_INPUT_VIBRATION*) override {
    if (!Find(id)) return kResultDeviceNotConnected;
    // Kept in call order, so a test sees both which devices were reached and in what sequence.
    vibrated.push_back(id);
    return kResultSuccess;
  }
  uint32_t GetDeviceKeystroke(uint32_t id, uint32_t, X_INPUT_KEYSTROKE* keystroke) override {
    FakeDevice* device = Find(id);
    if (!device) return kResultDeviceNotConnected;
    if (!device->has_keystroke) return kResultEmpty;
    keystroke->virtual_key = uint16_t(id);
    return kResultSuccess;
  }
  void OnWindowAvailable(ui::Window* window) override { windows.push_back(window); }

  // Null for an unknown id, which the callers turn into "not connected". The pointer stays good
  // because the device list doesn't change after construction.
  FakeDevice* Find(uint32_t id) {
    for (FakeDevice& device : devices_) {
      if (device.info.id == id) return &device;
    }
    return nullptr;
  }

  std::vector<uint32_t> vibrated;
  std::vector<ui::Window*> windows;

 private:
  std::vector<FakeDevice> devices_;
  uint32_t setup_status_;
};

FakeDevice Device(uint32_t id, uint32_t user_index, uint16_t buttons = 0, bool without_focus = false) {
  FakeDevice device;
  device.info.id = id;
  device.info.user_index = user_index;
  device.info.without_focus = without_focus;
  // Gives devices distinct packet numbers: ids 1 and 2 get 10 and 20.
  device.state.packet_number = id * 10;
  device.state.gamepad.buttons = buttons;
  return device;
}

TEST(InputSystem, AUsersDevicesMergeIntoOneController) {
  InputSystem input;
  std::vector<FakeDevice> devices = {Device(1, 0, kButtonA), Device(2, 0, kButtonB), Device(3, 1, kButtonX)};
  devices[0].state.gamepad.left_trigger = 40;
  devices[1].state.gamepad.left_trigger = 200;
  devices[0].state.gamepad.thumb_lx = -30000;
  devices[1].state.gamepad.thumb_lx = 20000;
  devices[1].state.gamepad.thumb_ry = 5;
  auto driver = std::make_unique<FakeDriver>(devices);
  input.AddDriver(std::move(driver));
  X_INPUT_STATE state{};
  ASSERT_EQ(input.GetState(0, &state), kResultSuccess);
  // 10 from device 1 plus 20 from device 2.
  EXPECT_EQ(uint32_t(state.packet_number), 30u);
  EXPECT_EQ(uint16_t(state.gamepad.buttons), kButtonA | kButtonB);
  EXPECT_EQ(state.gamepad.left_trigger, 200);
  // The stick pushed further wins, whatever its sign: -30000 beats 20000, where a plain maximum
  // would pick 20000.
  EXPECT_EQ(int16_t(state.gamepad.thumb_lx), -30000);
  EXPECT_EQ(int16_t(state.gamepad.thumb_ry), 5);
  ASSERT_EQ(input.GetState(1, &state), kResultSuccess);
  EXPECT_EQ(uint16_t(state.gamepad.buttons), kButtonX);
  // User 2 has no device, and index 4 gets the same answer.
  EXPECT_EQ(input.GetState(2, &state), kResultDeviceNotConnected);
  EXPECT_EQ(input.GetState(4, &state), kResultDeviceNotConnected);
  EXPECT_EQ(input.devices().size(), 3u);
}

TEST(InputSystem, TheSharedAssignmentGivesEveryDeviceToTheFirstUser) {
  InputSystem input;
  input.AddDriver(std::make_unique<FakeDriver>(std::vector<FakeDevice>{Device(1, 0, kButtonA), Device(2, 3, kButtonY)}));
  // Set after the driver was added, so the assignment has to apply to devices already known.
  input.SetDeviceAssignment(std::make_unique<SharedAssignment>());
  X_INPUT_STATE state{};
  ASSERT_EQ(input.GetState(0, &state), kResultSuccess);
  EXPECT_EQ(uint16_t(state.gamepad.buttons), kButtonA | kButtonY);
  // Device 2 names user 3 itself, but the assignment overrides that and leaves user 3 with
  // nothing.
  EXPECT_EQ(input.GetState(3, &state), kResultDeviceNotConnected);
}

TEST(InputSystem, APlayerOneDeviceDrivesTheFirstUserWithoutAnAssignment) {
  InputSystem input;
  FakeDevice keyboard = Device(5, 2, kButtonStart);
  // Takes precedence over the device's own user index, 2, which ends up without a controller.
  keyboard.info.player_one = true;
  input.AddDriver(std::make_unique<FakeDriver>(std::vector<FakeDevice>{keyboard}));
  X_INPUT_STATE state{};
  ASSERT_EQ(input.GetState(0, &state), kResultSuccess);
  EXPECT_EQ(uint16_t(state.gamepad.buttons), kButtonStart);
  EXPECT_EQ(input.GetState(2, &state), kResultDeviceNotConnected);
}

TEST(InputSystem, HeldBackInputLeavesDevicesConnectedWithNothingPressed) {
  InputSystem input;
  input.AddDriver(std::make_unique<FakeDriver>(std::vector<FakeDevice>{Device(1, 0, kButtonA)}));
  input.SetActiveCallback([] { return false; });
  X_INPUT_STATE state{};
  ASSERT_EQ(input.GetState(0, &state), kResultSuccess);
  EXPECT_EQ(uint16_t(state.gamepad.buttons), 0);
  // The packet number still comes from the device (1 * 10); only the pressed buttons are held
  // back.
  EXPECT_EQ(uint32_t(state.packet_number), 10u);
  // The UI's query sees the button even while the callback says input is inactive.
  ASSERT_EQ(input.GetStateForUI(0, &state), kResultSuccess);
  EXPECT_EQ(uint16_t(state.gamepad.buttons), kButtonA);
}

TEST(InputSystem, CapabilitiesVibrationAndKeystrokesGoToTheUsersDevices) {
  InputSystem input;
  auto driver = std::make_unique<FakeDriver>(std::vector<FakeDevice>{Device(1, 0), Device(2, 0), Device(3, 1)});
  FakeDriver* fake = driver.get();
  fake->Find(2)->has_keystroke = true;
  input.AddDriver(std::move(driver));
  X_INPUT_CAPABILITIES capabilities{};
  ASSERT_EQ(input.GetCapabilities(0, 0, &capabilities), kResultSuccess);
  // Of user 0's two devices, the first one answers.
  EXPECT_EQ(capabilities.type, 1);
  EXPECT_EQ(input.GetCapabilities(2, 0, &capabilities), kResultDeviceNotConnected);
  X_INPUT_VIBRATION vibration{};
  EXPECT_EQ(input.SetVibration(0, &vibration), kResultSuccess);
  // Unlike capabilities, vibration goes to both of the user's devices.
  EXPECT_EQ(fake->vibrated, (std::vector<uint32_t>{1, 2}));
  X_INPUT_KEYSTROKE keystroke{};
  ASSERT_EQ(input.GetKeystroke(0, 0, &keystroke), kResultSuccess);
  // Device 1 has no keystroke, so its empty result must not end the search before device 2 is
  // asked.
  EXPECT_EQ(uint16_t(keystroke.virtual_key), 2);
  // User 1 has a device with nothing queued, while user 2 has no device; callers can tell the two
  // apart.
  EXPECT_EQ(input.GetKeystroke(1, 0, &keystroke), kResultEmpty);
  EXPECT_EQ(input.GetKeystroke(2, 0, &keystroke), kResultDeviceNotConnected);
  input.SetActiveCallback([] { return false; });
  // Device 2 still has its keystroke, so the empty result comes from the callback alone.
  EXPECT_EQ(input.GetKeystroke(0, 0, &keystroke), kResultEmpty);
}

TEST(InputSystem, DriversLearnTheWindowAndAFailedSetUpDropsTheDriver) {
  InputSystem input;
  auto* window = reinterpret_cast<ui::Window*>(0x1000);  // only passed on, never used
  // Attached before any driver exists, so the driver must be told of the window when it is added.
  input.AttachWindow(window);
  auto driver = std::make_unique<FakeDriver>(std::vector<FakeDevice>{Device(1, 0)});
  FakeDriver* fake = driver.get();
  input.AddDriver(std::move(driver));
  input.AttachWindow(nullptr);
  // The first entry comes from adding the driver, the second from detaching the window while it
  // was present.
  EXPECT_EQ(fake->windows, (std::vector<ui::Window*>{window, nullptr}));
  // Setup returns a status other than success, so device 2 must not join the list and the count
  // stays at 1.
  input.AddDriver(std::make_unique<FakeDriver>(std::vector<FakeDevice>{Device(2, 1)}, 0xC0000001));
  EXPECT_EQ(input.devices().size(), 1u);
}

}  // namespace
}  // namespace orvix::input
