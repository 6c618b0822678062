/*
 * Holds decoded waves by node address and makes mixer voices from them, with one mutex around the
 * whole store. Loading a wave puts its node either among the held waves or among the refused ones,
 * and creating a voice looks only at the held ones. The mixer itself is a shared object of the
 * audio library, to which the open, close and feeding calls are passed on. A separate conversion
 * turns an instance's parameter block into gain and pan.
 */
#include "game/sound/output/sound_output_mixer.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "game/sound/output/sound_wave_record.h"
#include "orvix/audio/sdl_audio_sink.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using orvix::audio::DecodedVoice;

constexpr uint32_t kPanFlag = 0x1;
constexpr float kPanCentre = 64.0f;
// This is -96 in 16.16 fixed point: 96 x 65536 = 0x600000.
constexpr int32_t kSilentLevel = -0x600000;

struct Wave {
  uint32_t id;
  std::shared_ptr<const DecodedVoice> voice;
};

// A node is in at most one of by_node and refused; loading, refusing and releasing all keep it so.
// Ids start at 1 because 0 stands for no wave.
struct WaveStore {
  std::mutex m;
  std::map<uint32_t, Wave> by_node;
  std::set<uint32_t> refused;
  uint32_t next_id = 1;
};

WaveStore& Waves() {
  static WaveStore store;
  return store;
}

}  // namespace


orvix::audio::VoiceOutput& SoundOutputMixer() { return orvix::audio::SharedVoiceOutput(); }

void SoundOutputMixerOpen(orvix::audio::sdl::SDLAudioSystem* device) { orvix::audio::SharedVoiceOutputFeed(device); }

void SoundOutputMixerClose() { orvix::audio::SharedVoiceOutputUnfeed(); }

bool SoundOutputMixerFeeding() { return orvix::audio::SharedVoiceOutputFeeding(); }

uint32_t SoundOutputWaveLoad(uint32_t node, const SoundBlob& blob, uint32_t offset) {
  auto voice = std::make_shared<DecodedVoice>();
  // Decoding happens before the lock is taken, so lookups for other nodes do not wait for it.
  const bool decoded = SoundWaveDecode(blob, offset, *voice);
  WaveStore& s = Waves();
  std::lock_guard hold(s.m);
  // The old wave goes even when the new one failed to decode, so a refused node cannot play stale
  // data.
  s.by_node.erase(node);
  if (!decoded) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound node at {:08X}: its wave is refused; its voices will be", node);
    s.refused.insert(node);
    return 0;
  }
  s.refused.erase(node);
  const uint32_t id = s.next_id;
  s.next_id = s.next_id == UINT32_MAX ? 1 : s.next_id + 1;
  s.by_node[node] = Wave{id, std::move(voice)};
  return id;
}

void SoundOutputWaveRelease(uint32_t node) {
  WaveStore& s = Waves();
  std::lock_guard hold(s.m);
  s.by_node.erase(node);
  s.refused.erase(node);
}

void SoundOutputWaveRefuse(uint32_t node) {
  WaveStore& s = Waves();
  std::lock_guard hold(s.m);
  s.by_node.erase(node);
  s.refused.insert(node);
}

bool SoundOutputWaveRefused(uint32_t node) {
  WaveStore& s = Waves();
  std::lock_guard hold(s.m);
  return s.refused.count(node) != 0;
}

uint32_t SoundOutputWaveOf(uint32_t node) {
  WaveStore& s = Waves();
  std::lock_guard hold(s.m);
  const auto it = s.by_node.find(node);
  return it == s.by_node.end() ? 0 : it->second.id;
}

uint32_t SoundOutputWavesHeld() {
  WaveStore& s = Waves();
  std::lock_guard hold(s.m);
  return uint32_t(s.by_node.size());
}

uint32_t SoundOutputVoiceCreate(uint32_t node) {
  std::shared_ptr<const DecodedVoice> wave;
  {
    WaveStore& s = Waves();
    std::lock_guard hold(s.m);
    const auto it = s.by_node.find(node);
    if (it == s.by_node.end()) return 0;
    // The shared pointer is copied under the lock, which keeps the wave alive if the node is
    // released before the mixer has made its voice.
    wave = it->second.voice;
  }
  return SoundOutputMixer().Create(std::move(wave));
}

orvix::audio::VoiceParams SoundOutputVoiceParams(const SoundPlayParams& block) {
  orvix::audio::VoiceParams p;
  const int32_t level = block.level;
  // Decibels become an amplitude factor: level 0 gives 1.0, and -0x60000 is -6 dB, so 10^(-6/20),
  // about 0.5. Levels above 0 amplify.
  p.gain = level <= kSilentLevel ? 0.0f : float(std::pow(10.0, double(level) / 65536.0 / 20.0));
  // A level too high for a float would give an infinite gain; it becomes silence instead of
  // reaching the mixer.
  if (!std::isfinite(p.gain) || p.gain < 0.0f) p.gain = 0.0f;
  // Maps 0, 64 and 128 to -1, 0 and 1. Without the flag the pan keeps its default.
  if ((uint32_t(block.flags) & kPanFlag) != 0) p.pan = (float(block.pan) - kPanCentre) / kPanCentre;
  return p;
}

}  // namespace tarn::sound
