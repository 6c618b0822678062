// The dialog layer: drawing through the software drawer, the newer-ImGui key adapter, the console's
// source and the settings dialog's in-place save.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "orvix/cvar.h"
#include "orvix/ui/console_dialog.h"
#include "orvix/ui/debug_overlay_dialog.h"
#include "orvix/ui/imgui_compat.h"
#include "orvix/ui/imgui_drawer.h"
#include "orvix/ui/settings_dialog.h"
#include "orvix/ui/software_immediate_drawer.h"
#include "tests/support/file_size_limit.h"
#include "tests/ui/support/sdl_fixture.h"
#include "tests/ui/support/subprocess.h"
#include "tests/ui/support/test_graphics_system.h"
#include "tests/ui/support/title_fixture.h"

namespace orvix::test {
namespace {

// Registered flags of four types for the settings tests to load, edit and save. Only the int
// carries a range, which is what lets a test have a value refused.
ORVIX_FLAG(bool, dialog_test_bool, false, "Test", "A switch");
ORVIX_FLAG(int32_t, dialog_test_int, 5, "Test", "A count", cvar::kLifecycleLive, {cvar::range(0, 100)});
ORVIX_FLAG(double, dialog_test_double, 1.5, "Test", "A scale");
ORVIX_FLAG(std::string, dialog_test_text, "plain", "Test", "A name");

// The total is the number of lines held, so swapping one line for another leaves it the same, and
// a reader that compares totals sees no change.
class FixedLines final : public ui::LogLineSource {
 public:
  uint64_t total() const override { return lines.size(); }
  void ForEachLine(const std::function<void(int, std::string_view)>& f) const override {
    for (const std::string& line : lines) f(2, line);
  }
  std::vector<std::string> lines;
};

// Draws dialogs into memory, so that a test can count the pixels they cover. A test that expects
// pixels must first set software_ on drawer_.
class DialogLayerTest : public ::testing::Test {
 protected:
  // Draws one frame of the layer into a 320x200 picture.
  ui::RawImage DrawFrame() {
    // Each frame gets a new picture, so nothing from an earlier frame can count as lit.
    ui::RawImage picture;
    picture.Resize(320, 200);
    ui::SoftwareUIDrawContext context(presenter_, picture);
    drawer_.Draw(context);
    return picture;
  }
  // Counts pixels by alpha, the fourth byte of each (for x = 2, byte 11 of the row), so an opaque
  // black pixel is lit too.
  static size_t LitPixels(const ui::RawImage& picture) {
    size_t lit = 0;
    for (uint32_t y = 0; y < picture.height; ++y) {
      for (uint32_t x = 0; x < picture.width; ++x) lit += picture.Row(y)[x * 4 + 3] != 0;
    }
    return lit;
  }

  TestPresenter presenter_{std::make_shared<CallLog>(), [](bool, bool) {}};
  // Declared before drawer_, so it is destroyed after it: the drawer holds a pointer to this one.
  ui::SoftwareImmediateDrawer software_;
  ui::ImGuiDrawer drawer_{nullptr, 64};
};

// Each half lacks one thing: first there is a drawer but no dialog, then a dialog but no drawer.
TEST_F(DialogLayerTest, NothingIsDrawnWithoutDialogsOrWithoutADrawer) {
  drawer_.SetImmediateDrawer(&software_);
  EXPECT_EQ(LitPixels(DrawFrame()), 0u);
  drawer_.SetImmediateDrawer(nullptr);
  ui::DebugOverlayDialog overlay(&drawer_, {});
  EXPECT_EQ(LitPixels(DrawFrame()), 0u);
}

TEST_F(DialogLayerTest, OpenDialogsDrawThroughTheImmediateDrawer) {
  drawer_.SetImmediateDrawer(&software_);
  auto source = std::make_shared<FixedLines>();
  source->lines = {"first line", "second line"};
  {
    // The inner scope ends the console's life before the last two checks, which show that a
    // destroyed dialog has left the layer.
    ui::ConsoleDialog console(&drawer_, source);
    EXPECT_TRUE(drawer_.has_dialogs());
    const ui::RawImage picture = DrawFrame();
    // The console covers the top 40 % of the window.
    size_t top = 0;
    size_t bottom = 0;
    for (uint32_t y = 0; y < picture.height; ++y) {
      for (uint32_t x = 0; x < picture.width; ++x) (y < 80 ? top : bottom) += picture.Row(y)[x * 4 + 3] != 0;
    }
    // 40 % of 200 rows is 80 rows, or 25600 pixels. Asking for more than 70 rows' worth, 22400,
    // leaves some slack for unlit pixels at the edges, while no pixel from row 80 down may be lit.
    EXPECT_GT(top, 320u * 70);
    EXPECT_EQ(bottom, 0u);
  }
  EXPECT_FALSE(drawer_.has_dialogs());
  EXPECT_EQ(LitPixels(DrawFrame()), 0u);
}

// The console takes a changed total as the sign of new lines: two frames at total 1 cost one read,
// and the frame after the total becomes 2 costs the second.
TEST_F(DialogLayerTest, TheConsoleReadsItsSourceOnlyWhenItChanged) {
  drawer_.SetImmediateDrawer(&software_);
  class CountingLines final : public ui::LogLineSource {
   public:
    uint64_t total() const override { return total_; }
    void ForEachLine(const std::function<void(int, std::string_view)>& f) const override {
      ++reads;
      f(3, "warning");
    }
    uint64_t total_ = 1;
    // Mutable because ForEachLine is const yet has to count its calls.
    mutable int reads = 0;
  };
  auto source = std::make_shared<CountingLines>();
  ui::ConsoleDialog console(&drawer_, source);
  DrawFrame();
  DrawFrame();
  EXPECT_EQ(source->reads, 1);
  source->total_ = 2;
  DrawFrame();
  EXPECT_EQ(source->reads, 2);
}

// KeysDown is indexed by the virtual key's value, not by the adapter's key number, so each case
// pairs the two and checks both press and release.
TEST_F(DialogLayerTest, TheKeyAdapterSetsTheSlotsOfTheNamedKeys) {
  ImGuiIO& io = drawer_.GetIO();
  struct Case {
    int key;
    ui::VirtualKey slot;
  };
  for (const Case& c : {Case{ui::imgui::kKeyEnter, ui::VirtualKey::kReturn}, Case{ui::imgui::kKeyEscape, ui::VirtualKey::kEscape},
                        Case{ui::imgui::kKeyUpArrow, ui::VirtualKey::kUp}, Case{ui::imgui::kKeyLeftArrow, ui::VirtualKey::kLeft},
                        Case{ui::imgui::kKeyTab, ui::VirtualKey::kTab}}) {
    const size_t slot = static_cast<size_t>(c.slot);
    EXPECT_TRUE(ui::imgui::AddKeyEvent(io, c.key, true)) << c.key;
    EXPECT_TRUE(io.KeysDown[slot]) << c.key;
    EXPECT_TRUE(ui::imgui::AddKeyEvent(io, c.key, false)) << c.key;
    EXPECT_FALSE(io.KeysDown[slot]) << c.key;
  }
  // For these numbers the adapter must return false, which tells the caller that the key was not
  // taken.
  EXPECT_FALSE(ui::imgui::AddKeyEvent(io, 511, true));
  EXPECT_FALSE(ui::imgui::AddKeyEvent(io, 527, true));
  EXPECT_FALSE(ui::imgui::AddKeyEvent(io, 0, true));
}

TEST_F(DialogLayerTest, WindowKeysReachTheLayersIo) {
  ImGuiIO& io = drawer_.GetIO();
  ui::KeyEvent down(nullptr, ui::VirtualKey::kA, ui::kModifierControl, false);
  drawer_.OnKeyDown(down);
  EXPECT_FALSE(down.is_handled());  // key binds still see it
  EXPECT_TRUE(io.KeysDown[static_cast<size_t>(ui::VirtualKey::kA)]);
  // Ctrl follows the modifiers carried by the A key's event, with no event for Ctrl itself; the
  // release below carries none and so clears it.
  EXPECT_TRUE(io.KeyCtrl);
  ui::KeyEvent up(nullptr, ui::VirtualKey::kA, ui::kModifierNone, false);
  drawer_.OnKeyUp(up);
  EXPECT_FALSE(io.KeysDown[static_cast<size_t>(ui::VirtualKey::kA)]);
  EXPECT_FALSE(io.KeyCtrl);
}

// Gives each test a settings file of its own, already loaded into the flags. The file mixes known
// flags, at the root and in a table, with an unknown key and a table that holds no flags.
class SettingsDialogTest : public DialogLayerTest {
 protected:
  void SetUp() override {
    path_ = folder_.path() / "app.toml";
    Write(
        "# the application's settings\n"
        "dialog_test_int = 7   # a comment that stays\n"
        "unknown_setting = 3\n"
        "\n"
        "[Test]\n"
        "dialog_test_text = \"café\"\n"
        "dialog_test_bool = false\n"
        "dialog_test_double = 2.0\n"
        "\n"
        "[log_categories]\n"
        "core = \"debug\"\n");
    // From here the flags hold the file's values: the int is 7, not its default 5, which the
    // refused-value test relies on.
    cvar::LoadConfig(path_);
  }
  // Flags belong to the whole process and outlive the fixture, so they go back to their defaults
  // lest one test's values reach the next.
  void TearDown() override {
    for (const char* name : {"dialog_test_bool", "dialog_test_int", "dialog_test_double", "dialog_test_text"}) {
      cvar::SetFlagByName(name, cvar::GetFlagInfo(name)->default_text);
    }
  }
  void Write(const std::string& text) {
    // Binary mode keeps the bytes exactly as given, and the stream closes on return, so the text
    // is on disk before anything reads it.
    std::ofstream stream(path_, std::ios::binary | std::ios::trunc);
    stream << text;
  }
  std::string Read() const {
    std::ifstream stream(path_, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
  }

  TemporaryFolder folder_;
  std::filesystem::path path_;
};

TEST_F(SettingsDialogTest, ListsTheKnownSettingsOfTheFile) {
  ui::SettingsDialog dialog(&drawer_, path_);
  std::vector<std::string> names;
  for (const auto& entry : dialog.entries()) names.push_back(entry.name);
  // Entries follow the file's order, not that of the flag definitions. unknown_setting and core
  // are left out, as no flag has their name.
  EXPECT_EQ(names, (std::vector<std::string>{"dialog_test_int", "dialog_test_text", "dialog_test_bool",
                                             "dialog_test_double"}));
  EXPECT_EQ(dialog.FindEntry("dialog_test_int")->text, "7");
  // The entry holds the bare value, without TOML's quotes; the help text comes from the flag's
  // definition.
  EXPECT_EQ(dialog.FindEntry("dialog_test_text")->text, "café");
  EXPECT_EQ(dialog.FindEntry("dialog_test_int")->help, "A count");
}

TEST_F(SettingsDialogTest, SavingRewritesOnlyTheValuesAndTomlReadsTheResult) {
  ui::SettingsDialog dialog(&drawer_, path_);
  dialog.FindEntry("dialog_test_int")->text = "42";
  // A quote and a backslash must be escaped in the file, yet come back unescaped from the flag and
  // from the TOML reader.
  dialog.FindEntry("dialog_test_text")->text = "quote \" and \\ back";
  dialog.FindEntry("dialog_test_bool")->text = "true";
  dialog.FindEntry("dialog_test_double")->text = "3";
  ASSERT_TRUE(dialog.Save()) << dialog.status();
  // Saving also sets the running flags, not just the file.
  EXPECT_EQ(*cvar::GetFlagByName("dialog_test_int"), "42");
  EXPECT_EQ(*cvar::GetFlagByName("dialog_test_text"), "quote \" and \\ back");
  const std::string text = Read();
  EXPECT_NE(text.find("# the application's settings\n"), std::string::npos) << text;
  EXPECT_NE(text.find("dialog_test_int = 42   # a comment that stays\n"), std::string::npos) << text;
  EXPECT_NE(text.find("unknown_setting = 3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("core = \"debug\""), std::string::npos) << text;

  // Python's own TOML reader judges the file.
  const std::string script =
      "import sys, tomllib\n"
      "d = tomllib.load(open(sys.argv[1], 'rb'))\n"
      "assert d['dialog_test_int'] == 42, d\n"
      "assert d['Test']['dialog_test_text'] == 'quote \" and \\\\ back', d\n"
      "assert d['Test']['dialog_test_bool'] is True, d\n"
      "assert d['Test']['dialog_test_double'] == 3.0, d\n"
      "assert d['log_categories']['core'] == 'debug', d\n";
  // The path goes in as an argument, so it needs no quoting inside the script. Python's 3 == 3.0
  // holds, so the double may be saved in either spelling. An interpreter without tomllib fails the
  // test.
  const ProgramResult result = RunProgram("/usr/bin/python3", {"-c", script, path_.string()});
  EXPECT_EQ(result.status, 0) << result.output << "\n" << text;
}

TEST_F(SettingsDialogTest, AFailedWriteIsReportedAndKeepsTheOldFile) {
  const std::string before = Read();
  ui::SettingsDialog dialog(&drawer_, path_);
  dialog.FindEntry("dialog_test_text")->text = std::string(4096, 'x');
  {
    // The limit allows the old size and 16 bytes more, while the new value alone takes 4096, so
    // the new text cannot be written whole. It is lifted before the checks below read the folder.
    ScopedFileSizeLimit full_disk(before.size() + 16);
    EXPECT_FALSE(dialog.Save());
  }
  EXPECT_NE(dialog.status().find("Could not save: " + path_.string()), std::string::npos) << dialog.status();
  EXPECT_EQ(Read(), before);
  // The file named with .saving must not stay behind after the failure.
  EXPECT_FALSE(std::filesystem::exists(path_.string() + ".saving"));
}

TEST_F(SettingsDialogTest, AFileTooDeepToParseIsRefusedWithItsName) {
  std::string deep;
  // Builds one dotted key of 45001 parts, each a table inside the one before, so a short line
  // nests very deeply.
  for (int i = 0; i < 45000; ++i) deep += "a.";
  Write(deep + "a = 1\n");
  ui::SettingsDialog dialog(&drawer_, path_);
  EXPECT_TRUE(dialog.entries().empty());
  EXPECT_NE(dialog.status().find(path_.string() + ": nests deeper than"), std::string::npos) << dialog.status();
}

// One refused value does not hold back the others: Save returns false and names the int, yet the
// bool is written.
TEST_F(SettingsDialogTest, ARefusedValueIsKeptOutOfTheFile) {
  ui::SettingsDialog dialog(&drawer_, path_);
  dialog.FindEntry("dialog_test_int")->text = "1000";  // outside 0 to 100
  dialog.FindEntry("dialog_test_bool")->text = "true";
  EXPECT_FALSE(dialog.Save());
  EXPECT_NE(dialog.status().find("dialog_test_int"), std::string::npos) << dialog.status();
  const std::string text = Read();
  // The space after 7 keeps a longer number such as 70 from matching.
  EXPECT_NE(text.find("dialog_test_int = 7 "), std::string::npos) << text;
  EXPECT_NE(text.find("dialog_test_bool = true"), std::string::npos) << text;
  EXPECT_EQ(*cvar::GetFlagByName("dialog_test_int"), "7");
}

TEST_F(SettingsDialogTest, WithoutAFileThereIsNothingToEdit) {
  ui::SettingsDialog dialog(&drawer_, folder_.path() / "none.toml");
  EXPECT_TRUE(dialog.entries().empty());
  EXPECT_NE(dialog.status().find("No settings file"), std::string::npos);
  Write("not [valid toml");
  ui::SettingsDialog malformed(&drawer_, path_);
  EXPECT_TRUE(malformed.entries().empty());
  EXPECT_NE(malformed.status().find("Settings file not loaded: " + path_.string() + ":1:"), std::string::npos)
      << malformed.status();
}

}  // namespace
}  // namespace orvix::test
