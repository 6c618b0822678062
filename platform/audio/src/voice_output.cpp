#include "orvix/audio/voice_output.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvix::audio {

VoiceOutput::VoiceOutput(AudioSink* sink) : sink_(sink) {}

VoiceOutput::~VoiceOutput() { StopThread(); }

uint32_t VoiceOutput::Create(DecodedVoice voice) {
  return Create(std::make_shared<const DecodedVoice>(std::move(voice)));
}

uint32_t VoiceOutput::Create(std::shared_ptr<const DecodedVoice> voice) {
  if (voice == nullptr || voice->channels == 0 || voice->channels > kVoiceMaxChannels || voice->frames() == 0 ||
      voice->sample_rate == 0) {
    return 0;
  }
  std::lock_guard lock(mutex_);
  uint32_t id = next_id_++;
  if (id == 0) id = next_id_++;
  Voice v;
  v.data = std::move(voice);
  voices_.emplace(id, std::move(v));
  return id;
}

void VoiceOutput::Release(uint32_t voice) {
  std::lock_guard lock(mutex_);
  voices_.erase(voice);
}

void VoiceOutput::Play(uint32_t voice) {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(voice);
  if (it == voices_.end() || it->second.state != VoiceState::kIdle) return;
  it->second.state = VoiceState::kPlaying;
}

void VoiceOutput::StartFade(Voice& v, float target, size_t frames, VoiceState after) {
  if (frames == 0) {
    v.level = target;
    v.fade_left = 0;
    v.state = after;
    return;
  }
  v.level_step = (target - v.level) / float(frames);
  v.fade_left = frames;
  v.after_fade = after;
}

void VoiceOutput::Pause(uint32_t voice, size_t fade_frames) {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(voice);
  if (it == voices_.end() || it->second.state != VoiceState::kPlaying) return;
  StartFade(it->second, 0.0f, fade_frames, VoiceState::kPaused);
}

void VoiceOutput::Resume(uint32_t voice, size_t fade_frames) {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(voice);
  if (it == voices_.end()) return;
  Voice& v = it->second;
  if (v.state == VoiceState::kPaused) v.state = VoiceState::kPlaying;
  if (v.state != VoiceState::kPlaying) return;
  StartFade(v, 1.0f, fade_frames, VoiceState::kPlaying);
}

void VoiceOutput::Stop(uint32_t voice, size_t fade_frames) {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(voice);
  if (it == voices_.end()) return;
  Voice& v = it->second;
  if (v.state != VoiceState::kPlaying) {
    v.state = VoiceState::kStopped;
    return;
  }
  StartFade(v, 0.0f, fade_frames, VoiceState::kStopped);
}

void VoiceOutput::SetParams(uint32_t voice, VoiceParams params) {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(voice);
  if (it != voices_.end()) it->second.params = params;
}

VoiceState VoiceOutput::State(uint32_t voice) const {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(voice);
  return it == voices_.end() ? VoiceState::kStopped : it->second.state;
}

size_t VoiceOutput::LiveVoices() const {
  std::lock_guard lock(mutex_);
  return size_t(std::count_if(voices_.begin(), voices_.end(),
                              [](const auto& v) { return v.second.state == VoiceState::kPlaying; }));
}

size_t VoiceOutput::HeldVoices() const {
  std::lock_guard lock(mutex_);
  return voices_.size();
}

void VoiceOutput::MixVoice(Voice& v, size_t frames, std::vector<float>& out) {
  const DecodedVoice& d = *v.data;
  const size_t length = d.frames();
  const double step = double(d.sample_rate) / kOutputRate;
  const float p = std::clamp(v.params.pan, -1.0f, 1.0f);
  const float left = v.params.gain * std::min(1.0f, 1.0f - p);
  const float right = v.params.gain * std::min(1.0f, 1.0f + p);
  for (size_t i = 0; i < frames && v.state == VoiceState::kPlaying; ++i) {
    const size_t at = size_t(v.position);
    if (at >= length) {
      v.state = VoiceState::kStopped;
      break;
    }
    const float t = float(v.position - double(at));
    const size_t next = at + 1 < length ? at + 1 : at;
    float* frame = &out[i * kOutputChannels];
    for (uint32_t c = 0; c < d.channels; ++c) {
      const float a = d.samples[at * d.channels + c];
      // At whole positions the sample itself, so that data at the output rate is played exactly.
      const float s = t == 0.0f ? a : a + (d.samples[next * d.channels + c] - a) * t;
      if (d.channels == 1) {
        frame[0] += s * left * v.level;
        frame[1] += s * right * v.level;
      } else {
        frame[c] += s * v.params.gain * v.level;
      }
    }
    v.position += step;
    if (v.fade_left > 0) {
      v.level += v.level_step;
      if (--v.fade_left == 0) {
        v.level = v.after_fade == VoiceState::kPlaying ? 1.0f : 0.0f;
        v.state = v.after_fade;
      }
    }
  }
}

void VoiceOutput::MixBlock(size_t frames, std::vector<float>& out) {
  out.assign(frames * kOutputChannels, 0.0f);
  std::lock_guard lock(mutex_);
  for (auto& [id, v] : voices_) {
    if (v.state == VoiceState::kPlaying) MixVoice(v, frames, out);
  }
  tap_ = out;
  ++blocks_;
}

std::vector<float> VoiceOutput::LastBlock() const {
  std::lock_guard lock(mutex_);
  return tap_;
}

uint64_t VoiceOutput::BlocksMixed() const {
  std::lock_guard lock(mutex_);
  return blocks_;
}

void VoiceOutput::SetSink(AudioSink* sink) {
  StopThread();
  sink_ = sink;
}

void VoiceOutput::StartThread(size_t queue_frames) {
  if (sink_ == nullptr || thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }
  thread_ = std::thread([this, queue_frames] { ThreadLoop(queue_frames); });
}

void VoiceOutput::StopThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void VoiceOutput::ThreadLoop(size_t queue_frames) {
  std::vector<float> block;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (stopping_) return;
    }
    if (sink_->QueuedFrames() < queue_frames) {
      MixBlock(kOutputBlockFrames, block);
      sink_->Queue(block);
      continue;
    }
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(1), [this] { return stopping_; });
  }
}

}  // namespace orvix::audio
