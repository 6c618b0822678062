// The launcher application on SDL's dummy driver: readiness, disc selection and game start, the
// quit rules, the update offer and the hand-over of a staged update to the apply script.
#include "launcher/launcher.h"

#include <gtest/gtest.h>
#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "launcher/launcher_window.h"
#include "tests/launcher/disc_fixture.h"
#include "tests/launcher/update_fixture.h"
#include "tests/ui/support/subprocess.h"
#include "tests/support/source_root.h"

namespace {

namespace fs = std::filesystem;
using tarn::launcher::Launcher;
using tarn::test::Bytes;
using tarn::test::ReadFile;
using tarn::test::ScratchFolder;
using tarn::test::WriteFile;

// Written into the running bundle, and into the staged ones that are expected to pass. A staged
// bundle with another identifier must be refused.
constexpr const char* kIdentifier = "org.tarn-recomp.launcher.test";
// The name of the prepared folder follows this prefix, so a disc folder called "ready" gives a
// status that ends in "ready".
constexpr const char* kReadyPrefix = "100 % · Listo para jugar · ";
constexpr const char* kNotReady = "Selecciona tu ISO de TARN para preparar el juego.";
// Upper limit for one wait in AwaitFile() or RunUntil(). It is there so that an event that never
// comes fails the test instead of hanging it, and a normal run ends its waits much earlier.
constexpr auto kBound = std::chrono::seconds(60);

std::string Text(const fs::path& file) {
  const std::vector<uint8_t> bytes = ReadFile(file);
  return {bytes.begin(), bytes.end()};
}

// Replaces the file's mode with 0755 after writing, because the scripts written here are started
// by path and need the execute bit.
void WriteScript(const fs::path& file, const std::string& text) {
  WriteFile(file, Bytes(text));
  fs::permissions(file, fs::perms(0755));
}

// Waits, with a bound, for a file that another process writes.
bool AwaitFile(const fs::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  // The existence test comes first because file_size() throws for a missing file. An empty file
  // counts as not yet written: a shell creates the target of ">" before the command writes to it,
  // so a reader could otherwise get an empty text.
  while (!fs::exists(file) || fs::file_size(file) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Gives each test a scratch folder with an installed bundle of build 41 in apps/, a temporary
// folder, and paths for the configuration and the prepared discs. The programs the launcher starts
// are replaced by small scripts that write down their arguments, so a test can read what was
// started and with what.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CI", "1", 1);  // headless whatever the machine has
    ASSERT_TRUE(context_.Initialize());
    // This has to come before the next steps. It writes its own launch-tarn and apply-update.sh,
    // which the copy and the WriteFile() below then replace.
    tarn::test::WriteBundle(bundleRoot(), kIdentifier, "41");
    // The bundle's own launch script, starting a stand-in for the campaign program beside it.
    fs::copy_file(fs::path(ORVIX_SOURCE_ROOT) / "launcher/resources/launch-tarn", bundleRoot() / "resources/launch-tarn",
                  fs::copy_options::overwrite_existing);
    // Writes its arguments, one to a line, into started-with in its own folder. A test reads that
    // file to learn which disc folder the campaign program was given.
    WriteScript(scratch_ / "apps/tarnbrumo", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/started-with\"\n");
    // Instead of installing anything, this script records its $0 and its three arguments in
    // "applied". The running bundle and the staged one are left as they were, so several
    // hand-overs can be tried in one test.
    WriteFile(bundleRoot() / "resources/apply-update.sh",
              Bytes("printf '%s\\n' \"$0\" \"$1\" \"$2\" \"$3\" > \"" + (scratch_ / "applied").string() + "\"\n"));
    fs::create_directories(scratch_ / "tmp");
  }

  fs::path bundleRoot() const { return scratch_ / "apps/TARN Recomp.app"; }
  fs::path support() const { return scratch_ / "support"; }

  // Each call opens the bundle again from disk, so changes a test makes to its files beforehand
  // count. The configuration path is the same on each call, which is how a second launcher in a
  // test finds the folder stored by the first. The bundle must exist, since the result of open()
  // is dereferenced unchecked. The last entry is the system version that an update's minimumSystem
  // is held against.
  tarn::launcher::LauncherSetup setup(Updates::Feed feed = {}) const {
    return {*tarn::launcher::Bundle::open(bundleRoot()),
            scratch_ / "config/launcher.json",
            support(),
            scratch_ / "tmp",
            std::move(feed),
            {"Debian GNU/Linux", "12.0.0"}};
  }

  // Runs the message loop until done() holds (true) or the bound passes (false); a quit the
  // launcher asks for also ends it.
  bool RunUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    bool met = false;
    std::function<void()> check = [&] {
      if (done()) {
        met = true;
        context_.QuitFromUIThread();
      } else if (std::chrono::steady_clock::now() > deadline) {
        context_.QuitFromUIThread();
      } else {
        context_.CallInUIThreadAfter(std::chrono::milliseconds(5), check);
      }
    };
    context_.CallInUIThreadAfter(std::chrono::milliseconds(0), check);
    context_.RunMainMessageLoop();
    return met;
  }

  // A disc image of the supported edition.
  fs::path EditionImage() {
    disc_image::Writer writer;
    tarn::test::AddEdition(writer);
    const fs::path image = scratch_ / "disc.iso";
    writer.Write(image);
    return image;
  }

  // Leaves the address, size and digest unset, which is enough for tests that never reach a
  // download. The default minimum "12" is met by the 12.0.0 that setup() reports.
  static Updates::UpdateManifest Manifest(int64_t build, std::string minimumSystem = "12") {
    Updates::UpdateManifest manifest;
    manifest.version = "2.0.0";
    manifest.build = build;
    manifest.notes = "Notas";
    manifest.minimumSystem = std::move(minimumSystem);
    return manifest;
  }

  // The context is declared before the scratch folder and so outlives it. Launchers are locals of
  // the test bodies and are destroyed before both.
  orvix::ui::SDLWindowedAppContext context_;
  ScratchFolder scratch_;
};

// Follows the whole first use in order: nothing stored, image chosen, controls locked while
// preparing, folder ready, game started, launcher quitting. The state right after chooseMedia() is
// checked before any message loop has run.
TEST_F(LauncherTest, ChoosingAnImagePreparesItAndPlayStartsTheCampaignProgramOnIt) {
  const fs::path image = EditionImage();
  Launcher launcher(context_, setup());
  launcher.start();
  EXPECT_EQ(launcher.status(), kNotReady);
  EXPECT_FALSE(launcher.playEnabled());

  launcher.selectMedia();
  ASSERT_TRUE(launcher.choosing());
  launcher.chooseMedia(image);
  EXPECT_TRUE(launcher.importing());
  EXPECT_EQ(launcher.status(), "Comprobando la edición USA/Europa…");
  EXPECT_FALSE(launcher.playEnabled());
  EXPECT_FALSE(launcher.chooseEnabled());
  launcher.launchGame();  // nothing while preparing
  EXPECT_FALSE(launcher.gameStarted());

  ASSERT_TRUE(RunUntil([&] { return !launcher.importing(); }));
  // The folder's name carries the edition's identifier and not the image's file name, which is
  // disc.iso here.
  const fs::path prepared = support() / "Disc 7A4E21C6";
  EXPECT_EQ(launcher.alert(), nullptr);
  EXPECT_EQ(launcher.status(), std::string(kReadyPrefix) + "Disc 7A4E21C6");
  EXPECT_EQ(launcher.progress(), 100);
  EXPECT_TRUE(launcher.playEnabled());
  EXPECT_TRUE(launcher.chooseEnabled());
  EXPECT_EQ(launcher.disc(), prepared);
  // The stored folder outlives the launcher.
  EXPECT_EQ(Launcher(context_, setup()).disc(), prepared);

  launcher.launchGame();
  ASSERT_TRUE(launcher.game());
  EXPECT_TRUE(context_.HasQuitFromUIThread());
  int status = -1;
  // Waiting for the child reaps it and also orders the test: started-with is read after the
  // started process has ended, so no polling is needed.
  ASSERT_EQ(::waitpid(*launcher.game(), &status, 0), *launcher.game());
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Text(scratch_ / "apps/started-with"), "--game_data_root=" + prepared.string() + "\n");
  RunUntil([] { return true; });  // the loop's quit is taken
}

TEST_F(LauncherTest, AGameThatCannotStartIsReportedAndTheLauncherStays) {
  const fs::path ready = scratch_ / "ready";
  WriteFile(ready / "default.xex", Bytes("x"));
  // Without an execute bit the script is present but cannot be started. That is a different case
  // from the missing script further down, which gives no alert.
  fs::permissions(bundleRoot() / "resources/launch-tarn", fs::perms(0644));
  Launcher launcher(context_, setup());
  launcher.setDisc(ready);
  launcher.start();
  launcher.launchGame();
  ASSERT_NE(launcher.alert(), nullptr);
  EXPECT_EQ(launcher.alert()->message, "No se pudo abrir TARN");
  EXPECT_FALSE(launcher.alert()->informative.empty());
  EXPECT_FALSE(launcher.gameStarted());
  EXPECT_FALSE(context_.HasQuitFromUIThread());

  // Without the launch script, play does nothing at all.
  launcher.answerAlert(0);
  fs::remove(bundleRoot() / "resources/launch-tarn");
  Launcher withoutScript(context_, setup());
  withoutScript.launchGame();
  EXPECT_EQ(withoutScript.alert(), nullptr);
  EXPECT_FALSE(withoutScript.gameStarted());
}

// The expected status drives the other two checks: with any text but kNotReady, play must be
// enabled and progress 100, otherwise play is disabled and progress 0. One launcher goes through
// all the cases, so a state left over from the case before would show up as well.
TEST_F(LauncherTest, ReadinessFollowsTheStoredFolder) {
  const fs::path ready = scratch_ / "ready";
  WriteFile(ready / "default.xex", Bytes("x"));
  fs::create_directories(scratch_ / "unready");
  struct Case {
    const char* name;
    std::optional<fs::path> stored;
    std::string status;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, kNotReady},
      {"a folder that was deleted", scratch_ / "deleted", kNotReady},
      {"a folder without default.xex", scratch_ / "unready", kNotReady},
      {"a prepared folder", ready, std::string(kReadyPrefix) + "ready"},
      {"a prepared folder named with a final slash", fs::path(ready.string() + "/"), std::string(kReadyPrefix) + "ready"},
  };
  Launcher launcher(context_, setup());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launcher.setDisc(c.stored);
    launcher.refreshMediaStatus();
    EXPECT_EQ(launcher.status(), c.status);
    EXPECT_EQ(launcher.playEnabled(), c.status != kNotReady);
    EXPECT_EQ(launcher.progress(), c.status != kNotReady ? 100 : 0);
  }
}

// The stored folder may be replaced only by a preparation that succeeded. Here a ready folder is
// set first, a 16-byte text file is then chosen as the image, and the ready folder, its status and
// the play button must come out unchanged.
TEST_F(LauncherTest, AFailedPreparationKeepsTheEarlierFolderAndSaysWhy) {
  const fs::path ready = scratch_ / "ready";
  WriteFile(ready / "default.xex", Bytes("x"));
  WriteFile(scratch_ / "other.iso", Bytes("not a disc image"));
  Launcher launcher(context_, setup());
  launcher.setDisc(ready);
  launcher.start();
  launcher.selectMedia();
  launcher.chooseMedia(scratch_ / "other.iso");
  ASSERT_TRUE(RunUntil([&] { return !launcher.importing(); }));
  ASSERT_NE(launcher.alert(), nullptr);
  EXPECT_EQ(launcher.alert()->message, "No se pudo preparar el disco");
  EXPECT_EQ(launcher.alert()->informative, "La ISO no contiene una partición de Xbox 360 compatible.");
  EXPECT_EQ(launcher.disc(), ready);
  EXPECT_EQ(launcher.status(), std::string(kReadyPrefix) + "ready");
  EXPECT_TRUE(launcher.playEnabled());
  launcher.answerAlert(0);
  EXPECT_EQ(launcher.alert(), nullptr);
}

// A named pipe under an image's name, dropped on the window or chosen, is refused at once instead
// of holding the preparation (and the launcher's end, which waits for it) for ever.
TEST_F(LauncherTest, APipeUnderAnImagesNameIsRefusedWithoutBlocking) {
  Launcher launcher(context_, setup());
  const tarn::test::UnansweredPipe pipe(scratch_ / "disc.iso");  // after the launcher: released before it waits
  launcher.start();
  // Dropping and choosing are separate ways into the same preparation, so both are tried. The
  // alert is answered at the end of each round, so that the alert found in the second round is a
  // new one.
  for (const bool dropped : {true, false}) {
    SCOPED_TRACE(dropped ? "dropped" : "chosen");
    if (dropped) {
      launcher.dropMedia(pipe.path());
    } else {
      launcher.selectMedia();
      launcher.chooseMedia(pipe.path());
    }
    ASSERT_TRUE(launcher.importing());
    ASSERT_TRUE(RunUntil([&] { return !launcher.importing(); }));
    ASSERT_NE(launcher.alert(), nullptr);
    EXPECT_EQ(launcher.alert()->message, "No se pudo preparar el disco");
    EXPECT_EQ(launcher.alert()->informative, "La ISO elegida no es un archivo.");
    // Nothing was stored before, so a refused image must leave the disc unset and not pointing at
    // a half-made folder.
    EXPECT_EQ(launcher.disc(), std::nullopt);
    launcher.answerAlert(0);
  }
}

TEST_F(LauncherTest, QuittingWaitsForAPreparationButNotForAnUpdate) {
  const fs::path image = EditionImage();
  Launcher launcher(context_, setup());
  launcher.start();
  // The window system's quit (its last window closed), taken by the loop while the preparation
  // runs, is asked like the application's own.
  SDL_Event systemQuit{};
  // The event is only queued here. It is taken when RunUntil() first runs the loop, and by then
  // the preparation has been started.
  systemQuit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&systemQuit), 1);
  launcher.selectMedia();
  launcher.chooseMedia(image);
  // No message loop has run since chooseMedia(), so this request meets the preparation while
  // importing() is still true. It must produce an alert and no quit.
  launcher.requestQuit();
  EXPECT_FALSE(context_.HasQuitFromUIThread());
  ASSERT_NE(launcher.alert(), nullptr);
  EXPECT_EQ(launcher.alert()->message, "Preparación en curso");
  EXPECT_EQ(launcher.alert()->informative, "Espera a que termine la preparación del disco.");
  ASSERT_TRUE(RunUntil([&] { return !launcher.importing(); }));
  // The loop has taken the queued SDL_QUIT by now, and it must not have been recorded as a quit of
  // the system while the preparation was running.
  EXPECT_FALSE(context_.quit_requested_by_system());
  launcher.answerAlert(0);

  // An update being downloaded does not keep the launcher open; quitting stops it.
  Updates::UpdateManifest update = Manifest(42);
  update.url = "https://127.0.0.1:1/tarn-test/launcher/releases/download/v2/update.zip";
  update.size = 1000;
  launcher.offerUpdate(update);
  ASSERT_NE(launcher.alert(), nullptr);
  launcher.answerAlert(0);
  ASSERT_TRUE(launcher.updating());
  // No message loop runs between accepting the offer and this request, so the quit comes while
  // updating() still holds. Unlike the request made during the preparation, it must be granted at
  // once.
  launcher.requestQuit();
  EXPECT_TRUE(context_.HasQuitFromUIThread());
  RunUntil([] { return true; });
}

TEST_F(LauncherTest, AnUpdateIsOfferedOnceWhenNewerAndNothingElseIsGoingOn) {
  Launcher launcher(context_, setup());
  launcher.start();
  // An offer needs a build number above the running one. 41 against 41 is not newer, so it neither
  // raises an alert nor stays pending.
  launcher.offerUpdate(Manifest(41));  // the running build
  EXPECT_EQ(launcher.alert(), nullptr);
  EXPECT_FALSE(launcher.hasPendingUpdate());

  // Behind the disc chooser it waits; cancelling the chooser shows it.
  launcher.selectMedia();
  launcher.offerUpdate(Manifest(42));
  EXPECT_EQ(launcher.alert(), nullptr);
  launcher.cancelSelection();
  ASSERT_NE(launcher.alert(), nullptr);
  EXPECT_EQ(launcher.alert()->message, "TARN Recomp 2.0.0 disponible");
  EXPECT_EQ(launcher.alert()->informative, "Notas");
  EXPECT_EQ(launcher.alert()->buttons, (std::vector<std::string>{"Descargar e instalar", "Ahora no"}));
  launcher.answerAlert(1);  // "Ahora no"
  EXPECT_EQ(launcher.alert(), nullptr);
  EXPECT_FALSE(launcher.updating());
  // Opening and cancelling the chooser is what showed the waiting offer before. Doing it again
  // proves that "Ahora no" has removed the offer and did not just hide it.
  launcher.selectMedia();
  launcher.cancelSelection();
  EXPECT_EQ(launcher.alert(), nullptr);

  // During a preparation it waits for the preparation's end.
  launcher.selectMedia();
  launcher.chooseMedia(EditionImage());
  // Build 43 is above both the running 41 and the declined 42. Nothing may be shown while
  // importing() holds. The offer must appear by itself when the preparation is over, with no
  // further call from the test.
  launcher.offerUpdate(Manifest(43));
  EXPECT_EQ(launcher.alert(), nullptr);
  ASSERT_TRUE(RunUntil([&] { return !launcher.importing(); }));
  ASSERT_NE(launcher.alert(), nullptr);
  EXPECT_EQ(launcher.alert()->message, "TARN Recomp 2.0.0 disponible");
}

TEST_F(LauncherTest, AnUpdateForALaterSystemIsRefusedBeforeDownloading) {
  Launcher launcher(context_, setup());
  launcher.start();
  // The system reported by setup() is 12.0.0, which is below 12.10 because 0 is less than 10 in
  // the second place.
  launcher.offerUpdate(Manifest(42, "12.10"));
  ASSERT_NE(launcher.alert(), nullptr);
  // The first alert is the offer itself, and button 0 accepts it. The requirement is checked on
  // acceptance, so a second alert takes the place of the first and no update begins.
  launcher.answerAlert(0);
  ASSERT_NE(launcher.alert(), nullptr);
  EXPECT_EQ(launcher.alert()->message, "Esta versión requiere Debian GNU/Linux 12.10");
  EXPECT_EQ(launcher.alert()->informative, "");
  EXPECT_FALSE(launcher.updating());
  EXPECT_TRUE(launcher.chooseEnabled());
}

// Calls applyUpdate() directly with bundles that each break one condition. A refusal must leave
// the launcher running with no quit pending. A hand-over must ask for the quit, because the apply
// script is given this process's number along with both bundle paths.
TEST_F(LauncherTest, AStagedUpdateIsHandedOverOnlyWhenItPassesEveryCheck) {
  struct Case {
    const char* name;
    std::function<fs::path()> stage;  // the staged bundle
    int64_t expected;
    bool alert;  // refused with the verification alert (else refused silently, or handed over)
    bool handedOver;
  };
  const auto staged = [this](const std::string& identifier, const std::string& build) {
    // The folder name is made of build and identifier, so cases with the same pair share one
    // folder. WriteBundle() restores file contents and modes each time: the 0644 set by one case
    // is 0755 again in the next.
    const fs::path root = scratch_ / "tmp" / ("TARN-Update-" + build + identifier) / "TARN Recomp.app";
    tarn::test::WriteBundle(root, identifier, build);
    return root;
  };
  // Staging is kept as a function and run inside the loop. Three of the cases use the folder of
  // build 42, and staging them all while the table is built would leave every one of them with the
  // damage done by the last.
  const Case cases[] = {
      {"a newer build", [&] { return staged(kIdentifier, "42"); }, 42, false, true},
      {"the running build again", [&] { return staged(kIdentifier, "41"); }, 41, true, false},
      {"an older build", [&] { return staged(kIdentifier, "40"); }, 40, true, false},
      {"a build other than expected", [&] { return staged(kIdentifier, "43"); }, 42, true, false},
      {"another identifier", [&] { return staged("org.other", "42"); }, 42, true, false},
      {"the running bundle itself", [&] { return bundleRoot(); }, 42, true, false},
      {"a program that cannot run",
       [&] {
         const fs::path root = staged(kIdentifier, "42");
         fs::permissions(root / "TarnLauncher", fs::perms(0644));
         return root;
       },
       42, true, false},
      {"no launch script",
       [&] {
         const fs::path root = staged(kIdentifier, "42");
         fs::remove(root / "resources/launch-tarn");
         return root;
       },
       42, true, false},
      {"no bundle", [&] { return scratch_ / "tmp/nothing"; }, 42, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A record left by an earlier case would satisfy AwaitFile() at once, so it is removed first.
    fs::remove(scratch_ / "applied");
    Launcher launcher(context_, setup());
    const fs::path root = c.stage();
    EXPECT_EQ(launcher.applyUpdate(root, c.expected), c.handedOver);
    EXPECT_EQ(launcher.alert() != nullptr, c.alert);
    if (c.alert) {
      EXPECT_EQ(launcher.alert()->message, "La actualización no pasó la verificación");
      EXPECT_EQ(launcher.alert()->informative,
                "Elige una app de TARN Recomp firmada con un número de compilación mayor que 41.");
    }
    EXPECT_EQ(context_.HasQuitFromUIThread(), c.handedOver);
    if (c.handedOver) {
      ASSERT_TRUE(AwaitFile(scratch_ / "applied"));
      // The first line is the script's $0. The staged bundle, the running bundle and the
      // launcher's process number follow, which here is the number of the test process.
      EXPECT_EQ(Text(scratch_ / "applied"), "tarn-update\n" + root.string() + "\n" + bundleRoot().string() + "\n" +
                                                std::to_string(::getpid()) + "\n");
      EXPECT_TRUE(launcher.updating());
      // Takes the pending quit out of the context. All cases share that context, and the ones
      // after this expect HasQuitFromUIThread() to be false.
      RunUntil([] { return true; });
    }
  }
}

// Runs the complete update path against a local HTTPS server: release list, signed manifest,
// archive, verification, unpacking and hand-over. Each document names the next one, so they are
// made from the end backwards.
TEST_F(LauncherTest, TheLaunchCheckOffersAndInstallsASignedUpdate) {
  tarn::test::ReleaseServer server(scratch_ / "server");
  ASSERT_TRUE(server.running());
  const tarn::test::SigningKey key;
  WriteFile(scratch_ / "key.txt", Bytes(key.publicKeyText()));
  const std::string download = "/tarn-test/launcher/releases/download/v2/";
  // The archive has to be finished before the manifest is written, because the manifest holds its
  // SHA-256 digest and its size in bytes.
  tarn::test::WriteZip(scratch_ / "update.zip", tarn::test::BundleEntries(kIdentifier, "42"));
  const std::vector<uint8_t> archive = ReadFile(scratch_ / "update.zip");
  const std::string manifest = "{\"version\":\"2.0.0\",\"build\":42,\"url\":\"" + server.url(download + "update.zip") +
                               "\",\"sha256\":\"" + Updates::digest(archive) + "\",\"size\":" +
                               std::to_string(archive.size()) + ",\"minimumSystem\":\"12\",\"notes\":\"Notas\"}";
  WriteFile(scratch_ / "update.json", Bytes(tarn::test::Envelope(manifest, key)));
  WriteFile(scratch_ / "release.json", Bytes("{\"assets\":[{\"name\":\"update.json\",\"browser_download_url\":\"" +
                                              server.url(download + "update.json") + "\"}]}"));
  // One Route object serves for three entries. Only its file changes between the calls, so the
  // status and the other settings keep their defaults.
  tarn::test::Route route;
  route.file = scratch_ / "release.json";
  server.set("/repos/tarn-test/launcher/releases/latest", route);
  route.file = scratch_ / "update.json";
  server.set(download + "update.json", route);
  route.file = scratch_ / "update.zip";
  server.set(download + "update.zip", route);

  Updates::Feed feed;
  feed.latestURL = server.url("/repos/tarn-test/launcher/releases/latest");
  feed.repository = "tarn-test/launcher";
  // The authority includes the port, which the server picks anew on each run, so it cannot be a
  // constant. The server's self-signed certificate is given as the certificate authority below,
  // since the system's own list does not contain it.
  feed.webHost = server.authority();
  feed.keyText = scratch_ / "key.txt";
  feed.certificateAuthorities = server.certificate().string();
  Launcher launcher(context_, setup(feed));
  launcher.start();
  // No offerUpdate() call is made here: the check begun by start() has to bring up the offer while
  // the loop runs.
  ASSERT_TRUE(RunUntil([&] { return launcher.alert() != nullptr; }));
  EXPECT_EQ(launcher.alert()->message, "TARN Recomp 2.0.0 disponible");
  launcher.answerAlert(0);
  EXPECT_TRUE(launcher.updating());
  EXPECT_EQ(launcher.status(), "Descargando y verificando la actualización…");
  EXPECT_FALSE(launcher.chooseEnabled());
  EXPECT_FALSE(launcher.playEnabled());

  // Success ends in the launcher's own quit and failure in an alert, so the wait stops at either
  // one. The return value cannot tell them apart, so the next line does. The text after << is
  // evaluated only when the assertion fails, and then alert() is not null.
  RunUntil([&] { return context_.HasQuitFromUIThread() || launcher.alert() != nullptr; });
  ASSERT_EQ(launcher.alert(), nullptr) << launcher.alert()->informative;
  ASSERT_TRUE(AwaitFile(scratch_ / "applied"));
  const std::string applied = Text(scratch_ / "applied");
  // The first line "tarn-update" with its line break takes 12 characters, so the staged path
  // starts at offset 12 and runs up to the next line break.
  const fs::path stagedBundle = applied.substr(12, applied.find('\n', 12) - 12);
  EXPECT_TRUE(applied.starts_with("tarn-update\n"));
  EXPECT_EQ(stagedBundle.filename(), "TARN Recomp.app");
  // The staged bundle lies in a folder of its own inside tmp, two levels up from the bundle. The
  // comparison uses the canonical path because a temporary folder may be reached through a
  // symbolic link.
  EXPECT_EQ(stagedBundle.parent_path().parent_path(), fs::canonical(scratch_ / "tmp"));
  EXPECT_EQ(tarn::launcher::Bundle::open(stagedBundle)->build(), 42);
}

TEST_F(LauncherTest, TheWindowDrawsThePanelAndTakesADroppedImage) {
  const fs::path image = EditionImage();
  // A title picture of one colour, which the window scales into the title's place.
  const std::vector<uint8_t> red = tarn::test::SolidPixels(8, 4, {255, 0, 0, 255});
  tarn::test::WritePng(bundleRoot() / "resources/LauncherTitle.png", 8, 4, red);
  Launcher launcher(context_, setup());
  tarn::launcher::LauncherWindow window(context_, launcher);
  ASSERT_TRUE(window.open());
  launcher.start();
  // The width is 0 until something has been painted, so this waits for the first picture.
  RunUntil([&] { return window.presenter().lastPaint().width != 0; });
  const orvix::ui::RawImage& picture = window.presenter().lastPaint();
  ASSERT_EQ(picture.width, tarn::launcher::kWindowWidth);
  ASSERT_EQ(picture.height, tarn::launcher::kWindowHeight);
  // Column 45 + 228 = 273 at four bytes a pixel is byte 1092 of the row, a point well inside the
  // title's place. The scaled picture has one colour, so the result there is exact.
  const uint8_t* title = picture.Row(220) + (45 + 456 / 2) * 4;
  EXPECT_EQ((std::vector<uint8_t>{title[0], title[1], title[2]}), (std::vector<uint8_t>{255, 0, 0}));
  // Inside the panel, below its buttons: the panel's fill.
  const uint8_t* panel = picture.Row(picture.height - 26) + 300 * 4;
  // The tolerance of 2 allows for rounding in blending and colour conversion.
  EXPECT_NEAR(panel[0], 11, 2);
  EXPECT_NEAR(panel[1], 26, 2);
  EXPECT_NEAR(panel[2], 31, 2);

  uint32_t windowId = 0;
  // Events must carry the window's SDL number. SDL counts windows from 1 and uses 0 for none, so
  // the first few numbers are tried.
  for (uint32_t id = 1; id < 16 && windowId == 0; ++id) {
    if (SDL_GetWindowFromID(id)) windowId = id;
  }
  ASSERT_NE(windowId, 0u);
  const auto pressReturn = [&] {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = windowId;
    key.key.keysym.sym = SDLK_RETURN;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    // Until the loop has taken the key from SDL's queue (starting the game also ends the loop).
    RunUntil([] { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN) == 0; });
  };
  // A stored folder that is not ready: play is disabled, and Return does nothing.
  fs::create_directories(scratch_ / "unready");
  launcher.setDisc(scratch_ / "unready");
  launcher.refreshMediaStatus();
  pressReturn();
  EXPECT_FALSE(launcher.gameStarted());

  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  // SDL gives the receiver of a drop event ownership of this string, to be released with
  // SDL_free(), so it must come from SDL's allocator.
  drop.drop.file = SDL_strdup(image.c_str());
  drop.drop.windowID = windowId;
  ASSERT_EQ(SDL_PushEvent(&drop), 1);
  ASSERT_TRUE(RunUntil([&] {
    // importing() is also false before the loop has taken the drop from the queue. The wait
    // therefore asks in addition for a result: a changed disc or an alert.
    return !launcher.importing() && (launcher.disc() != scratch_ / "unready" || launcher.alert() != nullptr);
  }));
  EXPECT_EQ(launcher.disc(), support() / "Disc 7A4E21C6");

  pressReturn();  // the key of "Play Game"
  ASSERT_TRUE(launcher.game());
  int status = -1;
  EXPECT_EQ(::waitpid(*launcher.game(), &status, 0), *launcher.game());
}

TEST(LauncherBundle, TheBuildNumberIsTheDecimalBuildValue) {
  const struct {
    std::optional<std::string> value;
    int64_t build;
  } cases[] = {
      {"42", 42}, {"+42", 42}, {"-3", -3}, {"12a", 0}, {"", 0}, {"+-1", 0}, {" 42", 0}, {std::nullopt, 0},
      {"99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    ScratchFolder scratch;
    WriteFile(scratch / "resources/info", Bytes(c.value ? "CFBundleVersion=" + *c.value + "\n" : "Other=1\n"));
    EXPECT_EQ(tarn::launcher::Bundle::open(scratch.path())->build(), c.build) << c.value.value_or("(none)");
  }
}

TEST(ApplyUpdateScript, InstallsTheStagedBundleInPlaceAndStartsIt) {
  ScratchFolder scratch;
  const fs::path running = scratch / "apps/TARN Recomp.app";
  tarn::test::WriteBundle(running, kIdentifier, "41");
  // A file the new bundle does not have. It must be gone at the end, which shows that the bundle
  // was replaced as a whole and not copied over the old one.
  WriteFile(running / "old-file", Bytes("old"));
  const fs::path staged = scratch / "tmp/TARN-Update-1/TARN Recomp.app";
  tarn::test::WriteBundle(staged, kIdentifier, "42");
  // A launcher that has already quit: no process has the number pid_max.
  std::string pid = Text("/proc/sys/kernel/pid_max");
  // The number read from /proc ends in a line break, which would otherwise become part of the
  // script's last argument.
  pid.erase(pid.find_last_not_of("\n") + 1);
  const std::string script = Text(fs::path(ORVIX_SOURCE_ROOT) / "launcher/resources/apply-update.sh");

  // An update stopped by a signal (the session ending) just when the new bundle would take the
  // running one's place: the rename that would do it is where the script is terminated.
  WriteScript(scratch / "interrupting/mv",
              "#!/bin/sh\ncase \"$2\" in *.incoming-*) kill -TERM \"$PPID\"; exit 1 ;; esac\nexec /bin/mv \"$@\"\n");
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";

  struct Case {
    const char* name;
    fs::path staged;
    bool interrupted;
    int status;
    std::string build;  // of the bundle in place afterwards
  };
  // The order matters: the two failing cases must leave build 41 in place and the staged bundle
  // untouched, because the last case installs that same staged bundle.
  const Case cases[] = {
      {"a staged bundle that is missing", scratch / "tmp/missing/TARN Recomp.app", false, 1, "41"},
      {"an update terminated between its renames", staged, true, 1, "41"},
      {"the staged bundle", staged, false, 0, "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env;
    if (c.interrupted) env.push_back("PATH=" + (scratch / "interrupting").string() + ":" + path);
    const auto result = orvix::test::RunProgram(
        "/bin/bash", {"-c", script, "tarn-update", c.staged.string(), running.string(), pid}, env);
    // Any failure is reduced to 1, because an end by signal and an ordinary error exit give
    // different numbers.
    EXPECT_EQ(result.status == 0 ? 0 : 1, c.status) << result.output;
    const std::optional<tarn::launcher::Bundle> inPlace = tarn::launcher::Bundle::open(running);
    ASSERT_TRUE(inPlace) << "no bundle in place";
    EXPECT_EQ(inPlace->build(), std::stoll(c.build));
    // Nothing of the copy is left beside the bundle.
    std::vector<std::string> holder;
    for (const auto& entry : fs::directory_iterator(scratch / "apps")) holder.push_back(entry.path().filename());
    EXPECT_EQ(holder, std::vector<std::string>{"TARN Recomp.app"});
  }
  EXPECT_FALSE(fs::exists(running / "old-file"));
  EXPECT_FALSE(fs::exists(staged.parent_path()));
  // The new bundle's program writes this file when it runs. It is a separate process that may
  // still be starting when the script returns, hence the bounded wait.
  EXPECT_TRUE(AwaitFile(running / "started"));
}

}  // namespace
