/*
 * Mixes voices into float blocks and feeds them to a sink from its own thread. Callers create
 * voices, submit data and change their state by id under mutex_. A pass runs the hook, renders the
 * playing voices, routes them to the main output and the sends, then adds the sends in.
 * pass_mutex_ is taken before mutex_, and the hook's mutex is released before either. Calls on an
 * unknown id change nothing.
 */
#include "orvix/audio/voice_output.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvix::audio {

VoiceOutput::VoiceOutput(AudioSink* sink) : sink_(sink) {}

// The thread uses the members, so it has to end before they are destroyed.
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
  // 0 means that no voice was made, so the counter skips it when it wraps.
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

// Starts a voice from kIdle alone: a paused one needs Resume, and a stopped one needs new data or
// Flush first.
void VoiceOutput::Play(uint32_t voice) {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(voice);
  if (it == voices_.end() || it->second.state != VoiceState::kIdle) return;
  it->second.state = VoiceState::kPlaying;
}

// The caller holds mutex_. The ramp starts at the present level, so a fade that interrupts another
// makes no jump: from 0.5 to 1.0 over 100 frames the step is 0.005. The state stays as it is until
// RenderVoice has counted the ramp down.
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

// A voice still fading out is kPlaying, so this also replaces that ramp and the kPaused or
// kStopped that was to follow it.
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
  // A released voice therefore reads the same as one that has finished.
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

// The caller holds mutex_ and must not keep the pointer after unlocking, because Release can erase
// the voice.
VoiceOutput::Voice* VoiceOutput::Find(uint32_t voice) {
  auto it = voices_.find(voice);
  return it == voices_.end() ? nullptr : &it->second;
}

// If it is played before a Submit, RenderVoice finds no data and stops it.
uint32_t VoiceOutput::CreateEmpty() {
  std::lock_guard lock(mutex_);
  uint32_t id = next_id_++;
  if (id == 0) id = next_id_++;
  voices_.emplace(id, Voice{});
  return id;
}

bool VoiceOutput::Submit(uint32_t voice, std::shared_ptr<const DecodedVoice> data, size_t loop_begin,
                         size_t loop_end) {
  if (data == nullptr || data->channels == 0 || data->channels > kVoiceMaxChannels || data->frames() == 0 ||
      data->sample_rate == 0) {
    return false;
  }
  return Place(voice, std::move(data), nullptr, loop_begin, loop_end);
}

bool VoiceOutput::Submit(uint32_t voice, std::shared_ptr<VoicePcmSource> source, size_t loop_begin,
                         size_t loop_end) {
  if (source == nullptr || source->channels() == 0 || source->channels() > kVoiceMaxChannels ||
      source->frames() == 0 || source->sample_rate() == 0) {
    return false;
  }
  return Place(voice, nullptr, std::move(source), loop_begin, loop_end);
}

bool VoiceOutput::Place(uint32_t voice, std::shared_ptr<const DecodedVoice> data,
                        std::shared_ptr<VoicePcmSource> source, size_t loop_begin, size_t loop_end) {
  const size_t frames = data ? data->frames() : source->frames();
  // A loop_end of 0 means no loop. Ranges that are empty, reversed or past the data become that,
  // so a kept loop has at least one frame and its length can be divided by. Of 100 frames, 20 to
  // 80 is kept, while 80 to 80 and 20 to 120 are dropped.
  if (loop_end > frames || loop_begin >= std::max<size_t>(loop_end, 1)) loop_begin = loop_end = 0;
  std::lock_guard lock(mutex_);
  Voice* v = Find(voice);
  if (!v) return false;
  v->data = std::move(data);
  v->source = std::move(source);
  v->position = 0;
  v->played = 0;
  v->loop_begin = loop_begin;
  v->loop_end = loop_end;
  v->ring = false;
  v->laps = v->taken = v->underruns = v->fresh_begin = 0;
  v->fresh_end = frames;  // the buffer as submitted is its first lap
  // New data starts afresh, whatever the old was doing but playing.
  if (v->state != VoiceState::kPlaying) {
    v->state = VoiceState::kIdle;
    v->level = 1.0f;
    v->fade_left = 0;
  }
  return true;
}

// Drops the data but keeps the id, routes, volume and pitch for the next Submit.
bool VoiceOutput::Flush(uint32_t voice) {
  std::lock_guard lock(mutex_);
  Voice* v = Find(voice);
  if (!v) return false;
  v->data.reset();
  v->source.reset();
  v->position = 0;
  v->state = VoiceState::kIdle;
  return true;
}

bool VoiceOutput::SetPitchRatio(uint32_t voice, double ratio) {
  // The negated comparison refuses NaN as well.
  if (!(ratio > 0) || !std::isfinite(ratio)) return false;
  std::lock_guard lock(mutex_);
  Voice* v = Find(voice);
  if (!v) return false;
  v->pitch = ratio;
  return true;
}

bool VoiceOutput::SetVolume(uint32_t voice, float volume) {
  if (!std::isfinite(volume)) return false;
  std::lock_guard lock(mutex_);
  Voice* v = Find(voice);
  if (!v) return false;
  v->volume = volume;
  return true;
}

// Target 0 is the main output and target n is send n - 1. The first call moves the voice from the
// pan and gain of its VoiceParams to its routes and volume, and later submits keep it there.
bool VoiceOutput::SetRoute(uint32_t voice, uint32_t target, const VoiceRoute& route) {
  if (target >= kOutputTargets) return false;
  std::lock_guard lock(mutex_);
  Voice* v = Find(voice);
  if (!v) return false;
  v->routes[target] = route;
  v->routed = true;
  return true;
}

bool VoiceOutput::SetRouteGain(uint32_t voice, uint32_t target, uint32_t channel, float gain) {
  if (target >= kOutputTargets || channel >= kOutputChannels || !std::isfinite(gain)) return false;
  std::lock_guard lock(mutex_);
  Voice* v = Find(voice);
  if (!v || !v->routed) return false;
  VoiceRoute& r = v->routes[target];
  for (uint32_t in = 0; in < kVoiceMaxChannels; ++in) {
    if (r.connected[in][channel]) r.gain[in][channel] = gain;
  }
  return true;
}

bool VoiceOutput::Progress(uint32_t voice, uint64_t& played, size_t& frame) const {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(voice);
  if (it == voices_.end()) return false;
  const Voice& v = it->second;
  // This counts output frames since the last Submit, whereas frame is a place in the data.
  played = v.played;
  // In a loop from 100 to 400, a position of 405 is reported as 100 + 5 = 105.
  frame = size_t(v.position);
  // A pass that ended on a loop's end plays from its start next: a ring's writer must not take the
  // end for a lap still to play.
  if (v.loop_end != 0 && frame >= v.loop_end) frame = v.loop_begin + (frame - v.loop_end) % (v.loop_end - v.loop_begin);
  return true;
}

bool VoiceOutput::Underruns(uint32_t voice, uint64_t& count) const {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(voice);
  if (it == voices_.end()) return false;
  count = it->second.underruns;
  return true;
}

// Works out which frames of a ring are fresh. fresh_begin and fresh_end count on over the laps:
// position 300 in lap 2 of a 1000-frame ring is frame 2300. The caller holds mutex_, and the
// written count is taken as a running total of bytes of 16-bit samples.
void VoiceOutput::TakeRingWrites(Voice& v, size_t length) {
  const uint64_t frame_bytes = uint64_t(v.source->channels()) * 2;
  const uint64_t written = v.source->TakeWritten() / frame_bytes;
  if (v.source->IsRing()) v.ring = true;
  if (written <= v.taken) return;
  // Writes of more than a lap overwrite each other, so at most one lap counts.
  const uint64_t fresh = std::min<uint64_t>(written - v.taken, length);
  const uint64_t at = v.laps * length + size_t(v.position);
  // The writes go on from the last ones while the voice has not run past them. Else they are for
  // the first time round that the voice has not wholly passed: the owner writes behind the play
  // position, so writes the voice is already in are late ones for this lap. Put off a lap, they
  // would be rewritten by the owner before they were played, while the voice reads them.
  uint64_t from = v.fresh_end;
  if (from < at) {
    // taken % length is the ring offset where the new writes begin. At 2300 in a 1000-frame ring,
    // with 5500 taken and 200 new, they cover 2500 to 2700.
    from = at - at % length + v.taken % length;
    // At 2050, with offset 900 and 200 new, 2900 moves back to 1900, since 1900 to 2100 has the
    // voice in it.
    if (from >= length && from - length + fresh > at) {
      from -= length;  // across the ring's end, the voice within them
    } else if (from + fresh <= at) {
      // At 2800, with offset 100 and 200 new, 2100 to 2300 is already passed, so the writes are
      // for 3100.
      from += length;
    }
    v.fresh_begin = from;
  }
  v.ring = true;
  v.taken = written;
  v.fresh_end = from + fresh;
}

void VoiceOutput::SetSendVolume(uint32_t send, float volume) {
  if (send >= kOutputSends || !std::isfinite(volume)) return;
  std::lock_guard lock(mutex_);
  send_volume_[send] = volume;
}

float VoiceOutput::SendVolume(uint32_t send) const {
  std::lock_guard lock(mutex_);
  return send < kOutputSends ? send_volume_[send] : 0.0f;
}

std::vector<float> VoiceOutput::LastSendBlock(uint32_t send) const {
  std::lock_guard lock(mutex_);
  return send < kOutputSends ? sends_[send] : std::vector<float>{};
}

// Waits for a hook that is running, so the old one is out of use on return. The hook itself must
// not call this.
void VoiceOutput::SetPassHook(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex_);
  hook_ = std::move(hook);
}

// Fills block with resampled, faded frames and advances the voice. Returns its channel count, or 0
// if it had no readable data and was stopped. The caller holds mutex_.
uint32_t VoiceOutput::RenderVoice(Voice& v, size_t frames, std::vector<float>& block) {
  // A source voice reads its frames once a pass, where they lie now.
  std::span<const uint8_t> pcm;
  bool ring = false;
  if (v.source != nullptr) {
    const size_t buffer_frames = v.source->frames();
    if (v.loop_begin == 0 && v.loop_end == buffer_frames) {
      // Counted before Read, so that the bytes fetched are at least as new as the writes counted.
      TakeRingWrites(v, buffer_frames);
      ring = v.ring;
    }
    pcm = v.source->Read();
    if (pcm.size() < buffer_frames * v.source->channels() * 2) {
      v.state = VoiceState::kStopped;
      return 0;
    }
  } else if (v.data == nullptr) {
    v.state = VoiceState::kStopped;
    return 0;
  }
  const uint32_t channels = v.source ? v.source->channels() : v.data->channels;
  const uint32_t rate = v.source ? v.source->sample_rate() : v.data->sample_rate;
  const size_t length = v.source ? v.source->frames() : v.data->frames();
  const float* decoded = v.source ? nullptr : v.data->samples.data();
  auto sample = [&](size_t frame, uint32_t c) {
    const size_t at = frame * channels + c;
    if (decoded) return decoded[at];
    return float(int16_t(uint16_t(pcm[2 * at] << 8 | pcm[2 * at + 1]))) / 32768.0f;
  };
  // Frames skipped by a stop or an underrun stay silent.
  block.assign(frames * channels, 0.0f);
  const size_t end = v.loop_end != 0 ? v.loop_end : length;
  // Data at half the output rate moves 0.5 frames per output frame, or 1.0 with a pitch of 2.
  const double step = double(rate) / kOutputRate * v.pitch;
  bool underrun = false;
  for (size_t i = 0; i < frames && v.state == VoiceState::kPlaying; ++i) {
    if (v.position >= double(end)) {
      if (v.loop_end == 0) {
        v.state = VoiceState::kStopped;
        break;
      }
      // The overshoot is kept so that the pitch stays even over the seam: in a loop from 0 to 100,
      // position 100.25 becomes 0.25.
      v.position = double(v.loop_begin) + std::fmod(v.position - double(end), double(end - v.loop_begin));
      ++v.laps;
    }
    const size_t at = size_t(v.position);
    const float t = float(v.position - double(at));
    // The frame after the last of a loop is its first.
    size_t next = at + 1 < end ? at + 1 : (v.loop_end != 0 ? v.loop_begin : at);
    // A ring's bytes not written yet are not read at all: the owner may be writing them.
    const uint64_t index = v.laps * length + at;
    if (ring && (index < v.fresh_begin || index >= v.fresh_end)) {
      underrun = true;
    } else {
      // The neighbour may be unwritten when this frame is not, so the last fresh frame is held and
      // not blended.
      if (ring && index + 1 >= v.fresh_end) next = at;
      for (uint32_t c = 0; c < channels; ++c) {
        const float a = sample(at, c);
        // At whole positions the sample itself, so that data at the output rate is played exactly.
        block[i * channels + c] = (t == 0.0f ? a : a + (sample(next, c) - a) * t) * v.level;
      }
    }
    // The position moves on through an underrun too, so the voice keeps time with the ring's
    // writer.
    v.position += step;
    ++v.played;
    if (v.fade_left > 0) {
      v.level += v.level_step;
      if (--v.fade_left == 0) {
        // Setting the exact target removes the rounding error of the summed steps. A state of
        // kPaused or kStopped then ends the loop.
        v.level = v.after_fade == VoiceState::kPlaying ? 1.0f : 0.0f;
        v.state = v.after_fade;
      }
    }
  }
  if (underrun) ++v.underruns;
  return channels;
}

void VoiceOutput::RouteBlock(const Voice& v, size_t frames, uint32_t channels, const std::vector<float>& block,
                             std::vector<float>& out) {
  // Pan lowers the far side and leaves the near one at full gain: 0.5 gives left 0.5 and right
  // 1.0, and 0 gives both 1.0.
  const float p = std::clamp(v.params.pan, -1.0f, 1.0f);
  const float left = v.params.gain * std::min(1.0f, 1.0f - p);
  const float right = v.params.gain * std::min(1.0f, 1.0f + p);
  for (size_t i = 0; i < frames; ++i) {
    float* frame = &out[i * kOutputChannels];
    for (uint32_t c = 0; c < channels; ++c) {
      const float s = block[i * channels + c];
      if (v.routed) {
        const float sv = s * v.volume;
        for (uint32_t target = 0; target < kOutputTargets; ++target) {
          float* into = target == 0 ? frame : &sends_[target - 1][i * kOutputChannels];
          const VoiceRoute& r = v.routes[target];
          for (uint32_t o = 0; o < kOutputChannels; ++o) {
            if (r.connected[c][o]) into[o] += sv * r.gain[c][o];
          }
        }
      } else if (channels == 1) {
        frame[0] += s * left;
        frame[1] += s * right;
      } else {
        // Channel n goes straight to output n, so a voice must not have more channels than
        // kOutputChannels.
        frame[c] += s * v.params.gain;
      }
    }
  }
}

void VoiceOutput::MixVoice(Voice& v, size_t frames, std::vector<float>& out) {
  const uint32_t channels = RenderVoice(v, frames, block_);
  if (channels != 0) RouteBlock(v, frames, channels, block_, out);
}

bool VoiceOutput::SetInsert(uint32_t voice, std::shared_ptr<VoiceInsert> insert) {
  std::lock_guard lock(mutex_);
  Voice* v = Find(voice);
  if (!v) return false;
  // A pass under way has its own reference, so the former insert may still run once after this
  // returns.
  v->insert = std::move(insert);
  return true;
}

void VoiceOutput::MixSends(size_t frames, std::vector<float>& out) {
  for (uint32_t s = 0; s < kOutputSends; ++s) {
    for (size_t i = 0; i < frames * kOutputChannels; ++i) out[i] += sends_[s][i] * send_volume_[s];
  }
}

void VoiceOutput::MixBlock(size_t frames, std::vector<float>& out) {
  out.assign(frames * kOutputChannels, 0.0f);
  // Voices with an insert are rendered first and routed once their inserts, run without the
  // lock, have had their frames.
  struct Inserted {
    uint32_t voice;
    std::shared_ptr<VoiceInsert> insert;
    uint32_t channels;
    std::vector<float> block;
  };
  std::vector<Inserted> inserted;
  // mutex_ is let go while the inserts run, and this lock keeps a second pass from clearing sends_
  // meanwhile.
  std::lock_guard pass(pass_mutex_);
  std::unique_lock lock(mutex_);
  for (auto& send : sends_) send.assign(frames * kOutputChannels, 0.0f);
  last_pass_voices_ = 0;
  for (auto& [id, v] : voices_) {
    if (v.state != VoiceState::kPlaying) continue;
    ++voices_mixed_;
    ++last_pass_voices_;
    if (!v.insert) {
      MixVoice(v, frames, out);
      continue;
    }
    Inserted i{id, v.insert, 0, {}};
    i.channels = RenderVoice(v, frames, i.block);
    if (i.channels != 0) inserted.push_back(std::move(i));
  }
  if (!inserted.empty()) {
    lock.unlock();
    // An insert can call back into the voices here, but must not start a pass, as pass_mutex_ is
    // still held.
    for (Inserted& i : inserted) i.insert->Process(i.block, i.channels);
    lock.lock();
    for (const Inserted& i : inserted) {
      // A voice released in the meantime loses these frames. One that has stopped still gets its
      // last ones routed.
      if (const Voice* v = Find(i.voice)) RouteBlock(*v, frames, i.channels, i.block, out);
    }
  }
  MixSends(frames, out);
  tap_ = out;
  recent_.push_back(out);
  while (recent_.size() > kTapBlocks) recent_.pop_front();
  ++blocks_;
}

// The hook runs first and without mutex_, so it can submit data that this same pass plays.
void VoiceOutput::RunPass(std::vector<float>& out) {
  {
    std::lock_guard lock(hook_mutex_);
    if (hook_) hook_();
  }
  MixBlock(kOutputBlockFrames, out);
}

// Joins the kept blocks, oldest first. The count comes from under the same lock: a caller that saw
// 10 before and sees 13 now knows that three blocks are new.
std::vector<float> VoiceOutput::RecentBlocks(uint64_t* mixed) const {
  std::lock_guard lock(mutex_);
  if (mixed) *mixed = blocks_;
  std::vector<float> all;
  for (const auto& block : recent_) all.insert(all.end(), block.begin(), block.end());
  return all;
}

void VoiceOutput::ClearTap() {
  std::lock_guard lock(mutex_);
  recent_.clear();
  tap_.clear();
}

std::vector<float> VoiceOutput::LastBlock() const {
  std::lock_guard lock(mutex_);
  return tap_;
}

uint64_t VoiceOutput::BlocksMixed() const {
  std::lock_guard lock(mutex_);
  return blocks_;
}

uint64_t VoiceOutput::VoicesMixed() const {
  std::lock_guard lock(mutex_);
  return voices_mixed_;
}

size_t VoiceOutput::VoicesMixing() const {
  std::lock_guard lock(mutex_);
  // With no thread feeding, the last pass's count would be out of date.
  return feeding_ ? last_pass_voices_ : 0;
}

// The thread reads sink_ without a lock, so it is joined before the change. It is not started
// again here.
void VoiceOutput::SetSink(AudioSink* sink) {
  StopThread();
  sink_ = sink;
}

void VoiceOutput::StartThread(size_t queue_frames) {
  if (sink_ == nullptr || thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    // Cleared before the thread exists, or it could see the flag of an earlier StopThread and
    // return at once.
    stopping_ = false;
    feeding_ = true;
    last_pass_voices_ = 0;
  }
  thread_ = std::thread([this, queue_frames] { ThreadLoop(queue_frames); });
}

// Joins the thread, so a hook or an insert running on that thread must not call it.
void VoiceOutput::StopThread() {
  {
    std::lock_guard lock(mutex_);
    // Set under mutex_, so that ThreadLoop cannot miss the wake between testing the flag and
    // waiting.
    stopping_ = true;
    feeding_ = false;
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
    // Blocks are queued without a pause until queue_frames is reached, so the queue can end up to
    // a block above it.
    if (sink_->QueuedFrames() < queue_frames) {
      RunPass(block);
      sink_->Queue(block);
      continue;
    }
    std::unique_lock lock(mutex_);
    // The queue is looked at again after a millisecond, and a stop ends the wait early.
    wake_.wait_for(lock, std::chrono::milliseconds(1), [this] { return stopping_; });
  }
}

}  // namespace orvix::audio
