#include "game/render/resources/texture_slot_services.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/least_form_calls.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/render/ref_object.h"
#include "game/render/resources/texture.h"
#include "game/render/texture_residency.h"
#include "game/render/texture_slot.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

using core::GuestRef;

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_texture_binding_counter{"render.texture_binding_counter"};

namespace {

inline constexpr uint32_t kNoId = 0xFFFFFFFF;
inline constexpr uint32_t kAcquireCounted = core::RequestState::kAddReference;

void TextureHold(uint32_t texture) {
  if (texture == 0) return;
  orvix::be<uint16_t>& count = GuestRef<TextureRecord>(texture).ref_count;
  count = uint16_t(count + 1);
}

void ResetBinding(TextureSlot& b) {
  b = {0, 0, 0, 0, kNoTextureSlotEntry, kTextureSlotResetByte, 0, 0};
}

}  // namespace

uint8_t TextureSlotEntryRelease(uint32_t entry, uint32_t binding) {
  const uint32_t entries = *g_texture_slot_table + uint32_t(offsetof(TextureSlotTable, entries));
  const uint32_t offset = entry - entries;
  if (*g_texture_slot_table == 0 || offset >= kTextureSlotEntryCount * sizeof(TextureSlotEntry) ||
      offset % sizeof(TextureSlotEntry) != 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureSlotEntryRelease: {:#010x} is no entry of the slot table", entry);
    return 0;
  }
  const uint16_t index = uint16_t(offset / sizeof(TextureSlotEntry));
  TextureSlotEntry& e = GuestRef<TextureSlotEntry>(entry);
  // The chain links bindings of live materials: it cannot hold more than one per use.
  orvix::be<uint32_t>* link = &e.bindings;
  uint32_t steps = 0;
  while (*link != binding) {
    if (*link == 0u || ++steps > 0xFFFF) return 0;
    link = &GuestRef<TextureSlot>(*link).next;
  }
  *link = uint32_t(GuestRef<TextureSlot>(binding).next);
  GuestRef<TextureSlot>(binding).next = 0;
  e.use_count = uint16_t(e.use_count - 1);
  if (e.use_count != 0u) return 1;
  const uint32_t residency = *g_texture_residency;
  if (residency != 0 && e.list_id < kSlotListCount) {
    TextureSlotListUnlink(ResidencyList(residency, e.list_id), index);
    if (e.list_id != kSlotListIdle && e.texture != 0u) {
      TextureResidency& r = GuestRef<TextureResidency>(residency);
      r.resident_count = r.resident_count - 1;
    }
  }
  TextureSlotEntryFree(index);
  return 1;
}

void TextureSlotRead(uint32_t binding, uint32_t kind, uint32_t flags) {
  core::LeastFormCallRecord("TextureSlotRead", binding, kind, flags);
  TextureSlot& b = GuestRef<TextureSlot>(binding);
  ResetBinding(b);
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t id = s.Id();
  s.Commit();
  *g_texture_binding_counter = *g_texture_binding_counter + 1;
  if (id == kNoId) return;
  core::RegistryAcquireById(*core::g_resource_registry, id, kAcquireCounted, 0,
                            binding + uint32_t(offsetof(TextureSlot, own)));
  // The registry's reference is the own texture's; a texture already there is also the resolved one.
  const uint32_t texture = GuestRef<TextureSlot>(binding).own;
  TextureHold(texture);
  GuestRef<TextureSlot>(binding).resolved = texture;
}

void TextureSlotCopy(uint32_t destination, uint32_t source) {
  core::LeastFormCallRecord("TextureSlotCopy", destination, source);
  if (destination == source) return;
  const TextureSlot& s = GuestRef<TextureSlot>(source);
  TextureSlot& d = GuestRef<TextureSlot>(destination);
  d.own = uint32_t(s.own);
  d.resolved = uint32_t(s.resolved);
  d.fallback = uint32_t(s.fallback);
  d.size = uint32_t(s.size);
  TextureHold(d.own);
  TextureHold(d.resolved);
  const uint16_t index = s.entry_index;
  if (index == kNoTextureSlotEntry || *g_texture_slot_table == 0 ||
      !SlotEntryBit(SlotTable().allocated, index)) {
    return;
  }
  TextureSlotEntry& e = SlotEntry(index);
  d.entry_index = index;
  d.next = uint32_t(e.bindings);
  e.bindings = destination;
  e.use_count = uint16_t(e.use_count + 1);
}

uint32_t TextureCreateReduced(uint32_t texture) {
  core::LeastFormCallRecord("TextureCreateReduced", texture);
  const uint32_t reduced = core::NewLockedZeroed(kPlainTextureRecordSize);
  if (reduced == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureCreateReduced: no room for a substitute of {:#010x}", texture);
    return 0;
  }
  core::GuestRef<TextureRecord>(reduced).flags = TextureFlags::kReducedCopy;
  return reduced;
}

void GcMarkTextureArrayElement(uint32_t texture) { GcMarkBlock(texture); }

}  // namespace tarn::render
