/*
 * Turns a text script into timed events and answers controller queries from them. Create reads the
 * file named by the setting, ParseScript makes the event list, and AutopilotDriver keeps that list
 * unchanged for its lifetime. Each state query finds the player from the device id, reads the
 * script's clock and folds the events active at that moment into one gamepad state, so no thread
 * or queue plays the script. The clock start and packet counters are atomics, the only members
 * that queries change. PlayerSlots works apart from the driver and recognises its devices by their
 * id range alone.
 */
#include "autopilot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string_view>

#include "log_text.h"
#include "orvix/base/file_io.h"
#include "orvix/cvar.h"
#include "orvix/log.h"

namespace {

ORVIX_FLAG(std::string, tarn_autopilot, "", "TARN",
           "A script of controller input to play from start-up (see src/autopilot); adds a virtual controller that "
           "needs no window focus",
           orvix::cvar::kLifecycleLive);

// Far beyond any script written by hand, and a bound on what a wrong path (a device) can make us read.
constexpr size_t kMaxScriptBytes = 1 << 20;
// Enough of a faulty line to find it by.
constexpr size_t kQuotedTextLimit = 80;

using namespace orvix::input;

// The keys are upper case because ParseScript raises each token before the lookup; a lower-case
// key would never match. std::less<> lets find take a string_view without building a string.
const std::map<std::string, uint16_t, std::less<>> kButtonNames = {
    {"UP", kButtonDpadUp},          {"DOWN", kButtonDpadDown},     {"LEFT", kButtonDpadLeft},
    {"RIGHT", kButtonDpadRight},    {"START", kButtonStart},       {"BACK", kButtonBack},
    {"LS", kButtonLeftThumb},       {"RS", kButtonRightThumb},     {"LB", kButtonLeftShoulder},
    {"RB", kButtonRightShoulder},   {"A", kButtonA},               {"B", kButtonB},
    {"X", kButtonX},                {"Y", kButtonY},
};

constexpr uint8_t kAllTriggerBits = 0xFF;
constexpr uint16_t kAllButtonBits = 0xFFFF;
constexpr float kTriggerScale = 255.0f;
constexpr float kThumbScale = 32767.0f;

uint64_t SteadyNowNs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// Changes ASCII letters only, whatever the locale; other bytes pass through untouched.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return text;
}

// Halves away from zero.
uint8_t TriggerValue(float value) { return uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * kTriggerScale)); }
// The range is symmetric: -1 gives -32767, not -32768. A value of 0.5 scales to 16383.5 and
// becomes 16384, and -0.5 becomes -16384.
int16_t ThumbValue(float value) { return int16_t(std::lround(std::clamp(value, -1.0f, 1.0f) * kThumbScale)); }

bool IsPlayerToken(const std::string& token) { return token.size() == 2 && token[0] == 'P' && token[1] >= '1' && token[1] <= '4'; }

// The carriage return counts as blank because getline strips only the newline, so empty lines of a
// script with CRLF endings are skipped too. An empty text is blank.
bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t\r\v\f") == std::string_view::npos; }

// Marks a clock without a start time. Zero would be a possible clock reading, while this value
// lies more than 500 years of nanoseconds away.
constexpr uint64_t kClockNotStarted = UINT64_MAX;

}  // namespace

namespace tarn::autopilot {

// The first faulty line discards the whole script, so a run never plays just a part of it. An
// empty script is valid and gives an empty list.
std::optional<std::vector<Event>> ParseScript(std::istream& script) {
  std::vector<Event> events;
  size_t line_number = 0;
  for (std::string line; std::getline(script, line);) {
    ++line_number;
    // The comment goes before the blank test, so that a line holding only a comment is skipped
    // instead of being taken for a faulty event.
    if (const size_t comment = line.find('#'); comment != std::string::npos) line.resize(comment);
    if (IsBlank(line)) continue;
    std::istringstream words(line);
    double time = 0;
    std::string token;
    if (!(words >> time) || !(words >> token)) {
      ORVIX_LOG_ERROR(orvix::log::core(), "TARN autopilot: line {}: not an event: '{}'", line_number,
                      tarn::EscapedForLog(line, kQuotedTextLimit));
      return std::nullopt;
    }
    Event event;
    event.start = time;
    token = Upper(token);
    // Only P1 to P4 pass, so the player is 0 to 3 and can index the per-player arrays unchecked.
    // P5 falls through to the button lookup and is reported there as an unknown button.
    if (IsPlayerToken(token)) {
      event.player = uint32_t(token[1] - '1');
      if (!(words >> token)) {
        ORVIX_LOG_ERROR(orvix::log::core(), "TARN autopilot: line {}: P{} without an input", line_number,
                        event.player + 1);
        return std::nullopt;
      }
      token = Upper(token);
    }
    if (token == "STICK") {
      event.has_stick = true;
      for (float& value : event.stick) words >> value;
    } else if (token == "TRIGGER") {
      event.has_trigger = true;
      for (float& value : event.trigger) words >> value;
    } else {
      // Walks the names between plus signs. For "A+START" the first pass looks up "A" and moves
      // begin to 2, the second finds no further plus, looks up "START" and stops. An empty name,
      // as in "A+", is not in the table and fails the script.
      for (size_t begin = 0;;) {
        const size_t plus = token.find('+', begin);
        const std::string_view part = std::string_view(token).substr(begin, plus == std::string::npos ? plus : plus - begin);
        const auto button = kButtonNames.find(part);
        if (button == kButtonNames.end()) {
          ORVIX_LOG_ERROR(orvix::log::core(), "TARN autopilot: line {}: unknown button '{}'", line_number,
                        tarn::EscapedForLog(part, kQuotedTextLimit));
          return std::nullopt;
        }
        event.buttons |= button->second;
        if (plus == std::string::npos) break;
        begin = plus + 1;
      }
    }
    // "2 A" is thus active from 2 to 2.15 seconds, and "2 A hold 1" from 2 to 3.
    double hold = kDefaultHoldSeconds;
    if (words >> token && Upper(token) == "HOLD") {
      double held = 0;
      if (words >> held) hold = held;
    }
    event.end = time + hold;
    events.push_back(event);
  }
  return events;
}

AutopilotDriver::AutopilotDriver(std::vector<Event> events, Clock clock)
    : events_(std::move(events)), clock_(clock ? std::move(clock) : Clock(SteadyNowNs)), start_ns_(kClockNotStarted) {
  // Player 1 has a device even when no event names it, so an empty script still yields one idle
  // controller. The loop reads events_ because the parameter has been moved from by now.
  used_[0] = true;
  for (const Event& event : events_) used_[event.player] = true;
}

uint32_t AutopilotDriver::Setup() { return kResultSuccess; }

void AutopilotDriver::EnumerateDevices(std::vector<DeviceInfo>& devices) {
  for (uint32_t player = 0; player < kPlayers; ++player) {
    if (!used_[player]) continue;
    DeviceInfo device;
    device.id = kDeviceIdBase + player;
    // All the devices share index 0 and the player-one mark; what tells the players apart is the
    // id, which PlayerSlots tests first.
    device.user_index = 0;
    const std::string number = player == 0 ? "" : "-p" + std::to_string(player + 1);
    device.display_name = player == 0 ? "TARN autopilot" : "TARN autopilot P" + std::to_string(player + 1);
    device.identifier = "tarn-autopilot" + number;
    device.without_focus = true;
    device.player_one = true;
    devices.push_back(std::move(device));
  }
}

// The subtraction is unsigned, so an id below the base wraps to a huge number and the one
// comparison rejects ids on both sides of the range.
std::optional<uint32_t> AutopilotDriver::PlayerOf(uint32_t device_id) const {
  const uint32_t player = device_id - kDeviceIdBase;
  if (player >= kPlayers || !used_[player]) return std::nullopt;
  return player;
}

double AutopilotDriver::ScriptSeconds() {
  const uint64_t now = clock_();
  uint64_t start = start_ns_.load(std::memory_order_acquire);
  // When several threads make the first call, one exchange wins. A loser has the winner's time
  // written into start by the failed exchange, so all of them count from the same moment.
  if (start == kClockNotStarted && start_ns_.compare_exchange_strong(start, now, std::memory_order_acq_rel)) {
    start = now;
  }
  // A thread may have read the clock just before the winner did; without the test its unsigned
  // difference would wrap to an enormous time.
  return now >= start ? double(now - start) / 1e9 : 0.0;
}

uint32_t AutopilotDriver::GetDeviceState(uint32_t device_id, X_INPUT_STATE* state) {
  const std::optional<uint32_t> player = PlayerOf(device_id);
  if (!player) return kResultDeviceNotConnected;
  // Read before the null test, so a query without a state buffer starts the clock as well.
  const double t = ScriptSeconds();
  if (!state) return kResultSuccess;
  uint16_t buttons = 0;
  float stick[4] = {};
  float trigger[2] = {};
  for (const Event& event : events_) {
    // The end is exclusive: of two events that run from 1 to 2 and from 2 to 3, only the second is
    // active at 2.
    if (event.player != *player || t < event.start || t >= event.end) continue;
    buttons |= event.buttons;
    // Copies all four axes, so a later event that moves one stick also sets the other to its own
    // values.
    if (event.has_stick) std::memcpy(stick, event.stick, sizeof(stick));
    if (event.has_trigger) std::memcpy(trigger, event.trigger, sizeof(trigger));
  }
  // Counts queries, not changes: the number grows by one each time, even when the input is the
  // same, and each player's first is 1.
  state->packet_number = packets_[*player].fetch_add(1, std::memory_order_relaxed) + 1;
  state->gamepad.buttons = buttons;
  state->gamepad.left_trigger = TriggerValue(trigger[0]);
  state->gamepad.right_trigger = TriggerValue(trigger[1]);
  state->gamepad.thumb_lx = ThumbValue(stick[0]);
  state->gamepad.thumb_ly = ThumbValue(stick[1]);
  state->gamepad.thumb_rx = ThumbValue(stick[2]);
  state->gamepad.thumb_ry = ThumbValue(stick[3]);
  return kResultSuccess;
}

uint32_t AutopilotDriver::GetDeviceCapabilities(uint32_t device_id, uint32_t, X_INPUT_CAPABILITIES* capabilities) {
  if (!PlayerOf(device_id)) return kResultDeviceNotConnected;
  if (!capabilities) return kResultSuccess;
  *capabilities = X_INPUT_CAPABILITIES{};
  capabilities->type = kDeviceTypeGamepad;
  capabilities->sub_type = kDeviceSubTypeGamepad;
  capabilities->gamepad.buttons = kAllButtonBits;
  capabilities->gamepad.left_trigger = kAllTriggerBits;
  capabilities->gamepad.right_trigger = kAllTriggerBits;
  return kResultSuccess;
}

// Accepts the request for a known device and drops it, as there is no motor to drive.
uint32_t AutopilotDriver::SetDeviceVibration(uint32_t device_id, X_INPUT_VIBRATION*) {
  return PlayerOf(device_id) ? kResultSuccess : kResultDeviceNotConnected;
}

// Scripted input is given out through GetDeviceState alone, so a known device reports an empty
// keystroke queue.
uint32_t AutopilotDriver::GetDeviceKeystroke(uint32_t device_id, uint32_t, X_INPUT_KEYSTROKE*) {
  return PlayerOf(device_id) ? kResultEmpty : kResultDeviceNotConnected;
}

void PlayerSlots::OnDevicesChanged(const std::vector<DeviceInfo>& devices) {
  for (std::vector<uint32_t>& player : players_) player.clear();
  for (const DeviceInfo& device : devices) {
    // This test must come before the player_one test: autopilot devices carry that mark too and
    // would otherwise all land on player 1. An ordinary device with an index of 4 or more gets no
    // slot.
    const uint32_t autopilot_player = device.id - kDeviceIdBase;
    if (autopilot_player < kPlayers) {
      players_[autopilot_player].push_back(device.id);
    } else if (device.player_one) {
      players_[0].push_back(device.id);
    } else if (device.user_index < kPlayers) {
      players_[device.user_index].push_back(device.id);
    }
  }
}

// The list is cleared first, so a user index out of range gets an empty list, not the caller's old
// contents.
void PlayerSlots::DevicesForUser(uint32_t user_index, std::vector<uint32_t>& device_ids) {
  device_ids.clear();
  if (user_index < kPlayers) device_ids = players_[user_index];
}

std::unique_ptr<InputDriver> Create() {
  const std::string path = tarn_autopilot.get();
  if (path.empty()) return nullptr;
  std::string error;
  const std::optional<std::string> text = orvix::ReadRegularFile(path, kMaxScriptBytes, &error);
  if (!text) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN autopilot: can't read script {}", error);
    return nullptr;
  }
  std::istringstream script(*text);
  const std::optional<std::vector<Event>> events = ParseScript(script);
  if (!events) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN autopilot: can't read script {}", path);
    return nullptr;
  }
  ORVIX_LOG_INFO(orvix::log::core(), "TARN autopilot: {} events from {}", events->size(), path);
  return std::make_unique<AutopilotDriver>(std::move(*events));
}

std::unique_ptr<DeviceAssignment> CreatePlayerSlots() { return std::make_unique<PlayerSlots>(); }

}  // namespace tarn::autopilot
