// The sound front end's requests of the character side on a real manager: channels open through
// the sound engine and count as active while their voice plays, voices join the manager's entries
// and stop with their object, a disabled or absent manager takes nothing, and the request log
// keeps its first requests while it counts all.
#include "game/sound/sound_requests.h"

#include <gtest/gtest.h>

#include "game/core/heap.h"
#include "game/sound/sound_front_end.h"
#include "orvix/sound/sound_engine.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

constexpr uint32_t kObject = 0x40001000, kOther = 0x40002000;
constexpr uint32_t kSound = 0x5001;

class SoundRequestsTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    SoundLockStaticInit();
    orvix::sound::SoundEngineReset();
    manager_ = core::NewLockedZeroed(sizeof(SoundManager));
    ASSERT_NE(manager_, 0u);
    M().enabled = 1;
    M().started = 1;
  }
  void TearDown() override {
    orvix::sound::SoundEngineReset();
    GameHeapTest::TearDown();
  }
  SoundManager& M() { return At<SoundManager>(manager_); }

  uint32_t manager_ = 0;
};

TEST_F(SoundRequestsTest, AChannelIsActiveForItsObjectAndSoundWhileItsVoicePlays) {
  EXPECT_EQ(SoundChannelActive(manager_, kObject, kSound), 0u);
  const uint32_t handle = SoundChannelOpen(manager_, kSound, 1, 2, kObject, 0.5f);
  ASSERT_NE(handle, 0u);
  EXPECT_TRUE(orvix::sound::SoundEngineIsPlaying(handle));
  EXPECT_EQ(SoundChannelActive(manager_, kObject, kSound), 1u);
  EXPECT_EQ(SoundChannelActive(manager_, kOther, kSound), 0u) << "another object";
  EXPECT_EQ(SoundChannelActive(manager_, kObject, kSound + 1), 0u) << "another sound";
  EXPECT_EQ(SoundChannelActive(manager_, kObject, 0), 0u) << "sound 0";
  M().enabled = 0;
  EXPECT_EQ(SoundChannelActive(manager_, kObject, kSound), 0u) << "a disabled manager";
  M().enabled = 1;
  orvix::sound::SoundEngineStop(handle, 0.0f);
  EXPECT_EQ(SoundChannelActive(manager_, kObject, kSound), 0u) << "its voice stopped";

  const SoundRequest& r = M().request_log.requests[0];
  EXPECT_EQ(r.kind, uint32_t(SoundRequestKind::kChannel));
  EXPECT_EQ(r.subject, kSound);
  EXPECT_EQ(r.object, kObject);
  EXPECT_EQ(r.handle, handle);
  EXPECT_EQ(float(r.gain), 0.5f);
  EXPECT_EQ(r.a, 1u);
  EXPECT_EQ(r.b, 2u);
}

TEST_F(SoundRequestsTest, AllChannelsPlayingOpenNoMoreAndAStoppedOneIsReused) {
  for (uint32_t i = 0; i < kSoundChannelCount; ++i) ASSERT_NE(SoundChannelOpen(manager_, kSound, 0, 0, kObject, 1.0f), 0u);
  EXPECT_EQ(SoundChannelOpen(manager_, kSound, 0, 0, kOther, 1.0f), 0u);
  orvix::sound::SoundEngineStop(M().channels[5].handle, 0.0f);
  const uint32_t handle = SoundChannelOpen(manager_, kSound, 0, 0, kOther, 1.0f);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(M().channels[5].handle, handle);
  EXPECT_EQ(M().channels[5].object, kOther);
}

TEST_F(SoundRequestsTest, VoicesStopWithTheirObject) {
  SoundVoiceCreate(manager_, kSound, 3, 4, kObject, 0.25f);
  SoundVoiceCreate(manager_, kSound, 3, 4, kOther, 0.25f);
  const SoundRequest& r = M().request_log.requests[0];
  EXPECT_EQ(r.kind, uint32_t(SoundRequestKind::kVoice));
  ASSERT_NE(r.handle, 0u);
  EXPECT_TRUE(orvix::sound::SoundEngineIsPlaying(r.handle));
  SoundUpdateAll(manager_, kObject, 0, 0.0f);
  EXPECT_FALSE(orvix::sound::SoundEngineIsPlaying(r.handle));
  EXPECT_TRUE(orvix::sound::SoundEngineIsPlaying(M().request_log.requests[1].handle));
}

TEST_F(SoundRequestsTest, AnAbsentOrDisabledManagerTakesNoRequest) {
  EXPECT_EQ(SoundChannelOpen(0, kSound, 0, 0, kObject, 1.0f), 0u);
  SoundVoiceCreate(0, kSound, 0, 0, kObject, 1.0f);
  M().enabled = 0;
  EXPECT_EQ(SoundChannelOpen(manager_, kSound, 0, 0, kObject, 1.0f), 0u);
  SoundVoiceCreate(manager_, kSound, 0, 0, kObject, 1.0f);
  SoundEmitterRequest(manager_, 0x1234, kObject);
  SoundEffectFactoryRegister(manager_);
  EXPECT_EQ(M().request_log.count, 0u);
  EXPECT_EQ(M().effects_registered, 0u);
  EXPECT_TRUE(orvix::sound::SoundEngineEffectFactories().empty());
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
