// The manager's receivers of the sound data file: its setting words, its four
// tables, the pair-list check, the steps after a mode start and a data shutdown, and mode 2's
// definition store over table 3. Mode 1 finds its definitions in the package banks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/core/sound_data_header.h"
#include "game/sound/manager/sound_settings_block.h"

namespace tarn::sound {

inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_mode1_state{0x82651240};

// The manager's copies of tables 3 and 4 (definitions and items); tables 1 and 2 are the
// settings block's 52- and 8-byte id tables.
inline constexpr uint32_t kSoundFirstStoreTable = 2;
struct SoundManagerTables {
  SoundTablePair tables[kSoundManagerTableCount - kSoundFirstStoreTable];
};
extern bridge::PlacedGuestGlobal<SoundManagerTables> g_sound_manager_tables;

// Table n (0 to 3) keeps a heap copy of the pair's elements while the settings block is enabled:
// tables 1 and 2 through the id tables' replacement, which leaves an inactive block's tables as
// they are; tables 3 and 4 are emptied by a zero pair or an inactive block.
void SoundManagerTableSet(uint32_t n, uint32_t pair);
uint32_t SoundManagerPairListCheck(uint32_t pair_count);
uint32_t SoundManagerPostStart();
void SoundManagerShutdownStep();

uint32_t SoundMode1Start();
uint32_t SoundMode2Start();
uint32_t SoundMode2Shutdown();
void SoundMode2DefinitionFind(uint32_t slot, uint32_t id);
uint32_t SoundMode2ElementAt(uint32_t index);

}  // namespace tarn::sound
