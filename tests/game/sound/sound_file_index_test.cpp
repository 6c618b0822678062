// The data-file index and the path search: names hashed into buckets, the index loaded from
// images of the sound data writer (and refused when an image is short of its buckets), the kind
// of place a name is given, and the path that each kind is searched through; the data header's
// check.
#include "game/sound/core/sound_file_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_version.h"
#include "game/sound/core/sound_config.h"
#include "game/sound/core/sound_data_file.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/manager/sound_manager_settings.h"
#include "orvix/console/heaps.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/game_folder.h"
#include "tools/sound_data/sound_data_writer.h"

namespace tarn::sound {
namespace {

// Puts names, images and headers into guest memory, hands their addresses to the engine and
// compares what comes back. Load passes an image to the loader through a small source record; Kind
// then asks how a name is listed and Path which file it resolves to, both from the shared index,
// directory, subdirectory and search slots that SetUp resets. The locks come up before the index
// is initialised, and TearDown gives back the index and the subdirectory text before it expects a
// heap count of zero, so a leak in a test fails there.
class SoundFileIndexTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    g_sound_settings->enabled = 1;
    SoundFileIndexInit();
    SoundDirectorySet(Text("game:\\sound\\"));
    *g_sound_data_subdirectory = SoundString{0, 0};
    std::memset(&*g_sound_search_directories, 0, sizeof *g_sound_search_directories);
    path_ = orvix::console::GuestMalloc(kSoundPathBytes);
    source_ = orvix::console::GuestMalloc(8);
  }
  void TearDown() override {
    // A test may end with an index still loaded, so this has to run before the heap count is
    // checked.
    SoundRecordListsShutdown();
    SoundHeapFree(g_sound_data_subdirectory->text);
    *g_sound_data_subdirectory = SoundString{0, 0};
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is back to its start";
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  template <typename T>
  T& At(uint32_t a) {
    return *memory().At<T>(a);
  }
  // These blocks come from the guest heap and stay out of the engine's byte count, so leaving them
  // allocated does not upset the check in TearDown.
  uint32_t Text(const std::string& text) {
    const uint32_t at = orvix::console::GuestMalloc(uint32_t(text.size() + 1));
    orvix::test::WriteGuestName(memory(), at, text);
    return at;
  }
  // The extra byte keeps the allocation non-empty for an empty image, whose data pointer may be
  // null and is therefore not copied from.
  uint32_t Bytes(const std::vector<uint8_t>& bytes) {
    const uint32_t at = orvix::console::GuestMalloc(uint32_t(bytes.size() + 1));
    if (!bytes.empty()) std::memcpy(&At<uint8_t>(at), bytes.data(), bytes.size());
    return at;
  }
  // The text must come from the engine heap, because the next call and TearDown free it there. The
  // stored length counts the terminator: "de" gives 3 and the empty name gives 1.
  void Subdirectory(const std::string& name) {
    const uint32_t text = SoundHeapAlloc(uint32_t(name.size() + 1));
    orvix::test::WriteGuestName(memory(), text, name);
    SoundHeapFree(g_sound_data_subdirectory->text);
    *g_sound_data_subdirectory = SoundString{text, uint32_t(name.size() + 1)};
  }
  int32_t Hash(const std::string& name) { return SoundFileNameHash(Text(name)); }
  // The bucket comes from the engine's own hash, so a later lookup searches the bucket the writer
  // filled. A name the hash refuses would turn -1 into 0xFFFFFFFF here, so pass plain ASCII names.
  tools::SoundFileIndexEntryDesc Entry(const std::string& name, uint32_t subdirectory) {
    return {uint32_t(Hash(name)), name, subdirectory};
  }
  // The byte count is separate from the image so that a test can announce fewer bytes than the
  // image holds. Both words of the source record are big-endian, the second being the image's
  // guest address.
  void Load(const std::vector<uint8_t>& image, size_t bytes) {
    At<be<uint32_t>>(source_) = 1;
    At<be<uint32_t>>(source_ + 4) = Bytes(image);
    SoundFileIndexLoad(source_, uint32_t(bytes));
  }
  void Load(const std::vector<tools::SoundFileIndexEntryDesc>& entries) {
    const std::vector<uint8_t> image = tools::WriteSoundFileIndex(entries);
    Load(image, image.size());
  }
  uint32_t Kind(const std::string& name) { return SoundFileLocationKind(Text(name)); }
  // The result is copied out of path_, which the next call overwrites.
  std::string Path(const std::string& name) {
    SoundBuildFilePath(Text(name), path_, kSoundPathBytes);
    return &At<char>(path_);
  }
  uint32_t Reports(uint32_t category) { return g_sound_report_tables->slots[category]; }

  orvix::test::GameFolder game_;
  uint32_t path_ = 0, source_ = 0;
};

TEST_F(SoundFileIndexTest, NamesHashIntoBucketsWithoutRegardToCase) {
  EXPECT_EQ(Hash(""), 1) << "the empty name";
  // One character hashes to its code plus 1: 'a' is 97 and gives 98, and 0x7F, the highest
  // character accepted, gives 128.
  EXPECT_EQ(Hash("a"), ('a' + 1) % 256);
  EXPECT_EQ(Hash("A"), ('a' + 1) % 256) << "lower-cased first";
  EXPECT_EQ(Hash("\x7F"), 0x80);
  EXPECT_EQ(Hash("Music.BNK"), Hash("music.bnk"));
  EXPECT_NE(Hash("music.bnk"), Hash("music.bnl")) << "the last character takes part";
  const std::string long_name(36, 'x');
  EXPECT_EQ(Hash(long_name + "yz"), Hash(long_name)) << "names are cut to 36 characters";
  EXPECT_EQ(SoundFileNameHash(0), -1);
  SoundReportTablesInit();
  // The slot goes from 2 to 1 and is still 1 after two refused names, so it does not count every
  // refusal.
  g_sound_report_tables->slots[kSoundFileNameReport] = 2;
  EXPECT_EQ(Hash("\xE9t\xE9"), -1);
  EXPECT_EQ(Hash("ab\x80"), -1) << "a high character after the first";
  EXPECT_EQ(Reports(kSoundFileNameReport), 1u) << "reported";
  for (const char* name : {"", "a", "bank01.bnk", "some longer name.str"}) {
    const int32_t b = Hash(name);
    EXPECT_TRUE(b >= 0 && b < 256) << name;
  }
}

TEST_F(SoundFileIndexTest, TheIndexGivesEachNameItsKindOfPlace) {
  EXPECT_EQ(Kind("music.bnk"), kSoundFileNoIndex) << "nothing loaded";
  // The 40 and 39 character names agree in their first 36, so they share a bucket and the name
  // comparison has to tell them apart. The longer one is not found even though it was written to
  // the image.
  const std::string forty(40, 'q');
  // The flags 1 and 7 both lead to the subdirectory: any non-zero value counts, not just 1.
  Load({Entry("Music.bnk", 1), Entry("voice.bnk", 0), Entry("other.bnk", 7), Entry(forty, 0),
        Entry(forty.substr(0, 39), 1)});
  ASSERT_EQ(g_sound_file_index->loaded, 1u);
  struct Case {
    std::string name;
    uint32_t kind;
  };
  const Case cases[] = {
      {"music.bnk", kSoundFileInSubdirectory}, {"MUSIC.BNK", kSoundFileInSubdirectory},
      {"voice.bnk", kSoundFileListed},         {"other.bnk", kSoundFileInSubdirectory},
      {"missing.bnk", kSoundFileNotListed},    {forty, kSoundFileNotListed},
      {forty.substr(0, 39), kSoundFileInSubdirectory}, {"\xE9.bnk", kSoundFileNoIndex},
  };
  for (const Case& c : cases) EXPECT_EQ(Kind(c.name), c.kind) << c.name;
  g_sound_file_index->initialised = 0;
  EXPECT_EQ(Kind("music.bnk"), kSoundFileNoIndex) << "not initialised";
  // The index is still loaded, so the flag is put back for TearDown to find it as it was.
  g_sound_file_index->initialised = 1;
}

TEST_F(SoundFileIndexTest, AnImageShortOfItsBucketsLeavesTheIndexEmptyAndUnloaded) {
  // An index loaded beforehand shows that a refused image also drops what was there, instead of
  // leaving the old names in use.
  Load({Entry("before.bnk", 0)});
  ASSERT_EQ(g_sound_file_index->loaded, 1u);
  const std::vector<uint8_t> whole = tools::WriteSoundFileIndex({Entry("a.bnk", 0), Entry("b.bnk", 1)});
  SoundReportTablesInit();
  // The cuts fall before the first word, inside it, right after it, and at 47 bytes, off a word
  // boundary; the last two lose the final word whole or in part.
  for (const size_t bytes : {size_t(0), size_t(3), size_t(4), size_t(4 + 43), whole.size() - 4, whole.size() - 1}) {
    // Set again for each cut, since a report leaves the slot at 1 and the next one would not show.
    g_sound_report_tables->slots[13] = 2;
    Load(whole, bytes);
    EXPECT_EQ(g_sound_file_index->loaded, 0u) << bytes << " bytes";
    EXPECT_EQ(Kind("a.bnk"), kSoundFileNoIndex) << bytes;
    EXPECT_EQ(Kind("before.bnk"), kSoundFileNoIndex) << "the earlier index is gone";
    EXPECT_EQ(Reports(13), 1u);
  }
  // Counts whose byte totals wrap, or that pass the image, are refused before any allocation.
  for (const uint32_t count : {0x05D1745Eu, 0x80000000u, 0xFFFFFFFFu, 2u}) {
    // Room for one count word, one 44-byte record and 255 more count words, which a first count of
    // 1 would fill exactly. A count of 2 takes 44 bytes more and leaves 244 words for the other
    // 255 buckets. 0x05D1745E times 44 is 2^32 + 40, which would pass as 40 bytes in 32-bit
    // arithmetic.
    std::vector<uint8_t> image(4 + 44 + 255 * 4, 0);
    image[0] = uint8_t(count >> 24), image[1] = uint8_t(count >> 16), image[2] = uint8_t(count >> 8);
    image[3] = uint8_t(count);
    const uint32_t heap = *g_sound_heap_bytes;
    Load(image, image.size());
    EXPECT_EQ(g_sound_file_index->loaded, 0u) << count;
    EXPECT_EQ(*g_sound_heap_bytes, heap) << "nothing allocated for " << count;
  }
  Load(whole, whole.size());
  EXPECT_EQ(g_sound_file_index->loaded, 1u) << "the whole image loads";
  EXPECT_EQ(Kind("b.bnk"), kSoundFileInSubdirectory);
}

TEST_F(SoundFileIndexTest, AFailedAllocationLeavesTheIndexUnloaded) {
  // Bucket 200 holds two records and bucket 3 one, so the filter hits the request for bucket 200
  // alone. What bucket 3 was given must still be returned, or the heap check in TearDown fails.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == 2 * kSoundRecordBytes; });
  std::vector<tools::SoundFileIndexEntryDesc> entries = {{3, "x", 0}, {200, "y", 0}, {200, "z", 0}};
  Load(entries);
  // The filter comes off before the second load, so that the cleared flag is what stops it.
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(g_sound_file_index->loaded, 0u);
  EXPECT_EQ(Path("x"), "x") << "bare names without an index";
  g_sound_file_index->initialised = 0;
  Load(entries);
  EXPECT_EQ(g_sound_file_index->loaded, 0u) << "an index that is not initialised is not loaded";
  g_sound_file_index->initialised = 1;
}

TEST_F(SoundFileIndexTest, EachKindIsSearchedInItsOrder) {
  game_.Write("sound/plain.bnk", {1});
  game_.Write("sound/de/local.bnk", {1});
  game_.Write("sound/de/both.bnk", {1});
  game_.Write("sound/both.bnk", {1});
  game_.Write("extra/found.bnk", {1});
  game_.Write("extra/de/deep.bnk", {1});
  EXPECT_EQ(Path("plain.bnk"), "plain.bnk") << "no index: the bare name, though the file exists";
  // Neither flagged.bnk nor listed.bnk is written to disk, so the paths they get below come from
  // the index and not from a file being found.
  Load({Entry("flagged.bnk", 1), Entry("listed.bnk", 0), Entry("found.bnk", 0)});
  Subdirectory("de");
  struct Case {
    std::string name, path;
  };
  // With no slot set, a listed name gets the data directory without a file check, while an
  // unlisted one must exist there or in the subdirectory, or it stays bare.
  const Case before_slots[] = {
      {"flagged.bnk", "game:\\sound\\de\\flagged.bnk"},  // unchecked in the data directory
      {"listed.bnk", "game:\\sound\\listed.bnk"},
      {"plain.bnk", "game:\\sound\\plain.bnk"},
      {"local.bnk", "game:\\sound\\de\\local.bnk"},
      {"both.bnk", "game:\\sound\\both.bnk"},  // the data directory before its subdirectory
      {"nowhere.bnk", "nowhere.bnk"},
  };
  for (const Case& c : before_slots) EXPECT_EQ(Path(c.name), c.path) << c.name;
  // The directory's text goes straight into the first slot. It ends in a separator because the
  // name is appended as it stands.
  orvix::test::WriteGuestName(memory(), g_sound_search_directories.address(), "game:\\extra\\");
  const Case with_slot[] = {
      {"found.bnk", "game:\\extra\\found.bnk"},  // listed, found in the slot
      {"listed.bnk", "game:\\sound\\listed.bnk"},
      {"deep.bnk", "game:\\extra\\de\\deep.bnk"},  // unlisted: the slot's subdirectory
      {"plain.bnk", "game:\\sound\\plain.bnk"},
  };
  for (const Case& c : with_slot) EXPECT_EQ(Path(c.name), c.path) << c.name;
  SoundHeapFree(g_sound_data_subdirectory->text);
  *g_sound_data_subdirectory = SoundString{0, 0};
  EXPECT_EQ(Path("local.bnk"), "local.bnk") << "no subdirectory: not found";
}

TEST_F(SoundFileIndexTest, APathOf255CharactersFitsAndOneMoreDoesNot) {
  const uint32_t out = orvix::console::GuestMalloc(kSoundPathBytes);
  const uint32_t directory = Text("game:\\sound\\");
  // The directory is 12 characters, so 243 more make 255, and the terminator fills the 256th byte.
  const std::string name(255 - 12, 'n');
  EXPECT_EQ(SoundComposePath(directory, Text(name), out, 256, 0), 1u);
  EXPECT_EQ(std::string(&At<char>(out)).size(), 255u);
  EXPECT_EQ(SoundComposePath(directory, Text(name + "n"), out, 256, 0), 0u);
  Subdirectory("de");
  // The subdirectory and its separator add 3 characters, so the name drops to 240: 12 + 3 + 240 is
  // 255 again. Dropping just 2 leaves it one too long.
  EXPECT_EQ(SoundComposePath(directory, Text(name.substr(3)), out, 256, 1), 1u);
  EXPECT_EQ(std::string(&At<char>(out)), "game:\\sound\\de\\" + name.substr(3));
  EXPECT_EQ(SoundComposePath(directory, Text(name.substr(2)), out, 256, 1), 0u);
  EXPECT_EQ(SoundComposePath(0, Text("a"), out, 256, 0), 0u);
  EXPECT_EQ(SoundComposePath(directory, 0, out, 256, 0), 0u);
  EXPECT_EQ(SoundComposePath(directory, Text("a"), 0, 256, 0), 0u);
  // A buffer smaller than the directory is not written past its end.
  const uint32_t small = orvix::console::GuestMalloc(16);
  std::memset(&At<uint8_t>(small), 0x55, 16);
  EXPECT_EQ(SoundComposePath(directory, Text("long name.bnk"), small, 8, 0), 0u);
  EXPECT_EQ(At<uint8_t>(small + 8), 0x55);
  // The bare name is cut to the buffer.
  const uint32_t tiny = orvix::console::GuestMalloc(8);
  std::memset(&At<uint8_t>(tiny), 0x55, 8);
  SoundBuildFilePath(Text("a long bare name"), tiny, 6);
  // Four characters are kept from a size of 6, so text and terminator take 5 bytes.
  EXPECT_EQ(std::string(&At<char>(tiny)), "a lo");
  EXPECT_EQ(At<uint8_t>(tiny + 6), 0x55);
}

TEST_F(SoundFileIndexTest, TheDataHeaderCheckRefusesWhatDoesNotFitTheEngine) {
  const uint32_t version = orvix::console::GuestMalloc(12);
  SoundVersionGet(version, version + 4, version + 8);
  // The first version word forms the high half and the second the low half, so 3 and 5 would give
  // 0x00030005; the third word takes no part.
  const uint32_t engine = (At<be<uint32_t>>(version) << 16) + At<be<uint32_t>>(version + 4);
  struct Case {
    const char* what;
    uint32_t version, format, needs_subdirectory;
    const char* subdirectory;
    uint32_t accepted;
  };
  // Each refused row differs from the first in a single field. The empty subdirectory has a stored
  // length of 1 and still counts as not set, and the 5 in the last row shows that any non-zero
  // flag asks for one.
  const Case cases[] = {
      {"matching", engine, 32, 0, "", 1},
      {"format 31", engine, 31, 0, "", 0},
      {"another version", engine + 1, 32, 0, "", 0},
      {"no subdirectory asked for", engine, 32, 1, "", 0},
      {"a subdirectory set", engine, 32, 5, "de", 1},
  };
  const uint32_t header = orvix::console::GuestMalloc(sizeof(SoundDataHeader));
  for (const Case& c : cases) {
    std::memset(&At<uint8_t>(header), 0, sizeof(SoundDataHeader));
    SoundDataHeader& h = At<SoundDataHeader>(header);
    h.version = c.version;
    h.word4 = c.format;
    h.localised = c.needs_subdirectory;
    Subdirectory(c.subdirectory);
    EXPECT_EQ(SoundDataHeaderCheck(header), c.accepted) << c.what;
  }
}

TEST_F(SoundFileIndexTest, TheDataFileFillsTheIndexFromItsImage) {
  tools::SoundDataDesc d;
  d.file_index = tools::WriteSoundFileIndex({Entry("amb.bnk", 1), Entry("fx.bnk", 0)});
  game_.Write("sound/game.sd4", tools::WriteSoundDataFile(d));
  // The bare name is completed with the sound directory from SetUp and the .sd4 extension.
  ASSERT_EQ(SoundDataFileLoad(Text("game")), 1u);
  EXPECT_EQ(Kind("AMB.bnk"), kSoundFileInSubdirectory);
  EXPECT_EQ(Kind("fx.bnk"), kSoundFileListed);
  SoundEngineDataShutdown();
  EXPECT_EQ(g_sound_file_index->loaded, 0u);
}

}  // namespace
}  // namespace tarn::sound
