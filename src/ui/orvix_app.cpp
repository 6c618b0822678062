/*
 * Takes the application from its settings to a running title and back down again. OnInitialize
 * sets up paths and logging, then graphics and the window, then the runtime, and queues the
 * launch; a hook may hold back the paths and resume the last two steps later. RunLaunch starts the
 * guest's thread and a waiter thread that asks the UI thread to quit when the title ends. Work
 * queued for later reaches the object through a weak reference to live_, which the destructor
 * nulls. Closing the window exits the process at once, while OnDestroy takes everything apart in
 * order.
 */
#include "ui/orvix_app.h"

#include <cmath>
#include <cstdlib>
#include <exception>

#include "orvix/audio/sdl_audio_system.h"
#include "orvix/cvar.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/kernel/status.h"
#include "orvix/system/filesystem.h"
#include "orvix/system/gpu_plugin.h"
#include "orvix/input/input_system.h"
#include "orvix/ui/console_dialog.h"
#include "orvix/ui/key_binds.h"
#include "orvix/ui/message_box.h"
#include "orvix/ui/settings_dialog.h"
#include "ui/log_capture_sink.h"

namespace orvix {
namespace {

// The GPU plug-in's setting, registered by the shell itself.
struct GpuPluginSetting {
  // Guards value, which the setting's callbacks may read and write from different threads.
  mutable std::mutex mutex;
  std::string value;
};
// Built on first use and never destroyed, so the setting works during static initialisation and
// still at process exit.
GpuPluginSetting& GpuPlugin() {
  static GpuPluginSetting* setting = new GpuPluginSetting;
  return *setting;
}
// Any text is accepted here; a plug-in name that can't be loaded shows up only in
// SetupPresentation. The printer copies the value while it holds the lock.
cvar::FlagEntry GpuPluginEntry() {
  cvar::FlagEntry entry;
  entry.name = "gpu_plugin";
  entry.type = cvar::FlagType::kString;
  entry.category = "GPU";
  entry.help = "GPU emulation plugin to load at startup (e.g. 'xenos'); empty disables GPU emulation";
  entry.parse = [](std::string_view text) {
    std::lock_guard lock(GpuPlugin().mutex);
    GpuPlugin().value = text;
    return true;
  };
  entry.print = [] {
    std::lock_guard lock(GpuPlugin().mutex);
    return GpuPlugin().value;
  };
  entry.set_default = [] {
    std::lock_guard lock(GpuPlugin().mutex);
    GpuPlugin().value.clear();
  };
  entry.default_text = "";
  return entry;
}
cvar::FlagRegistrar gpu_plugin_registrar = cvar::FlagRegistrar(GpuPluginEntry()).apply_(cvar::lifecycle(0));

constexpr const char* kTitleSuffix = " [orvixglue-v0.10.1-Release]";

// A name without a value reads as empty text, so callers need only one test for "not set".
std::string SettingText(std::string_view name) { return cvar::GetFlagByName(name).value_or(""); }

// The match is exact and case-sensitive: "True" and "on" count as false.
bool SettingIsTrue(std::string_view text) { return text == "1" || text == "yes" || text == "true"; }

// Converts physical pixels to logical ones, rounding up so that a partial unit still counts: at
// 1.5 times the reference DPI, 1001 pixels give 667.33, hence 668. A DPI of zero or less is taken
// as the reference and leaves the size as it is.
uint32_t ToLogical(uint32_t side, float current_dpi) {
  const float reference = ui::Window::kReferenceDpi;
  const float current = current_dpi > 0 ? current_dpi : reference;
  return static_cast<uint32_t>(std::ceil(double(side) * reference / current));
}

}  // namespace

// Reads a decimal or hexadecimal number with an optional minus sign: "-0x10" gives -16 and "1Fh"
// gives 31. Empty text, a stray character, a leading plus or a value beyond 32 bits gives 0, so a
// bad setting can't be told from monitor 0.
int32_t ParseMonitorIndex(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  int base = 10;
  // The prefix wins over the suffix: in "0x1h" the h stays in the text, is no hexadecimal digit
  // and makes the result 0.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
    base = 16;
    text.remove_suffix(1);
  }
  if (text.empty()) return 0;
  int64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return 0;
    }
    value = value * base + digit;
    // Stopping here keeps the 64-bit value from overflowing on long input. The limit is one above
    // INT32_MAX so that "-2147483648" still passes; the check after the sign is applied rejects
    // the positive 2147483648.
    if (value > int64_t{INT32_MAX} + 1) return 0;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

OrvixApp::OrvixApp(ui::WindowedAppContext& app_context, std::string name, const PPCImageInfo& image_info,
                   std::string usage)
    : WindowedApp(app_context, std::move(name), std::move(usage)), image_info_(image_info) {}

// Nulling live_ turns callbacks that are still queued into no-ops. The waiter has to be joined as
// well, because destroying a joinable std::thread terminates the process; the title is ended first
// so that the join can return.
OrvixApp::~OrvixApp() {
  // OnDestroy did this unless start-up never got as far.
  UnregisterSettingCallbacks();
  *live_ = nullptr;
  if (waiter_.joinable()) {
    shutting_down_ = true;
    if (runtime_ && runtime_->kernel_state()) runtime_->kernel_state()->TerminateTitle();
    waiter_.join();
  }
}

// By default start-up goes straight on with the given paths. An override that returns nothing
// takes over the duty of calling the passed function once it has them.
std::optional<PathConfig> OrvixApp::OnFinalizePaths(const PathConfig& paths, std::function<void(PathConfig)>) {
  return paths;
}

// Returns false in every case, so that a failing start-up step can return the call itself.
bool OrvixApp::FailWithMessageBox(const std::string& message) {
  ORVIX_LOG_ERROR(log::core(), "{}", message);
  ShowSimpleMessageBox(MessageBoxType::kError, message);
  return false;
}

// The order matters: logging and settings come before the graphics system and window, and
// ConstructRuntime hands both of those to the runtime.
bool OrvixApp::OnInitialize() {
  if (!SetupEnvironment()) return false;
  if (!SetupPresentation()) return false;
  std::optional<PathConfig> paths = OnFinalizePaths(paths_, MakeResumeCallback());
  // Not a failure: the application keeps running with its window open, and the resume callback
  // builds the runtime later.
  if (!paths) return true;
  if (!ConstructRuntime(*paths)) return false;
  LaunchModule();
  return true;
}

// The callback may outlive the application, so it holds only a weak reference and does nothing
// once the object is gone or shutting down. It works on the caller's thread and may call
// QuitFromUIThread, so it belongs on the UI thread. OnInitialize has returned by then, hence a
// failure ends the loop with exit code 1 instead of a return value.
std::function<void(PathConfig)> OrvixApp::MakeResumeCallback() {
  std::weak_ptr<OrvixApp*> live = live_;
  return [live](PathConfig paths) {
    std::shared_ptr<OrvixApp*> self = live.lock();
    if (!self || !*self) return;
    OrvixApp& app = **self;
    if (app.shutting_down()) return;
    if (app.ConstructRuntime(paths)) {
      app.LaunchModule();
    } else {
      app.app_context().QuitFromUIThread(1);
    }
  };
}

// The path settings are read before the config file is loaded, since they and the hook settle
// where that file is. The logging settings are read after it, so the file can set them.
bool OrvixApp::SetupEnvironment() {
  const std::filesystem::path exe_dir = filesystem::GetExecutableFolder();
  const std::string game_root = SettingText("game_data_root");
  const std::string user_root = SettingText("user_data_root");
  const std::string update_root = SettingText("update_data_root");
  const std::string cache = SettingText("cache_root");
  const std::string metadata = SettingText("metadata_root");
  PathConfig paths;
  paths.game_data_root = game_root;
  paths.user_data_root = !user_root.empty() ? std::filesystem::path(user_root) : filesystem::GetUserFolder() / name();
  paths.update_data_root = update_root;
  // The default cache follows the user folder: with user_data_root "/u" it is "/u/cache".
  paths.cache_root = !cache.empty() ? std::filesystem::path(cache) : paths.user_data_root / "cache";
  paths.metadata_root = metadata;
  paths.config_path = exe_dir / (name() + ".toml");

  // The cache default is already worked out here, so a hook that moves user_data_root has to move
  // cache_root too if they are to stay together.
  OnConfigurePaths(paths);
  game_data_root_ = paths.game_data_root;
  user_data_root_ = paths.user_data_root;
  update_data_root_ = paths.update_data_root;
  cache_root_ = paths.cache_root;
  metadata_root_ = paths.metadata_root;
  config_path_ = paths.config_path;
  paths_ = paths;

  std::error_code error;
  // The overload with an error code reports a failed lookup as "not there" instead of throwing;
  // the settings then keep their present values.
  const bool config_exists = std::filesystem::exists(config_path_, error);
  if (config_exists) cvar::LoadConfig(config_path_);

  std::string level = SettingText("log_level");
  // Verbose logging replaces only the level "info"; a level such as "debug" or "error" stands.
  if (cvar::Query<bool>("log_verbose").value_or(false) && level == "info") level = "trace";
  LogConfig log_config = BuildLogConfig(level, ParseCategoryLevelsFromConfig(config_path_));
  log_config.app_name = name();
  log_config.log_dir = exe_dir / "logs";
  OnConfigureLogging(log_config);
  // Runs after the hook, so whatever it changes in log_config has the last word.
  ApplyLogCvarOverrides(log_config);
  InitLogging(log_config);
  RegisterLogLevelCallback();

  // The capture is attached once logging is up, so the console's ring begins with the messages
  // below.
  log_capture_ = std::make_shared<LogCaptureSink>();
  AddSink(log_capture_);
  OnPostInitLogging();

  // Reported only now because the file was loaded before logging was initialised.
  if (config_exists) ORVIX_LOG_DEBUG(log::core(), "Loaded config: {}", config_path_.filename().string());
  ORVIX_LOG_DEBUG(log::core(), "{} starting", name());
  if (!game_data_root_.empty()) ORVIX_LOG_DEBUG(log::core(), "  Game directory: {}", game_data_root_.string());
  if (!user_data_root_.empty()) ORVIX_LOG_DEBUG(log::core(), "  User data:      {}", user_data_root_.string());
  if (!update_data_root_.empty()) ORVIX_LOG_DEBUG(log::core(), "  Update data:    {}", update_data_root_.string());
  ORVIX_LOG_DEBUG(log::core(), "  Cache root:     {}", cache_root_.string());
  if (!metadata_root_.empty()) ORVIX_LOG_DEBUG(log::core(), "  Metadata root:  {}", metadata_root_.string());
  return true;
}

// Prepares graphics before the window exists, then opens the window and connects the two. Without
// a graphics system the window still opens, and a hook may supply a drawer for the overlays.
bool OrvixApp::SetupPresentation() {
  config_.gpu_plugin = SettingText("gpu_plugin");
  config_.audio_factory = audio::sdl::SDLAudioSystem::Create;
  config_.input_factory = input::CreateDefaultInputSystem;
  OnPreSetup(config_);

  // A graphics system that the hook put into config_ takes precedence over the plug-in setting;
  // with neither, the pointer stays null and the title runs without one.
  if (!config_.graphics_system && !config_.gpu_plugin.empty()) {
    config_.graphics_system = system::LoadGpuPlugin(config_.gpu_plugin, "any");
    if (!config_.graphics_system) {
      return FailWithMessageBox(fmt::format("Failed to load GPU plugin '{}'. See log for details.", config_.gpu_plugin));
    }
  }
  // Borrowed: config_ owns the system until ConstructRuntime moves it into the runtime.
  system::IGraphicsSystem* graphics = config_.graphics_system.get();
  if (graphics) {
    const uint32_t status = graphics->SetupPresentation(&app_context());
    if (kernel::StatusFailed(status)) {
      ORVIX_LOG_ERROR(log::core(), "Graphics presentation setup failed: {:08X}", status);
      return false;
    }
  }

  window_ = ui::Window::Create(app_context(), name());
  if (!window_) {
    ORVIX_LOG_ERROR(log::core(), "Failed to create window");
    return false;
  }
  window_->SetTitle(name() + kTitleSuffix);
  // Listeners, fullscreen state and monitor are set before Open, so that the window opens with
  // them and its first events arrive here.
  window_->AddListener(this);
  window_->AddInputListener(this, 0);
  if (cvar::Query<bool>("fullscreen").value_or(false)) window_->SetFullscreen(true);
  window_->SetMonitor(ParseMonitorIndex(SettingText("monitor")));
  RegisterSettingCallbacks();
  if (!window_->Open()) {
    ORVIX_LOG_ERROR(log::core(), "Failed to create window");
    return false;
  }

  if (graphics) {
    if (ui::Presenter* presenter = graphics->presenter()) {
      if (ui::GraphicsProvider* provider = graphics->provider()) immediate_drawer_ = provider->CreateImmediateDrawer();
      if (immediate_drawer_) {
        immediate_drawer_->SetPresenter(presenter);
        SetupOverlays(presenter, immediate_drawer_.get());
      }
      window_->SetPresenter(presenter);
    }
  } else {
    immediate_drawer_ = OnCreateImmediateDrawer();
    if (immediate_drawer_) SetupOverlays(nullptr, immediate_drawer_.get());
  }
  PublishInputGate();
  return true;
}

// Each callback carries its change over to the UI thread, where the window may be touched. By the
// time the action runs the application or window may be gone, so both are checked there.
void OrvixApp::RegisterSettingCallbacks() {
  std::weak_ptr<OrvixApp*> live = live_;
  auto on_change = [this, live](std::function<void(ui::Window&, const std::string&)> action) {
    return [this, live, action = std::move(action)](std::string_view, std::string_view value) {
      // The value is copied into a string because the view may no longer be valid when the queued
      // call runs.
      app_context().CallInUIThread([live, action, text = std::string(value)] {
        std::shared_ptr<OrvixApp*> self = live.lock();
        if (!self || !*self || !(*self)->window_) return;
        action(*(*self)->window_, text);
      });
    };
  };
  // Both sides are resolved again whichever setting changed, so width, height and resolution share
  // this one path.
  auto resize = [](ui::Window& window) {
    uint32_t width = 0;
    uint32_t height = 0;
    ui::Window::ResolveConfiguredLogicalSize(width, height);
    window.SetDesiredLogicalSize(width, height);
  };
  setting_callbacks_.push_back(cvar::RegisterChangeCallback(
      "fullscreen", on_change([](ui::Window& w, const std::string& v) { w.SetFullscreen(SettingIsTrue(v)); })));
  setting_callbacks_.push_back(cvar::RegisterChangeCallback(
      "fullscreen_exclusive", on_change([](ui::Window& w, const std::string&) { w.RefreshFullscreen(); })));
  setting_callbacks_.push_back(cvar::RegisterChangeCallback(
      "monitor", on_change([](ui::Window& w, const std::string& v) { w.SetMonitor(ParseMonitorIndex(v)); })));
  for (const char* name : {"window_width", "window_height"}) {
    setting_callbacks_.push_back(
        cvar::RegisterChangeCallback(name, on_change([resize](ui::Window& w, const std::string&) { resize(w); })));
  }
  setting_callbacks_.push_back(cvar::RegisterChangeCallback(
      "resolution", on_change([resize](ui::Window& w, const std::string&) {
        resize(w);
        w.RefreshFullscreen();
      })));
}

// Clearing the tokens makes a second call harmless: OnDestroy and the destructor both come through
// here.
void OrvixApp::UnregisterSettingCallbacks() {
  for (uint64_t token : setting_callbacks_) cvar::UnregisterChangeCallback(token);
  setting_callbacks_.clear();
}

// Called from OnInitialize or from the resume callback. The game folder is checked before the old
// runtime is dropped, so bad paths leave that one in place.
bool OrvixApp::ConstructRuntime(const PathConfig& paths) {
  if (paths.game_data_root.empty()) return FailWithMessageBox("--game_data_root was not provided.");
  std::error_code error;
  if (!std::filesystem::is_directory(paths.game_data_root, error)) {
    return FailWithMessageBox(fmt::format("--game_data_root does not exist: {}", paths.game_data_root.string()));
  }
  // The members are set again because the final paths may differ from those SetupEnvironment
  // stored.
  game_data_root_ = paths.game_data_root;
  user_data_root_ = paths.user_data_root;
  update_data_root_ = paths.update_data_root;
  cache_root_ = paths.cache_root;
  metadata_root_ = paths.metadata_root;
  // A runtime that replaces an earlier one takes its title down with it.
  runtime_.reset();
  runtime_ = std::make_unique<Runtime>(game_data_root_, user_data_root_, update_data_root_, cache_root_, metadata_root_);
  runtime_->set_app_context(&app_context());
  if (window_) runtime_->set_window(window_.get());
  if (imgui_drawer_) runtime_->set_imgui_drawer(imgui_drawer_.get());

  const uint32_t status = runtime_->Setup(image_info_, std::move(config_));
  // The move leaves config_ in an unspecified state; this gives it defined default contents.
  config_ = {};
  if (kernel::StatusFailed(status)) {
    ORVIX_LOG_ERROR(log::core(), "Runtime setup failed: {:08X}", status);
    return false;
  }
  if (system::IInputSystem* input = runtime_->input_system()) {
    if (window_) input->AttachWindow(window_.get());
  }
  if (image_info_.kernel_ready) image_info_.kernel_ready(runtime_->kernel_state());
  if (system::IInputSystem* input = runtime_->input_system()) {
    std::weak_ptr<OrvixApp*> live = live_;
    // The input system may ask after the application is gone; the answer is then "inactive".
    input->SetActiveCallback([live] {
      std::shared_ptr<OrvixApp*> self = live.lock();
      return self && *self && (*self)->IsInputActive();
    });
  }

  std::string path = "game:\\default.xex";
  OnLoadXexImage(path);
  // The loader's own rule, so that what is checked here is what it loads.
  const std::optional<std::filesystem::path> file = runtime_->ResolveGuestPath(path);
  if (!file || !std::filesystem::is_regular_file(*file, error)) {
    // A path that resolves to no host file is shown under the game folder, so the message still
    // names a place to look.
    const std::filesystem::path shown = file ? *file : game_data_root_ / path;
    return FailWithMessageBox(fmt::format("Entrypoint XEX not found: {}", shown.string()));
  }
  const uint32_t load_status = runtime_->LoadXexImage(path);
  if (kernel::StatusFailed(load_status)) {
    return FailWithMessageBox(fmt::format("Failed to load XEX ({}): {:08X}", path, load_status));
  }
  if (!OnPostLoadXexImage()) return false;
  if (image_info_.guest_heap == 1) {
    // This runtime has no heap of the guest's runtime library to create.
    ORVIX_LOG_ERROR(log::core(), "Failed to initialize orvixcrt heap");
    return false;
  }
  OnPostSetup();
  return true;
}

// The launch is queued rather than run in place, and does nothing if the application is destroyed
// before its turn.
void OrvixApp::LaunchModule() {
  std::weak_ptr<OrvixApp*> live = live_;
  app_context().CallInUIThreadDeferred([live] {
    std::shared_ptr<OrvixApp*> self = live.lock();
    if (self && *self) (*self)->RunLaunch();
  });
}

void OrvixApp::RunLaunch() {
  if (!achievement_toast_) achievement_toast_ = CreateAchievementNotificationDialog();
  // An id of 0 means "not registered", which keeps a repeated call from registering twice. The
  // callback holds the toast weakly, so it doesn't keep the dialog alive after
  // ReleaseAchievementNotifications.
  if (achievement_callback_id_ == 0 && runtime_ && runtime_->kernel_state()) {
    std::weak_ptr<ui::AchievementToastDialog> toast = achievement_toast_;
    achievement_callback_id_ = achievements()->RegisterNotificationCallback([toast](const kernel::AchievementEvent& e) {
      if (std::shared_ptr<ui::AchievementToastDialog> live_toast = toast.lock()) live_toast->Show(e);
    });
  }
  OnPreLaunchModule();
  // A missing runtime yields a null thread as well, so one check covers both failures, and
  // runtime_ can be used without a test below it.
  kernel::object_ref<kernel::XThread> thread = runtime_ ? runtime_->PrepareModuleLaunch() : kernel::object_ref<kernel::XThread>();
  if (!thread) {
    ORVIX_LOG_ERROR(log::core(), "Failed to launch module");
    app_context().QuitFromUIThread(1);
    return;
  }
  system::IGraphicsSystem* graphics = runtime_->graphics_system();
  const uint32_t title_id = runtime_->kernel_state()->title_id();
  if (graphics && !cache_root_.empty() && title_id != 0) {
    ORVIX_LOG_INFO(log::core(), "Initializing shader storage for title {:08X}...", title_id);
    graphics->InitializeShaderStorage(cache_root_, title_id, true);
  }
  // The hook and the shader storage come before Resume, while the title's thread hasn't been set
  // going yet.
  OnGuestThreadStart(thread.get());
  thread->Resume();
  // Assigning to a joinable std::thread would terminate without a word; this logs the cause first.
  if (waiter_.joinable()) {
    ORVIX_LOG_CRITICAL(log::core(), "The title was launched twice");
    std::terminate();
  }
  // Cleared before the waiter starts: a title that ends at once could otherwise have its "done"
  // overwritten with false.
  waiter_done_ = false;
  waiter_ = std::thread(&OrvixApp::WaitForTitle, this, thread);
}

// Runs on the waiter thread, and so does OnGuestThreadExit. During shutdown no quit is posted,
// since the loop is already being ended.
void OrvixApp::WaitForTitle(kernel::object_ref<kernel::XThread> thread) {
  thread->Wait();
  OnGuestThreadExit(thread.get());
  ORVIX_LOG_INFO(log::core(), "Execution complete");
  if (!shutting_down()) {
    std::weak_ptr<OrvixApp*> live = live_;
    app_context().CallInUIThread([live] {
      std::shared_ptr<OrvixApp*> self = live.lock();
      if (self && *self) (*self)->app_context().QuitFromUIThread();
    });
  }
  // The reference goes before the flag is set, so once waiter_done_ reads true the waiter no
  // longer holds the guest thread.
  thread.reset();
  waiter_done_ = true;
}

// Null until the runtime has a kernel state, and again after the runtime is released.
kernel::AchievementManager* OrvixApp::achievements() {
  return runtime_ && runtime_->kernel_state() ? &runtime_->achievement_manager() : nullptr;
}

// The flag is set before the title is terminated, or the waiter would post a quit as it wakes.
// _Exit runs no destructors or exit handlers, so OnDestroy isn't reached on this path and the log
// has to be flushed by hand.
void OrvixApp::OnClosing(ui::UIEvent&) {
  ORVIX_LOG_INFO(log::core(), "Window closing, shutting down...");
  shutting_down_ = true;
  if (runtime_ && runtime_->kernel_state()) runtime_->kernel_state()->TerminateTitle();
  ORVIX_LOG_INFO(log::core(), "Title terminated; hard-exiting process.");
  FlushLogging();
  std::_Exit(0);
}

bool OrvixApp::OnCloseRequested(ui::UIEvent&) { return OnWindowCloseRequested(); }

// Reports the size twice, in physical and then in logical pixels; without a window both are 0 by
// 0.
void OrvixApp::OnResize(ui::UISetupEvent&) {
  const uint32_t width = window_ ? window_->GetActualPhysicalWidth() : 0;
  const uint32_t height = window_ ? window_->GetActualPhysicalHeight() : 0;
  OnWindowResized(width, height);
  const float dpi = window_ ? window_->GetDpi() : 0.0f;
  OnWindowLogicalSizeChanged(ToLogical(width, dpi), ToLogical(height, dpi));
}

void OrvixApp::OnDpiChanged(ui::UISetupEvent&) {
  const float dpi = window_ ? window_->GetDpi() : 0.0f;
  const float reference = ui::Window::kReferenceDpi;
  // Passes a scale, not a DPI: 1.0 at the reference or when the DPI is unknown, 1.5 at one and a
  // half times it.
  OnWindowDpiChanged((dpi > 0 ? dpi : reference) / reference);
}

void OrvixApp::OnGotFocus(ui::UISetupEvent&) {
  PublishInputGate();
  OnWindowFocusChanged(true);
}

void OrvixApp::OnLostFocus(ui::UISetupEvent&) {
  PublishInputGate();
  OnWindowFocusChanged(false);
}

void OrvixApp::OnMinimized(ui::UIEvent&) { OnWindowMinimized(); }

void OrvixApp::OnRestored(ui::UIEvent&) { OnWindowRestored(); }

void OrvixApp::OnKeyDown(ui::KeyEvent& event) { ui::ProcessKeyEvent(event); }

// Takes things down from users to what they use: dialogs, drawers, the waiter, the window and last
// the runtime. Callbacks are unregistered first, so that no setting change or key bind acts on a
// half-dismantled application.
void OrvixApp::OnDestroy() {
  OnShutdown();
  if (binds_registered_) {
    for (const char* bind : {"bind_debug_overlay", "bind_console", "bind_settings", "bind_achievements"}) {
      ui::UnregisterBind(bind);
    }
    binds_registered_ = false;
  }
  ReleaseAchievementNotifications();
  UnregisterSettingCallbacks();

  achievements_overlay_.reset();
  settings_dialog_.reset();
  console_.reset();
  debug_overlay_.reset();
  PublishInputGate();

  // The drawer lets go of the presenter and the immediate drawer before either is released.
  if (imgui_drawer_) {
    imgui_drawer_->SetPresenter(nullptr);
    imgui_drawer_->SetImmediateDrawer(nullptr);
    imgui_drawer_.reset();
  }
  if (immediate_drawer_) {
    immediate_drawer_->SetPresenter(nullptr);
    immediate_drawer_.reset();
  }
  if (runtime_) {
    // The input drivers listen to the window, which goes before the runtime.
    if (system::IInputSystem* input = runtime_->input_system()) input->AttachWindow(nullptr);
    runtime_->set_window(nullptr);
    runtime_->set_imgui_drawer(nullptr);
  }
  // The window outlives this step, so it has to drop the presenter before the runtime, which holds
  // the graphics system, goes.
  if (window_) window_->SetPresenter(nullptr);

  if (waiter_.joinable()) {
    // The loop can end without the window's close path (the system's quit request, SIGINT): the
    // title may still run, and the waiter would wait for ever.
    if (!waiter_done_) {
      shutting_down_ = true;
      if (runtime_ && runtime_->kernel_state()) {
        ORVIX_LOG_INFO(log::core(), "The message loop ended while the title runs; terminating it");
        runtime_->kernel_state()->TerminateTitle();
      }
    }
    // Joined while window and runtime still exist, because OnGuestThreadExit may run on the waiter
    // until this returns.
    waiter_.join();
  }

  if (window_) {
    window_->RemoveListener(this);
    window_->RemoveInputListener(this);
    window_.reset();
  }
  PublishInputGate();
  runtime_.reset();
}

// Has to run before runtime_ is reset, as the manager is reached through it. The id is cleared
// even when there is no manager left, so a second call does nothing.
void OrvixApp::ReleaseAchievementNotifications() {
  if (achievement_callback_id_ != 0) {
    if (kernel::AchievementManager* manager = achievements()) manager->UnregisterCallback(achievement_callback_id_);
    achievement_callback_id_ = 0;
  }
  achievement_toast_.reset();
}

}  // namespace orvix
