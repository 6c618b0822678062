// The voice output's sink over the runtime's SDL audio device: six mixed channels folded into
// the device's channels (stereo takes the centre at half level into both sides; other counts
// keep the first channels).
#pragma once

#include <vector>

#include "orvix/audio/sdl_audio_system.h"
#include "orvix/audio/voice_output.h"

namespace orvix::audio {

// Folds interleaved frames of kOutputChannels into channels (at least 1) into out.
void FoldChannels(std::span<const float> samples, size_t channels, std::vector<float>& out);

class SdlAudioSink final : public AudioSink {
 public:
  explicit SdlAudioSink(sdl::SDLAudioSystem& device) : device_(device) {}
  bool Queue(std::span<const float> samples) override;
  size_t QueuedFrames() const override;
  bool Feeds(const sdl::SDLAudioSystem& device) const { return &device_ == &device; }

 private:
  sdl::SDLAudioSystem& device_;
  std::vector<float> folded_;
};

// The program's one mixer: the console audio library's processing pass and the engine's voices.
VoiceOutput& SharedVoiceOutput();
// Feeds the device from the mixer's thread (nothing for a null device or while it feeds one).
void SharedVoiceOutputFeed(sdl::SDLAudioSystem* device);
void SharedVoiceOutputUnfeed();
bool SharedVoiceOutputFeeding();

}  // namespace orvix::audio
