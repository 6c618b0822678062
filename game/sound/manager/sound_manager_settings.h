// Least forms of the manager's receivers of the sound data file: its setting words, its four
// tables, the pair-list check, the steps after a mode start and a data shutdown, and the
// definition stores of modes 1 and 2 over tables 3 (definitions) and 4 (items).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/core/sound_data_header.h"

namespace tarn::sound {

// The settings block's words at their image addresses.
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_setting_active{0x826511DC};
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_setting_localised{0x8265119C};
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_setting_a0{0x82651168};
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_setting_a1{0x82651170};
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_setting_a2{0x8265116C};
inline constexpr bridge::GuestGlobal<be<float>> g_sound_setting_a3{0x82651180};
inline constexpr bridge::GuestGlobal<be<uint32_t>[6]> g_sound_setting_a4_a9{0x82651184};
inline constexpr bridge::GuestGlobal<be<uint32_t>[kSoundSettingsBCount]> g_sound_setting_b{0x826511E4};
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_setting_c1{0x82651214};
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_mode1_state{0x82651240};

// The manager's copies of tables 1 to 4.
struct SoundManagerTables {
  SoundTablePair tables[kSoundManagerTableCount];
};
extern bridge::PlacedGuestGlobal<SoundManagerTables> g_sound_manager_tables;

// Stores value at setting; an A setting (always 0) only while the settings block is active.
void SoundManagerSettingSet(uint32_t setting, uint32_t value, uint32_t always);
// Table n (0 to 3) keeps a heap copy of the pair's elements while the settings block is active;
// a zero pair, or an inactive block, empties it.
void SoundManagerTableSet(uint32_t n, uint32_t pair);
uint32_t SoundManagerPairListCheck(uint32_t pair_count);
uint32_t SoundManagerPostStart();
void SoundManagerShutdownStep();
uint32_t SoundManagerLocalisedGet();

uint32_t SoundMode1Start();
uint32_t SoundMode1Shutdown();
void SoundMode1DefinitionFind(uint32_t slot, uint32_t id);
uint32_t SoundMode1DefinitionAt(uint32_t index);
uint32_t SoundMode1ItemAt(uint32_t index);
void SoundMode1Reload();
uint32_t SoundMode2Start();
uint32_t SoundMode2Shutdown();
void SoundMode2DefinitionFind(uint32_t slot, uint32_t id);
uint32_t SoundMode2ElementAt(uint32_t index);

}  // namespace tarn::sound
