// Sound mix presets and 64-word tables written by the tool and loaded through their kinds: what a
// preset takes over from the sound manager and what the data overwrites, flags 0, the third
// section read from entry 1, counts and names past their room, and the word table's fill.
#include "game/characters/sound_mix_presets.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/guest_function.h"
#include "tests/game/characters/loaded_records_fixture.h"

namespace tarn::characters {
namespace {

using Flags = SoundMixPresetFlags;

// Loads presets from an archive while the sound manager holds recognisable values, so each field
// of a loaded preset tells whether it came from the manager or from the data. OpenPresets writes
// and opens the archive, then fills the manager's mix settings and its override record; a test
// calls Load only after that, since loading first takes over the manager's values and then applies
// the stored ones. Some planted values are ones a preset must not take. The word table test shares
// the base fixture but opens its own archive and registers its own loader.
class SoundMixPresetsTest : public test::LoadedRecordsTest {
 protected:
  void OpenPresets(const std::vector<std::pair<uint32_t, tools::SoundMixPresetDesc>>& presets) {
    tools::DataArchiveWriter w;
    for (const auto& [id, d] : presets) Add(w, id, tools::kSoundMixPresetTypeCode, tools::WriteSoundMixPreset(d));
    OpenWith(w);
    sound::SoundMixSettings& mix = Manager().mix;
    // Non-zero counts, so a preset loaded with counts of 0 shows that counts come from the data
    // and not from the manager.
    mix.first_count = 2;
    mix.second_count = 3;
    mix.third_count = 4;
    mix.first[1].value1 = 11;
    mix.first[1].level = 0.5f;
    // A decoy: it would surface in the preset if first entries took over names.
    std::strcpy(mix.first[1].name, "not copied");
    mix.second[2].value2 = 22;
    mix.second[2].byte3 = 3;
    std::strcpy(mix.second[2].name, "music");
    mix.second[2].words[31] = 0x31;
    mix.second[2].byte5 = 5;
    mix.second[2].byte6 = 6;
    std::strcpy(mix.third[0].name, "bus zero");
    std::strcpy(mix.third[1].name, "not copied either");
    mix.third[1].byte9 = 9;
    std::strcpy(mix.names[0], "manager first");
    std::strcpy(mix.names[1], "manager second");
    override_ = core::NewLockedZeroed(sizeof(sound::SoundOverrideRecord));
    // The four values are 1 to 4, so each listener slot can be recognised by its number.
    for (uint32_t i = 0; i < 4; ++i) At<sound::SoundOverrideRecord>(override_).values[i] = float(i + 1);
    // The manager needs both the record's address and the present mark; the preset's listener
    // values are expected to come from here.
    Manager().extra_block = override_;
    Manager().extra_present = 1;
  }
  SoundMixPreset& P(uint32_t preset) { return At<SoundMixPreset>(preset); }

  uint32_t override_ = 0;
};

TEST_F(SoundMixPresetsTest, APresetWithFlags0KeepsWhatItTookFromTheManager) {
  // A default description: no flags, no entries and no names, so nothing stored hides the
  // manager's values.
  OpenPresets({{0x100, {}}});
  ASSERT_NE(core::ResourceLoadHandlerFind(registry(), kSoundMixPresetKind), 0u);
  const uint32_t preset = Load(0x100);
  ASSERT_NE(preset, 0u);
  const SoundMixPreset& p = P(preset);
  EXPECT_EQ(p.flags, 0u) << "the stored flags replace the created ones";
  EXPECT_EQ(p.first_count, 0u);
  EXPECT_EQ(p.third_count, 0u);
  EXPECT_STREQ(p.first_name, "manager first");
  EXPECT_STREQ(p.second_name, "manager second");
  // Slot 3 holds 3 + 1 from the override record, as no listener flag let the data replace it.
  EXPECT_EQ(float(p.listener[3]), 4.0f);
  // The count is 0, yet the entry is filled: the takeover covers entries beyond the preset's own
  // count.
  EXPECT_EQ(p.first[1].value1, 11u);
  EXPECT_EQ(float(p.first[1].level), 0.5f);
  EXPECT_STREQ(p.first[1].name, "") << "first entries take no name from the manager";
  EXPECT_EQ(p.second[2].value2, 22u);
  EXPECT_STREQ(p.second[2].name, "music");
  EXPECT_EQ(p.second[2].words[31], 0x31u);
  EXPECT_EQ(p.second[2].byte5, 5u);
  EXPECT_EQ(p.second[2].byte6, 6u);
  EXPECT_STREQ(p.third[0].name, "bus zero");
  EXPECT_STREQ(p.third[1].name, "") << "third entries from 1 take their bytes only";
  EXPECT_EQ(p.third[1].byte9, 9u);
}

TEST_F(SoundMixPresetsTest, StoredValuesOverwriteTheManagersAndTheThirdSectionStartsAtEntry1) {
  tools::SoundMixPresetDesc all;
  // The flag for byte 5 is left out on purpose, while the entry below still stores 55 for it.
  all.flags = Flags::kListenerValues | Flags::kNames | Flags::kSecondByte6;
  all.first = {{"a", 0.25f, 7}};
  // In order: name, level, byte 3, value 2, byte 4, byte 5 and byte 6.
  all.second = {{"b", 2.0f, 3, 0x1234, 4, 55, 66}};
  all.third = {{"c", 7, 8, 9}};
  all.listener = {10.0f, 20.0f, 30.0f, 40.0f};
  all.first_name = "first";
  all.second_name = "second";
  tools::SoundMixPresetDesc one_third;
  // The count includes entry 0, which is never stored, so 1 means that no entry follows and the
  // names come next in the data.
  one_third.third_count = 1;
  one_third.flags = Flags::kNames;
  one_third.first_name = "x";
  one_third.second_name = "y";
  OpenPresets({{0x100, all}, {0x101, one_third}});
  const SoundMixPreset& p = P(Load(0x100));
  EXPECT_EQ(p.flags, all.flags);
  EXPECT_EQ(p.first_count, 1u);
  EXPECT_EQ(p.second_count, 1u);
  // One stored entry plus the unstored entry 0.
  EXPECT_EQ(p.third_count, 2u);
  EXPECT_STREQ(p.first[0].name, "a");
  EXPECT_EQ(float(p.first[0].level), 0.25f);
  EXPECT_EQ(p.first[0].value1, 7u);
  EXPECT_STREQ(p.second[0].name, "b");
  EXPECT_EQ(float(p.second[0].level), 2.0f);
  EXPECT_EQ(p.second[0].byte3, 3u);
  EXPECT_EQ(p.second[0].value2, 0x1234u);
  EXPECT_EQ(p.second[0].byte4, 4u);
  // The stored 55 is passed over, and the manager's entry 0 had no byte 5 set, which leaves 0.
  EXPECT_EQ(p.second[0].byte5, 0u) << "bit 2 clear: byte 5 kept as created";
  EXPECT_EQ(p.second[0].byte6, 66u);
  EXPECT_STREQ(p.third[0].name, "bus zero") << "entry 0 keeps its created values";
  EXPECT_STREQ(p.third[1].name, "c");
  EXPECT_EQ(p.third[1].byte9, 9u);
  EXPECT_EQ(float(p.listener[0]), 10.0f);
  EXPECT_EQ(float(p.listener[3]), 40.0f);
  EXPECT_STREQ(p.first_name, "first");
  EXPECT_STREQ(p.second_name, "second");

  const SoundMixPreset& q = P(Load(0x101));
  EXPECT_EQ(q.third_count, 1u);
  EXPECT_STREQ(q.third[1].name, "") << "a third count of 1 reads no entry";
  // A loader that took the count of 1 as one stored entry would consume part of the names, and
  // both would come out wrong.
  EXPECT_STREQ(q.first_name, "x") << "the names were read from their place";
  EXPECT_STREQ(q.second_name, "y");
}

TEST_F(SoundMixPresetsTest, CountsAndNamesPastTheirRoomAreClippedAndTheRestReadsInPlace) {
  tools::SoundMixPresetDesc big;
  big.flags = Flags::kNames;
  // Seven entries for five places; each carries its own index as a value, so a shifted read would
  // show.
  for (int i = 0; i < 7; ++i) big.first.push_back({"f" + std::to_string(i), 1.0f, uint32_t(i)});
  for (int i = 0; i < 42; ++i) big.second.push_back({"s" + std::to_string(i), 1.0f, 0, uint32_t(i), 0, 0, 0});
  // Indices 1 to 254 make 254 stored entries, which with entry 0 gives the count of 255 set below.
  for (int i = 1; i < 255; ++i) big.third.push_back({"t" + std::to_string(i), 0, 0, uint8_t(i)});
  big.third_count = 255;
  big.first_name = std::string(300, 'n');
  big.second_name = "end";
  OpenPresets({{0x100, big}});
  const SoundMixPreset& p = P(Load(0x100));
  EXPECT_EQ(p.first_count, 5u);
  EXPECT_EQ(p.second_count, 40u);
  // The 235 entries past the twentieth must still be read and dropped, like the two surplus ones
  // of each other section; otherwise the names would be read from the wrong place.
  EXPECT_EQ(p.third_count, 20u);
  EXPECT_EQ(p.first[4].value1, 4u);
  EXPECT_EQ(p.second[39].value2, 39u);
  EXPECT_EQ(p.third[19].byte9, 19u);
  // 127 characters and the terminator make a field of 128.
  EXPECT_EQ(std::string(p.first_name), std::string(127, 'n')) << "cut to its field";
  // The remaining 173 characters of the first name have to be skipped for this one to be found.
  EXPECT_STREQ(p.second_name, "end");
}

// A channel's bus index selects one of the five bus records: a configuration naming a sixth is
// refused whole, and the heap keeps nothing of it.
TEST_F(SoundMixPresetsTest, AChannelNamingABusPastTheFiveRefusesTheConfiguration) {
  // The last valid index, the first invalid one and the largest a byte can hold.
  const uint8_t buses[] = {4, 5, 255};
  std::vector<std::pair<uint32_t, tools::SoundMixPresetDesc>> presets;
  for (uint32_t k = 0; k < std::size(buses); ++k) {
    tools::SoundMixPresetDesc d;
    // A valid entry comes first, so the refusal happens after part of the section has already been
    // accepted.
    d.second.push_back({"ok", 1.0f, 0, 1, 0, 0, 0});
    d.second.push_back({"channel", 1.0f, buses[k], 2, 0, 0, 0});
    presets.push_back({0x100 + k, d});
  }
  OpenPresets(presets);
  for (uint32_t k = 0; k < std::size(buses); ++k) {
    SCOPED_TRACE(int(buses[k]));
    // Read anew for each preset, because the one that loads stays in memory and would upset a
    // single reading taken before the loop.
    const uint32_t before = UsedBytes();
    const uint32_t preset = Load(0x100 + k);
    if (buses[k] < sound::kSoundMixFirstCount) {
      ASSERT_NE(preset, 0u);
      EXPECT_EQ(P(preset).second[1].byte3, buses[k]);
    } else {
      EXPECT_EQ(preset, 0u);
      // A refusal must give back everything the load had allocated by then.
      EXPECT_EQ(UsedBytes(), before);
    }
  }
}

TEST_F(SoundMixPresetsTest, AWordTableHoldsTheStoredWords) {
  std::vector<uint32_t> words(64);
  // The four bytes of a word differ in nearly every entry, so a wrong byte order could not pass
  // unnoticed.
  for (uint32_t i = 0; i < 64; ++i) words[i] = 0x01020300 + i;
  // A stored word equal to the fill value must load like any other.
  words[5] = 0xFFFFFFFF;
  tools::DataArchiveWriter w;
  Add(w, 0x100, tools::kWordTableTypeCode, tools::WriteWordTable(words));
  Add(w, 0x101, tools::kWordTableTypeCode, tools::WriteWordTable({1, 2}));
  OpenWith(w);
  // Registered by hand before the first Load, as this test does not rely on the kind already
  // having a loader.
  RegisterLoader(kWordTable64Kind, TARN_GUEST_ADDRESS(WordTable64Load));
  const WordTable64& t = At<WordTable64>(Load(0x100));
  EXPECT_EQ(t.first_field, 1u) << "the reference the acquisition took";
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(t.words[i], words[i]) << i;
  const WordTable64& shorter = At<WordTable64>(Load(0x101));
  EXPECT_EQ(shorter.words[1], 2u);
  // Word 2 is the first one the two-word table does not supply.
  EXPECT_EQ(shorter.words[2], 0xFFFFFFFFu) << "words the data lacks keep the fill";
}

}  // namespace
}  // namespace tarn::characters
