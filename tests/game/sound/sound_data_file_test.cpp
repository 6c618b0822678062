// The sound data file end to end over files of the sound data writer: each of the three modes
// configured, definitions found by id and the data layer shut down with the engine heap back to
// zero; damaged files refused with nothing left behind; a second configuration refused without
// clearing the first; the binary search of mode 0's definitions.
#include "game/sound/core/sound_data_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "game/sound/api_a/sound_files.h"
#include "game/sound/core/sound_banks.h"
#include "game/sound/core/sound_config.h"
#include "game/sound/core/sound_groups.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_bank_by_name.h"
#include "game/sound/manager/sound_lookups.h"
#include "game/sound/manager/sound_manager_settings.h"
#include "game/sound/manager/sound_package_directory.h"
#include "game/sound/manager/sound_package_records.h"
#include "game/sound/manager/sound_string.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/sound_packages.h"
#include "orvix/console/heaps.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/game_folder.h"
#include "tools/sound_data/sample_sound_data.h"
#include "tools/sound_data/sound_data_writer.h"
#include "tools/sound_data/sound_group_writer.h"
#include "tools/sound_data/sound_package_writer.h"

namespace tarn::sound {
namespace {

// Tests write sound data, bank and package files under sound/ in game_, hand a guest string to the
// loader and read the results back from guest memory. SetUp has to come first, as it makes the
// locks, starts the file layer and names the directory that the loads use. A bank asked for by
// group arrives only while RunLoader turns the loader, but a package bank is there as soon as
// LoadPackageBank returns. The engine heap counter starts at zero, so a zero after
// SoundEngineDataShutdown shows that nothing was left behind.
class SoundDataFileTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // The locks exist before the file layer starts, and both are given up, B before A, before a
    // test body runs; LoadPackageBank takes lock A for itself later.
    SoundLocksCreate();
    // A failed assertion here leaves SetUp at once and the test body is skipped, but TearDown
    // still runs. That is why TearDown asks whether the locks are initialised before it destroys
    // them.
    ASSERT_EQ(SoundFileSystemStart(8000), 1u);
    SoundUnlockB();
    SoundUnlockA();
    g_sound_settings->enabled = 1;
    SoundFileIndexInit();
    SoundDirectorySet(Text("game:\\sound\\"));
  }
  // Runs the loader, the file layer served between runs, until its work is done (bounded).
  void RunLoader() {
    // The bound turns a loader that never finishes into a failed expectation in the caller instead
    // of a hang. Nothing is reported here, so callers must check the load status or look a
    // definition up afterwards.
    for (int i = 0; i < 20000 && SoundLoaderBusy() != 0; ++i) {
      SoundAsyncFileService();
      SoundLoaderRun(kSoundZero);
      // On every 64th pass the thread sleeps for 50 microseconds so that other threads can run. In
      // 20000 passes that is 312 sleeps, about 16 milliseconds at the least.
      if (i % 64 == 63) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  void TearDown() override {
    // File slots are closed before the data is shut down, and the locks go only after both.
    // Several tests have already shut the engine down by now, so SoundEngineDataShutdown must
    // accept being called again with nothing configured. The base class comes last because the
    // steps before it still use guest memory.
    for (int32_t i = 0; i < int32_t(kSoundFileSlotCount); ++i) SoundFileSlotClose(i);
    SoundEngineDataShutdown();
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  template <typename T>
  T& At(uint32_t a) {
    return *memory().At<T>(a);
  }
  uint32_t Text(const std::string& text) {
    // The extra byte is for the terminator. These strings are never freed by the tests, and they
    // don't count in g_sound_heap_bytes: tests that leave them behind still expect zero there.
    const uint32_t at = orvix::console::GuestMalloc(uint32_t(text.size() + 1));
    orvix::test::WriteGuestName(memory(), at, text);
    return at;
  }
  void WriteData(const std::vector<uint8_t>& bytes, const std::string& name = "game") {
    // The default name gives sound/game.sd4, which the tests load as "game"; the loader adds the
    // extension itself. A second call with the same name replaces the file.
    game_.Write("sound/" + name + ".sd4", bytes);
  }
  uint32_t Find(uint32_t id) {
    // The lookup answers through a guest word, not a return value: the address of the definition,
    // or 0 when there is none. The first word at that address is the definition's id.
    const uint32_t slot = orvix::console::GuestMalloc(4);
    SoundModeDispatchChecked(slot, id);
    return At<be<uint32_t>>(slot);
  }
  static tools::SoundDataDesc Desc(const std::string& mode) {
    tools::SoundDataDesc d;
    d.mode = mode;
    d.table_counts[0] = 2;
    d.table_counts[1] = 3;
    // The first id has a bit set in its top four bits. Mode 2 finds this definition as 5, so a
    // check that compares the stored word has to mask it: 0x10000005 & 0x0FFFFFFF = 5.
    d.table3_ids = {0x10000005, 7, 9};
    d.table_counts[3] = 1;
    // The bank is named in capitals while its file is amb.bn4, and tests ask for the group as
    // "music", so a load works only if case is ignored in these names.
    d.groups = {{"Music", {"AMB"}}, {"Empty", {}}};
    // These counts come back as the bucket counts of the file index after a load: 2 in bucket 0
    // and 1 in bucket 2.
    d.record_counts = {2, 0, 1};
    d.pair_words[0] = 3;
    d.levels[0] = 0x8000;
    return d;
  }
  // The primary package with the level bank "amb": definition 0 plays node 0, definition 1
  // refers to definition 2 and to none, definition 2 is a type without references; node 0 in the
  // first array, node 1 in the second; a resident group without nodes.
  void WritePackage() {
    tools::SoundPackageBankDesc bank;
    bank.name = "amb";
    bank.bank_id = 4;
    std::vector<uint8_t> plays = tools::WriteSoundPackageDefinition(0, 1), refers = tools::WriteSoundPackageDefinition(1, 4);
    // Bytes 8 and 12 of a definition hold its first two references, seen after loading as typed[0]
    // and typed[1]. They are written as ids here and become addresses when the section loads;
    // 0xFFFFFFFF means no reference and becomes 0.
    tools::PatchWord(plays, 8, 0);
    tools::PatchWord(refers, 8, 2);
    tools::PatchWord(refers, 12, 0xFFFFFFFF);
    bank.section.definitions = {plays, refers, tools::WriteSoundPackageDefinition(2, 3)};
    bank.section.first_nodes = {tools::WriteSoundPlainNode(0, 8)};
    // The high bits of the id select the second array, while the low bits go on counting from the
    // first. Id 0x20000001 therefore resolves to the address one node past the start of the half's
    // nodes.
    bank.section.second_nodes = {tools::WriteSoundPlainNode(0x20000001, 8)};
    tools::SoundPackageDesc package;
    package.banks = {bank};
    tools::SoundPackageGroupsSet(package, {{tools::SoundPackageGroupDesc{}}});
    game_.Write("sound/" + tools::SoundPackageFileName(0), tools::WriteSoundPackage(package));
  }
  uint32_t LoadPackageBank() {
    // The scope holds lock A for the whole call and releases it on return.
    SoundLockAScope lock;
    return SoundBankLoadByName(Text("amb"), 0, 0, 0, 0);
  }

  orvix::test::GameFolder game_;
};

TEST_F(SoundDataFileTest, TheDataDirectoryTakesTheSeparatorAndKeepsTheOldOneOnEveryRefusal) {
  // The text is read from guest memory at each call, so one lambda shows the directory after each
  // change.
  const auto directory = [&] { return std::string(&At<char>(g_sound_data_directory.address())); };
  SoundDirectorySet(Text("game:/data/sound/"));
  EXPECT_EQ(directory(), "game:\\data\\sound\\") << "slashes become the separator";
  // This is the count with the accepted directory in place. The three refused calls that follow
  // must bring the counter back to exactly this value, including the one whose allocation is made
  // to fail.
  const uint32_t bytes = *g_sound_heap_bytes;
  SoundDirectorySet(Text("game:/other"));
  EXPECT_EQ(directory(), "game:\\data\\sound\\") << "no trailing separator";
  SoundDirectorySet(0);
  EXPECT_EQ(directory(), "game:\\data\\sound\\") << "no path";
  // The filter makes an allocation of any size fail. It is taken away again before the
  // expectations, since later allocations in this process would otherwise fail as well.
  SoundHeapSetFailureFilter([](uint32_t) { return true; });
  SoundDirectorySet(Text("game:\\other\\"));
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(directory(), "game:\\data\\sound\\") << "no room for the copy";
  EXPECT_EQ(*g_sound_heap_bytes, bytes) << "every copy is given back";
  // The text is 300 characters long and ends in a slash, so it passes the check for a trailing
  // separator. The cut to 255 comes after that check and takes the separator away, which is why
  // the expected directory is made of d's alone.
  const std::string deep = std::string(299, 'd') + "/";
  SoundDirectorySet(Text(deep));
  EXPECT_EQ(directory(), std::string(255, 'd')) << "cut to 255 characters";
  SoundDirectorySet(Text(""));
  EXPECT_EQ(directory(), "") << "the empty directory";
}

TEST_F(SoundDataFileTest, EachModeLoadsFindsItsDefinitionsAndShutsDownClean) {
  // The bank holds ids 3, 4 and 8. In mode 0 the test finds 8, which is only in this bank, and
  // misses 7, which is only in the data file, so the search goes through loaded banks.
  game_.Write("sound/amb.bn4", tools::WriteSoundBank(tools::SoundBankOf({3, 4, 8}, {tools::WriteSoundPlainNode(1, 8)})));
  WritePackage();
  struct Case {
    const char* mode;
    uint32_t mode_word;
    uint32_t id;  // found
    uint32_t missing;
  };
  // The names are in mixed case because the mode is matched without regard to case. Modes 0 and 1
  // find nothing until a bank is loaded, while mode 2 finds its definition straight after the data
  // file.
  for (const Case& c : {Case{"Banks", 0, 8, 7}, Case{"resident", 1, 1, 8}, Case{"STREAMED", 2, 5, 7}}) {
    SCOPED_TRACE(c.mode);
    WriteData(tools::WriteSoundDataFile(Desc(c.mode)));
    ASSERT_EQ(SoundDataFileLoad(Text("game")), 1u);
    EXPECT_EQ(SoundEngineInitialisedGet(), 1u);
    EXPECT_EQ(*g_sound_mode, c.mode_word);
    EXPECT_EQ(std::string(*g_sound_data_base_name), "game");
    EXPECT_EQ(g_sound_file_index->loaded, 1u);
    EXPECT_EQ(g_sound_file_index->buckets[0].count, 2);
    EXPECT_EQ(g_sound_file_index->buckets[2].count, 1);
    EXPECT_EQ(g_sound_default_params->words[0], 0x8000) << "the base level, scaled back";
    EXPECT_EQ(g_sound_default_params->words[1], -1) << "-1 levels are unset";
    if (c.mode_word == 0) {
      EXPECT_EQ(Find(c.id), 0u) << "no bank loaded yet";
      // The request only queues the group's bank and returns a handle that isn't zero. The
      // definition can be found once RunLoader has done the reading.
      ASSERT_NE(SoundBankSetRequestLoad(Text("music"), 0), 0u);
      RunLoader();
    }
    if (c.mode_word == 1) {
      EXPECT_EQ(Find(c.id), 0u) << "no package bank loaded yet";
      ASSERT_EQ(LoadPackageBank(), 1u);
    }
    const uint32_t found = Find(c.id);
    ASSERT_NE(found, 0u);
    EXPECT_EQ(At<be<uint32_t>>(found) & 0x0FFFFFFF, c.id);
    EXPECT_EQ(Find(c.missing), 0u);
    // The shutdown belongs inside the loop: a configured engine refuses a second data file, so the
    // next mode could not be loaded without it.
    EXPECT_EQ(SoundEngineDataShutdown(), 1u);
    EXPECT_EQ(SoundEngineInitialisedGet(), 0u);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "every table, list, bank and record the data made is freed";
    EXPECT_EQ(Find(c.id), 0u) << "an unconfigured engine finds nothing";
    // The test on the mode word stands for "first pass", because mode 0 is the first case in the
    // list. Putting the cases in another order would break this expectation.
    EXPECT_EQ(*g_sound_mode, c.mode_word == 0 ? kSoundNoMode : c.mode_word)
        << "the first shutdown leaves no mode; later ones keep the configured one";
  }
}

TEST_F(SoundDataFileTest, DamagedFilesAreRefusedWithNothingLeft) {
  const std::vector<uint8_t> good = tools::WriteSoundDataFile(Desc("banks"));
  // This is the number of bytes that really follow the header, so block + 1 is the smallest data
  // block size that runs past the end of the file.
  const uint32_t block = uint32_t(good.size()) - tools::kSoundDataHeaderBytes;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Each case damages one property of a valid file. Values such as 0xFFFFFFF0 catch bounds checks
  // that add in 32 bits, where the sum wraps to a small number. The group count block / 48 + 1 is
  // the first whose 48-byte rows can't fit: a block of 480 bytes gives 11 rows, or 528 bytes.
  const std::vector<Case> cases = {
      {"wrong version", [](auto& b) { tools::PatchWord(b, 0, 0x00020000); }},
      {"word 4 not 32", [](auto& b) { tools::PatchWord(b, 4, 31); }},
      {"localised without a language", [](auto& b) { tools::PatchWord(b, 136, 1); }},
      {"mode name without its end", [](auto& b) { std::fill(b.begin() + 8, b.begin() + 136, 'x'); }},
      {"unknown mode", [](auto& b) { b[8] = 'q'; }},
      {"short file", [](auto& b) { b.resize(200); }},
      {"data block past the end", [&](auto& b) { tools::PatchWord(b, 180, block + 1); }},
      {"data block far past the end", [](auto& b) { tools::PatchWord(b, 180, 0xFFFFFFF0); }},
      {"table 3 past the block", [](auto& b) { tools::PatchWord(b, 208, 1000); }},
      {"table 1 offset wraps", [](auto& b) { tools::PatchWord(b, 188, 0xFFFFFFF0); }},
      {"group count past the table", [&](auto& b) { tools::PatchWord(b, 224, block / 48 + 1); }},
      {"group elements past the block", [&](auto& b) {
         // The header word at 220 is the big-endian offset of the group table within the data
         // block. It is read from the file so that the patch hits the first group's word at 40
         // wherever the writer has put the table.
         const uint32_t groups = uint32_t(b[220]) << 24 | uint32_t(b[221]) << 16 | uint32_t(b[222]) << 8 | b[223];
         tools::PatchWord(b, tools::kSoundDataHeaderBytes + groups + 40, block);
       }},
      {"pair list past the block", [](auto& b) { tools::PatchWord(b, 244, 0x40000000); }},
      {"record lists past the block", [&](auto& b) { tools::PatchWord(b, 232, block - 8); }},
      {"no record lists", [](auto& b) { tools::PatchWord(b, 228, 0); }},
      {"record lists without a data block", [](auto& b) {
         // With the block size at 0, the ten words from 188 to 224 and the words at 244 and 252
         // are cleared too. Only the record lists then still need the block, so the refusal has to
         // come from them.
         tools::PatchWord(b, 180, 0);
         for (size_t at = 188; at < 228; at += 4) tools::PatchWord(b, at, 0);
         tools::PatchWord(b, 244, 0);
         tools::PatchWord(b, 252, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy keeps the damages apart. The engine must also stay unconfigured after each
    // refusal, or the next file would be refused for that reason and the case would prove nothing.
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    WriteData(bytes);
    EXPECT_EQ(SoundDataFileLoad(Text("game")), 0u);
    EXPECT_EQ(SoundEngineInitialisedGet(), 0u);
    EXPECT_EQ(g_sound_bank_state->group_table, 0u) << "nothing of the file is kept";
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "header, block, tables, groups and record lists freed";
  }
  EXPECT_EQ(SoundDataFileLoad(Text("missing")), 0u);
  // The limit of 36 characters includes the extension. A name of 32 takes the four characters of
  // ".sd4" and just fits; 33 would make 37.
  EXPECT_EQ(SoundDataFileLoad(Text(std::string(37, 'n'))), 0u) << "a name past 36 characters";
  EXPECT_EQ(SoundDataFileLoad(Text(std::string(33, 'n'))), 0u) << "a name that cannot take the extension";
  WriteData(good, std::string(32, 'n'));
  EXPECT_EQ(SoundDataFileLoad(Text(std::string(32, 'n'))), 1u) << "32 characters take it";
}

TEST_F(SoundDataFileTest, ASecondConfigurationIsRefusedAndTheFirstStaysInitialised) {
  // The streamed mode is used because its definitions come with the data file, so Find can show
  // that the first configuration still works without loading a bank.
  WriteData(tools::WriteSoundDataFile(Desc("STREAMED")));
  ASSERT_EQ(SoundDataFileLoad(Text("game")), 1u);
  EXPECT_EQ(SoundDataFileLoad(Text("game")), 0u);
  EXPECT_EQ(SoundEngineInitialisedGet(), 1u) << "the running mode stays configured";
  EXPECT_NE(Find(5), 0u);
  EXPECT_EQ(SoundDataFileLoad(Text("missing")), 0u);
  EXPECT_EQ(SoundEngineInitialisedGet(), 1u);
}

TEST_F(SoundDataFileTest, LocalisedDataNeedsALanguageAndReloadsWhenItChanges) {
  tools::SoundDataDesc d = Desc("resident");
  d.localised = 1;
  WriteData(tools::WriteSoundDataFile(d));
  // The same file is refused here and accepted below; the only change between the two calls is the
  // language.
  EXPECT_EQ(SoundDataFileLoad(Text("game")), 0u);
  SoundEngineLanguageSet(Text("English"));
  ASSERT_EQ(SoundDataFileLoad(Text("game")), 1u);
  // The package banks' reload drops the package directories, so that they are read again.
  game_.Write("sound/" + tools::SoundPackageFileName(0), tools::WriteSoundPackage({}));
  // Loading the directory sets the flag that the lambda below watches. A reload clears it, so a
  // flag that is still set means that the language call did nothing to the banks.
  ASSERT_NE(SoundPackageDirLoad(0), 0u);
  const auto reloaded = [&] { return SoundBankRegistryGet().primary_directory_loaded == 0; };
  SoundEngineLanguageSet(Text("english"));
  EXPECT_FALSE(reloaded()) << "the same language, ignoring case";
  SoundEngineLanguageSet(Text("French"));
  EXPECT_TRUE(reloaded());
  SoundLanguageClear();
  EXPECT_EQ(g_sound_data_subdirectory->text, 0u) << "an empty language holds no text block";
  EXPECT_EQ(SoundStringLength(g_sound_data_subdirectory.address()), 0u);
}

TEST_F(SoundDataFileTest, ALanguageChangeReloadsTheLoadedGroupsOfModeZero) {
  game_.Write("sound/amb.bn4", tools::WriteSoundBank(tools::SoundBankOf({3, 4, 8}, {tools::WriteSoundPlainNode(1, 8)})));
  tools::SoundDataDesc d = Desc("banks");
  d.localised = 1;
  WriteData(tools::WriteSoundDataFile(d));
  SoundEngineLanguageSet(Text("English"));
  ASSERT_EQ(SoundDataFileLoad(Text("game")), 1u);
  const uint32_t music = SoundBankSetRequestLoad(Text("music"), 0);
  RunLoader();
  ASSERT_EQ(SoundGroupLoadStatus(music), kSoundStatusLoaded);
  // An id-table entry naming the bank's node: the reload re-resolves it.
  const uint32_t source = orvix::console::GuestMalloc(24);
  At<SoundIdSource20>(source + 8) = SoundIdSource20{5, 1, 0.0f, 0.0f};
  At<SoundTablePair>(source) = SoundTablePair{source + 8, 1};
  SoundIdTableReplace20(source);
  SoundIdTableRelink();
  SoundIdEntry20& entry = At<SoundIdEntry20>(SoundFindEntry20(5));
  ASSERT_NE(entry.resolved, 0u);
  // The marker is no address the loader would give. It can only disappear if the entry is resolved
  // again, which tells a real reload from a group that was simply left loaded.
  entry.resolved = 0xDEAD;
  // The language call finishes the reload before it returns. RunLoader isn't called again, yet the
  // group is expected to be loaded and its definition found.
  SoundEngineLanguageSet(Text("French"));
  EXPECT_NE(entry.resolved, 0xDEADu) << "the group's bank is unloaded and read again";
  EXPECT_NE(entry.resolved, 0u);
  EXPECT_EQ(SoundGroupLoadStatus(music), kSoundStatusLoaded);
  EXPECT_NE(Find(8), 0u);
}

// The sample disc's sound data as the disc holds it: the banks mode configured, each base
// package's group loads its bank from the data directory, its definitions are found by id, and
// the shutdown gives every block back.
TEST_F(SoundDataFileTest, TheSampleDiscsSoundDataLoadsEveryGroupAndShutsDownClean) {
  for (const tools::SampleSoundFile& file : tools::SampleBankSoundFiles()) game_.Write(file.path, file.bytes);
  ASSERT_EQ(SoundDataFileLoad(Text(tools::kSampleSoundDataName)), 1u);
  EXPECT_EQ(*g_sound_mode, 0u);
  EXPECT_EQ(g_sound_file_index->loaded, 1u);
  // The packages the front end references when it opens its first channel.
  SoundPackageNamesStaticInit();
  std::vector<uint32_t> groups;
  for (const char* base : g_sound_package_names->base) {
    SCOPED_TRACE(base);
    ASSERT_NE(SoundGroupFind(Text(base)), 0u) << "every base package is a group";
    // All groups are requested before the loader runs, so the queue has to carry several loads at
    // once.
    const uint32_t request = SoundBankSetRequestLoad(Text(base), 0);
    ASSERT_NE(request, 0u);
    groups.push_back(request);
  }
  ASSERT_EQ(groups.size(), tools::kSampleSoundGroupCount);
  RunLoader();
  for (uint32_t g = 0; g < tools::kSampleSoundGroupCount; ++g) {
    // The handles are in the order of the base package names, while the label comes from the
    // sample table. A failure names the right group only as long as both lists share one order.
    SCOPED_TRACE(tools::kSampleSoundGroups[g].group);
    EXPECT_EQ(SoundGroupLoadStatus(groups[g]), kSoundStatusLoaded);
    for (uint32_t n = 0; n < tools::kSampleSoundDefinitionsPerBank; ++n) {
      const uint32_t found = Find(tools::SampleSoundDefinitionId(g, n));
      ASSERT_NE(found, 0u) << n;
      EXPECT_EQ(At<be<uint32_t>>(found), tools::SampleSoundDefinitionId(g, n));
    }
  }
  // This id is one past the last definition of the first group. With every group loaded it must
  // still be missing, so the next group's ids can't begin there.
  EXPECT_EQ(Find(tools::SampleSoundDefinitionId(0, tools::kSampleSoundDefinitionsPerBank)), 0u);
  EXPECT_EQ(SoundEngineDataShutdown(), 1u);
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "every bank, group and table the sample data made is freed";
}

TEST_F(SoundDataFileTest, NodeReferencesBecomeAddressesOfTheRunningModesTables) {
  WriteData(tools::WriteSoundDataFile(Desc("STREAMED")));
  ASSERT_EQ(SoundDataFileLoad(Text("game")), 1u);
  const uint32_t item0 = SoundModeItemAt(0), definition1 = SoundModeDefinitionAt(1);
  ASSERT_NE(item0, 0u);
  ASSERT_NE(definition1, 0u);
  EXPECT_EQ(At<be<uint32_t>>(definition1), 7u);
  EXPECT_EQ(SoundModeItemAt(3), 0u) << "past the table";
  const uint32_t node = orvix::console::GuestMalloc(76);
  const uint32_t base = orvix::console::GuestMalloc(64);
  // Clears the 76 bytes of the node, resolved mark included, sets its type and writes the
  // arguments from byte 8 on. Argument i is therefore read back with word(8 + 4 * i).
  auto words = [&](uint32_t type, std::vector<uint32_t> w) {
    for (uint32_t i = 0; i < 76; i += 4) At<be<uint32_t>>(node + i) = 0;
    At<SoundNode>(node).type = type;
    for (uint32_t i = 0; i < w.size(); ++i) At<be<uint32_t>>(node + 8 + 4 * i) = w[i];
  };
  auto word = [&](uint32_t offset) { return uint32_t(At<be<uint32_t>>(node + offset)); };
  words(1, {0});
  EXPECT_EQ(SoundNodeResolve(node, 0), 1u);
  EXPECT_EQ(word(8), item0);
  EXPECT_EQ(At<SoundNode>(node).resolved, 1u);
  words(4, {1, 0xFFFFFFFF});
  SoundNodeResolve(node, 0);
  EXPECT_EQ(word(8), definition1);
  EXPECT_EQ(word(12), 0u) << "-1 is none, without a lookup";
  // In type 11 the third argument, at byte 16, is a definition index. The fourth, at byte 20, is
  // an offset that becomes an address relative to base: base + 16.
  words(11, {0, 0, 1, 16, 2});
  SoundNodeResolve(node, base);
  EXPECT_EQ(word(16), definition1);
  EXPECT_EQ(word(20), base + 16);
  At<be<uint32_t>>(base + 8) = 1;
  At<be<uint32_t>>(base + 12) = 0xFFFFFFFF;
  // Type 12 refers to an array outside the node: offset 8 from base, with 2 elements. The elements
  // are rewritten in place, so index 1 becomes the address of definition 1 and -1 becomes 0.
  words(12, {8, 2});
  SoundNodeResolve(node, base);
  EXPECT_EQ(word(8), base + 8);
  EXPECT_EQ(At<be<uint32_t>>(base + 8), definition1);
  EXPECT_EQ(At<be<uint32_t>>(base + 12), 0u);
  words(12, {8, 0});
  SoundNodeResolve(node, base);
  EXPECT_EQ(word(8), 0u) << "an empty array has no address";
  // A type with nothing to resolve returns 0, isn't marked as resolved and keeps its arguments as
  // they were.
  words(13, {5});
  EXPECT_EQ(SoundNodeResolve(node, base), 0u);
  EXPECT_EQ(At<SoundNode>(node).resolved, 0u);
  EXPECT_EQ(word(8), 5u);
  const uint32_t slot = orvix::console::GuestMalloc(4);
  At<be<uint32_t>>(slot) = definition1;
  EXPECT_EQ(SoundSlotIdGet(slot), 7u);
  At<be<uint32_t>>(slot) = 0;
  EXPECT_EQ(SoundSlotIdGet(slot), 0xFFFFFFFFu);
  *g_sound_mode = kSoundNoMode;
  // With no mode set, lookups must answer 0 even though mode 2's tables are still in memory. The
  // mode word is put back to 2 at the end so that TearDown shuts down the mode that owns them.
  EXPECT_EQ(SoundModeItemAt(0), 0u) << "no mode, no element";
  EXPECT_EQ(Find(7), 0u);
  *g_sound_mode = 2;
}

// Mode 1 resolves the ids in a package bank's definitions as the section loads: definition ids
// through the definition the id's bits select, node ids through the half's node array.
TEST_F(SoundDataFileTest, ModeOneFindsAndLinksThroughThePackageBanks) {
  WriteData(tools::WriteSoundDataFile(Desc("resident")));
  WritePackage();
  ASSERT_EQ(SoundDataFileLoad(Text("game")), 1u);
  ASSERT_EQ(*g_sound_mode, 1u);
  ASSERT_EQ(LoadPackageBank(), 1u);
  const SoundBankHalf& half = SoundBankRegistryGet().level_slot.halves[0];
  const uint32_t definitions = At<SoundBankHeader>(half.header).definitions;
  // Definitions lie 104 bytes apart in a package section, so id 1 is at + 104 and id 2 at + 208.
  EXPECT_EQ(Find(1), definitions + 104);
  EXPECT_EQ(Find(7), 0u) << "the data file's own definitions are not searched";
  const SoundDefRecord& plays = At<SoundDefRecord>(definitions);
  const SoundDefRecord& refers = At<SoundDefRecord>(definitions + 104);
  EXPECT_EQ(plays.typed[0], half.nodes) << "node 0 of the level bank's half";
  EXPECT_EQ(refers.typed[0], definitions + 208);
  EXPECT_EQ(refers.typed[1], 0u) << "-1 is none";
  EXPECT_EQ(plays.runtime, 1u);
  EXPECT_EQ(refers.runtime, 1u);
  EXPECT_EQ(SoundModeDefinitionAt(2), SoundDefAtId(2));
  EXPECT_EQ(SoundModeDefinitionAt(3), 0u) << "past the definitions";
  EXPECT_EQ(SoundModeItemAt(0x20000001), half.nodes + uint32_t(sizeof(SoundBankNode)));
  EXPECT_EQ(SoundModeItemAt(2), 0u) << "past the nodes";
  EXPECT_EQ(SoundEngineDataShutdown(), 1u);
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the bank, the directory and the data file's tables are freed";
}

TEST_F(SoundDataFileTest, TheBinarySearchFindsEveryIdAndOnlyThose) {
  for (const uint32_t n : {1u, 2u, 3u, 8u, 33u}) {
    SCOPED_TRACE(n);
    const uint32_t table = orvix::console::GuestMalloc(104 * n);
    // The ids are 10, 13, 16 and so on, which leaves two absent ids between neighbours. The loop
    // below starts at 0 and goes 12 past the last id, so misses before, between and after the
    // entries are tried.
    for (uint32_t i = 0; i < n; ++i) At<be<uint32_t>>(table + 104 * i) = 10 + 3 * i;
    const uint32_t slot = orvix::console::GuestMalloc(4);
    for (uint32_t id = 0; id < 20 + 3 * n; ++id) {
      SoundEntryBinarySearch(slot, id, table, n);
      // The first condition keeps id - 10 from wrapping below zero. With n = 2, id 13 gives index
      // 1 and is present, while id 16 gives index 2, which is not below n.
      const bool present = id >= 10 && (id - 10) % 3 == 0 && (id - 10) / 3 < n;
      EXPECT_EQ(At<be<uint32_t>>(slot), present ? table + 104 * ((id - 10) / 3) : 0u) << id;
    }
    // Id 10 is in the table, but a count of 0 must stop the search from reading any entry.
    SoundEntryBinarySearch(slot, 10, table, 0);
    EXPECT_EQ(At<be<uint32_t>>(slot), 0u);
  }
}

}  // namespace
}  // namespace tarn::sound
