// A program over the shell for the start-up tests: every hook prints its name, the test double
// stands in for the GPU plug-in, and a small game entry takes the title's place. Settings:
//   probe_graphics=double     the graphics-system test double through the pre-setup hook
//   probe_xex=<path>          the title path the load hook names (default: the shell's)
//   probe_main=exit|block     the game's main returns 7 at once, or waits until the title ends
//   probe_after_launch=close|sigint|quit
//                             once the main thread starts: ask the window to close, raise
//                             SIGINT, or push the system's quit request
//   probe_no_entry=true       install no game entry: xstart ends at once
//   probe_post_load_fails=true
//                             the post-load hook fails the launch
//   probe_log_lines_at_exit=N the application logs N lines as it is destroyed, and the process
//                             ends as soon as the shell returns
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <SDL.h>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "orvix/console/xstart.h"
#include "orvix/cvar.h"
#include "orvix/kernel/object_ref.h"
#include "orvix/kernel/xevent.h"
#include "tests/ui/support/test_graphics_system.h"
#include "ui/orvix_app.h"

namespace probe {

ORVIX_FLAG(std::string, probe_graphics, "", "Probe", "");
ORVIX_FLAG(std::string, probe_xex, "", "Probe", "");
ORVIX_FLAG(std::string, probe_main, "exit", "Probe", "");
ORVIX_FLAG(std::string, probe_after_launch, "", "Probe", "");
ORVIX_FLAG(bool, probe_no_entry, false, "Probe", "");
ORVIX_FLAG(bool, probe_post_load_fails, false, "Probe", "");
ORVIX_FLAG(int32_t, probe_log_lines_at_exit, 0, "Probe", "");

void Say(const char* what, const std::string& detail = {}) {
  std::printf("probe: %s%s%s\n", what, detail.empty() ? "" : " ", detail.c_str());
  std::fflush(stdout);
}

void ProbeExitRoutine() { Say("exit routine ran"); }
TARN_GUEST_FUNCTION(ProbeExitRoutine);

void ProbeInitializer() {
  Say("initializer ran");
  orvix::console::GuestAtexit(TARN_GUEST_ADDRESS(ProbeExitRoutine));
}

uint32_t ProbeMain(int32_t, uint32_t) {
  Say("main", probe_main.get());
  if (probe_main.get() == "block") {
    orvix::kernel::object_ref<orvix::kernel::XEvent> never(
        new orvix::kernel::XEvent(orvix::kernel::XEvent::ResetMode::kManual, false));
    never->Wait();
    Say("main woke");  // never: a terminated title does not return from the wait
  }
  return 7;
}

const bool entry_installed = [] {
  if (!probe_no_entry.get()) orvix::console::SetTitleStartup({{ProbeInitializer}, ProbeMain});
  return true;
}();

class ProbeApp final : public orvix::OrvixApp {
 public:
  explicit ProbeApp(orvix::ui::WindowedAppContext& context)
      : OrvixApp(context, "shell_probe", PPCImageConfig) {}
  ~ProbeApp() override {
    for (int32_t i = 1; i <= probe_log_lines_at_exit.get(); ++i) {
      ORVIX_LOG_INFO(orvix::log::core(), "probe: line {} logged at the end", i);
    }
  }

 protected:
  void OnPreSetup(orvix::RuntimeConfig& config) override {
    Say("hook OnPreSetup", config.gpu_plugin);
    if (probe_graphics.get() == "double") config.graphics_system = std::make_unique<orvix::test::TestGraphicsSystem>();
  }
  void OnLoadXexImage(std::string& path) override {
    Say("hook OnLoadXexImage", path);
    if (!probe_xex.get().empty()) path = probe_xex.get();
  }
  void OnPostSetup() override { Say("hook OnPostSetup"); }
  void OnCreateDialogs(orvix::ui::ImGuiDrawer*) override { Say("hook OnCreateDialogs"); }
  void OnShutdown() override { Say("hook OnShutdown"); }
  void OnConfigurePaths(orvix::PathConfig& paths) override {
    Say("hook OnConfigurePaths", paths.game_data_root.string());
  }
  void OnConfigureLogging(orvix::LogConfig&) override { Say("hook OnConfigureLogging"); }
  std::optional<orvix::PathConfig> OnFinalizePaths(const orvix::PathConfig& paths,
                                                   std::function<void(orvix::PathConfig)> resume) override {
    Say("hook OnFinalizePaths");
    return OrvixApp::OnFinalizePaths(paths, std::move(resume));
  }
  void OnConfigureFonts(ImFontAtlas*) override { Say("hook OnConfigureFonts"); }
  void OnConfigureStyle(ImGuiStyle&, orvix::ui::Style&) override { Say("hook OnConfigureStyle"); }
  void OnPostInitLogging() override { Say("hook OnPostInitLogging"); }
  bool OnPostLoadXexImage() override {
    Say("hook OnPostLoadXexImage");
    return !probe_post_load_fails.get() || FailWithMessageBox("The probe's post-load step failed.");
  }
  void OnPreLaunchModule() override { Say("hook OnPreLaunchModule"); }
  void OnGuestThreadStart(orvix::kernel::XThread* thread) override {
    Say("hook OnGuestThreadStart", thread && thread->is_main_thread() ? "main thread" : "");
    const std::string after = probe_after_launch.get();
    if (after.empty()) return;
    orvix::ui::Window* window = this->window();
    app_context().CallInUIThreadDeferred([after, window] {
      SDL_Event event{};
      if (after == "close") {
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        event.window.windowID = window->sdl_window_id();
        SDL_PushEvent(&event);
      } else if (after == "sigint") {
        std::raise(SIGINT);
      } else if (after == "quit") {
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
      }
    });
  }
  void OnGuestThreadExit(orvix::kernel::XThread* thread) override {
    Say("hook OnGuestThreadExit", thread ? std::to_string(thread->exit_code()) : "");
  }
  void OnWindowResized(uint32_t width, uint32_t height) override {
    Say("hook OnWindowResized", std::to_string(width) + "x" + std::to_string(height));
  }
  void OnWindowLogicalSizeChanged(uint32_t width, uint32_t height) override {
    Say("hook OnWindowLogicalSizeChanged", std::to_string(width) + "x" + std::to_string(height));
  }
  bool OnWindowCloseRequested() override {
    Say("hook OnWindowCloseRequested");
    return true;
  }
};

}  // namespace probe

namespace orvix::console {
TARN_GUEST_ENTRY(XStart);
}  // namespace orvix::console

int main(int argc, char** argv) {
  const int status = orvix::WindowedAppMain(argc, argv, [](orvix::ui::WindowedAppContext& context) {
    return std::make_unique<probe::ProbeApp>(context);
  });
  probe::Say("main returned", std::to_string(status));
  // Nothing after the return has time to write a line the shell left in flight.
  if (probe::probe_log_lines_at_exit.get() > 0) std::_Exit(status);
  return status;
}
