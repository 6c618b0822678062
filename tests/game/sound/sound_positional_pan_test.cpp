// The manager's pan computation: positions around a listener that is neither at the origin nor
// facing along an axis of the world give their angles from its front toward its right, and without
// a listener a sound is centred.
#include "game/sound/manager/sound_positional_pan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

class SoundPositionalPanTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    position_ = SoundHeapAlloc(12);
    record_ = SoundHeapAlloc(sizeof(SoundOutPanRecord));
    listener_ = SoundHeapAlloc(sizeof(SoundMgrListener));
    std::fill_n(&GuestRef<uint8_t>(listener_), sizeof(SoundMgrListener), uint8_t(0));
    // At (1, 2, 3), facing +x with its right toward -z.
    SoundMgrListener& l = GuestRef<SoundMgrListener>(listener_);
    const float at[3] = {1, 2, 3}, front[3] = {1, 0, 0}, right[3] = {0, 0, -1};
    for (int i = 0; i < 3; ++i) {
      l.position[i] = at[i];
      l.front[i] = front[i];
      l.top[i] = right[i];
    }
  }
  void TearDown() override {
    for (const uint32_t b : {position_, record_, listener_}) SoundHeapFree(b);
    GuestKernelTest::TearDown();
  }
  SoundOutPanRecord Compute(float x, float y, float z, uint32_t listener) {
    const float p[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) GuestRef<be<float>>(position_ + 4 * i) = p[i];
    GuestRef<SoundOutPanRecord>(record_) = {0xDEAD, 0x1234, 0x5555, 0x7777};
    SoundMgrComputePan(position_, record_, listener, 0);
    return GuestRef<SoundOutPanRecord>(record_);
  }

  uint32_t position_ = 0, record_ = 0, listener_ = 0;
};

TEST_F(SoundPositionalPanTest, PositionsAroundTheListenerGiveTheirAngles) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float x, y, z;
    uint32_t degrees;
  } cases[] = {
      {11, 2, 3, 0},     // ahead
      {1, 2, -7, 90},    // right
      {-9, 2, 3, 180},   // behind
      {1, 2, 13, 270},   // left
      {11, 2, 13, 315},  // ahead and to the left
      {11, 2, -7, 45},   // ahead and to the right
      {1, 2, 3, 0},      // at the listener
      {1, 50, 3, 0},     // straight above: on neither axis
      {11, 2, 3.1f, 359},  // just left of ahead, rounded to whole degrees
      {11, 2, 3.01f, 0},   // so close to ahead that it rounds to it
      {nan, 2, 3, 0},
  };
  for (const auto& c : cases) {
    const SoundOutPanRecord r = Compute(c.x, c.y, c.z, listener_);
    EXPECT_EQ(r.mode, kSoundPanModeAngle) << c.x << " " << c.z;
    EXPECT_EQ(r.where, c.degrees) << c.x << " " << c.z;
    EXPECT_EQ(r.pitch, kSoundPanUnitPitch);
    EXPECT_EQ(r.level, 0);
  }
}

TEST_F(SoundPositionalPanTest, WithoutAListenerTheSoundIsCentred) {
  const SoundOutPanRecord r = Compute(5, 5, 5, 0);
  EXPECT_EQ(r.mode, kSoundPanModeBalance);
  EXPECT_EQ(GuestRef<uint8_t>(record_ + offsetof(SoundOutPanRecord, where)), kSoundPanCentre);
  EXPECT_EQ(r.pitch, kSoundPanUnitPitch);
  EXPECT_EQ(r.level, 0);
}

}  // namespace
}  // namespace tarn::sound
