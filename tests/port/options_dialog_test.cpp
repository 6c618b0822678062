/*
 * Drives a PcOptions dialog directly, without a window or real input, and checks what it leaves
 * behind in the settings registry, in the TOML file and in ImGui's internal state. A typical test
 * sets some settings, opens the dialog with Toggle so that it loads them, makes choices, then
 * saves or closes. The settings are shared by the whole process, so the fixture records and
 * restores them, and each test gets its own folder and ImGui drawer. Other tests call
 * WriteOptionsFile and LoadOptionsFile directly to cover a writer killed halfway and files that
 * the loader refuses.
 */
#include "options_dialog.h"

#include <imgui_internal.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "options_file.h"
#include "orvix/cvar.h"
#include "tests/port/probe_test_support.h"
#include "ui_pad.h"

namespace tarn::ui {
namespace {

using test::ReadFile;
using test::TempDir;

// Every setting the dialog reads or writes, put back as it was when the test ends.
class SettingsGuard {
 public:
  // Keeps the values as text, the same form in which SetFlagByName takes them back. A name the
  // registry does not know fails right here through value(), so a setting that is renamed must be
  // renamed in this list too.
  SettingsGuard() {
    std::vector<std::string> names = {"fullscreen",       "window_width",      "window_height", "video_mode_width",
                                      "video_mode_height", "user_language",     "mnk_mouse"};
    for (const PcOptions::Binding& binding : PcOptions::kBindings) names.push_back(binding.setting);
    for (const std::string& name : names) saved_[name] = orvix::cvar::GetFlagByName(name).value();
  }
  ~SettingsGuard() {
    for (const auto& [name, value] : saved_) orvix::cvar::SetFlagByName(name, value);
  }

 private:
  std::map<std::string, std::string> saved_;
};

std::string Setting(const char* name) { return orvix::cvar::GetFlagByName(name).value_or("?"); }

// Runs Python's own TOML reader on the file and returns what it read as "key=value" lines, the
// values in Python's repr.
std::string ReadWithTomllib(const std::filesystem::path& path) {
  // The script is three Python statements inside double quotes for the shell, parted by real
  // newlines, while the doubled backslash leaves a newline escape for Python to read itself. The
  // path stands in single quotes, so it must not contain one. Python's error output is merged into
  // the result, so a file it cannot parse shows up as a traceback in the failed comparison.
  const std::string command = "python3 -c \"import sys, tomllib\n"
                              "data = tomllib.load(open(sys.argv[1], 'rb'))\n"
                              "print('\\n'.join(f'{k}={v!r}' for k, v in data.items()))\" '" +
                              path.string() + "' 2>&1";
  std::string output;
  // When the shell cannot be started the result stays empty, which matches none of the expected
  // texts.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

class PcOptionsTest : public ::testing::Test {
 protected:
  std::filesystem::path options_path() const { return dir_.path() / "user" / "pc-options.toml"; }
  // The dialog keeps a pointer to drawer_. A dialog held by a test body is destroyed before the
  // fixture's members, so the drawer outlives it.
  std::unique_ptr<PcOptions> MakeDialog(std::function<bool()> restart = {}, bool shortcut = false) {
    return std::make_unique<PcOptions>(&drawer_, options_path(), std::move(restart), shortcut);
  }
  // One frame of the dialog layer on a 1280x720 display.
  void Frame(PcOptions& dialog) {
    ImGuiIO& io = drawer_.GetIO();
    io.DisplaySize = ImVec2(1280, 720);
    // ImGui needs a display size and a positive time step before NewFrame.
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Called for its side effect: it builds the font atlas, which NewFrame expects to be ready.
    // The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImGui::NewFrame();
    // The dialog is drawn by hand between NewFrame and Render, so one call of this helper is
    // exactly one frame.
    dialog.OnDraw(io);
    ImGui::Render();
  }
  // The labels of the tabs drawn in the last frame.
  std::vector<std::string> TabLabels() {
    std::vector<std::string> labels;
    for (int i = 0; i < GImGui->TabBars.GetMapSize(); ++i) {
      // A slot of the pool's map can be empty, in which case this gives null. The labels returned
      // are the full ImGui names, with the ### part that carries the identity.
      ImGuiTabBar* bar = GImGui->TabBars.TryGetMapData(i);
      if (!bar) continue;
      for (ImGuiTabItem& tab : bar->Tabs) labels.push_back(bar->GetTabName(&tab));
    }
    return labels;
  }
  // The names of the windows drawn in the last frame.
  std::vector<std::string> ActiveWindowNames() {
    std::vector<std::string> names;
    for (ImGuiWindow* window : GImGui->Windows) {
      // ImGui keeps a window in this list after it is no longer drawn, so the Active flag has to
      // tell the current ones apart.
      if (window->Active) names.push_back(window->Name);
    }
    return names;
  }

  // Declared first so that it is built first and destroyed last: the old values are recorded
  // before a test changes anything and come back after the drawer and the folder are gone.
  SettingsGuard settings_;
  TempDir dir_;
  orvix::ui::ImGuiDrawer drawer_{nullptr, 0};
};

TEST_F(PcOptionsTest, TheSavedFileIsTomlThatTomllibAndTheSettingsLoaderReadBack) {
  orvix::cvar::SetFlagByName("keybind_y", "P,Shift+\"Q\"\\");  // quotes and a backslash in a key text
  auto dialog = MakeDialog();
  dialog->Toggle();
  dialog->ChooseResolution(2);
  // The choice is an index into the locale table, not the stored code: index 1 is written as
  // user_language 3.
  dialog->ChooseLanguage(1);
  dialog->ChooseFullscreen(true);
  dialog->EditBinding(0, "G,Space");
  ASSERT_TRUE(dialog->Save());

  const std::string text = ReadFile(options_path());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find("fullscreen = true\n"), std::string::npos) << text;
  EXPECT_NE(text.find("video_mode_width = 2560\n"), std::string::npos) << text;
  // One line per key, in ascending byte order.
  std::vector<std::string> keys;
  for (size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    const std::string line = text.substr(begin, end - begin);
    if (!line.empty()) keys.push_back(line.substr(0, line.find(" = ")));
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // Seven plain settings (fullscreen, mnk_mouse, user_language and the four sizes) and one key for
  // each binding, so the number also pins 24 bindings. Adding a binding or a setting changes it.
  EXPECT_EQ(keys.size(), 31u);
  EXPECT_FALSE(std::filesystem::exists(options_path().string() + ".tmp"));

  std::string expected = "fullscreen=True\n";
  // The map sorts the bindings by setting name, as the file does; kBindings itself may be in
  // another order.
  std::map<std::string, std::string> bindings;
  for (size_t i = 0; i < PcOptions::kBindingCount; ++i) bindings[PcOptions::kBindings[i].setting] = dialog->binding_text(i);
  for (const auto& [name, keys_text] : bindings) {
    std::string repr = "'";
    for (char c : keys_text) repr += c == '\\' ? std::string("\\\\") : std::string(1, c);
    expected += name + "=" + repr + "'\n";
  }
  expected += "mnk_mouse=" + std::string(dialog->mouse_choice() ? "True" : "False") + "\n";
  expected += "user_language=3\nvideo_mode_height=1440\nvideo_mode_width=2560\nwindow_height=1440\nwindow_width=2560\n";
  EXPECT_EQ(ReadWithTomllib(options_path()), expected);

  // The settings registry reads it back into the same settings.
  orvix::cvar::SetFlagByName("keybind_a", "Z");
  // The settings are moved away from the saved values first, otherwise the checks after the load
  // would pass even if it did nothing.
  orvix::cvar::SetFlagByName("video_mode_width", "1280");
  orvix::cvar::SetFlagByName("user_language", "1");
  ASSERT_TRUE(orvix::cvar::LoadConfig(options_path()));
  EXPECT_EQ(Setting("keybind_a"), "G,Space");
  EXPECT_EQ(Setting("keybind_y"), "P,Shift+\"Q\"\\");
  EXPECT_EQ(Setting("video_mode_width"), "2560");
  EXPECT_EQ(Setting("video_mode_height"), "1440");
  EXPECT_EQ(Setting("user_language"), "3");
}

TEST_F(PcOptionsTest, ASaveSetsOnlyTheLiveSettingsAndThenShowsItsStatus) {
  orvix::cvar::SetFlagByName("video_mode_width", "1280");
  orvix::cvar::SetFlagByName("user_language", "1");
  auto dialog = MakeDialog();
  dialog->Toggle();
  dialog->ChooseResolution(2);
  dialog->ChooseLanguage(4);
  dialog->ChooseFullscreen(true);
  dialog->PressSave();
  EXPECT_EQ(dialog->status(), pc_text::kSaved);
  EXPECT_EQ(Setting("window_width"), "2560");
  EXPECT_EQ(Setting("window_height"), "1440");
  EXPECT_EQ(Setting("fullscreen"), "true");
  // At the next start only.
  EXPECT_EQ(Setting("video_mode_width"), "1280");
  EXPECT_EQ(Setting("user_language"), "1");
  // Index 4, whose code is 6, counts as the saved language at once, although the user_language
  // setting still holds 1.
  EXPECT_EQ(dialog->saved_language(), 4u);
}

TEST_F(PcOptionsTest, OpeningLoadsTheCurrentSettings) {
  orvix::cvar::SetFlagByName("user_language", "4");
  orvix::cvar::SetFlagByName("video_mode_width", "1600");
  orvix::cvar::SetFlagByName("fullscreen", "true");
  orvix::cvar::SetFlagByName("mnk_mouse", "false");
  orvix::cvar::SetFlagByName("keybind_x", "M");
  auto dialog = MakeDialog();
  EXPECT_EQ(dialog->saved_language(), 2u);  // Français
  EXPECT_FALSE(dialog->open());
  dialog->Toggle();
  EXPECT_TRUE(dialog->open());
  // An unknown width leaves the choice as it was, which is index 0 in a new dialog.
  EXPECT_EQ(dialog->resolution_choice(), 0u);  // 1600 is none of the four
  EXPECT_EQ(dialog->language_choice(), 2u);
  EXPECT_TRUE(dialog->fullscreen_choice());
  EXPECT_FALSE(dialog->mouse_choice());
  // Bindings are addressed by their place in kBindings: 0 is keybind_a, 1 is keybind_b and 2 is
  // keybind_x.
  EXPECT_EQ(dialog->binding_text(2), "M");
  EXPECT_EQ(dialog->status(), pc_text::kNone);
  dialog->Toggle();
  EXPECT_FALSE(dialog->open());

  // A known width is taken; a choice dropped by closing is forgotten.
  orvix::cvar::SetFlagByName("video_mode_width", "1920");
  dialog->Toggle();
  EXPECT_EQ(dialog->resolution_choice(), 1u);
  dialog->ChooseLanguage(0);
  dialog->PressClose();
  orvix::cvar::SetFlagByName("video_mode_width", "1600");
  dialog->Toggle();
  EXPECT_EQ(dialog->resolution_choice(), 1u);  // kept from the last opening
  EXPECT_EQ(dialog->language_choice(), 2u);
  // A save in this run wins over the video mode not applied yet.
  dialog->ChooseResolution(3);
  ASSERT_TRUE(dialog->Save());
  dialog->Toggle();
  orvix::cvar::SetFlagByName("video_mode_width", "1280");
  dialog->Toggle();
  EXPECT_EQ(dialog->resolution_choice(), 3u);

  // A number outside the table, such as 7 or 0, and text that is no number both fall back to the
  // first language.
  for (const char* code : {"7", "0", "x"}) {
    orvix::cvar::SetFlagByName("user_language", code);
    EXPECT_EQ(MakeDialog()->saved_language(), 0u) << code;
  }
}

TEST_F(PcOptionsTest, LongBindingsAreCutOnlyWhenEdited) {
  const std::string long_text(200, 'K');
  orvix::cvar::SetFlagByName("keybind_a", long_text);
  auto dialog = MakeDialog();
  dialog->Toggle();
  ASSERT_TRUE(dialog->Save());
  // Loading and saving without an edit must carry all 200 characters through; the cut to 127
  // happens in EditBinding alone.
  EXPECT_NE(ReadFile(options_path()).find(long_text), std::string::npos);
  dialog->EditBinding(0, long_text);
  EXPECT_EQ(dialog->binding_text(0), std::string(127, 'K'));
}

TEST_F(PcOptionsTest, RestoringTheLayoutCountsOnlyWhenSaved) {
  orvix::cvar::SetFlagByName("mnk_mouse", "true");
  orvix::cvar::SetFlagByName("keybind_b", "N");
  auto dialog = MakeDialog();
  dialog->Toggle();
  dialog->RestoreLayout();
  dialog->PressClose();
  EXPECT_EQ(Setting("keybind_b"), "N");
  EXPECT_FALSE(std::filesystem::exists(options_path()));
  dialog->Toggle();
  // Opening again reads the setting afresh, so the restored layout that was dropped by closing
  // does not linger in the dialog.
  EXPECT_EQ(dialog->binding_text(1), "N");
  dialog->RestoreLayout();
  dialog->PressSave();
  EXPECT_EQ(Setting("keybind_b"), "Quote,Backspace");
  EXPECT_EQ(Setting("mnk_mouse"), "false");
  const std::string text = ReadFile(options_path());
  EXPECT_NE(text.find("mnk_mouse = false"), std::string::npos);
  for (const PcOptions::Binding& binding : PcOptions::kBindings) {
    EXPECT_NE(text.find(std::string(binding.setting) + " = '" + binding.default_keys + "'"), std::string::npos)
        << binding.setting << "\n" << text;
  }
}

TEST_F(PcOptionsTest, AFolderThatCannotBeWrittenFailsTheSaveAndTouchesNothing) {
  // Root writes into any folder whatever its mode; no one writes into /proc.
  const bool root = geteuid() == 0;
  const std::filesystem::path folder = root ? std::filesystem::path("/proc/self") : dir_.path() / "locked";
  if (!root) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "pc-options.toml") << "fullscreen = false\n";
    // Without the write bit no file can be created or renamed in the folder, while the read and
    // search bits still let the test read the old file below.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  orvix::cvar::SetFlagByName("window_width", "1280");
  orvix::cvar::SetFlagByName("fullscreen", "false");
  bool restarted = false;
  // The assignment is also the return value, so this callback notes the call and reports success.
  PcOptions dialog(&drawer_, folder / "pc-options.toml", [&] { return restarted = true; }, false);
  dialog.Toggle();
  dialog.ChooseResolution(3);
  dialog.ChooseFullscreen(true);
  dialog.PressSaveAndRestart();
  EXPECT_EQ(dialog.status(), pc_text::kSaveFailed);
  EXPECT_FALSE(restarted);
  // The live settings may change only after the file has been written, so a failed save leaves
  // them at their old values.
  EXPECT_EQ(Setting("window_width"), "1280");
  EXPECT_EQ(Setting("fullscreen"), "false");
  if (!root) {
    EXPECT_EQ(ReadFile(folder / "pc-options.toml"), "fullscreen = false\n");
    // The write bit has to come back, or the file inside could not be deleted during clean-up.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
  // Behind a file, the folder cannot even be made.
  std::ofstream(dir_.path() / "file") << "x";
  // The parent of this path is a regular file, so creating the folder fails for root as well.
  PcOptions blocked(&drawer_, dir_.path() / "file" / "pc-options.toml", {}, false);
  blocked.Toggle();
  blocked.PressSave();
  EXPECT_EQ(blocked.status(), pc_text::kSaveFailed);
}

TEST_F(PcOptionsTest, ARestartThatFailsSaysSoAfterTheSave) {
  int restarts = 0;
  auto dialog = MakeDialog([&] {
    ++restarts;
    return false;
  });
  dialog->Toggle();
  dialog->PressSaveAndRestart();
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(dialog->status(), pc_text::kSavedNoRestart);
  // The save comes before the restart and is not undone when the restart fails.
  EXPECT_TRUE(std::filesystem::exists(options_path()));
}

TEST_F(PcOptionsTest, ACrashWhileWritingKeepsTheOldOptions) {
  std::filesystem::create_directories(options_path().parent_path());
  const std::string old_text = "fullscreen = true\nwindow_width = 1920\n";
  std::ofstream(options_path()) << old_text;
  const std::string new_text(64 * 1024, '#');
  // The limits set below cannot be raised again by an ordinary process and would hit the test's
  // own later writes, so they are confined to a child.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file-size limit kills the writer partway through its write.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    rlimit limit{1000, 1000};
    // The new text is 65536 bytes, so the write runs into the 1000-byte limit and the kernel sends
    // SIGXFSZ, whose default action ends the process.
    setrlimit(RLIMIT_FSIZE, &limit);
    WriteOptionsFile(options_path(), new_text);
    // Reached only if the write was not killed. _exit skips the destructors and the rest of the
    // test run in the child, and the normal exit then fails the WIFSIGNALED check in the parent.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(ReadFile(options_path()), old_text);
  EXPECT_EQ(ReadWithTomllib(options_path()), "fullscreen=True\nwindow_width=1920\n");
  // The next save replaces what the crash left behind.
  ASSERT_TRUE(WriteOptionsFile(options_path(), "fullscreen = false\n"));
  EXPECT_EQ(ReadFile(options_path()), "fullscreen = false\n");
  EXPECT_FALSE(std::filesystem::exists(options_path().string() + ".tmp"));
}

TEST_F(PcOptionsTest, ARefusedOptionsFileIsMovedAsideBeforeASaveCouldOverwriteIt) {
  std::filesystem::create_directories(options_path().parent_path());
  std::string deep;
  for (int i = 0; i < 45000; ++i) deep += "a.";
  // Each text opens with a valid window_width line, so a loader that applied settings before
  // refusing the file would be caught. The first nests one key 45001 levels deep, and the last
  // carries a comment of 2 MiB.
  const std::string refused[] = {
      "window_width = 1920\n" + deep + "a = 1\n",   // too deep
      "window_width = 1920\nfullscreen = [\n",      // not TOML
      "window_width = 1920\n# " + std::string(2 << 20, 'x') + "\n",  // too large
  };
  const std::string names[] = {".refused", ".refused-2", ".refused-3"};
  for (size_t i = 0; i < std::size(refused); ++i) {
    std::ofstream(options_path(), std::ios::binary) << refused[i];
    const std::optional<std::filesystem::path> aside = LoadOptionsFile(options_path());
    ASSERT_TRUE(aside) << i;
    EXPECT_EQ(*aside, options_path().string() + names[i]);
    EXPECT_FALSE(std::filesystem::exists(options_path()));
    EXPECT_EQ(ReadFile(*aside), refused[i]) << "an earlier refused file is not replaced";
    // This test never sets window_width, so it relies on the value being 1280 when it starts.
    EXPECT_EQ(Setting("window_width"), "1280") << "nothing of it applied";
  }

  std::ofstream(options_path()) << "window_width = 1600\n";
  EXPECT_FALSE(LoadOptionsFile(options_path()));
  EXPECT_EQ(Setting("window_width"), "1600");
  EXPECT_TRUE(std::filesystem::exists(options_path()));
  // An empty result means that nothing was moved aside, which covers a missing file as well as an
  // accepted one.
  EXPECT_FALSE(LoadOptionsFile(dir_.path() / "missing.toml"));
}

TEST_F(PcOptionsTest, TheWindowFollowsTheChosenLanguageAtOnce) {
  auto dialog = MakeDialog();
  Frame(*dialog);
  EXPECT_TRUE(ActiveWindowNames().empty());
  dialog->Toggle();
  Frame(*dialog);
  EXPECT_EQ(TabLabels(), (std::vector<std::string>{"Display and language###display", "Controls###controls"}));
  dialog->ChooseLanguage(1);
  Frame(*dialog);
  EXPECT_EQ(TabLabels(), (std::vector<std::string>{"Anzeige und Sprache###display", "Steuerung###controls"}));
  EXPECT_EQ(dialog->Widget(pc_text::kSave, "save"), "Speichern###save");
  EXPECT_EQ(dialog->Widget(pc_text::kTitle, "tarn-pc-settings"), "PC-EINSTELLUNGEN###tarn-pc-settings");
  // Choosing a language changes the texts drawn, but the saved language stays at index 0 until a
  // save.
  EXPECT_EQ(dialog->saved_language(), 0u);
  // The window keeps its identity across the languages.
  EXPECT_EQ(ImGui::FindWindowByName("PC-EINSTELLUNGEN###tarn-pc-settings"),
            ImGui::FindWindowByName("PC SETTINGS###tarn-pc-settings"));
  const std::vector<std::string> names = ActiveWindowNames();
  // ImGui hashes only the part from ### on, so the German title finds the same window, which still
  // carries the name it was created with. A count of 1 shows that no second window appeared.
  EXPECT_EQ(std::count(names.begin(), names.end(), "PC SETTINGS###tarn-pc-settings"), 1);
  // Every theme colour and style variable pushed was popped.
  EXPECT_EQ(GImGui->ColorStack.Size, 0);
  EXPECT_EQ(GImGui->StyleVarStack.Size, 0);
  dialog->PressClose();
  Frame(*dialog);
  EXPECT_TRUE(ActiveWindowNames().empty());
}

TEST_F(PcOptionsTest, TheShortcutButtonShowsOnlyOnThePressStartScreen) {
  auto with_button = MakeDialog({}, true);
  const auto button_drawn = [this] {
    const std::vector<std::string> names = ActiveWindowNames();
    return std::find(names.begin(), names.end(), "##tarn-pc-options-button") != names.end();
  };
  Frame(*with_button);
  EXPECT_FALSE(button_drawn());
  // A global that SettingsGuard does not cover, so the test sets it back to false at its end.
  press_start_visible = true;
  Frame(*with_button);
  EXPECT_TRUE(button_drawn());
  with_button->Toggle();
  Frame(*with_button);
  EXPECT_FALSE(button_drawn());
  with_button.reset();
  // The press-start screen still counts as visible here, so only the shortcut argument can keep
  // the button away.
  auto without_button = MakeDialog({}, false);
  Frame(*without_button);
  EXPECT_FALSE(button_drawn());
  press_start_visible = false;
}

TEST(PcOptionsText, FiveLanguagesWithEveryLabel) {
  // The stored codes skip 2, so index and code differ from the second language on: index 1 is code
  // 3 and index 4 is code 6. The order matters, since the dialog's language choices are indexes
  // into this table.
  const int32_t codes[] = {1, 3, 4, 5, 6};
  for (size_t i = 0; i < pc_text::kLocaleCount; ++i) {
    EXPECT_EQ(pc_text::kLocales[i].code, codes[i]);
    for (std::string_view text : pc_text::kLocales[i].texts) EXPECT_FALSE(text.empty());
    EXPECT_EQ(pc_text::kLocales[i].texts[pc_text::kBindingBack], "Back");
  }
  EXPECT_EQ(pc_text::kLocales[2].name, "Français");
  EXPECT_EQ(pc_text::kLocales[3].texts[pc_text::kShortcut], "AJUSTES PC   [F10]");
  EXPECT_EQ(pc_text::kLocales[1].texts[pc_text::kSaveFailed], "Einstellungen konnten nicht gespeichert werden.");
}

}  // namespace
}  // namespace tarn::ui
