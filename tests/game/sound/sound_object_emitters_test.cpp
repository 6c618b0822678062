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
#include "game/sound/apib/ambient_api.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/sound_frame_process.h"
#include "game/sound/sound_manager_stop.h"
#include "game/sound/sound_startup.h"

#include <functional>
#include "tests/game/sound/sound_front_end_fixture.h"

namespace tarn::sound::test {

// The ambient update entry asks the listener callback once per run: the commit count.
uint32_t g_commits = 0;
// Counts calls and ignores its argument. Tests that check the count zero it after their areas are
// made, so that it covers just the call under test.
void SoundObjectEmittersCommitSeen(uint32_t) { ++g_commits; }
TARN_GUEST_FUNCTION(SoundObjectEmittersCommitSeen);

namespace {

using objects::StreamRecord264;

constexpr uint32_t kHandleA = 0x101, kHandleB = 0x102, kHandleC = 0x103;
constexpr int32_t kChannelObject = 0x7001;
constexpr uint32_t kCurveId = 0x4C, kZoneSoundId = 0x5002, kPlainSoundId = 0x5003;

// Two objects have a sound component each and share one parameter object. other_ is there to show
// that a call for object_ leaves another object's entries and areas alone.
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
    // Channel entry 3 joins the engine object at level 0.5 to the bus word at 0.25. The tests put
    // their emitters on channel 3, which is how both terms enter the level that is sent.
    M().channel_entries[3].engine_channel = uint32_t(kChannelObject);
    M().channel_entries[3].bus.bus_object = bus_word_;
    StreamRecord264& p = P();
    // The radius of 6 is larger than the minimum of 4 on purpose: an area must then end with a
    // minimum of 6, while its maximum stays at 5.
    p.f20 = 6.0f;
    p.f112 = 5.0f;
    p.f116 = 4.0f;
    p.f120 = 1.0f;
    p.f124 = 2.0f;
    p.word128 = 0x33;
    p.f132 = 0.125f;  // level term
    p.extra_item = Reference(kCurveId);
  }
  StreamRecord264& P() { return At<StreamRecord264>(params_); }
  // Builds a 12-byte reference with the id in its word at offset 8. An id of 0xFFFFFFFF stands for
  // none, which is a different case from a reference of 0.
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
  // The value passed here is stored in the list entry. The level that reaches the area is built
  // from the parameter object's f132 instead, so the two can differ after one call.
  void LevelSet(uint32_t object, float value) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundObjectLevelSet), manager_, object, params_, 0u, 0u, 4u, value,
                              0.5f);
  }
  // The level sent: bus 0.25 plus the params' term plus channel 3's 0.5.
  static constexpr float kSent = (0.25f + 0.125f) + 0.5f;

  uint32_t object_ = 0, other_ = 0, component_ = 0, params_ = 0, bus_word_ = 0;
};

// Object emitters made through the front end's creation, with the host table registered for real.
class SoundObjectEmitterCreateTest : public SoundObjectEmittersTest {
 protected:
  void SetUp() override {
    SoundObjectEmittersTest::SetUp();
    // The base set-up merely wrote the flag. It is cleared so that the assertion below sees it set
    // by the registration itself.
    M().host_registered = 0;
    SoundHostRegister(manager_);
    ASSERT_EQ(M().host_registered, 1u);
    ASSERT_EQ(g_ambient_layer->initialised, 1u) << "the host table reached the ambient layer";
    // Creation works on the parameter object that hangs on object_'s component, not on params_, so
    // these tests read and change it through T().
    templ_ = At<objects::SoundEmitter>(component_).record_b;
    StreamRecord264& t = T();
    // Creation refuses a parameter object whose byte is set, and sets the byte itself on success.
    t.started = 0;
    t.item_count = 2;
    t.byte48 = kSoundZoneList;
    t.items[0] = Reference(0x21);
    t.items[1] = Reference(0x22);
    t.extra_item = Reference(0xFFFFFFFF);
    t.word60 = 1;
    // The new entry takes its channel from byte56. Channel 3 is the one the base set-up gave a bus
    // and an engine object, so the area's level comes out as kSent.
    t.byte56 = 3;
    t.f132 = 0.125f;
    Shape(object_, 3);
  }
  void TearDown() override {
    // Comes before the base teardown, so the ambient layer lets go of its areas while the base
    // set-up still stands.
    AmbientApiShutdown();
    SoundObjectEmittersTest::TearDown();
  }
  StreamRecord264& T() { return At<StreamRecord264>(templ_); }
  // Gives object n shape nodes without a pose of their own, node i with half extents
  // (i + 1) * (2, 1, 3), the second with a negative first one.
  void Shape(uint32_t object, uint8_t n) {
    const uint32_t list = New(sizeof(physics::ShapeList));
    const uint32_t entries = New(4 * n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t node = New(sizeof(physics::ShapeEntry));
      At<physics::ShapeEntry>(node).kind = physics::ShapeEntryKind::kNone;
      const float f = float(i + 1);
      // Node 0 gets (2, 1, 3), node 1 gets (-4, 2, 6) and node 2 gets (6, 3, 9). The negative
      // extent shows whether creation takes magnitudes.
      const float half[3] = {(i == 1 ? -2.0f : 2.0f) * f, 1.0f * f, 3.0f * f};
      for (uint32_t k = 0; k < 3; ++k) At<be<float>>(node + 32 + 4 * k) = half[k];
      At<be<uint32_t>>(entries + 4 * i) = node;
    }
    At<physics::ShapeList>(list).entry_count = n;
    At<physics::ShapeList>(list).entries = entries;
    objects::GameObject& o = At<objects::GameObject>(object);
    // The type bit and the extension's pointer are set together, so that the object both announces
    // its shape list and has one to follow.
    o.type = o.type | objects::ObjectTypeBits::kPhysicsSide;
    At<objects::ObjectExtension>(o.ext).physics_side = list;
  }
  uint32_t Create(uint32_t object) {
    return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundObjectEmitterCreate), 0u, templ_, object);
  }
  // The summary block is allocated before the reading and freed after it, so each reading includes
  // it once and two readings can be compared directly.
  uint32_t GameHeapUsed() {
    const uint32_t summary = New(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary);
    const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
    core::HeapFreeLocked(summary);
    return used;
  }
  uint32_t templ_ = 0;
};

// The area has the footprint of node 0, the bed voices of the zone ids, the object as its owner
// and the level term as its gain; the entry goes into the list once, and a second call makes none.
TEST_F(SoundObjectEmitterCreateTest, AnEmitterIsAnAmbientAreaOfTheObjectsFootprintAndZones) {
  // Both heap levels are taken before creation, so that the checks after the free cover the area
  // on the engine heap and the helper blocks on the game heap.
  const uint32_t engine_bytes = *g_sound_heap_bytes;
  const uint32_t game_bytes = GameHeapUsed();
  const uint32_t area = Create(object_);
  ASSERT_NE(area, kSoundNoHandle);
  ASSERT_NE(AmbientAreaListed(area), 0u) << "a listed ambient area";
  const AmbientArea& a = At<AmbientArea>(area);
  EXPECT_EQ(a.owner, object_);
  ASSERT_EQ(a.point_count, 4u);
  // Node 0's half extents 2 and 1 give a rectangle around the object at the origin, listed corner
  // by corner as pairs. Its third extent, 3, becomes the height.
  const float corners[8] = {-2, -1, 2, -1, 2, 1, -2, 1};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(float(At<be<float>>(a.points + 4 * i)), corners[i]) << i;
  EXPECT_EQ(float(a.height), 3.0f);
  ASSERT_EQ(a.bed_count, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(At<AmbientBedVoice>(a.bed_voices + sizeof(AmbientBedVoice) * i).sound_id, 0x21u + i);
  }
  EXPECT_EQ(a.one_shot_sound, 0u) << "a curve of -1 is none";
  EXPECT_EQ(float(a.bed_zone_a.size[0]), 4.0f) << "node 1's extents, as magnitudes";
  EXPECT_EQ(float(a.bed_zone_b.size[2]), 9.0f) << "node 2's";
  EXPECT_EQ(float(a.bed_zone_a.fade_time), kSoundRampMinTime);
  // The extents are also written into the parameter object itself, not just into the area.
  EXPECT_EQ(float(T().floats64[0]), 4.0f);
  EXPECT_EQ(float(T().floats64[3]), 6.0f);
  EXPECT_EQ(float(T().floats64[11]), 9.0f);
  EXPECT_EQ(T().started, 1u);
  ASSERT_EQ(M().object_emitters.count, 1u);
  const SoundObjectEmitterEntry& e = At<SoundObjectEmitterEntry>(At<be<uint32_t>>(M().object_emitters.data));
  EXPECT_EQ(e.handle, area);
  EXPECT_EQ(e.object, object_);
  EXPECT_EQ(e.channel, 3u);
  EXPECT_EQ(float(e.level), 0.125f);
  // 0.25 from the bus, 0.125 from f132 and 0.5 from the channel make 0.875, while the entry above
  // keeps the bare 0.125.
  EXPECT_EQ(float(a.base_level), kSent) << "its level sent through the gain entry";
  EXPECT_EQ(Create(object_), kSoundNoHandle) << "once per parameter object";
  EXPECT_EQ(At<SoundList>(AmbientAreaList()).count, 1u);

  // Freed by its record: the area goes, and with it every block the creation made.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundRecordFree), 0u, templ_, object_);
  EXPECT_EQ(AmbientAreaListed(area), 0u);
  EXPECT_EQ(T().started, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, engine_bytes);
  // The list keeps its storage after its last entry goes, so that block is freed by hand before
  // the game heap is compared. The array is then reset, so that nothing later follows the freed
  // pointer.
  core::HeapFreeLocked(M().object_emitters.data);
  M().object_emitters = core::ShortArray{};
  EXPECT_EQ(GameHeapUsed(), game_bytes) << "the region, the id array and the entry are freed";
}

// Nothing is made, and nothing is left allocated, for any of the refusals.
TEST_F(SoundObjectEmitterCreateTest, RefusalsMakeNothing) {
  // Both extra objects have a sound component, so their refusal comes from the shape nodes alone:
  // none for bare, and two where creation needs three.
  const uint32_t bare = Object(0, 0, 0);
  Component(bare);
  const uint32_t two = Object(0, 0, 0);
  Component(two);
  Shape(two, 2);
  const auto none = [] {};
  // Each case breaks one condition of a set-up that is otherwise complete. Cases that differ by
  // their object change nothing else.
  const struct {
    const char* what;
    std::function<void()> change;
    uint32_t object;
  } cases[] = {
      {"no zones and no curve", [this] { T().item_count = 0; }, object_},
      {"object 0", none, 0},
      {"no shape nodes", none, bare},
      {"two shape nodes", none, two},
      {"more zones than slots", [this] { T().item_count = 5; }, object_},
      {"a single zone without an engine object", [this] { T().byte48 = kSoundZoneSingle; }, object_},
      {"started already", [this] { T().started = 1; }, object_},
      {"no host interface", [this] { M().host_registered = 0; }, object_},
  };
  // Taken after the extra objects are built, so their blocks do not count as left over.
  const uint32_t engine_bytes = *g_sound_heap_bytes;
  const uint32_t game_bytes = GameHeapUsed();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole parameter object is copied out and put back, so that no change carries into the
    // next case. The host flag lies outside it and is restored on its own.
    const StreamRecord264 saved = T();
    c.change();
    EXPECT_EQ(Create(c.object), kSoundNoHandle);
    EXPECT_EQ(At<SoundList>(AmbientAreaList()).count, 0u);
    EXPECT_EQ(M().object_emitters.count, 0u);
    EXPECT_EQ(GameHeapUsed(), game_bytes);
    EXPECT_EQ(*g_sound_heap_bytes, engine_bytes);
    T() = saved;
    M().host_registered = 1;
  }
  // Shows that the refusals came from the changes and not from a set-up that could never succeed.
  EXPECT_NE(Create(object_), kSoundNoHandle) << "restored, it is made";
}

// The stop withdraws the host interface, and every area made through the front end goes with it.
TEST_F(SoundObjectEmitterCreateTest, TheStopLeavesNoArea) {
  const uint32_t engine_bytes = *g_sound_heap_bytes;
  ASSERT_NE(Create(object_), kSoundNoHandle);
  // The area does take engine heap, which gives the comparison after the stop its meaning.
  EXPECT_GT(*g_sound_heap_bytes, engine_bytes);
  SoundManagerStop(0);
  EXPECT_EQ(M().host_registered, 0u);
  EXPECT_EQ(M().enabled, 0u);
  EXPECT_EQ(g_ambient_layer->initialised, 0u);
  EXPECT_EQ(At<SoundList>(AmbientAreaList()).count, 0u);
  // The engine's shutdown frees what the start-up made as well.
  EXPECT_LE(*g_sound_heap_bytes, engine_bytes) << "nothing of the area is left on the engine heap";
}

TEST_F(SoundObjectEmittersTest, ARecordFreeReleasesOneEntryOfTheObjectPerCall) {
  const uint32_t area_a = Area(), area_b = Area(), area_c = Area();
  const uint32_t a = Emitter(area_a, object_, 3, 0.0f);
  // The other object's entry sits between the two of object_. Freeing the first turns the order a,
  // c, b into b, c, because the last entry fills the gap.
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

  // The emitter byte is already 0 here and the second entry is still released, so a free does not
  // depend on that byte.
  Free(object_);
  EXPECT_EQ(AmbientAreaListed(area_b), 0u);
  EXPECT_NE(AmbientAreaListed(area_c), 0u) << "another object's";
  ASSERT_EQ(M().object_emitters.count, 1u);
  Free(other_);
  EXPECT_EQ(AmbientAreaListed(area_c), 0u);
  EXPECT_EQ(M().object_emitters.count, 0u);
  EXPECT_NE(M().object_emitters.data, 0u) << "the list keeps its storage";
  // Three entries were held at once, and emptying the list does not shrink it.
  EXPECT_GE(M().object_emitters.capacity, 3u);
}

TEST_F(SoundObjectEmittersTest, ARecordFreeDoesNothingWithoutHostInterfaceEntryOrObject) {
  const uint32_t area = Area();
  Emitter(area, object_, 3, 0.0f);
  P().started = 1;
  // The refusals are tried one at a time. The flag is set again before the next two calls, so that
  // those fail for their object alone: one without an entry, then object 0.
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
  // The entries start at 9.0, so a stored level that was not rewritten would show. The order a, c,
  // b puts those of object_ at places 0 and 2.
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
  EXPECT_EQ(Gain(area_a), kSent);
  EXPECT_EQ(Gain(area_b), kSent);
  EXPECT_EQ(Gain(area_c), 0.0f) << "another object's area";
  EXPECT_EQ(g_commits, 1u);
  // The entry keeps the parameter object's own term, 0.125, while the area was sent the full sum
  // of 0.875.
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
  // Two below the floor stays below it even with the 0.75 that bus and channel add, so the floor
  // itself has to be sent.
  P().f132 = kSoundEmitterLevelFloor - 2.0f;
  At<be<uint32_t>>(P().extra_item + 8) = 0xFFFFFFFF;
  Apply(object_);
  EXPECT_EQ(Gain(area), kSoundEmitterLevelFloor);
  EXPECT_EQ(At<AmbientArea>(area).one_shot_sound, kAmbientNoVoice) << "a curve id of -1 is not sent";
  g_commits = 0;
  // Moves the level away from the floor left by the first call, so that the second call has to
  // write it again.
  At<AmbientArea>(area).base_level = 1.0f;
  P().extra_item = 0;
  // NaN compares false with any number, the floor included, yet it has to end at the floor like a
  // level that is too low.
  P().f132 = std::numeric_limits<float>::quiet_NaN();
  Apply(object_);
  EXPECT_EQ(Gain(area), kSoundEmitterLevelFloor) << "a level that is not a number";
  EXPECT_EQ(At<AmbientArea>(area).one_shot_sound, kAmbientNoVoice) << "no curve reference";
  EXPECT_EQ(g_commits, 1u);
}

// The zones are the areas' bed sounds: a list gives each bed voice its id in order.
TEST_F(SoundObjectEmittersTest, AZoneListGivesTheBedVoicesItsIdsInOrder) {
  const uint32_t area = Area(3);
  Emitter(area, object_, 3, 0.0f);
  // The list is the parameter object's own reference slots, as its loader fills them.
  const uint32_t ids[3] = {0x21, 0x22, 0x23};
  for (uint32_t i = 0; i < 3; ++i) P().items[i] = Reference(ids[i]);
  P().items[3] = Reference(0x24);  // past the count: not sent
  P().item_count = 3;
  P().byte48 = kSoundZoneList;
  const uint32_t summary = New(sizeof(core::HeapSummaryRecord));
  // The same summary block serves both readings, so its own size cancels out and a difference
  // would come from the call.
  core::HeapSummary(summary);
  const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
  Apply(object_, 1, 0.25f);
  core::HeapSummary(summary);
  EXPECT_EQ(At<core::HeapSummaryRecord>(summary).used_bytes, used) << "the id array is released after the call";
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(BedSound(area, i), ids[i]) << i;
  EXPECT_EQ(At<AmbientArea>(area).single_sound, 0u);

  g_commits = 0;
  // One more than the slots can hold. Unlike a single zone that cannot be found, this skips the
  // zones but still lets the update finish and commit.
  P().item_count = objects::kStreamItemSlots + 1;
  // A new id in the first slot makes a wrongly sent list visible: the voice would change from 0x21
  // to 0x31.
  P().items[0] = Reference(0x31);
  Apply(object_);
  EXPECT_EQ(BedSound(area, 0), 0x21u) << "a count past the slots sends no zones";
  EXPECT_EQ(g_commits, 1u);
}

TEST_F(SoundObjectEmittersTest, ASingleZoneThatCannotBeFoundEndsTheUpdateUncommitted) {
  constexpr uint32_t kGroupAction = 12;
  // The two sounds differ in being defined with the group action or without it; the plain one
  // serves below as an object that exists but has no entries.
  engine_.Define(kZoneSoundId, kGroupAction);  // a zone's object lists its entries
  engine_.Define(kPlainSoundId);
  const uint32_t area_a = Area(2), area_b = Area(2);
  g_commits = 0;
  Emitter(area_a, object_, 3, 0.0f);
  Emitter(area_b, object_, 3, 0.0f);
  P().item_count = 1;
  P().byte48 = kSoundZoneSingle;
  P().items[0] = Reference(kZoneSoundId);
  Apply(object_);
  for (const uint32_t area : {area_a, area_b}) {
    EXPECT_EQ(BedSound(area, 0), kZoneSoundId);
    EXPECT_EQ(At<AmbientArea>(area).single_sound, 1u) << "one sound for every voice";
  }
  EXPECT_EQ(g_commits, 1u);

  const struct {
    uint32_t reference;
    const char* name;
  } cases[] = {{Reference(0xFFFFFFFF), "id -1"}, {Reference(0x5999), "an id the engine does not hold"}, {0, "no reference"},
               {Reference(kPlainSoundId), "an object without entries"}};
  for (const auto& c : cases) {
    g_commits = 0;
    P().items[0] = c.reference;
    for (const uint32_t area : {area_a, area_b}) {
      // Both areas are put back to marker values. Afterwards 0x33 in the first shows that the
      // description goes out before the zone lookup, and 0 in the second shows that the failed
      // lookup ended the whole update.
      At<AmbientArea>(area).max_alive = 0;
      At<AmbientBedVoice>(At<AmbientArea>(area).bed_voices).sound_id = 0x11;
    }
    Apply(object_);
    EXPECT_EQ(At<AmbientArea>(area_a).max_alive, 0x33u) << c.name;
    EXPECT_EQ(At<AmbientArea>(area_b).max_alive, 0u) << c.name << ": the first entry only";
    EXPECT_EQ(BedSound(area_a, 0), 0x11u) << c.name << ": no zones";
    EXPECT_EQ(g_commits, 0u) << c.name;
  }
}

TEST_F(SoundObjectEmittersTest, NothingIsSentUnlessEveryConditionHolds) {
  const uint32_t area = Area();
  g_commits = 0;
  Emitter(area, object_, 3, 0.0f);
  // Kept because one case clears the component's link, and the restore after each case needs the
  // address again.
  const uint32_t templ = At<objects::SoundEmitter>(component_).record_b;
  const char* names[] = {"disabled", "no host interface", "emitter byte 0", "no template parameter object",
                         "no sound component"};
  for (int c = 0; c < 5; ++c) {
    if (c == 0) M().enabled = 0;
    if (c == 1) M().host_registered = 0;
    if (c == 2) At<StreamRecord264>(templ).started = 0;
    if (c == 3) At<objects::SoundEmitter>(component_).record_b = 0;
    // Leaves the object without its placed and extension bits, so its type no longer leads to the
    // component even though the component still exists.
    if (c == 4) At<objects::GameObject>(object_).type = objects::ObjectTypeBits::kSoundRecord;
    Apply(object_);
    LevelSet(object_, 1.0f);
    EXPECT_EQ(Gain(area), 0.0f) << names[c] << ": no level";
    EXPECT_EQ(g_commits, 0u) << names[c];
    EXPECT_EQ(At<AmbientArea>(area).max_alive, 0u) << names[c] << ": no description";
    EXPECT_EQ(At<AmbientArea>(area).one_shot_sound, kAmbientNoVoice) << names[c] << ": no curve";
    // Everything is restored whichever case ran, so each round starts with all conditions met and
    // breaks exactly one.
    M().enabled = 1;
    M().host_registered = 1;
    At<StreamRecord264>(templ).started = 1;
    At<objects::SoundEmitter>(component_).record_b = templ;
    At<objects::GameObject>(object_).type =
        objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kSoundRecord | objects::ObjectTypeBits::kExtension;
  }
  Apply(0);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundObjectParamsApply), 0u, object_, 0u, 0u, 0u, 0.0f);
  EXPECT_EQ(Gain(area), 0.0f) << "object 0 or parameter object 0";
  EXPECT_EQ(g_commits, 0u) << "object 0 or parameter object 0";
  // The final send proves that the zeros above came from the broken conditions and not from an
  // entry that never worked.
  Apply(object_);
  EXPECT_EQ(g_commits, 1u) << "restored, it sends";
}

TEST_F(SoundObjectEmittersTest, ALevelSetSendsTheFirstEntryOnlyAndCommitsNothing) {
  const uint32_t area_a = Area(), area_b = Area();
  g_commits = 0;
  const uint32_t a = Emitter(area_a, object_, 3, 0.0f);
  const uint32_t b = Emitter(area_b, object_, 3, 0.0f);
  // 1.5 is what the entry should store; the area must still receive 0.875, made from f132, the bus
  // and the channel. The object's second entry and its area stay at zero.
  LevelSet(object_, 1.5f);
  EXPECT_EQ(Gain(area_a), kSent) << "the level from the parameter object's term";
  EXPECT_EQ(Gain(area_b), 0.0f);
  EXPECT_EQ(float(At<SoundObjectEmitterEntry>(a).level), 1.5f);
  EXPECT_EQ(float(At<SoundObjectEmitterEntry>(b).level), 0.0f);
  EXPECT_EQ(g_commits, 0u);
}

}  // namespace
}  // namespace tarn::sound::test
