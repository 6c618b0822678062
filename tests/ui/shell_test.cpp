// The shell's steps in this process: folders and settings, the monitor rule, the
// log capture ring, the overlays' toggles and key binds, the input gate and the setting changes.
#include "ui/orvix_app.h"

#include <gtest/gtest.h>

#include <spdlog/logger.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "orvix/cvar.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/system/filesystem.h"
#include "orvix/ui/key_binds.h"
#include "tests/ui/support/sdl_fixture.h"
#include "tests/ui/support/test_graphics_system.h"
#include "tests/ui/support/title_fixture.h"
#include "ui/log_capture_sink.h"

namespace orvix::test {
namespace {

struct MonitorCase {
  const char* text;
  int32_t index;
};

// The whole text has to be a number, or the result is 0: "1.5" gives 0 and not 1. A 0x prefix or
// an h suffix makes it hexadecimal, so "0X1F" is 16 + 15 = 31 and "ffh" is 255, while either mark
// without digits gives 0. Values outside the signed 32-bit range also give 0 and are neither
// wrapped nor clamped: "2147483648" is one too many, "-2147483648" still fits.
TEST(ShellRules, TheMonitorSettingReadsAsASignedInteger) {
  const MonitorCase cases[] = {
      {"0", 0},       {"1", 1},        {"0x1", 1},       {"0X1F", 31},     {"1h", 1},
      {"ffh", 255},   {"-2", -2},      {"-0x10", -16},   {"abc", 0},       {"", 0},
      {"0x", 0},      {"h", 0},        {"1.5", 0},       {" 1", 0},        {"2147483647", 2147483647},
      {"2147483648", 0}, {"-2147483648", INT32_MIN}, {"-2147483649", 0}, {"99999999999999999999", 0},
  };
  // The quotes in the failure text make the empty string and the leading space visible.
  for (const MonitorCase& c : cases) EXPECT_EQ(ParseMonitorIndex(c.text), c.index) << "'" << c.text << "'";
}

// One message more than the ring holds. Message 2048 goes to slot 2048 mod 2048 = 0 and overwrites
// message 0, so the oldest survivor is now in slot 1 and head() is 1. count() stays at the
// capacity while total() goes on counting.
TEST(LogCapture, TheRingKeepsTheLatest2048Messages) {
  auto sink = std::make_shared<LogCaptureSink>();
  // A logger built directly is not in spdlog's registry, so the test leaves the logging of the
  // rest of the process alone.
  spdlog::logger logger("capture", sink);
  logger.set_level(spdlog::level::trace);
  // The pattern puts the level name before the text. It shapes the formatted line, "info message
  // 1", but not the stored message, "message 1".
  sink->set_pattern("%l %v");
  for (int i = 0; i < 2049; ++i) logger.info("message {}", i);
  EXPECT_EQ(sink->head(), 1u);
  EXPECT_EQ(sink->count(), 2048u);
  EXPECT_EQ(sink->total(), 2049u);
  // entry() takes a slot number and not an age, so after the wrap slot 0 holds the newest message.
  EXPECT_EQ(sink->entry(0).message, "message 2048");  // the newest overwrote the oldest
  EXPECT_EQ(sink->entry(1).message, "message 1");     // the oldest that survives
  std::vector<std::string> lines;
  // The walk starts at the oldest message and not at slot 0, so the lines arrive in the order they
  // were logged even after the wrap.
  sink->ForEachLine([&](int level, std::string_view line) {
    EXPECT_EQ(level, spdlog::level::info);
    lines.emplace_back(line);
  });
  ASSERT_EQ(lines.size(), 2048u);
  EXPECT_EQ(lines.front(), "info message 1");
  EXPECT_EQ(lines.back(), "info message 2048");
}

// The stored message keeps its line ends and only the display line loses them. The second message
// ends in two pairs, so stripping a single pair would not be enough.
TEST(LogCapture, LinesLoseTrailingCarriageReturnsAndLineFeeds) {
  auto sink = std::make_shared<LogCaptureSink>();
  spdlog::logger logger("capture", sink);
  sink->set_pattern("%v");
  logger.warn("text\r\n");
  logger.error("two\r\n\r\n");
  EXPECT_EQ(sink->entry(0).message, "text\r\n");
  EXPECT_EQ(sink->entry(0).line, "text");
  EXPECT_EQ(sink->entry(0).level, spdlog::level::warn);
  EXPECT_EQ(sink->entry(1).line, "two");
  // Untouched records start at info.
  EXPECT_EQ(sink->entry(2).level, spdlog::level::info);
  // Two messages were logged, yet slot 2 can be read: the records exist before they are filled.
  EXPECT_TRUE(sink->entry(2).line.empty());
}

// The shell with its steps open to the tests, a graphics-system test double and a hook record.
class TestShell final : public OrvixApp {
 public:
  TestShell(ui::WindowedAppContext& context, std::string name, bool with_graphics)
      : OrvixApp(context, std::move(name), TestImageInfo()), with_graphics_(with_graphics) {}

  using OrvixApp::ConstructRuntime;
  using OrvixApp::LaunchModule;
  using OrvixApp::SetupEnvironment;
  using OrvixApp::SetupPresentation;

  // Runs inside SetupEnvironment, so a test has to set it after MakeShell and before that call.
  std::function<void(PathConfig&)> configure_paths;
  // Records guest thread exits and focus changes in the order they arrive; the other overrides
  // leave no trace here.
  std::vector<std::string> hooks;

 protected:
  void OnConfigurePaths(PathConfig& paths) override {
    // Most tests leave the function empty, and calling an empty std::function throws.
    if (configure_paths) configure_paths(paths);
  }
  void OnPreSetup(RuntimeConfig& config) override {
    // Without graphics the configuration is left as it came. Otherwise the configuration becomes
    // the owner of a new test double.
    if (with_graphics_) config.graphics_system = std::make_unique<TestGraphicsSystem>();
  }
  // The launch test writes its image under this same file name, so the two have to change
  // together.
  void OnLoadXexImage(std::string& path) override { path = "game:\\Brumo_Final_Xenon.exe"; }
  void OnGuestThreadExit(kernel::XThread*) override { hooks.push_back("exit"); }
  void OnWindowFocusChanged(bool focused) override { hooks.push_back(focused ? "focus" : "blur"); }

 private:
  bool with_graphics_;
};

// Owns the shell under test and feeds it made-up SDL events. The settings are shared by the whole
// process, so the fixture also has to undo what a test changes in them.
class ShellTest : public SdlTest {
 protected:
  void SetUp() override {
    SdlTest::SetUp();
    // Has to be in place before a shell works out its folders, because the default user folder is
    // derived from it.
    setenv("XDG_DATA_HOME", (folder_.path() / "data").c_str(), 1);
  }
  void TearDown() override {
    // The shell refers to the SDL fixture's context, so it is shut down and destroyed before that
    // fixture is. A test that calls OnDestroy itself must also reset shell_, or OnDestroy would be
    // called a second time here.
    if (shell_) {
      shell_->OnDestroy();
      shell_.reset();
    }
    // A value left behind would reach the next test in this process. The shell is gone by now, so
    // putting the defaults back cannot act on it. A test that changes a further setting needs its
    // name in this list.
    for (const char* name : {"game_data_root", "user_data_root", "update_data_root", "cache_root", "metadata_root",
                             "log_verbose", "log_level", "fullscreen", "window_width", "window_height"}) {
      if (auto info = cvar::GetFlagInfo(name)) cvar::SetFlagByName(name, info->default_text);
    }
    unsetenv("XDG_DATA_HOME");
    SdlTest::TearDown();
  }
  // Assigning over an existing shell would build the new one before destroying the old, so the
  // tests that make several reset shell_ first. The name also decides the names of the data folder
  // and of the settings file.
  TestShell& MakeShell(bool with_graphics = true, std::string name = "shell_test") {
    shell_ = std::make_unique<TestShell>(*context_, std::move(name), with_graphics);
    return *shell_;
  }
  void PushToWindow(SDL_Event event) {
    // SDL keeps the window id in a different member for each kind of event. Without it the event
    // would not be addressed to the shell's window; a new kind of event needs a case of its own
    // here.
    switch (event.type) {
      case SDL_WINDOWEVENT: event.window.windowID = shell_->window()->sdl_window_id(); break;
      case SDL_KEYDOWN: event.key.windowID = shell_->window()->sdl_window_id(); break;
      case SDL_MOUSEMOTION: event.motion.windowID = shell_->window()->sdl_window_id(); break;
      default: break;
    }
    SDL_PushEvent(&event);
  }
  void PressKey(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    PushToWindow(event);
    // The event is only queued until the loop is pumped, so the effect of the key can be checked
    // as soon as this returns.
    Pump();
  }
  // Makes the focus independent of whether the desktop running the tests would give it to the
  // window.
  void Focus() {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    PushToWindow(event);
    Pump();
  }
  // Lets the window paint a few frames (paints come at most every 16 ms).
  void PaintFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
      shell_->window()->RequestPaint();
      // Longer than the 16 ms between paints, so that a request is not held back by the paint
      // before it.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      Pump();
    }
  }

  TemporaryFolder folder_;
  std::unique_ptr<TestShell> shell_;
};

// Goes through three shells: defaults, settings, then settings with a hook. The default user
// folder ends in the shell's name, and the cache folder follows the user folder unless it is set,
// so "/u" gives "/u/cache".
TEST_F(ShellTest, FoldersComeFromTheSettingsOrTheirDefaults) {
  TestShell& shell = MakeShell(false);
  ASSERT_TRUE(shell.SetupEnvironment());
  const std::filesystem::path exe_dir = filesystem::GetExecutableFolder();
  EXPECT_TRUE(shell.paths().game_data_root.empty());
  EXPECT_EQ(shell.paths().user_data_root, folder_.path() / "data" / "shell_test");
  EXPECT_EQ(shell.paths().cache_root, folder_.path() / "data" / "shell_test" / "cache");
  EXPECT_EQ(shell.paths().config_path, exe_dir / "shell_test.toml");
  EXPECT_EQ(shell.config_path(), exe_dir / "shell_test.toml");
  shell_.reset();

  cvar::SetFlagByName("game_data_root", "/g");
  cvar::SetFlagByName("user_data_root", "/u");
  cvar::SetFlagByName("update_data_root", "/up");
  cvar::SetFlagByName("metadata_root", "/m");
  TestShell& with_settings = MakeShell(false);
  ASSERT_TRUE(with_settings.SetupEnvironment());
  EXPECT_EQ(with_settings.paths().game_data_root, "/g");
  EXPECT_EQ(with_settings.paths().user_data_root, "/u");
  EXPECT_EQ(with_settings.paths().cache_root, "/u/cache");
  EXPECT_EQ(with_settings.paths().update_data_root, "/up");
  EXPECT_EQ(with_settings.paths().metadata_root, "/m");
  shell_.reset();

  // The settings of the second round still apply here. The game folder is therefore "/g" until the
  // hook replaces it, and "/c" takes the place of the derived "/u/cache".
  cvar::SetFlagByName("cache_root", "/c");
  TestShell& hooked = MakeShell(false);
  hooked.configure_paths = [](PathConfig& paths) { paths.game_data_root = "/from/hook"; };
  ASSERT_TRUE(hooked.SetupEnvironment());
  EXPECT_EQ(hooked.paths().cache_root, "/c");
  EXPECT_EQ(hooked.paths().game_data_root, "/from/hook");
}

TEST_F(ShellTest, TheApplicationsSettingsFileIsAppliedAfterTheHooksFiles) {
  // The settings file has to lie beside the test program, a folder shared by parallel runs, so the
  // process id keeps their files apart.
  const std::string name = "shell_test_" + std::to_string(getpid());
  const std::filesystem::path app_file = filesystem::GetExecutableFolder() / (name + ".toml");
  const std::string app_text = "window_width = 1111\n";
  WriteFile(app_file, std::vector<uint8_t>(app_text.begin(), app_text.end()));
  const std::filesystem::path options = folder_.path() / "options.toml";
  const std::string options_text = "window_width = 2222\nwindow_height = 999\n";
  WriteFile(options, std::vector<uint8_t>(options_text.begin(), options_text.end()));
  TestShell& shell = MakeShell(false, name);
  // The hook loads its file while the paths are being set up. Both files set the width and the
  // application's 1111 must win; the height appears in the hook's file alone, so 999 proves that
  // this file was applied too.
  shell.configure_paths = [&](PathConfig&) { cvar::LoadConfig(options); };
  const bool ok = shell.SetupEnvironment();
  // Removed before the assertion, because a failed ASSERT returns at once and would leave the file
  // beside the program.
  std::filesystem::remove(app_file);
  ASSERT_TRUE(ok);
  EXPECT_EQ(cvar::GetFlagByName("window_width"), "1111");
  EXPECT_EQ(cvar::GetFlagByName("window_height"), "999");
}

TEST_F(ShellTest, VerboseLoggingTurnsInfoIntoTraceOnly) {
  struct Case {
    const char* level;
    spdlog::level::level_enum expected;
  };
  // Verbose logging is on in both cases: "info" is lowered to trace, while "debug" was chosen
  // explicitly and stays as it is.
  for (const Case& c : {Case{"info", spdlog::level::trace}, Case{"debug", spdlog::level::debug}}) {
    cvar::SetFlagByName("log_verbose", "true");
    cvar::SetFlagByName("log_level", c.level);
    TestShell& shell = MakeShell(false);
    ASSERT_TRUE(shell.SetupEnvironment());
    ASSERT_NE(GetLoggerRaw(log::core()), nullptr);
    EXPECT_EQ(GetLoggerRaw(log::core())->level(), c.expected) << c.level;
    shell_.reset();
  }
  // The level lives in the process-wide logger as well as in the settings. TearDown restores the
  // settings alone, so they are put back here first and logging is then set up again.
  cvar::SetFlagByName("log_verbose", "false");
  cvar::SetFlagByName("log_level", "info");
  InitLoggingEarly();
}

TEST_F(ShellTest, KeyBindsToggleTheOverlaysAndBuildThemAnew) {
  TestShell& shell = MakeShell();
  ASSERT_TRUE(shell.SetupEnvironment());
  ASSERT_TRUE(shell.SetupPresentation());
  ASSERT_TRUE(shell.imgui_drawer());
  // One bind for each of the four keys pressed below: F4, F3, backquote and F7.
  EXPECT_EQ(ui::ListBinds().size(), 4u);

  PressKey(SDLK_F4);
  // Checked for null but not compared with the dialog built later, since a new object may well get
  // the same address.
  ui::ImGuiDialog* first = shell.settings_dialog();
  ASSERT_NE(first, nullptr);
  PressKey(SDLK_F4);
  EXPECT_EQ(shell.settings_dialog(), nullptr);
  PressKey(SDLK_F4);
  EXPECT_NE(shell.settings_dialog(), nullptr);

  PressKey(SDLK_F3);
  EXPECT_NE(shell.debug_overlay(), nullptr);
  PressKey(SDLK_BACKQUOTE);
  EXPECT_NE(shell.console(), nullptr);
  // Without a runtime there are no achievements to show.
  PressKey(SDLK_F7);
  EXPECT_EQ(shell.achievements_overlay(), nullptr);
  PaintFrames(2);  // the open dialogs draw through the software drawer

  // The binds are kept in a process-wide list and act on this shell, so they have to go when the
  // shell does.
  shell.OnDestroy();
  EXPECT_TRUE(ui::ListBinds().empty());
  EXPECT_EQ(shell.console(), nullptr);
  EXPECT_EQ(shell.window(), nullptr);
  shell_.reset();
}

// Input is held back when the drawer wants it and a dialog is open, not for one of these alone.
// The test moves through the combinations: no focus, focus, console open but idle, mouse over the
// console, console closed.
TEST_F(ShellTest, InputReachesTheTitleOnlyWhileNoOpenDialogCapturesIt) {
  TestShell& shell = MakeShell();
  ASSERT_TRUE(shell.SetupEnvironment());
  ASSERT_TRUE(shell.SetupPresentation());
  EXPECT_FALSE(shell.IsInputActive());  // open but not focused
  Focus();
  EXPECT_EQ(shell.hooks, std::vector<std::string>{"focus"});
  EXPECT_TRUE(shell.IsInputActive());

  PressKey(SDLK_BACKQUOTE);
  ASSERT_NE(shell.console(), nullptr);
  EXPECT_TRUE(shell.IsInputActive());  // open, but the dialogs do not want the input yet
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 200;
  motion.motion.y = 60;  // over the console, which covers the top of the window
  PushToWindow(motion);
  // ImGui decides at the start of a frame whether it wants the mouse, based on the windows it
  // already knows, so the motion takes effect only after some frames were drawn.
  PaintFrames(3);
  EXPECT_TRUE(shell.imgui_drawer()->wants_input());
  EXPECT_FALSE(shell.IsInputActive());

  PressKey(SDLK_BACKQUOTE);
  EXPECT_EQ(shell.console(), nullptr);
  EXPECT_TRUE(shell.IsInputActive());  // the drawer still wants the mouse, but no dialog is open
}

// A dialog of the title's own, not one of the shell's: a text field with the keyboard focus.
class TextFieldDialog final : public ui::ImGuiDialog {
 public:
  explicit TextFieldDialog(ui::ImGuiDrawer* drawer) : ImGuiDialog(drawer) {}
  void OnDraw(ImGuiIO&) override {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("Title dialog");
    // The call applies to the next widget, so it has to stand before InputText. Repeating it in
    // each frame keeps the keyboard in the field.
    ImGui::SetKeyboardFocusHere();
    ImGui::InputText("name", text_, sizeof(text_));
    ImGui::End();
  }

 private:
  // ImGui edits the text in place, so the buffer has to outlive the frame. It starts as an empty
  // string and holds 31 characters and the terminator.
  char text_[32] = {};
};

// The dialog belongs to the test and the shell has no pointer to it, so the gate must count the
// drawer's dialogs and not just the shell's own overlays.
TEST_F(ShellTest, KeysThatATitlesDialogTakesDoNotReachTheTitle) {
  TestShell& shell = MakeShell();
  ASSERT_TRUE(shell.SetupEnvironment());
  ASSERT_TRUE(shell.SetupPresentation());
  Focus();
  ASSERT_TRUE(shell.IsInputActive());
  auto dialog = std::make_unique<TextFieldDialog>(shell.imgui_drawer());
  PaintFrames(3);
  EXPECT_TRUE(shell.imgui_drawer()->wants_input());
  EXPECT_FALSE(shell.IsInputActive());
  // The dialog refers to the shell's drawer, so it is destroyed while the shell still exists.
  dialog.reset();
  PaintFrames(2);
  EXPECT_TRUE(shell.IsInputActive());
}

TEST_F(ShellTest, DisplaySettingsReachTheWindowAndStopWithTheShell) {
  TestShell& shell = MakeShell();
  ASSERT_TRUE(shell.SetupEnvironment());
  ASSERT_TRUE(shell.SetupPresentation());
  ui::Window* window = shell.window();
  ASSERT_TRUE(cvar::SetFlagByName("fullscreen", "true"));
  // The change reaches the window through the message loop, so the loop is pumped before the
  // window is asked.
  Pump();
  EXPECT_TRUE(window->IsFullscreen());
  // Setting the flag succeeds with "on" as well, but the text counts as false, so the window
  // leaves fullscreen.
  ASSERT_TRUE(cvar::SetFlagByName("fullscreen", "on"));  // only 1, yes and true are true
  Pump();
  EXPECT_FALSE(window->IsFullscreen());
  ASSERT_TRUE(cvar::SetFlagByName("window_width", "1600"));
  Pump();
  EXPECT_EQ(window->desired_logical_width(), 1600u);

  shell.OnDestroy();
  shell_.reset();
  // Nothing of the shell is called any more.
  EXPECT_TRUE(cvar::SetFlagByName("fullscreen", "true"));
  // Both settings that reached the window earlier are changed once more. A callback still
  // registered would now act on a destroyed shell.
  EXPECT_TRUE(cvar::SetFlagByName("window_width", "1280"));
  Pump();
}

TEST_F(ShellTest, TheLaunchedTitleEndsTheLoopAndItsAchievementsReachTheToast) {
  WriteTestImage(folder_.path() / "game" / "Brumo_Final_Xenon.exe");
  // Set before SetupEnvironment, which copies it into the paths that ConstructRuntime is given.
  cvar::SetFlagByName("game_data_root", (folder_.path() / "game").string());
  TestShell& shell = MakeShell();
  ASSERT_TRUE(shell.SetupEnvironment());
  ASSERT_TRUE(shell.SetupPresentation());
  ASSERT_TRUE(shell.ConstructRuntime(shell.paths()));
  // The achievements come with the runtime; the key bind test builds none and so gets no overlay
  // from F7.
  ASSERT_NE(shell.achievements(), nullptr);
  shell.achievements()->SetAchievements({{1, "First steps", "Start the game", 10, false}});
  shell.LaunchModule();
  // The title (no function at its entry here) ends at once, and the waiter quits the loop.
  EXPECT_EQ(context_->RunMainMessageLoop(), 0);
  // The guest thread's exit is the sole record, as this test sends no focus event.
  EXPECT_EQ(shell.hooks, std::vector<std::string>{"exit"});
  ASSERT_TRUE(shell.achievement_toast());
  // The first unlock returns true and queues one toast; unlocking the same id again returns false.
  EXPECT_TRUE(shell.achievements()->Unlock(1));
  EXPECT_EQ(shell.achievement_toast()->pending(), 1u);
  EXPECT_FALSE(shell.achievements()->Unlock(1));  // once

  PressKey(SDLK_F7);
  EXPECT_NE(shell.achievements_overlay(), nullptr);
  PaintFrames(2);
}

}  // namespace
}  // namespace orvix::test
