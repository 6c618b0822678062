// What every sound test's engine starts from, shared by the engine harness (sound_engine_harness.h)
// and the manager fixtures: the engine's locks and tables with the manager's record cleared, SDL's
// dummy device fed by the program's mixer, and a manager silence that outlasts any test. Needs
// guest memory with the globals placed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/audio/sdl_audio_sink.h"
#include "orvix/audio/sdl_audio_system.h"
#include "orvix/console/heaps.h"
#include "tests/game/sound/sound_output_device_fixture.h"

namespace tarn::test {

// The engine's locks (free), the output device's and the reports' tables, no device fault, and the
// manager's record cleared, with no device and no callbacks: where every start of the manager
// begins. Needs guest memory with the globals placed.
inline void SoundEngineBaseStart() {
  sound::SoundOutputDeviceTablesInit();
  sound::SoundOutputDeviceSetFaults({});
  sound::SoundReportTablesInit();
  sound::SoundLocksCreate();
  sound::SoundUnlockB();
  sound::SoundUnlockA();
  sound::g_sound_engine_manager->record = sound::SoundEngineManager{};
  sound::g_sound_engine_manager->device_slot = 0;
  sound::SoundEngineManagerResetCallbacks(sound::SoundEngineManagerRecordAddress());
}

// SDL's dummy device, fed from its own thread by the program's one mixer, which the console audio
// library's passes mix into, as its engine start feeds the runtime's device: the passes then run
// at the device's pace, and the tap hears them.
class SoundDeviceFeed {
 public:
  SoundDeviceFeed() = default;
  SoundDeviceFeed(const SoundDeviceFeed&) = delete;
  SoundDeviceFeed& operator=(const SoundDeviceFeed&) = delete;
  ~SoundDeviceFeed() { Stop(); }
  // False (a test failure) when the dummy device cannot be made.
  bool Start() {
    setenv("CI", "1", 1);
    device_ = orvix::audio::sdl::SDLAudioSystem::Create(nullptr);
    EXPECT_TRUE(device_) << "the dummy device";
    if (!device_) return false;
    orvix::audio::SharedVoiceOutputFeed(&dynamic_cast<orvix::audio::sdl::SDLAudioSystem&>(*device_));
    return true;
  }
  void Stop() {
    if (!device_) return;
    orvix::audio::SharedVoiceOutputUnfeed();
    device_.reset();
  }
  orvix::audio::sdl::SDLAudioSystem* Device() const {
    return device_ ? &dynamic_cast<orvix::audio::sdl::SDLAudioSystem&>(*device_) : nullptr;
  }

 private:
  std::unique_ptr<orvix::system::IAudioSystem> device_;
};

// A silence node (type 8) of an hour, as a loaded bank's node has it, in the console heap: what a
// test plays for "a voice that plays nothing", a sound of the manager.
inline uint32_t SoundSilenceNode() {
  const uint32_t node = orvix::console::GuestMalloc(sizeof(sound::SoundBankNode));
  core::GuestRef<sound::SoundBankNode>(node) = sound::SoundBankNode{};
  sound::SoundMgrNodeType8& silence = core::GuestRef<sound::SoundMgrNodeType8>(node);
  silence.h.type = sound::kSoundMgrNodeNoSegment;
  silence.h.payload = 1;
  silence.length = 3600.0f;
  return node;
}

}  // namespace tarn::test
