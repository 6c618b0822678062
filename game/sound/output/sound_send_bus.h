// The output layer's reverb send bus: two send (submix) voices of the console audio library, the
// set of platform voices that feed them, and the cross-fade between them. One send is audible at a
// time; new reverb settings load into the idle one, which fades in over a second while the other
// fades out over its decay time. The library's pass callback applies pending settings and the
// layer's periodic update steps the fades; both hold the bus's spin lock, the callback only tries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// Reverb settings in the field order of an I3DL2 listener reverb record; levels in millibels.
struct SoundOutReverbSettings {
  be<int32_t> room;
  be<int32_t> room_hf;
  be<float> room_rolloff;
  be<float> decay_time;  // seconds; also the length of the slot's fade-out
  be<float> decay_hf_ratio;
  be<int32_t> reflections;
  be<float> reflections_delay;
  be<int32_t> reverb;
  be<float> reverb_delay;
  be<float> diffusion;
  be<float> density;
  be<float> hf_reference;  // Hz
};
static_assert(offsetof(SoundOutReverbSettings, decay_time) == 12 && offsetof(SoundOutReverbSettings, reverb) == 28);
static_assert(offsetof(SoundOutReverbSettings, hf_reference) == 44 && sizeof(SoundOutReverbSettings) == 48);

// An entry of the manager's preset table.
struct SoundOutReverbPreset {
  be<uint32_t> id;
  SoundOutReverbSettings settings;
};
static_assert(offsetof(SoundOutReverbPreset, settings) == 4 && sizeof(SoundOutReverbPreset) == 52);

inline constexpr uint32_t kSoundOutSendSlots = 2;
enum SoundOutSendState : uint32_t {
  kSoundOutSendIdle = 0,
  kSoundOutSendActive = 1,
  kSoundOutSendFadingIn = 2,
  kSoundOutSendFadingOut = 3,
};

struct SoundOutSendBus {
  be<uint32_t> class_table;
  SoundTreeHeader voices;  // node value word (+16): a platform voice
  be<uint32_t> word24;
  be<uint32_t> send[kSoundOutSendSlots];  // library submix voices, 0 = none
  SoundOutReverbSettings loaded[kSoundOutSendSlots];
  be<uint32_t> state[kSoundOutSendSlots];     // SoundOutSendState
  be<int32_t> remaining[kSoundOutSendSlots];  // milliseconds of the running fade
  be<float> stamp[kSoundOutSendSlots];        // timer reading at the last fade step
  be<uint32_t> step_interval;                 // milliseconds
  SoundOutReverbSettings initial;
  be<uint32_t> timer;   // kSoundNoTimer = none
  be<uint32_t> preset;  // selected preset id, 0 = the initial settings
  be<uint32_t> busy;    // a cross-fade runs
  be<uint32_t> pending;
  SoundOutReverbSettings pending_settings;
  be<uint32_t> registration;  // of the library's pass callback
  be<uint32_t> lock;          // owner's thread id, 0 = free
};
static_assert(offsetof(SoundOutSendBus, voices) == 4 && offsetof(SoundOutSendBus, send) == 28);
static_assert(offsetof(SoundOutSendBus, loaded) == 36 && offsetof(SoundOutSendBus, state) == 132);
static_assert(offsetof(SoundOutSendBus, remaining) == 140 && offsetof(SoundOutSendBus, stamp) == 148);
static_assert(offsetof(SoundOutSendBus, step_interval) == 156 && offsetof(SoundOutSendBus, initial) == 160);
static_assert(offsetof(SoundOutSendBus, timer) == 208 && offsetof(SoundOutSendBus, preset) == 212);
static_assert(offsetof(SoundOutSendBus, busy) == 216 && offsetof(SoundOutSendBus, pending_settings) == 224);
static_assert(offsetof(SoundOutSendBus, registration) == 272 && offsetof(SoundOutSendBus, lock) == 276);
static_assert(sizeof(SoundOutSendBus) == 280);
// Its base part is a tree-holding engine record.
static_assert(offsetof(SoundOutSendBus, voices) == offsetof(SoundMapObject, header));

// A voice set node: the tree link, then the voice.
struct SoundOutSendBusNode {
  SoundTreeNode link;
  be<uint32_t> voice;
};
static_assert(offsetof(SoundOutSendBusNode, voice) == 16 && sizeof(SoundOutSendBusNode) == 20);

// Send levels in the voice services' level unit (decibels): a send's level while its voice is
// silent, and the level of the audible send.
inline constexpr float kSoundOutInitialSendLevel = -1000.0f;
inline constexpr uint32_t kSoundOutFadeStepMs = 100;
inline constexpr int32_t kSoundOutFadeInMs = 1000;

// The two mirrors of the slot states.
struct SoundOutSendStates {
  be<uint32_t> state[kSoundOutSendSlots];
};
extern bridge::PlacedGuestGlobal<SoundOutSendStates> g_sound_out_send_states;

// The send voices' effect chain as the image describes it; the audio library does not read it.
struct SoundOutSendEffectChain {
  be<uint32_t> words[4];
};
extern bridge::PlacedGuestGlobal<SoundOutSendEffectChain> g_sound_out_send_effect_chain;

uint32_t SoundOutSendBusCtor(uint32_t bus);
// The caller frees the storage.
void SoundOutSendBusDtor(uint32_t bus);
// 1 when taken. wait 0 tries once; else it yields until taken. A request by the holder is refused
// (logged): the lock is not recursive.
uint32_t SoundOutSpinLock(uint32_t bus, uint32_t wait);
void SoundOutSpinUnlock(uint32_t bus);
void SoundOutSendBusPublish(uint32_t bus, uint32_t settings);
void SoundOutSendBusSelectPreset(uint32_t bus, uint32_t id);
// The preset's settings (a SoundOutReverbPreset), or the initial ones for 0.
void SoundOutSendBusApplyPreset(uint32_t bus, uint32_t preset);

// Creates both send voices and registers the pass callback; slot 0 becomes active with the
// initial settings. 1, or 0 when a send voice cannot be made.
uint32_t SoundOutSendBusCreateSends(uint32_t bus);
void SoundOutSendBusLoadSlot(uint32_t bus, uint32_t slot, uint32_t settings);
void SoundOutSendBusBeginFadeOut(uint32_t bus, uint32_t slot);
void SoundOutSendBusBeginFadeIn(uint32_t bus, uint32_t slot);
void SoundOutSendBusApplyPending(uint32_t bus);
void SoundOutSendBusCallback(uint32_t bus);
void SoundOutSendBusUpdateFades(uint32_t bus);
// Sets the send of slot 0 (output 1) or slot 1 (output 2) of every registered voice.
void SoundOutSendBusSetSendLevel(uint32_t bus, uint32_t slot, float level);

}  // namespace tarn::sound
