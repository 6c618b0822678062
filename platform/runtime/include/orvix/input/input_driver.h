// The input system's parts: drivers present devices and answer for them; a device assignment
// decides which devices drive which user (player).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvix/input/input_types.h"

namespace orvix::ui {
class Window;
}

namespace orvix::input {

struct DeviceInfo {
  uint32_t id = 0;          // unique across the drivers of one input system
  uint32_t user_index = 0;  // the user the device asks for when nothing else decides
  std::string display_name;
  std::string identifier;
  // Answers while the title's input is held back (the window has no focus, a dialog takes the
  // keys): a virtual controller that nobody sits at.
  bool without_focus = false;
  // Drives player 1 whatever its user index (the keyboard).
  bool player_one = false;
};

class InputDriver {
 public:
  virtual ~InputDriver() = default;
  // kResultSuccess, or the failure: the system then drops the driver.
  virtual uint32_t Setup() = 0;
  // Appends the driver's devices.
  virtual void EnumerateDevices(std::vector<DeviceInfo>& devices) = 0;
  // Results: kResultSuccess, kResultDeviceNotConnected for an id that is not the driver's.
  virtual uint32_t GetDeviceState(uint32_t device_id, X_INPUT_STATE* state) = 0;
  virtual uint32_t GetDeviceCapabilities(uint32_t device_id, uint32_t flags, X_INPUT_CAPABILITIES* capabilities) = 0;
  virtual uint32_t SetDeviceVibration(uint32_t device_id, X_INPUT_VIBRATION* vibration) = 0;
  // kResultEmpty when no keystroke is queued.
  virtual uint32_t GetDeviceKeystroke(uint32_t device_id, uint32_t flags, X_INPUT_KEYSTROKE* keystroke) = 0;
  // The window whose keys and mouse the driver may read; null when it goes.
  virtual void OnWindowAvailable(ui::Window* /*window*/) {}
};

class DeviceAssignment {
 public:
  virtual ~DeviceAssignment() = default;
  // The devices now present, in the order of the drivers.
  virtual void OnDevicesChanged(const std::vector<DeviceInfo>& devices) = 0;
  // Replaces device_ids with the devices of the user; empty for a user above 3.
  virtual void DevicesForUser(uint32_t user_index, std::vector<uint32_t>& device_ids) = 0;
};

// Every device drives user 0, the signed-in profile.
class SharedAssignment final : public DeviceAssignment {
 public:
  void OnDevicesChanged(const std::vector<DeviceInfo>& devices) override;
  void DevicesForUser(uint32_t user_index, std::vector<uint32_t>& device_ids) override;

 private:
  std::vector<uint32_t> devices_;
};

}  // namespace orvix::input
