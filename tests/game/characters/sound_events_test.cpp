// Sound event records written by the tool, loaded through the kind that the sound manager's
// creation registers, and played into the sound manager's channels and voices: once-only records,
// the bound and the acquired target, the type bits the target needs, the gain threshold between a
// channel and voices only, and the entries a record cannot reach.
#include "game/characters/sound_events.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/characters/entry_block.h"
#include "game/characters/sound_set.h"
#include "game/core/heap.h"
#include "game/objects/creation/game_object_load.h"
#include "game/objects/game_object.h"
#include "game/objects/sound_records.h"
#include "tests/game/characters/loaded_records_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::characters {

namespace {
// The loader below is a free function with a fixed signature and cannot see the fixture, so the
// object is handed over here. OpenEvents sets it anew, and it must be set before the first Load.
uint32_t g_test_target = 0;
}  // namespace

// The object that the records' target id names: built by the test.
uint32_t TestSoundTargetLoad(uint32_t element, uint32_t) {
  // The entry is fetched before the object is given, so an element whose entry cannot be fetched
  // yields 0 and not a target that seems valid. Every successful call gives the same object.
  return EntryBlockFetch(element, "TestSoundTargetLoad") ? g_test_target : 0;
}
// Makes the function available by address, which is the form in which the tests register it as a
// loader.
TARN_GUEST_FUNCTION(TestSoundTargetLoad);

namespace {

using objects::ObjectTypeBits;
using SoundRequest = test::SoundEngineHarness::Request;
using SoundRequestKind = test::SoundEngineHarness::RequestKind;

// A record's target id must name an entry of this kind to be acquired.
constexpr uint16_t kTargetKind = objects::kGameObjectLoadKind;
constexpr uint32_t kTargetId = 0x300;
// An entry of another kind whose loader gives the same object: a target only by its kind.
constexpr uint16_t kOtherKind = 0x7A02;
constexpr uint32_t kOtherTargetId = 0x301;
constexpr uint32_t kSoundId = 0x5001;
constexpr uint32_t kItemId = 0x6001;
// A target must have both bits; the target test drops one at a time.
constexpr uint32_t kSoundSetBits = ObjectTypeBits::kSoundRecord | ObjectTypeBits::kExtension;

// Writes the event records into an archive, opens it and builds the object they play on. A test
// calls OpenEvents first, then Load for a record, then SoundEventPlay, and reads the outcome from
// the manager through Requests.
class SoundEventsTest : public test::LoadedRecordsTest {
 protected:
  // The events by id; every object made by NewSoundObject shares one sound set of two entries:
  // entry 0 plays the sound kSoundId names with one item and a level-set request, entry 1 has no sound.
  void OpenEvents(const std::vector<std::pair<uint32_t, tools::SoundEventDesc>>& events) {
    tools::DataArchiveWriter w;
    // The bytes only give the loader something to fetch; the object itself comes from the global.
    w.Add(kTargetId, kTargetKind, {}, tools::Bytes("target"));
    w.Add(kOtherTargetId, kOtherKind, {}, tools::Bytes("other"));
    for (const auto& [id, d] : events) Add(w, id, tools::kSoundEventTypeCode, tools::WriteSoundEvent(d));
    OpenWith(w);
    // Both kinds share one loader, so the kind is the only thing that can make one id a target and
    // the other not.
    RegisterLoader(kTargetKind, TARN_GUEST_ADDRESS(TestSoundTargetLoad));
    RegisterLoader(kOtherKind, TARN_GUEST_ADDRESS(TestSoundTargetLoad));
    sound_ = sound_engine_.Descriptor(kSoundId);
    item_ = sound_engine_.Descriptor(kItemId);
    request_ = core::NewLockedZeroed(sizeof(objects::SoundLevelSet));
    At<objects::SoundLevelSet>(request_).layer = 1;
    const uint32_t near = core::NewLockedZeroed(sizeof(SoundSetEntry));
    SoundSetEntry& e = At<SoundSetEntry>(near);
    e.sound = sound_;
    e.a = 1;
    e.b = 2;
    e.item_count = 9;  // more than the four slots: the slots bound it
    e.items[0] = item_;
    e.item_gains[0] = 0.25f;
    e.request = request_;
    // The values differ from one another so that a mix-up of slots would show: 1.5 comes back as
    // the hold time, 0.75 as the release fade, and the 3 as the release mode.
    e.request_a = 0;
    e.request_b = 3;
    e.request_values[0] = 1.5f;
    e.request_values[1] = 0.5f;
    e.request_values[2] = 0.75f;
    // Left zeroed, so its sound is 0 and a record pointing at index 1 finds nothing to play.
    const uint32_t silent = core::NewLockedZeroed(sizeof(SoundSetEntry));
    const uint32_t table = core::NewLockedZeroed(8);
    At<be<uint32_t>>(table) = near;
    At<be<uint32_t>>(table + 4) = silent;
    set_ = core::NewLockedZeroed(sizeof(SoundSet));
    At<SoundSet>(set_).entries = table;
    At<SoundSet>(set_).entry_count = 2;
    // Made last, because NewSoundObject stores the address of the set in the object's link and the
    // set must exist by then.
    g_test_target = NewSoundObject(kSoundSetBits);
  }
  // The type is stored as given and the extension is attached whatever the bits say, so a test can
  // remove a bit and know that the bit alone stops the sound.
  uint32_t NewSoundObject(uint32_t type) {
    const uint32_t object = core::NewLockedZeroed(sizeof(objects::GameObject));
    const uint32_t ext = core::NewLockedZeroed(sizeof(objects::ObjectExtension));
    const uint32_t link = core::NewLockedZeroed(sizeof(SoundDefinitionLink));
    At<objects::GameObject>(object).type = type;
    At<objects::GameObject>(object).ext = ext;
    At<objects::ObjectExtension>(ext).sound_emitter = link;
    At<SoundDefinitionLink>(link).next = set_;
    return object;
  }
  SoundEventRecord& R(uint32_t record) { return At<SoundEventRecord>(record); }
  std::vector<SoundRequest> Requests() {
    // No starting counts are passed, so the list grows over a test: two plays of two requests each
    // give four, until Forget clears them.
    return test::SoundEngineHarness::Requests(Manager());
  }

  uint32_t sound_ = 0, item_ = 0;
  uint32_t request_ = 0;
  uint32_t set_ = 0;
};

TEST_F(SoundEventsTest, RecordsReadTheirFieldsAndDefaults) {
  // The second record is the same but for its kind. Its description still asks for bind = 1, yet
  // it loads with bind 0, because the byte is stored only with kind 3.
  tools::SoundEventDesc bound{.once = 1, .kind = 3, .byte10 = 7, .target_id = kTargetId, .entry_index = 1,
                              .gain_offset = 0.5f, .bind = 1};
  tools::SoundEventDesc other_kind = bound;
  other_kind.kind = 5;  // no bind byte follows
  OpenEvents({{0x100, bound}, {0x101, other_kind}});
  ASSERT_NE(core::ResourceLoadHandlerFind(registry(), kSoundEventKind), 0u);
  const uint32_t a = Load(0x100), b = Load(0x101);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(R(a).once, 1u);
  EXPECT_EQ(R(a).kind, 3u);
  EXPECT_EQ(R(a).byte10, 7u);
  EXPECT_EQ(R(a).target, g_test_target);
  EXPECT_EQ(R(a).entry_index, 1u);
  EXPECT_EQ(float(R(a).gain_offset), 0.5f);
  EXPECT_EQ(R(a).bind, 1u);
  // The count and the channel have no field in the description; the loader must start them at zero
  // and at the no-channel mark.
  EXPECT_EQ(R(a).play_count, 0u);
  EXPECT_EQ(R(a).channel, kSoundEventNoChannel);
  EXPECT_EQ(R(b).kind, 3u) << "every other kind becomes 3";
  EXPECT_EQ(R(b).bind, 0u);
}

TEST_F(SoundEventsTest, AOnceOnlyRecordPlaysOnItsFirstCallAndKeepsCounting) {
  OpenEvents({{0x100, {.once = 1, .target_id = kTargetId}}});
  const uint32_t record = Load(0x100);
  ASSERT_NE(record, 0u);
  // No object is passed. The record is not bound, so it plays on the target acquired when it was
  // loaded.
  SoundEventPlay(record, 0);
  const std::vector<SoundRequest> first = Requests();
  ASSERT_EQ(first.size(), 2u) << "a channel for the sound and a voice for the item";
  // One call before and three here make a count of 4, while the requests stay at the first two.
  for (int i = 0; i < 3; ++i) SoundEventPlay(record, 0);
  EXPECT_EQ(R(record).play_count, 4u);
  EXPECT_EQ(Requests().size(), first.size()) << "later calls play nothing";
}

TEST_F(SoundEventsTest, AGainAtTheThresholdOpensAChannelAndAboveItPlaysVoicesOnly) {
  // One record sits exactly on the threshold and the other above it, which fixes that the
  // threshold itself still belongs to the channel side.
  OpenEvents({{0x100, {.target_id = kTargetId, .gain_offset = kSoundEventVoiceThreshold}},
              {0x101, {.target_id = kTargetId, .gain_offset = 0.5f}}});
  const uint32_t at = Load(0x100), above = Load(0x101);
  SoundEventPlay(at, 0);
  std::vector<SoundRequest> r = Requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].kind, SoundRequestKind::kChannel);
  EXPECT_EQ(r[0].subject, sound_);
  EXPECT_EQ(r[0].object, g_test_target);
  EXPECT_EQ(r[0].a, 1u);
  EXPECT_EQ(r[0].b, 2u);
  EXPECT_TRUE(sound_engine_.Playing(r[0].handle)) << "an engine instance";
  EXPECT_EQ(R(at).channel, r[0].handle) << "the record keeps its channel";
  // The channel is looked up by object and sound together, so this confirms that it was opened for
  // the target.
  EXPECT_EQ(sound::SoundChannelActive(*sound::g_sound_manager, g_test_target, sound_), 1u);
  EXPECT_EQ(r[1].kind, SoundRequestKind::kVoice);
  EXPECT_EQ(r[1].subject, item_);
  EXPECT_EQ(float(r[1].gain), 0.25f) << "the item's own gain";

  // The list still holds the first record's two requests, so this play is read from index 2. Its
  // item gets 0.25 + 0.5 = 0.75, where the channel path left the item at 0.25.
  SoundEventPlay(above, 0);
  r = Requests();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[2].kind, SoundRequestKind::kVoice);
  EXPECT_EQ(r[2].subject, sound_);
  EXPECT_EQ(float(r[2].gain), 0.5f);
  EXPECT_EQ(r[3].subject, item_);
  EXPECT_EQ(float(r[3].gain), 0.75f) << "the item's gain plus the offset";
  EXPECT_EQ(R(above).channel, kSoundEventNoChannel);

  // The entry's request reached the level set: its hold time and release fade are the entry's
  // first and third values.
  const objects::SoundLevelSet& q = At<objects::SoundLevelSet>(request_);
  EXPECT_EQ(float(q.hold_time), 1.5f);
  EXPECT_EQ(float(q.release_fade), 0.75f);
  EXPECT_EQ(q.release_mode, 3u);
}

TEST_F(SoundEventsTest, TheTargetIsTheBoundObjectOrTheAcquiredOneAndNeedsBothTypeBits) {
  // The bound record's id 0x999 names no entry at all, since it takes its object from the call.
  // Index 2 equals the entry count and is the first one past the set.
  OpenEvents({{0x100, {.target_id = 0x999, .bind = 1}}, {0x101, {.target_id = kTargetId}},
              {0x102, {.target_id = kTargetId, .entry_index = 1}}, {0x103, {.target_id = kTargetId, .entry_index = 2}},
              {0x104, {.target_id = kOtherTargetId}}});
  orvix::test::LogCapture log;
  const uint32_t bound = Load(0x100), acquired = Load(0x101), silent = Load(0x102), past = Load(0x103);
  const uint32_t other = Load(0x104);
  EXPECT_EQ(R(other).target, 0u) << "an entry of another kind is no target";
  // One line for all five loads, though two of them have an id that leads to no target: the entry
  // of another kind and the bound record's 0x999.
  EXPECT_EQ(log.Count("not acquired"), 1u);
  struct Case {
    const char* name;
    uint32_t record;
    uint32_t type;  // of the object fired for
    uint32_t object_wanted;  // 0: nothing plays
  };
  // A different object from the acquired target, so the object in a request tells which of the two
  // was used.
  const uint32_t fired = NewSoundObject(kSoundSetBits);
  // The acquired target has both bits, so the silent and past records fail through their entry
  // index alone. The unbound record plays though the fired object has type 0, so that object's
  // bits do not matter to it.
  const Case cases[] = {
      {"bound: plays on the object fired for", bound, kSoundSetBits, fired},
      {"bound to an object with only the sound bit", bound, ObjectTypeBits::kSoundRecord, 0},
      {"bound to an object with only the extension bit", bound, ObjectTypeBits::kExtension, 0},
      {"not bound: plays on the acquired target", acquired, 0, g_test_target},
      {"an entry without a sound", silent, kSoundSetBits, 0},
      {"an entry index past the set", past, kSoundSetBits, 0},
      {"not bound, its id naming an entry of another kind", other, 0, 0},
  };
  for (const Case& c : cases) {
    // Earlier requests are dropped so that an empty list, or the first request, speaks for this
    // case only.
    test::SoundEngineHarness::Forget(Manager());
    At<objects::GameObject>(fired).type = c.type;
    SoundEventPlay(c.record, fired);
    const std::vector<SoundRequest> r = Requests();
    if (c.object_wanted == 0) {
      EXPECT_TRUE(r.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(r.empty()) << c.name;
    EXPECT_EQ(r[0].object, c.object_wanted) << c.name;
  }
  EXPECT_EQ(R(bound).target, fired) << "a bound record keeps the object it last played for";
}

}  // namespace
}  // namespace tarn::characters
