// The instance tests' common ground: an empty engine heap and instance list, every instance slot
// free, and a performance counter the test moves by hand (1,000 ticks a second).
#pragma once

#include <cstdint>

#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_voice_services.h"
#include "orvix/console/heaps.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

inline constexpr int64_t kFakeFrequency = 1000;
inline int64_t g_fake_now = 0;

inline uint32_t FakeCounter(int64_t& value) {
  value = g_fake_now;
  return 1;
}
inline uint32_t FakeFrequency(int64_t& value) {
  value = kFakeFrequency;
  return 1;
}

class SoundInstanceFixture : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    *g_sound_instance_list = SoundInstanceList{0, 0, 0};
    SoundInstanceSlotsReset();
    saved_time_ = g_sound_time_source;
    g_sound_time_source = {FakeCounter, FakeFrequency};
    g_fake_now = 0;
  }
  void TearDown() override {
    g_sound_time_source = saved_time_;
    GuestKernelTest::TearDown();
  }
  template <typename T>
  T& At(uint32_t a) {
    return *memory().At<T>(a);
  }
  SoundInstance& I(uint32_t i) { return At<SoundInstance>(i); }
  SoundInstanceSlot& SlotAt(uint32_t slot) { return At<SoundInstanceSlot>(slot); }

 private:
  SoundTimeSource saved_time_{};
};

}  // namespace tarn::sound
