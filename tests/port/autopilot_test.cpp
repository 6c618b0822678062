/*
 * Checks how the text of an input script becomes the states of virtual controllers, and how those
 * states reach the title. ParseScript turns the text into events, an AutopilotDriver plays them
 * against a clock, and the answers are compared with exact buttons, triggers and sticks. Several
 * tests go through ScriptedDriver, which puts its own clock under the driver and makes the first
 * query itself, because that query starts script time. The later tests build the driver through
 * Create from a setting and a file, map devices to player slots, and run the driver inside an
 * InputSystem beside a second controller.
 */
#include "autopilot.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orvix/cvar.h"
#include "orvix/input/input_system.h"
#include "tests/port/probe_test_support.h"

namespace tarn::autopilot {
namespace {

using namespace orvix::input;
using test::LogCapture;
using test::TempDir;

// Not zero, so a driver that took the clock's absolute value for script time would be 7 s ahead
// and fail the tests.
constexpr uint64_t kStartNs = 7'000'000'000;

// A driver over the script on a clock the test sets, in seconds since the script's clock started.
struct ScriptedDriver {
  // A script that fails to parse is reported as a test failure, but an empty event list takes its
  // place, so the driver exists and the calls after it don't dereference null.
  explicit ScriptedDriver(const std::string& script) {
    std::istringstream in(script);
    std::optional<std::vector<Event>> events = ParseScript(in);
    EXPECT_TRUE(events) << script;
    // The clock callback holds this object's address, so a ScriptedDriver has to stay where it was
    // built. Moving it would leave the callback reading the old object.
    driver = std::make_unique<AutopilotDriver>(events.value_or(std::vector<Event>{}), [this] { return now; });
    // The first query starts the script's clock; without a record it counts no packet.
    EXPECT_EQ(driver->GetDeviceState(kDeviceIdBase, nullptr), kResultSuccess);
  }
  // Sets the clock to an absolute offset from the start rather than advancing it, so calls don't
  // add up. Rounding matters near the edges of an event: 2.65 s must become exactly 2,650,000,000
  // ns, and cutting off the fraction could land 1 ns earlier, still inside the event.
  X_INPUT_STATE StateAt(double seconds, uint32_t player = 1) {
    now = kStartNs + uint64_t(std::llround(seconds * 1e9));
    X_INPUT_STATE state{};
    EXPECT_EQ(driver->GetDeviceState(kDeviceIdBase + player - 1, &state), kResultSuccess);
    return state;
  }
  std::vector<DeviceInfo> Devices() {
    std::vector<DeviceInfo> devices;
    driver->EnumerateDevices(devices);
    return devices;
  }

  // Declared before the driver, whose callback reads it. Members are destroyed in reverse order,
  // so the clock outlives the driver.
  uint64_t now = kStartNs;
  std::unique_ptr<AutopilotDriver> driver;
};

// A gamepad in the host's byte order. The test tables fill it by position, so the order of the
// fields is part of their meaning: {0, 255, 0} is a full left trigger, and the fifth value is the
// left stick's y.
struct Pad {
  uint16_t buttons = 0;
  uint8_t left_trigger = 0, right_trigger = 0;
  int16_t lx = 0, ly = 0, rx = 0, ry = 0;
};

Pad PadOf(const X_INPUT_STATE& state) {
  const X_INPUT_GAMEPAD& g = state.gamepad;
  return {g.buttons, g.left_trigger, g.right_trigger, g.thumb_lx, g.thumb_ly, g.thumb_rx, g.thumb_ry};
}

// Compares field by field so that a failure names the input that differs.
void ExpectPad(const Pad& got, const Pad& expected) {
  EXPECT_EQ(got.buttons, expected.buttons);
  EXPECT_EQ(got.left_trigger, expected.left_trigger);
  EXPECT_EQ(got.right_trigger, expected.right_trigger);
  EXPECT_EQ(got.lx, expected.lx);
  EXPECT_EQ(got.ly, expected.ly);
  EXPECT_EQ(got.rx, expected.rx);
  EXPECT_EQ(got.ry, expected.ry);
}

// Events that overlap combine by kind: buttons are ORed together, while the later stick event
// replaces all four axes. That is why the left stick reads 0 in "later sticks win", although the
// first event is still held.
TEST(TarnAutopilot, ScriptStatesOverTime) {
  struct Case {
    const char* name;
    const char* script;
    uint32_t player;
    double time;
    Pad expected;
  };
  // An event without a hold lasts 0.15 s and its end is exclusive: one at 2.5 still reads at 2.649
  // and is gone at 2.65. Triggers scale by 255 and sticks by 32767, with halves rounded away from
  // zero. So a trigger of 0.5 is 127.5 and becomes 128, 0.002 is 0.51 and becomes 1, and a stick
  // of 0.25 is 8191.75 and becomes 8192.
  const Case cases[] = {
      {"lower-case buttons, before", "2.5 a+start", 1, 2.49, {}},
      {"lower-case buttons, during", "2.5 a+start", 1, 2.5, {kButtonA | kButtonStart}},
      {"lower-case buttons, near the end", "2.5 a+start", 1, 2.649, {kButtonA | kButtonStart}},
      {"the end time is outside", "2.5 a+start", 1, 2.65, {}},
      {"hold", "10 P2 stick 0 1 0 0 hold 3", 2, 12.9, {0, 0, 0, 0, 32767, 0, 0}},
      {"hold ends", "10 P2 stick 0 1 0 0 hold 3", 2, 13.0, {}},
      {"triggers clamp", "1 TRIGGER 1.5 -1", 1, 1.1, {0, 255, 0}},
      {"triggers round half away from zero", "1 TRIGGER 0.5 0.002", 1, 1.1, {0, 128, 1}},
      {"sticks stop at -32767", "1 STICK -1 -1 0 0", 1, 1.1, {0, 0, 0, -32767, -32767, 0, 0}},
      {"missing numbers are 0", "1 STICK 0.5", 1, 1.1, {0, 0, 0, 16384, 0, 0, 0}},
      {"buttons add up", "1 A hold 2\n1.5 B", 1, 1.6, {kButtonA | kButtonB}},
      {"later sticks win", "1 STICK 1 0 0 0 hold 2\n1.5 STICK 0 0 -0.5 0.25", 1, 1.6, {0, 0, 0, 0, 0, -16384, 8192}},
      {"other players do not mix", "1 P2 A\n1 P1 B", 1, 1.1, {kButtonB}},
      {"comments and blank lines", "# intro\n\n1 LB+RB # both\n1 X # later", 1, 1.1,
       {kButtonLeftShoulder | kButtonRightShoulder | kButtonX}},
      {"blank and comment-only lines", " \t\n# 1 A\n\r\n2 Y", 1, 2.0, {kButtonY}},
      {"words after the hold are ignored", "1 UP hold 0.5 extra words", 1, 1.4, {kButtonDpadUp}},
      {"a hold without a number keeps the default", "1 DOWN hold", 1, 1.1, {kButtonDpadDown}},
      {"every name", "0 UP+DOWN+LEFT+RIGHT+START+BACK+LS+RS+LB+RB+A+B+X+Y", 1, 0, {0xF3FF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new driver for each case, because script time can't be restarted once the first query has
    // been made.
    ScriptedDriver driver(c.script);
    ExpectPad(PadOf(driver.StateAt(c.time, c.player)), c.expected);
  }
}

TEST(TarnAutopilot, TheScriptsClockStartsAtTheFirstQueryNotAtCreation) {
  std::istringstream in("0 A hold 1\n0.5 P2 B");
  uint64_t now = kStartNs;
  // Built directly, since ScriptedDriver's constructor already makes the first query, and the
  // moment of that query is what is tested here.
  AutopilotDriver driver(*ParseScript(in), [&now] { return now; });
  const auto buttons = [&](uint32_t device_id) {
    X_INPUT_STATE state{};
    EXPECT_EQ(driver.GetDeviceState(device_id, &state), kResultSuccess);
    return uint16_t(state.gamepad.buttons);
  };
  now += 30'000'000'000;  // a slow start-up: the title reads its controllers 30 s later
  // This query is script time 0, so the event at 0 is active in spite of the 30 s that passed
  // before it.
  EXPECT_EQ(buttons(kDeviceIdBase), kButtonA);
  now += 600'000'000;  // one clock for every player
  // Script time is now 0.6. Player 2 is asked for the first time, yet its event from 0.5 to 0.65
  // is active, so it shares the clock that player 1's query started.
  EXPECT_EQ(buttons(kDeviceIdBase + 1), kButtonB);
  now += 400'000'000;
  // 0.6 + 0.4 is exactly 1.0, the exclusive end of A's hold.
  EXPECT_EQ(buttons(kDeviceIdBase), 0);
}

// The number counts queries that pass a record, not changes of state: the clock stands still here
// and it rises all the same. Each player has a separate count, so the query for player 2 starts at
// 1 and leaves player 1 at 2.
TEST(TarnAutopilot, PacketNumbersRiseWithEveryQueryOfAPlayer) {
  ScriptedDriver driver("1 P2 A");
  EXPECT_EQ(uint32_t(driver.StateAt(0, 1).packet_number), 1u);
  EXPECT_EQ(uint32_t(driver.StateAt(0, 1).packet_number), 2u);
  EXPECT_EQ(uint32_t(driver.StateAt(0, 2).packet_number), 1u);
  // Big-endian in the record, as the guest reads it.
  const X_INPUT_STATE state = driver.StateAt(0, 1);
  // Looks at the raw bytes because reading the field converts it. Player 1's third counted query
  // stores 00 00 00 03, with the low byte last.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&state);
  EXPECT_EQ(bytes[3], 3);
  EXPECT_EQ(bytes[0], 0);
}

TEST(TarnAutopilot, FaultyScriptsAreRejectedWithTheLineAndTheName) {
  struct Case {
    std::string script;
    std::string message;
  };
  // The escape sequence comes after 100 characters, past the 80 that a message quotes, so it is
  // cut off together with the rest.
  const std::string long_line = std::string(100, 'x') + "\x1b[2J";
  // Text quoted as "not an event" keeps its case and loses only the comment, so the blank before
  // the # stays in 'not-a-time A '. Button names are quoted after the change to upper case, which
  // turns the m of the escape sequence into M. P5 is no player prefix and is therefore looked up
  // as a button.
  const Case cases[] = {
      {"# first\n5 P1", "TARN autopilot: line 2: P1 without an input"},
      {"5 A+JUMP", "TARN autopilot: line 1: unknown button 'JUMP'"},
      {"5 A++B", "TARN autopilot: line 1: unknown button ''"},
      {"5 A+", "TARN autopilot: line 1: unknown button ''"},
      {"5 P5 A", "TARN autopilot: line 1: unknown button 'P5'"},
      {"5 GUIDE", "TARN autopilot: line 1: unknown button 'GUIDE'"},
      {"1 A\n2", "TARN autopilot: line 2: not an event: '2'"},
      {"1 A\nnot-a-time A # late", "TARN autopilot: line 2: not an event: 'not-a-time A '"},
      {"START", "TARN autopilot: line 1: not an event: 'START'"},
      // Quoted text can neither reach the terminal as escapes nor fill the log.
      {"1 A\n\x1b]0;title\x07 A", "TARN autopilot: line 2: not an event: '\\x1b]0;title\\x07 A'"},
      {"1 A\r\n\tlate\\x", "TARN autopilot: line 2: not an event: '\\x09late\\\\x'"},
      {"caf\xc3\xa9\x9b[2J A", "TARN autopilot: line 1: not an event: 'caf\\xc3\\xa9\\x9b[2J A'"},
      {"5 A+\x1b[31m", "TARN autopilot: line 1: unknown button '\\x1b[31M'"},
      {long_line, "TARN autopilot: line 1: not an event: '" + std::string(80, 'x') + "...'"},
      {"5 " + long_line, "TARN autopilot: line 1: unknown button '" + std::string(80, 'X') + "...'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    LogCapture log;
    std::istringstream in(c.script);
    EXPECT_FALSE(ParseScript(in));
    // Compares the whole list, so a second message for the same script would fail as well.
    EXPECT_EQ(log.Lines("TARN autopilot: "), std::vector<std::string>{c.message});
  }
}

// Player 1 has a device even when the script is empty, so a title finds a controller. The others
// appear only if an event names them. An id is the base plus the player number minus 1, which puts
// P3 at base + 2.
TEST(TarnAutopilot, DevicesArePlayerOneAndEveryScriptedPlayer) {
  {
    ScriptedDriver driver("");
    const std::vector<DeviceInfo> devices = driver.Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].id, 0x5441524Eu);
    EXPECT_EQ(devices[0].user_index, 0u);
    EXPECT_EQ(devices[0].display_name, "TARN autopilot");
    EXPECT_EQ(devices[0].identifier, "tarn-autopilot");
    EXPECT_TRUE(devices[0].without_focus);
    EXPECT_TRUE(devices[0].player_one);
    ExpectPad(PadOf(driver.StateAt(100)), {});
  }
  ScriptedDriver driver("3 P3 A\n4 P4 B");
  const std::vector<DeviceInfo> devices = driver.Devices();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[1].id, 0x5441524Eu + 2);
  EXPECT_EQ(devices[1].display_name, "TARN autopilot P3");
  EXPECT_EQ(devices[1].identifier, "tarn-autopilot-p3");
  EXPECT_EQ(devices[2].display_name, "TARN autopilot P4");
  X_INPUT_STATE state{};
  // Player 2 lies within the id range but has no event in this script, so it answers like the ids
  // on either side of the range.
  EXPECT_EQ(driver.driver->GetDeviceState(kDeviceIdBase + 1, &state), kResultDeviceNotConnected);
  EXPECT_EQ(driver.driver->GetDeviceState(kDeviceIdBase + 4, &state), kResultDeviceNotConnected);
  EXPECT_EQ(driver.driver->GetDeviceState(kDeviceIdBase - 1, &state), kResultDeviceNotConnected);
  EXPECT_EQ(driver.driver->GetDeviceState(kDeviceIdBase + 2, nullptr), kResultSuccess);
}

TEST(TarnAutopilot, CapabilitiesVibrationAndKeystrokes) {
  ScriptedDriver driver("");
  X_INPUT_CAPABILITIES capabilities;
  // Fills the record with a pattern first, so a byte that GetDeviceCapabilities leaves unwritten
  // differs from the expected one instead of passing as a lucky zero.
  std::memset(&capabilities, 0x5A, sizeof(capabilities));
  ASSERT_EQ(driver.driver->GetDeviceCapabilities(kDeviceIdBase, 0, &capabilities), kResultSuccess);
  const uint8_t expected[20] = {1, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&capabilities, expected, sizeof(expected)), 0);
  EXPECT_EQ(driver.driver->GetDeviceCapabilities(kDeviceIdBase + 1, 0, &capabilities), kResultDeviceNotConnected);
  X_INPUT_VIBRATION vibration{};
  EXPECT_EQ(driver.driver->SetDeviceVibration(kDeviceIdBase, &vibration), kResultSuccess);
  EXPECT_EQ(driver.driver->SetDeviceVibration(kDeviceIdBase + 3, &vibration), kResultDeviceNotConnected);
  X_INPUT_KEYSTROKE keystroke{};
  // A connected virtual pad reports that no keystroke is waiting, while an unknown id is not
  // connected. Callers can tell the two apart.
  EXPECT_EQ(driver.driver->GetDeviceKeystroke(kDeviceIdBase, 0, &keystroke), kResultEmpty);
  EXPECT_EQ(driver.driver->GetDeviceKeystroke(7, 0, &keystroke), kResultDeviceNotConnected);
  EXPECT_EQ(driver.driver->Setup(), kResultSuccess);
}

TEST(TarnAutopilot, CreateReadsTheScriptOfTheSetting) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* script;  // null: no file
    bool created;
    std::vector<std::string> lines;
  };
  const std::string path = (dir.path() / "script.txt").string();
  const Case cases[] = {
      {"a script", "1 A\n2 P2 B", true, {"TARN autopilot: 2 events from " + path}},
      {"empty", "", true, {"TARN autopilot: 0 events from " + path}},
      {"missing", nullptr, false, {"TARN autopilot: can't read script " + path + ": No such file or directory"}},
      {"faulty", "1 A\n2 NOPE", false,
       {"TARN autopilot: line 2: unknown button 'NOPE'", "TARN autopilot: can't read script " + path}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is the same for every case, so the file of the case before has to go, or "missing"
    // would find it.
    std::filesystem::remove(path);
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before Create opens the file.
    if (c.script) std::ofstream(path) << c.script;
    orvix::cvar::SetFlagByName("tarn_autopilot", path);
    LogCapture log;
    EXPECT_EQ(Create() != nullptr, c.created);
    EXPECT_EQ(log.Lines("TARN autopilot: "), c.lines);
  }
  orvix::cvar::SetFlagByName("tarn_autopilot", dir.path().string());
  EXPECT_FALSE(Create());  // a folder is no script
  // Neither a FIFO (whose open would wait for a writer), a device nor a file past the bound is read.
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = (dir.path() / "large.txt").string();
  // 2 << 20 is 2,097,152 bytes, twice the bound. The text is one long comment and would parse, so
  // only its size can be the reason for the refusal.
  std::ofstream(large) << std::string(2 << 20, '#');
  const std::pair<std::string, std::string> refused[] = {
      {fifo, "not a regular file"}, {"/dev/zero", "not a regular file"}, {large, "larger than 1048576 bytes"}};
  for (const auto& [file, reason] : refused) {
    orvix::cvar::SetFlagByName("tarn_autopilot", file);
    LogCapture log;
    EXPECT_FALSE(Create()) << file;
    EXPECT_EQ(log.Lines("TARN autopilot: "),
              std::vector<std::string>{"TARN autopilot: can't read script " + file + ": " + reason});
  }
  orvix::cvar::SetFlagByName("tarn_autopilot", "");
  LogCapture log;
  EXPECT_FALSE(Create());
  EXPECT_TRUE(log.Lines().empty());
  const std::optional<orvix::cvar::FlagInfo> info = orvix::cvar::GetFlagInfo("tarn_autopilot");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->category, "TARN");
  EXPECT_EQ(info->type, orvix::cvar::FlagType::kString);
}

// An autopilot device gets its slot from its id, whatever its flags say. For the rest, player_one
// wins over user_index, so id 10 goes to user 0 rather than 3, and an index past 3 drops the
// device. Within a slot the order of the device list is kept.
TEST(TarnPlayerSlots, AutopilotPlayersKeepTheirSlotsAndOtherDevicesFollowTheirFlags) {
  std::unique_ptr<DeviceAssignment> slots = CreatePlayerSlots();
  // Starts with a stale id to show that DevicesForUser replaces the contents of the vector instead
  // of appending.
  std::vector<uint32_t> ids = {99};
  slots->DevicesForUser(0, ids);
  EXPECT_TRUE(ids.empty());
  std::vector<DeviceInfo> devices(7);
  devices[0].id = kDeviceIdBase + 2;  // autopilot P3, although it says user 0 and player one
  devices[0].player_one = true;
  devices[1].id = 10;  // the keyboard
  devices[1].user_index = 3;
  devices[1].player_one = true;
  devices[2].id = 11;
  devices[2].user_index = 1;
  devices[3].id = 12;
  devices[3].user_index = 4;  // no such player
  devices[4].id = 13;
  devices[4].user_index = 0;
  devices[5].id = kDeviceIdBase;
  devices[6].id = 14;
  devices[6].user_index = 1;
  slots->OnDevicesChanged(devices);
  const std::vector<std::vector<uint32_t>> expected = {{10, 13, kDeviceIdBase}, {11, 14}, {kDeviceIdBase + 2}, {}};
  for (uint32_t user = 0; user < 4; ++user) {
    slots->DevicesForUser(user, ids);
    EXPECT_EQ(ids, expected[user]) << user;
  }
  slots->DevicesForUser(4, ids);
  EXPECT_TRUE(ids.empty());
  // Each call replaces the whole assignment, so an empty list leaves no device of the earlier one
  // behind.
  slots->OnDevicesChanged({});
  slots->DevicesForUser(0, ids);
  EXPECT_TRUE(ids.empty());
}

// A controller that needs the window's focus, with A held.
class HeldButtonDriver final : public InputDriver {
 public:
  uint32_t Setup() override { return kResultSuccess; }
  void EnumerateDevices(std::vector<DeviceInfo>& devices) override {
    DeviceInfo device;
    // without_focus is left at its default, which makes this device subject to the focus check in
    // GetState.
    device.id = 1;
    devices.push_back(device);
  }
  uint32_t GetDeviceState(uint32_t id, X_INPUT_STATE* state) override {
    if (id != 1) return kResultDeviceNotConnected;
    state->packet_number = 100;
    state->gamepad.buttons = kButtonA;
    return kResultSuccess;
  }
  uint32_t GetDeviceCapabilities(uint32_t, uint32_t, X_INPUT_CAPABILITIES*) override { return kResultDeviceNotConnected; }
  uint32_t SetDeviceVibration(uint32_t, X_INPUT_VIBRATION*) override { return kResultDeviceNotConnected; }
  uint32_t GetDeviceKeystroke(uint32_t, uint32_t, X_INPUT_KEYSTROKE*) override { return kResultDeviceNotConnected; }
};

// With a shared assignment both devices feed user 0 and their buttons are merged, so the result
// shows which of them was read: A comes from the ordinary controller, B from the autopilot.
TEST(TarnAutopilot, TheVirtualControllerDrivesTheTitleWithoutWindowFocus) {
  InputSystem input;
  input.SetDeviceAssignment(std::make_unique<SharedAssignment>());
  input.AddDriver(std::make_unique<HeldButtonDriver>());
  // This driver runs on its default clock, not one the test sets, so the hold is long enough for B
  // to stay down however slowly the test runs.
  std::istringstream script("0 B hold 1000");
  input.AddDriver(std::make_unique<AutopilotDriver>(*ParseScript(script)));
  bool focused = true;
  input.SetActiveCallback([&] { return focused; });
  X_INPUT_STATE state{};
  ASSERT_EQ(input.GetState(0, &state), kResultSuccess);
  EXPECT_EQ(uint16_t(state.gamepad.buttons), kButtonA | kButtonB);
  focused = false;
  ASSERT_EQ(input.GetState(0, &state), kResultSuccess);
  EXPECT_EQ(uint16_t(state.gamepad.buttons), kButtonB);
  // The runtime's own dialogs read past the gate.
  ASSERT_EQ(input.GetStateForUI(0, &state), kResultSuccess);
  EXPECT_EQ(uint16_t(state.gamepad.buttons), kButtonA | kButtonB);
}

}  // namespace
}  // namespace tarn::autopilot
