// Runtime definitions of the container (type 2) and defaults (type 5) sound objects: the default
// sentinel, entry words resolved inside the data block only, the float property as the type
// dispatch answers it, and the entry-set collection of containers.
#include "game/sound/manager/sound_node_types_2_5.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/sound/manager/sound_array_ops.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_play_records.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_description.h"
#include "tests/game/sound/sound_playback_fixture.h"

namespace tarn::sound::test {
namespace {

class SoundNodeTypes25Test : public SoundPlaybackTest {
 protected:
  void TearDown() override {
    SoundNodeArraySet(0, 0, 0, 0);
    SoundPlaybackTest::TearDown();
  }
  uint32_t Zeroed(uint32_t bytes) {
    const uint32_t b = Alloc(bytes);
    for (uint32_t k = 0; k < bytes; ++k) GuestRef<uint8_t>(b + k) = 0;
    return b;
  }
  // A multi-track object whose streams have these channel counts.
  uint32_t Streams(std::vector<uint32_t> channels) {
    const uint32_t d = Zeroed(sizeof(SoundDescription));
    const uint32_t entries = Zeroed(uint32_t(channels.size() * sizeof(SoundTrackEntry)));
    SoundDescription& r = GuestRef<SoundDescription>(d);
    r.type = kSoundDescTypeMultiTrack;
    r.track_count = uint16_t(channels.size());
    r.entry_count = uint32_t(channels.size());
    r.entries = entries;
    for (uint32_t i = 0; i < channels.size(); ++i) {
      GuestRef<SoundTrackEntry>(entries + i * uint32_t(sizeof(SoundTrackEntry))).channels = channels[i];
    }
    return d;
  }
  uint32_t Plain() {
    const uint32_t d = Zeroed(sizeof(SoundDescription));
    GuestRef<SoundDescription>(d).type = kSoundDescTypeSilence;
    return d;
  }
  uint32_t Container(std::vector<uint32_t> entries) {
    const uint32_t d = Zeroed(sizeof(SoundMgrType2Def));
    const uint32_t table = Zeroed(uint32_t(4 * entries.size() + 4));
    for (uint32_t i = 0; i < entries.size(); ++i) GuestRef<be<uint32_t>>(table + 4 * i) = entries[i];
    SoundMgrType2Def& r = GuestRef<SoundMgrType2Def>(d);
    r.type = kSoundMgrTypeContainer;
    r.table = table;
    r.count = uint32_t(entries.size());
    return d;
  }
  uint32_t Set(std::vector<uint32_t> words) {
    const uint32_t set = Zeroed(sizeof(SoundArrayRecord));
    const uint32_t array = set + uint32_t(offsetof(SoundArrayRecord, array));
    for (const uint32_t w : words) {
      SoundDynArray& a = GuestRef<SoundDynArray>(array);
      const uint32_t n = a.count;
      EXPECT_TRUE(SoundArrayMakeGap4(array, n + 1, n, 1));
      GuestRef<be<uint32_t>>(a.data + 4 * n) = w;
      a.count = n + 1;
    }
    sets_.push_back(set);
    return set;
  }
  std::vector<uint32_t> Words(uint32_t set) {
    const SoundDynArray& a = GuestRef<SoundArrayRecord>(set).array;
    std::vector<uint32_t> w;
    for (uint32_t i = 0; i < a.count; ++i) w.push_back(GuestRef<be<uint32_t>>(a.data + 4 * i));
    return w;
  }
  void ReleaseSets() {
    for (const uint32_t s : sets_) SoundArrayRelease(s + uint32_t(offsetof(SoundArrayRecord, array)));
    sets_.clear();
  }
  std::vector<uint32_t> sets_;
};

TEST_F(SoundNodeTypes25Test, TheSentinelTakesBothValuesFromTheDefaults) {
  struct Case {
    uint32_t stored_a, byte_a, stored_b, byte_b;
    uint32_t value_a, out_byte_a, value_b, out_byte_b;
  } const cases[] = {
      {kSoundMgrDefaultSentinel, 7, kSoundMgrDefaultSentinel, 9, SoundMgrDefaultWordA(), SoundMgrDefaultByteA() & 0xFF,
       SoundMgrDefaultWordB(), SoundMgrDefaultByteB() & 0xFF},
      {5, 7, kSoundMgrDefaultSentinel, 0x1FF, 5, 7, SoundMgrDefaultWordB(), SoundMgrDefaultByteB() & 0xFF},
      {kSoundMgrDefaultSentinel, 7, 0xFFFF0001, 0x1FF, SoundMgrDefaultWordA(), SoundMgrDefaultByteA() & 0xFF,
       0xFFFF0001, 0xFF},
  };
  for (const Case& c : cases) {
    const uint32_t stored = Zeroed(sizeof(SoundMgrStoredType5));
    SoundMgrStoredType5& s = GuestRef<SoundMgrStoredType5>(stored);
    s.id = 0x1234;
    s.type = kSoundMgrTypeDefaults;
    s.word20 = 20;
    s.word24 = 24;
    s.half28 = 0xABCD0028;
    s.half32 = 0xABCD0032;
    s.value = 1.5f;
    s.value40 = 2.5f;
    s.value_a = c.stored_a;
    s.byte_a = c.byte_a;
    s.value_b = c.stored_b;
    s.byte_b = c.byte_b;
    s.word68 = 68;
    s.word72 = 72;
    s.byte76 = 0x176;
    const uint32_t runtime = Zeroed(sizeof(SoundMgrType5Def));
    GuestRef<SoundMgrType5Def>(runtime).word32 = 0xCAFE;
    ASSERT_EQ(SoundMgrInstantiateByType(stored, runtime, SoundBlob{stored, sizeof(SoundMgrStoredType5)}), 1u);
    const SoundMgrType5Def& d = GuestRef<SoundMgrType5Def>(runtime);
    EXPECT_EQ(d.value_a, c.value_a) << c.stored_a;
    EXPECT_EQ(d.byte_a, c.out_byte_a) << c.stored_a;
    EXPECT_EQ(d.value_b, c.value_b) << c.stored_b;
    EXPECT_EQ(d.byte_b, c.out_byte_b) << c.stored_b;
    EXPECT_EQ(d.id, 0x1234u);
    EXPECT_EQ(d.type, kSoundMgrTypeDefaults);
    EXPECT_EQ(d.word8, 20u);
    EXPECT_EQ(d.word12, 1u);
    EXPECT_EQ(d.word16, 24u);
    EXPECT_EQ(d.half20, 0x28u);
    EXPECT_EQ(d.half22, 0x32u);
    EXPECT_EQ(d.word24, 68u);
    EXPECT_EQ(d.byte28, 0x76u);
    EXPECT_EQ(d.word32, 0xCAFEu);
    EXPECT_EQ(d.word44, 72u);
    EXPECT_EQ(float(d.value40), 2.5f);
    EXPECT_EQ(SoundNodeTypeDispatchB(runtime), 1.5f);
  }
}

TEST_F(SoundNodeTypes25Test, ContainerEntriesResolveOnlyInsideTheBlock) {
  constexpr uint32_t kNodes = 4;
  const uint32_t nodes = Zeroed(kNodes * uint32_t(sizeof(SoundBankNode)));
  SoundNodeArraySet(0, 0, nodes, kNodes);
  // The block: the stored record, then its entry table of node ids.
  const uint32_t block = Zeroed(sizeof(SoundMgrStoredType2) + 12);
  const uint32_t table_offset = sizeof(SoundMgrStoredType2);
  SoundMgrStoredType2& s = GuestRef<SoundMgrStoredType2>(block);
  s.id = 0x77;
  s.type = kSoundMgrTypeContainer;
  s.word20 = 20;
  for (uint32_t i = 0; i < 5; ++i) s.words24[i] = 24 + 4 * i;
  s.value = 0.25f;
  s.value52 = 0.5f;
  struct Case {
    const char* what;
    uint32_t offset, count, answer;
  } const cases[] = {
      {"whole table", table_offset, 3, 1},
      {"no entries", table_offset, 0, 1},
      {"one word past the end", table_offset, 4, 0},
      {"offset past the end", 0x1000, 1, 0},
      {"a count whose bytes wrap", table_offset, 0x40000001, 0},
  };
  for (const Case& c : cases) {
    const uint32_t ids[3] = {2, 0, 3};
    for (uint32_t i = 0; i < 3; ++i) GuestRef<be<uint32_t>>(block + table_offset + 4 * i) = ids[i];
    s.table = c.offset;
    s.count = c.count;
    const uint32_t runtime = Zeroed(sizeof(SoundMgrType2Def));
    GuestRef<SoundMgrType2Def>(runtime).word12 = 0xBEEF;
    EXPECT_EQ(SoundMgrInstantiateByType(block, runtime, SoundBlob{block, table_offset + 12}), c.answer) << c.what;
    const SoundMgrType2Def& d = GuestRef<SoundMgrType2Def>(runtime);
    EXPECT_EQ(d.word12, 0xBEEFu) << c.what;
    EXPECT_EQ(d.count, c.count) << c.what;
    EXPECT_EQ(d.instance_count, c.count) << c.what;
    EXPECT_EQ(d.word8, 20u) << c.what;
    EXPECT_EQ(d.words16[4], 40u) << c.what;
    EXPECT_EQ(float(d.value44), 0.5f) << c.what;
    EXPECT_EQ(SoundNodeTypeDispatchB(runtime), 0.25f) << c.what;
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t word = GuestRef<be<uint32_t>>(block + table_offset + 4 * i);
      const bool resolved = c.answer == 1 && i < c.count;
      EXPECT_EQ(word, resolved ? nodes + ids[i] * uint32_t(sizeof(SoundBankNode)) : ids[i]) << c.what << " " << i;
    }
    EXPECT_EQ(d.table, c.answer == 1 ? block + table_offset : 0u) << c.what;
  }
}

TEST_F(SoundNodeTypes25Test, EveryEntryOfAContainerMustLeaveTheSameSet) {
  const uint32_t stereo = Streams({2, 2});
  const uint32_t mixed = Streams({2, 1});
  const uint32_t nested = Container({stereo, Plain()});
  const uint32_t cycle = Container({0});
  GuestRef<be<uint32_t>>(GuestRef<SoundMgrType2Def>(cycle).table) = cycle;
  const uint32_t no_table = Container({stereo});
  GuestRef<SoundMgrType2Def>(no_table).table = 0;
  struct Case {
    const char* what;
    uint32_t container;
    uint32_t answer;
    std::vector<uint32_t> out;
  } const cases[] = {
      {"streams, then an entry that adds nothing", Container({stereo, Plain()}), 1, {2, 2}},
      {"a second entry that adds words", Container({stereo, stereo}), 0, {2, 2}},
      {"a first entry without words", Container({Plain(), Plain()}), 1, {}},
      {"a nested container", Container({nested, Plain()}), 1, {2, 2}},
      {"different streams", Container({mixed, stereo}), 0, {2, 1}},
      {"an entry naming no object", Container({stereo, 0}), 0, {2, 2}},
      {"no entries", Container({}), 1, {9}},
      {"no entry table", no_table, 0, {9}},
      {"a container that holds itself", cycle, 0, {9}},
  };
  for (const Case& c : cases) {
    const uint32_t out = Set({9});
    EXPECT_EQ(SoundMgrNodeEnumerate(c.container, out), c.answer) << c.what;
    EXPECT_EQ(Words(out), c.out) << c.what;
  }
  ReleaseSets();
}

}  // namespace
}  // namespace tarn::sound::test
