// The output of the console audio library's voices: live voices mixed at 48 kHz into six
// channels, each voice with a gain and a pan (its 3D placement comes down to these), pause,
// resume and stop with or without a linear fade. A thread keeps the audio device's queue fed at
// the device's pace; a tap keeps the last mixed block for tests. Every call may come from any
// thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "orvix/audio/voice_data.h"

namespace orvix::audio {

// Where mixed blocks go: the audio device, or nothing.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Interleaved frames of kOutputChannels floats; false when the device took nothing.
  virtual bool Queue(std::span<const float> samples) = 0;
  virtual size_t QueuedFrames() const = 0;
};

inline constexpr uint32_t kOutputRate = 48000;
inline constexpr uint32_t kOutputChannels = 6;
inline constexpr size_t kOutputBlockFrames = 256;

struct VoiceParams {
  float gain = 1.0f;
  float pan = 0.0f;  // -1 all left, 0 both at full gain, 1 all right (mono voices)
};

enum class VoiceState { kIdle, kPlaying, kPaused, kStopped };

class VoiceOutput {
 public:
  explicit VoiceOutput(AudioSink* sink = nullptr);
  ~VoiceOutput();
  VoiceOutput(const VoiceOutput&) = delete;
  VoiceOutput& operator=(const VoiceOutput&) = delete;

  // A voice over decoded samples, idle until played; 0 for a voice without channels or samples.
  // Voices may share one decoded wave.
  uint32_t Create(DecodedVoice voice);
  uint32_t Create(std::shared_ptr<const DecodedVoice> voice);
  void Release(uint32_t voice);
  void Play(uint32_t voice);
  // Over fade_frames output frames the voice's level falls to 0 (pause, stop) or rises to full
  // (resume); 0 acts at once. A stopped voice is silent for good.
  void Pause(uint32_t voice, size_t fade_frames);
  void Resume(uint32_t voice, size_t fade_frames);
  void Stop(uint32_t voice, size_t fade_frames);
  void SetParams(uint32_t voice, VoiceParams params);
  VoiceState State(uint32_t voice) const;
  size_t LiveVoices() const;
  // Every voice held, whatever its state, until it is released.
  size_t HeldVoices() const;

  // Mixes the next frames of every playing voice into out (frames x kOutputChannels) and keeps
  // the block in the tap.
  void MixBlock(size_t frames, std::vector<float>& out);
  std::vector<float> LastBlock() const;
  uint64_t BlocksMixed() const;

  // Where the feeding thread queues its blocks (nullptr: nowhere); a running thread is stopped
  // first.
  void SetSink(AudioSink* sink);
  // The feeding thread: while fewer than queue_frames wait in the sink it mixes and queues a
  // block; it sleeps at most a millisecond at a time. Without a sink nothing starts.
  void StartThread(size_t queue_frames = 4 * kOutputBlockFrames);
  void StopThread();

 private:
  struct Voice {
    std::shared_ptr<const DecodedVoice> data;
    VoiceState state = VoiceState::kIdle;
    VoiceParams params;
    double position = 0;  // in the voice's frames
    float level = 1.0f;   // the fade's level
    float level_step = 0;
    size_t fade_left = 0;
    VoiceState after_fade = VoiceState::kPlaying;
  };
  void StartFade(Voice& v, float target, size_t frames, VoiceState after);
  void MixVoice(Voice& v, size_t frames, std::vector<float>& out);
  void ThreadLoop(size_t queue_frames);

  AudioSink* sink_;
  mutable std::mutex mutex_;
  std::map<uint32_t, Voice> voices_;
  uint32_t next_id_ = 1;
  std::vector<float> tap_;
  uint64_t blocks_ = 0;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orvix::audio
