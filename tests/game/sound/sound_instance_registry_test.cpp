// The keyed instance registry over started playbacks (group rules, ends, tags, clear, stale
// entries), and the manager's callback table called by index, also from a second guest thread
// while playbacks start, change and stop.
#include "game/sound/manager/sound_instance_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_playback_start.h"
#include "game/sound/manager/sound_playback_update.h"
#include "game/sound/manager/sound_playback_voice.h"
#include "game/sound/manager/sound_voice_services.h"
#include "tests/game/sound/sound_playback_fixture.h"

namespace tarn::sound::test {
namespace {

class SoundInstanceRegistryTest : public SoundPlaybackTest {
 protected:
  void SetUp() override {
    SoundPlaybackTest::SetUp();
    reg_ = SoundInstanceRegistryGet();
    *g_sound_instance_registry = SoundInstanceRegistry{};
    tag_ = Alloc(4);
    GuestRef<be<uint32_t>>(tag_) = 0x7A6;
  }
  void TearDown() override {
    SoundRegistryClear(reg_);
    SoundPlaybackTest::TearDown();
  }
  // A registry start with the kind of a node played through its voice object: silence (type 8,
  // the silence node) unless another type is asked for (type 5: its sequence player).
  uint32_t RegStart(uint32_t key, uint32_t kind, uint32_t type = kSoundMgrNodeNoSegment) {
    const uint32_t descriptor = Alloc(sizeof(SoundStartRecord));
    GuestRef<SoundStartRecord>(descriptor).kind = kind;
    return SoundRegStart(reg_, key, 0, tag_, descriptor, NodeRef(type), request_);
  }
  SoundRegEntry& E(uint32_t entry) { return GuestRef<SoundRegEntry>(entry); }
  SoundInstanceRegistry& R() { return *g_sound_instance_registry; }

  uint32_t reg_ = 0, tag_ = 0;
};

TEST_F(SoundInstanceRegistryTest, TheLastMemberOfAKeysGroupStopsTheSharedPlayback) {
  const uint32_t a = RegStart(5, 0), b = RegStart(5, 1);
  ASSERT_NE(a, kSoundNoHandle);
  ASSERT_NE(b, kSoundNoHandle);
  EXPECT_EQ(E(a).group, E(b).group);
  EXPECT_EQ(R().groups.count, 1u);
  EXPECT_EQ(GuestRef<SoundRegGroup>(E(a).group).members.count, 2u);
  SoundRegGroupAdd(E(a).group, a);
  EXPECT_EQ(GuestRef<SoundRegGroup>(E(a).group).members.count, 2u);

  // a's playback is done while b is a member: a goes, its playback is not stopped.
  const uint32_t pa = E(a).handle, pb = E(b).handle;
  Pb(pa).voice.state = kSoundVoicePartFinished;
  EXPECT_EQ(SoundRegEntryCheck(reg_, a), 0u);
  EXPECT_TRUE(SoundPlaybackIsListed(manager_, pa));
  EXPECT_EQ(R().entries.count, 1u);
  // b, now alone and done, stops its playback.
  Pb(pb).voice.state = kSoundVoicePartFinished;
  EXPECT_EQ(SoundRegEntryCheck(reg_, b), 0u);
  EXPECT_FALSE(SoundPlaybackIsListed(manager_, pb));
  EXPECT_EQ(R().entries.count, 0u);
  EXPECT_EQ(R().groups.count, 0u);
}

TEST_F(SoundInstanceRegistryTest, ActiveHandlesIgnoreEndedEntriesAndARestartEndsThePrevious) {
  EXPECT_EQ(SoundRegFindActiveHandle(reg_, 5, 0), kSoundNoHandle);
  const uint32_t a = RegStart(5, 0);
  const uint32_t handle = E(a).handle;
  EXPECT_EQ(SoundRegFindActiveHandle(reg_, 5, 0), handle);
  EXPECT_EQ(SoundRegFindActiveHandle(reg_, 5, 1), kSoundNoHandle);
  const uint32_t again = RegStart(5, 0);  // restarts the same playback under a new entry
  ASSERT_NE(again, kSoundNoHandle);
  EXPECT_EQ(E(a).state, 1u);
  EXPECT_EQ(E(a).handle, kSoundNoHandle);
  EXPECT_EQ(E(again).handle, handle);
  EXPECT_EQ(SoundRegFindActiveHandle(reg_, 5, 0), handle);
  EXPECT_EQ(M().playbacks.count, 1u);
  EXPECT_EQ(SoundRegEntryParam0(reg_, again), kSoundUnsetMarker);
  EXPECT_EQ(SoundRegEntryCheck(reg_, a), 0u);  // an ended entry is removed
  EXPECT_EQ(R().entries.count, 1u);
}

TEST_F(SoundInstanceRegistryTest, StopsByEntryAndByTagAndAClearReleaseEverything) {
  const uint32_t a = RegStart(1, 0), b = RegStart(2, 1);
  ASSERT_NE(b, kSoundNoHandle);
  SoundRegStopByTag(reg_, 0x999);  // no entry carries it
  EXPECT_EQ(R().entries.count, 2u);
  SoundRegEntryStop(reg_, a);
  EXPECT_EQ(R().entries.count, 1u);
  EXPECT_EQ(M().playbacks.count, 1u);
  SoundRegStopByTag(reg_, 0x7A6);
  EXPECT_EQ(R().entries.count, 0u);
  EXPECT_EQ(M().playbacks.count, 0u);

  // The ended entry at the head does not end the playing ones before they stop their playback.
  RegStart(3, 0);
  RegStart(3, 0);
  RegStart(3, 2);
  SoundRegistryClear(reg_);
  EXPECT_EQ(R().entries.head, 0u);
  EXPECT_EQ(R().groups.head, 0u);
  EXPECT_EQ(M().playbacks.count, 0u);
  SoundRegistryClear(reg_);  // empty: nothing
}

// The owner's release deletes its entries, ended or not, and the group they leave empty; the
// other keys keep theirs, and the playbacks are left to the manager.
TEST_F(SoundInstanceRegistryTest, TheOwnersReleaseDeletesItsEntriesAndTheEmptiedGroup) {
  const uint32_t a = RegStart(7, 0), b = RegStart(7, 1), c = RegStart(8, 0);
  ASSERT_NE(c, kSoundNoHandle);
  const uint32_t kept_playbacks = M().playbacks.count;
  E(a).state = 1;  // an ended entry goes as well
  const uint32_t playback = E(b).handle;
  SoundTrackReleaseOwner(reg_, 7);
  EXPECT_EQ(R().entries.count, 1u);
  EXPECT_EQ(R().entries.head != 0 ? uint32_t(GuestRef<SoundListNode>(R().entries.head).payload) : 0u, c);
  EXPECT_EQ(R().groups.count, 1u);
  EXPECT_EQ(GuestRef<SoundRegGroup>(E(c).group).key, 8u);
  EXPECT_EQ(M().playbacks.count, kept_playbacks);
  SoundTrackReleaseOwner(reg_, 7);  // nothing left of the key
  EXPECT_EQ(R().entries.count, 1u);
  SoundPlaybackStopAndDestroy(manager_, playback);
}

TEST_F(SoundInstanceRegistryTest, ASweepThatFindsTheVoiceIdleKeepsOnlyTheLastMemberOfAGroup) {
  const uint32_t a = RegStart(5, 0), b = RegStart(5, 1);
  ASSERT_NE(b, kSoundNoHandle);
  const uint32_t group = E(a).group, playback = E(a).handle;
  ASSERT_EQ(SoundMgrInstanceIsDone(manager_, playback), 0u);
  ASSERT_EQ(SoundMgrInstanceCheckC(manager_, playback), 1u);  // the silence plays on
  // Its length used up, the end poll releases the silence node: not busy for this sweep.
  EndSilence(playback);
  ASSERT_EQ(SoundPlaybackVoicePoll(manager_, VoicePart(playback)), 0u);
  ASSERT_EQ(SoundMgrInstanceCheckC(manager_, playback), 0u);
  EXPECT_EQ(SoundRegEntryCheckC(reg_, a, 0.0f), 0u);         // a goes, b keeps the group
  EXPECT_EQ(R().entries.count, 1u);
  EXPECT_EQ(GuestRef<SoundRegGroup>(group).members.count, 1u);
  EXPECT_EQ(SoundRegEntryCheckC(reg_, b, 0.0f), 1u);  // the last member stays
  EXPECT_EQ(R().entries.count, 1u);
  EXPECT_EQ(R().groups.count, 1u);
  EXPECT_TRUE(SoundPlaybackIsListed(manager_, playback));
  // Deleting the last member removes its group.
  SoundRegEntryRemove(reg_, b);
  EXPECT_EQ(R().entries.count, 0u);
  EXPECT_EQ(R().groups.count, 0u);
  SoundPlaybackStopAndDestroy(manager_, playback);
}

TEST_F(SoundInstanceRegistryTest, TheExitRoutineStopsAndFreesWhatIsStillRegistered) {
  SoundInstanceRegistryStaticInit();  // the program's start: an empty registry
  EXPECT_EQ(R().entries.count, 0u);
  const uint32_t a = RegStart(6, 0), b = RegStart(6, 1), c = RegStart(8, 2);
  ASSERT_NE(a, kSoundNoHandle);
  ASSERT_NE(c, kSoundNoHandle);
  E(b).state = 1;
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstanceRegistryExit));
  EXPECT_EQ(R().entries.head, 0u);
  EXPECT_EQ(R().groups.head, 0u);
  EXPECT_EQ(M().playbacks.count, 0u);
}

TEST_F(SoundInstanceRegistryTest, AnEntryTheRegistryDoesNotHoldIsNeverRead) {
  const uint32_t a = RegStart(1, 0);
  const uint32_t copy = Alloc(sizeof(SoundRegEntry));
  E(copy) = E(a);
  EXPECT_EQ(SoundRegEntrySetParams(reg_, copy, request_, 0), 0u);
  EXPECT_EQ(SoundRegEntryCheck(reg_, copy), 0u);
  SoundRegEntryStop(reg_, copy);
  EXPECT_EQ(M().playbacks.count, 1u);  // the playback of the real entry plays on
  EXPECT_EQ(SoundRegEntrySetParams(reg_, a, request_, 0), 1u);
  // Once its playback has gone behind its back, the real entry is pruned.
  Destroy(E(a).handle);
  EXPECT_EQ(SoundRegEntryCheck(reg_, a), 0u);
  EXPECT_EQ(R().entries.count, 0u);
}

TEST_F(SoundInstanceRegistryTest, ControlsAndAppliesLeaveASequencesPlayerPlaying) {
  // A sequence plays through its sequence player, which takes no controls or records: each is
  // accepted and leaves the player playing, control 0 included.
  for (const uint32_t kind : {1u, 0u}) {
    const uint32_t entry = RegStart(kind + 1, kind, 5);
    const uint32_t playback = E(entry).handle;
    const uint32_t player = Pb(playback).voice.voice_object;
    ASSERT_NE(player, 0u) << kind;
    EXPECT_EQ(SoundRegEntryControl(reg_, entry), 1) << kind;
    EXPECT_EQ(E(entry).controlled, 1u) << kind;
    EXPECT_EQ(SoundRegEntryApplyA(reg_, entry, 0x42, 0.0f), 1u) << kind;
    EXPECT_EQ(SoundRegEntryCheckC(reg_, entry, 0.0f), 1u) << kind;
    EXPECT_TRUE(SoundPlaybackIsListed(manager_, playback)) << kind;
    EXPECT_EQ(Pb(playback).voice.voice_object, player) << kind;
  }
}

TEST_F(SoundInstanceRegistryTest, TheTypeNineQueryReadsOnlyAGroupTheRegistryStillHolds) {
  const uint32_t descriptor = Alloc(sizeof(SoundStartRecord));
  GuestRef<SoundStartRecord>(descriptor).kind = 1;
  const uint32_t e = SoundRegStart(reg_, 9, 0, tag_, descriptor, NodeRef(9), request_);
  ASSERT_NE(e, kSoundNoHandle);
  const uint32_t p = E(e).handle;
  ASSERT_EQ(Pb(p).voice.kind, 3u);
  EXPECT_EQ(Pb(p).group, E(e).group);
  EXPECT_EQ(SoundCbVoiceQuery(p, 0), 1u);  // the group holds a kind-1 entry
  // The entry goes, and its group with it; the playback still names the group.
  SoundRegEntryRemove(reg_, e);
  EXPECT_EQ(SoundCbVoiceQuery(p, 0), 0u);
}

TEST_F(SoundInstanceRegistryTest, TheCallbackTableReachesThePlaybackCallbacksByIndex) {
  const uint32_t p = SoundPlaybackStart(manager_, kSoundStartFailed, NodeRef(8), 0, request_,
                                        [&] {
                                          const uint32_t r = Alloc(sizeof(SoundStartRecord));
                                          GuestRef<SoundStartRecord>(r).kind = 1;
                                          return r;
                                        }(),
                                        0, 0, 0);
  ASSERT_NE(p, kSoundStartFailed);
  const uint32_t voice = SilenceVoice(p);
  ASSERT_NE(voice, 0u);
  auto at = [&](uint32_t i) { return uint32_t(M().callbacks[i]); };
  // A bound sound is its own voice handle: the entries reach its silence node.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(at(6), p, p), 1u);  // poll
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(at(2), p, p), 1u);  // update
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(at(3), p, p), 1u);  // hold
  EXPECT_EQ(GuestRef<SoundSilenceVoice>(voice).stage.hold_state, kSoundOutHeld);
  bridge::GuestInvoke(at(4), p, p);  // unhold
  EXPECT_EQ(GuestRef<SoundSilenceVoice>(voice).stage.hold_state, kSoundOutFlowing);
  SoundSilenceVoiceSetPosition(voice, SoundTimeToInt(0.125f));
  EXPECT_EQ(bridge::GuestInvoke<float>(at(5), p, p), 0.125f);  // position: the object's time
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(at(8), uint32_t(0), p), 0u);  // the slot: the one there is
  bridge::GuestInvoke(at(1), p, p, 1u);  // immediate release
  EXPECT_EQ(Pb(p).voice.voice_object, 0u);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(at(6), p, p), 0u);
}

TEST_F(SoundInstanceRegistryTest, AnOutputThreadCallsTheCallbacksWhileTheGameStartsAndStopsPlaybacks) {
  std::atomic<bool> done{false};
  std::atomic<uint32_t> calls{0};
  std::atomic<uint32_t> told{0};
  const uint32_t stack = kernel_->guest_stacks().Allocate(kStackSize);
  ASSERT_NE(stack, 0u);
  std::thread output([&] {
    orvix::runtime::ThreadState state(memory(), kTestThreadId + 1, stack, kStackSize);
    orvix::runtime::ThreadState::Bind(&state);
    while (!done.load()) {
      // The playback it was told of may be gone by the time it calls: it answers not alive then.
      const uint32_t p = told.load();
      // A bound sound is its own voice handle.
      bridge::GuestInvoke<uint32_t>(uint32_t(M().callbacks[6]), p, p);
      bridge::GuestInvoke<uint32_t>(uint32_t(M().callbacks[2]), p, p);
      bridge::GuestInvoke<uint32_t>(uint32_t(M().callbacks[3]), p, p);
      bridge::GuestInvoke<uint32_t>(uint32_t(M().callbacks[4]), p, p);
      calls.fetch_add(1);
    }
    orvix::runtime::ThreadState::Bind(nullptr);
  });
  for (uint32_t i = 0; i < 200; ++i) {
    const uint32_t e = RegStart(i % 4, i % 3);
    ASSERT_NE(e, kSoundNoHandle) << i;
    EXPECT_EQ(SoundRegEntrySetParams(reg_, e, request_, 0), 1u) << i;
    told.store(E(e).handle);
    if (i % 2 == 0) SoundRegEntryStop(reg_, e);
  }
  // The output thread gets at least a few passes in, in a bounded wait.
  for (uint32_t spins = 0; calls.load() < 10 && spins < 10'000'000; ++spins) std::this_thread::yield();
  done.store(true);
  output.join();
  EXPECT_GE(calls.load(), 10u);
  SoundRegistryClear(reg_);
  EXPECT_EQ(M().playbacks.count, 0u);
}

}  // namespace
}  // namespace tarn::sound::test
