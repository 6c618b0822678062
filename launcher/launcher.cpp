/*
 * Holds the state behind the launcher's window and takes it through preparing a disc, staging an
 * update and starting the game. The update check, the preparation and the staging each run on
 * their own thread and reach the Launcher through PostTo, so its fields need no lock while its
 * methods are called on the UI thread. importing_, updating_ and game_ keep these activities from
 * overlapping. An update found at a busy moment waits in pendingUpdate_ for a later
 * presentPendingUpdate(). The chosen disc folder is read from the defaults file each time it is
 * needed.
 */
#include "launcher/launcher.h"

#include <spawn.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "launcher/disc_media.h"

extern char** environ;

namespace tarn::launcher {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kNotReady = "Selecciona tu ISO de TARN para preparar el juego.";
constexpr std::string_view kReady = "100 % · Listo para jugar · ";
constexpr std::string_view kChecking = "Comprobando la edición USA/Europa…";
constexpr std::string_view kExtracting = "Extrayendo archivos… ";
constexpr std::string_view kDownloading = "Descargando y verificando la actualización…";
constexpr std::string_view kApplyScriptName = "tarn-update";
constexpr uintmax_t kMaxDefaultsFile = 1 << 20;
constexpr uintmax_t kMaxScriptSize = 1 << 20;

// Work of another thread reaches the launcher only on the UI thread, and only while it lives.
void PostTo(orvix::ui::WindowedAppContext& context, std::weak_ptr<Launcher*> live,
            std::function<void(Launcher&)> f) {
  // The launcher is looked up when f runs, not when it is posted; if the destructor ran in
  // between, f is dropped.
  context.CallInUIThread([live, f = std::move(f)] {
    if (const std::shared_ptr<Launcher*> launcher = live.lock(); launcher && *launcher) f(**launcher);
  });
}

// A missing, oversized or malformed file gives an empty object, so callers can search the result
// without checking its type. When file_size fails it returns the largest uintmax_t, which the size
// test rejects as well.
json ReadDefaults(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(file, error) || fs::file_size(file, error) > kMaxDefaultsFile) return json::object();
  std::ifstream in(file, std::ios::binary);
  json value = json::parse(in, nullptr, false);
  return value.is_object() ? value : json::object();
}

// Through a temporary file and a rename, so that a crash never leaves half a file.
void WriteDefaults(const fs::path& file, const json& value) {
  fs::create_directories(file.parent_path());
  const fs::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << value.dump(2) << '\n';
    // Flushed before the test, so that an error in writing buffered text shows while the old file
    // is still in place. The block then closes the stream before the rename.
    out.flush();
    if (!out) throw fs::filesystem_error("cannot write", temporary, std::make_error_code(std::errc::io_error));
  }
  fs::rename(temporary, file);
}

// A trailing slash leaves an empty file name, hence the step to the parent: "/discs/game/" becomes
// "/discs/game" and gives "game".
std::string LastComponent(const fs::path& folder) {
  fs::path normal = folder.lexically_normal();
  if (normal.filename().empty()) normal = normal.parent_path();
  return normal.filename().string();
}

// Starts `program` with `arguments` (the first is its name), the launcher's environment and
// standard streams; the error of a failed start.
std::optional<pid_t> Spawn(const std::string& program, const std::vector<std::string>& arguments,
                           std::string& error) {
  std::vector<char*> argv;
  // The pointers borrow the strings in arguments, which must stay unchanged until posix_spawn
  // returns. The const_cast is there because argv is declared with plain char pointers.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number rather than setting errno, and it does not search PATH,
  // so program has to be a path.
  const int status = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (status != 0) {
    error = std::strerror(status);
    return std::nullopt;
  }
  return pid;
}

// Compares with symbolic links and relative parts resolved; a path that cannot be resolved counts
// as different.
bool SamePlace(const fs::path& a, const fs::path& b) {
  std::error_code error;
  const fs::path x = fs::canonical(a, error);
  if (error) return false;
  const fs::path y = fs::canonical(b, error);
  return !error && x == y;
}

std::string Uppercase(std::string text) {
  // Changes ASCII letters alone, whatever the locale: 'x' (0x78) becomes 'X' (0x58), while digits
  // and '_' stay.
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; });
  return text;
}

}  // namespace

Launcher::Launcher(orvix::ui::WindowedAppContext& context, LauncherSetup setup)
    : context_(context), setup_(std::move(setup)) {
  // The window system's quit (its last window closed) and the process's are quit requests too.
  context_.SetQuitRequestHandler([this] { requestQuit(); });
}

Launcher::~Launcher() {
  // The handler captures this, so it goes first. Clearing *live_ next turns functions still queued
  // for the UI thread into no-ops before the threads are joined.
  context_.SetQuitRequestHandler({});
  *live_ = nullptr;
  for (std::jthread* job : {&updateCheck_, &preparation_, &staging_}) {
    // A stop is only a request: the join waits until the job notices it and returns.
    job->request_stop();
    if (job->joinable()) job->join();
  }
}

void Launcher::post(std::function<void(Launcher&)> f) { PostTo(context_, live_, std::move(f)); }

void Launcher::start() {
  refreshMediaStatus();
  // The thread gets copies and a weak pointer, not this. The context alone is held by reference,
  // and the destructor's join ends that use.
  updateCheck_ = std::jthread([&context = context_, live = std::weak_ptr(live_), feed = setup_.feed](
                                  std::stop_token stop) {
    std::optional<Updates::UpdateManifest> manifest;
    try {
      manifest = Updates::latest(feed, stop);
    } catch (const std::exception&) {
      // No update can be offered; the launcher works on as it is.
    }
    if (manifest) PostTo(context, live, [m = *manifest](Launcher& launcher) { launcher.offerUpdate(m); });
  });
}

bool Launcher::shouldTerminate() {
  // A running preparation is the one thing that holds off a quit. updating_ does not, because
  // applyUpdate() asks to quit while it is set.
  if (!importing_) return true;
  showAlert({"Preparación en curso", "Espera a que termine la preparación del disco.", {}, {}});
  return false;
}

void Launcher::requestQuit() {
  if (shouldTerminate()) context_.QuitFromUIThread(0);
}

std::optional<fs::path> Launcher::disc() const {
  const json defaults = ReadDefaults(setup_.defaultsFile);
  const auto it = defaults.find(kDiscPathKey);
  // The type is tested before the value is read, since get<std::string>() throws on another type.
  // An empty string counts as no disc.
  if (it == defaults.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return fs::path(it->get<std::string>());
}

void Launcher::setDisc(const std::optional<fs::path>& folder) {
  json defaults = ReadDefaults(setup_.defaultsFile);
  if (folder) {
    defaults[std::string(kDiscPathKey)] = folder->string();
  } else {
    defaults.erase(std::string(kDiscPathKey));
  }
  WriteDefaults(setup_.defaultsFile, defaults);
}

// Derives button, progress and text from the disk, so a folder that has lost its readiness file
// goes back to not ready. Callers that have just ended a job use it to undo what the job
// displayed.
void Launcher::refreshMediaStatus() {
  const std::optional<fs::path> folder = disc();
  std::error_code error;
  if (folder && fs::exists(*folder / kReadinessFile, error)) {
    playEnabled_ = true;
    progress_ = 100;
    status_ = std::string(kReady) + LastComponent(*folder);
    return;
  }
  status_ = kNotReady;
  playEnabled_ = false;
  progress_ = 0;
}

void Launcher::setButtons(bool choose, bool play) {
  chooseEnabled_ = choose;
  playEnabled_ = play;
}

void Launcher::showAlert(Alert alert) {
  // Repeated events, such as several quit requests during a preparation, leave one alert in the
  // queue. Only the two texts are compared; the buttons and callback of a repeat are dropped.
  const bool shown = std::any_of(alerts_.begin(), alerts_.end(), [&](const Alert& a) {
    return a.message == alert.message && a.informative == alert.informative;
  });
  if (!shown) alerts_.push_back(std::move(alert));
}

void Launcher::answerAlert(size_t button) {
  if (alerts_.empty()) return;
  // Taken off the queue before its callback runs, because the callback may queue another alert, as
  // acceptUpdate() does when the system is too old.
  Alert answered = std::move(alerts_.front());
  alerts_.pop_front();
  if (answered.answered) answered.answered(button);
  // An offer waits for the alerts in front of it, as it would behind a modal alert.
  if (alerts_.empty()) presentPendingUpdate();
}

void Launcher::selectMedia() {
  if (importing_ || updating_ || game_ || showsModal()) return;
  choosing_ = true;
}

void Launcher::chooseMedia(const fs::path& source) {
  if (!choosing_) return;
  choosing_ = false;
  startPreparation(source);
}

void Launcher::cancelSelection() {
  if (!choosing_) return;
  choosing_ = false;
  presentPendingUpdate();
}

void Launcher::dropMedia(const fs::path& source) {
  if (importing_ || updating_ || game_ || showsModal()) return;
  startPreparation(source);
}

void Launcher::startPreparation(const fs::path& source) {
  importing_ = true;
  setButtons(false, false);
  progress_ = 0;
  status_ = kChecking;
  // Assigning over an earlier jthread joins it. importing_ goes false in finishPreparation(),
  // which that thread posts as its last step, so the UI thread hardly waits.
  preparation_ = std::jthread([&context = context_, live = std::weak_ptr(live_), source,
                               support = setup_.supportFolder](std::stop_token stop) {
    int lastPercent = -1;
    std::optional<fs::path> folder;
    std::string error;
    try {
      folder = DiscMedia::prepare(
          source, support,
          [&](double fraction) {
            const int percent = static_cast<int>(fraction * 100);
            // Posts whole percents only: 0.451 and 0.457 both give 45, and the second is dropped.
            // Starting at -1 lets 0 through.
            if (percent == lastPercent) return;
            lastPercent = percent;
            PostTo(context, live, [percent](Launcher& launcher) {
              launcher.progress_ = percent;
              launcher.status_ = std::string(kExtracting) + std::to_string(percent) + " %";
            });
          },
          stop);
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    PostTo(context, live, [folder, error](Launcher& launcher) { launcher.finishPreparation(folder, error); });
  });
}

void Launcher::finishPreparation(const std::optional<fs::path>& folder, const std::string& error) {
  // Cleared before presentPendingUpdate() below, which returns at once while it is set.
  importing_ = false;
  chooseEnabled_ = true;
  if (folder) {
    try {
      // When this fails the old defaults file is still in place, so the refresh below shows the
      // previous disc, if there was one.
      setDisc(*folder);
    } catch (const std::exception& failure) {
      showAlert({"No se pudo preparar el disco", failure.what(), {}, {}});
    }
    refreshMediaStatus();
  } else {
    refreshMediaStatus();
    showAlert({"No se pudo preparar el disco", error, {}, {}});
  }
  presentPendingUpdate();
}

void Launcher::launchGame() {
  const std::optional<fs::path> folder = disc();
  if (importing_ || updating_ || !folder || game_) return;
  const std::optional<fs::path> script = setup_.bundle.resource(kLaunchScript);
  if (!script) return;
  std::string error;
  // The script receives its own path as argument zero and the disc folder as its first argument.
  const std::optional<pid_t> pid = Spawn(script->string(), {script->string(), folder->string()}, error);
  if (!pid) {
    showAlert({"No se pudo abrir TARN", error, {}, {}});
    return;
  }
  // Set before the quit so that no second game, preparation or update offer can start meanwhile.
  // importing_ is false here, so shouldTerminate() lets the quit through.
  game_ = pid;
  requestQuit();
}

void Launcher::offerUpdate(const Updates::UpdateManifest& manifest) {
  // Only a higher build is offered: with 41 running, 41 is ignored and 42 is kept.
  if (manifest.build <= build()) return;
  pendingUpdate_ = manifest;
  presentPendingUpdate();
}

void Launcher::presentPendingUpdate() {
  if (!pendingUpdate_ || importing_ || updating_ || game_ || showsModal()) return;
  // Emptied before the offer is shown, so that declining it does not bring it back at the next
  // call.
  const Updates::UpdateManifest manifest = *std::exchange(pendingUpdate_, std::nullopt);
  showAlert({"TARN Recomp " + manifest.version + " disponible",
             manifest.notes,
             {"Descargar e instalar", "Ahora no"},
             [this, manifest](size_t button) {
               if (button == 0) acceptUpdate(manifest);
             }});
}

void Launcher::acceptUpdate(const Updates::UpdateManifest& manifest) {
  // Tested before updating_ is set, so a refusal downloads nothing and leaves the buttons as they
  // were.
  if (versionOrdersBefore(setup_.system.version, manifest.minimumSystem)) {
    showAlert({"Esta versión requiere " + setup_.system.name + " " + manifest.minimumSystem, "", {}, {}});
    return;
  }
  updating_ = true;
  setButtons(false, false);
  status_ = kDownloading;
  progress_ = 0;
  const Updates::StagingTarget target{setup_.temporaryFolder, setup_.bundle.identifier()};
  staging_ = std::jthread([&context = context_, live = std::weak_ptr(live_), manifest, feed = setup_.feed,
                           target](std::stop_token stop) {
    std::optional<fs::path> staged;
    std::string error;
    // The percent last posted; the download and the unpacking report far more often than that.
    std::atomic<int> lastPercent{-1};
    try {
      staged = Updates::stage(
          manifest, feed, target,
          [&](double fraction) {
            const int percent = static_cast<int>(fraction * 100);
            // exchange() compares and stores in one step, so two threads reporting the same
            // percent together post it once.
            if (lastPercent.exchange(percent) == percent) return;
            PostTo(context, live, [percent](Launcher& launcher) { launcher.progress_ = percent; });
          },
          stop);
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    // The manifest's build travels along so that applyUpdate() can hold the staged bundle to it.
    PostTo(context, live, [staged, error, build = manifest.build](Launcher& launcher) {
      launcher.finishStaging(staged, error, build);
    });
  });
}

void Launcher::finishStaging(const std::optional<fs::path>& staged, const std::string& error, int64_t build) {
  if (!staged) {
    showAlert({"No se pudo actualizar", error, {}, {}});
  } else if (!applyUpdate(*staged, build)) {
    // Removes the folder around the staged bundle too. After a successful start it has to stay,
    // because the script was given its path.
    std::error_code ignored;
    fs::remove_all(staged->parent_path(), ignored);
  }
  updating_ = false;
  chooseEnabled_ = true;
  refreshMediaStatus();
}

// Returns true once the update script has been started, which does not mean that the update is
// installed. On false the caller deletes the staged files.
bool Launcher::applyUpdate(const fs::path& staged, int64_t expectedBuild) {
  const std::optional<Bundle> update = Bundle::open(staged);
  if (!update) return false;
  const Bundle& running = setup_.bundle;
  const fs::path holder = fs::absolute(running.root()).parent_path();
  // Asks about the folder that holds the bundle, because replacing an entry needs write permission
  // on its parent.
  if (::access(holder.c_str(), W_OK) != 0) {
    showAlert({"Mueve TARN Recomp a Aplicaciones", "La ubicación actual no permite instalar una actualización.", {}, {}});
    return false;
  }
  // Any of these may be absent, so the condition below tests each before using it. The staged
  // build must equal the expected one and exceed the running one: with 41 running and 42 expected,
  // 42 passes and 43 fails.
  const std::optional<std::string> stagedBuild = update->value(kBuildKey);
  const std::optional<fs::path> executable = update->executable();
  const std::optional<fs::path> launchScript = update->resource(kLaunchScript);
  // The code signature of the staged bundle has no counterpart here: nothing signs a Linux bundle.
  const bool passes = !SamePlace(staged, running.root()) && update->identifier() == running.identifier() &&
                      stagedBuild && parseDecimal(*stagedBuild) == expectedBuild && build() < expectedBuild &&
                      executable && isExecutableFile(*executable) && launchScript && isExecutableFile(*launchScript);
  if (!passes) {
    showAlert({"La actualización no pasó la verificación",
               "Elige una app de TARN Recomp firmada con un número de compilación mayor que " +
                   std::to_string(build()) + ".",
               {},
               {}});
    return false;
  }

  // The script comes from the running bundle, not the staged one. It is read whole and handed to
  // bash as text, since bash reads a script file piece by piece and the file could be replaced
  // while it runs.
  const std::optional<fs::path> script = running.resource(kApplyScript, "sh");
  if (!script) return false;
  std::string text;
  std::string error;
  {
    std::error_code sizeError;
    const uintmax_t size = fs::file_size(*script, sizeError);
    std::ifstream in(*script, std::ios::binary);
    if (sizeError || size > kMaxScriptSize || !in) {
      error = sizeError ? sizeError.message() : "no se pudo leer " + script->string();
    } else {
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  // After -c and the text, bash takes the next argument as $0; the staged bundle, the running
  // bundle and this process's id become $1, $2 and $3. A read error above skips the start and is
  // shown in the alert.
  const bool started = error.empty() && Spawn("/bin/bash",
                                              {"/bin/bash", "-c", text, std::string(kApplyScriptName),
                                               staged.string(), fs::absolute(running.root()).string(),
                                               std::to_string(::getpid())},
                                              error)
                                            .has_value();
  if (!started) {
    showAlert({"No se pudo preparar la actualización", error, {}, {}});
    return false;
  }
  updating_ = true;
  requestQuit();
  return true;
}

std::string Launcher::versionLine() const {
  utsname system{};
  // A failed uname leaves the machine name empty. On x86_64 the line begins "LINUX / X86_64";
  // without a version value it ends in a bare "v".
  const std::string machine = ::uname(&system) == 0 ? Uppercase(system.machine) : "";
  return "LINUX / " + machine + "     v" + setup_.bundle.value(kVersionKey).value_or("");
}

}  // namespace tarn::launcher
