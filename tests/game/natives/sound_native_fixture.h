// The sound natives' fixture: a NativeTest with the sound lock made, the engine started, a zeroed
// sound manager in the global (enabled, started, admitting what it is asked on its channels), a
// current object with a sound record, and the check that a native left the sound lock free.
#pragma once

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "game/sound/sound_front_end.h"
#include "orvix/console/critical_section.h"
#include "tests/support/native_fixture.h"
#include "tests/support/sound_engine_harness.h"

namespace tarn::natives {

class SoundNativeTest : public test::NativeTest {
 protected:
  static constexpr uint32_t kSoundBits = objects::ObjectTypeBits::kSoundRecord | objects::ObjectTypeBits::kExtension;
  static constexpr uint8_t kChannels = 8;

  void SetUp() override {
    NativeTest::SetUp();
    sound::SoundLockStaticInit();
    engine_.Start();
    manager_ = NewZeroed(sizeof(sound::SoundManager));
    M().enabled = 1;
    M().started = 1;
    M().channel_count = kChannels;
    M().requested_state = -1;
    test::SoundEngineHarness::AdmitAll(M());
    *sound::g_sound_manager = manager_;
    record_ = SoundRecordFor(current_);
  }
  void TearDown() override {
    *sound::g_sound_manager = 0;
    engine_.Stop();
    NativeTest::TearDown();
  }

  sound::SoundManager& M() { return At<sound::SoundManager>(manager_); }
  objects::SoundEmitter& D() { return At<objects::SoundEmitter>(record_); }

  // Gives object an extension with a fresh sound record: its address.
  uint32_t SoundRecordFor(uint32_t object) {
    const uint32_t d = objects::SoundEmitterCreate();
    EXPECT_NE(d, 0u);
    Extension(object).sound_emitter = d;
    Object(object).type = Object(object).type | kSoundBits;
    return d;
  }

  // The sound lock is free: no entry left over by the native just called.
  static void ExpectLockFree(const char* what) {
    const orvix::console::GuestCriticalSection& cs = *sound::g_sound_lock;
    EXPECT_EQ(int32_t(cs.lock_count), -1) << what;
    EXPECT_EQ(int32_t(cs.recursion_count), 0) << what;
  }

  test::SoundEngineHarness engine_;
  uint32_t manager_ = 0;
  uint32_t record_ = 0;
};

}  // namespace tarn::natives
