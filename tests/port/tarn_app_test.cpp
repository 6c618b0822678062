/*
 * Checks the program's start-up choices by direct calls, then runs a whole program as a child
 * process and judges it by exit status, output text and the files it leaves. The process tests
 * share a fixture that lays out a program folder; each test adds a script or probe flags, runs the
 * program and searches its output for lines from the probe and from TARN. One test goes a step
 * further and follows a second program, started by the first, through a report file. Settings
 * changed in this process are set through a scoped object, so they end with the test or loop pass
 * that made them.
 */
#include "tarn_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvix/cvar.h"
#include "tests/port/build_paths.h"
#include "tests/port/probe_test_support.h"
#include "tests/ui/support/subprocess.h"
#include "tests/ui/support/title_fixture.h"

namespace tarn {
namespace {

using test::TempDir;

// A plain substring search: it also matches inside a line, so a negative check should use a part
// that occurs nowhere else.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Sets a setting for the test's length.
class ScopedSetting {
 public:
  ScopedSetting(std::string name, const std::string& value) : name_(std::move(name)) {
    orvix::cvar::SetFlagByName(name_, value);
  }
  // Leaves the setting empty and does not bring back an earlier value, so use it only for settings
  // that are expected to start out empty.
  ~ScopedSetting() { orvix::cvar::SetFlagByName(name_, ""); }

 private:
  std::string name_;
};

TEST(TarnApp, FoldersNextToTheProgramServeWhenTheSettingsNameNone) {
  TempDir dir;
  const std::filesystem::path program = dir.path() / "bin";
  struct Case {
    const char* name;
    // Whether the folder is created beside the program for this case.
    bool game_folder, user_folder;
    std::string game_setting, user_setting;
    std::string expected_game, expected_user, expected_cache;
  };
  const std::string bin = program.string();
  const Case cases[] = {
      {"nothing next to it", false, false, "", "", "", "/shell/user", "/shell/cache"},
      {"game and user next to it", true, true, "", "", bin + "/game", bin + "/user", bin + "/user/cache"},
      {"a set game folder wins", true, false, "/set/game", "", "/set/game", "/shell/user", "/shell/cache"},
      {"a set user folder wins", false, true, "", "/set/user", "", "/set/user", "/shell/cache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a fresh program folder, the game folder of the second case would still be there for
    // the fourth, which expects none.
    std::filesystem::remove_all(program);
    std::filesystem::create_directories(program);
    if (c.game_folder) std::filesystem::create_directories(program / "game");
    if (c.user_folder) std::filesystem::create_directories(program / "user");
    // The user path handed to the hook is filled in either way, so the path alone cannot show
    // whether the user chose it. The setting is what tells "/set/user" apart from the shell's
    // default.
    ScopedSetting user("user_data_root", c.user_setting);
    // What the shell filled in before the hook.
    orvix::PathConfig paths;
    paths.game_data_root = c.game_setting;
    paths.user_data_root = c.user_setting.empty() ? "/shell/user" : c.user_setting;
    paths.cache_root = "/shell/cache";
    // ChooseFolders changes paths in place and returns where the options file belongs.
    const std::filesystem::path options = ChooseFolders(paths, program);
    EXPECT_EQ(paths.game_data_root, c.expected_game);
    EXPECT_EQ(paths.user_data_root, c.expected_user);
    // The cache moves only together with a user folder found beside the program. When the user
    // folder comes from the setting, the shell's cache folder stays.
    EXPECT_EQ(paths.cache_root, c.expected_cache);
    // The options file follows whichever user folder won: in the second case it is
    // bin/user/pc-options.toml, in the first /shell/user/pc-options.toml.
    EXPECT_EQ(options, std::filesystem::path(c.expected_user) / "pc-options.toml");
  }
  // A file named like the folder is no folder.
  std::filesystem::remove_all(program);
  // An output stream creates no folders, so the program folder has to be back before the file can
  // be written into it.
  std::filesystem::create_directories(program);
  std::ofstream(program / "game") << "x";
  orvix::PathConfig paths;
  ChooseFolders(paths, program);
  EXPECT_TRUE(paths.game_data_root.empty());
}

TEST(TarnApp, ARestartPassesNeitherLaunchDataNorTheOldLogFile) {
  const std::vector<std::string> own = {"--tarn_launch_data", "/tmp/l.bin", "--log_file", "/tmp/a/run.log",
                                        "--fullscreen", "--log_file=/x.log"};
  // The launch-data name goes together with its value, and both spellings of the log setting go
  // too. The new log lands in the folder of the old one, /tmp/a, with the third argument, 1234567,
  // in its name; --fullscreen passes through.
  EXPECT_EQ(RestartArguments(own, "/tmp/a/run.log", 1234567),
            (std::vector<std::string>{"--fullscreen", "--log_file", "/tmp/a/restart-1234567.log"}));
  // With an empty log path no log argument is added, and other arguments keep their separate
  // values.
  EXPECT_EQ(RestartArguments({"--gpu_plugin", "null"}, "", 1), (std::vector<std::string>{"--gpu_plugin", "null"}));
}

TEST(TarnApp, SharedControllersIsABooleanOfCategoryTarn) {
  const std::optional<orvix::cvar::FlagInfo> info = orvix::cvar::GetFlagInfo("tarn_shared_controllers");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->type, orvix::cvar::FlagType::kBool);
  // The autopilot test below relies on this default: it passes no value and expects player 2's
  // button to reach player 1.
  EXPECT_EQ(info->default_text, "true");
  EXPECT_EQ(info->category, "TARN");
  EXPECT_EQ(info->lifecycle, 0u);
}

// The campaign program, copied with the graphics-system test double as its plug-in, a game folder
// and a user folder into a fresh folder, run headless.
class CampaignProgram : public ::testing::Test {
 protected:
  // Order matters here: copying a file does not create its parent folder, so bin comes first. The
  // middle part of the plug-in's file name is the name that Run passes as --gpu_plugin.
  void SetUp() override {
    std::filesystem::create_directories(bin());
    std::filesystem::copy_file(TARN_CAMPAIGN_PROBE, program());
    std::filesystem::copy_file(TARN_TEST_GPU_PLUGIN, bin() / "liborvixgpu-testdouble.so");
    orvix::test::WriteTestImage(bin() / "game" / "Brumo_Final_Xenon.exe");
    // With this folder present the program takes its options from here and not from the shell's
    // user folder.
    std::filesystem::create_directories(bin() / "user");
  }
  std::filesystem::path bin() const { return dir_.path() / "bin"; }
  std::filesystem::path program() const { return bin() / "tarnbrumo"; }
  // Takes the arguments by value because it puts the plug-in choice in front of them.
  // XDG_DATA_HOME points into the test's own folder, which keeps per-user data out of the real
  // home folder.
  orvix::test::ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "--gpu_plugin=testdouble");
    return orvix::test::RunProgram(program(), args,
                                   {"CI=1", "XDG_DATA_HOME=" + (dir_.path() / "data").string()});
  }

  TempDir dir_;
};

TEST_F(CampaignProgram, AnAutopilotScriptDrivesTheTitleHeadlessToItsEnd) {
  // The G is read back from the probe's output below, which proves that this very file was loaded.
  std::ofstream(bin() / "user" / "pc-options.toml") << "keybind_a = 'G'\nmnk_mouse = false\n";
  const std::filesystem::path script = dir_.path() / "script.txt";
  // Each press and the gap between them last half a second, so that a loaded machine that stalls
  // the probe for a moment still sees every one.
  std::ofstream(script) << "# wait for the title, then press A, then START\n"
                           "0.5 A hold 0.5\n"
                           "1.5 P2 B hold 0.5  # another player: not player 1's\n"
                           "2.5 START hold 5\n";
  const orvix::test::ProgramResult result = Run({"--tarn_autopilot=" + script.string()});
  // Checked before the status, since the exit status of a run that was cut off says nothing about
  // the title.
  ASSERT_FALSE(result.timed_out) << result.output;
  EXPECT_EQ(result.status, 0) << result.output;
  // Folders next to the program, and the options file in the user folder.
  EXPECT_TRUE(Has(result.output, "probe: keybind_a G")) << result.output;
  EXPECT_TRUE(Has(result.output, "probe: placed global writable")) << result.output;
  EXPECT_TRUE(Has(result.output, "TARN (tarnbrumo): GPU plugin 'testdouble'")) << result.output;
  EXPECT_TRUE(Has(result.output, "TARN: every controller drives player 1 (the signed-in profile)")) << result.output;
  // The script has four lines, but the comment line is not an event and the trailing comment does
  // not spoil its line, so three are counted.
  EXPECT_TRUE(Has(result.output, "TARN autopilot: 3 events from " + script.string())) << result.output;
  // Shared controllers: player 2's B reaches player 1 too.
  const size_t a = result.output.find("probe: buttons 1000");
  // Each search starts where the one before ended, so the chain checks the order as well as the
  // presence: A down, released, B down, start. If one is not found, its position is npos and the
  // later searches fail too.
  const size_t released = result.output.find("probe: buttons 0000", a);
  const size_t b = result.output.find("probe: buttons 2000", released);
  const size_t start = result.output.find("probe: start", b);
  EXPECT_NE(a, std::string::npos) << result.output;
  EXPECT_NE(released, std::string::npos) << result.output;
  EXPECT_NE(b, std::string::npos) << result.output;
  EXPECT_NE(start, std::string::npos) << result.output;
  EXPECT_TRUE(Has(result.output, "TARN: the title ended itself; exiting")) << result.output;
  EXPECT_TRUE(std::filesystem::exists(bin() / "logs" / "tarnbrumo.log"));
}

TEST_F(CampaignProgram, TheNextProgramWaitsForThisOneAndTakesItsLaunchData) {
  const std::filesystem::path report = dir_.path() / "report.txt";
  // The front end is set to this same program, so the hand-off starts a second copy of the probe,
  // which appends its own line to the report.
  const orvix::test::ProgramResult result =
      Run({"--probe_report=" + report.string(), "--probe_launch=game:\\default.xex",
           "--tarn_frontend_exe=" + program().string(), "--probe_seconds=0"});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(Has(result.output, "TARN: game:\\default.xex requested (3 bytes of launch data): starting " +
                                     program().string()))
      << result.output;
  // The next program is this one's child, not the test's: it reports through the file.
  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The report may not exist yet or may hold only the first line. Reading it anew on each pass,
  // after clearing the list, keeps lines from being counted twice.
  while (lines.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lines.clear();
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 2u) << result.output;
  std::istringstream first(lines[0]), second(lines[1]);
  std::string word, first_pid, waited, flags, data, file;
  // Labels and values alternate, and word merely swallows the labels. The first program was not
  // handed anything, so it waited for process 0 and has "-" as its data.
  first >> word >> first_pid >> word >> waited >> word >> flags >> word >> data;
  EXPECT_EQ(waited, "0");
  EXPECT_EQ(flags, "0");
  EXPECT_EQ(data, "-");
  std::string second_pid;
  second >> word >> second_pid >> word >> waited >> word >> flags >> word >> data >> word >> file;
  EXPECT_NE(second_pid, first_pid);
  // The second program waited for exactly the process that started it.
  EXPECT_EQ(waited, first_pid);
  EXPECT_EQ(flags, "10");
  // Three bytes, matching the count in the first program's message.
  EXPECT_EQ(data, "CAFE01");
  EXPECT_TRUE(std::filesystem::path(file).filename().string().starts_with("tarn360-launch-")) << file;
  // Read and deleted before the title ran.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CampaignProgram, SplitScreenKeepsTheOtherPlayersButtonsAway) {
  const std::filesystem::path script = dir_.path() / "script.txt";
  std::ofstream(script) << "0.3 P2 B hold 0.5\n1.3 START hold 5\n";
  const orvix::test::ProgramResult result = Run({"--tarn_autopilot=" + script.string(), "--tarn_shared_controllers=false"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(Has(result.output, "TARN: one controller per player, up to 4 (split-screen)")) << result.output;
  EXPECT_FALSE(Has(result.output, "probe: buttons 2000")) << result.output;
  // START comes at 1.3 seconds, after B was pressed at 0.3 and let go at 0.8. Seeing it shows that
  // the script got past B, so the missing 2000 is not just a script that never ran.
  EXPECT_TRUE(Has(result.output, "probe: start")) << result.output;
}

TEST_F(CampaignProgram, AScriptThatCannotBePlayedEndsTheRunWithAFailure) {
  const std::filesystem::path script = dir_.path() / "script.txt";
  struct Case {
    const char* name;
    const char* text;  // null: no file
    std::string message;
  };
  const Case cases[] = {
      {"an unknown button", "0.3 JUMP\n", "TARN autopilot: line 1: unknown button 'JUMP'"},
      {"a line that is no event", "0.3 A\nSTART\n", "TARN autopilot: line 2: not an event: 'START'"},
      {"no file", nullptr, "TARN autopilot: can't read script " + script.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case writes no script, so the one left by the case before has to go first.
    std::filesystem::remove(script);
    if (c.text) std::ofstream(script) << c.text;
    const orvix::test::ProgramResult result = Run({"--tarn_autopilot=" + script.string(), "--probe_seconds=1"});
    ASSERT_FALSE(result.timed_out) << result.output;
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(Has(result.output, c.message)) << result.output;
    EXPECT_TRUE(Has(result.output, "TARN: the autopilot script cannot be played; not starting")) << result.output;
    EXPECT_FALSE(Has(result.output, "probe: ")) << result.output;  // the title never ran
  }
}

}  // namespace
}  // namespace tarn
