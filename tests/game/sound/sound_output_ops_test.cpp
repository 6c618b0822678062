// The output device's operations through its class table on a running device: its one source,
// the format check, wave registration, activation, the listener, the default level, the output
// clock and the info pair.
#include "game/sound/output/sound_output_ops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/output/sound_output_thread.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_output_device_fixture.h"

namespace tarn::sound {

// A step routine put into an open slot: records its calls and answers from a script.
struct OpsTestStep {
  // Counts every call, while args keeps only the latest one, with the device as its first entry.
  std::atomic<uint32_t> calls{0};
  std::vector<uint32_t> args;
  uint32_t answer = 1;
};
OpsTestStep g_ops_step;

// The routine takes the device and six words because it stands in for steps of different lengths:
// the wave description passes six words, activation one and forwarding four. After a shorter call
// only the leading entries of args mean anything.
uint32_t SoundOutputOpsTestStep(uint32_t device, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                uint32_t f) {
  g_ops_step.calls++;
  g_ops_step.args = {device, a, b, c, d, e, f};
  return g_ops_step.answer;
}
TARN_GUEST_FUNCTION(SoundOutputOpsTestStep);

// Every test node answers a pull with silence, so a device with a source attached can be filled
// without real sound data.
int32_t SoundOutputOpsTestPull(uint32_t, uint32_t request, uint32_t produced, uint32_t) {
  return SoundOutPullSilence(request, produced);
}
TARN_GUEST_FUNCTION(SoundOutputOpsTestPull);

namespace {

using core::GuestRef;

// Each test gets a started device whose output thread is running. Tests that attach a source
// therefore hold mutex B throughout, which keeps the thread from filling in the middle of a check.
class SoundOutputOpsTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be looked
    // for here.
    if (HasFatalFailure()) return;
    *g_sound_heap_bytes = 0;
    // Both mutexes are let go again before the device starts, since the start takes B itself and
    // the output thread needs it afterwards.
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    ASSERT_EQ(SoundOutputDeviceStartForTest(), 0);
    device_ = GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress());
    table_ = SoundHeapAlloc(sizeof(SoundOutClassTable));
    // Only the pull slot gets a routine; the others hold 0, so a test node supports no other
    // operation through its table.
    for (auto& s : GuestRef<SoundOutClassTable>(table_).slots) s = 0;
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundOutputOpsTestPull);
    // The record is a global that outlives each test, so the counts and arguments of the previous
    // one are cleared.
    g_ops_step.calls = 0;
    g_ops_step.args.clear();
    g_ops_step.answer = 1;
  }
  void TearDown() override {
    {
      // The device stops before the nodes and their table are freed, because its thread may pull
      // from them until then. The scope closes before the mutexes are destroyed below.
      const SoundLockBScope lock;  // as the manager stops it
      SoundOutputDeviceStopForTest();
    }
    SoundOutputThreadTablesStaticInit();  // slots a test replaced
    for (const uint32_t n : nodes_) SoundHeapFree(n);
    SoundHeapFree(table_);
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
    SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  // The defaults are the device's own format. The node goes into nodes_, whose entries TearDown
  // frees, so a test must not free it itself.
  uint32_t Node(uint32_t bits, uint32_t channels = 2, uint32_t rate = 48000) {
    const uint32_t n = SoundHeapAlloc(sizeof(SoundOutNode));
    GuestRef<SoundOutNode>(n) = SoundOutNode{};
    GuestRef<SoundOutNode>(n).vtable = table_;
    GuestRef<SoundOutNode>(n).format = SoundOutFormat{1, bits, channels, rate};
    nodes_.push_back(n);
    return n;
  }
  // A call through the device's own table, as the manager makes it.
  template <typename R, typename... Args>
  R Call(uint32_t slot, Args... args) {
    // The slot is looked up at each call, so a routine put in by Replace takes effect at once. The
    // device goes ahead of the given arguments.
    const uint32_t op = SoundOutSlotTarget(device_, slot);
    EXPECT_NE(op, 0u) << "slot " << slot;
    return bridge::GuestInvoke<R>(op, device_, args...);
  }
  // This changes the class table, not the one device, so the change would reach later tests if
  // TearDown did not fill the table again.
  void Replace(uint32_t slot, uint32_t routine) { g_sound_output_thread_table->slots[slot] = routine; }
  SoundOutputThread& D() { return GuestRef<SoundOutputThread>(device_); }

  uint32_t device_ = 0;
  uint32_t table_ = 0;
  std::vector<uint32_t> nodes_;
};

TEST_F(SoundOutputOpsTest, TheDeviceTakesExactlyOneSourceInItsFormat) {
  const SoundLockBScope lock;
  const uint32_t first = Node(16), second = Node(16), mono8 = Node(8, 1);
  EXPECT_EQ(Call<int32_t>(kSoundOutputSlotAddSource, mono8), -1) << "an 8-bit source is refused";
  EXPECT_EQ(D().base.word8, 0u);
  EXPECT_EQ(D().source, 0u);
  EXPECT_EQ(Call<int32_t>(kSoundOutputSlotAddSource, first), 0);
  EXPECT_EQ(Call<int32_t>(kSoundOutputSlotAddSource, second), -1) << "a second source is refused";
  EXPECT_EQ(D().source, first);
  EXPECT_EQ(D().base.word8, 1u);
  // Input 1 is tried while a source is attached, so the 0 comes from the index and not from an
  // empty device.
  EXPECT_EQ(Call<uint32_t>(kSoundOutputSlotRemoveSource, 1u), 0u) << "the only input is 0";
  EXPECT_EQ(D().source, first);
  EXPECT_EQ(Call<uint32_t>(kSoundOutputSlotRemoveSource, 0u), 1u);
  EXPECT_EQ(D().source, 0u);
  EXPECT_EQ(D().base.word8, 0u);
  EXPECT_EQ(Call<uint32_t>(kSoundOutputSlotRemoveSource, 0u), 0u) << "nothing left to remove";
}

TEST_F(SoundOutputOpsTest, AReplacementThatIsRefusedLeavesTheOldSourceAttached) {
  const SoundLockBScope lock;
  // The refused node differs from the device in sample width alone. The fresh one keeps 16 bits
  // but changes channels and rate, which shows that a replacement may change those two.
  const uint32_t old = Node(16), refused = Node(8), fresh = Node(16, 1, 24000);
  ASSERT_EQ(Call<int32_t>(kSoundOutputSlotAddSource, old), 0);
  EXPECT_EQ(Call<uint32_t>(kSoundOutputSlotReplaceSource, refused, 0u), 0u);
  EXPECT_EQ(D().source, old);
  EXPECT_EQ(D().base.word8, 1u);
  EXPECT_EQ(Call<uint32_t>(kSoundOutputSlotReplaceSource, fresh, 1u), 0u) << "no input 1";
  EXPECT_EQ(D().source, old);
  EXPECT_EQ(Call<uint32_t>(kSoundOutputSlotReplaceSource, fresh, 0u), 1u);
  EXPECT_EQ(D().source, fresh);
  EXPECT_EQ(D().base.format.rate, 24000u) << "the device took the new source's format";
  EXPECT_EQ(D().base.word8, 1u);
}

TEST_F(SoundOutputOpsTest, TheFormatCheckComparesAllFourWords) {
  const uint32_t format = SoundHeapAlloc(sizeof(SoundOutFormat));
  // nodes_ takes any heap address that is to be freed in TearDown, not just nodes.
  nodes_.push_back(format);
  struct Case {
    SoundOutFormat f;
    uint32_t equal;
  };
  // The first case is the device's format; each later one changes a single word, so a comparison
  // that skipped a word would fail on exactly one case.
  for (const Case& c : {Case{{1, 16, 2, 48000}, 1}, Case{{3, 16, 2, 48000}, 0}, Case{{1, 8, 2, 48000}, 0},
                        Case{{1, 16, 1, 48000}, 0}, Case{{1, 16, 2, 44100}, 0}}) {
    GuestRef<SoundOutFormat>(format) = c.f;
    EXPECT_EQ(Call<uint32_t>(kSoundOutputSlotFormatEquals, format), c.equal)
        << c.f.code << " " << c.f.bits << " " << c.f.channels << " " << c.f.rate;
  }
}

// An id is the counter's value before it goes up, and a refusal answers -1 without using one up:
// the answers 1, 1, 0, 1, 0 give 0, 1, -1, 2, -1 and leave the counter at 3.
TEST_F(SoundOutputOpsTest, RegistrationsCountOnlyWhatTheWaveDescriptionAccepts) {
  Replace(kSoundOutputSlotDescribeWave, TARN_GUEST_ADDRESS(SoundOutputOpsTestStep));
  g_sound_output_globals->id_counter = 0;
  struct Case {
    uint32_t accepted;
    int32_t id;
  };
  for (const Case& c : {Case{1, 0}, Case{1, 1}, Case{0, -1}, Case{1, 2}, Case{0, -1}}) {
    g_ops_step.answer = c.accepted;
    EXPECT_EQ(Call<int32_t>(kSoundOutputSlotRegister, 0x11u, 0x22u, 0x33u, 0x44u, 0x55u, 0x66u), c.id);
    EXPECT_EQ(g_ops_step.args, (std::vector<uint32_t>{device_, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}))
        << "passed on unchanged";
  }
  EXPECT_EQ(g_sound_output_globals->id_counter, 3u);
}

// The second activation finds the started word set and never reaches the step, so 8 is not seen.
// Deactivation calls the same step with 0 and clears the word, which lets the activation with 9
// through as the third call.
TEST_F(SoundOutputOpsTest, ActivationCallsItsStepOnceUntilDeactivated) {
  Replace(kSoundOutputSlotActivateStep, TARN_GUEST_ADDRESS(SoundOutputOpsTestStep));
  Call<void>(kSoundOutputSlotActivate, 7u);
  Call<void>(kSoundOutputSlotActivate, 8u);
  EXPECT_EQ(g_ops_step.calls, 1u);
  EXPECT_EQ(g_ops_step.args[1], 7u);
  EXPECT_EQ(D().started, 1u);
  Call<void>(kSoundOutputSlotDeactivate);
  EXPECT_EQ(g_ops_step.calls, 2u);
  EXPECT_EQ(g_ops_step.args[1], 0u);
  EXPECT_EQ(D().started, 0u);
  Call<void>(kSoundOutputSlotActivate, 9u);
  EXPECT_EQ(g_ops_step.calls, 3u);
}

TEST_F(SoundOutputOpsTest, TheListenerIsTheDefaultOneOrTheObjectsVectorsMirrored) {
  Call<void>(kSoundOutputSlotSetListener, 0u);
  const orvix::console::Audio3DListener& l = *g_sound_out_listener;
  auto expect = [](const orvix::console::Audio3DVector& v, float x, float y, float z, const char* what) {
    EXPECT_EQ(float(v.x), x) << what;
    EXPECT_EQ(float(v.y), y) << what;
    EXPECT_EQ(float(v.z), z) << what;
  };
  expect(l.front, 1, 0, 0, "default front");
  expect(l.top, 0, 0, 1, "default top");
  expect(l.position, 0, 0, 0, "default position");
  expect(l.velocity, 0, 0, 0, "default velocity");

  // position, velocity, front, side
  const float object[12] = {1, 2, 3, 4, 5, 6, 0, 0, 1, 1, 0, 0};
  const uint32_t o = SoundHeapAlloc(sizeof(object));
  nodes_.push_back(o);
  for (uint32_t i = 0; i < 12; ++i) GuestRef<be<float>>(o + 4 * i) = object[i];
  Call<void>(kSoundOutputSlotSetListener, o);
  // Mirroring negates z alone: position (1, 2, 3) becomes (1, 2, -3). A zero that turns into -0
  // still compares equal.
  expect(l.position, 1, 2, -3, "position");
  expect(l.velocity, 4, 5, -6, "velocity");
  expect(l.front, 0, 0, -1, "front");
  // top = side x front = (1, 0, 0) x (0, 0, 1) = (0, -1, 0)
  expect(l.top, 0, -1, 0, "top");
}

TEST_F(SoundOutputOpsTest, TheDefaultLevelIsTheLevelTimesTheEngineConstant) {
  // The levels are 16.16 fixed point, here 1.0, -8.0, 0 and 0.5. Dividing by a power of two is
  // exact for them, so plain equality holds.
  for (const int32_t level : {0x10000, -0x80000, 0, 0x8000}) {
    Call<void>(kSoundOutputSlotSetDefaultLevel, level);
    EXPECT_EQ(SoundOutputDefaultLevel(), float(level) / 65536.0f) << level;
  }
}

TEST_F(SoundOutputOpsTest, TheClockCountsTheFramesFilledInSixteenDotSixteenSeconds) {
  const SoundLockBScope lock;  // the thread fills nothing meanwhile
  ASSERT_EQ(Call<int32_t>(kSoundOutputSlotAddSource, Node(16)), 0);
  // The thread may have filled frames before the lock was taken, so the count starts again from 0
  // under it.
  SoundOutputFramesReset();
  EXPECT_EQ(Call<int32_t>(kSoundOutputSlotClock), 0);
  SoundOutputFillFrames(device_, 1);  // 25 ms: 1200 frames
  // The division drops the fraction: 1638.4 becomes 1638.
  EXPECT_EQ(Call<int32_t>(kSoundOutputSlotClock), 1200 * 65536 / 48000);
  SoundOutputFillFrames(device_, 39);  // one second in all
  // Forty fills make 48000 frames and exactly 65536. Adding up the rounded 1638 forty times would
  // give only 65520, so the clock has to work from the total.
  EXPECT_EQ(Call<int32_t>(kSoundOutputSlotClock), 65536);
}

TEST_F(SoundOutputOpsTest, TheAnswersAndTheInfoPair) {
  EXPECT_EQ(Call<uint32_t>(kSoundOutputSlotSpeakerMode), kSoundOutputConstB);
  EXPECT_EQ(Call<uint32_t>(kSoundOutputSlotQuery), kSoundOutputConstA);
  EXPECT_EQ(Call<uint32_t>(kSoundOutputSlotIsStarted), 1u) << "the layer's started word";
  const uint32_t out = SoundHeapAlloc(8);
  nodes_.push_back(out);
  Call<void>(kSoundOutputSlotInfo, out, out + 4);
  EXPECT_EQ(GuestRef<be<uint32_t>>(out + 4), g_sound_output_globals.address()) << "the pair's address";
  EXPECT_EQ(g_sound_output_globals->slot10_answer, kSoundOutputConstA);
  EXPECT_EQ(g_sound_output_globals->query_answer, 0u) << "the manager's settings are not enabled";

  Replace(kSoundOutputSlotForwardStep, TARN_GUEST_ADDRESS(SoundOutputOpsTestStep));
  EXPECT_EQ(Call<uint32_t>(kSoundOutputSlotForward, 5u, 6u, 7u, 8u), 1u);
  // If the step was never called, args is still empty and begin() + 5 below would run past its
  // end.
  ASSERT_GE(g_ops_step.args.size(), 5u);
  EXPECT_EQ(std::vector<uint32_t>(g_ops_step.args.begin(), g_ops_step.args.begin() + 5),
            (std::vector<uint32_t>{device_, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace tarn::sound
