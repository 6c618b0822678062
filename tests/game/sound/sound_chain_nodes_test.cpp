// The effect chain's head and stages on their own: the head's silence and its recorded updates
// and resets, a stage passing its one source's pull through (as the requester), refusing a second
// or an unfit source and holding, and creation refused for a format they cannot take.
#include "game/sound/voices/sound_chain_nodes.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// A source that writes its frame count as samples and answers its code.
struct TestChainSource {
  SoundOutNode base;
  be<int32_t> code;
  be<uint32_t> finished;
  be<uint32_t> requester;
};

int32_t TestChainSourcePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t requester) {
  TestChainSource& s = core::GuestRef<TestChainSource>(node);
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  for (uint32_t i = 0; i < r.frames; ++i) core::GuestRef<be<int16_t>>(r.destination + 2 * i) = int16_t(100 + i);
  core::GuestRef<be<uint32_t>>(produced) = r.frames;
  s.requester = requester;
  return s.code;
}
uint32_t TestChainSourceFinished(uint32_t node) { return core::GuestRef<TestChainSource>(node).finished; }
TARN_GUEST_FUNCTION(TestChainSourcePull);
TARN_GUEST_FUNCTION(TestChainSourceFinished);

namespace {

using core::GuestRef;

class SoundChainNodesTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundChainNodeTablesStaticInit();
    format_ = Alloc(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format_) = {kSoundOutFormatPcm16, 16, 1, 48000};
    slots_ = Alloc(8);
    request_ = Alloc(sizeof(SoundOutPullRequest));
    produced_ = Alloc(4);
    buffer_ = Alloc(64);
    table_ = Alloc(sizeof(SoundOutClassTable));
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(TestChainSourcePull);
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(TestChainSourceFinished);
    ASSERT_EQ(SoundChainHeadCreate(slots_, format_), 0);
    ASSERT_EQ(SoundChainStageCreate(slots_ + 4, format_), 0);
    head_ = GuestRef<be<uint32_t>>(slots_);
    stage_ = GuestRef<be<uint32_t>>(slots_ + 4);
  }
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    SoundOutCallDelete(head_, kSoundOutDeleteFree);
    SoundOutCallDelete(stage_, kSoundOutDeleteFree);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  uint32_t Alloc(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    std::fill_n(&GuestRef<uint8_t>(b), bytes, uint8_t(0));
    blocks_.push_back(b);
    return b;
  }
  uint32_t Source(uint32_t bits = 16) {
    const uint32_t s = Alloc(sizeof(TestChainSource));
    GuestRef<TestChainSource>(s).base.vtable = table_;
    GuestRef<TestChainSource>(s).base.format = {kSoundOutFormatPcm16, bits, 1, 22050};
    return s;
  }
  int32_t Pull(uint32_t node, uint32_t frames) {
    GuestRef<SoundOutPullRequest>(request_) = {frames, buffer_};
    GuestRef<be<uint32_t>>(produced_) = 0xDEAD;
    return SoundOutCallPull(node, request_, produced_, 0);
  }
  uint32_t Produced() { return GuestRef<be<uint32_t>>(produced_); }
  int16_t Sample(uint32_t i) { return GuestRef<be<int16_t>>(buffer_ + 2 * i); }

  uint32_t format_ = 0, slots_ = 0, request_ = 0, produced_ = 0, buffer_ = 0, table_ = 0, head_ = 0, stage_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundChainNodesTest, TheHeadIsSilentAndFinishedAndKeepsItsUpdates) {
  EXPECT_EQ(GuestRef<SoundChainHead>(head_).node.format.rate, 48000u);
  EXPECT_EQ(Pull(head_, 8), kSoundOutPullSilence);
  EXPECT_EQ(Produced(), 8u);
  EXPECT_EQ(SoundOutCallFinished(head_), 1u);
  SoundChainHeadUpdate(head_, 0.75f, -2.0f);
  SoundChainHeadUpdate(head_, 0.5f, 3.0f);
  const SoundChainHead& h = GuestRef<SoundChainHead>(head_);
  EXPECT_EQ(float(h.level), 0.5f);
  EXPECT_EQ(float(h.parameter), 3.0f);
  EXPECT_EQ(h.updates, 2u);
  SoundChainHeadReset(head_);
  EXPECT_EQ(float(h.level), 0.0f);
  EXPECT_EQ(float(h.parameter), 0.0f);
  EXPECT_EQ(h.resets, 1u);
  SoundOutNodeHold(head_);
  EXPECT_EQ(Pull(head_, 8), kSoundOutPullHeld);
  EXPECT_EQ(Produced(), 0u);
}

TEST_F(SoundChainNodesTest, AStagePassesItsOneSourceThrough) {
  EXPECT_EQ(Pull(stage_, 4), kSoundOutPullSilence) << "no source yet";
  EXPECT_EQ(Produced(), 4u);
  EXPECT_EQ(SoundOutCallFinished(stage_), 1u);
  EXPECT_EQ(SoundOutCallAddSource(stage_, Source(8)), -1) << "an 8-bit source";
  const uint32_t source = Source();
  ASSERT_EQ(SoundOutCallAddSource(stage_, source), 0);
  EXPECT_EQ(SoundOutCallAddSource(stage_, Source()), -1) << "a second source";
  const SoundChainStage& s = GuestRef<SoundChainStage>(stage_);
  EXPECT_EQ(s.node.format.rate, 22050u) << "the source's format";
  EXPECT_EQ(s.node.source_count, 1u);

  for (const int32_t code : {kSoundOutPullData, kSoundOutPullEnded}) {
    GuestRef<TestChainSource>(source).code = code;
    EXPECT_EQ(Pull(stage_, 6), code);
    EXPECT_EQ(Produced(), 6u);
    EXPECT_EQ(Sample(0), 100);
    EXPECT_EQ(Sample(5), 105);
    EXPECT_EQ(GuestRef<TestChainSource>(source).requester, stage_);
  }
  for (const uint32_t finished : {0u, 1u}) {
    GuestRef<TestChainSource>(source).finished = finished;
    EXPECT_EQ(SoundOutCallFinished(stage_), finished);
  }
  SoundChainStageUpdate(stage_, 0x1234);
  EXPECT_EQ(s.control, 0x1234u);
  EXPECT_EQ(s.updates, 1u);

  SoundOutNodeHold(stage_);
  EXPECT_EQ(Pull(stage_, 6), kSoundOutPullHeld);
  EXPECT_EQ(Produced(), 0u);
  SoundOutNodeUnhold(stage_);
  EXPECT_EQ(SoundOutCallRemoveSource(stage_, 1), 0u);
  EXPECT_EQ(SoundOutCallRemoveSource(stage_, 0), 1u);
  EXPECT_EQ(s.node.source_count, 0u);
  EXPECT_EQ(SoundOutCallRemoveSource(stage_, 0), 0u);
}

TEST_F(SoundChainNodesTest, CreationRefusesAFormatItCannotTakeAndTakesNothingWithoutMemory) {
  const uint32_t slot = Alloc(4);
  GuestRef<be<uint32_t>>(slot) = 0xABCD;
  GuestRef<SoundOutFormat>(format_) = {kSoundOutFormatPcm16, 8, 1, 48000};
  EXPECT_EQ(SoundChainHeadCreate(slot, format_), -1);
  EXPECT_EQ(SoundChainStageCreate(slot, format_), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0xABCDu);
  GuestRef<SoundOutFormat>(format_) = {kSoundOutFormatPcm16, 16, 1, 48000};
  SoundHeapSetFailureFilter([](uint32_t) { return true; });
  EXPECT_EQ(SoundChainHeadCreate(slot, format_), -1);
  EXPECT_EQ(SoundChainStageCreate(slot, format_), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0xABCDu);
}

}  // namespace
}  // namespace tarn::sound
