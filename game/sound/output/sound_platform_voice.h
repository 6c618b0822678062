// The output layer's platform voice: one source voice of the console audio library with what the
// layer needs to play a sound through it (the submit block, the 3D library's emitter, cone and
// DSP records, a decoder context for compressed data, a description node and record, a lock and
// the parameter state). A plain 768-byte guest record: owners allocate it with SoundHeapAlloc,
// construct it in place, finalise it and free it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/core/sound_items.h"
#include "game/sound/manager/sound_mix_level.h"
#include "game/sound/voices/sound_fx_effect.h"
#include "orvix/console/audio.h"
#include "orvix/console/critical_section.h"

namespace tarn::sound {

struct SoundOutPlatformVoice {
  be<uint32_t> library_voice;  // 0 when none
  be<uint32_t> owner_node;     // told the output format; 0 when none
  orvix::console::AudioSubmitBlock submit;
  be<uint32_t> mode_3d;  // non-zero: parameters take the 3D path
  be<uint32_t> started;
  be<uint32_t> word104;
  be<float> float108;  // from its engine constant at construction
  be<uint32_t> register_flag;  // belongs in the send bus's voice set
  be<uint32_t> word116;
  be<uint32_t> word120;
  be<float> main_level;  // the level last set on output 0
  orvix::console::Audio3DDspSettings dsp;
  orvix::console::Audio3DEmitter emitter;
  orvix::console::Audio3DCone cone;
  uint8_t decoder_context[16];  // {+0 stream count, +8 per-stream block, +12 context word}
  uint8_t description_node[76];  // the voice's effect chain (SoundEffectChain)
  SoundItemSet description;
  be<uint32_t> word428;
  be<uint32_t> word432;
  be<uint32_t> effect_bypassed;
  SoundFxChainDesc effect_chain_desc;  // handed to the library with the voice
  uint8_t unused456[56];
  orvix::console::GuestCriticalSection lock;
  uint8_t lock_room[100];
  SoundSlotMixRecord parameter_state;  // the manager's mix cache of the settings applied
  be<uint32_t> looping;
  be<float> held_volume;  // a held looping voice's volume
  uint8_t unused756[12];
};
static_assert(sizeof(SoundOutPlatformVoice) == 768);
static_assert(offsetof(SoundOutPlatformVoice, submit) == 8 && offsetof(SoundOutPlatformVoice, mode_3d) == 96);
static_assert(offsetof(SoundOutPlatformVoice, started) == 100 && offsetof(SoundOutPlatformVoice, float108) == 108);
static_assert(offsetof(SoundOutPlatformVoice, register_flag) == 112 && offsetof(SoundOutPlatformVoice, main_level) == 124);
static_assert(offsetof(SoundOutPlatformVoice, dsp) == 128 && offsetof(SoundOutPlatformVoice, emitter) == 172);
static_assert(offsetof(SoundOutPlatformVoice, cone) == 264 && offsetof(SoundOutPlatformVoice, decoder_context) == 296);
static_assert(offsetof(SoundOutPlatformVoice, description_node) == 312);
static_assert(offsetof(SoundOutPlatformVoice, description) == 388);
static_assert(offsetof(SoundOutPlatformVoice, word428) == 428 && offsetof(SoundOutPlatformVoice, effect_bypassed) == 436);
static_assert(offsetof(SoundOutPlatformVoice, effect_chain_desc) == 440);
static_assert(offsetof(SoundOutPlatformVoice, lock) == 512 && offsetof(SoundOutPlatformVoice, parameter_state) == 640);
static_assert(offsetof(SoundOutPlatformVoice, looping) == 748 && offsetof(SoundOutPlatformVoice, held_volume) == 752);

inline constexpr uint32_t kSoundOutPlatformVoiceBytes = sizeof(SoundOutPlatformVoice);

// The layer's shared 3D records: the listener (written and read under mutex B), the distance
// curve and the started-voice count with the emitters' channel azimuths that follow it.
struct SoundOutVoiceCountBlock {
  be<uint32_t> count;
  be<float> azimuths[1];
};
static_assert(sizeof(SoundOutVoiceCountBlock) == 8 && offsetof(SoundOutVoiceCountBlock, azimuths) == 4);

extern bridge::PlacedGuestGlobal<orvix::console::Audio3DListener> g_sound_out_listener;
extern bridge::PlacedGuestGlobal<orvix::console::Audio3DCurve> g_sound_out_volume_curve;
// SoundOutVoiceCount and the azimuths.
extern bridge::PlacedGuestGlobal<SoundOutVoiceCountBlock> g_sound_out_voice_count;
// The send bus (a SoundOutSendBus), 0 while there is none.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_out_send_bus;

// The engine's static distance curve: flat, so that the engine's own attenuation alone sets a 3D
// voice's level.
inline constexpr uint32_t kSoundOutDefaultCurvePoints = 2;
struct SoundOutDefaultCurve {
  orvix::console::Audio3DCurvePoint points[kSoundOutDefaultCurvePoints];
};
// Its points stand in for the image's data: every construction writes them.
extern bridge::PlacedGuestGlobal<SoundOutDefaultCurve> g_sound_out_default_curve;

// The engine's constants of the voice record.
inline constexpr float kSoundOutVoiceInitialScale = 1.0f;  // +108
inline constexpr float kSoundOutCurveDistanceScaler = 1.0f;
inline constexpr float kSoundOutDopplerScaler = 1.0f;
// The fixed send level: kSoundOutDecibelFactor x log10(kSoundOutSendGain), in the voice services'
// decibels (about -6).
inline constexpr double kSoundOutDecibelFactor = 20.0;
inline constexpr double kSoundOutSendGain = 0.5;
float SoundOutFixedSendLevel();

// An owner node's slot that is told the voice's output format {3, channels, 48000}.
inline constexpr uint32_t kSoundOutSlotOutputFormat = 7;

// Constructs the record in place; the voice.
uint32_t SoundOutPlatformVoiceCtor(uint32_t voice);
// The sealed effect chain description the library gets with the voice (one entry of the voices'
// effect registration, the voice as context), made on the first call; 0 while no effect type is
// registered or the entry cannot be had.
uint32_t SoundOutPlatformVoiceEffectChain(uint32_t voice);
// Builds the creation record from the format (kind 1: a wave format {u16 tag, u16 channels, u32
// rate}; kind 3: an XMA format) and creates the library voice: 1, or 0.
uint32_t SoundOutPlatformVoiceInit(uint32_t voice, uint32_t pcm_format, uint32_t xma_format, uint32_t register_flag,
                                   uint32_t mode, uint32_t kind, uint32_t decoder_ready);
uint32_t SoundOutPlatformVoiceCreate(uint32_t voice, uint32_t creation, uint32_t mode);
void SoundOutPlatformVoiceRegister(uint32_t bus, uint32_t voice);
void SoundOutPlatformVoiceUnregister(uint32_t voice);
// The record itself is not freed.
void SoundOutPlatformVoiceFinalize(uint32_t voice);

}  // namespace tarn::sound
