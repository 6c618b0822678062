/*
 * Checks the hand-off between programs from both ends: choosing the next program, building its
 * arguments and launch-data file, and restoring that data in the program that receives it. Launch
 * data travels as raw bytes, compared here one by one: four bytes of flags with the lowest first,
 * one has-data byte, then the data. Hand-off tests start a helper in place of a real title and
 * compare the arguments it recorded; restore tests build a kernel state and look at its XAM
 * module. Settings, the temporary folder and the hand-off itself belong to the whole process, so
 * scoped objects undo what they change and the order of tests must not matter.
 */
#include "tarn_loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "orvix/cvar.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/kernel/xam.h"
#include "tarn_process.h"
#include "tests/port/build_paths.h"
#include "tests/port/probe_test_support.h"
#include "tests/port/process_test_support.h"
#include "tests/support/guest_memory_fixture.h"

namespace tarn::loader {
namespace {

using orvix::kernel::object_ref;
using orvix::kernel::XamModule;
using test::HelperEnvironment;
using test::HelperRecord;
using test::LogCapture;
using test::TempDir;

// Sets a setting for the test's length.
class ScopedSetting {
 public:
  // The member is initialized before the body runs, and name has been moved from by then, so the
  // body uses name_.
  ScopedSetting(std::string name, const std::string& value) : name_(std::move(name)) {
    orvix::cvar::SetFlagByName(name_, value);
  }
  // Resets to empty text, which is the default of the TARN settings used here, as the first test
  // below checks.
  ~ScopedSetting() { orvix::cvar::SetFlagByName(name_, ""); }

 private:
  std::string name_;
};

// Points the temporary folder at a folder of the test's own for the test's length, so that the
// launch-data files it makes can be counted.
class ScopedTemporaryFolder {
 public:
  explicit ScopedTemporaryFolder(const std::filesystem::path& folder) {
    // Copies the text into saved_ at once, because the pointer from getenv may no longer be valid
    // after setenv.
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  // Unset and empty are different states of an environment variable, so a variable that was not
  // there is removed again, not set to an empty text.
  ~ScopedTemporaryFolder() {
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// Lists direct entries only, folders included, in no fixed order. It serves here to check that a
// folder is empty.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

// Converting each char to uint8_t keeps its bits, so a byte such as 0xAB compares equal even where
// char is signed.
std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  const std::string text = test::ReadFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Replaces what the file held, and an empty list gives an empty file. The stream closes on return,
// so the bytes are written out before a caller reads them.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Builds a module on its own, with no kernel state. The callers write *Xam(...) inside the call
// under test; the temporary reference lives until that call is over.
object_ref<XamModule> Xam(const std::string& launch_path, uint32_t flags = 0, bool has_data = false,
                          std::vector<uint8_t> data = {}) {
  object_ref<XamModule> xam(new XamModule);
  xam->set_launch_path(launch_path);
  xam->set_launch_flags(flags);
  xam->SetLaunchData(has_data, std::move(data));
  return xam;
}

// The value after name in arguments, or nothing.
std::optional<std::string> ValueOf(const std::vector<std::string>& arguments, const std::string& name) {
  const auto at = std::find(arguments.begin(), arguments.end(), name);
  // A name in last place has no value, and reading past it would run off the end of the list.
  if (at == arguments.end() || at + 1 == arguments.end()) return std::nullopt;
  return *(at + 1);
}

TEST(TarnLoader, SettingsAreTextSettingsOfCategoryTarn) {
  for (const char* name : {"tarn_launch_data", "tarn_frontend_exe", "tarn_mp_exe", "tarn_campaign_exe"}) {
    SCOPED_TRACE(name);
    const std::optional<orvix::cvar::FlagInfo> info = orvix::cvar::GetFlagInfo(name);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, orvix::cvar::FlagType::kString);
    EXPECT_EQ(info->category, "TARN");
    // ScopedSetting depends on this: it resets a setting by making it empty.
    EXPECT_EQ(info->default_text, "");
    EXPECT_EQ(info->lifecycle, 0u);
  }
}

TEST(TarnLoader, ProgramForPrefersTheSettingThenASiblingThenTheBuildTree) {
  const std::filesystem::path folder = process::OwnExecutable().parent_path();
  // The expected paths rest on where the test program is built. From /r/port/out/build/debug, four
  // steps up give /r, and debug is the folder name looked for in the other build trees.
  const std::filesystem::path root = folder.parent_path().parent_path().parent_path().parent_path();
  // This holds only while no file named tarn lies beside the test program, since a sibling would
  // win.
  EXPECT_EQ(ProgramFor("default.xex"), root / "port" / "out" / "build" / folder.filename() / "tarn");
  EXPECT_EQ(ProgramFor("brumo_final_xenon.exe"), root / "port-brumo" / "out" / "build" / folder.filename() / "tarnbrumo");
  EXPECT_EQ(ProgramFor("other.xex"), std::filesystem::path());
  EXPECT_EQ(ProgramFor("DEFAULT.XEX"), std::filesystem::path());  // callers lower-case the name
  {
    // A sibling wins over the build tree.
    const std::filesystem::path sibling = folder / "tarnmp";
    // An empty file is enough: ProgramFor looks at whether the sibling exists, not at whether it
    // can run.
    WriteBytes(sibling, {});
    EXPECT_EQ(ProgramFor("kv7xenon_release.exe"), sibling);
    // Left behind, it would be found by the next run of this test and by a real search from this
    // folder.
    std::filesystem::remove(sibling);
  }
  ScopedSetting mp("tarn_mp_exe", "/somewhere/mp");
  // The set path does not exist, yet it comes back as it is. Whether the program is there is
  // checked later, by the hand-off.
  EXPECT_EQ(ProgramFor("kv7xenon_release.exe"), std::filesystem::path("/somewhere/mp"));
}

TEST(TarnLoader, HandOffArgumentsDropTheLaunchDataAndRenameLogFiles) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* name;
    Args own;
    const char* program_stem;
    // Passed in as text, so that the new names do not depend on the clock.
    const char* time;
    Args expected;
  };
  // A new log name is the old stem, then ~, the program and the time. An earlier ~ part is
  // replaced, so tarnbrumo~tarnmp-140309.log becomes tarnbrumo~tarn-150000.log and names do not
  // grow with each hop. Launch data goes in all its spellings, but a log file is renamed only when
  // its value is a separate argument; a log name in last place has no value and stays.
  const Case cases[] = {
      {"launch data and a log file", {"--tarn_launch_data", "/tmp/old.bin", "--log_file", "x.log"}, "tarnmp", "140309",
       {"--log_file", "x~tarnmp-140309.log"}},
      {"first hop", {"--log_file", "logs/tarnbrumo.log"}, "tarnmp", "140309", {"--log_file", "logs/tarnbrumo~tarnmp-140309.log"}},
      {"next hop keeps the first stem", {"--log_file", "logs/tarnbrumo~tarnmp-140309.log"}, "tarn", "150000",
       {"--log_file", "logs/tarnbrumo~tarn-150000.log"}},
      {"frame log, no extension", {"--tarn_frame_log", "/a/frames", "--fullscreen"}, "tarn", "010203",
       {"--tarn_frame_log", "/a/frames~tarn-010203", "--fullscreen"}},
      {"inline values stay", {"--log_file=x.log", "--no-tarn_launch_data", "--tarn_launch_data=/tmp/a.bin"}, "tarn",
       "000000", {"--log_file=x.log"}},
      {"a name at the end", {"--fullscreen", "--log_file"}, "tarn", "000000", {"--fullscreen", "--log_file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HandOffArguments(c.own, c.program_stem, c.time), c.expected);
  }
}

TEST(TarnLoader, TheLaunchDataFileIsPrivateUnpredictableAndRoundTrips) {
  const LaunchDataFile launch{0x12345678, true, {9, 8, 7, 6}};
  const std::optional<std::filesystem::path> first = WriteLaunchDataFile(launch);
  const std::optional<std::filesystem::path> second = WriteLaunchDataFile(launch);
  ASSERT_TRUE(first && second);
  // Equal content must still give different names.
  EXPECT_NE(*first, *second);
  const std::string name = first->filename().string();
  EXPECT_TRUE(name.starts_with("tarn360-launch-")) << name;
  EXPECT_TRUE(name.ends_with(".bin")) << name;
  EXPECT_EQ(first->parent_path(), std::filesystem::temp_directory_path());
  struct stat status {};
  ASSERT_EQ(stat(first->c_str(), &status), 0);
  // The mask removes the file-type bits, leaving read and write for the owner and nothing for
  // others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // 0x12345678 is stored lowest byte first, as 78 56 34 12, followed by 1 for has-data and the
  // four data bytes.
  EXPECT_EQ(FileBytes(*first), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 1, 9, 8, 7, 6}));
  const std::optional<LaunchDataFile> read = ReadLaunchDataFile(*first);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->flags, launch.flags);
  EXPECT_TRUE(read->has_data);
  EXPECT_EQ(read->data, launch.data);
  // The writer leaves its file for the receiving program, so a test that hands it to nobody has to
  // delete it.
  std::filesystem::remove(*first);
  std::filesystem::remove(*second);

  const std::optional<std::filesystem::path> flags_only = WriteLaunchDataFile({0x10, false, {}});
  ASSERT_TRUE(flags_only);
  // Without data the file still has its has-data byte, so the shortest file written is five bytes.
  EXPECT_EQ(FileBytes(*flags_only), (std::vector<uint8_t>{0x10, 0, 0, 0, 0}));
  std::filesystem::remove(*flags_only);
}

TEST(TarnLoader, ReadingFillsWhatAShortFileHoldsAndRefusesLinksAndOversizedFiles) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t flags;
    bool has_data;
    std::vector<uint8_t> data;
  };
  // Bytes that are not there count as zero: 1, 2, 3 give 0x030201. The has-data byte and the data
  // are independent, so a file may carry data with the flag off, and the reader keeps both as they
  // are.
  const Case cases[] = {
      {"empty", {}, 0, false, {}},
      {"three bytes", {1, 2, 3}, 0x030201, false, {}},
      {"flags only", {1, 2, 3, 4}, 0x04030201, false, {}},
      {"any non-zero has-data byte", {0, 0, 0, 0, 7}, 0, true, {}},
      {"data without the flag", {0, 0, 0, 0, 0, 5, 6}, 0, false, {5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir.path() / "launch.bin";
    WriteBytes(path, c.bytes);
    const std::optional<LaunchDataFile> read = ReadLaunchDataFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->flags, c.flags);
    EXPECT_EQ(read->has_data, c.has_data);
    EXPECT_EQ(read->data, c.data);
  }

  LogCapture log;
  const std::filesystem::path target = dir.path() / "target.bin";
  // The target would be read without trouble by its own name, so the refusal below is due to the
  // link.
  WriteBytes(target, {1, 0, 0, 0, 1, 2});
  const std::filesystem::path link = dir.path() / "link.bin";
  std::filesystem::create_symlink(target, link);
  EXPECT_FALSE(ReadLaunchDataFile(link));
  EXPECT_FALSE(ReadLaunchDataFile(dir.path()));  // a folder
  EXPECT_FALSE(ReadLaunchDataFile(dir.path() / "missing.bin"));
  // One line for each of the three refusals. The capture begins after the table, so the reads
  // there are not in it.
  EXPECT_EQ(log.Lines("TARN: launch data file ").size(), 3u);

  const std::filesystem::path largest = dir.path() / "largest.bin";
  // The limit counts the data alone; the 5 is the four flag bytes and the has-data byte. This is
  // the largest file that is accepted, and one byte more is refused.
  WriteBytes(largest, std::vector<uint8_t>(5 + kLaunchDataLimit, 0xAB));
  const std::optional<LaunchDataFile> read = ReadLaunchDataFile(largest);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->data.size(), kLaunchDataLimit);
  const std::filesystem::path oversized = dir.path() / "oversized.bin";
  WriteBytes(oversized, std::vector<uint8_t>(5 + kLaunchDataLimit + 1, 0xAB));
  EXPECT_FALSE(ReadLaunchDataFile(oversized));
  // The writer keeps the same limit, so it does not produce a file that the reader would turn
  // away.
  EXPECT_FALSE(WriteLaunchDataFile({0, true, std::vector<uint8_t>(kLaunchDataLimit + 1)}));
}

class TarnLoaderRestore : public orvix::test::GuestMemoryTest {
 protected:
  // Call StartKernel first, as this goes through kernel_. The reference is kept in module_ so that
  // the returned plain pointer stays valid after the call.
  XamModule* xam() {
    module_ = kernel_->GetKernelModule("xam.xex");
    return dynamic_cast<XamModule*>(module_.get());
  }
  // Not part of the set-up, because one test needs to run without a kernel state.
  void StartKernel() { kernel_ = std::make_unique<orvix::kernel::KernelState>(&memory()); }
  // Lets go of the module before the kernel state it came from, while the guest memory under both
  // still exists.
  void TearDown() override { module_.reset(); kernel_.reset(); }

  std::unique_ptr<orvix::kernel::KernelState> kernel_;
  object_ref<orvix::kernel::KernelModule> module_;
  TempDir dir_;
};

TEST_F(TarnLoaderRestore, TheFileNamedByTheSettingFillsTheLoaderStateAndIsDeleted) {
  StartKernel();
  const std::optional<std::filesystem::path> path = WriteLaunchDataFile({0x10, true, {0xDE, 0xAD}});
  ASSERT_TRUE(path);
  // Only a file that passes this check is deleted after reading, so the deletion expected below
  // depends on it.
  ASSERT_TRUE(IsOwnLaunchDataFile(*path));
  ScopedSetting setting("tarn_launch_data", path->string());
  // Old data that is longer than the new, with the flag off, shows that restoring replaces the
  // state and does not mix the two.
  xam()->SetLaunchData(false, {1, 2, 3, 4, 5});
  LogCapture log;
  // Takes no argument: it finds the file through the setting and the module through the running
  // kernel state.
  RestoreLaunchData();
  EXPECT_EQ(xam()->launch_flags(), 0x10u);
  EXPECT_TRUE(xam()->has_launch_data());
  EXPECT_EQ(xam()->launch_data(), (std::vector<uint8_t>{0xDE, 0xAD}));
  EXPECT_FALSE(std::filesystem::exists(*path));
  EXPECT_EQ(log.Lines("TARN: "), (std::vector<std::string>{"TARN: launch data restored (2 bytes, flags 0x10)"}));
}

TEST_F(TarnLoaderRestore, AnUnreadableFileStaysAndAMissingModuleDropsTheData) {
  LogCapture log;
  {
    // The inner block ends the setting before the next one begins.
    ScopedSetting setting("tarn_launch_data", (dir_.path() / "missing.bin").string());
    RestoreLaunchData();
  }
  // No kernel state: the file is read and deleted, its data dropped.
  const std::optional<std::filesystem::path> path = WriteLaunchDataFile({0x030201, false, {}});
  ASSERT_TRUE(path);
  {
    ScopedSetting setting("tarn_launch_data", path->string());
    RestoreLaunchData();
  }
  EXPECT_FALSE(std::filesystem::exists(*path));
  // Both lines in this order: the first call stops at the file, the second gets as far as looking
  // for the module.
  const std::vector<std::string> expected = {
      "TARN: launch data file " + (dir_.path() / "missing.bin").string() + " not readable",
      "TARN: no XAM module to take the launch data",
  };
  EXPECT_EQ(log.Lines("TARN: "), expected);
  // Without the setting nothing happens.
  log.Clear();
  // Both scoped settings have ended, so the setting is empty again and the call returns without a
  // word.
  RestoreLaunchData();
  EXPECT_TRUE(log.Lines("TARN: ").empty());
}

TEST_F(TarnLoaderRestore, OnlyAFileThatAHandOffWroteIsDeletedAndNeverARefusedOne) {
  StartKernel();
  // The cases placed directly in dir_ now lie in the temporary folder, which is one of the marks
  // of a hand-off's own file.
  ScopedTemporaryFolder temporary(dir_.path());
  const std::vector<uint8_t> bytes = {0x10, 0, 0, 0, 1, 0xDE, 0xAD};
  const std::vector<uint8_t> oversized(5 + kLaunchDataLimit + 1, 0xAB);
  std::filesystem::create_directories(dir_.path() / "other");
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::vector<uint8_t> bytes;
    std::filesystem::perms mode;
    bool restored;
  };
  const auto owner_only = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  // Each of the first four cases breaks one mark of a hand-off's file: the name, the folder, the
  // owner-only mode, or the length of the random part, seven characters where six are expected.
  // Their data is still restored; only the deletion is withheld. The last has every mark but is
  // one byte too large, so it is refused and kept.
  const Case cases[] = {
      {"a file of the user's", dir_.path() / "notes.txt", bytes, owner_only, true},
      {"the pattern in another folder", dir_.path() / "other" / "tarn360-launch-abc123.bin", bytes, owner_only, true},
      {"the pattern, readable by others", dir_.path() / "tarn360-launch-abc123.bin", bytes,
       owner_only | std::filesystem::perms::others_read, true},
      {"a longer random part", dir_.path() / "tarn360-launch-abc1234.bin", bytes, owner_only, true},
      {"the writer's own, but too large", dir_.path() / "tarn360-launch-abc123.bin", oversized, owner_only, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(c.path, c.bytes);
    // Set outright, since the mode of a newly created file depends on the umask of whoever runs
    // the tests.
    std::filesystem::permissions(c.path, c.mode);
    // Clears what the case before restored, or has_launch_data could be true without this file
    // being read.
    xam()->SetLaunchData(false, {});
    ScopedSetting setting("tarn_launch_data", c.path.string());
    LogCapture log;
    RestoreLaunchData();
    EXPECT_TRUE(std::filesystem::exists(c.path));
    EXPECT_EQ(xam()->has_launch_data(), c.restored);
    if (c.restored) {
      EXPECT_EQ(log.Lines("TARN: launch data file "),
                std::vector<std::string>{"TARN: launch data file " + c.path.string() +
                                         " was not written by a hand-off; it is kept"});
    }
    // Two cases use the same path with different modes and contents, so each starts without the
    // file.
    std::filesystem::remove(c.path);
  }
}

class TarnHandOff : public ::testing::Test {
 protected:
  // Where the helper leaves the arguments it was started with.
  std::filesystem::path record() const { return dir_.path() / "record"; }
  TempDir dir_;
};

TEST_F(TarnHandOff, TheRequestedProgramStartsWithTheArgumentsAndTheLaunchDataFile) {
  HelperEnvironment helper(record());
  ScopedSetting mp("tarn_mp_exe", TARN_PROCESS_HELPER);
  LogCapture log;
  // The request is in mixed case, while the table of programs is keyed by kv7xenon_release.exe.
  ASSERT_TRUE(StartRequestedProgram(*Xam("game:\\KV7Xenon_Release.exe", 0x10, true, {1, 2, 3})));
  const std::optional<HelperRecord> started = helper.Wait();
  ASSERT_TRUE(started);
  // The started program inherits this program's own arguments, whatever the test runner passed, so
  // the expected list is built from them.
  std::vector<std::string> expected = process::WithoutFlags(process::OwnArguments(), {"tarn_launch_data"});
  // The file name has a random part, so it is taken from the record; after that the whole list can
  // be compared exactly.
  const std::optional<std::string> file = ValueOf(started->arguments, "--tarn_launch_data");
  ASSERT_TRUE(file);
  // The added arguments come last. The process id is this program's, which lets the next one wait
  // until it has ended.
  expected.insert(expected.end(), {"--tarn_launch_data", *file, "--tarn_restart_wait_pid", std::to_string(getpid())});
  EXPECT_EQ(started->arguments, expected);
  // The helper does not restore launch data, so the file is still there to be looked at and then
  // deleted.
  EXPECT_EQ(FileBytes(*file), (std::vector<uint8_t>{0x10, 0, 0, 0, 1, 1, 2, 3}));
  std::filesystem::remove(*file);
  EXPECT_EQ(log.Lines("TARN: game:"),
            (std::vector<std::string>{std::string("TARN: game:\\KV7Xenon_Release.exe requested (3 bytes of launch data): "
                                                  "starting ") +
                                      TARN_PROCESS_HELPER}));
}

TEST_F(TarnHandOff, NeitherDataNorFlagsWritesNoFileAndTheNameIsMatchedInLowerCase) {
  HelperEnvironment helper(record());
  ScopedSetting front("tarn_frontend_exe", TARN_PROCESS_HELPER);
  LogCapture log;
  ASSERT_TRUE(StartRequestedProgram(*Xam("GAME:\\DEFAULT.XEX")));
  const std::optional<HelperRecord> started = helper.Wait();
  ASSERT_TRUE(started);
  EXPECT_FALSE(ValueOf(started->arguments, "--tarn_launch_data"));
  // The semicolon form opens the warning about a program that is not built. Its absence means that
  // the upper-case name was found.
  EXPECT_TRUE(log.Lines("TARN: GAME:\\DEFAULT.XEX requested; ").empty());
}

TEST_F(TarnHandOff, AMissingProgramFallsBackToTheFrontEndWithTheSameLaunchData) {
  struct Case {
    const char* name;
    const char* launch_path;
    std::string mp_exe;
    std::string warning;
  };
  const std::string missing = (dir_.path() / "not-built").string();
  // For a title outside the table, the message has the words "no program" in the place of a path,
  // hence its odd wording.
  const Case cases[] = {
      {"not in the table", "game:\\other.xex", "",
       "TARN: game:\\other.xex requested; no program is not built, returning to the front end"},
      {"missing on disk", "game:\\KV7Xenon_Release.exe", missing,
       "TARN: game:\\KV7Xenon_Release.exe requested; " + missing + " is not built, returning to the front end"},
  };
  ScopedSetting front("tarn_frontend_exe", TARN_PROCESS_HELPER);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Otherwise Wait could return the record of the case before.
    std::filesystem::remove(record());
    HelperEnvironment helper(record());
    ScopedSetting mp("tarn_mp_exe", c.mp_exe);
    LogCapture log;
    ASSERT_TRUE(StartRequestedProgram(*Xam(c.launch_path, 0, true, {42})));
    EXPECT_EQ(log.Lines("TARN: game:\\").front(), c.warning);
    const std::optional<HelperRecord> started = helper.Wait();
    ASSERT_TRUE(started);
    const std::optional<std::string> file = ValueOf(started->arguments, "--tarn_launch_data");
    ASSERT_TRUE(file);
    // The fallback carries the data along unchanged: flags 0, has-data 1 and the single byte 42.
    EXPECT_EQ(FileBytes(*file), (std::vector<uint8_t>{0, 0, 0, 0, 1, 42}));
    std::filesystem::remove(*file);
  }
}

TEST_F(TarnHandOff, NothingStartsWithoutARequestOrWithoutAFrontEnd) {
  LogCapture log;
  // An empty launch path means that no title was asked for. That is an ordinary end, so nothing is
  // logged.
  EXPECT_FALSE(StartRequestedProgram(*Xam("")));
  EXPECT_TRUE(log.Lines("TARN: ").empty());
  const std::string missing = (dir_.path() / "no-front-end").string();
  ScopedSetting front("tarn_frontend_exe", missing);
  // This title has no program, so the front end is tried, and that is missing too. There is no
  // further fallback.
  EXPECT_FALSE(StartRequestedProgram(*Xam("game:\\other.xex", 1)));
  EXPECT_EQ(log.Lines("TARN: the front end"),
            (std::vector<std::string>{"TARN: the front end " + missing + " is not built either"}));
  EXPECT_TRUE(log.Lines("TARN: started").empty());
}

TEST_F(TarnHandOff, AHandOffWhoseProgramCannotStartLeavesNoLaunchDataFile) {
  // A folder apart from dir_, which holds the text file, so that anything found in it later was
  // left by the hand-off.
  TempDir temporary_folder;
  ScopedTemporaryFolder temporary(temporary_folder.path());
  const std::filesystem::path not_a_program = dir_.path() / "not-a-program";
  // The file exists, so it passes the check for a built program; without execute permission it
  // fails only when it is started.
  std::ofstream(not_a_program) << "plain text, not executable";
  ScopedSetting mp("tarn_mp_exe", not_a_program.string());
  LogCapture log;
  EXPECT_FALSE(StartRequestedProgram(*Xam("game:\\KV7Xenon_Release.exe", 0x10, true, {1, 2, 3})));
  EXPECT_EQ(log.Lines("TARN: couldn't start ").size(), 1u);
  // The request has flags and data and so calls for a launch-data file. When the start fails, no
  // program is left to read and delete it, so the hand-off has to.
  EXPECT_TRUE(FilesIn(temporary_folder.path()).empty());
}

// Kept apart from the other hand-off tests because HandOff needs a kernel state, and that needs
// guest memory.
class TarnHandOffOnce : public orvix::test::GuestMemoryTest {};

// HandOff acts only on the first call in a process, so another test in this program that called it
// would make the result depend on the order of tests.
TEST_F(TarnHandOffOnce, HandOffActsOncePerProcess) {
  TempDir dir;
  auto kernel = std::make_unique<orvix::kernel::KernelState>(&memory());
  {
    // The block drops this reference before the hand-off; the request stays in the module that the
    // kernel state holds.
    object_ref<orvix::kernel::KernelModule> module = kernel->GetKernelModule("xam.xex");
    dynamic_cast<XamModule*>(module.get())->set_launch_path("game:\\default.xex");
    EXPECT_FALSE(kernel->GetKernelModule("other.xex"));
  }
  HelperEnvironment helper(dir.path() / "record");
  ScopedSetting front("tarn_frontend_exe", TARN_PROCESS_HELPER);
  LogCapture log;
  HandOff();
  // The request is still in the module, so only the memory of the first call keeps a second
  // program from starting.
  HandOff();
  // Waits for the helper to write its record before the test ends and its folder goes away.
  ASSERT_TRUE(helper.Wait());
  EXPECT_EQ(log.Lines("TARN: started ").size(), 1u);
}

}  // namespace
}  // namespace tarn::loader
