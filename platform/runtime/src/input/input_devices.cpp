// The input system's drivers, device assignment and the title's input calls.
#include <algorithm>
#include <cstdlib>

#include "orvix/input/input_system.h"
#include "orvix/log.h"

namespace orvix::input {
namespace {

// The value farthest from rest; the first on a tie.
int16_t Farther(int16_t a, int16_t b) { return std::abs(int32_t(b)) > std::abs(int32_t(a)) ? b : a; }

}  // namespace

void SharedAssignment::OnDevicesChanged(const std::vector<DeviceInfo>& devices) {
  devices_.clear();
  for (const DeviceInfo& device : devices) devices_.push_back(device.id);
}

void SharedAssignment::DevicesForUser(uint32_t user_index, std::vector<uint32_t>& device_ids) {
  device_ids.clear();
  if (user_index == 0) device_ids = devices_;
}

void InputSystem::AddDriver(std::unique_ptr<InputDriver> driver) {
  if (!driver) return;
  if (const uint32_t status = driver->Setup(); status != kResultSuccess) {
    ORVIX_LOG_ERROR(log::core(), "Input: a driver's set-up failed ({:08X}); it is not used", status);
    return;
  }
  driver->OnWindowAvailable(window());
  std::lock_guard lock(devices_mutex_);
  drivers_.push_back(std::move(driver));
  RefreshDevicesLocked();
}

void InputSystem::SetDeviceAssignment(std::unique_ptr<DeviceAssignment> assignment) {
  std::lock_guard lock(devices_mutex_);
  assignment_ = std::move(assignment);
  RefreshDevicesLocked();
}

void InputSystem::RefreshDevices() {
  std::lock_guard lock(devices_mutex_);
  RefreshDevicesLocked();
}

std::vector<DeviceInfo> InputSystem::devices() const {
  std::lock_guard lock(devices_mutex_);
  std::vector<DeviceInfo> infos;
  for (const Device& device : devices_) infos.push_back(device.info);
  return infos;
}

void InputSystem::RefreshDevicesLocked() {
  devices_.clear();
  std::vector<DeviceInfo> infos;
  for (const std::unique_ptr<InputDriver>& driver : drivers_) {
    const size_t first = infos.size();
    driver->EnumerateDevices(infos);
    for (size_t i = first; i < infos.size(); ++i) devices_.push_back({infos[i], driver.get()});
  }
  if (assignment_) assignment_->OnDevicesChanged(infos);
}

std::vector<const InputSystem::Device*> InputSystem::DevicesForUserLocked(uint32_t user_index) {
  std::vector<const Device*> found;
  if (user_index >= kUserCount) return found;
  if (assignment_) {
    assignment_->DevicesForUser(user_index, user_device_ids_);
    for (uint32_t id : user_device_ids_) {
      const auto device = std::find_if(devices_.begin(), devices_.end(), [id](const Device& d) { return d.info.id == id; });
      if (device != devices_.end()) found.push_back(&*device);
    }
    return found;
  }
  for (const Device& device : devices_) {
    const uint32_t user = device.info.player_one ? 0 : device.info.user_index;
    if (user == user_index) found.push_back(&device);
  }
  return found;
}

uint32_t InputSystem::ReadState(uint32_t user_index, X_INPUT_STATE* state, bool title_gate) {
  const bool active = !title_gate || IsActive();
  std::lock_guard lock(devices_mutex_);
  bool connected = false;
  uint32_t packet_number = 0;
  uint16_t buttons = 0;
  uint8_t left_trigger = 0, right_trigger = 0;
  int16_t thumbs[4] = {};
  for (const Device* device : DevicesForUserLocked(user_index)) {
    X_INPUT_STATE read{};
    if (device->driver->GetDeviceState(device->info.id, &read) != kResultSuccess) continue;
    connected = true;
    packet_number += read.packet_number;
    if (!active && !device->info.without_focus) continue;
    const X_INPUT_GAMEPAD& pad = read.gamepad;
    buttons |= pad.buttons;
    left_trigger = std::max(left_trigger, pad.left_trigger);
    right_trigger = std::max(right_trigger, pad.right_trigger);
    const int16_t read_thumbs[4] = {pad.thumb_lx, pad.thumb_ly, pad.thumb_rx, pad.thumb_ry};
    for (int axis = 0; axis < 4; ++axis) thumbs[axis] = Farther(thumbs[axis], read_thumbs[axis]);
  }
  if (!connected) return kResultDeviceNotConnected;
  if (!state) return kResultSuccess;
  state->packet_number = packet_number;
  state->gamepad.buttons = buttons;
  state->gamepad.left_trigger = left_trigger;
  state->gamepad.right_trigger = right_trigger;
  state->gamepad.thumb_lx = thumbs[0];
  state->gamepad.thumb_ly = thumbs[1];
  state->gamepad.thumb_rx = thumbs[2];
  state->gamepad.thumb_ry = thumbs[3];
  return kResultSuccess;
}

uint32_t InputSystem::GetState(uint32_t user_index, X_INPUT_STATE* state) { return ReadState(user_index, state, true); }

uint32_t InputSystem::GetStateForUI(uint32_t user_index, X_INPUT_STATE* state) {
  return ReadState(user_index, state, false);
}

uint32_t InputSystem::GetCapabilities(uint32_t user_index, uint32_t flags, X_INPUT_CAPABILITIES* capabilities) {
  std::lock_guard lock(devices_mutex_);
  for (const Device* device : DevicesForUserLocked(user_index)) {
    if (device->driver->GetDeviceCapabilities(device->info.id, flags, capabilities) == kResultSuccess) {
      return kResultSuccess;
    }
  }
  return kResultDeviceNotConnected;
}

uint32_t InputSystem::SetVibration(uint32_t user_index, X_INPUT_VIBRATION* vibration) {
  std::lock_guard lock(devices_mutex_);
  uint32_t result = kResultDeviceNotConnected;
  for (const Device* device : DevicesForUserLocked(user_index)) {
    if (device->driver->SetDeviceVibration(device->info.id, vibration) == kResultSuccess) result = kResultSuccess;
  }
  return result;
}

uint32_t InputSystem::GetKeystroke(uint32_t user_index, uint32_t flags, X_INPUT_KEYSTROKE* keystroke) {
  const bool active = IsActive();
  std::lock_guard lock(devices_mutex_);
  uint32_t result = kResultDeviceNotConnected;
  for (const Device* device : DevicesForUserLocked(user_index)) {
    if (!active && !device->info.without_focus) {
      result = kResultEmpty;
      continue;
    }
    const uint32_t status = device->driver->GetDeviceKeystroke(device->info.id, flags, keystroke);
    if (status == kResultSuccess) return status;
    if (status == kResultEmpty) result = kResultEmpty;
  }
  return result;
}

}  // namespace orvix::input
