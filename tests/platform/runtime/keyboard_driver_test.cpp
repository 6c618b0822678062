/*
 * Feeds key and mouse events straight into a keyboard driver and checks the gamepad state it
 * reports, with no window involved. Key state builds up in the driver between events and is turned
 * into buttons, triggers and sticks when the state is read. Bindings and the mouse switch are
 * settings shared by the whole process, so a test that changes one puts it back at its end. The
 * last test goes through the input system instead, to see when the keyboard is offered at all.
 */
#include "orvix/input/keyboard_driver.h"

#include <gtest/gtest.h>

#include "orvix/cvar.h"
#include "orvix/input/input_system.h"

namespace orvix::input {
namespace {

using ui::VirtualKey;

// Initialisers are positional, so {0, 255, 0, 0, 0, 0, 0} is a full left trigger and nothing else.
// Comparing every field also catches an input that moved something it should not.
struct Pad {
  uint16_t buttons;
  uint8_t lt, rt;
  int16_t lx, ly, rx, ry;
  friend bool operator==(const Pad&, const Pad&) = default;
};

// Not a pure query: a read uses up the mouse motion gathered so far, so two in a row can differ.
Pad Read(KeyboardDriver& driver) {
  X_INPUT_STATE state{};
  EXPECT_EQ(driver.GetDeviceState(kKeyboardDeviceId, &state), kResultSuccess);
  const X_INPUT_GAMEPAD& g = state.gamepad;
  return {g.buttons, g.left_trigger, g.right_trigger, g.thumb_lx, g.thumb_ly, g.thumb_rx, g.thumb_ry};
}

// The modifiers are what the event claims to be held; no event for the Shift key itself is sent.
void Press(KeyboardDriver& driver, VirtualKey key, uint8_t modifiers = 0) {
  ui::KeyEvent event(nullptr, key, modifiers, false);
  driver.OnKeyDown(event);
}

void Release(KeyboardDriver& driver, VirtualKey key, uint8_t modifiers = 0) {
  ui::KeyEvent event(nullptr, key, modifiers, false);
  driver.OnKeyUp(event);
}

TEST(KeyboardDriver, TheDefaultBindingsDrivePlayerOne) {
  KeyboardDriver driver;
  std::vector<DeviceInfo> devices;
  driver.EnumerateDevices(devices);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_TRUE(devices[0].player_one);
  EXPECT_FALSE(devices[0].without_focus);
  struct Case {
    VirtualKey key;
    uint8_t modifiers;
    Pad expected;
  };
  // Up with Shift moves from the right stick to the D-pad, while W with Shift still tilts the left
  // stick.
  const Case cases[] = {
      {VirtualKey::kSemicolon, 0, {kButtonA, 0, 0, 0, 0, 0, 0}},
      {VirtualKey::kSpace, 0, {kButtonA, 0, 0, 0, 0, 0, 0}},
      {VirtualKey::kReturn, 0, {kButtonStart, 0, 0, 0, 0, 0, 0}},
      {VirtualKey::kQ, 0, {0, 255, 0, 0, 0, 0, 0}},
      {VirtualKey::kO, 0, {0, 0, 255, 0, 0, 0, 0}},
      {VirtualKey::kW, 0, {0, 0, 0, 0, 32767, 0, 0}},
      {VirtualKey::kA, 0, {0, 0, 0, -32767, 0, 0, 0}},
      {VirtualKey::kUp, 0, {0, 0, 0, 0, 0, 0, 32767}},
      {VirtualKey::kUp, ui::kModifierShift, {kButtonDpadUp, 0, 0, 0, 0, 0, 0}},
      {VirtualKey::kRight, ui::kModifierShift, {kButtonDpadRight, 0, 0, 0, 0, 0, 0}},
      {VirtualKey::kW, ui::kModifierShift, {0, 0, 0, 0, 32767, 0, 0}},
      {VirtualKey::kF10, 0, {0, 0, 0, 0, 0, 0, 0}},
  };
  // One driver serves all cases, so each release has to bring the pad back to rest before the next
  // press.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ui::VirtualKeyName(c.key)) + (c.modifiers ? " with Shift" : ""));
    Press(driver, c.key, c.modifiers);
    EXPECT_EQ(Read(driver), c.expected);
    Release(driver, c.key, c.modifiers);
    EXPECT_EQ(Read(driver), (Pad{}));
  }
  // Opposite directions cancel; two buttons add up.
  Press(driver, VirtualKey::kW);
  Press(driver, VirtualKey::kS);
  Press(driver, VirtualKey::kL);
  Press(driver, VirtualKey::kP);
  EXPECT_EQ(Read(driver), (Pad{kButtonX | kButtonY, 0, 0, 0, 0, 0, 0}));
}

TEST(KeyboardDriver, ChangedBindingsApplyAtTheNextRead) {
  KeyboardDriver driver;
  ASSERT_TRUE(cvar::SetFlagByName("keybind_a", " G , Shift+H"));
  Press(driver, VirtualKey::kG);
  EXPECT_EQ(Read(driver).buttons, kButtonA);
  Release(driver, VirtualKey::kG);
  Press(driver, VirtualKey::kSpace);
  EXPECT_EQ(Read(driver).buttons, 0);
  Release(driver, VirtualKey::kSpace);
  Press(driver, VirtualKey::kH);
  EXPECT_EQ(Read(driver).buttons, 0);
  // H is still down from before: the Shift binding takes effect once Shift joins it, without a new
  // press of H.
  Press(driver, VirtualKey::kShift, ui::kModifierShift);
  EXPECT_EQ(Read(driver).buttons, kButtonA);
  cvar::SetFlagByName("keybind_a", "Semicolon,Space");
}

TEST(KeyboardDriver, TheMouseTiltsTheRightStickByItsMotionSinceTheLastRead) {
  KeyboardDriver driver;
  ui::MouseEvent first(nullptr, ui::MouseEvent::Button::kNone, 100, 100);
  driver.OnMouseMove(first);
  // The first position only gives later moves something to be measured from.
  EXPECT_EQ(Read(driver), (Pad{}));
  ui::MouseEvent moved(nullptr, ui::MouseEvent::Button::kNone, 112, 76);
  driver.OnMouseMove(moved);
  const Pad tilted = Read(driver);
  // 12 to the right gives half tilt, 16384; 24 upwards would give 32768, one more than the stick's
  // maximum.
  EXPECT_EQ(tilted.rx, 16384);
  EXPECT_EQ(tilted.ry, 32767);  // up the screen, clamped
  EXPECT_EQ(Read(driver), (Pad{}));
  ASSERT_TRUE(cvar::SetFlagByName("mnk_mouse", "false"));
  ui::MouseEvent again(nullptr, ui::MouseEvent::Button::kNone, 140, 76);
  driver.OnMouseMove(again);
  EXPECT_EQ(Read(driver), (Pad{}));
  cvar::SetFlagByName("mnk_mouse", "true");
}

TEST(KeyboardDriver, OnlyItsOwnDeviceAnswers) {
  KeyboardDriver driver;
  X_INPUT_STATE state{};
  EXPECT_EQ(driver.GetDeviceState(1, &state), kResultDeviceNotConnected);
  X_INPUT_KEYSTROKE keystroke{};
  EXPECT_EQ(driver.GetDeviceKeystroke(kKeyboardDeviceId, 0, &keystroke), kResultEmpty);
}

TEST(KeyboardDriver, AProgramWithAWindowGetsTheKeyboardAsPlayerOne) {
  for (bool with_window : {false, true}) {
    std::unique_ptr<system::IInputSystem> created = CreateDefaultInputSystem(with_window);
    auto* input = dynamic_cast<InputSystem*>(created.get());
    ASSERT_TRUE(input);
    const std::vector<DeviceInfo> devices = input->devices();
    // Without a window no device exists, so user 0 reads as not connected.
    EXPECT_EQ(devices.size(), with_window ? 1u : 0u);
    X_INPUT_STATE state{};
    EXPECT_EQ(input->GetState(0, &state), with_window ? kResultSuccess : kResultDeviceNotConnected);
  }
}

}  // namespace
}  // namespace orvix::input
