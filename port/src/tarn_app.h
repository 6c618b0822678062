// The campaign program's application over the shell: folders next to the program, the wait for
// the previous program of the disc, the options file and dialog, the Metal plug-in, controller
// sharing and the autopilot, the campaign's executable, the hand-off between the disc's programs,
// the dialog font and controller bridge, and the restart with saved settings.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "options_dialog.h"
#include "orvix/input/input_driver.h"
#include "ui/orvix_app.h"

class TarnApp : public orvix::OrvixApp {
 public:
  static std::unique_ptr<orvix::ui::WindowedApp> Create(orvix::ui::WindowedAppContext& context);

  explicit TarnApp(orvix::ui::WindowedAppContext& context);
  ~TarnApp() override;

  // Starts a new copy of this program with this run's arguments after this one and ends this one;
  // false when the new process could not be started.
  bool RestartWithSettings();

  const std::filesystem::path& options_path() const { return options_path_; }
  tarn::ui::PcOptions* options_dialog() const { return options_dialog_.get(); }

 protected:
  // Reads the autopilot script first: a script that cannot be read or parsed fails the start-up.
  bool SetupPresentation() override;
  void OnPreSetup(orvix::RuntimeConfig& config) override;
  void OnLoadXexImage(std::string& path) override;
  bool OnPostLoadXexImage() override;
  void OnPostSetup() override;
  void OnCreateDialogs(orvix::ui::ImGuiDrawer* drawer) override;
  void OnShutdown() override;
  void OnConfigurePaths(orvix::PathConfig& paths) override;
  void OnConfigureFonts(ImFontAtlas* atlas) override;
  void OnConfigureStyle(ImGuiStyle& style, orvix::ui::Style& ui_style) override;
  void OnPreLaunchModule() override;
  void OnGuestThreadExit(orvix::kernel::XThread* thread) override;

 private:
  // The system's first quit request asks the title to shut down in order, within a bound; a second
  // one (or the bound) ends the message loop, which terminates a title still running.
  void QuitInOrder();

  std::atomic<bool> quit_requested_{false};
  bool orderly_quit_ = false;  // the title was asked to shut down, within its bound (UI thread only)
  std::filesystem::path options_path_;
  std::unique_ptr<tarn::ui::PcOptions> options_dialog_;
  std::unique_ptr<orvix::ui::ImGuiDialog> pad_bridge_;
  std::unique_ptr<orvix::input::InputDriver> autopilot_;  // until the input system takes it
};

namespace tarn {

// The title's routine that asks it to shut down in order (false when it cannot yet); without one,
// the system's quit request ends the message loop at once.
void SetTitleQuitRequest(bool (*request)());

// The campaign program's folders from the settings and the folder of its executable: a "game"
// folder there when no game folder is set, a "user" folder there (with the cache in it) while the
// `user_data_root` setting is empty. Returns the options file: user_data_root/pc-options.toml.
std::filesystem::path ChooseFolders(orvix::PathConfig& paths, const std::filesystem::path& program_folder);
// The restart's arguments: this run's without the launch data and the log file, and a fresh log
// file next to the current one when there is one (restart-<microseconds since 1970>.log).
std::vector<std::string> RestartArguments(const std::vector<std::string>& own_arguments, const std::string& log_file,
                                          uint64_t now_us);

}  // namespace tarn
