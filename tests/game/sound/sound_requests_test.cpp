// The sound front end's requests of the character side on a real manager over the engine: channels
// post an engine instance for their descriptor's sound and count as active while it exists, a full
// set of channels or a sound the engine cannot find opens nothing, voices join the manager's
// entries and stop with their object, stops fade or end at once by their time, a disabled or
// absent manager takes nothing, the filter effects' types reach the engine once, and the request
// log keeps its first requests while it counts all.
#include "game/sound/sound_requests.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/characters/sound_filter_effects.h"
#include "game/core/heap.h"
#include "game/sound/api_a/sound_effect_types.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "game/sound/sound_front_end.h"
#include "orvix/console/heaps.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/sound_engine_harness.h"

namespace tarn::sound {
namespace {

constexpr uint32_t kObject = 0x40001000, kOther = 0x40002000;
constexpr uint32_t kSoundId = 0x5001;

class SoundRequestsTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    SoundLockStaticInit();
    engine_.Start();
    sound_ = engine_.Descriptor(kSoundId);
    manager_ = core::NewLockedZeroed(sizeof(SoundManager));
    ASSERT_NE(manager_, 0u);
    M().enabled = 1;
    M().started = 1;
  }
  void TearDown() override {
    engine_.Stop();
    GameHeapTest::TearDown();
  }
  SoundManager& M() { return At<SoundManager>(manager_); }

  test::SoundEngineHarness engine_;
  uint32_t manager_ = 0;
  uint32_t sound_ = 0;
};

TEST_F(SoundRequestsTest, AChannelIsActiveForItsObjectAndSoundWhileItsInstanceExists) {
  EXPECT_EQ(SoundChannelActive(manager_, kObject, sound_), 0u);
  const uint32_t handle = SoundChannelOpen(manager_, sound_, 1, 2, kObject, 0.5f);
  ASSERT_NE(handle, kSoundNoHandle);
  ASSERT_TRUE(engine_.Playing(handle));
  EXPECT_EQ(At<SoundInstance>(engine_.Instance(handle)).key, int32_t(kObject)) << "keyed by its object";
  EXPECT_EQ(SoundChannelActive(manager_, kObject, sound_), 1u);
  EXPECT_EQ(SoundChannelActive(manager_, kOther, sound_), 0u) << "another object";
  EXPECT_EQ(SoundChannelActive(manager_, kObject, sound_ + 1), 0u) << "another sound";
  EXPECT_EQ(SoundChannelActive(manager_, kObject, 0), 0u) << "sound 0";
  M().enabled = 0;
  EXPECT_EQ(SoundChannelActive(manager_, kObject, sound_), 0u) << "a disabled manager";
  M().enabled = 1;
  SoundStopInstance(int32_t(handle), kSoundZero, 0);
  EXPECT_EQ(SoundChannelActive(manager_, kObject, sound_), 0u) << "its instance ended";

  const SoundRequest& r = M().request_log.requests[0];
  EXPECT_EQ(r.kind, uint32_t(SoundRequestKind::kChannel));
  EXPECT_EQ(r.subject, sound_);
  EXPECT_EQ(r.object, kObject);
  EXPECT_EQ(r.handle, handle);
  EXPECT_EQ(float(r.gain), 0.5f);
  EXPECT_EQ(r.a, 1u);
  EXPECT_EQ(r.b, 2u);

  const uint32_t keyless = SoundChannelOpen(manager_, sound_, 0, 0, 0, 1.0f);
  ASSERT_TRUE(engine_.Playing(keyless));
  EXPECT_EQ(At<SoundInstance>(engine_.Instance(keyless)).key, -1) << "no object: no key";
}

TEST_F(SoundRequestsTest, AllChannelsPlayingOpenNoMoreAndAStoppedOneIsReused) {
  for (uint32_t i = 0; i < kSoundChannelCount; ++i) {
    ASSERT_NE(SoundChannelOpen(manager_, sound_, 0, 0, kObject, 1.0f), kSoundNoHandle);
  }
  EXPECT_EQ(SoundChannelOpen(manager_, sound_, 0, 0, kOther, 1.0f), kSoundNoHandle);
  EXPECT_EQ(engine_.Count(), kSoundChannelCount) << "the refused open started nothing";
  SoundStopInstance(int32_t(uint32_t(M().channels[5].handle)), kSoundZero, 0);
  const uint32_t handle = SoundChannelOpen(manager_, sound_, 0, 0, kOther, 1.0f);
  ASSERT_NE(handle, kSoundNoHandle);
  EXPECT_EQ(M().channels[5].handle, handle);
  EXPECT_EQ(M().channels[5].object, kOther);
}

TEST_F(SoundRequestsTest, ASoundTheEngineDoesNotPlayOpensNothingAndKeepsTheChannelFree) {
  struct Case {
    const char* what;
    uint32_t sound;
  };
  const Case cases[] = {{"no definition for its id", engine_.Descriptor(0x7777, false)},
                        {"the id of nothing", engine_.Descriptor(kSoundNoHandle, false)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SoundChannelOpen(manager_, c.sound, 0, 0, kObject, 1.0f), kSoundNoHandle);
    SoundVoiceCreate(manager_, c.sound, 0, 0, kObject, 1.0f);
  }
  EXPECT_EQ(engine_.Count(), 0u);
  EXPECT_EQ(M().channels[0].sound, 0u) << "the channel stays free";
  EXPECT_EQ(M().entries[0].owner, 0u) << "no entry is taken";
  EXPECT_EQ(M().request_log.count, 4u) << "each request is logged";
  EXPECT_EQ(M().request_log.requests[1].handle, kSoundNoHandle);
  *g_sound_engine_started = 0;
  EXPECT_EQ(SoundChannelOpen(manager_, sound_, 0, 0, kObject, 1.0f), kSoundNoHandle) << "a stopped engine";
  EXPECT_EQ(M().channels[0].sound, 0u);
}

TEST_F(SoundRequestsTest, VoicesStopWithTheirObject) {
  SoundVoiceCreate(manager_, sound_, 3, 4, kObject, 0.25f);
  SoundVoiceCreate(manager_, sound_, 3, 4, kOther, 0.25f);
  const SoundRequest& r = M().request_log.requests[0];
  EXPECT_EQ(r.kind, uint32_t(SoundRequestKind::kVoice));
  ASSERT_TRUE(engine_.Playing(r.handle));
  EXPECT_EQ(M().entries[0].voice, r.handle);
  SoundUpdateAll(manager_, kObject, 0, 0.0f);
  EXPECT_FALSE(engine_.Playing(r.handle));
  EXPECT_EQ(M().entries[0].owner, 0u);
  EXPECT_TRUE(engine_.Playing(M().request_log.requests[1].handle));
}

TEST_F(SoundRequestsTest, AStopFadesForATimeAboveZeroAndEndsAtOnceOtherwise) {
  struct Case {
    float fade_time;
    bool fades;
  };
  for (const Case c : {Case{0.5f, true}, Case{0.0f, false}, Case{-1.0f, false}}) {
    SCOPED_TRACE(c.fade_time);
    const uint32_t handle = SoundChannelOpen(manager_, sound_, 0, 0, kObject, 1.0f);
    ASSERT_TRUE(engine_.Playing(handle));
    SoundEntryStop(manager_, handle, c.fade_time);
    EXPECT_EQ(M().channels[0].sound, 0u) << "the channel is freed at once";
    ASSERT_EQ(engine_.Playing(handle), c.fades);
    if (c.fades) {
      const SoundInstance& in = At<SoundInstance>(engine_.Instance(handle));
      EXPECT_EQ(in.fade_out_length, SoundFixedFromFloat(c.fade_time));
      SoundStopInstance(int32_t(handle), kSoundZero, 0);
    }
  }
  const uint32_t handle = SoundChannelOpen(manager_, sound_, 0, 0, kObject, 1.0f);
  SoundEntryStop(manager_, handle + 1, 0.0f);
  SoundEntryStop(manager_, kSoundNoHandle, 0.0f);
  EXPECT_TRUE(engine_.Playing(handle)) << "a handle of no channel stops nothing";
}

TEST_F(SoundRequestsTest, AnInstanceOfId0IsAChannelLikeAnyOther) {
  *g_sound_instance_id_counter = 0;
  const uint32_t handle = SoundChannelOpen(manager_, sound_, 0, 0, kObject, 1.0f);
  ASSERT_EQ(handle, 0u);
  EXPECT_EQ(SoundChannelActive(manager_, kObject, sound_), 1u);
  EXPECT_NE(SoundChannelOpen(manager_, sound_, 0, 0, kObject, 1.0f), handle) << "its channel is not taken again";
  EXPECT_EQ(M().channels[1].sound, sound_);
  SoundEntryStop(manager_, handle, 0.0f);
  EXPECT_FALSE(engine_.Playing(handle));
  EXPECT_EQ(M().channels[0].sound, 0u);
}

TEST_F(SoundRequestsTest, AnAbsentOrDisabledManagerTakesNoRequest) {
  EXPECT_EQ(SoundChannelOpen(0, sound_, 0, 0, kObject, 1.0f), kSoundNoHandle);
  SoundVoiceCreate(0, sound_, 0, 0, kObject, 1.0f);
  M().enabled = 0;
  EXPECT_EQ(SoundChannelOpen(manager_, sound_, 0, 0, kObject, 1.0f), kSoundNoHandle);
  SoundVoiceCreate(manager_, sound_, 0, 0, kObject, 1.0f);
  SoundEmitterRequest(manager_, 0x1234, kObject);
  SoundEffectFactoryRegister(manager_);
  EXPECT_EQ(M().request_log.count, 0u);
  EXPECT_EQ(M().effects_registered, 0u);
  EXPECT_EQ(engine_.Count(), 0u);
  EXPECT_EQ(g_sound_effect_types->count, 0u);
}

TEST_F(SoundRequestsTest, TheFilterEffectsTypesReachTheEngineOnceInOrder) {
  SoundEffectFactoryRegister(manager_);
  SoundEffectFactoryRegister(manager_);
  ASSERT_EQ(M().effects_registered, 1u);
  const SoundEffectTypes& t = *g_sound_effect_types;
  ASSERT_EQ(t.count, 2u) << "once per manager";
  EXPECT_EQ(t.types[0].create, TARN_GUEST_ADDRESS(SoundFilterEffect4Create));
  EXPECT_EQ(t.types[1].create, TARN_GUEST_ADDRESS(SoundFilterEffect1Create));
  EXPECT_EQ(t.types[0].destroy, TARN_GUEST_ADDRESS(SoundFilterEffectDestroy));
  EXPECT_EQ(t.types[1].destroy, TARN_GUEST_ADDRESS(SoundFilterEffectDestroy));
  EXPECT_EQ(M().effect_types[0], 1u);
  EXPECT_EQ(M().effect_types[1], 2u);
}

TEST_F(SoundRequestsTest, AFullTypeListLeavesTheEffectsUnregisteredUntilACallSucceeds) {
  g_sound_effect_types->count = kSoundEffectTypeCapacity - 1;  // room for one
  SoundEffectFactoryRegister(manager_);
  EXPECT_EQ(M().effects_registered, 0u);
  EXPECT_EQ(M().effect_types[0], kSoundEffectTypeCapacity) << "the first type was registered";
  g_sound_effect_types->count = 0;
  SoundEffectFactoryRegister(manager_);
  EXPECT_EQ(M().effects_registered, 1u) << "the next call registers both anew";
  EXPECT_EQ(M().effect_types[0], 1u);
  EXPECT_EQ(M().effect_types[1], 2u);
}

TEST_F(SoundRequestsTest, TheEngineRefusesATypeWithoutBothRoutinesOrWord) {
  const uint32_t desc = orvix::console::GuestMalloc(sizeof(SoundEffectTypeDesc));
  const uint32_t out = orvix::console::GuestMalloc(4);
  const auto Register = [&](uint32_t d, uint32_t o) { return SoundEffectTypeRegister(d, o); };
  struct Case {
    const char* what;
    uint32_t create, destroy;
    bool with_desc, with_out;
  };
  for (const Case& c : {Case{"no create routine", 0, 0x82001000, true, true},
                        Case{"no destroy routine", 0x82001000, 0, true, true},
                        Case{"no descriptor", 0x82001000, 0x82001004, false, true},
                        Case{"no handle word", 0x82001000, 0x82001004, true, false}}) {
    SCOPED_TRACE(c.what);
    At<SoundEffectTypeDesc>(desc) = SoundEffectTypeDesc{c.create, c.destroy};
    At<be<uint32_t>>(out) = 0xAAAA;
    EXPECT_EQ(Register(c.with_desc ? desc : 0, c.with_out ? out : 0), kSoundFail);
    EXPECT_EQ(At<be<uint32_t>>(out), 0xAAAAu);
  }
  EXPECT_EQ(g_sound_effect_types->count, 0u);
  At<SoundEffectTypeDesc>(desc) = SoundEffectTypeDesc{0x82001000, 0x82001004};
  EXPECT_EQ(Register(desc, out), 0u);
  EXPECT_EQ(At<be<uint32_t>>(out), 1u);
  EXPECT_EQ(Register(desc, out), 0u) << "the same pair again is a type of its own";
  EXPECT_EQ(At<be<uint32_t>>(out), 2u);
}

TEST_F(SoundRequestsTest, TheLogKeepsItsFirstRequestsAndCountsAll) {
  for (uint32_t i = 0; i < kSoundRequestLogCapacity + 3; ++i) SoundEmitterRequest(manager_, 0x1000 + i, kObject);
  EXPECT_EQ(M().request_log.count, kSoundRequestLogCapacity + 3);
  const SoundRequest& last = M().request_log.requests[kSoundRequestLogCapacity - 1];
  EXPECT_EQ(last.kind, uint32_t(SoundRequestKind::kEmitter));
  EXPECT_EQ(last.subject, 0x1000 + kSoundRequestLogCapacity - 1);
  EXPECT_EQ(M().channels[0].handle, 0u) << "the log did not run into the fields after it";
}

}  // namespace
}  // namespace tarn::sound
