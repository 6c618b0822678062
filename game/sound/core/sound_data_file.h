// The sound data file: found in the engine's data directory, read whole (header and data
// block), checked, its offsets relocated into guest addresses, and handed to the configuration.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/core/sound_data_header.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundBaseNameBytes = 37;
inline constexpr uint32_t kSoundBaseNameMax = 36;
inline constexpr uint32_t kSoundExtendableNameMax = 32;
inline constexpr uint32_t kSoundPathBytes = 256;
inline constexpr bridge::GuestGlobal<char[kSoundBaseNameBytes]> g_sound_data_base_name{0x8264F0A0};

// 1 when the file was loaded and the engine configured. A failure frees what it allocated and
// clears the initialised word, unless the engine was configured before this call.
uint32_t SoundDataFileLoad(uint32_t name);
uint32_t SoundDataDirectoryGet(uint32_t destination, uint32_t capacity);
// Slashes become the platform's separator; a null path, one not ending in a separator and one
// that cannot be copied are refused (report 47) and the directory kept. Longer than 255
// characters, it is cut. An empty path sets the empty directory.
void SoundDirectorySet(uint32_t text);
uint32_t SoundDataFileNameExtend(uint32_t name);
void SoundDataPathResolve(uint32_t name, uint32_t destination, uint32_t capacity);
uint32_t SoundDataHeaderRelocate(uint32_t header, uint32_t block);
uint32_t SoundPlatformDigit(uint32_t at);

}  // namespace tarn::sound
