// API group A's effect chains through the guest convention: items copied into a chain of the
// count's low 8 bits, refusals that leave 0 in the out word and nothing on the heap, and releases
// that free every block.
#include "game/sound/api_a/sound_effect_chains.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_invoke.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "game/sound/manager/sound_effect_chain_build.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/sound/sound_instance_fixture.h"

namespace tarn::sound {
namespace {

// Creates and frees effect chains through GuestInvoke, then checks the chain record, its copied
// items and the heap byte counter. SetUp builds three items and an array of their addresses, which
// the tests pass to Create. Create stores its answer in one shared out word, so a chain must be
// freed through Out() before the next Create overwrites it.
class SoundEffectChainsTest : public SoundInstanceFixture {
 protected:
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    out_ = SoundHeapAlloc(4);
    for (uint32_t i = 0; i < 3; ++i) {
      items_[i] = SoundHeapAlloc(12);
      // Each word gets its own value, so a copy from the wrong item or offset shows: the second
      // item holds 0x200, 0x201 and 0x202.
      for (uint32_t w = 0; w < 3; ++w) At<be<uint32_t>>(items_[i] + 4 * w) = 0x100 * (i + 1) + w;
    }
    array_ = SoundHeapAlloc(12);
    for (uint32_t i = 0; i < 3; ++i) At<be<uint32_t>>(array_ + 4 * i) = items_[i];
    // Read last, so the fixture's own five blocks are part of the baseline and a test returns to
    // it once its chains are freed.
    baseline_ = *g_sound_heap_bytes;
  }
  void TearDown() override {
    // Cleared first so that no filter outlives its test; the one set below refers to a local
    // counter.
    SoundHeapSetFailureFilter({});
    for (uint32_t b : {out_, array_, items_[0], items_[1], items_[2]}) SoundHeapFree(b);
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    SoundInstanceFixture::TearDown();
  }
  uint32_t Create(uint32_t count, uint32_t items) {
    // The preset makes a later 0 in the out word proof that the call wrote it.
    At<be<uint32_t>>(out_) = 0xDEAD;
    return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundEngineEffectChainCreate), count, items, out_);
  }
  uint32_t Free(uint32_t record) {
    return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundEngineEffectChainFree), record);
  }
  uint32_t Out() { return At<be<uint32_t>>(out_); }

  uint32_t out_ = 0, array_ = 0, baseline_ = 0;
  uint32_t items_[3] = {};
};

TEST_F(SoundEffectChainsTest, AChainHoldsCopiesOfTheFirstEightBytesOfEachItem) {
  struct Case {
    uint32_t count, items;
  };
  // 257 is 0x101, whose low byte is 1, and 0x102 gives 2. Taken whole, either count would run far
  // past the three-entry array.
  for (const Case c : {Case{2, 2}, Case{3, 3}, Case{257, 1}, Case{0x102, 2}}) {
    SCOPED_TRACE(c.count);
    ASSERT_EQ(Create(c.count, array_), 0u);
    const auto& chain = At<SoundEffectChainRecord>(Out());
    ASSERT_EQ(chain.count, c.items) << "only the low 8 bits count";
    for (uint32_t i = 0; i < c.items; ++i) {
      const uint32_t copy = At<be<uint32_t>>(chain.items + 4 * i);
      EXPECT_NE(copy, items_[i]) << "a copy, not the caller's item";
      EXPECT_EQ(At<be<uint32_t>>(copy), 0x100 * (i + 1));
      EXPECT_EQ(At<be<uint32_t>>(copy + 4), 0x100 * (i + 1) + 1);
    }
    EXPECT_EQ(Free(Out()), 0u);
    EXPECT_EQ(uint32_t(*g_sound_heap_bytes), baseline_) << "the release frees every block";
  }
}

TEST_F(SoundEffectChainsTest, RefusalsLeaveNoChainAndNothingOnTheHeap) {
  EXPECT_EQ(Create(256, array_), kSoundFail) << "a count byte of 0";
  EXPECT_EQ(Out(), 0u);
  EXPECT_EQ(Create(2, 0), kSoundFail) << "no array";
  EXPECT_EQ(Out(), 0u);
  // The middle entry is cleared, so a valid item comes before the bad one. It is put back
  // afterwards because the allocation loop needs three good items.
  At<be<uint32_t>>(array_ + 4) = 0;
  EXPECT_EQ(Create(3, array_), kSoundFail) << "an item of address 0";
  EXPECT_EQ(Out(), 0u);
  At<be<uint32_t>>(array_ + 4) = items_[1];
  EXPECT_EQ(uint32_t(*g_sound_heap_bytes), baseline_);
  // Each of the allocations in turn fails: what was taken before it goes back.
  for (const uint32_t size : {12u, 8u}) {
    // Requests of other sizes don't advance `seen`, so exactly the nth request of this size fails.
    // With `nth` at 1 the first passes and the second is refused. If there are too few requests to
    // reach `nth`, Create succeeds and the chain is freed, so both branches must end at the
    // baseline.
    for (int nth = 0; nth < 4; ++nth) {
      SCOPED_TRACE(testing::Message() << size << " " << nth);
      int seen = 0;
      SoundHeapSetFailureFilter([&, size, nth](uint32_t s) { return s == size && seen++ == nth; });
      const uint32_t result = Create(3, array_);
      SoundHeapSetFailureFilter({});
      if (result == 0) {
        EXPECT_EQ(Free(Out()), 0u);
      } else {
        EXPECT_EQ(result, kSoundFail);
        EXPECT_EQ(Out(), 0u);
      }
      EXPECT_EQ(uint32_t(*g_sound_heap_bytes), baseline_);
    }
  }
}

TEST_F(SoundEffectChainsTest, AReleaseRefusesWhatIsNoChain) {
  EXPECT_EQ(Free(0), kSoundFail);
  const uint32_t record = SoundHeapAlloc(sizeof(SoundEffectChainRecord));
  At<SoundEffectChainRecord>(record) = SoundEffectChainRecord{};
  EXPECT_EQ(Free(record), kSoundFail) << "no array";
  // The array belongs to the fixture and TearDown frees it, so a refused release must leave it
  // alone.
  At<SoundEffectChainRecord>(record).items = array_;
  EXPECT_EQ(Free(record), kSoundFail) << "a count of 0";
  EXPECT_EQ(At<be<uint32_t>>(array_), items_[0]) << "nothing was freed";
  // The refused releases leave the record allocated, so the test frees it itself.
  SoundHeapFree(record);
}

}  // namespace
}  // namespace tarn::sound
