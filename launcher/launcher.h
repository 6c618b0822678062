// The launcher application's state and actions: the readiness of the stored game folder, the disc
// selection and its preparation, the game start, the update offer and its hand-over, alerts and
// the rules for quitting. Every member runs on the UI thread; long work runs on a thread of its own
// and posts its result back. The window (launcher_window.h) draws this state and calls the actions.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/bundle.h"
#include "launcher/system_release.h"
#include "launcher/updates.h"
#include "orvix/ui/windowed_app_context.h"

namespace tarn::launcher {

inline constexpr std::string_view kDiscPathKey = "GameDiscPath";
inline constexpr std::string_view kLaunchScript = "launch-tarn";
inline constexpr std::string_view kApplyScript = "apply-update";
inline constexpr std::string_view kPublicKeyResource = "update-public-key";
inline constexpr std::string_view kReadinessFile = "default.xex";

// Where the launcher keeps things and whom it trusts; the program fills it from its bundle, its
// build and the user's folders, tests from their own.
struct LauncherSetup {
  Bundle bundle;                          // the running bundle
  std::filesystem::path defaultsFile;     // the user defaults (the stored game folder)
  std::filesystem::path supportFolder;    // where images are extracted
  std::filesystem::path temporaryFolder;  // where updates are staged
  Updates::Feed feed;
  SystemRelease system;
};

// A modal alert: message, informative text and buttons (just "OK" when none are given); the
// answer is the index of the button pressed.
struct Alert {
  std::string message;
  std::string informative;
  std::vector<std::string> buttons;
  std::function<void(size_t)> answered;
};

class Launcher {
 public:
  Launcher(orvix::ui::WindowedAppContext& context, LauncherSetup setup);
  // Stops the work still running (an update being staged, a preparation) and waits for it.
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Once the window shows: the readiness, then the update check.
  void start();
  // The application's quit request: granted (the message loop ends) unless a preparation runs.
  void requestQuit();
  bool shouldTerminate();

  // The disc selection: opens the chooser; its answer is chooseMedia or cancelSelection.
  void selectMedia();
  void chooseMedia(const std::filesystem::path& source);
  void cancelSelection();
  // A file dropped on the window: prepared as if chosen.
  void dropMedia(const std::filesystem::path& source);
  void launchGame();

  // The update offer, when one is pending and nothing else is going on.
  void presentPendingUpdate();
  // What the launch check found: offered when newer than the running build.
  void offerUpdate(const Updates::UpdateManifest& manifest);
  // Checks the staged bundle and hands it to the apply script; true when the launcher is quitting.
  bool applyUpdate(const std::filesystem::path& staged, int64_t expectedBuild);

  void refreshMediaStatus();
  std::optional<std::filesystem::path> disc() const;
  void setDisc(const std::optional<std::filesystem::path>& folder);
  int64_t build() const { return setup_.bundle.build(); }

  // What the window shows.
  const std::string& status() const { return status_; }
  double progress() const { return progress_; }  // 0 to 100
  bool playEnabled() const { return playEnabled_; }
  bool chooseEnabled() const { return chooseEnabled_; }
  bool importing() const { return importing_; }
  bool updating() const { return updating_; }
  bool choosing() const { return choosing_; }
  bool gameStarted() const { return game_.has_value(); }
  std::optional<pid_t> game() const { return game_; }
  const Alert* alert() const { return alerts_.empty() ? nullptr : &alerts_.front(); }
  void answerAlert(size_t button);
  bool hasPendingUpdate() const { return pendingUpdate_.has_value(); }
  const LauncherSetup& setup() const { return setup_; }
  // The version line of the window.
  std::string versionLine() const;

 private:
  void showAlert(Alert alert);
  bool showsModal() const { return choosing_ || !alerts_.empty(); }
  void startPreparation(const std::filesystem::path& source);
  void finishPreparation(const std::optional<std::filesystem::path>& folder, const std::string& error);
  void acceptUpdate(const Updates::UpdateManifest& manifest);
  void finishStaging(const std::optional<std::filesystem::path>& staged, const std::string& error, int64_t build);
  void setButtons(bool choose, bool play);
  // Runs f on the UI thread unless the launcher is gone by then.
  void post(std::function<void(Launcher&)> f);

  orvix::ui::WindowedAppContext& context_;
  LauncherSetup setup_;
  std::string status_;
  double progress_ = 0;
  bool playEnabled_ = false;
  bool chooseEnabled_ = true;
  bool importing_ = false;
  bool updating_ = false;
  bool choosing_ = false;
  std::optional<pid_t> game_;
  std::optional<Updates::UpdateManifest> pendingUpdate_;
  std::deque<Alert> alerts_;
  std::jthread updateCheck_;
  std::jthread preparation_;
  std::jthread staging_;
  std::shared_ptr<Launcher*> live_ = std::make_shared<Launcher*>(this);
};

}  // namespace tarn::launcher
