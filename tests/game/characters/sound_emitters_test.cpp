// Sound emitters against a real sound manager, observed as its channel records and voices (each
// channel record an engine instance) and the emitter requests' recorded calls: the near sound within range (strictly), the far sound while the near one plays out of
// range, the unlimited range, the override range, suppressed and silent near entries, and the
// emitters that do nothing at all.
#include "game/characters/sound_emitters.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "game/characters/sound_set.h"
#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/objects/game_object.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/sound/sound_frame_process.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_mix.h"
#include "game/sound/sound_object_emitters.h"
#include "game/sound/sound_requests.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/sound_engine_harness.h"

namespace tarn::characters {
namespace {

using objects::ObjectTypeBits;
using orvix::be;

// Each id is turned into a descriptor by the engine harness, and the requests report it back as
// their sound id, so the expected lists can be written with these plain numbers.
constexpr uint32_t kNear = 0x5001, kFar = 0x5002, kNearItem = 0x6001, kFarItem = 0x6002;
// NewObject adds the placed bit to every object anyway, so the listener, made with type 0, differs
// from the emitter by the sound record and extension bits.
constexpr uint32_t kEmitterBits = ObjectTypeBits::kSoundRecord | ObjectTypeBits::kExtension | ObjectTypeBits::kPlaced;

// The harness reports channels and voices only. The third kind is added by Frame, which finds new
// object emitters by reading the manager's own list.
enum class SoundRequestKind { kChannel, kVoice, kEmitter };
// (kind, subject, delay); the subject of a channel or voice is its descriptor's sound id, a channel
// has no delay
using Request = std::tuple<SoundRequestKind, uint32_t, float>;

// Builds one emitter that would play: object to extension to definition link to sound set to a
// table of two entries, with one listener at the origin. Each test then changes a single condition
// and reads what Frame returns. Everything is held as 32-bit addresses and reached through At, so
// the fixture owns no game object directly.
class SoundEmittersTest : public test::GameHeapTest {
 protected:
  // The base fixture must run first, because every allocation below comes from the game heap. The
  // engine starts before any descriptor is asked of it.
  void SetUp() override {
    GameHeapTest::SetUp();
    sound::SoundLockStaticInit();
    engine_.Start();
    manager_ = core::NewLockedZeroed(sizeof(sound::SoundManager));
    ASSERT_NE(manager_, 0u);
    // The manager is a zeroed block here and not one made by its creation code, so the flags that
    // let it accept requests are set by hand.
    M().enabled = 1;
    M().started = 1;
    test::SoundEngineHarness::AdmitAll(M());
    *sound::g_sound_manager = manager_;
    // The log writes into a member of this fixture, so the previous log is kept and put back in
    // TearDown; otherwise the installed pointer would outlive the vector.
    previous_ = core::StepOrderLogInstall(&calls_);
    listener_ = NewObject(0, {0, 0, 0});
    const uint32_t objects = core::NewLockedZeroed(sizeof(sound::SoundListenerElement));
    At<sound::SoundListenerElement>(objects).object = listener_;
    list_ = core::NewLockedZeroed(sizeof(sound::SoundListenerRecord));
    At<sound::SoundListenerRecord>(list_).objects = {objects, 1, 1};
    *sound::g_sound_listener_record = list_;

    // The two gains differ so that a voice shows which entry it came from, and both are exact in
    // binary, so the request tuples can be compared for equality.
    near_ = NewEntry(kNear, kNearItem, 0.25f);
    far_ = NewEntry(kFar, kFarItem, 0.5f);
    // Two four-byte slots. Their order matters: slot 0 is the near entry and slot 1 the far one.
    const uint32_t table = core::NewLockedZeroed(8);
    At<be<uint32_t>>(table) = near_;
    At<be<uint32_t>>(table + 4) = far_;
    set_ = core::NewLockedZeroed(sizeof(SoundSet));
    // The emitter's place (3, 4, 0) gives a distance of 5 from the origin, half of this range, so
    // an unchanged fixture starts the near sound.
    G().range = 10.0f;
    G().enabled = 1;
    G().entries = table;
    G().entry_count = 2;
    link_ = core::NewLockedZeroed(sizeof(SoundDefinitionLink));
    At<SoundDefinitionLink>(link_).next = set_;
    emitter_ = NewObject(kEmitterBits, {3, 4, 0});  // 5 from the listener
    const uint32_t ext = core::NewLockedZeroed(sizeof(objects::ObjectExtension));
    At<objects::ObjectExtension>(ext).sound_emitter = link_;
    E().ext = ext;
    E().flags8 = 1;
  }
  // Areas are destroyed while the heap and the manager still stand, then the globals are cleared,
  // the engine stops, and the heap goes last. The loop reads the head again each time, so it
  // relies on destroying a payload to take its node off the list.
  void TearDown() override {
    const sound::SoundList& areas = At<sound::SoundList>(sound::AmbientAreaList());
    while (areas.head != 0) sound::AmbientAreaDestroyEntry(At<sound::SoundListNode>(areas.head).payload);
    *sound::g_ambient_layer = sound::AmbientLayerGlobals{};
    core::StepOrderLogInstall(previous_);
    *sound::g_sound_manager = 0;
    *sound::g_sound_listener_record = 0;
    engine_.Stop();
    GameHeapTest::TearDown();
  }
  // The position is the first three floats of the transform, which is why the tests move an object
  // by writing at offsets 0 and 4.
  uint32_t NewObject(uint32_t type, std::array<float, 3> at) {
    const uint32_t object = core::NewLockedZeroed(sizeof(objects::GameObject));
    const uint32_t transform = core::NewLockedZeroed(64);
    At<objects::GameObject>(object).type = type | ObjectTypeBits::kPlaced;
    At<objects::GameObject>(object).transform = transform;
    for (uint32_t i = 0; i < 3; ++i) At<be<float>>(transform + 4 * i) = at[i];
    return object;
  }
  // Slot 0 is left empty while the count is 2, so the single voice in each expected start shows
  // that an empty item is passed over and does not end the walk.
  uint32_t NewEntry(uint32_t sound, uint32_t item, float gain) {
    const uint32_t e = core::NewLockedZeroed(sizeof(SoundSetEntry));
    At<SoundSetEntry>(e).sound = engine_.Descriptor(sound);
    At<SoundSetEntry>(e).a = 1;
    At<SoundSetEntry>(e).b = 2;
    At<SoundSetEntry>(e).item_count = 2;
    At<SoundSetEntry>(e).items[1] = engine_.Descriptor(item);  // item 0 is empty
    At<SoundSetEntry>(e).item_gains[1] = gain;
    return e;
  }
  // Only x moves. At x = 100 the emitter is about 97.1 away (97 and 4 on the two axes), well past
  // the range of 10.
  void ListenerAt(float x) { At<be<float>>(At<objects::GameObject>(listener_).transform) = x; }
  // What one update asked of the manager.
  std::vector<Request> Frame() {
    // Runs one step of a sixtieth of a second and then gathers only what was added since the last
    // call, so consecutive calls describe separate updates.
    SoundEmitterUpdate(emitter_, 1.0f / 60);
    std::vector<Request> out;
    for (const auto& r : test::SoundEngineHarness::Requests(M(), channels_seen_, voices_seen_)) {
      EXPECT_EQ(r.object, emitter_);
      const bool voice = r.kind == test::SoundEngineHarness::RequestKind::kVoice;
      if (!voice) {
        EXPECT_TRUE(engine_.Playing(r.handle)) << "an engine instance";
      }
      // The third value is the request's gain: for a voice it is the item's gain, 0.25 for the
      // near entry and 0.5 for the far one, and the expected lists hold 0 for a channel.
      out.emplace_back(voice ? SoundRequestKind::kVoice : SoundRequestKind::kChannel, r.sound_id, r.gain);
    }
    // An object emitter made: the new entry's object and its area in group B.
    for (uint32_t i = emitters_seen_; i < M().object_emitters.count; ++i) {
      // The list holds entry addresses four bytes apart, so entry 1 is read at data + 4 and then
      // followed to the record itself.
      const auto& e = At<sound::SoundObjectEmitterEntry>(At<be<uint32_t>>(M().object_emitters.data + 4 * i));
      EXPECT_EQ(e.object, emitter_);
      EXPECT_NE(sound::AmbientAreaListed(e.handle), 0u);
      out.emplace_back(SoundRequestKind::kEmitter, 0, 0.0f);
    }
    // The marks are set to the present counts, not advanced by what was found, so they also follow
    // a list that has become shorter.
    emitters_seen_ = M().object_emitters.count;
    calls_.clear();
    channels_seen_ = M().channel_records.count;
    voices_seen_ = M().voices.count;
    return out;
  }
  sound::SoundManager& M() { return At<sound::SoundManager>(manager_); }
  SoundSet& G() { return At<SoundSet>(set_); }
  objects::GameObject& E() { return At<objects::GameObject>(emitter_); }
  SoundSetEntry& Near() { return At<SoundSetEntry>(near_); }

  test::SoundEngineHarness engine_;
  uint32_t manager_ = 0, listener_ = 0, list_ = 0, near_ = 0, far_ = 0, set_ = 0, link_ = 0, emitter_ = 0;
  uint32_t channels_seen_ = 0, voices_seen_ = 0, emitters_seen_ = 0;
  std::vector<core::StepOrderEntry> calls_;
  std::vector<core::StepOrderEntry>* previous_ = nullptr;
};

// Vectors compare in order, so this also fixes that the channel for the entry's sound comes before
// the voice for its item.
const std::vector<Request> kNearStart = {{SoundRequestKind::kChannel, kNear, 0.0f},
                                         {SoundRequestKind::kVoice, kNearItem, 0.25f}};
const std::vector<Request> kFarStart = {{SoundRequestKind::kChannel, kFar, 0.0f},
                                        {SoundRequestKind::kVoice, kFarItem, 0.5f}};
const std::vector<Request> kNothing = {};

TEST_F(SoundEmittersTest, TheNearSoundStartsInsideTheRangeOnce) {
  EXPECT_EQ(Frame(), kNearStart);
  EXPECT_EQ(Frame(), kNothing) << "its channel plays";
}

TEST_F(SoundEmittersTest, AtExactlyTheRangeNothingStarts) {
  // With the listener at the origin, 36 + 64 = 100 and the root is 10 with no rounding, so a
  // comparison that let the range itself count as inside would fail here.
  At<be<float>>(E().transform) = 6.0f;
  At<be<float>>(E().transform + 4) = 8.0f;  // distance 10, exactly
  EXPECT_EQ(Frame(), kNothing);
}

// The far sound depends on the near channel: it starts only after the near one has been started in
// range, and again on every update, since its own playing channel does not hold it back.
TEST_F(SoundEmittersTest, TheFarSoundStartsEveryFrameWhileTheNearOnePlaysOutOfRange) {
  EXPECT_EQ(Frame(), kNearStart);
  ListenerAt(100.0f);
  EXPECT_EQ(Frame(), kFarStart);
  EXPECT_EQ(Frame(), kFarStart);
  engine_.EndAll();  // the near sound ends, and the front end's step lets its record go
  sound::SoundFrameProcess(0);
  EXPECT_EQ(Frame(), kNothing);
}

// At a million units the far sound would be due under a finite range, because the near one is
// playing. The second empty frame shows that it is not.
TEST_F(SoundEmittersTest, TheUnlimitedRangeStartsTheNearSoundAnywhereAndNeverTheFar) {
  G().range = kSoundUnlimitedRange;
  ListenerAt(1e6f);
  EXPECT_EQ(Frame(), kNearStart);
  EXPECT_EQ(Frame(), kNothing);
}

TEST_F(SoundEmittersTest, TheManagersOverrideRangeStandsWhereTheSetAllowsIt) {
  // From x = 50 the emitter is about 47.2 away, outside the set's own range of 10 but inside this
  // 100, so only the override can let the sound start.
  const uint32_t override_record = core::NewLockedZeroed(sizeof(sound::SoundOverrideRecord));
  At<sound::SoundOverrideRecord>(override_record).values[3] = 100.0f;
  M().extra_block = override_record;
  M().extra_present = 1;
  ListenerAt(50.0f);
  EXPECT_EQ(Frame(), kNothing) << "the set does not allow it";
  // The same scene now plays, so this flag on the set alone decides whether the manager's range is
  // used.
  G().range_override_allowed = 1;
  EXPECT_EQ(Frame(), kNearStart);
}

// In state 4 the definition's parameter object gets its emitter in group B, once.
TEST_F(SoundEmittersTest, TheEmitterRequestGoesOutInState4) {
  // The manager and the ambient layer were never brought up by their own start code, so the states
  // that the emitter path needs are set directly.
  M().host_registered = 1;
  sound::g_ambient_layer->initialised = 1;
  const uint32_t params = core::NewLockedZeroed(sizeof(objects::StreamRecord264));
  const uint32_t zone = core::NewLockedZeroed(12);
  At<be<uint32_t>>(zone + 8) = 0x21;
  At<objects::StreamRecord264>(params).item_count = 1;
  At<objects::StreamRecord264>(params).byte48 = sound::kSoundZoneList;
  At<objects::StreamRecord264>(params).items[0] = zone;
  // Three shape nodes give the footprint and the extents.
  const uint32_t list = core::NewLockedZeroed(sizeof(physics::ShapeList));
  // Twelve bytes hold the three node addresses, four bytes each.
  const uint32_t nodes = core::NewLockedZeroed(12);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t node = core::NewLockedZeroed(sizeof(physics::ShapeEntry));
    At<physics::ShapeEntry>(node).kind = physics::ShapeEntryKind::kNone;
    At<be<uint32_t>>(nodes + 4 * i) = node;
  }
  At<physics::ShapeList>(list).entry_count = 3;
  At<physics::ShapeList>(list).entries = nodes;
  // The type bit and the extension's pointer are set together so that the shape list can be found
  // from the object.
  E().type = E().type | ObjectTypeBits::kPhysicsSide;
  At<objects::ObjectExtension>(E().ext).physics_side = list;
  At<SoundDefinitionLink>(link_).word12 = params;
  // The emitter is within range, so an enabled set would add its near sound to each frame. The
  // request still goes out below, which shows that it does not depend on this flag.
  G().enabled = 0;
  EXPECT_EQ(Frame(), kNothing) << "another state";
  E().kind = kSoundEmitterRequestState;
  EXPECT_EQ(Frame(), (std::vector<Request>{{SoundRequestKind::kEmitter, 0, 0.0f}}));
  EXPECT_EQ(At<objects::StreamRecord264>(params).started, 1u);
  EXPECT_EQ(Frame(), kNothing) << "made once";
}

// Each value names one condition that is enough on its own to keep an otherwise playing emitter
// quiet.
enum class Silent { kInactive, kNoListener, kNoListedListener, kDisabledSet, kNoSoundBit, kSilentNear, kSuppressedNear,
                    kNoEntries };

// The name becomes the suffix of the generated test name, so it must be unique and hold only
// letters, digits and underscores.
struct SilentCase {
  const char* name;
  Silent change;
};

class SilentEmitterTest : public SoundEmittersTest, public ::testing::WithParamInterface<SilentCase> {
 protected:
  void Apply(Silent change) {
    switch (change) {
      case Silent::kInactive: E().flags8 = 0; break;
      case Silent::kNoListener: *sound::g_sound_listener_record = 0; break;
      case Silent::kNoListedListener: At<sound::SoundListenerRecord>(list_).objects.count = 0; break;
      case Silent::kDisabledSet: G().enabled = 0; break;
      case Silent::kNoSoundBit: E().type = E().type & ~ObjectTypeBits::kSoundRecord; break;
      // The entry keeps its item, so this also shows that items are not played without the entry's
      // sound.
      case Silent::kSilentNear: Near().sound = 0; break;
      // Suppression takes two marks: the flag on the entry and the word on the link that allows
      // it.
      case Silent::kSuppressedNear:
        Near().flags = kSoundEntrySuppressed;
        At<SoundDefinitionLink>(link_).word0 = kSoundEntriesSuppressible;
        break;
      case Silent::kNoEntries: G().entry_count = 0; break;
    }
  }
};

// Inside the range and out of it, nothing is asked of the manager.
TEST_P(SilentEmitterTest, AsksNothing) {
  // The second frame is out of range, where a playing near sound would bring in the far one. As
  // the near sound never started, that must stay silent too.
  Apply(GetParam().change);
  EXPECT_EQ(Frame(), kNothing);
  ListenerAt(100.0f);
  EXPECT_EQ(Frame(), kNothing);
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentEmitterTest,
                         ::testing::Values(SilentCase{"inactive", Silent::kInactive},
                                           SilentCase{"no_listener", Silent::kNoListener},
                                           SilentCase{"no_listed_listener", Silent::kNoListedListener},
                                           SilentCase{"disabled_set", Silent::kDisabledSet},
                                           SilentCase{"no_sound_bit", Silent::kNoSoundBit},
                                           SilentCase{"near_entry_without_a_sound", Silent::kSilentNear},
                                           SilentCase{"suppressed_near_entry", Silent::kSuppressedNear},
                                           SilentCase{"no_entries", Silent::kNoEntries}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarn::characters
