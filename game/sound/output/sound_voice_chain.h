// The voice output chain: the per-sound graph of output nodes through which one sound of the
// engine's own mixing path is heard. A voice (one stream) whose stream node is its output stage:
//
//   output stage <- pan stage <- converter <- mixer <- bus
//   mixer <- effect chain; bus <- tone generator, distance filter <- send C (or bus <- send C),
//   bus <- send D
//
// The chain owns every node it holds; the manager's descriptor is only read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundOutVoiceChainBytes = 152;

// The voice slots the chain fills beyond the base's; the callers fix 2, 3, 4, 9, 10, 12, 15 and
// 16, the rest are this class's choice.
inline constexpr uint32_t kSoundOutVoiceSlotInit = 2;
inline constexpr uint32_t kSoundOutVoiceSlotHold = 3;
inline constexpr uint32_t kSoundOutVoiceSlotUnhold = 4;
inline constexpr uint32_t kSoundOutVoiceChainSlotEmpty1 = 5;
inline constexpr uint32_t kSoundOutVoiceChainSlotEmpty2 = 6;
inline constexpr uint32_t kSoundOutVoiceChainSlotIsFinished = 7;
inline constexpr uint32_t kSoundOutVoiceSlotGetLevels = 9;
inline constexpr uint32_t kSoundOutVoiceChainSlotRamp = 11;
inline constexpr uint32_t kSoundOutVoiceSlotApplySettings = 12;
inline constexpr uint32_t kSoundOutVoiceSlotGetState = 15;
inline constexpr uint32_t kSoundOutVoiceSlotSetState = 16;
inline constexpr uint32_t kSoundOutVoiceChainSlotSetLevel = 19;

// The no-attachment value of the chain's input keys and ids.
inline constexpr int32_t kSoundOutVoiceChainDetached = -1;

// The manager's description record of a sound, as far as the chain reads it.
struct SoundOutVoiceChainDescriptor {
  uint8_t bytes0_19[20];
  be<uint32_t> effect_wanted;
  be<uint32_t> filter_wanted;
  uint8_t bytes28_35[8];
  be<float> reference_distance;
  be<float> send_level;   // the bus level of every send
  be<float> gain_offset;
  be<float> send_c_level;
  be<float> send_d_level;
  be<float> effect_level;  // engine level units, before conversion
  be<float> effect_param_a;
  be<float> effect_param_b;
  be<uint32_t> cutoff_near;  // Hz at distance 0
  be<uint32_t> cutoff_far;   // Hz at the reference distance
  be<uint32_t> bits;      // sample bits and rate of the mixer and bus format
  be<uint32_t> channels;  // of the main path
  be<uint32_t> rate;
  be<uint32_t> params;       // parameter table: 20-byte entries
  be<uint32_t> param_count;
};
static_assert(offsetof(SoundOutVoiceChainDescriptor, effect_wanted) == 20);
static_assert(offsetof(SoundOutVoiceChainDescriptor, filter_wanted) == 24);
static_assert(offsetof(SoundOutVoiceChainDescriptor, reference_distance) == 36);
static_assert(offsetof(SoundOutVoiceChainDescriptor, send_level) == 40);
static_assert(offsetof(SoundOutVoiceChainDescriptor, gain_offset) == 44);
static_assert(offsetof(SoundOutVoiceChainDescriptor, send_c_level) == 48);
static_assert(offsetof(SoundOutVoiceChainDescriptor, send_d_level) == 52);
static_assert(offsetof(SoundOutVoiceChainDescriptor, effect_level) == 56);
static_assert(offsetof(SoundOutVoiceChainDescriptor, effect_param_a) == 60);
static_assert(offsetof(SoundOutVoiceChainDescriptor, effect_param_b) == 64);
static_assert(offsetof(SoundOutVoiceChainDescriptor, cutoff_near) == 68);
static_assert(offsetof(SoundOutVoiceChainDescriptor, cutoff_far) == 72);
static_assert(offsetof(SoundOutVoiceChainDescriptor, bits) == 76);
static_assert(offsetof(SoundOutVoiceChainDescriptor, channels) == 80);
static_assert(offsetof(SoundOutVoiceChainDescriptor, rate) == 84);
static_assert(offsetof(SoundOutVoiceChainDescriptor, params) == 88);
static_assert(sizeof(SoundOutVoiceChainDescriptor) == 96);

struct SoundOutVoiceChain {
  SoundOutVoiceBase base;    // sound_ref: the descriptor
  be<uint32_t> effect_wanted;
  be<uint32_t> filter_wanted;
  // +56..+71 is the format the mixer and the bus are made with: {1, bits, channels, rate}.
  be<uint32_t> create_parameter;  // 1
  be<uint32_t> bits;  // of the mixer and bus format, as channels and rate
  be<uint32_t> channels;  // of the main path
  be<uint32_t> rate;
  be<uint32_t> converter;
  be<uint32_t> pan;
  be<uint32_t> output;  // the chain's output node
  be<uint32_t> tone;    // send A
  be<uint32_t> effect;  // send B
  be<uint32_t> send_c;
  be<uint32_t> send_d;
  be<uint32_t> bus;
  be<uint32_t> words104_108[2];
  be<uint32_t> mixer;
  be<uint32_t> filter;
  be<uint32_t> params;  // the descriptor's parameter table header
  be<uint32_t> angle;   // degrees 0..719
  be<int32_t> filter_key;       // in the bus
  be<int32_t> send_c_filter_id;  // in the filter
  be<int32_t> send_c_key;       // in the bus, without a filter
  be<int32_t> send_d_key;
  be<int32_t> tone_key;
  be<int32_t> effect_id;  // in the mixer
};
static_assert(offsetof(SoundOutVoiceChain, effect_wanted) == 48 && offsetof(SoundOutVoiceChain, create_parameter) == 56);
static_assert(offsetof(SoundOutVoiceChain, channels) == 64 && offsetof(SoundOutVoiceChain, converter) == 72);
static_assert(offsetof(SoundOutVoiceChain, output) == 80 && offsetof(SoundOutVoiceChain, tone) == 84);
static_assert(offsetof(SoundOutVoiceChain, send_d) == 96 && offsetof(SoundOutVoiceChain, bus) == 100);
static_assert(offsetof(SoundOutVoiceChain, mixer) == 112 && offsetof(SoundOutVoiceChain, filter) == 116);
static_assert(offsetof(SoundOutVoiceChain, params) == 120 && offsetof(SoundOutVoiceChain, angle) == 124);
static_assert(offsetof(SoundOutVoiceChain, filter_key) == 128 && offsetof(SoundOutVoiceChain, effect_id) == 148);
static_assert(sizeof(SoundOutVoiceChain) == kSoundOutVoiceChainBytes);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_voice_chain_table;
// Fills the class table; a start-up initialiser.
void SoundOutVoiceChainTableStaticInit();

void SoundOutVoiceChainCtor(uint32_t chain);
// Made, initialised with the argument (its format), built from the descriptor in the holder and
// given the settings: 0 with the chain in the result slot, or -1 with the slot untouched and
// nothing kept.
int32_t SoundOutVoiceChainCreate(uint32_t result, uint32_t init_argument, uint32_t descriptor_holder,
                                 uint32_t settings);
// The main path made and linked (1), or none of it kept (0).
uint32_t SoundOutVoiceChainBuild(uint32_t chain, uint32_t descriptor_holder);
// Every node released, the optional inputs first and the output stage last.
void SoundOutVoiceChainRelease(uint32_t chain);
uint32_t SoundOutVoiceChainDelete(uint32_t chain, uint32_t flags);

// Slots 1, 2, 10 and 12: 16-bit PCM of one or two channels; the format taken; the output stage
// for stream 0; the settings' ratio to the converter's pitch and their level to the output stage.
uint32_t SoundOutVoiceChainIsFormatSupported(uint32_t chain, uint32_t format);
uint32_t SoundOutVoiceChainInit(uint32_t chain, uint32_t format);
uint32_t SoundOutVoiceChainGetSource(uint32_t chain, uint32_t index);
void SoundOutVoiceChainApplySettings(uint32_t chain, uint32_t settings, uint32_t index);

void SoundOutVoiceChainHold(uint32_t chain);
void SoundOutVoiceChainUnhold(uint32_t chain);

// 1 when the bus and every optional input have finished; else whether the first stream node has.
uint32_t SoundOutVoiceChainIsFinished(uint32_t chain);
uint32_t SoundOutVoiceChainSendsABPlaying(uint32_t chain);
uint32_t SoundOutVoiceChainSendCPlaying(uint32_t chain);
uint32_t SoundOutVoiceChainSendDPlaying(uint32_t chain);
void SoundOutVoiceChainResetSendsAB(uint32_t chain);
void SoundOutVoiceChainResetSendC(uint32_t chain);
void SoundOutVoiceChainResetSendD(uint32_t chain);

// Forwards to the output stage; nothing (GetState: zeros) without one.
void SoundOutVoiceChainRamp(uint32_t chain, int32_t duration, int32_t curve, int32_t target);
void SoundOutVoiceChainSetLevel(uint32_t chain, int32_t level);
void SoundOutVoiceChainGetState(uint32_t chain, uint32_t state);
void SoundOutVoiceChainSetState(uint32_t chain, uint32_t state);
// The pan stage's two channel levels; 1.0 (16.16) each without a pan stage.
void SoundOutVoiceChainGetLevels(uint32_t chain, uint32_t left, uint32_t right);
void SoundOutVoiceChainEmpty1(uint32_t chain);
void SoundOutVoiceChainEmpty2(uint32_t chain);

}  // namespace tarn::sound
