// Entries that fill a sound object's element (its parameter record, its voice callbacks, one
// keyed value of one of its items) and the engine's shutdown. Each holds mutex A for its run.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// Non-zero while the manager's tables are in use: the shutdown then shuts them down too.
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_manager_tables_used{0x8264E644};

void SoundObjectSetParamRecord(int32_t handle, uint32_t source);
// Nothing for a handle that the map does not hold.
void SoundObjectSetCallbacks(int32_t handle, uint32_t source);
// 0, or kSoundFail for a handle the map lacks or an index not below the item count.
uint32_t SoundObjItemSetParams(int32_t handle, uint32_t index, uint32_t key, uint32_t flag, uint32_t source);
// The item's flag byte (the entry marked changed when it differs); fails as the parameter store
// (report 8). The item is the index word's low byte: 256 names item 0.
uint32_t SoundObjItemSetFlag(int32_t handle, uint32_t index_word, uint32_t flag);
// Keeps the two-word chain description and the byte, and rebuilds the items: one switched-off
// item without values per item of the chain (its leading count byte). kSoundFail for a handle the
// map lacks, an unreadable description or items that cannot be had (the object then has none).
uint32_t SoundObjItemsReset(int32_t handle, uint32_t description, uint32_t byte);
// A definition whose bank goes (slot: the word that holds it): every listed instance started
// from it is released, reported, and the entries naming its id name none (-1). No lock of its own:
// the bank unloader holds mutex A. Nothing while the engine is not started (its shutdown).
void SoundBankDetach(uint32_t slot);
// Stops everything at once, empties the handle map and the registries, shuts the data layer down
// and tears the locks down; mutex A, once taken, goes only with the locks. A second call does
// nothing.
void SoundEngineShutdown();

}  // namespace tarn::sound
