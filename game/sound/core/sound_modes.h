// The switch points between the engine's three definition stores (mode 0 the bank store, mode 1
// the package banks, mode 2 the manager's), mode 0's lookups, and the resolver of the references
// in the definitions of a bank being read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_initialised{0x8264F0CC};
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_first_shutdown{0x8264F0C8};
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_mode{0x825D0FEC};
inline constexpr uint32_t kSoundNoMode = 0xFFFFFFFF;

struct SoundNode {
  be<uint32_t> word0;
  be<uint32_t> type;  // 1 to 12
  be<uint32_t> words8_24[5];
  be<uint32_t> words28_68[11];
  be<uint32_t> resolved;
};
static_assert(offsetof(SoundNode, type) == 4 && offsetof(SoundNode, resolved) == 72);

// Stores the address of the definition of id (or 0) in slot; returns slot.
uint32_t SoundModeDispatchChecked(uint32_t slot, uint32_t id);
void SoundBankDefinitionFind(uint32_t slot, uint32_t id);
void SoundEntryBinarySearch(uint32_t slot, uint32_t id, uint32_t table, uint32_t count);
uint32_t SoundModeItemAt(uint32_t index);
uint32_t SoundModeDefinitionAt(uint32_t index);
uint32_t SoundLoadingItemAt(uint32_t index);
uint32_t SoundLoadingBankDefAt(uint32_t index);
uint32_t SoundNodeResolve(uint32_t node, uint32_t base);
void SoundModeReload();
uint32_t SoundSlotIdGet(uint32_t slot);

}  // namespace tarn::sound
