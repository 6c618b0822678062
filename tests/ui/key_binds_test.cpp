/*
 * Checks key texts in both directions through ParseKeyChord and KeyChordName, then registers binds
 * and feeds hand-made key events to ProcessKeyEvent. Binds and their settings outlive a single
 * test, so a test that registers one also unregisters it; the checks on the size of ListBinds
 * depend on that.
 */
#include "orvix/ui/key_binds.h"

#include <gtest/gtest.h>

#include "orvix/cvar.h"

namespace orvix::ui {
namespace {

// One row of the parser table. For a row that is not valid, key, modifiers and printed are never
// compared.
struct ChordCase {
  const char* text;
  bool valid;
  VirtualKey key;
  uint8_t modifiers;
  const char* printed;
};

TEST(KeyChord, NamesParseAndPrintBack) {
  // The printed name can differ from the input: case and spaces are normalised, and the alias
  // Enter prints as Return.
  const ChordCase cases[] = {
      {"F3", true, VirtualKey::kF3, kModifierNone, "F3"},
      {"f10", true, VirtualKey::kF10, kModifierNone, "F10"},
      {"Backtick", true, VirtualKey::kBacktick, kModifierNone, "Backtick"},
      {"a", true, VirtualKey::kA, kModifierNone, "A"},
      {"1", true, VirtualKey::k1, kModifierNone, "1"},
      {"Shift+Up", true, VirtualKey::kUp, kModifierShift, "Shift+Up"},
      {" ctrl + alt + Delete ", true, VirtualKey::kDelete, kModifierControl | kModifierAlt, "Ctrl+Alt+Delete"},
      {"Enter", true, VirtualKey::kReturn, kModifierNone, "Return"},
      {"", false, VirtualKey::kNone, 0, ""},
      {"Shift+", false, VirtualKey::kNone, 0, ""},
      {"Hyper+A", false, VirtualKey::kNone, 0, ""},
      {"F13", false, VirtualKey::kNone, 0, ""},
      {"AB", false, VirtualKey::kNone, 0, ""},
  };
  for (const ChordCase& c : cases) {
    const std::optional<KeyChord> chord = ParseKeyChord(c.text);
    ASSERT_EQ(chord.has_value(), c.valid) << "'" << c.text << "'";
    if (!chord) continue;
    EXPECT_EQ(chord->key, c.key) << c.text;
    EXPECT_EQ(chord->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(KeyChordName(*chord), c.printed);
  }
}

// Makes a fresh event for each step, because an event that ran a bind stays marked as handled.
KeyEvent Press(VirtualKey key, uint8_t modifiers = kModifierNone, bool repeat = false) {
  return KeyEvent(nullptr, key, modifiers, repeat);
}

TEST(KeyBinds, ABindRunsOnItsExactKeyOnceAPress) {
  int runs = 0;
  // The action captures a local by reference, so the bind must be gone before the test returns.
  ASSERT_TRUE(RegisterBind("bind_test_exact", "F4", "Test bind", [&] { ++runs; }));
  KeyEvent other = Press(VirtualKey::kF5);
  EXPECT_FALSE(ProcessKeyEvent(other));
  // Modifiers must match exactly: a bind on plain F4 does not run for Shift+F4.
  KeyEvent with_shift = Press(VirtualKey::kF4, kModifierShift);
  EXPECT_FALSE(ProcessKeyEvent(with_shift));
  KeyEvent repeat = Press(VirtualKey::kF4, kModifierNone, true);
  EXPECT_FALSE(ProcessKeyEvent(repeat));
  EXPECT_EQ(runs, 0);
  KeyEvent press = Press(VirtualKey::kF4);
  EXPECT_TRUE(ProcessKeyEvent(press));
  EXPECT_TRUE(press.is_handled());
  EXPECT_EQ(runs, 1);
  UnregisterBind("bind_test_exact");
  KeyEvent after = Press(VirtualKey::kF4);
  EXPECT_FALSE(ProcessKeyEvent(after));
  EXPECT_EQ(runs, 1);
}

TEST(KeyBinds, EachBindIsASettingThatMovesItsKey) {
  int runs = 0;
  ASSERT_TRUE(RegisterBind("bind_test_setting", "Backtick", "Toggle test", [&] { ++runs; }));
  const std::optional<cvar::FlagInfo> info = cvar::GetFlagInfo("bind_test_setting");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->category, "Keybinds");
  EXPECT_EQ(info->default_text, "Backtick");
  EXPECT_EQ(cvar::GetFlagByName("bind_test_setting"), "Backtick");

  // The new text takes effect at the next key event, without registering the bind again.
  ASSERT_TRUE(cvar::SetFlagByName("bind_test_setting", "Ctrl+F1"));
  KeyEvent old_key = Press(VirtualKey::kBacktick);
  EXPECT_FALSE(ProcessKeyEvent(old_key));
  KeyEvent new_key = Press(VirtualKey::kF1, kModifierControl);
  EXPECT_TRUE(ProcessKeyEvent(new_key));
  EXPECT_EQ(runs, 1);

  // A text that names no key turns the bind off.
  ASSERT_TRUE(cvar::SetFlagByName("bind_test_setting", "nothing"));
  KeyEvent off = Press(VirtualKey::kF1, kModifierControl);
  EXPECT_FALSE(ProcessKeyEvent(off));

  UnregisterBind("bind_test_setting");
  // Unregistering removes the setting along with the bind.
  EXPECT_FALSE(cvar::GetFlagInfo("bind_test_setting"));
}

TEST(KeyBinds, RegisteringANameAgainReplacesItsAction) {
  std::string ran;
  ASSERT_TRUE(RegisterBind("bind_test_replace", "F7", "First", [&] { ran = "first"; }));
  // The setting already exists with F7, so the F8 given here does not move the key; only the
  // action and the description change.
  ASSERT_TRUE(RegisterBind("bind_test_replace", "F8", "Second", [&] { ran = "second"; }));
  KeyEvent press = Press(VirtualKey::kF7);  // the key stays the first registration's
  EXPECT_TRUE(ProcessKeyEvent(press));
  EXPECT_EQ(ran, "second");
  ASSERT_EQ(ListBinds().size(), 1u);
  EXPECT_EQ(ListBinds()[0].description, "Second");
  UnregisterBind("bind_test_replace");
}

// The action removes its own bind while ProcessKeyEvent is still running it. That call must still
// finish and report the event as handled, and the next press finds nothing.
TEST(KeyBinds, AnActionMayUnregisterItsOwnBind) {
  int runs = 0;
  ASSERT_TRUE(RegisterBind("bind_test_self", "F9", "Self", [&] {
    ++runs;
    UnregisterBind("bind_test_self");
  }));
  KeyEvent press = Press(VirtualKey::kF9);
  EXPECT_TRUE(ProcessKeyEvent(press));
  KeyEvent again = Press(VirtualKey::kF9);
  EXPECT_FALSE(ProcessKeyEvent(again));
  EXPECT_EQ(runs, 1);
}

TEST(KeyBinds, ANameThatIsAnotherSettingCannotBeABind) {
  // The name has to belong to an existing setting for this to fail. The refusal must also leave no
  // half-made entry in the list.
  EXPECT_FALSE(RegisterBind("window_width", "F2", "Clash", [] {}));
  EXPECT_TRUE(ListBinds().empty());
}

}  // namespace
}  // namespace orvix::ui
