#include "tarn_app.h"

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "autopilot.h"
#include "bridge/guest_global.h"
#include "bridge/module.h"
#include "orvix/cvar.h"
#include "orvix/input/input_system.h"
#include "orvix/kernel/xthread.h"
#include "orvix/log.h"
#include "orvix/ui/key_binds.h"
#include "orvix/ui/message_box.h"
#include "options_file.h"
#include "tarn_loader.h"
#include "tarn_process.h"
#include "timer_resolution.h"
#include "ui_pad.h"
#include "ui_style.h"

namespace {

ORVIX_FLAG(bool, tarn_shared_controllers, true, "TARN",
           "Every connected controller (and the keyboard) drives player 1, the signed-in profile that can save; off = "
           "one controller per player (split-screen: the first pad connected is player 1, the next player 2, up to 4)",
           orvix::cvar::kLifecycleLive);

constexpr const char* kAppName = "tarnbrumo";
constexpr const char* kCampaignExecutable = "game:\\Brumo_Final_Xenon.exe";
constexpr const char* kWindowTitle = "Duskline Ironvale - Campaign";
constexpr const char* kOptionsBind = "bind_tarn_pc_options";
// Within the 10 s that a run's bound leaves between its quit request and its kill.
constexpr uint32_t kOrderlyQuitBoundMs = 5000;

bool IsDirectory(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

std::atomic<bool (*)()> g_title_quit_request{nullptr};
// Set by the orderly quit's bound, on the timer's thread, just before its quit request.
std::atomic<bool> g_quit_bound_reached{false};

uint64_t WallClockMicroseconds() {
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
}

// The runtime's input system with the campaign's controller assignment and the autopilot.
std::unique_ptr<orvix::system::IInputSystem> SetUpInput(std::unique_ptr<orvix::system::IInputSystem> created,
                                                        std::unique_ptr<orvix::input::InputDriver> autopilot) {
  auto* input = dynamic_cast<orvix::input::InputSystem*>(created.get());
  if (!input) return created;
  if (tarn_shared_controllers.get()) {
    input->SetDeviceAssignment(std::make_unique<orvix::input::SharedAssignment>());
    ORVIX_LOG_INFO(orvix::log::core(), "TARN: every controller drives player 1 (the signed-in profile)");
  } else {
    input->SetDeviceAssignment(tarn::autopilot::CreatePlayerSlots());
    ORVIX_LOG_INFO(orvix::log::core(), "TARN: one controller per player, up to 4 (split-screen)");
  }
  if (autopilot) input->AddDriver(std::move(autopilot));
  return created;
}

}  // namespace

namespace tarn {

void SetTitleQuitRequest(bool (*request)()) { g_title_quit_request.store(request); }

std::filesystem::path ChooseFolders(orvix::PathConfig& paths, const std::filesystem::path& program_folder) {
  if (paths.game_data_root.empty() && IsDirectory(program_folder / "game")) {
    paths.game_data_root = program_folder / "game";
  }
  const bool user_root_set = !orvix::cvar::GetFlagByName("user_data_root").value_or("").empty();
  if (!user_root_set && IsDirectory(program_folder / "user")) {
    paths.user_data_root = program_folder / "user";
    paths.cache_root = program_folder / "user" / "cache";
  }
  return paths.user_data_root / "pc-options.toml";
}

std::vector<std::string> RestartArguments(const std::vector<std::string>& own_arguments, const std::string& log_file,
                                          uint64_t now_us) {
  std::vector<std::string> arguments = process::WithoutFlags(own_arguments, {"tarn_launch_data", "log_file"});
  if (!log_file.empty()) {
    arguments.push_back("--log_file");
    arguments.push_back(
        (std::filesystem::path(log_file).parent_path() / ("restart-" + std::to_string(now_us) + ".log")).string());
  }
  return arguments;
}

}  // namespace tarn

std::unique_ptr<orvix::ui::WindowedApp> TarnApp::Create(orvix::ui::WindowedAppContext& context) {
  return std::make_unique<TarnApp>(context);
}

TarnApp::TarnApp(orvix::ui::WindowedAppContext& context) : OrvixApp(context, kAppName, PPCImageConfig) {}

TarnApp::~TarnApp() = default;

void TarnApp::OnConfigurePaths(orvix::PathConfig& paths) {
  // Before any folder or file is read: the previous program may still be writing them.
  tarn::process::WaitForPreviousRun();
  options_path_ = tarn::ChooseFolders(paths, tarn::process::OwnExecutable().parent_path());
  if (const std::optional<std::filesystem::path> aside = tarn::ui::LoadOptionsFile(options_path_)) {
    const std::string message =
        fmt::format("The PC options file {} could not be used and was moved to {}; the options start from their "
                    "defaults.",
                    options_path_.string(), aside->string());
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: {}", message);
    orvix::ShowSimpleMessageBox(orvix::MessageBoxType::kWarning, message);
  }
}

bool TarnApp::SetupPresentation() {
  // An unattended run whose script cannot be played must not run on without it.
  autopilot_ = tarn::autopilot::Create();
  if (!autopilot_ && !orvix::cvar::GetFlagByName("tarn_autopilot").value_or("").empty()) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: the autopilot script cannot be played; not starting");
    return false;
  }
  return OrvixApp::SetupPresentation();
}

void TarnApp::OnPreSetup(orvix::RuntimeConfig& config) {
  TarnRaiseTimerResolution();
  if (config.gpu_plugin.empty()) config.gpu_plugin = "metal";
  // The factory must be copyable; the driver goes to the first input system it makes.
  auto autopilot = std::make_shared<std::unique_ptr<orvix::input::InputDriver>>(std::move(autopilot_));
  config.input_factory = [previous = std::move(config.input_factory), autopilot](bool with_window) {
    return SetUpInput(previous ? previous(with_window) : nullptr, std::move(*autopilot));
  };
  ORVIX_LOG_INFO(orvix::log::core(), "TARN ({}): GPU plugin '{}'", kAppName, config.gpu_plugin);
}

void TarnApp::OnLoadXexImage(std::string& path) { path = kCampaignExecutable; }

// The game's globals without a console address get theirs once guest memory exists, before any
// guest code runs; the title cannot run without them.
bool TarnApp::OnPostLoadXexImage() {
  orvix::memory::Memory* memory = runtime() ? runtime()->memory() : nullptr;
  if (!memory || !tarn::bridge::PlaceGuestGlobals(*memory)) {
    return FailWithMessageBox("The game's globals could not be placed in guest memory. See log for details.");
  }
  return true;
}

void TarnApp::OnPostSetup() {
  tarn::process::GuardEarlyClose();
  app_context().SetQuitRequestHandler([this] { QuitInOrder(); });
  if (orvix::ui::Window* window = this->window()) window->SetTitle(kWindowTitle);
}

void TarnApp::OnCreateDialogs(orvix::ui::ImGuiDrawer* drawer) {
  pad_bridge_ = tarn::ui::CreatePadBridge(drawer);
  options_dialog_ = std::make_unique<tarn::ui::PcOptions>(drawer, options_path_, [this] { return RestartWithSettings(); },
                                                          false);
  orvix::ui::RegisterBind(kOptionsBind, "F10", "Abrir Ajustes PC", [this] {
    if (options_dialog_) options_dialog_->Toggle();
  });
}

void TarnApp::QuitInOrder() {
  if (quit_requested_.exchange(true)) {
    // A request repeated while the title shuts down in order (one signal can reach the process
    // twice, through its process group) waits for that shutdown; the bound's request ends it.
    if (orderly_quit_ && !g_quit_bound_reached.load()) {
      ORVIX_LOG_INFO(orvix::log::core(), "TARN: quit requested again; the title is still shutting down in order");
      return;
    }
    app_context().QuitFromUIThread();
    return;
  }
  bool (*const request)() = g_title_quit_request.load();
  if (request == nullptr || !request() || !tarn::process::QuitRequestAfter(kOrderlyQuitBoundMs, g_quit_bound_reached)) {
    app_context().QuitFromUIThread();
    return;
  }
  orderly_quit_ = true;
  ORVIX_LOG_INFO(orvix::log::core(), "TARN: quit requested; the title shuts down in order");
}

void TarnApp::OnShutdown() {
  app_context().SetQuitRequestHandler({});
  orvix::ui::UnregisterBind(kOptionsBind);
  options_dialog_.reset();
  pad_bridge_.reset();
}

void TarnApp::OnConfigureFonts(ImFontAtlas* atlas) { tarn::ui::AddFonts(atlas); }

void TarnApp::OnConfigureStyle(ImGuiStyle& style, orvix::ui::Style&) { tarn::ui::ScaleStyle(style); }

void TarnApp::OnPreLaunchModule() { tarn::loader::RestoreLaunchData(); }

void TarnApp::OnGuestThreadExit(orvix::kernel::XThread* thread) {
  // A title that shutdown ended did not end itself: the shell finishes the program.
  if (!thread || !thread->is_main_thread() || shutting_down()) return;
  // The shell ends the program once the title's main thread is gone.
  if (quit_requested_.load()) {
    ORVIX_LOG_INFO(orvix::log::core(), "TARN: the title shut down on the quit request");
    return;
  }
  tarn::loader::HandOff();
  ORVIX_LOG_INFO(orvix::log::core(), "TARN: the title ended itself; exiting");
  orvix::FlushLogging();
  std::_Exit(0);
}

bool TarnApp::RestartWithSettings() {
  const std::vector<std::string> arguments = tarn::RestartArguments(
      tarn::process::OwnArguments(), orvix::cvar::GetFlagByName("log_file").value_or(""), WallClockMicroseconds());
  std::error_code error;
  if (!tarn::process::StartAfterThis(tarn::process::OwnExecutable(), arguments, std::filesystem::current_path(error))) {
    return false;
  }
  orvix::FlushLogging();
  std::_Exit(0);
}
