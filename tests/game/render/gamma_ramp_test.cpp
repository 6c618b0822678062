// The gamma ramp: the three equal channel tables from one gamma value, its wrapping entries, and
// the device's thread ownership around the hand-over.
#include "game/render/gamma_ramp.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/render/device_lock.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render::test {
namespace {

class GammaRampTest : public RenderDeviceTest {
 protected:
  uint16_t Entry(uint32_t channel, uint32_t i) { return Record().gamma_ramp[channel][i]; }
  void ExpectChannelsEqual() {
    for (uint32_t i = 0; i < kGammaEntries; ++i) {
      ASSERT_EQ(Entry(1, i), Entry(0, i)) << i;
      ASSERT_EQ(Entry(2, i), Entry(0, i)) << i;
    }
  }
};

TEST_F(GammaRampTest, TheRampFollowsThePowerOfTheEntryIndex) {
  struct Case {
    const char* name;
    float gamma;
    uint32_t index;
    double expected;  // before truncation
  } cases[] = {
      {"linear", 1.0f, 0, 0.0},
      {"linear", 1.0f, 128, 65535.0 * 128 / 255},
      {"linear", 1.0f, 255, 65535.0},
      {"gamma 2", 2.0f, 64, 65535.0 * std::sqrt(64.0 / 255)},
      {"gamma 0.5", 0.5f, 200, 65535.0 * (200.0 / 255) * (200.0 / 255)},
      // An infinite exponent: below 1 the power is 0, and 1 stays 1.
      {"gamma 0", 0.0f, 254, 0.0},
      {"gamma 0", 0.0f, 255, 65535.0},
      // Entries past 16 bits wrap.
      {"gamma -1", -1.0f, 128, 65535.0 * 255 / 128 - 65536},
      {"gamma -1", -1.0f, 255, 65535.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " entry " << c.index);
    DeviceSetGamma(record_, c.gamma);
    EXPECT_EQ(float(Record().gamma_value), c.gamma);
    EXPECT_NEAR(double(Entry(0, c.index)), c.expected, 1.5);
    ExpectChannelsEqual();
  }
  // A zero base to a negative power is infinite: the saturated value keeps its low 16 bits.
  DeviceSetGamma(record_, -1.0f);
  EXPECT_EQ(Entry(0, 0), 0xFFFF);
}

TEST_F(GammaRampTest, TheHandOverOwnsTheDeviceOnlyWhenNoOneElseDoes) {
  DeviceSetGamma(record_, 1.0f);
  EXPECT_EQ(Device().library.owner_thread, 0u);
  EXPECT_EQ(g_device_lock->ownership_count, 0u);
  EXPECT_EQ(g_device_lock->section.owning_thread, 0u);

  DeviceLockEnter();
  const uint32_t owner = Device().library.owner_thread;
  DeviceSetGamma(record_, 2.0f);
  EXPECT_EQ(Device().library.owner_thread, owner) << "the holder keeps the device";
  EXPECT_EQ(g_device_lock->ownership_count, 1u);
  EXPECT_EQ(g_device_lock->section.recursion_count, 1);
  DeviceLockLeave();
  EXPECT_EQ(Device().library.owner_thread, 0u);
}

}  // namespace
}  // namespace tarn::render::test
