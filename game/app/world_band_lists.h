// The list operations of the band sets that the sweeps, the state-change filing and the rebuilds
// share: an object's code and index in a set, appending, tagging out at an index, and moves. A move
// appends first and tags the old entry out only once the append succeeded, so a refused growth
// leaves the object where it stood.
#pragma once

#include <cstdint>

#include "game/app/world_bands.h"
#include "game/objects/game_object.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

// Sets or clears both shown-list bits of the object's flags byte.
void BandShownSet(objects::GameObject& o, bool shown);
// The object's parts data record (its extension's parts word), 0 without an extension.
uint32_t ObjectPartsRecord(const objects::GameObject& o);
// The node's flags word applied again with the culled bit.
void RenderNodeCull(uint32_t node);
// A character object's id leaves the global object id list.
void CharacterIdGiveBack(const objects::GameObject& o);
// What an object gives up as it leaves the shown list: its render node (node, 0 for none) culled
// and flushed, or without one its parts' data blocks; then its shown bits.
void ShownObjectLeave(objects::GameObject& o, uint32_t node);

orvix::be<uint16_t>& BandIndexRef(uint32_t object, BandSet set);
void BandSetCode(uint32_t object, BandSet set, uint8_t code);
// Appends the object to the set's list of code ({object, its type word} in the top list); its
// index, or kNoListEntry (logged) when the list cannot grow or the index would not fit 16 bits.
uint32_t BandAppend(uint32_t world, BandSet set, uint8_t code, uint32_t object);
// Appends and stores code and index (kNoBandIndex when the append was refused).
void BandFile(uint32_t world, BandSet set, uint32_t object, uint8_t code);
// Tags entry index of list out when it holds the object; nothing (logged) otherwise, nor for an
// index of kNoBandIndex.
bool BandTagOut(uint32_t list, uint32_t index, uint32_t entry_size, uint32_t object);
// The same at the object's stored code and index in the set.
void BandTagOutStored(uint32_t world, BandSet set, uint32_t object);
// A sweep's move of the object at from_index of the swept list to the list of code to.
bool BandMove(uint32_t world, BandSet set, uint32_t object, uint32_t from_list, uint32_t from_index, uint8_t to);
// A move from the object's stored code and index.
bool BandMoveStored(uint32_t world, BandSet set, uint32_t object, uint8_t to);
// The cached type word of the object's top-list entry made current.
void BandRefreshTypeWord(uint32_t world, BandSet set, uint32_t object);

}  // namespace tarn::app
