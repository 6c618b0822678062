// The autopilot: a script of timed controller input played from start-up by a virtual input
// driver, one console gamepad per scripted player, for unattended runs. It answers without window
// focus. Also the device assignment of split-screen play: each player its own controllers.
//
// Script lines: "<seconds> [P1..P4] <input> [hold <seconds>]", '#' starts a comment; the input is
// "STICK lx ly rx ry" (-1 to 1), "TRIGGER l r" (0 to 1) or button names joined by '+'
// (A+START); an event lasts 0.15 s unless held longer. Later lines win for sticks and triggers;
// buttons add up. Times count from the title's first read of its controllers, so that a run
// plays the same however long the start-up took.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvix/input/input_driver.h"

namespace tarn::autopilot {

// Player n (1 to 4) is device kDeviceIdBase + n - 1: "TARN" as a big-endian word.
inline constexpr uint32_t kDeviceIdBase = 0x5441524E;
inline constexpr uint32_t kPlayers = 4;
inline constexpr double kDefaultHoldSeconds = 0.15;

struct Event {
  uint32_t player = 0;  // 0 to 3
  double start = 0;     // seconds since the script's clock started
  double end = 0;
  uint16_t buttons = 0;
  bool has_stick = false;
  bool has_trigger = false;
  float stick[4] = {};  // left x, left y, right x, right y
  float trigger[2] = {};
};

// The script's events, in script order; nothing when a line is neither blank, a comment nor an
// event (a time and an input), names a player without an input or an unknown button (logged with
// its line number).
std::optional<std::vector<Event>> ParseScript(std::istream& script);

class AutopilotDriver final : public orvix::input::InputDriver {
 public:
  using Clock = std::function<uint64_t()>;  // steady time in nanoseconds

  // The script's clock starts at the first state query of one of its devices.
  explicit AutopilotDriver(std::vector<Event> events, Clock clock = {});

  uint32_t Setup() override;
  void EnumerateDevices(std::vector<orvix::input::DeviceInfo>& devices) override;
  uint32_t GetDeviceState(uint32_t device_id, orvix::input::X_INPUT_STATE* state) override;
  uint32_t GetDeviceCapabilities(uint32_t device_id, uint32_t flags,
                                 orvix::input::X_INPUT_CAPABILITIES* capabilities) override;
  uint32_t SetDeviceVibration(uint32_t device_id, orvix::input::X_INPUT_VIBRATION* vibration) override;
  uint32_t GetDeviceKeystroke(uint32_t device_id, uint32_t flags, orvix::input::X_INPUT_KEYSTROKE* keystroke) override;

 private:
  // The player of one of this driver's used device ids, else nothing.
  std::optional<uint32_t> PlayerOf(uint32_t device_id) const;
  // Seconds on the script's clock, started by the first call; any thread.
  double ScriptSeconds();

  const std::vector<Event> events_;
  std::array<bool, kPlayers> used_{};
  Clock clock_;
  std::atomic<uint64_t> start_ns_;
  std::array<std::atomic<uint32_t>, kPlayers> packets_{};
};

// Split-screen: autopilot devices drive their players, a player-one device (the keyboard) player
// 1, every other device the user of its index.
class PlayerSlots final : public orvix::input::DeviceAssignment {
 public:
  void OnDevicesChanged(const std::vector<orvix::input::DeviceInfo>& devices) override;
  void DevicesForUser(uint32_t user_index, std::vector<uint32_t>& device_ids) override;

 private:
  std::array<std::vector<uint32_t>, kPlayers> players_;
};

// The driver of the `tarn_autopilot` script; null when the setting is empty or the script cannot
// be read or parsed (logged).
std::unique_ptr<orvix::input::InputDriver> Create();
std::unique_ptr<orvix::input::DeviceAssignment> CreatePlayerSlots();

}  // namespace tarn::autopilot
