// The sound engine as the sound front end calls it: voices that start and stop by handle.
//
// This stand-in plays nothing; it keeps which voices play and records every stop with its fade
// time, so that callers can be checked. All calls are safe from any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace orvix::sound {

// Handles start at 1; 0 is no voice.
uint32_t SoundEngineStart();
// Stops a playing voice, with a fade when fade_time is above 0; a voice that does not play is left
// alone. True when the voice was playing.
bool SoundEngineStop(uint32_t voice, float fade_time);
bool SoundEngineIsPlaying(uint32_t voice);

struct SoundEngineStopRecord {
  uint32_t voice;
  float fade_time;
};
std::vector<SoundEngineStopRecord> SoundEngineStops();

// An effect class that the game hands the engine: the guest addresses of its create and destroy
// routines. The engine keeps the pairs in the order they came.
struct SoundEngineEffectFactory {
  uint32_t create;
  uint32_t destroy;
};
void SoundEngineEffectFactoryAdd(uint32_t create, uint32_t destroy);
std::vector<SoundEngineEffectFactory> SoundEngineEffectFactories();

// Drops every voice, recorded stop and effect factory.
void SoundEngineReset();

}  // namespace orvix::sound
