// The whole start-up path in a process of its own: start-up failures of the shell and the campaign
// program, and the shell probe's hooks, clean exit, window close and quit request.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ui/build_paths.h"
#include "tests/ui/support/subprocess.h"
#include "tests/ui/support/title_fixture.h"
#include "tests/support/source_root.h"

namespace orvix::test {
namespace {

// Keeps the lines that begin with "probe: " and cuts those seven characters off, so "probe: main
// exit" becomes "main exit". Log output between them is dropped and the order is kept, which lets
// a test compare the whole vector with an expected sequence.
std::vector<std::string> ProbeLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) {
    // A search that may start no later than position 0 matches at the first character or not at
    // all, so a log line that merely quotes the marker further in is not taken.
    if (line.rfind("probe: ", 0) == 0) lines.push_back(line.substr(7));
  }
  return lines;
}

bool Has(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

// Runs the programs as child processes and judges them by exit status and captured output. The
// folders handed to them lie below one temporary folder, so a test prepares the files first and
// starts the program afterwards.
class StartupTest : public ::testing::Test {
 protected:
  // Pointing XDG_DATA_HOME into the temporary folder keeps what a program stores there out of the
  // data folder of the user who runs the tests.
  std::vector<std::string> Environment() const {
    return {"CI=1", "XDG_DATA_HOME=" + (folder_.path() / "data").string()};
  }
  ProgramResult RunTarnbrumo(const std::vector<std::string>& args) {
    return RunProgram(ORVIX_TARNBRUMO, args, Environment());
  }
  // Adds the game folder setting to a copy of the arguments. A case that needs this setting to be
  // missing or different has to call RunProgram itself, as the failure table does.
  ProgramResult RunProbe(std::vector<std::string> args) {
    args.push_back("--game_data_root=" + game().string());
    return RunProgram(ORVIX_SHELL_PROBE, args, Environment());
  }
  std::filesystem::path game() const { return folder_.path() / "game"; }
  // A copy of the campaign program in a folder of its own.
  std::filesystem::path TarnbrumoAlone() const {
    const std::filesystem::path program = folder_.path() / "alone" / "tarnbrumo";
    // The copy is made on the first call and reused by later ones in the same test: copy_file
    // without options fails when its target is already there.
    if (!std::filesystem::exists(program)) {
      std::filesystem::create_directories(program.parent_path());
      std::filesystem::copy_file(ORVIX_TARNBRUMO, program);
    }
    return program;
  }

  TemporaryFolder folder_;
};

// Which program a failure case runs.
enum class Program {
  kShellProbe,  // no plug-in default
  kTarnbrumo,
  kTarnbrumoAlone,  // a copy of the campaign program without the plug-ins beside it
};

// One row of the failure table. damage_image is looked at only after an image was built, so it has
// no effect unless make_image is set too.
struct FailureCase {
  const char* name;
  Program program;
  // The temporary path is not known when the table is written, so the rows carry a marker that
  // Fill replaces at run time.
  std::vector<std::string> args;  // {game} is the game folder
  bool make_game_folder;
  bool make_image;
  bool damage_image;
  std::string message;  // {game} as above
};

// Replaces each marker in the text, so with the game folder /tmp/t/game the argument
// "--game_data_root={game}" becomes "--game_data_root=/tmp/t/game". The search starts from the
// beginning again after a replacement, so the loop ends only because the path put in does not
// contain the marker itself.
std::string Fill(std::string text, const std::filesystem::path& game) {
  const std::string marker = "{game}";
  for (size_t at; (at = text.find(marker)) != std::string::npos;) text.replace(at, marker.size(), game.string());
  return text;
}

// Each row supplies what the checks before its own failure ask for, such as the setting, then the
// folder, then the image, so that the intended failure is the first one met. A new row has to do
// the same, or an earlier message will appear in place of the expected one.
TEST_F(StartupTest, StartUpFailuresShowTheirMessageAndEndWithStatusOne) {
  const FailureCase cases[] = {
      {"no game folder", Program::kShellProbe, {}, false, false, false, "--game_data_root was not provided."},
      {"missing game folder", Program::kShellProbe, {"--game_data_root={game}"}, false, false, false,
       "--game_data_root does not exist: {game}"},
      {"no executable", Program::kShellProbe, {"--game_data_root={game}"}, true, false, false,
       "Entrypoint XEX not found: {game}/default.xex"},
      {"no plug-in", Program::kTarnbrumo, {"--game_data_root={game}", "--gpu_plugin=nonexistent"}, true, true, false,
       "Failed to load GPU plugin 'nonexistent'. See log for details."},
      // The campaign program names the Metal plug-in when the setting is empty.
      {"no Metal plug-in", Program::kTarnbrumoAlone, {"--game_data_root={game}"}, true, true, false,
       "Failed to load GPU plugin 'metal'. See log for details."},
      {"damaged image", Program::kShellProbe, {"--game_data_root={game}"}, true, true, true,
       "Failed to load XEX (game:\\default.xex): C000007B"},
      {"failed post-load hook", Program::kShellProbe, {"--game_data_root={game}", "--probe_post_load_fails"}, true,
       true, false, "The probe's post-load step failed."},
  };
  for (const FailureCase& c : cases) {
    // The rows share one game folder, so it is cleared before each of them. A row then finds just
    // what its own flags ask for, whatever ran before it; removing a folder that does not exist is
    // no error.
    std::filesystem::remove_all(game());
    if (c.make_game_folder) std::filesystem::create_directories(game());
    if (c.make_image) {
      std::vector<uint8_t> image = runtime::BuildTitleImage(TestImageDescription(), TestImageData());
      // An exclusive or with a value other than zero is certain to change the byte. The image
      // keeps its length and its beginning, so the damage lies in the last byte alone and the file
      // is still there to be opened.
      if (c.damage_image) image.back() ^= 0x5A;
      WriteFile(game() / "default.xex", image);
    }
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(Fill(arg, game()));
    ProgramResult result;
    // The probe is started with RunProgram and not with RunProbe, which would add the game folder
    // setting and so spoil the first row, where it must be absent.
    switch (c.program) {
      case Program::kShellProbe:
        result = RunProgram(ORVIX_SHELL_PROBE, args, Environment());
        break;
      case Program::kTarnbrumo:
        result = RunTarnbrumo(args);
        break;
      case Program::kTarnbrumoAlone:
        result = RunProgram(TarnbrumoAlone().string(), args, Environment());
        break;
    }
    const std::string message = Fill(c.message, game());
    EXPECT_EQ(result.status, 1) << c.name << "\n" << result.output;
    // The level in front of the text shows that the message went to the log as an error; the next
    // check looks for the same text again in the message box line.
    EXPECT_TRUE(Has(result.output, "[error] " + message)) << c.name << "\n" << result.output;
    // Without a display the box only logs its text.
    EXPECT_TRUE(Has(result.output, "Message box (not shown, no display): " + message)) << c.name << "\n"
                                                                                         << result.output;
  }
}

// make run's script, on a copy of the campaign program without its GPU plug-in.
TEST_F(StartupTest, TheRunScriptEndsAStartUpFailureWithTheLogFilesPlace) {
  // The tree repeats the layout the script expects below the build folder it is given: the program
  // in bin and the prepared title in sample-support.
  const std::filesystem::path bin = folder_.path() / "build" / "bin";
  // This local hides the fixture's game(), which is a different folder. The name holds a space, so
  // the path stays in one piece only where it is quoted.
  const std::filesystem::path game = folder_.path() / "build" / "sample-support" / "Disc 7A4E21C6";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(game);
  std::filesystem::copy_file(ORVIX_TARNBRUMO, bin / "tarnbrumo");
  WriteTestImage(game / "Brumo_Final_Xenon.exe");
  const std::filesystem::path script = std::filesystem::path(ORVIX_SOURCE_ROOT) / "scripts" / "run-campaign.sh";
  // Bash is named as the program, so the script need not be marked executable. The environment is
  // written out here because Environment() would add CI=1 to it.
  const ProgramResult result = RunProgram("/bin/bash", {script.string(), (folder_.path() / "build").string()},
                                          {"XDG_DATA_HOME=" + (folder_.path() / "data").string(), "RUN_SECONDS=30"});
  // The program's failure has to come through the script as status 1, even though the script
  // prints one more line of its own afterwards.
  EXPECT_EQ(result.status, 1) << result.output;
  std::string output = result.output;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  // With the trailing newlines removed, the last newline left is the one before the final line. If
  // the output has a single line, rfind gives npos, and npos + 1 wraps to 0, so the whole text is
  // taken.
  const std::string last_line = output.substr(output.rfind('\n') + 1);
  EXPECT_EQ(last_line, "run: the log file is " + (bin / "logs" / "tarnbrumo.log").string()) << result.output;
  // Naming the place is not enough: the file must exist there as well.
  EXPECT_TRUE(std::filesystem::exists(bin / "logs" / "tarnbrumo.log"));
}

// The campaign program on the game folder prepared from the sample disc, as make run starts it: the
// Metal plug-in beside it loads and sets up the guest GPU, and the game's main opens the sample
// disc's archive and runs its passes until it is stopped.
TEST_F(StartupTest, TheCampaignProgramLoadsTheMetalPluginAndRunsTheSampleTitle) {
  // The title does not end by itself, so a passing run takes this whole time. The log lines
  // checked below must all appear within it, which matters when the bound is lowered or the
  // start-up grows slower.
  constexpr int kBoundSeconds = 15;
  const ProgramResult result =
      RunProgram(ORVIX_TARNBRUMO, {"--game_data_root=" + std::string(ORVIX_SAMPLE_GAME_FOLDER)}, Environment(),
                 kBoundSeconds);
  // Reaching the bound is the success here: a crash or an early end would leave timed_out false.
  EXPECT_TRUE(result.timed_out) << "the game runs until it is stopped\n" << result.output;
  EXPECT_TRUE(Has(result.output, "GPU plugin 'metal' loaded from ")) << result.output;
  EXPECT_TRUE(Has(result.output, "liborvixgpu-metal.so: MetalGraphicsSystem")) << result.output;
  // A run that hangs after an error would reach the bound too, so the error texts are ruled out
  // separately.
  EXPECT_FALSE(Has(result.output, "FATAL ERROR")) << result.output;
  EXPECT_FALSE(Has(result.output, "Unable to initialize command processor")) << result.output;
  EXPECT_TRUE(Has(result.output, "SpirvShaderTranslator init (SPIRV-Cross MSL path)")) << result.output;
  EXPECT_TRUE(Has(result.output, "AppStartup: archive game:\\Brumo.big opened; job and world passes (loop mode 0)"))
      << result.output;
  // The program is stopped, not ended, so under ThreadSanitizer its reports show only here: the
  // plug-in's command thread, compile workers and the game's threads all run in it.
  EXPECT_FALSE(Has(result.output, "WARNING: ThreadSanitizer")) << result.output;
}

TEST_F(StartupTest, TheWholeStartUpRunsTheHooksInOrderAndEndsCleanly) {
  // The file name has to be the one in the expected OnLoadXexImage line, since the shell looks for
  // the title under that path.
  WriteTestImage(game() / "default.xex");
  const ProgramResult result = RunProbe({"--probe_graphics=double"});
  // Stops here on a bad status, because the comparison of the hook list would then only add noise
  // to the real failure.
  ASSERT_EQ(result.status, 0) << result.output;
  // The whole list is compared, so a missing, extra or swapped line fails. The window's size is
  // reported before the dialogs are created, and the paths are final before the image is named.
  // The title's exit code 7 reaches the thread exit hook but not the process, whose main still
  // returns 0.
  const std::vector<std::string> expected = {
      "hook OnConfigurePaths " + game().string(),
      "hook OnConfigureLogging",
      "hook OnPostInitLogging",
      "hook OnPreSetup",
      "hook OnWindowResized 1280x720",
      "hook OnWindowLogicalSizeChanged 1280x720",
      "hook OnConfigureFonts",
      "hook OnConfigureStyle",
      "hook OnCreateDialogs",
      "hook OnFinalizePaths",
      "hook OnLoadXexImage game:\\default.xex",
      "hook OnPostLoadXexImage",
      "hook OnPostSetup",
      "hook OnPreLaunchModule",
      "hook OnGuestThreadStart main thread",
      "initializer ran",
      "main exit",
      "exit routine ran",
      "hook OnGuestThreadExit 7",
      "hook OnShutdown",
      "main returned 0",
  };
  EXPECT_EQ(ProbeLines(result.output), expected) << result.output;
  // This line depends on a graphics system, here the test double; the test without one checks that
  // it is absent.
  EXPECT_TRUE(Has(result.output, "Initializing shader storage for title 54425231...")) << result.output;
  EXPECT_TRUE(Has(result.output, "Execution complete")) << result.output;
}

// The last line the program logged, as the console shows it.
std::string LastLoggedLine(const std::string& output) {
  std::istringstream stream(output);
  std::string last;
  for (std::string line; std::getline(stream, line);) {
    // A log line is recognised by the bracketed year at its start. The probe's own lines begin
    // with "probe: " and are passed over, and if nothing was logged the result stays empty, which
    // the caller checks for.
    if (line.starts_with("[20")) last = line;
  }
  return last;
}

// Covers a return from main after a clean run and one after a failed launch, as both have to write
// out what the logger still holds.
TEST_F(StartupTest, TheLogFileEndsWithTheLastLineLoggedOnEveryReturnFromMain) {
  WriteTestImage(game() / "default.xex");
  const std::filesystem::path log = folder_.path() / "probe.log";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"clean exit", {"--probe_graphics=double"}, 0},
      {"failed launch", {"--probe_post_load_fails"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back("--log_file=" + log.string());
    // More than the file writer finishes before the process ends unless it is drained.
    args.push_back("--probe_log_lines_at_exit=5000");
    const ProgramResult result = RunProbe(args);
    ASSERT_EQ(result.status, c.status) << result.output;
    // The console output serves as the reference: its last log line must have reached the file as
    // well.
    const std::string last = LastLoggedLine(result.output);
    ASSERT_FALSE(last.empty()) << result.output;
    // The file is opened after the process has ended, so it shows what was left behind and not
    // what a writer still running might add.
    std::ifstream file(log);
    std::stringstream text;
    text << file.rdbuf();
    // The newline belongs to the text looked for, so a last line that was cut short or lacks its
    // end does not pass.
    EXPECT_TRUE(Has(text.str(), last + "\n")) << last << "\n--- log file:\n" << text.str();
  }
}

// The plug-in is chosen by name alone, without --probe_graphics. The load message shows that it
// was found, and the dialog hook shows that its graphics system was put to use.
TEST_F(StartupTest, ThePluginNextToTheProgramServesTheStartUp) {
  WriteTestImage(game() / "default.xex");
  const ProgramResult result = RunProbe({"--gpu_plugin=testdouble"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(Has(result.output, "GPU plugin 'testdouble' loaded")) << result.output;
  const std::vector<std::string> lines = ProbeLines(result.output);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "hook OnCreateDialogs"), lines.end()) << result.output;
}

// With neither a plug-in nor the test double the shell carries on and ends with status 0. This
// differs from a plug-in that is named but cannot be loaded, which is a start-up failure with
// status 1.
TEST_F(StartupTest, WithoutAGraphicsSystemTheWindowOpensWithoutOverlays) {
  WriteTestImage(game() / "default.xex");
  const ProgramResult result = RunProbe({});
  EXPECT_EQ(result.status, 0) << result.output;
  const std::vector<std::string> lines = ProbeLines(result.output);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "hook OnWindowResized 1280x720"), lines.end()) << result.output;
  // The dialogs need a graphics system to be drawn with, so their hook must not run, while the
  // window hook above still does.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "hook OnCreateDialogs"), lines.end()) << result.output;
  EXPECT_FALSE(Has(result.output, "Initializing shader storage")) << result.output;
}

TEST_F(StartupTest, ClosingTheWindowWhileTheTitleRunsHardExitsWithStatusZero) {
  WriteTestImage(game() / "default.xex");
  // The title's main has to block. If it returned, the process would take the ordinary way out,
  // and the two lines that must be absent below would be printed.
  const ProgramResult result = RunProbe({"--probe_graphics=double", "--probe_main=block", "--probe_after_launch=close"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(Has(result.output, "Window closing, shutting down...")) << result.output;
  EXPECT_TRUE(Has(result.output, "Title terminated; hard-exiting process.")) << result.output;
  const std::vector<std::string> lines = ProbeLines(result.output);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "hook OnWindowCloseRequested"), lines.end());
  // No OnDestroy, no return from main.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "hook OnShutdown"), lines.end()) << result.output;
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "main returned 0"), lines.end()) << result.output;
}

// Both requests end the message loop without closing the window. Unlike a window close this leads
// back through OnShutdown and out of main, so the title has to be ended on the way.
TEST_F(StartupTest, AQuitRequestWhileTheTitleRunsEndsItBeforeJoiningTheWaiter) {
  WriteTestImage(game() / "default.xex");
  for (const char* request : {"sigint", "quit"}) {
    const ProgramResult result =
        RunProbe({"--probe_graphics=double", "--probe_main=block", std::string("--probe_after_launch=") + request});
    // The title's main blocks, so waiting for its thread before terminating it would hang until
    // the time limit. That is what this check would show.
    EXPECT_FALSE(result.timed_out) << request;
    EXPECT_EQ(result.status, 0) << request << "\n" << result.output;
    EXPECT_TRUE(Has(result.output, "The message loop ended while the title runs; terminating it")) << result.output;
    const std::vector<std::string> lines = ProbeLines(result.output);
    const auto shutdown = std::find(lines.begin(), lines.end(), "hook OnShutdown");
    // The terminated thread reports 0, whereas a title that leaves by itself in the clean run
    // reports 7.
    const auto thread_exit = std::find(lines.begin(), lines.end(), "hook OnGuestThreadExit 0");
    ASSERT_NE(shutdown, lines.end()) << result.output;
    ASSERT_NE(thread_exit, lines.end()) << result.output;
    // Iterators into one vector compare by position, so this asks that OnShutdown was printed
    // first. Both were checked against end() before, since a line not found would otherwise take
    // part as the last position.
    EXPECT_LT(shutdown, thread_exit);
    EXPECT_EQ(lines.back(), "main returned 0");
  }
}

TEST_F(StartupTest, TheTitlePathTheLoadHookNamesIsFoundAsTheLoaderFindsIt) {
  WriteTestImage(game() / "Probe.XEX");
  // Either device in any case, either separator: what the loader takes, the shell's check takes.
  for (const char* title : {"game:\\probe.xex", "GAME:/probe.xex", "D:\\PROBE.xex", "Game:probe.xex"}) {
    // The file on disk is Probe.XEX, and none of the four spellings has its case, so each needs a
    // lookup that ignores case. The last one also has no separator after the device. Reaching
    // "Execution complete" takes both the shell's check and the loader, which must agree on the
    // file.
    const ProgramResult result = RunProbe({std::string("--probe_xex=") + title});
    EXPECT_EQ(result.status, 0) << title << "\n" << result.output;
    EXPECT_TRUE(Has(result.output, "Execution complete")) << title << "\n" << result.output;
  }
}

}  // namespace
}  // namespace orvix::test
