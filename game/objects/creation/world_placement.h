// The world controller's placement and instance entries that game-object creation fills: one
// placement entry per object or template placed in the world, with its variant arrays, and one
// instance entry per object created from a template. The two arrays have a fixed room (the
// tables that the world loaders make); an entry past it is refused and logged, and the object
// then goes on with the transient entry of the load.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/app/world_controller.h"
#include "game/objects/world_loaders.h"
#include "game/render/render_object_load.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {
class LoadStream;
}

namespace tarn::objects {

using WorldPlacementEntry = app::ControllerKeyedEntry;  // 16 bytes, at controller +312
using WorldInstanceEntry = app::ControllerAliasEntry;   // 32 bytes, at controller +304

inline constexpr uint32_t kPlacementEntryRoom = kControllerKeyedTableBytes / sizeof(WorldPlacementEntry);
inline constexpr uint32_t kInstanceEntryRoom = kControllerAliasTableBytes / sizeof(WorldInstanceEntry);

// Bit 7 of the serialized variant byte (WorldPlacementEntry::count): variant objects follow as ids.
inline constexpr uint8_t kVariantObjectsFollow = 0x80;
inline constexpr uint8_t kVariantCountMask = 0x7F;
// WorldPlacementEntry::release_mode once the variant-object array is built.
inline constexpr uint8_t kVariantObjectsBuilt = 1;
// GameObject::flags8 bit of an object linked to its template.
inline constexpr uint8_t kLinkedToTemplate = 0x80;

// A variant slot of an instance entry: zeros but for the engine data's u16 at +4.
struct VariantSlot {
  uint8_t zero0[4];
  orvix::be<uint16_t> engine_half;
  uint8_t zero6[10];
};
static_assert(offsetof(VariantSlot, engine_half) == 4 && sizeof(VariantSlot) == 16);

// The instance entry's engine-object data block (at its +16) is a render::RenderObjectSummary.
static_assert(offsetof(WorldInstanceEntry, first_sub_entry) + offsetof(render::RenderObjectSummary, light_mask) == 20);
static_assert(sizeof(render::RenderObjectSummary) == objects::kAppSubEntryBytes);

// What creation made of one object: its entries (guest addresses, 0 for none) and whether it is
// created in template mode. Without list entries the placement entry is the transient one.
struct WorldEntries {
  uint32_t placement = 0;
  uint32_t instance = 0;
  bool template_mode = false;
  bool placement_is_own = false;  // the placement entry was made for this object
  uint32_t transient = 0;         // a heap block of one WorldPlacementEntry, freed by WorldEntriesEnd
};

// Whether template mode is possible for the template id on the controller's list bytes.
bool WorldTemplateModeWanted(uint32_t controller, uint32_t template_id);
// The entries at creation; template mode falls back to full mode when the registry does not know
// the template.
WorldEntries WorldEntriesAtCreation(uint32_t controller, uint32_t object, uint32_t template_id, bool template_mode);
// Placement data and variant arrays after the part blocks.
void WorldEntriesAfterBlocks(core::LoadStream& s, uint32_t controller, uint32_t object, uint32_t serialized_type,
                             WorldEntries& entries);
// Takes the object back out of the entries made for it, dropping their references (the object's
// own count only: it is not released here).
void WorldEntriesWithdraw(uint32_t controller, uint32_t object, WorldEntries& entries);
// Frees the transient entry and what it built.
void WorldEntriesEnd(WorldEntries& entries);

}  // namespace tarn::objects
