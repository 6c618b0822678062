// The application shell that every recompiled title shares: it works out the folders and
// settings, loads the GPU plug-in and opens the window, constructs the runtime with the title's
// image description, loads the title's executable, launches its main thread, and ends the program
// when that thread ends or the window closes. Overlays, key binds and the log console sit on top
// of the window. A title's own class derives from it and fills the hooks.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvix/kernel/achievement_manager.h"
#include "orvix/log.h"
#include "orvix/runtime/image_info.h"
#include "orvix/runtime/runtime.h"
#include "orvix/ui/achievement_dialogs.h"
#include "orvix/ui/debug_overlay_dialog.h"
#include "orvix/ui/imgui_drawer.h"
#include "orvix/ui/window.h"
#include "orvix/ui/windowed_app.h"

namespace orvix {

class LogCaptureSink;

struct PathConfig {
  std::filesystem::path game_data_root;  // the title's files: the "game:" volume
  std::filesystem::path user_data_root;  // saves and user files
  std::filesystem::path update_data_root;
  std::filesystem::path cache_root;
  std::filesystem::path metadata_root;
  std::filesystem::path config_path;  // the application's own settings file
};

// The monitor setting's text as a signed integer: an optional leading "-", then hexadecimal with
// a "0x" prefix or an "h" suffix, else decimal; 0 for anything else or out of range.
int32_t ParseMonitorIndex(std::string_view text);

class OrvixApp : public ui::WindowedApp, public ui::WindowListener, public ui::WindowInputListener {
 public:
  OrvixApp(ui::WindowedAppContext& app_context, std::string name, const PPCImageInfo& image_info,
           std::string usage = {});
  ~OrvixApp() override;

  bool OnInitialize() override;
  void OnDestroy() override;

  // For a title whose OnFinalizePaths answers later: constructs the runtime with the paths and
  // launches the module, unless the window is closing; a failure quits the message loop.
  std::function<void(PathConfig)> MakeResumeCallback();
  // The kernel state's achievement manager; null before the runtime exists.
  kernel::AchievementManager* achievements();
  // The source of the guest's frame statistics that the debug overlay polls.
  void SetGuestFrameStats(std::function<ui::FrameStats()> frame_stats) { frame_stats_ = std::move(frame_stats); }

  const PPCImageInfo& image_info() const { return image_info_; }
  const PathConfig& paths() const { return paths_; }
  const std::filesystem::path& config_path() const { return config_path_; }
  Runtime* runtime() const { return runtime_.get(); }
  ui::Window* window() const { return window_.get(); }
  ui::ImGuiDrawer* imgui_drawer() const { return imgui_drawer_.get(); }
  ui::ImmediateDrawer* immediate_drawer() const { return immediate_drawer_.get(); }
  const std::shared_ptr<LogCaptureSink>& log_capture() const { return log_capture_; }
  ui::ImGuiDialog* debug_overlay() const { return debug_overlay_.get(); }
  ui::ImGuiDialog* console() const { return console_.get(); }
  ui::ImGuiDialog* settings_dialog() const { return settings_dialog_.get(); }
  ui::ImGuiDialog* achievements_overlay() const { return achievements_overlay_.get(); }
  const std::shared_ptr<ui::AchievementToastDialog>& achievement_toast() const { return achievement_toast_; }
  // Set once the window began to close, or once shutdown ended the title: nothing is launched or
  // quit after that, and a title's exit hook should not start anything.
  bool shutting_down() const { return shutting_down_.load(std::memory_order_acquire); }
  // What the input system asks before the title reads input; any thread.
  bool IsInputActive() const;

 protected:
  // Hooks; the shell's defaults do nothing unless said.
  virtual void OnPreSetup(RuntimeConfig& /*config*/) {}
  virtual void OnLoadXexImage(std::string& /*path*/) {}
  virtual void OnPostSetup() {}
  virtual void OnCreateDialogs(ui::ImGuiDrawer* /*imgui_drawer*/) {}
  virtual void OnShutdown() {}
  virtual void OnConfigurePaths(PathConfig& /*paths*/) {}
  virtual void OnConfigureLogging(LogConfig& /*config*/) {}
  // Default: the given paths. No value: the title resumes later through resume.
  virtual std::optional<PathConfig> OnFinalizePaths(const PathConfig& paths, std::function<void(PathConfig)> resume);
  virtual void OnConfigureFonts(ImFontAtlas* /*atlas*/) {}
  virtual void OnConfigureStyle(ImGuiStyle& /*style*/, ui::Style& /*ui_style*/) {}
  virtual void OnPostInitLogging() {}
  virtual void OnPostLoadXexImage() {}
  virtual void OnPreLaunchModule() {}
  virtual void OnGuestThreadStart(kernel::XThread* /*thread*/) {}
  // On the waiter thread once the title's main thread has ended.
  virtual void OnGuestThreadExit(kernel::XThread* /*thread*/) {}
  // The immediate drawer when there is no graphics system; default none.
  virtual std::unique_ptr<ui::ImmediateDrawer> OnCreateImmediateDrawer() { return nullptr; }
  virtual void OnWindowLogicalSizeChanged(uint32_t /*width*/, uint32_t /*height*/) {}
  virtual void OnWindowResized(uint32_t /*width*/, uint32_t /*height*/) {}
  // The answer to the window's close request; default true.
  virtual bool OnWindowCloseRequested() { return true; }
  virtual void OnWindowFocusChanged(bool /*focused*/) {}
  virtual void OnWindowDpiChanged(float /*scale*/) {}
  virtual void OnWindowMinimized() {}
  virtual void OnWindowRestored() {}
  virtual std::unique_ptr<ui::ImGuiDialog> CreateAchievementsOverlay();
  virtual std::unique_ptr<ui::AchievementToastDialog> CreateAchievementNotificationDialog();

  // The start-up steps.
  virtual bool SetupEnvironment();
  virtual bool ConstructRuntime(const PathConfig& paths);
  virtual bool SetupPresentation();
  virtual void LaunchModule();

  // Through the window's listener bases.
  void OnClosing(ui::UIEvent& event) override;
  bool OnCloseRequested(ui::UIEvent& event) override;
  void OnResize(ui::UISetupEvent& event) override;
  void OnDpiChanged(ui::UISetupEvent& event) override;
  void OnGotFocus(ui::UISetupEvent& event) override;
  void OnLostFocus(ui::UISetupEvent& event) override;
  void OnMinimized(ui::UIEvent& event) override;
  void OnRestored(ui::UIEvent& event) override;
  void OnKeyDown(ui::KeyEvent& event) override;

  // Overlays, key binds and dialogs on top of the window; presenter null without a graphics
  // system.
  void SetupOverlays(ui::Presenter* presenter, ui::ImmediateDrawer* drawer);

 private:
  // What the input-active callback reads: the UI thread publishes it.
  enum InputGate : uint32_t {
    kGateWindowExists = 1,
    kGateWindowOpen = 2,
    kGateWindowFocused = 4,
    kGateDrawerExists = 8,
    kGateDialogOpen = 16,
    kGateDialogCapturing = 32,
  };

  void RegisterSettingCallbacks();
  void UnregisterSettingCallbacks();
  void PublishInputGate();
  void ToggleDebugOverlay();
  void ToggleConsole();
  void ToggleSettings();
  void ToggleAchievements();
  void RunLaunch();
  void WaitForTitle(kernel::object_ref<kernel::XThread> thread);
  void ReleaseAchievementNotifications();
  bool FailWithMessageBox(const std::string& message);

  PPCImageInfo image_info_;
  PathConfig paths_;
  RuntimeConfig config_;
  std::filesystem::path game_data_root_;
  std::filesystem::path user_data_root_;
  std::filesystem::path update_data_root_;
  std::filesystem::path cache_root_;
  std::filesystem::path metadata_root_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<ui::Window> window_;
  std::thread waiter_;
  std::atomic<bool> waiter_done_{false};
  std::atomic<bool> shutting_down_{false};
  std::unique_ptr<ui::ImmediateDrawer> immediate_drawer_;
  std::unique_ptr<ui::ImGuiDrawer> imgui_drawer_;
  std::shared_ptr<LogCaptureSink> log_capture_;
  std::unique_ptr<ui::ImGuiDialog> debug_overlay_;
  std::unique_ptr<ui::ImGuiDialog> console_;
  std::unique_ptr<ui::ImGuiDialog> settings_dialog_;
  std::unique_ptr<ui::ImGuiDialog> achievements_overlay_;
  std::shared_ptr<ui::AchievementToastDialog> achievement_toast_;
  uint64_t achievement_callback_id_ = 0;
  std::function<ui::FrameStats()> frame_stats_;
  std::filesystem::path config_path_;

  std::vector<uint64_t> setting_callbacks_;
  bool binds_registered_ = false;
  std::atomic<uint32_t> input_gate_{0};
  // Posted functions hold it weakly, so that one that runs after the shell is gone does nothing.
  std::shared_ptr<OrvixApp*> live_ = std::make_shared<OrvixApp*>(this);
};

// main's algorithm for a title: settings from the command line and the environment, early
// logging, the SDL windowed-app context, the application from creator, its start-up, the message
// loop and the shutdown. Returns the exit status.
int WindowedAppMain(int argc, char** argv, const ui::WindowedAppCreator& creator);

}  // namespace orvix
