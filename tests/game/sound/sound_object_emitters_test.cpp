// Object emitter entries through the guest convention: SoundRecordFree releases one entry of the
// object per call (its emitter stopped at once, the entry out of the list, the emitter byte
// cleared), only while group B's host interface is registered; SoundObjectParamsApply sends every
// entry of the object its description, level, curve and zones and then commits, ends uncommitted
// at a single zone it cannot find, and sends nothing unless all its conditions hold;
// SoundObjectLevelSet sends the first entry's level only.
#include "game/sound/sound_object_emitters.h"

#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/sound_levels.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "tests/game/sound/sound_front_end_fixture.h"

namespace tarn::sound::test {

// The ambient update entry asks the listener callback once per run: the commit count.
uint32_t g_commits = 0;
void SoundObjectEmittersCommitSeen(uint32_t) { ++g_commits; }
TARN_GUEST_FUNCTION(SoundObjectEmittersCommitSeen);

namespace {

using objects::StreamRecord264;

constexpr uint32_t kHandleA = 0x101, kHandleB = 0x102, kHandleC = 0x103;
constexpr int32_t kChannelObject = 0x7001;
constexpr uint32_t kCurveId = 0x4C, kZoneSoundId = 0x5002, kPlainSoundId = 0x5003;

class SoundObjectEmittersTest : public SoundFrontEndTest {
 protected:
  void SetUp() override {
    SoundFrontEndTest::SetUp();
    M().host_registered = 1;
    g_commits = 0;
    g_ambient_layer->listener_callbacks[0] = TARN_GUEST_ADDRESS(SoundObjectEmittersCommitSeen);
    object_ = Object(0.0f, 0.0f, 0.0f);
    other_ = Object(0.0f, 0.0f, 0.0f);
    component_ = Component(object_);
    Component(other_);
    params_ = New(sizeof(StreamRecord264));
    bus_word_ = New(4);
    SoundScaledStore(bus_word_, 0.25f);
    EngineObject(kChannelObject);
    SoundObjectSetLevel(kChannelObject, 0.5f);
    M().channel_entries[3].engine_channel = uint32_t(kChannelObject);
    M().channel_entries[3].bus.bus_object = bus_word_;
    StreamRecord264& p = P();
    p.f20 = 6.0f;
    p.f112 = 5.0f;
    p.f116 = 4.0f;
    p.f120 = 1.0f;
    p.f124 = 2.0f;
    p.word128 = 0x33;
    p.f132 = 0.125f;  // level term
    p.extra_item = Reference(kCurveId);
  }
  void TearDown() override {
    const SoundList& areas = At<SoundList>(AmbientAreaList());
    while (areas.head != 0) AmbientAreaDestroyEntry(At<SoundListNode>(areas.head).payload);
    *g_ambient_layer = AmbientLayerGlobals{};
    SoundFrontEndTest::TearDown();
  }
  // A live ambient area without outline, bed or one-shots: an emitter handle the stop reaches.
  uint32_t Area() {
    g_ambient_layer->initialised = 1;
    const uint32_t d = New(sizeof(AmbientAreaDesc));
    At<AmbientAreaDesc>(d).one_shot_sound = kAmbientNoVoice;
    const uint32_t area = AmbientAreaCreateEntry(d, 0x99);
    EXPECT_NE(area, kAmbientEntryFailed);
    return area;
  }
  StreamRecord264& P() { return At<StreamRecord264>(params_); }
  uint32_t Reference(uint32_t id) {
    const uint32_t r = New(12);
    At<be<uint32_t>>(r + 8) = id;
    return r;
  }
  void Free(uint32_t object) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundRecordFree), 0u, params_, object);
  }
  void Apply(uint32_t object, uint32_t start = 2, float start_value = 0.75f) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundObjectParamsApply), 0u, object, params_, 0u, start, start_value);
  }
  void LevelSet(uint32_t object, float value) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundObjectLevelSet), manager_, object, params_, 0u, 0u, 4u, value,
                              0.5f);
  }
  // The level sent: bus 0.25 plus the params' term plus channel 3's 0.5.
  static constexpr float kSent = (0.25f + 0.125f) + 0.5f;

  uint32_t object_ = 0, other_ = 0, component_ = 0, params_ = 0, bus_word_ = 0;
};

TEST_F(SoundObjectEmittersTest, ARecordFreeReleasesOneEntryOfTheObjectPerCall) {
  const uint32_t area_a = Area(), area_b = Area(), area_c = Area();
  const uint32_t a = Emitter(area_a, object_, 3, 0.0f);
  Emitter(area_c, other_, 3, 0.0f);
  const uint32_t b = Emitter(area_b, object_, 3, 0.0f);
  P().started = 1;
  Free(object_);
  EXPECT_EQ(AmbientAreaListed(area_a), 0u) << "the first entry's emitter stopped at once";
  EXPECT_NE(AmbientAreaListed(area_b), 0u);
  EXPECT_NE(AmbientAreaListed(area_c), 0u);
  EXPECT_EQ(P().started, 0) << "the emitter byte is cleared";
  ASSERT_EQ(M().object_emitters.count, 2u);
  EXPECT_EQ(At<be<uint32_t>>(M().object_emitters.data), b) << "the last entry took the freed place";
  EXPECT_NE(a, b);

  Free(object_);
  EXPECT_EQ(AmbientAreaListed(area_b), 0u);
  EXPECT_NE(AmbientAreaListed(area_c), 0u) << "another object's";
  ASSERT_EQ(M().object_emitters.count, 1u);
  Free(other_);
  EXPECT_EQ(AmbientAreaListed(area_c), 0u);
  EXPECT_EQ(M().object_emitters.count, 0u);
  EXPECT_NE(M().object_emitters.data, 0u) << "the list keeps its storage";
  EXPECT_GE(M().object_emitters.capacity, 3u);
}

TEST_F(SoundObjectEmittersTest, ARecordFreeDoesNothingWithoutHostInterfaceEntryOrObject) {
  const uint32_t area = Area();
  Emitter(area, object_, 3, 0.0f);
  P().started = 1;
  M().host_registered = 0;
  Free(object_);
  M().host_registered = 1;
  Free(other_);
  Free(0);
  EXPECT_NE(AmbientAreaListed(area), 0u) << "not stopped";
  EXPECT_EQ(M().object_emitters.count, 1u);
  EXPECT_EQ(P().started, 1);
}

// The description's record {max alive, rate, smoothing, minimum, maximum, radius} and the curve's
// id (the one-shot sound) reach the areas of the object's entries, not another object's.
TEST_F(SoundObjectEmittersTest, ParamsReachEveryEntryOfTheObjectAndOneCommitFollows) {
  const uint32_t area_a = Area(), area_b = Area(), area_c = Area();
  g_commits = 0;
  Emitter(area_a, object_, 3, 9.0f);
  Emitter(area_c, other_, 3, 9.0f);
  Emitter(area_b, object_, 3, 9.0f);
  Apply(object_);
  for (const uint32_t area : {area_a, area_b}) {
    const AmbientArea& a = At<AmbientArea>(area);
    EXPECT_EQ(a.max_alive, 0x33u);
    EXPECT_EQ(float(a.rate), 2.0f);
    EXPECT_EQ(float(a.scatter_third), 1.0f);
    EXPECT_EQ(float(a.min_distance), 6.0f) << "the minimum raised to the radius";
    EXPECT_EQ(float(a.max_distance), 5.0f);
    EXPECT_EQ(float(a.radius), 6.0f);
    EXPECT_EQ(a.one_shot_sound, kCurveId);
  }
  EXPECT_EQ(At<AmbientArea>(area_c).max_alive, 0u) << "another object's area";
  EXPECT_EQ(At<AmbientArea>(area_c).one_shot_sound, kAmbientNoVoice);
  EXPECT_EQ(RecordedFrom("SoundEmitterLevelSet"), (Calls{{"SoundEmitterLevelSet", {area_a, 2, Bits(kSent)}},
                                                         {"SoundEmitterLevelSet.ramp", {Bits(0.75f)}},
                                                         {"SoundEmitterLevelSet", {area_b, 2, Bits(kSent)}},
                                                         {"SoundEmitterLevelSet.ramp", {Bits(0.75f)}}}));
  EXPECT_TRUE(Recorded("SoundEmitterZonesSet").empty()) << "zone count 0";
  EXPECT_EQ(g_commits, 1u);
  for (uint32_t i : {0u, 2u}) {
    EXPECT_EQ(float(At<SoundObjectEmitterEntry>(At<be<uint32_t>>(M().object_emitters.data + 4 * i)).level), 0.125f);
  }
  EXPECT_EQ(float(At<SoundObjectEmitterEntry>(At<be<uint32_t>>(M().object_emitters.data + 4)).level), 9.0f)
      << "another object's entry";
}

TEST_F(SoundObjectEmittersTest, ALevelAtOrBelowTheFloorAndNoCurveSendTheFloorAndNoCurve) {
  const uint32_t area = Area();
  g_commits = 0;
  Emitter(area, object_, 3, 0.0f);
  P().f132 = -2.0f;
  At<be<uint32_t>>(P().extra_item + 8) = 0xFFFFFFFF;
  Apply(object_);
  EXPECT_EQ(Recorded("SoundEmitterLevelSet"), (Calls{{"SoundEmitterLevelSet", {area, 2, Bits(kSoundLevelFloor)}}}));
  EXPECT_EQ(At<AmbientArea>(area).one_shot_sound, kAmbientNoVoice) << "a curve id of -1 is not sent";
  calls_.clear();
  g_commits = 0;
  P().extra_item = 0;
  P().f132 = std::numeric_limits<float>::quiet_NaN();
  Apply(object_);
  EXPECT_EQ(Recorded("SoundEmitterLevelSet"), (Calls{{"SoundEmitterLevelSet", {area, 2, Bits(kSoundLevelFloor)}}}))
      << "a level that is not a number";
  EXPECT_EQ(At<AmbientArea>(area).one_shot_sound, kAmbientNoVoice) << "no curve reference";
  EXPECT_EQ(g_commits, 1u);
}

TEST_F(SoundObjectEmittersTest, AZoneListSendsItsIdsInOrder) {
  Emitter(kHandleA, object_, 3, 0.0f);
  // The list is the parameter object's own reference slots, as its loader fills them.
  const uint32_t ids[3] = {0x21, 0x22, 0x23};
  for (uint32_t i = 0; i < 3; ++i) P().items[i] = Reference(ids[i]);
  P().items[3] = Reference(0x24);  // past the count: not sent
  P().item_count = 3;
  P().byte48 = kSoundZoneList;
  const uint32_t summary = New(sizeof(core::HeapSummaryRecord));
  core::HeapSummary(summary);
  const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
  Apply(object_, 1, 0.25f);
  core::HeapSummary(summary);
  EXPECT_EQ(At<core::HeapSummaryRecord>(summary).used_bytes, used) << "the id array is released after the call";
  const Calls zones = Recorded("SoundEmitterZonesSet");
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(zones[0].words[0], kHandleA);
  EXPECT_EQ(zones[0].words[1], uint32_t(kSoundZoneList));
  EXPECT_NE(zones[0].words[2], 0u) << "the id array";
  EXPECT_EQ(Recorded("SoundEmitterZonesSet.start"), (Calls{{"SoundEmitterZonesSet.start", {1, Bits(0.25f)}}}));
  EXPECT_EQ(Recorded("SoundEmitterZonesSet.id"), (Calls{{"SoundEmitterZonesSet.id", {0x21}},
                                                        {"SoundEmitterZonesSet.id", {0x22}},
                                                        {"SoundEmitterZonesSet.id", {0x23}}}));

  calls_.clear();
  P().item_count = objects::kStreamItemSlots;
  Apply(object_);
  EXPECT_EQ(Recorded("SoundEmitterZonesSet.id").size(), 4u) << "every slot";
  EXPECT_EQ(Recorded("SoundEmitterZonesSet.id").back().words[0], 0x24u);

  calls_.clear();
  g_commits = 0;
  P().item_count = objects::kStreamItemSlots + 1;
  Apply(object_);
  EXPECT_TRUE(Recorded("SoundEmitterZonesSet").empty()) << "a count past the slots sends no zones";
  EXPECT_EQ(g_commits, 1u);
}

TEST_F(SoundObjectEmittersTest, ASingleZoneThatCannotBeFoundEndsTheUpdateUncommitted) {
  constexpr uint32_t kGroupAction = 12;
  engine_.Define(kZoneSoundId, kGroupAction);  // a zone's object lists its entries
  engine_.Define(kPlainSoundId);
  const uint32_t area_a = Area(), area_b = Area();
  g_commits = 0;
  Emitter(area_a, object_, 3, 0.0f);
  Emitter(area_b, object_, 3, 0.0f);
  P().item_count = 1;
  P().byte48 = kSoundZoneSingle;
  P().items[0] = Reference(kZoneSoundId);
  Apply(object_);
  EXPECT_EQ(Recorded("SoundEmitterZonesSet"), (Calls{{"SoundEmitterZonesSet", {area_a, 0, kZoneSoundId}},
                                                     {"SoundEmitterZonesSet", {area_b, 0, kZoneSoundId}}}));
  EXPECT_EQ(g_commits, 1u);

  const struct {
    uint32_t reference;
    const char* name;
  } cases[] = {{Reference(0xFFFFFFFF), "id -1"}, {Reference(0x5999), "an id the engine does not hold"}, {0, "no reference"},
               {Reference(kPlainSoundId), "an object without entries"}};
  for (const auto& c : cases) {
    calls_.clear();
    g_commits = 0;
    P().items[0] = c.reference;
    At<AmbientArea>(area_a).max_alive = 0;
    At<AmbientArea>(area_b).max_alive = 0;
    Apply(object_);
    EXPECT_EQ(At<AmbientArea>(area_a).max_alive, 0x33u) << c.name;
    EXPECT_EQ(At<AmbientArea>(area_b).max_alive, 0u) << c.name << ": the first entry only";
    EXPECT_TRUE(Recorded("SoundEmitterZonesSet").empty()) << c.name;
    EXPECT_EQ(g_commits, 0u) << c.name;
  }
}

TEST_F(SoundObjectEmittersTest, NothingIsSentUnlessEveryConditionHolds) {
  const uint32_t area = Area();
  g_commits = 0;
  Emitter(area, object_, 3, 0.0f);
  const uint32_t templ = At<objects::SoundEmitter>(component_).record_b;
  const char* names[] = {"disabled", "no host interface", "emitter byte 0", "no template parameter object",
                         "no sound component"};
  for (int c = 0; c < 5; ++c) {
    if (c == 0) M().enabled = 0;
    if (c == 1) M().host_registered = 0;
    if (c == 2) At<StreamRecord264>(templ).started = 0;
    if (c == 3) At<objects::SoundEmitter>(component_).record_b = 0;
    if (c == 4) At<objects::GameObject>(object_).type = objects::ObjectTypeBits::kSoundRecord;
    Apply(object_);
    LevelSet(object_, 1.0f);
    EXPECT_TRUE(calls_.empty()) << names[c];
    EXPECT_EQ(g_commits, 0u) << names[c];
    EXPECT_EQ(At<AmbientArea>(area).max_alive, 0u) << names[c] << ": no description";
    EXPECT_EQ(At<AmbientArea>(area).one_shot_sound, kAmbientNoVoice) << names[c] << ": no curve";
    M().enabled = 1;
    M().host_registered = 1;
    At<StreamRecord264>(templ).started = 1;
    At<objects::SoundEmitter>(component_).record_b = templ;
    At<objects::GameObject>(object_).type =
        objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kSoundRecord | objects::ObjectTypeBits::kExtension;
  }
  Apply(0);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundObjectParamsApply), 0u, object_, 0u, 0u, 0u, 0.0f);
  EXPECT_TRUE(calls_.empty()) << "object 0 or parameter object 0";
  EXPECT_EQ(g_commits, 0u) << "object 0 or parameter object 0";
  Apply(object_);
  EXPECT_EQ(g_commits, 1u) << "restored, it sends";
}

TEST_F(SoundObjectEmittersTest, ALevelSetSendsTheFirstEntryOnlyAndCommitsNothing) {
  const uint32_t a = Emitter(kHandleA, object_, 3, 0.0f);
  const uint32_t b = Emitter(kHandleB, object_, 3, 0.0f);
  LevelSet(object_, 1.5f);
  EXPECT_EQ(RecordedFrom("SoundEmitterLevelSet"),
            (Calls{{"SoundEmitterLevelSet", {kHandleA, 4, Bits(kSent)}}, {"SoundEmitterLevelSet.ramp", {Bits(0.5f)}}}))
      << "the level from the parameter object's term";
  EXPECT_EQ(float(At<SoundObjectEmitterEntry>(a).level), 1.5f);
  EXPECT_EQ(float(At<SoundObjectEmitterEntry>(b).level), 0.0f);
  EXPECT_EQ(g_commits, 0u);
}

}  // namespace
}  // namespace tarn::sound::test
