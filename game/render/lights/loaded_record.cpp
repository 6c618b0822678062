/*
 * Builds, changes, tears down and collects light records and the render sets they own. A block
 * comes from the heap cleared and then gets its defaults. The flag setter also keeps the pointer
 * lists and the cascade state in step with the flag word. Freeing a light gives back what it holds
 * before its own block goes, and the collector's walk follows the render set, the curve and the
 * link object.
 */
#include "game/render/lights/loaded_record.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/curves/curve_resource.h"
#include "game/math/ufloat16.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "game/render/gpu_resource.h"
#include "game/render/render_core_services.h"
#include "game/render/resources/cube_texture_set.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::render {

using core::GuestRef;
using orvix::be;

namespace {

LoadedRecord& Light(uint32_t record) { return GuestRef<LoadedRecord>(record); }

// The creators count on the zero fill: pointers and lists they do not store stay 0, which the
// release functions read as nothing held.
uint32_t NewCleared(uint32_t size, const char* what) {
  uint32_t block = 0;
  {
    core::HeapLockScope lock;
    block = core::HeapNew(size);
  }
  if (block == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: the heap has no room for {} bytes", what, size);
    return 0;
  }
  orvix::console::GuestMemset(block, 0, size);
  return block;
}

void FreeBlock(uint32_t block) {
  core::HeapLockScope lock;
  core::HeapFree(block);
}

// Frees the array alone, since its elements point into objects of others. The emptied header makes
// a second call do nothing, so a light whose lists went with kOwnsLists can still be freed.
void FreeList(core::ShortArray& list) {
  if (list.data == 0) return;
  FreeBlock(list.data);
  list = core::ShortArray{};
}

// The matrix pointer and the list elements point into the middle of other objects.
constexpr uint32_t kInterior = 1;

void RelocateList(core::ShortArray& list) {
  // The elements must be read through the relocated address, so the data pointer comes first.
  const uint32_t data = core::GcRelocateField(list.data);
  if (data == 0) return;
  for (uint32_t i = 0; i < list.count; ++i) core::GcRelocateField(GuestRef<be<uint32_t>>(data + i * 4), kInterior);
}

void PackShadowDistance(be<uint16_t>& field) {
  math::UFloat16 packed;
  math::FloatToUFloat16(&packed, kDefaultShadowDistance);
  field = packed.bits;
}

void ReleaseTexture(be<uint32_t>& reference) {
  if (reference == 0) return;
  GpuResourceRelease(reference);
  reference = 0;
}

}  // namespace

uint32_t LoadedRecordCreate() {
  const uint32_t record = NewCleared(sizeof(LoadedRecord), "LoadedRecordCreate");
  if (record == 0) return 0;
  LoadedRecord& r = Light(record);
  r.load_count = kLoadCountDefault;
  r.other_word = kOtherWordDefault;
  r.extra_value = kExtraValueDefault;
  for (uint8_t& b : r.cascade_update) b = 1;
  r.intensity = kLightUnitValue;
  r.intensity_factor = kLightUnitValue;
  r.state = kStateDefault;
  // 0 is a valid slot: left at the zero fill, a new light would seem to hold it, and releasing
  // that would clear another light's entry.
  r.slot = kNoRecordSlot;
  r.render_set_id = kNoLightId;
  r.first_pair = {kRangeLowDefault, kRangeHighDefault};
  r.second_pair = {kRangeLowDefault, kRangeHighDefault};
  r.third_pair = {kThirdLowDefault, kThirdHighDefault};
  LoadedRecordSetFlags(record, LightFlags::kLoaded);
  return record;
}

void LoadedRecordFreeLists(uint32_t record) {
  LoadedRecord& r = Light(record);
  FreeList(r.first_list);
  FreeList(r.second_list);
}

void LoadedRecordSetFlags(uint32_t record, uint16_t flags) {
  LoadedRecord& r = Light(record);
  const uint16_t old = r.flags;
  // Only the change from set to clear frees the lists. With 0x0800 set before, a new word of
  // 0x0240 is stored as 0x0040.
  if ((old & LightFlags::kOwnsLists) != 0 && (flags & LightFlags::kOwnsLists) == 0) {
    LoadedRecordFreeLists(record);
    flags = uint16_t(flags & ~LightFlags::kClearedWithLists);
  }
  // Tested against the type already in the record, so the type has to be stored before the flags:
  // 0x4040 on a type-1 light becomes 0x0040 and leaves the state byte alone.
  if (r.type != LightType::kNoRange) flags = uint16_t(flags & ~LightFlags::kCascades);
  if ((flags & LightFlags::kCascades) != 0) {
    if ((old & LightFlags::kCascades) == 0) r.state = kStateCascadesNew;
    if ((flags & LightFlags::kOwnsLists) != 0 && (old & LightFlags::kOwnsLists) == 0) {
      PackShadowDistance(r.packed_level);
      PackShadowDistance(r.loaded_packed_level);
    }
  }
  r.flags = flags;
}

void LoadedRecordReleaseSlot(uint32_t record) {
  LoadedRecord& r = Light(record);
  const uint16_t slot = r.slot;
  if (slot == kNoRecordSlot) return;
  const core::ShortArray& table = *g_record_slot_table;
  if (table.data == 0 || slot >= table.count) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "light {:#010x} holds slot {} outside the record slot table of {}", record,
                            slot, uint16_t(table.count));
  } else {
    // The push reads the slot number from the light's own field, so the field may be set to
    // kNoRecordSlot only afterwards.
    SlotFreeListPush(record + offsetof(LoadedRecord, slot));
    GuestRef<be<uint32_t>>(table.data + slot * sizeof(uint32_t)) = 0;
  }
  r.slot = kNoRecordSlot;
}

void LoadedRecordFree(uint32_t record) {
  RendererNodeForget(record);
  LoadedRecordReleaseSlot(record);
  LoadedRecordFreeLists(record);
  LoadedRecord& r = Light(record);
  if (r.intensity_curve != 0) math::CurveResourceRelease(r.intensity_curve);
  if (r.render_set != 0) {
    RenderSetRelease(r.render_set);
    r.render_set = 0;
  }
  if (r.link_object != 0) {
    objects::GameObjectRelease(r.link_object, 0);
    r.link_object = 0;
  }
  // Last, because every release above reads its reference from this block.
  FreeBlock(record);
}

void GcMarkLoadedRecord(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  LoadedRecord& r = Light(record);
  core::GcRelocateField(r.matrix, kInterior);
  // A value below kGcPlainNumberLimit is no pointer and is neither relocated nor followed. The
  // walk goes on from the address that GcRelocateField returns, not from the old one.
  if (r.render_set >= core::kGcPlainNumberLimit) GcMarkRenderSet(core::GcRelocateField(r.render_set));
  RelocateList(r.first_list);
  RelocateList(r.second_list);
  if (r.intensity_curve >= core::kGcPlainNumberLimit) math::GcMarkObjectCB(core::GcRelocateField(r.intensity_curve));
  if (r.link_object >= core::kGcPlainNumberLimit) objects::GcMarkChildren(core::GcRelocateField(r.link_object));
}

uint32_t ResolveChainRoot(uint32_t record) {
  uint32_t cur = record;
  if (cur == 0) return 0;  // a handler called without a light
  // Each step looks at one light, so up to 255 links are followed. For a light linked to an object
  // whose light has no link, step 0 moves to that light and step 1 returns its render set, which
  // may be 0.
  for (uint32_t step = 0; step < kChainRootSteps; ++step) {
    const uint32_t link = Light(cur).link_object;
    if (link == 0) return Light(cur).render_set;
    const uint32_t holder = GuestRef<objects::GameObject>(link).ext;
    if (holder == 0) return 0;
    const uint32_t linked = GuestRef<objects::ObjectExtension>(holder).loaded_record;
    // Only lights reached through a link must be type 4; the starting light's type is not checked.
    if (linked == 0 || Light(linked).type != LightType::kRenderSet) return 0;
    cur = linked;
  }
  ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "light {:#010x}: its chain of links does not end", record);
  return 0;
}

uint32_t RenderSetCreate() {
  const uint32_t set = NewCleared(sizeof(RenderSet), "RenderSetCreate");
  if (set == 0) return 0;
  RenderSet& s = GuestRef<RenderSet>(set);
  s.parameter2 = kRenderSetParameter2Default;
  for (auto& p : s.parameters4to7) p = kLightUnitValue;
  for (auto& p : s.parameters8to10) p = kLightZeroValue;
  return set;
}

void RenderSetRelease(uint32_t set) {
  RenderSet& s = GuestRef<RenderSet>(set);
  for (auto& texture : s.textures) ReleaseTexture(texture);
  ReleaseTexture(s.extra_texture);
  if (s.first_resource != 0) TextureSetRelease(s.first_resource);
  if (s.texture_slot != 0) TextureSetRelease(s.texture_slot);
  FreeBlock(set);
}

void GcMarkRenderSet(uint32_t set) {
  if (!core::GcVisitObject(set)) return;
  RenderSet& s = GuestRef<RenderSet>(set);
  const auto mark_texture = [](be<uint32_t>& field) {
    if (field >= core::kGcPlainNumberLimit) core::GcVisitObject(core::GcRelocateField(field));
  };
  for (auto& texture : s.textures) mark_texture(texture);
  mark_texture(s.extra_texture);
  // These two are texture sets with a walk of their own, whereas the textures above are only
  // visited.
  for (auto* field : {&s.first_resource, &s.texture_slot}) {
    if (*field >= core::kGcPlainNumberLimit) GcMarkTextureSet(core::GcRelocateField(*field));
  }
}

// Leaves the record as loaded: callers may call it on any record, and nothing of it changes.
void LoadedRecordReset(uint32_t /*record*/) {}

}  // namespace tarn::render
