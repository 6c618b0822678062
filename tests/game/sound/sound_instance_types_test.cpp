// Pause, resume, fade reversal and stop through the guest calling convention, per instance type:
// a leaf, a switch and a child holder leading to a leaf, and a group of two leaves. Each case
// checks the pause count, the fade fields and timers and the voice calls the walks record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/sound/api_a/sound_core_instances.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_tree_map.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/sound/sound_instance_fixture.h"
#include "tests/game/sound/sound_manager_running_fixture.h"

namespace tarn::sound {
namespace {

using bridge::ArgumentForm;

// Make stamps this key and kOwner on the instances it builds, so a stop by key and owner matches
// the tree's top.
constexpr int32_t kKey = 4;
constexpr int32_t kOwner = 9;
// One second in 16.16 fixed point, the unit of the fade lengths and offsets: a fade of 0.5 seconds
// is stored as kOne / 2 = 0x8000.
constexpr int32_t kOne = 0x10000;

// leaves and voices run in parallel, in the order the walks meet the leaves. The voice nodes are
// copied at build time because the instances that lead to them are gone by the time a stop is
// checked.
struct Tree {
  uint32_t top = 0;
  std::vector<uint32_t> leaves;
  std::vector<uint32_t> voices;  // the leaves' voice nodes
};

class SoundInstanceTypesTest : public SoundInstanceFixture, public testing::WithParamInterface<int32_t> {
 protected:
  // The order matters: the manager and the owner's map entry come first, then heap_ is read, then
  // the tree is built, then tree_heap_ is read. A full stop must bring the heap back to heap_,
  // while a fade that ends must bring it back to tree_heap_.
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    *g_sound_engine_started = 1;
    running_.Start();  // the engine's locks too
    SoundTreeHeaderInit(SoundHandleMapHeader());
    const uint32_t handle = orvix::console::GuestMalloc(4);
    At<be<int32_t>>(handle) = kOwner;
    SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle);  // the owner stop-all walks to
    action_ = orvix::console::GuestMalloc(96);
    SoundMemFill(action_, 0, 96);
    At<be<uint32_t>>(action_ + 4) = 1;
    At<be<uint32_t>>(action_ + 52) = 1;  // may fade
    accumulator_ = orvix::console::GuestMalloc(16);
    heap_ = *g_sound_heap_bytes;
    tree_ = Build(GetParam());
    tree_heap_ = *g_sound_heap_bytes;
  }
  void TearDown() override {
    // The delete takes the address of the map object, not of the tree header inside it, so the
    // header's offset is subtracted. It runs while the manager and the fixture's heap still exist.
    SoundHandleMapDelete(SoundHandleMapHeader() - uint32_t(offsetof(SoundMapObject, header)), 0);
    running_.Stop();
    SoundInstanceFixture::TearDown();
  }
  // The zero fill gives null links and counters, but 0 does not stand for a missing timer, so the
  // three timer words are set to kSoundNoTimer by hand. The instance is not listed here; Build
  // does that for the top.
  uint32_t Make(int32_t type) {
    const uint32_t i = SoundHeapAlloc(sizeof(SoundInstance));
    SoundMemFill(i, 0, sizeof(SoundInstance));
    SoundInstance& in = I(i);
    in.type = type;
    in.key = kKey;
    in.owner = kOwner;
    in.action = action_;
    in.start_fade_timer = kSoundNoTimer;
    in.fade_out_timer = kSoundNoTimer;
    in.pause_fade_timer = kSoundNoTimer;
    in.continue_word = 1;
    return i;
  }
  // voice_kind stays 0 from the fill, so word32 is read as the handle of a direct voice's slot,
  // and the slot in turn names the manager's sound.
  uint32_t Leaf(Tree& t) {
    const uint32_t leaf = Make(kSoundInstanceLeaf);
    I(leaf).word32 = running_.SilentVoice();  // the manager's silent sound
    t.leaves.push_back(leaf);
    t.voices.push_back(SlotAt(I(leaf).word32).voice);
    return leaf;
  }
  // The word that leads to a child depends on the type: word32 for a switch, word40 for a holder,
  // word28 for a group's first child, whose siblings follow through next. On a leaf word32 is the
  // voice instead.
  Tree Build(int32_t type) {
    Tree t;
    switch (type) {
      case kSoundInstanceLeaf:
        t.top = Leaf(t);
        break;
      case kSoundInstanceSwitch:
        t.top = Make(type);
        I(t.top).word32 = Leaf(t);
        break;
      case kSoundInstanceHolder:
        t.top = Make(type);
        I(t.top).word40 = Leaf(t);
        break;
      default: {
        t.top = Make(kSoundInstanceGroup);
        // The two declarators are initialised in order, so a enters t.leaves before b, matching
        // the sibling chain a -> b. b.next is 0 from the fill and ends that chain.
        const uint32_t a = Leaf(t), b = Leaf(t);
        I(t.top).word28 = a;
        I(a).next = b;
        break;
      }
    }
    // The list header is overwritten rather than appended to, and just the top goes on it.
    // Children are reached through their parent, which is why the count stays 1 even for a group
    // of two leaves.
    SoundInstanceList& l = *g_sound_instance_list;
    I(t.top).list = g_sound_instance_list.address();
    l.first = l.last = t.top;
    l.count = 1;
    return t;
  }
  void PauseFade(float seconds, uint32_t curve) {
    bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundInstancePauseFade), tree_.top,
                                                         seconds, curve);
  }
  void ResumeFade(float seconds, uint32_t curve) {
    bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundInstanceResumeFade), tree_.top,
                                                         seconds, curve);
  }
  // Takes no instance: the tree is found through the instance list, so Build must have listed its
  // top.
  void StopAll(float seconds, uint32_t curve) {
    bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundEngineStopAll), seconds, curve);
  }
  // One processing tick. Both steps run whichever fade is active, so the step whose fade is not
  // running has to leave the state alone.
  void Step() {
    SoundInstancePauseFadeStep(tree_.top, accumulator_);
    SoundInstanceResumeFadeStep(tree_.top, accumulator_);
  }
  // The paused words of the leaves' voice slots, in walk order.
  std::vector<uint32_t> Paused() {
    std::vector<uint32_t> out;
    for (uint32_t l : tree_.leaves) out.push_back(SlotAt(I(l).word32).paused);
    return out;
  }
  // Sized by the leaf count, so one expectation serves types with one leaf and the group with two.
  std::vector<uint32_t> All(uint32_t word) const { return std::vector<uint32_t>(tree_.leaves.size(), word); }
  // How many of the leaves' sounds the manager still plays.
  size_t VoicesHeld() const {
    // Asks the manager by the recorded voice nodes and reads no instance, so it still works after
    // the tree has been released.
    size_t n = 0;
    for (uint32_t v : tree_.voices) n += running_.Plays(v) ? 1 : 0;
    return n;
  }
  SoundInstance& Top() { return I(tree_.top); }

  SoundManagerRunning running_;
  uint32_t action_ = 0, accumulator_ = 0, heap_ = 0, tree_heap_ = 0;
  Tree tree_;
};

// pause_count is a nesting depth and goes 0, 1, 2, 1, 0 here. Just the step from 0 to 1 touches
// the voices, and just the step back to 0 raises resume_pending.
TEST_P(SoundInstanceTypesTest, PausesNowAreCountedAndPauseEveryLeafOnce) {
  PauseFade(0.0f, 3);
  EXPECT_EQ(Top().pause_count, 1);
  EXPECT_EQ(Top().pause_fade_timer, kSoundNoTimer);
  EXPECT_EQ(Paused(), All(1)) << "each leaf's slot";
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundEnginePauseAll));
  EXPECT_EQ(Top().pause_count, 2);
  EXPECT_EQ(Paused(), All(1)) << "a nested pause only counts";
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundEngineResumeAll));
  EXPECT_EQ(Top().pause_count, 1);
  EXPECT_EQ(Top().resume_pending, 0);
  ResumeFade(0.0f, 0);
  EXPECT_EQ(Top().pause_count, 0);
  EXPECT_EQ(Top().resume_pending, 1) << "the voices are resumed by the processing pass";
  EXPECT_EQ(Paused(), All(1)) << "not by the resume";
}

// The clock runs at 1000 ticks a second. After 250 ticks 0x4000 of the 0x10000 fade has passed, so
// the reversal starts at 0x10000 - 0x4000 = 0xC000. Another 250 ticks add 0x4000, which reaches
// the length and ends the fade.
TEST_P(SoundInstanceTypesTest, APauseFadeReversedByAResumeContinuesFromTheLevelReached) {
  PauseFade(1.0f, 3);
  EXPECT_EQ(Top().pause_count, 1);
  EXPECT_EQ(Top().pause_fade_state, 2);
  EXPECT_EQ(Top().pause_fade_length, kOne);
  EXPECT_EQ(Top().pause_fade_curve, 3);
  EXPECT_NE(Top().pause_fade_timer, kSoundNoTimer);
  g_fake_now += 250;
  // The two seconds and curve 5 given here are not taken up, because a running pause fade is
  // turned round in place. A replaced length would make the level jump.
  ResumeFade(2.0f, 5);
  EXPECT_EQ(Top().pause_count, 0);
  EXPECT_EQ(Top().pause_fade_state, 1);
  EXPECT_EQ(Top().pause_fade_offset, 3 * kOne / 4) << "three quarters of the way back remain";
  EXPECT_EQ(Top().pause_fade_length, kOne) << "the pause fade's length and curve stay";
  EXPECT_EQ(Top().pause_fade_curve, 3);
  EXPECT_EQ(Top().resume_pending, 0) << "the voices were never paused";
  EXPECT_NE(Top().pause_fade_timer, kSoundNoTimer);
  g_fake_now += 250;
  Step();
  EXPECT_EQ(Top().pause_fade_state, 0) << "0.75 + 0.25 reaches the length";
  EXPECT_EQ(Top().pause_fade_timer, kSoundNoTimer);
  EXPECT_EQ(Paused(), All(0));
  EXPECT_EQ(*g_sound_heap_bytes, tree_heap_) << "both fades' timers freed";
}

// Half a second is 500 ticks. At 499 the fade is one tick short, and at exactly 500 it is over, so
// the end test includes the length itself.
TEST_P(SoundInstanceTypesTest, APauseFadeThatRunsOutPausesEveryLeaf) {
  PauseFade(0.5f, 1);
  g_fake_now += 499;
  Step();
  EXPECT_EQ(Paused(), All(0)) << "the voices play on through the fade";
  g_fake_now += 1;
  Step();
  EXPECT_EQ(Paused(), All(1));
  EXPECT_EQ(Top().pause_fade_state, 0);
  EXPECT_EQ(Top().pause_fade_timer, kSoundNoTimer);
  EXPECT_EQ(Top().pause_count, 1);
}

TEST_P(SoundInstanceTypesTest, StopAllFadesEveryLeafThenReleasesTheTreeAndItsHeap) {
  StopAll(0.5f, 7);
  ASSERT_EQ(g_sound_instance_list->count, 1);
  // The fade-out sits on the leaves, since they own the voices, while the top carries the stopping
  // mark.
  for (uint32_t leaf : tree_.leaves) {
    EXPECT_NE(I(leaf).fade_out_timer, kSoundNoTimer);
    EXPECT_EQ(I(leaf).fade_out_length, kOne / 2);
    EXPECT_EQ(I(leaf).fade_out_curve, 7);
  }
  EXPECT_EQ(Top().stopping, 1);
  // The clock has not moved since the first stop, so the release comes from this call and not from
  // a fade that ran out. A stop of zero seconds overrides fade-outs already running.
  StopAll(0.0f, 0);
  EXPECT_EQ(g_sound_instance_list->count, 0);
  EXPECT_EQ(g_sound_instance_list->first, 0u);
  EXPECT_EQ(VoicesHeld(), 0u) << "every leaf's voice is stopped";
  EXPECT_EQ(*g_sound_heap_bytes, heap_) << "the instances and their fade timers are freed";
}

// A fade of two seconds is asked for, yet no tick passes and no step runs before the checks: a
// paused tree is not faded out first.
TEST_P(SoundInstanceTypesTest, AStopOfAPausedTreeReleasesItAtOnce) {
  PauseFade(0.0f, 0);
  bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundStopKey), kKey, kOwner, 2.0f, 1u);
  EXPECT_EQ(g_sound_instance_list->count, 0);
  EXPECT_EQ(VoicesHeld(), 0u) << "every leaf's voice is stopped";
}

// Runs without the sound manager, so its instances come from SoundInstanceCreate and own no voice.
// It creates the locks itself.
class SoundInstanceLimitTest : public SoundInstanceFixture {
 protected:
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    *g_sound_engine_started = 1;
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    SoundTreeHeaderInit(SoundHandleMapHeader());
  }
  void TearDown() override {
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    SoundInstanceFixture::TearDown();
  }
};

TEST_F(SoundInstanceLimitTest, OneHundredTwentyEightInstancesAtMostAndStopAllGivesTheHeapBack) {
  const uint32_t action = orvix::console::GuestMalloc(96);
  SoundMemFill(action, 0, 96);
  At<be<uint32_t>>(action + 4) = 1;
  At<be<uint32_t>>(action + 52) = 1;
  const uint32_t slot = orvix::console::GuestMalloc(4);
  At<be<uint32_t>>(slot) = action;
  // Four owners, each with a level ramp and a link per key, as playing objects have.
  for (int32_t owner = 1; owner <= 4; ++owner) {
    SoundObjectRampStart(owner, kOne, 1.0f, 0);
    for (int32_t key = 0; key < 4; ++key) SoundLinkRampStart(key, owner, kOne / 2, 1.0f, 0);
  }
  for (int32_t n = 0; n < kSoundInstanceLimit; ++n) {
    // n % 4 picks the key and (n / 4) % 4 the owner, giving 16 pairs with 8 instances each. For
    // example n = 5 is key 1 of owner 2, and n = 17 is key 1 of owner 1 again.
    const uint32_t made = SoundInstanceCreate(-1, n % 4, 1 + (n / 4) % 4, slot);
    ASSERT_NE(made, 0u) << n;
    // Creation does not list or count the instance. Without this call the count would stay 0 and
    // the limit would never be met.
    SoundInstanceLink(made);
  }
  EXPECT_EQ(g_sound_instance_list->count, kSoundInstanceLimit);
  EXPECT_EQ(SoundInstanceCreate(-1, 0, 1, slot), 0u) << "the 129th is refused";
  bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundEngineStopAll), 0.0f, 0u);
  EXPECT_EQ(g_sound_instance_list->count, 0);
  EXPECT_EQ(g_sound_instance_list->first, 0u);
  for (int32_t owner = 1; owner <= 4; ++owner) {
    EXPECT_EQ(SoundLinkValueNow(0, owner, 0), 0) << "each key's last stopped instance took its link";
  }
  // The map's teardown frees the objects' ramp timers with their entries.
  SoundHandleMapDelete(SoundHandleMapHeader() - uint32_t(offsetof(SoundMapObject, header)), 0);
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "instances, links and every timer are freed";
}

// Indexes by type minus one, so the four type values must run from 1 to 4 in the order of the
// names. Any other parameter would read outside the array.
std::string TypeName(const testing::TestParamInfo<int32_t>& info) {
  static const char* const kNames[] = {"Leaf", "Switch", "Holder", "Group"};
  return kNames[info.param - 1];
}

INSTANTIATE_TEST_SUITE_P(ByType, SoundInstanceTypesTest,
                         testing::Values(kSoundInstanceLeaf, kSoundInstanceSwitch, kSoundInstanceHolder,
                                         kSoundInstanceGroup),
                         TypeName);

}  // namespace
}  // namespace tarn::sound
