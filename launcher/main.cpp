// TarnLauncher: with exactly two arguments, a command-line mode ("--prepare-disc" or
// "--verify-disc" and a path); otherwise the launcher's window.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "launcher/bundle.h"
#include "launcher/disc_media.h"
#include "launcher/launcher.h"
#include "launcher/launcher_window.h"
#include "orvix/log.h"
#include "orvix/ui/message_box.h"
#include "orvix/ui/windowed_app_context.h"

namespace {

namespace fs = std::filesystem;
using tarn::launcher::Bundle;

// Errors go to stderr, so that standard output carries results alone, and the returned 1 becomes
// the exit status.
int Fail(const std::exception& error) {
  std::fprintf(stderr, "%s\n", error.what());
  return 1;
}

// Prints just the prepared folder's path on success, which a calling script can read as it is.
int PrepareDisc(const fs::path& path) {
  try {
    const fs::path folder = DiscMedia::prepare(path, DiscMedia::Progress{});
    std::printf("%s\n", folder.c_str());
    return 0;
  } catch (const std::exception& error) {
    return Fail(error);
  }
}

int VerifyDisc(const fs::path& path) {
  try {
    // A path that does not exist is no directory and does not throw here, so it goes on to the ISO
    // branch. Other file system errors throw and end in Fail.
    if (fs::is_directory(path)) {
      DiscMedia::verifyFolder(path);
      std::printf("Carpeta compatible: 7A4E21C6\n");
      return 0;
    }
    const DiscMedia::ISO iso(path);
    iso.verify();
    std::printf("ISO compatible: 7A4E21C6 (%zu archivos)\n", iso.entries.size());
    return 0;
  } catch (const std::exception& error) {
    return Fail(error);
  }
}

// A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask. With HOME at /home/user the result
// is /home/user/.config; with neither variable usable it is /.config.
fs::path ConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr && home[0] == '/' ? home : "/") / ".config";
}

// The update feed of this build; see TARN_UPDATE_* in launcher/CMakeLists.txt.
Updates::Feed BuildFeed(const Bundle& bundle) {
  Updates::Feed feed;
  feed.latestURL = TARN_UPDATE_FEED_URL;
  feed.repository = TARN_UPDATE_REPOSITORY;
  feed.webHost = TARN_UPDATE_WEB_HOST;
  feed.keyText = bundle.resource(tarn::launcher::kPublicKeyResource, "txt");
  return feed;
}

int RunWindow() {
  orvix::ui::SDLWindowedAppContext context;
  if (!context.Initialize()) return 1;
  std::optional<Bundle> bundle = Bundle::running();
  if (!bundle) {
    orvix::ShowSimpleMessageBox(orvix::MessageBoxType::kError,
                                "No se encontraron los recursos de TARN Recomp junto al programa.");
    return 1;
  }
  // Filled by position, so the order must match the fields of LauncherSetup.
  tarn::launcher::LauncherSetup setup{*bundle,
                                      ConfigFolder() / "TARN Recomp" / "launcher.json",
                                      DiscMedia::support(),
                                      fs::temp_directory_path(),
                                      BuildFeed(*bundle),
                                      tarn::launcher::systemRelease()};
  int status = 0;
  {
    // The inner scope destroys the window, then the launcher it refers to, while the context still
    // lives. The launcher's destructor waits for its threads, so their last log lines precede the
    // flush below.
    tarn::launcher::Launcher launcher(context, std::move(setup));
    tarn::launcher::LauncherWindow window(context, launcher);
    if (!window.open()) return 1;
    launcher.start();
    status = context.RunMainMessageLoop();
  }
  orvix::FlushLogging();
  return status;
}

}  // namespace

// The count of 3 includes the program's name. An unknown mode falls through to the window instead
// of failing.
int main(int argc, char** argv) {
  if (argc == 3) {
    const std::string_view mode = argv[1];
    if (mode == "--prepare-disc") return PrepareDisc(argv[2]);
    if (mode == "--verify-disc") return VerifyDisc(argv[2]);
  }
  return RunWindow();
}
