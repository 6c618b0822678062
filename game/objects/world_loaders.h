// The loaders that build a world record from the data archive's tree of entries: the header
// (the record itself and everything it acquires), the entry vector, the object list and the
// section (the lighting block). The resource registry calls them by entry kind with the entry's
// element and its request word; each reads its entry's block through the load stream, which
// bounds every read by the block.
//
// The record's fixed arrays bound what a header or section lists: a count past an array keeps the
// array's worth and passes over the rest of its ids (logged). The two list loaders reserve room
// for the whole block before their first acquisition, since pending acquisitions hold the
// addresses of their entries. The three loaders that fill a world refuse (0, logged) an argument
// that is not one of the controller's worlds: an id of any list may name their entries.
#pragma once

#include <cstdint>

namespace tarn::objects {

// Entry kinds of the world loaders.
inline constexpr uint16_t kWorldHeaderKind = 0x5DF2;
inline constexpr uint16_t kWorldObjectListKind = 0x1DEC;
inline constexpr uint16_t kWorldEntryVectorKind = 0x5C2C;
inline constexpr uint16_t kWorldSectionKind = 0x5DE3;

// The header's request word for a world loaded without a parent: a top-level world, without a map.
inline constexpr uint32_t kTopLevelWorld = 0xFFFFFFFF;
// The entry id of the world that becomes the controller's main world.
inline constexpr uint32_t kMainWorldName = 0x8A047D87;
// Bit of the header's group count: the world takes no groups and stays out of the slot mask.
inline constexpr uint16_t kHeaderSlotMaskExcluded = 0x8000;
// The object list's block: its size less this many 8-byte units gives the entry count.
inline constexpr uint32_t kObjectListHeadUnits = 1;
inline constexpr uint32_t kObjectListUnitBytes = 8;
inline constexpr uint32_t kObjectListSkipBytes = 8;
// The controller's two tables, made by the first world loaded while the controller keeps them.
inline constexpr uint32_t kControllerAliasTableBytes = 524288;
inline constexpr uint32_t kControllerKeyedTableBytes = 262144;

// The new world record, or 0 when its block or the record cannot be had.
uint32_t WorldHeaderLoad(uint32_t element, uint32_t argument);
// Appends the block's ids to the world's entry vector (area_list); the vector's address.
uint32_t WorldObjectListLoad(uint32_t element, uint32_t world);
// Appends the block's game objects to the world's object list (placed_list); the list's address.
uint32_t WorldLoader1DEC(uint32_t element, uint32_t world);
// Fills the world's lighting block; its address.
uint32_t WorldSectionLoad(uint32_t element, uint32_t world);
// Moves each of the world's 64 groups into the slot its own index names; a group whose index is
// past the slots, or names a slot another group already holds by right, is released and its
// slot cleared. The deferred-call target of the header's group acquisitions (the three further
// words are not read).
void WorldGroupSlotsSort(uint32_t world);

// The four loaders in the registry's load-handler table.
void WorldLoadersRegister(uint32_t load_handler_table);

}  // namespace tarn::objects
