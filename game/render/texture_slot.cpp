/*
 * Keeps a fixed table of texture entries that bindings share by key, and picks the texture a
 * binding draws with. Bitmaps record which entries are allocated and loaded, and the entries carry
 * their own list links as table indices. TextureSlotEntryAcquire finds or creates an entry and
 * counts the use; the residency code then moves it from list to list. ResolveBoundTexture combines
 * the entry, the binding's own substitute and its fallback into the resolved texture.
 */
#include "game/render/texture_slot.h"

#include <bit>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/render/ref_object.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_slot_links.h"
#include "game/render/resources/texture_slot_services.h"
#include "game/render/texture_residency.h"

namespace tarn::render {

using core::GuestRef;

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_texture_slot_table{"render.texture_slot_table"};

namespace {

inline constexpr uint32_t kCollectorInterior = 1;

TextureSlotList& List(uint32_t list) { return GuestRef<TextureSlotList>(list); }

void SetBit(orvix::be<uint64_t>& word, uint32_t bit, bool on) {
  // The one must be 64 bits wide, as bit can be as high as 63.
  const uint64_t mask = uint64_t(1) << bit;
  word = on ? (uint64_t(word) | mask) : (uint64_t(word) & ~mask);
}

}  // namespace

TextureSlotTable& SlotTable() { return GuestRef<TextureSlotTable>(*g_texture_slot_table); }

// kNoTextureSlotEntry also wraps to a real entry here, so callers must test for it first.
uint32_t SlotEntryAddress(uint16_t index) {
  return *g_texture_slot_table + uint32_t(offsetof(TextureSlotTable, entries)) +
         uint32_t(index % kTextureSlotEntryCount) * uint32_t(sizeof(TextureSlotEntry));
}

// Indices come from guest records: one past the table wraps into it rather than past its end.
TextureSlotEntry& SlotEntry(uint16_t index) { return GuestRef<TextureSlotEntry>(SlotEntryAddress(index)); }

// Unlike SlotEntry, an index past the table is not wrapped: it reads as not set, and setting it
// does nothing.
bool SlotEntryBit(const orvix::be<uint64_t> (&bitmap)[kTextureSlotBitmapWords], uint16_t index) {
  if (index >= kTextureSlotEntryCount) return false;
  return ((uint64_t(bitmap[index / 64]) >> (index % 64)) & 1) != 0;
}

void SlotEntryBitSet(orvix::be<uint64_t> (&bitmap)[kTextureSlotBitmapWords], uint16_t index, bool on) {
  if (index < kTextureSlotEntryCount) SetBit(bitmap[index / 64], index % 64, on);
}

uint16_t TextureSlotEntryAlloc() {
  TextureSlotTable& t = SlotTable();
  uint32_t word = 0;
  while (word < kTextureSlotBitmapWords && uint64_t(t.allocated[word]) == ~uint64_t(0)) ++word;
  if (word == kTextureSlotBitmapWords) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureSlotEntryAlloc: all {} entries are in use", kTextureSlotEntryCount);
    return kNoTextureSlotEntry;
  }
  // The run of ones from the bottom ends at the lowest free bit. With word 0 full and word 1
  // holding binary 0111, bit is 3 and the index 67.
  const uint32_t bit = uint32_t(std::countr_one(uint64_t(t.allocated[word])));
  const uint16_t index = uint16_t(64 * word + bit);
  SetBit(t.allocated[word], bit, true);
  t.used_count = t.used_count + 1;
  if (t.high_water < t.used_count) t.high_water = uint32_t(t.used_count);
  // The entry starts with no list id, so the first TextureSlotListLink does not take it for
  // already linked.
  t.entries[index] = {0, 0, kTextureSlotNoKey, kNoTextureSlotEntry, kNoTextureSlotEntry, 0, 0, 0, kTextureSlotNoList};
  return index;
}

// Does not unlink the entry or touch its bindings; that is up to the caller. Call it once per
// allocation, as the used count drops each time.
void TextureSlotEntryFree(uint16_t index) {
  if (index >= kTextureSlotEntryCount) return;
  TextureSlotTable& t = SlotTable();
  TextureSlotEntry& e = t.entries[index];
  if (e.texture != 0u) {
    TextureRecordRelease(e.texture);
    e.texture = 0;
  }
  // A reused entry whose loaded bit was still set would be promoted before its own data had
  // arrived.
  SetBit(t.loaded[index / 64], index % 64, false);
  SetBit(t.allocated[index / 64], index % 64, false);
  t.used_count = t.used_count - 1;
}

void TextureSlotListLink(uint32_t list, uint16_t index) {
  TextureSlotList& l = List(list);
  TextureSlotEntry& e = SlotEntry(index);
  // An entry carrying this list's id counts as already linked. Unlinking does not reset the id, so
  // putting an entry straight back on the same list has no effect.
  if (e.list_id == l.list_id) return;
  e.list_id = l.list_id;
  if (l.head == kNoTextureSlotEntry) {
    e.next = kNoTextureSlotEntry;
    e.previous = kNoTextureSlotEntry;
    l.tail = index;
  } else {
    SlotEntry(l.head).previous = index;
    e.next = uint16_t(l.head);
    e.previous = kNoTextureSlotEntry;
  }
  l.head = index;
  l.count = l.count + 1;
}

// The entry must be on this list, because its links are trusted as they stand. Returns the
// successor, read before the links are cleared, so a walk can go on after a removal.
uint16_t TextureSlotListUnlink(uint32_t list, uint16_t index) {
  TextureSlotList& l = List(list);
  TextureSlotEntry& e = SlotEntry(index);
  const uint16_t p = e.previous, n = e.next;
  if (p == kNoTextureSlotEntry) {
    l.head = n;
  } else {
    SlotEntry(p).next = n;
    e.previous = kNoTextureSlotEntry;
  }
  if (n == kNoTextureSlotEntry) {
    l.tail = p;
  } else {
    SlotEntry(n).previous = p;
    e.next = kNoTextureSlotEntry;
  }
  l.count = l.count - 1;
  return n;
}

// Searches the lists, not the table, so an entry on no list is not found. A new entry starts idle
// and without a texture, from where the residency update can make it wanted. With a full table the
// result is kNoTextureSlotEntry and no use is counted.
uint16_t TextureSlotEntryAcquire(uint32_t residency, uint32_t key) {
  uint16_t found = kNoTextureSlotEntry;
  for (uint32_t id = 0; id < kSlotListCount && found == kNoTextureSlotEntry; ++id) {
    // A list holds each entry once: a walk longer than the table has met a cycle.
    uint32_t steps = 0;
    for (uint16_t i = List(ResidencyList(residency, id)).head; i != kNoTextureSlotEntry; i = SlotEntry(i).next) {
      if (++steps > kTextureSlotEntryCount) break;
      if (SlotEntry(i).key == key) {
        found = i;
        break;
      }
    }
  }
  if (found == kNoTextureSlotEntry) {
    found = TextureSlotEntryAlloc();
    if (found == kNoTextureSlotEntry) return found;
    TextureSlotEntry& e = SlotEntry(found);
    e.key = key;
    e.stamp = uint32_t(GuestRef<TextureResidency>(residency).frame_stamp);
    TextureSlotListLink(ResidencyList(residency, kSlotListIdle), found);
  }
  TextureSlotEntry& e = SlotEntry(found);
  e.use_count = uint16_t(e.use_count + 1);
  return found;
}

// Clearing the index makes a second call do nothing. The binding's own and resolved textures are
// left as they are.
void ObjectSlotReset(uint32_t binding) {
  TextureSlot& b = GuestRef<TextureSlot>(binding);
  if (b.entry_index == kNoTextureSlotEntry) return;
  TextureSlotTableUnlink(SlotEntryAddress(b.entry_index), binding);
  b.entry_index = kNoTextureSlotEntry;
}

void ResolveBoundTexture(uint32_t binding) {
  TextureSlot& b = GuestRef<TextureSlot>(binding);
  const uint32_t residency = *g_texture_residency;
  const bool slots_on = residency != 0 && GuestRef<TextureResidency>(residency).slot_switch != 0;
  const bool bound = b.entry_index != kNoTextureSlotEntry && *g_texture_slot_table != 0;
  // A movie thread's bind command stores the fallback while the render thread draws.
  const uint32_t fallback = orvix::load_shared_be(b.fallback);
  // The fallback was loaded once above, so the value tested is the value stored even if another
  // thread changes it in between. A zero fallback keeps the earlier choice.
  if (!slots_on) {
    if (fallback != 0u) b.resolved = fallback;
    return;
  }
  const TextureResidency& r = GuestRef<TextureResidency>(residency);
  if (r.resident_first != 0) {
    if (!bound) {
      if (fallback != 0u) b.resolved = fallback;
      return;
    }
    TextureSlotEntry& e = SlotEntry(b.entry_index);
    // Marks the entry as used in this frame, which keeps TextureSlotAgeOut from sending it back to
    // idle.
    e.stamp = uint32_t(r.frame_stamp);
    // After an eviction the entry is not resident and own holds the reduced copy, so that is
    // drawn. An aged-out entry without a substitute still shows the texture it kept.
    if (e.list_id == kSlotListResident || b.own == 0u) {
      b.resolved = uint32_t(e.texture);
    } else {
      b.resolved = uint32_t(b.own);
    }
    return;
  }
  // In this mode the substitute wins over the entry's texture, the entry is not stamped, and the
  // fallback is not consulted.
  if (b.own != 0u) {
    b.resolved = uint32_t(b.own);
  } else if (bound) {
    b.resolved = uint32_t(SlotEntry(b.entry_index).texture);
  }
}

void GcMarkTextureSlotTable(uint32_t table) {
  if (!core::GcVisitObject(table)) return;
  TextureSlotTable& t = GuestRef<TextureSlotTable>(table);
  for (uint32_t word = 0; word < kTextureSlotBitmapWords; ++word) {
    // Visits only allocated entries, clearing the lowest set bit each round: binary 1010 gives bit
    // 1, then bit 3.
    for (uint64_t bits = t.allocated[word]; bits != 0; bits &= bits - 1) {
      TextureSlotEntry& e = t.entries[64 * word + uint32_t(std::countr_zero(bits))];
      const uint32_t texture = core::GcRelocateField(e.texture);
      if (texture >= core::kGcPlainNumberLimit) GcMarkBlock(texture);
      // The binding chain is only relocated; unlike the texture, it is not marked from here.
      core::GcRelocateField(e.bindings, kCollectorInterior);
    }
  }
}

}  // namespace tarn::render
