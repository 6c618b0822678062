// The range record's six kinds at both bounds and just inside them, and its setting.
#include "game/sound/output/sound_range_records.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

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
  const Case cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 0, 0}, {3, 0, 1}, {4, 1, 0}, {5, 1, 1}, {0xFFFFFFFF, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    GuestRef<SoundOutRangeRecord>(range_) = {1.0f, 2.0f, c.kind};
    EXPECT_EQ(SoundOutRangeContains(range_, 1.0), c.at_low);
    EXPECT_EQ(SoundOutRangeContains(range_, 2.0), c.at_high);
    EXPECT_EQ(SoundOutRangeContains(range_, 1.5), 1u);
    EXPECT_EQ(SoundOutRangeContains(range_, std::nextafter(1.0, 0.0)), 0u);
    EXPECT_EQ(SoundOutRangeContains(range_, std::nextafter(2.0, 3.0)), 0u);
    EXPECT_EQ(SoundOutRangeContains(range_, std::nan("")), 0u);
  }
}

TEST_F(SoundRangeRecordsTest, TheBoundsAreWidenedFromSinglePrecision) {
  // 0.1 is stored as the float nearest it; the double 0.1 lies below that float.
  GuestRef<SoundOutRangeRecord>(range_) = {0.1f, 1.0f, 4};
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

}  // namespace
}  // namespace tarn::sound
