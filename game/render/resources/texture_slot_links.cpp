/*
 * Keeps, for each slot-table entry, a singly linked chain of the slots that use it, and a use
 * count beside it. The chain starts in the entry's bindings word and runs through each slot's next
 * word; the count can differ from the chain's length, since a detached slot stays counted. Public
 * calls that take an entry's address check it with EntryIndex before touching the entry. A refresh
 * is a two-step affair: the ready bit is cleared now and set again by a deferred call.
 */
#include "game/render/resources/texture_slot_links.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/resource_registry.h"
#include "game/render/resources/texture_slot_services.h"
#include "game/render/texture_residency.h"
#include "game/render/texture_slot.h"

namespace tarn::render {

using core::GuestRef;

namespace {

// A chain holds the slots of live records: never more than one per link the count can hold.
inline constexpr uint32_t kChainStepLimit = 0xFFFF;
inline constexpr uint32_t kRefreshCountdown = 1;

// The index of a table entry's address; kNoTextureSlotEntry (logged) for any other address.
uint16_t EntryIndex(const char* routine, uint32_t entry) {
  const uint32_t table = *g_texture_slot_table;
  const uint32_t entries = table + uint32_t(offsetof(TextureSlotTable, entries));
  // The subtraction wraps for an address below the entries, which the entry < entries test
  // catches. The remainder test refuses addresses inside an entry: an offset of two whole entries
  // gives index 2, one byte more gives none.
  const uint32_t offset = entry - entries;
  if (table == 0 || entry < entries || offset >= kTextureSlotEntryCount * sizeof(TextureSlotEntry) ||
      offset % sizeof(TextureSlotEntry) != 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: {:#010x} is no entry of the slot table", routine, entry);
    return kNoTextureSlotEntry;
  }
  return uint16_t(offset / sizeof(TextureSlotEntry));
}

// The word that holds slot in the entry's chain, or nullptr when it is not there.
orvix::be<uint32_t>* ChainLink(TextureSlotEntry& e, uint32_t slot) {
  // Follows the words that hold the addresses, not the slots themselves, so a caller can unlink
  // the first slot and a later one with the same write. The step limit ends the walk if a damaged
  // chain runs in a circle.
  orvix::be<uint32_t>* link = &e.bindings;
  for (uint32_t steps = 0; *link != slot; ++steps) {
    if (*link == 0u || steps > kChainStepLimit) return nullptr;
    link = &GuestRef<TextureSlot>(*link).next;
  }
  return link;
}

}  // namespace

void TextureSlotTableLink(uint32_t entry, uint32_t slot, uint32_t amount) {
  const uint16_t index = EntryIndex("TextureSlotTableLink", entry);
  if (index == kNoTextureSlotEntry || slot == 0) return;
  TextureSlotEntry& e = GuestRef<TextureSlotEntry>(entry);
  if (ChainLink(e, slot) != nullptr) return;
  TextureSlot& s = GuestRef<TextureSlot>(slot);
  s.entry_index = index;
  // The slot takes the old head before the entry points to it: adding C to A, B gives C, A, B.
  s.next = uint32_t(e.bindings);
  e.bindings = slot;
  e.use_count = uint16_t(e.use_count + amount);
}

uint8_t TextureSlotTableUnlink(uint32_t entry, uint32_t slot) {
  const uint16_t index = EntryIndex("TextureSlotTableUnlink", entry);
  if (index == kNoTextureSlotEntry || slot == 0) return 0;
  TextureSlotEntry& e = GuestRef<TextureSlotEntry>(entry);
  orvix::be<uint32_t>* link = ChainLink(e, slot);
  if (link == nullptr) return 0;
  *link = uint32_t(GuestRef<TextureSlot>(slot).next);
  GuestRef<TextureSlot>(slot).next = 0;
  // The count before the drop decides: 3 becomes 2 and the entry stays, 1 becomes 0 and the entry
  // is given back.
  const uint16_t was = e.use_count;
  e.use_count = uint16_t(was - 1);
  if (was != 1) return 1;
  const uint32_t residency = *g_texture_residency;
  if (residency != 0 && e.list_id < kSlotListCount) {
    TextureSlotListUnlink(ResidencyList(residency, e.list_id), index);
    // Entries on the idle list or without a texture are not part of resident_count, so they do not
    // lower it.
    if (e.list_id != kSlotListIdle && e.texture != 0u) {
      TextureResidency& r = GuestRef<TextureResidency>(residency);
      r.resident_count = r.resident_count - 1;
    }
  }
  // Comes last, because the list and texture fields read above belong to the entry until it is
  // freed.
  TextureSlotEntryFree(index);
  return 1;
}

// The use count is left alone, so the entry cannot be freed for want of this slot while it moves.
uint8_t TextureSlotTableDetach(uint32_t entry, uint32_t slot) {
  const uint16_t index = EntryIndex("TextureSlotTableDetach", entry);
  if (index == kNoTextureSlotEntry || slot == 0) return 0;
  orvix::be<uint32_t>* link = ChainLink(GuestRef<TextureSlotEntry>(entry), slot);
  if (link == nullptr) return 0;
  *link = uint32_t(GuestRef<TextureSlot>(slot).next);
  GuestRef<TextureSlot>(slot).next = 0;
  return 1;
}

void TextureSlotTableMarkReady(uint32_t index) {
  if (*g_texture_slot_table == 0) return;
  // The remainder keeps the 32-bit argument inside the table's bits.
  SlotEntryBitSet(SlotTable().loaded, uint16_t(index % kTextureSlotEntryCount), true);
}
TARN_GUEST_FUNCTION(TextureSlotTableMarkReady);

void TextureSlotTableRefresh(uint32_t entry, uint16_t index) {
  if (EntryIndex("TextureSlotTableRefresh", entry) != index) return;
  // Cleared before the call is posted: the path without a deferred call sets the bit at once, and
  // a later clear would undo that.
  SlotEntryBitSet(SlotTable().loaded, index, false);
  const uint32_t registry = *core::g_resource_registry;
  if (registry != 0 && GuestRef<core::ResourceRegistry>(registry).deferred_free != 0u) {
    core::DeferredCallPostFor(core::kNotARegistryRecord, TARN_GUEST_ADDRESS(TextureSlotTableMarkReady),
                              kRefreshCountdown, index, 0, 0, 0);
  } else {
    // Nothing would ever set the bit again.
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureSlotTableRefresh: no deferred call for entry {}; ready at once", index);
    TextureSlotTableMarkReady(index);
  }
  TextureSlotEntry& e = GuestRef<TextureSlotEntry>(entry);
  // The entry's own address is the destination. When nothing is acquired the texture word is
  // cleared, so no former address stays in it.
  if (core::RegistryAcquireByIdOfKind(e.key, kTextureResourceType, core::RequestState::kAddReference, 0, entry) == 0) {
    e.texture = 0;
  }
}

}  // namespace tarn::render
