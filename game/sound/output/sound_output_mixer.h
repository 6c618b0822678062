// The output stand-in's voices: the decoded waves of type-1 nodes, held by node from their load
// until the node's data goes, and the engine's mixer, which plays them at 48 kHz with a gain and a
// pan taken from an instance's parameter block. Waves are kept by node address in a host map, so
// a voice is only ever made for a node whose load this layer saw.
#pragma once

#include <cstdint>

#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_node_copies.h"
#include "orvix/audio/sdl_audio_system.h"
#include "orvix/audio/voice_output.h"

namespace tarn::sound {

// The engine's mixer (made on first use, without a device until one is attached).
orvix::audio::VoiceOutput& SoundOutputMixer();
// While fed, the mixer feeds an audio device (the runtime's, the dummy driver when headless) from
// its own thread; without one it only mixes on request. The console audio library's engine start
// feeds it the runtime's device.
void SoundOutputMixerOpen(orvix::audio::sdl::SDLAudioSystem* device);
void SoundOutputMixerClose();
// True while the mixer's thread feeds a device.
bool SoundOutputMixerFeeding();

// Decodes the wave whose record lies offset bytes into the blob and holds it for the node: its
// wave id (non-zero), or 0 when the wave is refused (logged). A wave the node held before goes.
uint32_t SoundOutputWaveLoad(uint32_t node, const SoundBlob& blob, uint32_t offset);
// Lets the node's wave go; voices already made keep playing their copy.
void SoundOutputWaveRelease(uint32_t node);
// Marks the node as one whose wave is refused (its wave, if any, goes): its voices are refused
// until it loads a wave or is released. A refused decode marks it too.
void SoundOutputWaveRefuse(uint32_t node);
bool SoundOutputWaveRefused(uint32_t node);
// The wave id held for the node, 0 for none.
uint32_t SoundOutputWaveOf(uint32_t node);
// The number of waves held.
uint32_t SoundOutputWavesHeld();

// A mixer voice that plays the node's wave, idle until played: 0 when the node holds no wave.
uint32_t SoundOutputVoiceCreate(uint32_t node);

// The mixer's gain and pan of a parameter block: its level (16.16 decibels, -96 and below are
// silence) and, when its pan flag is set, its pan position (0 left, 64 centre, 128 right).
orvix::audio::VoiceParams SoundOutputVoiceParams(const SoundPlayParams& block);

}  // namespace tarn::sound
