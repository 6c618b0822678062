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

// The sends of a chain: A and B together (the tone generator and effect chain), C and D.
enum class SoundMgrChainSend : uint32_t { kAB, kC, kD };
// The voice chain of a listed kind-3 sound, else 0.
uint32_t SoundMgrChainOf(uint32_t state, uint32_t sound);
// One update of a send of a chain sound from the record its voice hands the manager (sends A and B
// applied, C and D made, connected, restarted and applied): the chain's answer; 1 for a listed
// sound without a chain, 0 for a sound the manager does not list. Under lock B.
uint32_t SoundMgrChainSoundSend(uint32_t state, uint32_t sound, SoundMgrChainSend send, uint32_t record);
// A chain sound's pan and rate from the position of a positional parameter record (a direct one
// carries none); nothing for any other sound. The caller holds lock B.
void SoundMgrChainSoundPosition(uint32_t state, uint32_t sound, uint32_t params);

}  // namespace tarn::sound
