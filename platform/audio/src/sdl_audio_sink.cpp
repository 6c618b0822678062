#include "orvix/audio/sdl_audio_sink.h"

#include <algorithm>

namespace orvix::audio {

namespace {
constexpr uint32_t kCentre = 2;
}

bool SdlAudioSink::Queue(std::span<const float> samples) {
  const size_t channels = size_t(std::max(device_.channels(), 1));
  if (channels == kOutputChannels) return device_.Queue(samples.data(), samples.size());
  const size_t frames = samples.size() / kOutputChannels;
  folded_.assign(frames * channels, 0.0f);
  for (size_t i = 0; i < frames; ++i) {
    const float* in = &samples[i * kOutputChannels];
    float* out = &folded_[i * channels];
    for (size_t c = 0; c < std::min(channels, size_t(kOutputChannels)); ++c) out[c] = in[c];
    if (channels == 2) {
      out[0] += 0.5f * in[kCentre];
      out[1] += 0.5f * in[kCentre];
    }
  }
  return device_.Queue(folded_.data(), folded_.size());
}

size_t SdlAudioSink::QueuedFrames() const {
  const size_t channels = size_t(std::max(device_.channels(), 1));
  return device_.QueuedBytes() / (channels * sizeof(float));
}

}  // namespace orvix::audio
