// The companion file and the bank hooks: attach and detach through files of the companion
// writer, shared keys, empty sections, case-blind names, damaged directories and sections refused
// with the map and the engine heap as they were, a file that cannot be opened, and the hooks'
// map from the first attach to the detach that empties it.
#include "game/sound/manager/sound_companion_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bridge/guest_stack_frame.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/core/sound_file_paths.h"
#include "game/sound/manager/sound_companion_hooks.h"
#include "game/sound/manager/sound_companion_map.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "tests/game/sound/fuzz/sound_companion_input.h"
#include "tests/game/sound/sound_bank_files.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/game_folder.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/sound_data/sound_companion_writer.h"

namespace tarn::sound {
namespace {

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
using tools::SoundCompanionFileDesc;
using tools::SoundCompanionFileOf;
using tools::SoundCompanionSectionOf;
using tools::WriteSoundCompanionFile;

// Gives each test an empty map and a folder to write companion files into. Most tests compare the
// sound heap's byte count with start_, so a directory, table or node left behind by any path shows
// up as a difference.
class SoundCompanionFileTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    test::SoundBankFilesIn("game:\\sound\\");
    path_ = Text("game:\\sound\\companion.CM4");
    *g_sound_heap_bytes = 0;
    map_ = SoundHeapAlloc(sizeof(SoundCompanionMap));
    ASSERT_NE(map_, 0u);
    SoundCompanionMapInit(map_);
    // Taken after the map and its sentinel are allocated, so a count equal to start_ means an
    // empty map with no temporary left, not an empty heap.
    start_ = *g_sound_heap_bytes;
  }
  void TearDown() override {
    // The filter is set through a free function and would outlast a test that stopped early at a
    // failed ASSERT, so it is cleared here as well.
    SoundHeapSetFailureFilter({});
    GameHeapTest::TearDown();
  }
  uint32_t Text(const std::string& text) {
    const uint32_t at = orvix::console::GuestMalloc(uint32_t(text.size() + 1));
    // The loop runs up to and including size(), which copies the terminating zero that c_str()
    // supplies.
    for (uint32_t i = 0; i <= text.size(); ++i) At<char>(at + i) = text.c_str()[i];
    return at;
  }
  void Write(const SoundCompanionFileDesc& file, const std::string& name = "companion.CM4") {
    game_.Write("sound/" + name, WriteSoundCompanionFile(file));
  }
  uint32_t Attach(const std::string& name) { return SoundCompanionMapAttach(map_, Text(name), path_); }
  uint32_t Detach(const std::string& name) { return SoundCompanionMapDetach(map_, Text(name), path_); }
  // A map of 0 stands for the fixture's own map_. The check reports a broken tree as a nonempty
  // string, and the pairs come out in ascending key order whatever order they were inserted in.
  Pairs Contents(uint32_t map = 0) {
    Pairs pairs;
    EXPECT_EQ(test::SoundCompanionMapCheck(map != 0 ? map : map_, pairs), "");
    return pairs;
  }
  orvix::test::GameFolder game_;
  uint32_t path_ = 0, map_ = 0, start_ = 0;
};

TEST_F(SoundCompanionFileTest, AttachAndDetachInsertAndRemoveEachSectionsKeys) {
  // Key 5 is in both "bank" and "Other" with different values. The first attach wins, so 50 stays
  // and 55 is never stored.
  Write(SoundCompanionFileOf({SoundCompanionSectionOf("bank", {{5, 50}, {1, 10}, {9, 90}}),
                              SoundCompanionSectionOf("Other", {{3, 30}, {5, 55}}),
                              SoundCompanionSectionOf("never", {{100, 1}}),
                              SoundCompanionSectionOf("empty", {})}));
  EXPECT_EQ(Attach("bank"), 1u);
  EXPECT_EQ(Contents(), (Pairs{{1, 10}, {5, 50}, {9, 90}}));
  EXPECT_EQ(Attach("OTHER"), 1u) << "names match without regard to case";
  EXPECT_EQ(Contents(), (Pairs{{1, 10}, {3, 30}, {5, 50}, {9, 90}})) << "a shared key exists once";
  EXPECT_EQ(Attach("empty"), 1u);
  EXPECT_EQ(Detach("never"), 1u) << "keys never attached: found, nothing removed";
  EXPECT_EQ(Contents(), (Pairs{{1, 10}, {3, 30}, {5, 50}, {9, 90}}));
  // Keys carry no count of the banks that use them. This removes 1, 5 and 9, so "Other" is left
  // with 3 alone although it is still attached, and its own detach then meets an absent key 5 and
  // still succeeds.
  EXPECT_EQ(Detach("bank"), 1u);
  EXPECT_EQ(Contents(), (Pairs{{3, 30}})) << "detaching either bank removes the shared key";
  EXPECT_EQ(Detach("other"), 1u);
  // A root equal to the sentinel is how an empty map looks; the root is not 0.
  EXPECT_EQ(At<SoundCompanionMap>(map_).root, At<SoundCompanionMap>(map_).sentinel);
  EXPECT_EQ(*g_sound_heap_bytes, start_);
}

TEST_F(SoundCompanionFileTest, NamesUpTo47BytesMatchAndLongerOnesMatchNothing) {
  // The 48-byte name comes first on purpose. If long names were cut to 47 bytes before comparing,
  // the first attach would stop there and bring in key 1 instead of key 2.
  Write(SoundCompanionFileOf({SoundCompanionSectionOf(std::string(48, 'x'), {{1, 1}}),
                              SoundCompanionSectionOf(std::string(47, 'x'), {{2, 2}}),
                              SoundCompanionSectionOf(std::string(300, 'y'), {{3, 3}})}));
  EXPECT_EQ(Attach(std::string(47, 'X')), 1u);
  EXPECT_EQ(Contents(), (Pairs{{2, 2}}));
  EXPECT_EQ(Attach(std::string(48, 'x')), 0u);
  EXPECT_EQ(Attach(std::string(300, 'y')), 0u);
  EXPECT_EQ(Contents(), (Pairs{{2, 2}}));
}

// Damaged files: each is refused by the section read, with the map and the heap as they were.
TEST_F(SoundCompanionFileTest, DamagedDirectoriesAndSectionsAreRefused) {
  // The wanted "bank" is the second entry, so the search has to step over "first" to reach it and
  // damage to either entry can matter.
  const SoundCompanionFileDesc good = SoundCompanionFileOf(
      {SoundCompanionSectionOf("first", {{7, 7}}), SoundCompanionSectionOf("bank", {{1, 1}, {2, 2}, {3, 3}})});
  struct Case {
    const char* what;
    SoundCompanionFileDesc file;
    size_t cut = 0;  // bytes taken off the end
  };
  std::vector<Case> cases;
  // Each case starts from a fresh copy of the good file and changes it in one respect, so damage
  // does not add up from case to case.
  auto with = [&](const char* what, auto change, size_t cut = 0) {
    SoundCompanionFileDesc f = good;
    change(f);
    cases.push_back({what, f, cut});
  };
  // Three records are stored and four are claimed.
  with("records past the file's end", [](SoundCompanionFileDesc& f) { f.sections[1].record_count = 4; });
  // 0x20000001 x 8 is 0x100000008, whose low 32 bits are 8. One record's worth of bytes does fit
  // in the file, so a size check on the wrapped product would pass.
  with("R x 8 wraps to 8", [](SoundCompanionFileDesc& f) { f.sections[1].record_count = 0x20000001; });
  with("the section lies past the file", [](SoundCompanionFileDesc& f) { f.sections[1].offset = 0x10000; });
  // Read as a signed 32-bit number, 0x80000000 is -2147483648, a position before the start of the
  // file.
  with("the section offset is negative as a seek", [](SoundCompanionFileDesc& f) { f.sections[1].offset = 0x80000000; });
  with("D under the header", [](SoundCompanionFileDesc& f) { f.directory_size = 4; });
  with("D of zero", [](SoundCompanionFileDesc& f) { f.directory_size = 0; });
  with("D past the file", [](SoundCompanionFileDesc& f) { f.directory_size = 0x100000; });
  // The header takes 8 bytes and the entry of "first" 15, so the wanted entry starts at 23 and a
  // directory of 33 bytes holds just its first 10.
  with("D that ends inside the wanted entry", [](SoundCompanionFileDesc& f) { f.directory_size = 8 + 15 + 10; });
  // The second section is renamed as well, because a match on "bank" would end the search before
  // the false count had any effect.
  with("N that walks off the directory",
       [](SoundCompanionFileDesc& f) { f.entry_count = 0xFFFFFFFF, f.sections[1].name = "other"; });
  with("a name length past the directory", [](SoundCompanionFileDesc& f) { f.sections[0].name_length = 0xFFFF; });
  // As long as the real name, so the directory stays well formed and the refusal comes from the
  // comparison alone.
  with("a missing name", [](SoundCompanionFileDesc& f) { f.sections[1].name = "bonk"; });
  // The description is unchanged here. Three bytes are taken off the written file, so the last
  // 8-byte record is incomplete.
  with("a cut inside the records", [](SoundCompanionFileDesc&) {}, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = WriteSoundCompanionFile(c.file);
    // The cut is made on the written bytes because the writer works from a description, which has
    // no way to state a short file.
    bytes.resize(bytes.size() - c.cut);
    game_.Write("sound/companion.CM4", bytes);
    EXPECT_EQ(Attach("bank"), 0u);
    EXPECT_EQ(Detach("bank"), 0u);
    EXPECT_EQ(Contents(), Pairs{});
    // A refusal must also free whatever it had allocated by then, for attach and detach alike.
    EXPECT_EQ(*g_sound_heap_bytes, start_);
  }
  // An empty file, and one of 6 bytes that ends inside the 8-byte header.
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{0, 0, 0, 8, 0, 0}}) {
    game_.Write("sound/companion.CM4", bytes);
    EXPECT_EQ(Attach("bank"), 0u) << bytes.size() << " bytes";
    EXPECT_EQ(*g_sound_heap_bytes, start_);
  }
  // The control: the same names and the same map succeed once the damage is gone, so the refusals
  // above came from the damage and left the map usable.
  game_.Write("sound/companion.CM4", WriteSoundCompanionFile(good));
  EXPECT_EQ(Attach("bank"), 1u) << "the undamaged file";
  EXPECT_EQ(Contents(), (Pairs{{1, 1}, {2, 2}, {3, 3}}));
}

TEST_F(SoundCompanionFileTest, TheSectionReadGivesTheCountAsStoredAndNoTableForNoRecords) {
  Write(SoundCompanionFileOf({SoundCompanionSectionOf("empty", {}), SoundCompanionSectionOf("two", {{1, 2}, {3, 4}})}));
  // The calls take guest addresses for their results, so the out words live in a guest stack frame
  // and not in host locals.
  bridge::GuestStackFrame frame;
  const auto file = frame.Local<be<uint32_t>>();
  const auto count = frame.Local<be<uint32_t>>();
  const auto table = frame.Local<be<uint32_t>>();
  ASSERT_EQ(SoundCompanionFileOpen(0, path_, file.address()), 1u);
  *table = 0xEEEE;
  // The table word holds a nonzero pattern before this call, so the 0 expected below must have
  // been written by the call.
  EXPECT_EQ(SoundCompanionSectionRead(0, *file, Text("empty"), count.address(), table.address()), 1u);
  EXPECT_EQ(*count, 0u);
  EXPECT_EQ(*table, 0u);
  // The same open file serves several reads, so a section read may not depend on where the
  // previous one left the file position.
  EXPECT_EQ(SoundCompanionSectionRead(0, *file, Text("two"), count.address(), table.address()), 1u);
  ASSERT_EQ(*count, 2u);
  EXPECT_EQ(At<SoundCompanionRecord>(*table + 8).key, 3u);
  EXPECT_EQ(At<SoundCompanionRecord>(*table + 8).value, 4u);
  // The table belongs to the caller. It has to be freed before the loop below, which expects the
  // heap back at start_.
  SoundHeapFree(*table);
  // No room for the table, or for the directory: refused, nothing kept.
  for (uint32_t size : {16u, 8u}) {
    // The filter answers true for an allocation that is to fail. The 16 is the table of two 8-byte
    // records.
    SoundHeapSetFailureFilter([size](uint32_t s) { return s == size; });
    EXPECT_EQ(SoundCompanionSectionRead(0, *file, Text("two"), count.address(), table.address()), 0u) << size;
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(*g_sound_heap_bytes, start_);
  }
  SoundFileClose(*file);
}

TEST_F(SoundCompanionFileTest, AFileThatCannotBeOpenedIsReportedAndRefused) {
  orvix::test::LogCapture log;
  // No companion file was written in this test, so both calls fail at the open.
  EXPECT_EQ(Attach("bank"), 0u);
  EXPECT_EQ(Detach("bank"), 0u);
  EXPECT_EQ(log.Count("companion.CM4: it cannot be opened"), 2u);
  EXPECT_EQ(log.Count("companion.CM4: its bank's keys cannot be detached"), 1u);
  bridge::GuestStackFrame frame;
  const auto file = frame.Local<be<uint32_t>>();
  *file = 5;
  // A failed open overwrites the caller's word with kSoundNoFile; the 5 stored before does not
  // survive.
  EXPECT_EQ(SoundCompanionFileOpen(0, path_, file.address()), 0u);
  EXPECT_EQ(*file, kSoundNoFile);
}

TEST_F(SoundCompanionFileTest, AttachWithoutRoomForEveryKeyKeepsWhatFitAndSaysSo) {
  Write(SoundCompanionFileOf({SoundCompanionSectionOf("bank", {{1, 1}, {2, 2}})}));
  uint32_t nodes = 0;
  // The && counts just node-sized requests: the first one passes and the second is refused. Key 1
  // therefore goes in and key 2 does not.
  SoundHeapSetFailureFilter([&nodes](uint32_t s) { return s == sizeof(SoundCompanionNode) && ++nodes > 1; });
  // A failed attach does not take back the keys it had already inserted. The detach below removes
  // key 1, passes over the missing key 2 and succeeds.
  EXPECT_EQ(Attach("bank"), 0u);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(Contents(), (Pairs{{1, 1}}));
  EXPECT_EQ(Detach("bank"), 1u);
  EXPECT_EQ(*g_sound_heap_bytes, start_);
}

// Adds the engine label, the setting and the global map that the bank hooks work with. The
// inherited map_ stays empty and is part of start_, so reaching start_ again means the hooks' own
// map was freed completely.
class SoundCompanionHooksTest : public SoundCompanionFileTest {
 protected:
  void SetUp() override {
    SoundCompanionFileTest::SetUp();
    // The whole label is zeroed first because the copy below writes the characters without a
    // terminator.
    for (uint32_t i = 0; i < kSoundEngineLabelBytes; ++i) (*g_sound_engine_label)[i] = 0;
    const std::string label = "lvl";
    for (uint32_t i = 0; i < label.size(); ++i) (*g_sound_engine_label)[i] = label[i];
    Write(SoundCompanionFileOf({SoundCompanionSectionOf("one", {{1, 1}, {2, 2}}),
                                SoundCompanionSectionOf("two", {{2, 2}, {3, 3}})}),
          "lvlcompanion.CM4");
    *g_sound_companion_map = 0;
    Setting(1);
  }
  void TearDown() override {
    // The settings block is global, so the setting is switched off again before the base teardown.
    Setting(0);
    SoundCompanionFileTest::TearDown();
  }
  void Setting(uint32_t on) {
    SoundSettingsBlock& s = *g_sound_settings;
    s.enabled = 1;
    s.valid_s1 = 1;
    s.s0 = on;
  }
};

TEST_F(SoundCompanionHooksTest, TheFileNameIsTheLabelTheSuffixAndThePlatformCharacter) {
  bridge::GuestStackFrame frame;
  const uint32_t buffer = frame.Allocate(kSoundCompanionFileNameBytes);
  SoundCompanionPathBuild(buffer);
  EXPECT_STREQ(&At<char>(buffer), "lvlcompanion.CM4");
  // A label that fills its buffer still leaves a terminated name.
  for (uint32_t i = 0; i < kSoundEngineLabelBytes; ++i) (*g_sound_engine_label)[i] = 'a';
  SoundCompanionPathBuild(buffer);
  // The label now has no terminator of its own. A length below the buffer size means the zero was
  // written inside the buffer.
  EXPECT_LT(std::string(&At<char>(buffer)).size(), kSoundCompanionFileNameBytes);
}

// Key 2 is in both sections. Detaching "one" takes out 1 and 2 and leaves 3, so the map stays;
// detaching "two" finds 2 already gone, removes 3 and leaves nothing, which destroys the map.
TEST_F(SoundCompanionHooksTest, TheMapLivesFromTheFirstAttachToTheDetachThatEmptiesIt) {
  EXPECT_EQ(SoundBankCompanionDetach(Text("one")), 1u) << "no map yet";
  EXPECT_EQ(SoundBankCompanionAttach(Text("one")), 1u);
  const uint32_t map = *g_sound_companion_map;
  ASSERT_NE(map, 0u);
  EXPECT_EQ(SoundBankCompanionAttach(Text("two")), 1u);
  EXPECT_EQ(*g_sound_companion_map, map);
  EXPECT_EQ(Contents(map), (Pairs{{1, 1}, {2, 2}, {3, 3}}));
  EXPECT_EQ(SoundBankCompanionDetach(Text("one")), 1u);
  EXPECT_EQ(*g_sound_companion_map, map) << "3 is left";
  EXPECT_EQ(Contents(map), (Pairs{{3, 3}}));
  EXPECT_EQ(SoundBankCompanionDetach(Text("two")), 1u);
  EXPECT_EQ(*g_sound_companion_map, 0u) << "empty: destroyed";
  EXPECT_EQ(*g_sound_heap_bytes, start_);
}

TEST_F(SoundCompanionHooksTest, WithTheSettingOffNoMapIsMade) {
  Setting(0);
  // With the setting off the hooks answer 1, the same as success, so a caller cannot tell a
  // skipped attach from a completed one.
  EXPECT_EQ(SoundBankCompanionAttach(Text("one")), 1u);
  EXPECT_EQ(SoundBankCompanionDetach(Text("one")), 1u);
  EXPECT_EQ(*g_sound_companion_map, 0u);
  g_sound_settings->valid_s1 = 0;
  g_sound_settings->s0 = 1;
  EXPECT_EQ(SoundBankCompanionAttach(Text("one")), 1u) << "the word counts only once the start set it";
  EXPECT_EQ(*g_sound_companion_map, 0u);
}

TEST_F(SoundCompanionHooksTest, ClearAndDestroyFreeAMapWhateverItHolds) {
  ASSERT_EQ(SoundBankCompanionAttach(Text("one")), 1u);
  // A section that is not in the file fails the attach, but the map made by the earlier attach
  // stays in place.
  ASSERT_EQ(SoundBankCompanionAttach(Text("missing")), 0u);
  const uint32_t map = *g_sound_companion_map;
  // Clear removes the keys and keeps the map working: the same map takes the keys of "two" right
  // after it.
  EXPECT_EQ(SoundCompanionMapClear(map), 1u);
  EXPECT_EQ(Contents(map), Pairs{});
  ASSERT_EQ(SoundBankCompanionAttach(Text("two")), 1u);
  SoundCompanionMapDestroy(map);
  // Destroy gives up the sentinel but not the block of the map itself, which is why this read is
  // still valid and why the block and the global are released by hand next.
  EXPECT_EQ(At<SoundCompanionMap>(map).sentinel, 0u);
  SoundHeapFree(map);
  *g_sound_companion_map = 0;
  EXPECT_EQ(*g_sound_heap_bytes, start_);
  // The shutdown's drop, whatever the map holds, and once more with no map.
  ASSERT_EQ(SoundBankCompanionAttach(Text("two")), 1u);
  // Drop does the whole sequence itself, including freeing the block and zeroing the global, and a
  // second call with no map does nothing.
  SoundCompanionMapDrop();
  EXPECT_EQ(*g_sound_companion_map, 0u);
  SoundCompanionMapDrop();
  EXPECT_EQ(*g_sound_heap_bytes, start_);
}

TEST_F(SoundCompanionHooksTest, NoRoomForTheMapOrItsSentinelRefusesTheAttach) {
  // The two sizes fail at different points. When the sentinel is refused the map's block already
  // exists, so it must be freed again for the count to return to start_.
  for (uint32_t size : {uint32_t(sizeof(SoundCompanionMap)), uint32_t(sizeof(SoundCompanionNode))}) {
    SoundHeapSetFailureFilter([size](uint32_t s) { return s == size; });
    EXPECT_EQ(SoundBankCompanionAttach(Text("one")), 0u) << size;
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(*g_sound_companion_map, 0u);
    EXPECT_EQ(*g_sound_heap_bytes, start_);
  }
}

TEST(SoundCompanionSeedsTest, EverySeedAndEveryCutOfItEndsWithNothingLeft) {
  const size_t seeds = test::ReplaySeedsAndTheirCuts("sound_companion_fuzz", 24, 11, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(test::SoundCompanionInputRun(data, size), "") << size << " bytes";
  });
  // Without a lower bound the test would also pass when no seed files were found.
  EXPECT_GE(seeds, 5u);
}

// The seeds with a few bytes changed at random: the directory's numbers and names are hit often.
TEST(SoundCompanionSeedsTest, SeedsWithChangedBytesEndWithNothingLeft) {
  // A fixed seed makes each run change the same bytes, so a reported run number can be repeated.
  std::mt19937 random(7);
  // The name of 47 bytes is the longest that can match, and "bank" appears twice so that the
  // search meets a duplicate.
  const std::vector<uint8_t> seed =
      WriteSoundCompanionFile(SoundCompanionFileOf({SoundCompanionSectionOf("bank", {{5, 50}, {1, 10}}),
                                                    SoundCompanionSectionOf(std::string(47, 'n'), {{2, 2}}),
                                                    SoundCompanionSectionOf("bank", {{9, 9}})}));
  for (uint32_t run = 0; run < 100; ++run) {
    std::vector<uint8_t> bytes = seed;
    for (uint32_t n = 1 + random() % 3; n > 0; --n) {
      // Mostly in the directory, whose 80-odd bytes come first.
      const size_t at = random() % 2 != 0 ? random() % 90 : random() % bytes.size();
      // The first 90 positions may reach past a short file, so the index is clamped to the last
      // byte. About a quarter of the changes write 0xFF, which tends to make counts, sizes and
      // offsets very large.
      bytes[std::min(at, bytes.size() - 1)] = uint8_t(random() % 4 == 0 ? 0xFF : random());
    }
    ASSERT_EQ(test::SoundCompanionInputRun(bytes.data(), bytes.size()), "") << "run " << run;
  }
}

}  // namespace
}  // namespace tarn::sound
