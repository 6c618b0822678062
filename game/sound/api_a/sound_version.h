// The engine's version: its built-in text major.minor.build and the split into three integers.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"

namespace tarn::sound {

inline constexpr char kSoundEngineVersionText[] = "1.0.0";
inline constexpr uint32_t kSoundVersionBufferBytes = 16;
inline constexpr bridge::GuestGlobal<char[kSoundVersionBufferBytes]> g_sound_engine_version{0x82002038};

// Writes the three parts of text (at most 15 characters take part; missing parts are 0).
void SoundVersionSplit(uint32_t major, uint32_t minor, uint32_t build, uint32_t text);
// The engine's own version.
void SoundVersionGet(uint32_t major, uint32_t minor, uint32_t build);

}  // namespace tarn::sound
