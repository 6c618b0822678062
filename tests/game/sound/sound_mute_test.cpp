// The mute flags: each write recomputes buses 1 and 2 from the pair of flags, the system flag
// overriding the script flag, and sends a bus to the engine only when its level changes.
#include <gtest/gtest.h>

#include "game/sound/sound_mute.h"
#include "tests/game/sound/sound_front_end_fixture.h"

namespace tarn::sound::test {
namespace {

constexpr int32_t kUnsent = 0x5EB7;  // the bus words hold this until a level is sent

class SoundMuteTest : public SoundFrontEndTest {
 protected:
  void SetUp() override {
    SoundFrontEndTest::SetUp();
    for (const uint32_t b : {kSoundMuteBusA, kSoundMuteBusB}) {
      M().buses[b].bus_object = New(4);
      M().buses[b].level = 5.0f;  // start-up configured another level
    }
    // The late start-up's flags.
    M().script_mute = 1;
    M().system_mute = 1;
    Unsend();
  }
  void Unsend() {
    for (const uint32_t b : {kSoundMuteBusA, kSoundMuteBusB}) At<be<int32_t>>(M().buses[b].bus_object) = kUnsent;
  }
  bool Sent(uint32_t bus) { return At<be<int32_t>>(M().buses[bus].bus_object) != kUnsent; }
};

TEST_F(SoundMuteTest, EachWriteSetsBothBusesFromThePairOfFlagsAndSendsOnlyChanges) {
  struct Step {
    bool system;  // which flag is written
    uint8_t value;
    float bus_a, bus_b;
    bool sent_a, sent_b;
  };
  const float mute = kSoundMuteLevel, zero = 0.0f;
  const Step steps[] = {
      {true, 1, mute, mute, true, true},     // replaces the configured levels
      {true, 0, zero, zero, true, true},     // start-up's notification: the script flag is still 1
      {false, 0, mute, zero, true, false},   // both clear: bus 1 muted, bus 2 unchanged
      {false, 1, zero, zero, true, false},   // the script flag lets bus 1 play
      {false, 1, zero, zero, false, false},  // the same value again sends nothing
      {true, 1, mute, mute, true, true},     // the system flag mutes both whatever the script flag
      {false, 0, mute, mute, false, false},
      {true, 0, mute, zero, false, true},    // back to what the script flag selects
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    Unsend();
    if (s.system) {
      SoundSystemMuteSet(0, s.value);
    } else {
      SoundScriptMuteSet(0, s.value);
    }
    EXPECT_EQ(s.system ? M().system_mute : M().script_mute, s.value);
    EXPECT_EQ(float(M().buses[kSoundMuteBusA].level), s.bus_a);
    EXPECT_EQ(float(M().buses[kSoundMuteBusB].level), s.bus_b);
    EXPECT_EQ(Sent(kSoundMuteBusA), s.sent_a);
    EXPECT_EQ(Sent(kSoundMuteBusB), s.sent_b);
  }
}

TEST_F(SoundMuteTest, WithoutAManagerNothingIsWritten) {
  *g_sound_manager = 0;
  SoundSystemMuteSet(0, 0);
  SoundScriptMuteSet(0, 0);
  *g_sound_manager = manager_;
  EXPECT_EQ(M().system_mute, 1u);
  EXPECT_EQ(M().script_mute, 1u);
  EXPECT_FALSE(Sent(kSoundMuteBusA) || Sent(kSoundMuteBusB));
}

}  // namespace
}  // namespace tarn::sound::test
