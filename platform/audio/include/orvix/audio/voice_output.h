// The processing pass of the console audio library: live voices mixed at 48 kHz into six
// channels and two sends, each voice with a gain and a pan or, once routed, a volume and a
// channel map per output; a pitch on its rate; one pass or looping over a region; pause, resume
// and stop with or without a linear fade. A thread keeps the audio device's queue fed at the
// device's pace, calling the pass hook before each pass; a bounded tap keeps the recent passes
// for tests. Every call may come from any thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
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
inline constexpr uint32_t kOutputSends = 2;
// Targets of a routed voice: the main output, then the sends.
inline constexpr uint32_t kOutputTargets = 1 + kOutputSends;
inline constexpr size_t kTapBlocks = 64;

// A routed voice's map into one target: connected input x output pairs and their gains.
struct VoiceRoute {
  std::array<std::array<bool, kOutputChannels>, kVoiceMaxChannels> connected{};
  std::array<std::array<float, kOutputChannels>, kVoiceMaxChannels> gain{};
};

struct VoiceParams {
  float gain = 1.0f;
  float pan = 0.0f;  // -1 all left, 0 both at full gain, 1 all right (mono voices)
};

enum class VoiceState { kIdle, kPlaying, kPaused, kStopped };

// Big-endian 16-bit frames a voice reads where they lie, as it plays them: their owner may
// rewrite them under a playing voice (a ring filled behind the play position).
class VoicePcmSource {
 public:
  VoicePcmSource(uint32_t channels, uint32_t sample_rate, size_t frames)
      : channels_(channels), sample_rate_(sample_rate), frames_(frames) {}
  virtual ~VoicePcmSource() = default;
  uint32_t channels() const { return channels_; }
  uint32_t sample_rate() const { return sample_rate_; }
  size_t frames() const { return frames_; }
  // The frames' bytes for one pass (frames x channels x 2), read under the mixer's lock; empty
  // once they cannot be read, which stops the voice.
  virtual std::span<const uint8_t> Read() = 0;
  // The owner of a ring (the whole buffer looped) publishes each rewrite once it is done: bytes
  // more written in order behind the play position, each for the next time the voice reaches it.
  // A pass takes the count before it reads; a ring voice plays only what was written since it last
  // played it, and silence past that (an underrun).
  // The owner says so before its first rewrite (a publish of 0): until a ring is known, a looping
  // voice plays its buffer as it lies, and it would replay the first lap over bytes being written.
  void Publish(uint64_t bytes) {
    ring_.store(true, std::memory_order_relaxed);
    written_.fetch_add(bytes, std::memory_order_release);
  }
  uint64_t TakeWritten() const { return written_.load(std::memory_order_acquire); }
  bool IsRing() const { return ring_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> written_{0};
  std::atomic<bool> ring_{false};
  const uint32_t channels_;
  const uint32_t sample_rate_;
  const size_t frames_;
};

// An insert on one voice: it gets the voice's frames of each pass (at the output rate, the
// voice's own channels interleaved, its fades applied) and may change them in place before they
// are routed. It runs without the mixer's lock, so it may call back into the mixer's owner.
class VoiceInsert {
 public:
  virtual ~VoiceInsert() = default;
  virtual void Process(std::span<float> frames, uint32_t channels) = 0;
};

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

  // A voice without data yet, idle; Submit gives it data (from the start, idle unless it plays)
  // and the loop region in frames (loop_end 0: no loop), Flush drops it.
  uint32_t CreateEmpty();
  bool Submit(uint32_t voice, std::shared_ptr<const DecodedVoice> data, size_t loop_begin, size_t loop_end);
  // The same for frames read at play time.
  bool Submit(uint32_t voice, std::shared_ptr<VoicePcmSource> source, size_t loop_begin, size_t loop_end);
  bool Flush(uint32_t voice);
  // The voice's rate is multiplied by ratio (bounded by the caller); the volume scales every route.
  bool SetPitchRatio(uint32_t voice, double ratio);
  bool SetVolume(uint32_t voice, float volume);
  // Routing replaces gain and pan: target 0 main, 1 and 2 the sends.
  bool SetRoute(uint32_t voice, uint32_t target, const VoiceRoute& route);
  // Sets the gain of every connected pair of the target that ends at output channel channel.
  bool SetRouteGain(uint32_t voice, uint32_t target, uint32_t channel, float gain);
  // Source frames played since its last submit, and the frame it plays now.
  bool Progress(uint32_t voice, uint64_t& played, size_t& frame) const;
  // Passes since its last submit in which a ring voice ran past what its owner had written.
  bool Underruns(uint32_t voice, uint64_t& count) const;
  // The voice's insert (nullptr: none).
  bool SetInsert(uint32_t voice, std::shared_ptr<VoiceInsert> insert);
  // A send's level into the main output (channel to the same channel).
  void SetSendVolume(uint32_t send, float volume);
  float SendVolume(uint32_t send) const;
  // The send's last pass, interleaved.
  std::vector<float> LastSendBlock(uint32_t send) const;

  // Run on the mixing thread before each pass, without the mixer's lock held (nullptr: none).
  void SetPassHook(std::function<void()> hook);
  size_t LiveVoices() const;
  // Every voice held, whatever its state, until it is released.
  size_t HeldVoices() const;

  // Mixes the next frames of every playing voice into out (frames x kOutputChannels) and keeps
  // the block in the tap.
  void MixBlock(size_t frames, std::vector<float>& out);
  std::vector<float> LastBlock() const;
  // The last kTapBlocks passes, oldest first, one after the other; mixed (when given) receives
  // the blocks mixed so far as they stand with these.
  std::vector<float> RecentBlocks(uint64_t* mixed = nullptr) const;
  void ClearTap();
  uint64_t BlocksMixed() const;
  // The playing voices of every pass so far, summed: one voice mixed for one block counts once.
  uint64_t VoicesMixed() const;
  // The voices the feeding thread's latest pass mixed; 0 while no thread feeds a device, since
  // then nothing is heard whatever the voices' states.
  size_t VoicesMixing() const;
  // Runs the pass hook, then mixes a block of kOutputBlockFrames (what the feeding thread does).
  void RunPass(std::vector<float>& out);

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
    std::shared_ptr<VoicePcmSource> source;  // instead of data
    VoiceState state = VoiceState::kIdle;
    VoiceParams params;
    double position = 0;  // in the voice's frames
    float level = 1.0f;   // the fade's level
    float level_step = 0;
    size_t fade_left = 0;
    VoiceState after_fade = VoiceState::kPlaying;
    double pitch = 1.0;
    float volume = 1.0f;
    bool routed = false;
    std::array<VoiceRoute, kOutputTargets> routes{};
    size_t loop_begin = 0;
    size_t loop_end = 0;  // 0: plays once
    uint64_t played = 0;
    std::shared_ptr<VoiceInsert> insert;
    // A ring once its owner first publishes: frames are counted from the submit across laps, and
    // those from fresh_begin to fresh_end were written since the voice last played them (the
    // submitted buffer being the first lap).
    bool ring = false;
    uint64_t laps = 0;
    uint64_t taken = 0;  // written frames seen
    uint64_t fresh_begin = 0;
    uint64_t fresh_end = 0;
    uint64_t underruns = 0;
  };
  // Takes the ring's new writes into fresh_end.
  void TakeRingWrites(Voice& v, size_t length);
  bool Place(uint32_t voice, std::shared_ptr<const DecodedVoice> data, std::shared_ptr<VoicePcmSource> source,
             size_t loop_begin, size_t loop_end);
  void StartFade(Voice& v, float target, size_t frames, VoiceState after);
  void MixVoice(Voice& v, size_t frames, std::vector<float>& out);
  // The voice's next frames into block (frames x its channels); its channel count, 0 for a voice
  // that has nothing to play.
  uint32_t RenderVoice(Voice& v, size_t frames, std::vector<float>& block);
  void RouteBlock(const Voice& v, size_t frames, uint32_t channels, const std::vector<float>& block,
                  std::vector<float>& out);
  void MixSends(size_t frames, std::vector<float>& out);
  Voice* Find(uint32_t voice);
  void ThreadLoop(size_t queue_frames);

  AudioSink* sink_;
  mutable std::mutex mutex_;
  // One block mixed at a time, across the part that runs the inserts without mutex_. It comes
  // before every lock an insert takes, so nothing an insert's owner holds may wait for a pass.
  std::mutex pass_mutex_;
  std::vector<float> block_;  // MixVoice's frames, under mutex_
  std::map<uint32_t, Voice> voices_;
  uint32_t next_id_ = 1;
  std::vector<float> tap_;
  std::deque<std::vector<float>> recent_;
  std::array<std::vector<float>, kOutputSends> sends_;
  std::array<float, kOutputSends> send_volume_{1.0f, 1.0f};
  uint64_t blocks_ = 0;
  uint64_t voices_mixed_ = 0;
  size_t last_pass_voices_ = 0;
  bool feeding_ = false;
  std::mutex hook_mutex_;
  std::function<void()> hook_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orvix::audio
