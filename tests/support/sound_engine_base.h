// What every sound test's engine starts from, shared by the engine harness (sound_engine_harness.h)
// and the manager fixtures: the engine's locks and tables with the manager's record cleared, SDL's
// dummy device fed by the program's mixer, what its feed thread's passes leave in the console
// audio library's tap, and a manager silence that outlasts any test. Needs guest memory with the
// globals placed.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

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
#include "orvix/console/audio.h"
#include "orvix/console/heaps.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/support/sound_silence_node.h"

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

// The tap's frames (every channel, interleaved) of its last `keep` passes (1 or more), once
// `passes` more than at the call were mixed by the feed thread, asked every `poll` (a caller that
// steps frames between reads keeps its pace by it); empty when they did not come within 20 s.
inline std::vector<float> SoundTapAfterPasses(uint64_t passes, uint32_t keep,
                                              std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
  namespace console = orvix::console;
  uint64_t start = 0;
  console::AudioTapRead(&start);
  const size_t wanted = size_t(keep) * console::kAudioPassFrames * console::kAudioChannels;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(poll);
    uint64_t mixed = 0;
    std::vector<float> all = console::AudioTapRead(&mixed);
    if (mixed < start + passes || all.size() < wanted) continue;
    all.erase(all.begin(), all.end() - std::ptrdiff_t(wanted));
    return all;
  }
  return {};
}

// Whether `passes` more passes than at the call were mixed within 20 s.
inline bool SoundWaitPasses(uint64_t passes) { return !SoundTapAfterPasses(passes, 1).empty(); }

// One channel of tap frames.
inline std::vector<float> SoundTapChannel(const std::vector<float>& tap, uint32_t channel) {
  std::vector<float> out;
  for (size_t i = channel; i < tap.size(); i += orvix::console::kAudioChannels) out.push_back(tap[i]);
  return out;
}

// The mean of each channel over tap frames (zeros for none).
inline std::array<float, orvix::console::kAudioChannels> SoundTapMeans(const std::vector<float>& tap) {
  constexpr uint32_t kChannels = orvix::console::kAudioChannels;
  std::array<double, kChannels> sums{};
  for (size_t i = 0; i + kChannels <= tap.size(); i += kChannels) {
    for (uint32_t c = 0; c < kChannels; ++c) sums[c] += tap[i + c];
  }
  std::array<float, kChannels> means{};
  const size_t frames = tap.size() / kChannels;
  for (uint32_t c = 0; c < kChannels; ++c) means[c] = frames == 0 ? 0.0f : float(sums[c] / double(frames));
  return means;
}

// The root mean square of samples, 0 for none.
inline double SoundRms(const std::vector<float>& s) {
  double sum = 0;
  for (const float x : s) sum += double(x) * x;
  return s.empty() ? 0.0 : std::sqrt(sum / double(s.size()));
}

}  // namespace tarn::test
