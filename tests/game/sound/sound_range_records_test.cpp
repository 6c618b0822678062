// The range record's six kinds at both bounds and just inside them, and its setting.
#include "game/sound/output/sound_range_records.h"

#include <gtest/gtest.h>

#include <cmath>

#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_stream_limits.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_data_source.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// Class slot 8 of the test object: notes its words and answers their sum.
std::vector<uint32_t> g_range_test_slot8;
// The object address is noted but left out of the sum, so the test can check the returned value
// and the forwarded words separately.
uint32_t TestRangeSlot8(uint32_t object, uint32_t a, uint32_t b, uint32_t c) {
  g_range_test_slot8 = {object, a, b, c};
  return a + b + c;
}
TARN_GUEST_FUNCTION(TestRangeSlot8);

namespace {

using core::GuestRef;

// One sound heap block serves each test: the range record first, then the kind word that
// SoundOutRangeSet reads, then the word it writes its validity answer to. Freeing range_ therefore
// frees all three.
class SoundRangeRecordsTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    range_ = SoundHeapAlloc(sizeof(SoundOutRangeRecord) + 8);
    kind_ = range_ + sizeof(SoundOutRangeRecord);
    valid_ = kind_ + 4;
  }
  void TearDown() override {
    SoundHeapFree(range_);
    GuestKernelTest::TearDown();
  }
  uint32_t range_ = 0, kind_ = 0, valid_ = 0;
};

TEST_F(SoundRangeRecordsTest, EveryKindAtBothBounds) {
  struct Case {
    uint32_t kind;
    uint32_t at_low, at_high;
  };
  // Kinds 0 and 1 include both bounds, 2 excludes both, 3 excludes only the low one and 4 only the
  // high one. Kind 5 and an unknown kind behave like the closed range.
  const Case cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 0, 0}, {3, 0, 1}, {4, 1, 0}, {5, 1, 1}, {0xFFFFFFFF, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    GuestRef<SoundOutRangeRecord>(range_) = {1.0f, 2.0f, c.kind};
    EXPECT_EQ(SoundOutRangeContains(range_, 1.0), c.at_low);
    EXPECT_EQ(SoundOutRangeContains(range_, 2.0), c.at_high);
    EXPECT_EQ(SoundOutRangeContains(range_, 1.5), 1u);
    // One double step outside a bound must already fail. Narrowing the value to float first would
    // round it back onto the bound, and the closed kinds would accept it.
    EXPECT_EQ(SoundOutRangeContains(range_, std::nextafter(1.0, 0.0)), 0u);
    EXPECT_EQ(SoundOutRangeContains(range_, std::nextafter(2.0, 3.0)), 0u);
    EXPECT_EQ(SoundOutRangeContains(range_, std::nan("")), 0u);
  }
}

TEST_F(SoundRangeRecordsTest, TheBoundsAreWidenedFromSinglePrecision) {
  // 0.1 is stored as the float nearest it; the double 0.1 lies below that float.
  GuestRef<SoundOutRangeRecord>(range_) = {0.1f, 1.0f, 4};
  // Kind 4 includes its low bound, so the widened float is accepted while the slightly smaller
  // double 0.1 is not.
  EXPECT_EQ(SoundOutRangeContains(range_, double(0.1f)), 1u);
  EXPECT_EQ(SoundOutRangeContains(range_, 0.1), 0u);
}

TEST_F(SoundRangeRecordsTest, SetStoresBothBoundsAndTellsWhetherTheyAreInOrder) {
  struct Case {
    double low, high;
    uint32_t valid;
  };
  const Case cases[] = {{1.0, 2.0, 1}, {2.0, 2.0, 1}, {3.0, 2.0, 0}, {-1.5, -0.5, 1}};
  for (const Case& c : cases) {
    GuestRef<be<uint32_t>>(kind_) = 3;
    // The seed 7 is neither possible answer, so a call that leaves the word unwritten is noticed.
    // Bounds in the wrong order, such as 3 and 2, are still stored; only the answer becomes 0.
    GuestRef<be<uint32_t>>(valid_) = 7;
    SoundOutRangeSet(range_, c.low, c.high, kind_, valid_);
    const SoundOutRangeRecord& r = GuestRef<SoundOutRangeRecord>(range_);
    EXPECT_EQ(float(r.low), float(c.low));
    EXPECT_EQ(float(r.high), float(c.high));
    EXPECT_EQ(r.kind, 3u);
    EXPECT_EQ(GuestRef<be<uint32_t>>(valid_), c.valid);
  }
  SoundOutRangeSet(range_, 0.1, 0.2, kind_, valid_);
  EXPECT_EQ(float(GuestRef<SoundOutRangeRecord>(range_).low), 0.1f);
}

TEST_F(SoundRangeRecordsTest, TheSourceNodeCreatorFollowsTheStreamedWord) {
  SoundOutNodeTablesStaticInit();
  SoundDataSourceTablesStaticInit();
  SoundMgrSetStreamLimits(0, 0);  // no stream may open
  const uint32_t block = SoundHeapAlloc(sizeof(SoundSourceRequest) + 16);
  // The offsets take the request as 24 bytes: the slot follows at 24, the description at 28 and 8
  // bytes of data at 32, which ends exactly at the block's size. A longer request record would
  // overlap the slot.
  const uint32_t request = block, slot = block + 24, description = block + 28, data = block + 32;
  struct Case {
    uint32_t streamed;
    int32_t result;
    uint32_t table;
  };
  // The same request is refused as a stream by the limit and taken whole as memory.
  for (const Case& c : {Case{0, 0, g_sound_memory_source_table.address()}, Case{1, -1, 0}}) {
    GuestRef<SoundSourceRequest>(request) = SoundSourceRequest{c.streamed, data, 0, 0, 8, 0};
    // Cleared so that a refused creation leaves 0 to compare with, and not the previous case's
    // node.
    GuestRef<be<uint32_t>>(slot) = 0;
    EXPECT_EQ(SoundOutSourceNodeCreate(slot, request, description), c.result) << c.streamed;
    const uint32_t source = GuestRef<be<uint32_t>>(slot);
    EXPECT_EQ(source != 0 ? uint32_t(GuestRef<SoundOutNode>(source).vtable) : 0u, c.table);
    // Releases the node through its slot before the next case reuses it; in the refused case the
    // slot holds 0.
    SoundReleaseObjectRef(slot);
  }
  EXPECT_EQ(SoundOutSourceNodeCreate(slot, 0, description), -1) << "no description";
  SoundHeapFree(block);
}

TEST_F(SoundRangeRecordsTest, TheServiceEntriesPassTheirCallsOn) {
  const uint32_t object = SoundHeapAlloc(8 + sizeof(SoundOutClassTable));
  const uint32_t table = object + 8;
  GuestRef<be<uint32_t>>(object) = table;
  // The object's first word points to the class table placed right behind its 8-byte head. Just
  // this one slot is filled, so the entry has to dispatch through slot 8 to reach TestRangeSlot8
  // and return 1 + 2 + 3 = 6.
  GuestRef<SoundOutClassTable>(table).slots[kSoundOutVoiceSlot8] = TARN_GUEST_ADDRESS(TestRangeSlot8);
  EXPECT_EQ(SoundOutVoiceCallSlot8(object, 1, 2, 3), 6u);
  EXPECT_EQ(g_range_test_slot8, (std::vector<uint32_t>{object, 1, 2, 3}));
  SoundHeapFree(object);

  EXPECT_EQ(SoundOutApplyPlatformSettings(), 1u) << "the voice layer's settings are taken";
}

}  // namespace
}  // namespace tarn::sound
