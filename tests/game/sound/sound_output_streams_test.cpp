// The device's stream operations reached through its class table on a started output device: a
// stream made, given its settings and started by the device's update, then filled by the output
// thread as the library plays it; a release drained and freed by the thread; and a stream still
// listed freed by the stop.
#include "game/sound/voices/sound_voice_effect_chain.h"
#include "game/sound/output/sound_output_streams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/output/sound_output_ops.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/output/sound_output_stop.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/console/audio.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// Raised by the output thread and read by the test thread, hence atomic.
std::atomic<uint32_t> g_streams_test_pulls{0};

// Delivers each request in full and never ends. The source's format has one channel, so a frame is
// a single 2-byte sample and the index counts frames directly.
int32_t SoundStreamsTestPull(uint32_t, uint32_t request, uint32_t produced, uint32_t) {
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  for (uint32_t i = 0; i < r.frames; ++i) core::GuestRef<be<int16_t>>(r.destination + 2 * i) = 3000;
  core::GuestRef<be<uint32_t>>(produced) = r.frames;
  g_streams_test_pulls++;
  return kSoundOutPullData;
}
TARN_GUEST_FUNCTION(SoundStreamsTestPull);

namespace {

using core::GuestRef;

// Plays the library while it waits. Without these passes the stream's voice would not advance, the
// output thread would find nothing to refill, and a wait for more pulls would run out.
bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    orvix::console::AudioRunPass();  // the library plays: the stream's voice moves on
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class SoundOutputStreamsTest : public tarn::test::GuestKernelTest {
 protected:
  // Brings up a silent device with an empty stream list and prepares a source, a list node and
  // settings for the tests to hand over.
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    *g_sound_heap_bytes = 0;
    *g_sound_output_globals = SoundOutputGlobals{};
    *g_sound_out_send_bus = 0;
    g_sound_out_voice_count->count = 0;
    SoundOutNodeTablesStaticInit();
    SoundOutBaseTablesStaticInit();
    SoundEffectChainTableStaticInit();
    SoundDecoderDescriptionStaticInit();
    SoundOutputThreadTablesStaticInit();
    SoundOutPcmStreamTablesStaticInit();
    SoundLocksCreate();
    // The test thread gives up both mutexes so that the output thread can take them.
    SoundUnlockB();
    SoundUnlockA();
    g_streams_test_pulls = 0;
    scratch_ = Block(64);
    // Block hands out zeroed memory, so the pull is the only filled slot in this table.
    const uint32_t table = Block(sizeof(SoundOutClassTable));
    GuestRef<SoundOutClassTable>(table).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundStreamsTestPull);
    source_ = Block(sizeof(SoundOutNode));
    GuestRef<SoundOutNode>(source_).vtable = table;
    // One channel against the device's two, so the stream's format is not simply the device's own.
    GuestRef<SoundOutNode>(source_).format = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, 48000};
    manager_node_ = Block(108);
    settings_ = Block(sizeof(SoundPlayParams));
    SoundPlayParams& s = GuestRef<SoundPlayParams>(settings_);
    s.pitch = kSoundOutRatioUnity;
    s.pan = 64;
    s.flags = kSoundOutSettingsLooping;
    GuestRef<SoundOutFormat>(scratch_ + 16) = SoundOutFormat{1, 16, 2, 48000};
    GuestRef<SoundOutputParams>(scratch_ + 32) = SoundOutputParams{0, 0, 0, 0};
    // Cleared first because TearDown stops whatever the slot holds: if the creation is refused, it
    // finds 0 and not a stray address.
    GuestRef<be<uint32_t>>(scratch_) = 0;
    // Lasts only to the end of SetUp; held any longer, it would keep the output thread from making
    // its passes.
    const SoundLockBScope hold;  // the manager's hold
    ASSERT_EQ(SoundOutputCreate(scratch_, scratch_ + 16, scratch_ + 32), 0);
  }
  void TearDown() override {
    // The stop comes before the frees because the output thread may still pull through the source
    // and its table until it has ended.
    SoundOutputStop(scratch_);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the streams and the device are given back";
    orvix::console::AudioEngineShutdown();
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    // Remembered so that TearDown can free each block; a test must not free one itself.
    blocks_.push_back(b);
    return b;
  }
  uint32_t Device() { return GuestRef<be<uint32_t>>(scratch_); }
  // One of the device's operations, called as the manager does: by slot, with mutex B held.
  template <typename... Args>
  uint32_t Op(uint32_t slot, Args... args) {
    const SoundLockBScope hold;
    // Looked up in the device's own class table, so the tests also cover which function sits in
    // which slot. The device goes in as the first argument, ahead of the caller's.
    const uint32_t target = SoundOutSlotTarget(Device(), slot);
    EXPECT_NE(target, 0u) << slot;
    // An empty slot answers 0, which a release also answers for an unknown stream; the check above
    // keeps the two apart.
    return target == 0 ? 0 : bridge::GuestInvoke<uint32_t>(target, Device(), args...);
  }
  uint32_t Listed() {
    // The output thread takes finished streams off the list, so the count is read with mutex B
    // held.
    const SoundLockBScope hold;
    return g_sound_output_globals->stream_list.count;
  }
  // Usable only while the stream is listed; once released, it may be freed by the output thread at
  // any moment.
  uint32_t State(uint32_t stream) {
    const SoundLockBScope hold;
    return GuestRef<SoundOutStreamBase>(stream).state;
  }

  uint32_t scratch_ = 0, source_ = 0, manager_node_ = 0, settings_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundOutputStreamsTest, AStreamStartedByTheUpdateIsFilledByTheOutputThreadAndDrainedOnRelease) {
  const uint32_t stream = Op(kSoundOutputSlotStreamCreate, source_, manager_node_, 0u);
  ASSERT_NE(stream, kSoundOutStreamRefused);
  EXPECT_EQ(Listed(), 1u);
  // Settings alone do not start the stream; it stays opened until the update below moves it to
  // playing.
  EXPECT_EQ(Op(kSoundOutputSlotStreamSetParams, stream, settings_), 1u);
  EXPECT_EQ(State(stream), kSoundOutStreamOpened) << "the output thread leaves opened streams to the update";
  Op(kSoundOutputSlotUpdate);
  EXPECT_EQ(State(stream), kSoundOutStreamPlaying);
  EXPECT_TRUE(WaitFor([] { return g_streams_test_pulls.load() >= 6; })) << "the thread fills what was played";
  // The release answers at once and leaves the draining to the output thread, so the stream's
  // address must not be read from here on.
  EXPECT_EQ(Op(kSoundOutputSlotStreamRelease, stream), 1u);
  EXPECT_TRUE(WaitFor([&] { return Listed() == 0; })) << "drained, stopped and freed by the thread";
  // The freed address serves only as a value to look for in the list, and 0 says that it was not
  // found.
  EXPECT_EQ(Op(kSoundOutputSlotStreamRelease, stream), 0u) << "no longer listed";
}

TEST_F(SoundOutputStreamsTest, TheStopFreesTheStreamsStillListed) {
  ASSERT_NE(Op(kSoundOutputSlotStreamCreate, source_, manager_node_, 0u), kSoundOutStreamRefused);
  ASSERT_NE(Op(kSoundOutputSlotStreamCreate, source_, manager_node_, 0u), kSoundOutStreamRefused);
  // Starts both streams, so the stop in TearDown meets streams that were never released.
  Op(kSoundOutputSlotUpdate);
  EXPECT_EQ(Listed(), 2u);
  // TearDown's stop gives everything back.
}

}  // namespace
}  // namespace tarn::sound
