// The system and script mute flags of the sound manager and the levels of buses 1 and 2 they
// decide: the system flag mutes both buses whatever the script flag; with it clear, bus 2 plays
// and bus 1 plays only while the script flag is set.
#pragma once

#include <cstdint>

namespace tarn::sound {

inline constexpr float kSoundMuteLevel = -96.0f;  // a bus at this level is silent
inline constexpr uint32_t kSoundMuteBusA = 1;
inline constexpr uint32_t kSoundMuteBusB = 2;

// Under the sound lock: the flag stored, then each of the two buses whose level the pair of flags
// changes is sent to the engine (SoundBusLevelSet) and stored in its bus record. The first argument
// is not read; the manager global is, and nothing happens without a manager.
void SoundScriptMuteSet(uint32_t unused, uint8_t flag);
void SoundSystemMuteSet(uint32_t unused, uint8_t flag);

}  // namespace tarn::sound
