// The audio system over SDL 2: the output device that the console's audio reaches the speakers
// through, opened for the title's life. Without a display the device is SDL's dummy one, which
// consumes the sound at the device's pace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "orvix/system/audio_system.h"

namespace orvix::runtime {
class FunctionDispatcher;
}

namespace orvix::audio::sdl {

class SDLAudioSystem final : public system::IAudioSystem {
 public:
  // The console's output: 48 kHz, six channels down-mixed by SDL when the device has fewer.
  static constexpr int kSampleRate = 48000;
  static constexpr int kChannels = 6;
  static constexpr int kFramesPerCallback = 256;

  // Null (logged) when SDL has no audio output here.
  static std::unique_ptr<system::IAudioSystem> Create(runtime::FunctionDispatcher* dispatcher);
  ~SDLAudioSystem() override;

  uint32_t device() const { return device_; }
  int sample_rate() const { return sample_rate_; }
  int channels() const { return channels_; }

  // Queues count interleaved float samples of channels() channels behind what plays; false
  // (logged) when SDL refuses them.
  bool Queue(const float* samples, size_t count);
  // The bytes queued and not yet played.
  uint32_t QueuedBytes() const;
  // Run once before the device closes, so that whoever feeds it lets it go first; an empty one
  // clears it.
  void SetCloseHook(std::function<void()> hook);

 private:
  SDLAudioSystem(uint32_t device, int sample_rate, int channels)
      : device_(device), sample_rate_(sample_rate), channels_(channels) {}

  const uint32_t device_;
  std::mutex hook_mutex_;
  std::function<void()> close_hook_;
  const int sample_rate_;
  const int channels_;
};

}  // namespace orvix::audio::sdl
