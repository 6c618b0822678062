// Sounds whose elements play through one voice output chain (binding kind 3, type-9 nodes): the
// sound, its element formats and settings templates, and the chain as its playback object.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The binding kind whose playback object is a voice chain.
inline constexpr uint32_t kSoundMgrBindingChain = 3;
inline constexpr uint32_t kSoundMgrNodeChainType = 9;

// One settings template per element of the sound from the start's parameters (source): an engine
// heap array the caller frees, or 0.
uint32_t SoundMgrParamTemplates(uint32_t state, uint32_t source, uint32_t sound);
// One format per element (the mixing format for a mixed element, else PCM in the node's format),
// with the defaults written into the templates of key-0 elements: an engine heap array the
// caller frees, or 0.
uint32_t SoundMgrElementFormats(uint32_t state, uint32_t sound, uint32_t node, uint32_t templates);
// The chain of the node held in the slot made the sound's playback object from the templates: 1,
// or 0 with no object.
uint32_t SoundMgrChainVoiceBuild(uint32_t state, uint32_t sound, uint32_t node_slot, uint32_t templates);
// A new sound for the node held in the slot, played through its voice chain: the sound, or 0 with
// everything it made freed (also when the node's sound is not of kind 3).
uint32_t SoundMgrChainSoundCreate(uint32_t state, uint32_t node_slot, uint32_t source, uint32_t request);

// The parts of a chain that a start record's kind, a status query and a voice control name: 0
// sends A and B (the tone generator and effect chain), 1 send C, 2 send D. The manager's two
// per-update records go to parts 1 (A) and 2 (B).
inline constexpr uint32_t kSoundMgrChainSendsAB = 0;
inline constexpr uint32_t kSoundMgrChainSendC = 1;
inline constexpr uint32_t kSoundMgrChainSendD = 2;
inline constexpr uint32_t kSoundMgrChainParts = 3;

// The voice chain of a listed kind-3 sound, else 0.
uint32_t SoundMgrChainOf(uint32_t state, uint32_t sound);
// The part's sends from a record: A and B applied (SoundOutSendABRecord), C or D made, connected,
// restarted and applied (SoundOutSendCRecord, SoundOutSendDRecord): 1, or 0 at the first step
// that fails (and for a part that does not exist).
uint32_t SoundMgrChainSendUpdate(uint32_t chain, uint32_t part, uint32_t record);
// 1 while the part's sends play; 0 when they have ended or were never made.
uint32_t SoundMgrChainSendPlaying(uint32_t chain, uint32_t part);
// Stops the part's sends (the tone and effect are halted, a send is reset); they stay connected.
void SoundMgrChainSendReset(uint32_t chain, uint32_t part);
// SoundMgrChainSendUpdate for a sound, under lock B: the chain's answer; 1 for a listed sound
// without a chain, 0 for a sound the manager does not list.
uint32_t SoundMgrChainSoundSend(uint32_t state, uint32_t sound, uint32_t part, uint32_t record);
// A chain sound's pan and rate from the position of a positional parameter record (a direct one
// carries none); nothing for any other sound. The caller holds lock B.
void SoundMgrChainSoundPosition(uint32_t state, uint32_t sound, uint32_t params);

}  // namespace tarn::sound
