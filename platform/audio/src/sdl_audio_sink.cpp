/*
 * Brings mixed float audio to an SDL device and holds the one mixer the program shares. Frames of
 * kOutputChannels are folded when the device has another channel count. Feeding builds a sink on
 * the device and starts the mixer's thread; unfeeding ends that thread before the sink goes, and a
 * mutex keeps the two from overlapping.
 */
#include "orvix/audio/sdl_audio_sink.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace orvix::audio {

namespace {
constexpr uint32_t kCentre = 2;
}

// A mono target gets the first channel alone, and target channels past kOutputChannels stay
// silent.
void FoldChannels(std::span<const float> samples, size_t channels, std::vector<float>& out) {
  channels = std::max<size_t>(channels, 1);
  const size_t frames = samples.size() / kOutputChannels;
  out.assign(frames * channels, 0.0f);
  for (size_t i = 0; i < frames; ++i) {
    const float* from = &samples[i * kOutputChannels];
    float* to = &out[i * channels];
    for (size_t c = 0; c < std::min(channels, size_t(kOutputChannels)); ++c) to[c] = from[c];
    if (channels == 2) {
      // With left 0.2 and centre 0.4, left becomes 0.2 + 0.5 * 0.4 = 0.4.
      to[0] += 0.5f * from[kCentre];
      to[1] += 0.5f * from[kCentre];
    }
  }
}

bool SdlAudioSink::Queue(std::span<const float> samples) {
  const size_t channels = size_t(std::max(device_.channels(), 1));
  if (channels == kOutputChannels) return device_.Queue(samples.data(), samples.size());
  FoldChannels(samples, channels, folded_);
  return device_.Queue(folded_.data(), folded_.size());
}

size_t SdlAudioSink::QueuedFrames() const {
  const size_t channels = size_t(std::max(device_.channels(), 1));
  // On a stereo device 8192 queued bytes are 8192 / (2 * 4) = 1024 frames.
  return device_.QueuedBytes() / (channels * sizeof(float));
}

namespace {

// The mixer is declared after the sink it feeds, so that at exit its thread ends first.
struct SharedFeed {
  std::mutex m;
  sdl::SDLAudioSystem* device = nullptr;
  std::unique_ptr<SdlAudioSink> sink;
  VoiceOutput mixer;
};

SharedFeed& Shared() {
  static SharedFeed feed;
  return feed;
}

}  // namespace

VoiceOutput& SharedVoiceOutput() { return Shared().mixer; }

void SharedVoiceOutputFeed(sdl::SDLAudioSystem* device) {
  if (device == nullptr) return;
  SharedFeed& f = Shared();
  std::lock_guard hold(f.m);
  if (f.sink != nullptr) return;
  f.device = device;
  f.sink = std::make_unique<SdlAudioSink>(*device);
  // The sink goes in first, because StartThread does nothing without one.
  f.mixer.SetSink(f.sink.get());
  f.mixer.StartThread();
  // A device that closes while fed (the program ends without stopping its sound) is let go first.
  device->SetCloseHook([] { SharedVoiceOutputUnfeed(); });
}

void SharedVoiceOutputUnfeed() {
  SharedFeed& f = Shared();
  std::lock_guard hold(f.m);
  if (f.sink == nullptr) return;
  // This joins the mixer thread, which may still be using the sink that is freed next.
  f.mixer.SetSink(nullptr);
  f.sink.reset();
  f.device->SetCloseHook(nullptr);
  f.device = nullptr;
}

bool SharedVoiceOutputFeeding() {
  SharedFeed& f = Shared();
  std::lock_guard hold(f.m);
  return f.sink != nullptr;
}

}  // namespace orvix::audio
