// The manager's operations on a sound's playback object: hold and unhold through the object's
// slots 3 and 4 with the held flag, the value set's refusals and its hand-over to a sequence
// player, and the entries that reach them with the singleton.
#include "game/sound/manager/sound_mgr_voice_ops.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_output_ops.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_seq_player.h"
#include "game/sound/output/sound_voice_chain.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// The slots the playback object saw, in order.
std::vector<uint32_t> g_voice_ops_calls;
// The test functions record just their slot number, so a test can compare both which slots were
// called and in what order.
void SoundMgrVoiceOpsTestHold(uint32_t) { g_voice_ops_calls.push_back(kSoundOutVoiceSlotHold); }
void SoundMgrVoiceOpsTestUnhold(uint32_t) { g_voice_ops_calls.push_back(kSoundOutVoiceSlotUnhold); }
void SoundMgrVoiceOpsTestDeviceLevel(uint32_t, uint32_t) { g_voice_ops_calls.push_back(kSoundOutputSlotSetDefaultLevel); }
// Answers 5 so that a forwarded query can be told from the 0 given before the start.
uint32_t SoundMgrVoiceOpsTestDeviceQuery(uint32_t, uint32_t) {
  g_voice_ops_calls.push_back(kSoundOutputSlotQuery);
  return 5;
}
TARN_GUEST_FUNCTION(SoundMgrVoiceOpsTestHold);
TARN_GUEST_FUNCTION(SoundMgrVoiceOpsTestUnhold);
TARN_GUEST_FUNCTION(SoundMgrVoiceOpsTestDeviceLevel);
TARN_GUEST_FUNCTION(SoundMgrVoiceOpsTestDeviceQuery);

namespace {

using core::GuestRef;

// The voice kind for which the value set hands a node to the object as a sequence player; the
// refusal test uses kind 0 as the other case.
constexpr uint32_t kSequencePlayerKind = 2;

// Stands in for a playing sound without starting any output: the manager record is marked started
// by hand, and the playback object is a zeroed block whose class table has test functions in its
// hold and unhold slots. Tests then watch the recorded slots, the held flag and the player's next
// node.
class SoundMgrVoiceOpsTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    g_voice_ops_calls.clear();
    manager_ = SoundEngineManagerRecordAddress();
    SoundLocksCreate();
    // Each lock is released once after creation, so the entries under test can take them afresh.
    SoundUnlockB();
    SoundUnlockA();
    g_sound_engine_manager->record = SoundEngineManager{};
    M().started = 1;
    // The table is zeroed and just two slots are filled, so a test must not lead the manager to
    // call another slot of this object.
    const uint32_t table = Block(sizeof(SoundOutClassTable));
    GuestRef<SoundOutClassTable>(table).slots[kSoundOutVoiceSlotHold] = TARN_GUEST_ADDRESS(SoundMgrVoiceOpsTestHold);
    GuestRef<SoundOutClassTable>(table).slots[kSoundOutVoiceSlotUnhold] =
        TARN_GUEST_ADDRESS(SoundMgrVoiceOpsTestUnhold);
    // Sized as a whole sequence player because the value set writes its next field and Player()
    // reads it back.
    object_ = Block(sizeof(SoundOutSequencePlayer));
    GuestRef<be<uint32_t>>(object_) = table;
  }
  void TearDown() override {
    // The device slot and the manager record are reset before the blocks are freed, since they may
    // still hold addresses of a test's device and sound.
    GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()) = 0;
    g_sound_engine_manager->record = SoundEngineManager{};
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) SoundHeapFree(*it);
    // TearDown also runs when SetUp returned early, before the locks were created.
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  // Every byte is zeroed, so a field that a test does not set reads as 0. The block belongs to the
  // fixture and is freed in TearDown; a test must not free it itself.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  // A listed bound sound played by the object (or by none).
  uint32_t Sound(uint32_t object, uint32_t kind = kSequencePlayerKind) {
    const uint32_t sound = Block(sizeof(SoundPlayback));
    SoundPlayback& s = GuestRef<SoundPlayback>(sound);
    s.has_voice_part = 1;
    s.voice.kind = kind;
    s.voice.voice_object = object;
    // The list is replaced, not extended: the new sound is first, last and the sole entry. After
    // two calls the earlier sound still exists but is no longer listed.
    M().playbacks = SoundPlaybackList{sound, sound, 1};
    return sound;
  }
  // The type 1 layout is used for every type asked for, and all nodes share one id, so tests tell
  // them apart by address.
  uint32_t Node(uint32_t type, uint32_t playable) {
    const uint32_t node = Block(sizeof(SoundMgrNodeType1));
    GuestRef<SoundMgrNodeType1>(node).h.id = 0x00120034;
    GuestRef<SoundMgrNodeType1>(node).h.type = type;
    GuestRef<SoundMgrNodeType1>(node).playable = playable;
    return node;
  }
  // A binding is the voice part inside the sound's own record, so its address is valid just as
  // long as the sound's block.
  static uint32_t Binding(uint32_t sound) { return sound + uint32_t(offsetof(SoundPlayback, voice)); }
  SoundEngineManager& M() { return GuestRef<SoundEngineManager>(manager_); }
  SoundOutSequencePlayer& Player() { return GuestRef<SoundOutSequencePlayer>(object_); }

  uint32_t manager_ = 0;
  uint32_t object_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundMgrVoiceOpsTest, HoldAndUnholdCallSlotsThreeAndFourAndSetTheHeldFlag) {
  const uint32_t sound = Sound(object_);
  SoundPlaybackVoice& b = GuestRef<SoundPlayback>(sound).voice;
  SoundMgrBindingHold(manager_, Binding(sound));
  EXPECT_EQ(uint32_t(b.paused), 1u);
  SoundMgrBindingUnhold(manager_, Binding(sound));
  EXPECT_EQ(uint32_t(b.paused), 0u);
  EXPECT_EQ(g_voice_ops_calls, (std::vector<uint32_t>{kSoundOutVoiceSlotHold, kSoundOutVoiceSlotUnhold}));
  // The caller holds lock B and has tested the start: a stopped manager does not stop them.
  M().started = 0;
  SoundMgrBindingHold(manager_, Binding(sound));
  EXPECT_EQ(uint32_t(b.paused), 1u);
}

TEST_F(SoundMgrVoiceOpsTest, ABindingWithoutPlaybackObjectKeepsItsHeldFlag) {
  const uint32_t sound = Sound(0);
  SoundPlaybackVoice& b = GuestRef<SoundPlayback>(sound).voice;
  SoundMgrBindingHold(manager_, Binding(sound));
  EXPECT_EQ(uint32_t(b.paused), 0u);
  // Set by hand, because the hold above left it 0 and an unhold that wrongly cleared the flag
  // would otherwise not show.
  b.paused = 1;
  SoundMgrBindingUnhold(manager_, Binding(sound));
  EXPECT_EQ(uint32_t(b.paused), 1u);
  EXPECT_TRUE(g_voice_ops_calls.empty());
}

TEST_F(SoundMgrVoiceOpsTest, ThePauseAndBothResumeEntriesReachTheBindingOfAnObjectPlayedSound) {
  // Kind 0 shows that pause and resume need a playback object but, unlike the value set, not the
  // sequence player kind.
  const uint32_t sound = Sound(object_, 0);
  GuestRef<SoundPlayback>(sound).node = Node(1, 1);
  SoundPlaybackVoice& b = GuestRef<SoundPlayback>(sound).voice;
  SoundMgrInstancePauseEntry(sound);
  EXPECT_EQ(uint32_t(b.paused), 1u);
  SoundMgrResumeFacadeB(sound);
  EXPECT_EQ(uint32_t(b.paused), 0u);
  // Paused a second time so that the other resume entry also has a held sound to release.
  SoundMgrInstancePauseEntry(sound);
  SoundMgrInstanceResumeEntry(sound);
  EXPECT_EQ(uint32_t(b.paused), 0u);
  EXPECT_EQ(g_voice_ops_calls, (std::vector<uint32_t>{kSoundOutVoiceSlotHold, kSoundOutVoiceSlotUnhold,
                                                      kSoundOutVoiceSlotHold, kSoundOutVoiceSlotUnhold}));
}

TEST_F(SoundMgrVoiceOpsTest, TheValueSetHandsTheNodeToTheSequencePlayer) {
  const uint32_t sound = Sound(object_);
  Player().current = 0x777;  // something plays: the node is queued as the next
  for (const uint32_t type : {1u, 6u, 8u, 5u}) {
    SCOPED_TRACE(type);
    // Cleared on each pass, so a set that did nothing cannot pass on the node left by the type
    // before.
    Player().next = 0;
    const uint32_t node = Node(type, 1);
    EXPECT_EQ(SoundMgrValueSetFacade(sound, node), 1u);
    EXPECT_EQ(uint32_t(Player().next), node);
  }
  // Only type 1 is asked whether it has something to play.
  Player().next = 0;
  const uint32_t silent_six = Node(6, 0);
  EXPECT_EQ(SoundMgrValueSetFacade(sound, silent_six), 1u);
  EXPECT_EQ(uint32_t(Player().next), silent_six);
}

TEST_F(SoundMgrVoiceOpsTest, TheValueSetRefusesWithoutTouchingThePlayer) {
  // With something playing, a node that was wrongly accepted would be queued and show in next.
  Player().current = 0x777;
  const uint32_t sound = Sound(object_);
  const uint32_t node = Node(1, 1);
  struct Case {
    const char* name;
    uint32_t sound, node;
    uint32_t started;
  };
  // Allocated directly and not through Sound, so it never enters the manager's list.
  const uint32_t unlisted = Block(sizeof(SoundPlayback));
  const uint32_t other_kind = Sound(object_, 0);
  const uint32_t no_object = Sound(0);
  // The node with something to play is reused wherever the refusal should come from the sound or
  // the manager; the type 1 case passes its own node with playable 0.
  for (const Case c : {Case{"not started", sound, node, 0}, Case{"no sound", 0, node, 1},
                       Case{"a type-1 node with nothing to play", sound, Node(1, 0), 1},
                       Case{"a sound not on the list", unlisted, node, 1},
                       Case{"a playback object that is no sequence player", other_kind, node, 1},
                       Case{"no playback object", no_object, node, 1}}) {
    SCOPED_TRACE(c.name);
    // Set in every pass, because the first case stops the manager and the later ones must be
    // refused for their own reason.
    M().started = c.started;
    // Each Sound call above replaced the list, so the case's sound is listed again here. The
    // unlisted and the zero sound leave the list of the case before, which holds another sound.
    if (c.sound != unlisted && c.sound != 0) M().playbacks = SoundPlaybackList{c.sound, c.sound, 1};
    EXPECT_EQ(SoundMgrValueSetFacade(c.sound, c.node), 0u);
    // Next is not reset between cases, so one accepted node would also fail the cases after it.
    EXPECT_EQ(uint32_t(Player().next), 0u);
  }
}

TEST_F(SoundMgrVoiceOpsTest, EveryEntryBeforeTheStartDoesNothing) {
  const uint32_t table = Block(sizeof(SoundOutClassTable));
  GuestRef<SoundOutClassTable>(table).slots[kSoundOutputSlotSetDefaultLevel] =
      TARN_GUEST_ADDRESS(SoundMgrVoiceOpsTestDeviceLevel);
  GuestRef<SoundOutClassTable>(table).slots[kSoundOutputSlotQuery] = TARN_GUEST_ADDRESS(SoundMgrVoiceOpsTestDeviceQuery);
  const uint32_t device = Block(16);
  GuestRef<be<uint32_t>>(device) = table;
  GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()) = device;
  EXPECT_EQ(SoundMgrFacadeD(1), 5u) << "started, the device is asked";
  // The query above was recorded, and the check at the end expects an empty list.
  g_voice_ops_calls.clear();

  M().started = 0;
  const uint32_t sound = Sound(object_);
  SoundPlaybackVoice& b = GuestRef<SoundPlayback>(sound).voice;
  // Held beforehand, so a resume that got through would clear it. A pause that got through would
  // leave the flag as it is and show in the recorded slots instead.
  b.paused = 1;
  SoundMgrResumeFacadeB(sound);
  SoundMgrInstanceResumeEntry(sound);
  SoundMgrInstancePauseEntry(sound);
  SoundMgrVoiceResumeEntry(manager_, sound);
  EXPECT_EQ(uint32_t(b.paused), 1u);
  EXPECT_EQ(SoundMgrValueSetFacade(sound, Node(1, 1)), 0u);
  SoundMgrVoiceStop(sound);
  EXPECT_EQ(uint32_t(M().playbacks.count), 1u) << "the sound is not released";
  SoundMgrFacadeA(3);
  EXPECT_EQ(SoundMgrFacadeD(1), 0u);
  SoundMgrOutputStopFacade();
  EXPECT_TRUE(g_voice_ops_calls.empty());
  EXPECT_EQ(uint32_t(Player().next), 0u);
}

}  // namespace
}  // namespace tarn::sound
