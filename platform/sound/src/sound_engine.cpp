/*
 * Keeps the playing voices, the log of stops and the effect factories in one process-wide Engine.
 * Each call holds its mutex throughout, and the list getters return copies, so callers hold no
 * reference into shared state.
 */
#include "orvix/sound/sound_engine.h"

#include <mutex>
#include <unordered_set>

namespace orvix::sound {

namespace {

struct Engine {
  std::mutex mutex;
  uint32_t next_voice = 1;
  std::unordered_set<uint32_t> playing;
  std::vector<SoundEngineStopRecord> stops;
  std::vector<SoundEngineEffectFactory> factories;
};

// A function-local static is built once, on first use, even when threads race to it.
Engine& TheEngine() {
  static Engine engine;
  return engine;
}

}  // namespace

uint32_t SoundEngineStart() {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  const uint32_t voice = e.next_voice++;
  e.playing.insert(voice);
  return voice;
}

bool SoundEngineStop(uint32_t voice, float fade_time) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  if (e.playing.erase(voice) == 0) return false;
  e.stops.push_back({voice, fade_time});
  return true;
}

bool SoundEngineIsPlaying(uint32_t voice) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  return e.playing.count(voice) != 0;
}

std::vector<SoundEngineStopRecord> SoundEngineStops() {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  return e.stops;
}

void SoundEngineEffectFactoryAdd(uint32_t create, uint32_t destroy) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  e.factories.push_back({create, destroy});
}

std::vector<SoundEngineEffectFactory> SoundEngineEffectFactories() {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  return e.factories;
}

void SoundEngineReset() {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  // next_voice is not set back, so a handle from before the reset does not name the next voice
  // started.
  e.playing.clear();
  e.stops.clear();
  e.factories.clear();
}

}  // namespace orvix::sound
