/*
 * Keeps a world's view slots: an array of slot records that views are stored in, and a free list
 * of slot indexes to hand out again. WorldViewCreate takes a slot, builds and fills a view for the
 * current world and then stores it in the slot; removal and purge release the record and push its
 * index. The array does not shrink, so a view's slot index stays valid while other views come and
 * go. Creation, removal and purge set view_slots_changed on the world.
 */
#include "game/app/world_views.h"

#include "game/app/grow_vector.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/physics/view_slot_record.h"
#include "game/render/render_layer_table.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/render/view_rect.h"

namespace tarn::app {

namespace {

using core::ByteArray;
using core::GuestRef;
using render::ViewRecord;

// The full 16-bit mask without the wide map's channels.
inline constexpr uint16_t kPanelMapChannels = uint16_t(0xFFFF & ~render::kWideMapChannels);
inline constexpr uint8_t kPanelUpdatePeriod = 1;
inline constexpr float kPanelFocal = 1.0f;

WorldRecord& World(uint32_t world) { return GuestRef<WorldRecord>(world); }

// Does no range check: the slot must be below the count and the array must have storage.
uint32_t SlotRecordAt(const ByteArray& slots, uint32_t slot) { return slots.data + slot * sizeof(ViewSlotRecord); }

ViewSlotRecord& SlotRecord(const ByteArray& slots, uint32_t slot) {
  return GuestRef<ViewSlotRecord>(SlotRecordAt(slots, slot));
}

bool ViewActive(uint32_t view) { return (GuestRef<ViewRecord>(view).flags & render::ViewFlagBits::kActive) != 0; }

// The free list holds one slot index an element.
bool FreeSlotPush(uint32_t world, uint8_t slot) {
  const uint32_t list = world + offsetof(WorldRecord, free_view_slots);
  ByteArray& free = GuestRef<ByteArray>(list);
  // At a count of 255 the requested size wraps to 0, which the call might grant, so the count is
  // also compared with the capacity before an element is written.
  if (!render::ByteArrayEnsure(list, uint8_t(free.count + 1)) || free.count >= free.capacity) {
    ORVIX_LOG_WARN(WorldLog(), "world {:#010x}: no room to keep view slot {} free; it is not reused", world, slot);
    return false;
  }
  GuestRef<orvix::be<uint32_t>>(free.data + free.count * core::kByteArrayElementSize) = slot;
  free.count = uint8_t(free.count + 1);
  return true;
}

// A slot for a new view: the last freed one (its record as it was left), else a new record at the
// end of the array. kNoViewSlot when all are in use or the array cannot grow.
uint8_t SlotAllocate(uint32_t world) {
  WorldRecord& w = World(world);
  ByteArray& free = w.free_view_slots;
  while (free.count != 0) {
    // The count is lowered first and then serves as the index of the last element: with 2 and 5 in
    // the list, the count goes from 2 to 1 and slot 5 is read.
    free.count = uint8_t(free.count - 1);
    const uint32_t slot = GuestRef<orvix::be<uint32_t>>(free.data + free.count * core::kByteArrayElementSize);
    // This test also makes the narrowing to a byte exact, since the slot count itself fits in one.
    if (slot < w.view_slots.count) return uint8_t(slot);
    ORVIX_LOG_WARN(WorldLog(), "world {:#010x}: freed view slot {} lies past the {} slots; dropped", world, slot,
                   w.view_slots.count);
  }
  if (w.view_slots.count >= kWorldViewSlotLimit) return kNoViewSlot;
  const uint8_t slot = w.view_slots.count;
  const uint32_t record = ViewSlotRecordAppend(world + offsetof(WorldRecord, view_slots));
  if (record == 0) return kNoViewSlot;
  // Only an appended record is initialised here; a reused one returns earlier.
  physics::ViewSlotRecordInit(record);
  return slot;
}

// The rectangle words of a view laid out over the pixel rectangle of first.
void RectangleFrom(ViewRecord& v, uint32_t first) {
  if (first == 0) {
    v.top = kDefaultViewWord1;
    v.left = kDefaultViewWord2;
    v.width = 0;
    v.height = 0;
    return;
  }
  const render::ViewSubRect rect = render::ViewSubRectangle(first);
  v.top = uint16_t(rect.top);
  v.left = uint16_t(rect.left);
  v.width = rect.width;
  v.height = rect.height;
}

// A fraction whose far edge would pass the unit fraction becomes the unit fraction itself.
float FractionLimited(float offset, float size) {
  // A far edge exactly at the unit fraction passes, and the size is kept.
  return offset + size > render::kViewUnitFraction ? render::kViewUnitFraction : size;
}

// Checks nothing itself: both callers have made sure that the slot lies in the array and holds a
// view. If the free list has no room, the slot is still emptied but its index is not handed out
// again.
void SlotRemove(uint32_t world, uint8_t slot) {
  WorldRecord& w = World(world);
  physics::ViewSlotRecordRelease(SlotRecordAt(w.view_slots, slot));
  FreeSlotPush(world, slot);
  w.view_slots_changed = 1;
}

}  // namespace

uint8_t WorldViewSlotAdd(uint32_t world, uint32_t view) {
  const uint8_t slot = SlotAllocate(world);
  // The array is looked up after the allocation, which may have grown it.
  if (slot != kNoViewSlot) SlotRecord(World(world).view_slots, slot).view = view;
  return slot;
}

void ViewPanelSetUp(uint32_t view) {
  ViewRecord& v = GuestRef<ViewRecord>(view);
  v.map_channel_mask = kPanelMapChannels;
  v.update_period = kPanelUpdatePeriod;
  v.panel_view = view;
  const uint32_t camera = v.render_record;
  // Without a render record the view keeps just the mask, the period and the reference to itself
  // set above.
  if (camera == 0) return;
  render::ViewRenderRecord& c = GuestRef<render::ViewRenderRecord>(camera);
  const float far = c.param_c;
  // ViewerUpdate multiplies param_d by its zoom to get a viewer's range, so this value sets the
  // panel's reach there as well as in the view's own fields.
  c.param_d = far;
  v.node = render::ViewRenderRecordCamera(camera);
  v.focal = kPanelFocal;
  v.height_value = far;
  v.range = far;
}

uint8_t WorldViewCreate(uint32_t /*world*/, uint8_t group, uint8_t caller_byte, float a1, float a2, float a3,
                        float a4) {
  const uint32_t world = *kCurrentWorld;
  if (world == 0) return kNoViewSlot;
  // The slot is taken before the view is made, so a full world costs no view; if the view then
  // fails, the slot goes back to the free list.
  const uint8_t slot = SlotAllocate(world);
  if (slot == kNoViewSlot) return kNoViewSlot;
  // Chosen before the new view enters its slot, so the rectangle comes from a view that was there
  // already. A result of 0 gives the default words and no size.
  const uint32_t first = FindFirstActiveMember(world);
  const uint32_t view = render::ViewCreate();
  if (view == 0) {
    FreeSlotPush(world, slot);
    return kNoViewSlot;
  }
  ViewRecord& v = GuestRef<ViewRecord>(view);
  RectangleFrom(v, first);
  render::ViewUpdateParams(view);
  v.x_fraction = a1;
  v.y_fraction = a2;
  v.width_fraction = FractionLimited(a1, a3);
  v.height_fraction = FractionLimited(a2, a4);
  v.caller_byte = caller_byte;
  // Slot in the low four bits, group in the high four: slot 3 and group 2 give 0x23. Higher bits
  // of either are cut here, while the return value keeps the full slot index.
  v.slot_byte = uint8_t((slot & 0x0F) | ((group & 0x0F) << 4));
  ViewPanelSetUp(view);
  WorldRecord& w = World(world);
  // Stored after the view's fields are filled, so a walk over the slots meets a finished view.
  SlotRecord(w.view_slots, slot).view = view;
  w.view_slots_changed = 1;
  return slot;
}

// The lowest active slot wins. Slots without a view are skipped, as removal leaves gaps in the
// array.
uint32_t FindFirstActiveMember(uint32_t world) {
  const ByteArray& slots = World(world).view_slots;
  if (slots.data == 0) return 0;
  for (uint32_t slot = 0; slot < slots.count; ++slot) {
    const uint32_t view = SlotRecord(slots, slot).view;
    if (view != 0 && ViewActive(view)) return view;
  }
  return 0;
}

uint32_t WorldViewSlotRemove(uint32_t world, uint8_t slot) {
  const ByteArray& slots = World(world).view_slots;
  // Refusing a slot without a view keeps its index from entering the free list a second time,
  // which would let two views share one slot.
  if (slot >= slots.count || slots.data == 0 || SlotRecord(slots, slot).view == 0) return 0;
  SlotRemove(world, slot);
  return 1;
}

// Removal leaves the count and the other records in place, so the walk can go on while slots are
// emptied. The changed flag is set even when no view was inactive.
void WorldViewSlotsPurge(uint32_t world) {
  WorldRecord& w = World(world);
  for (uint32_t slot = 0; w.view_slots.data != 0 && slot < w.view_slots.count; ++slot) {
    const uint32_t view = SlotRecord(w.view_slots, slot).view;
    if (view == 0 || ViewActive(view)) continue;
    SlotRemove(world, uint8_t(slot));
  }
  w.view_slots_changed = 1;
}

// Returns the new record's address without initialising it; SlotAllocate does that. On failure the
// count is unchanged and the result is 0.
uint32_t ViewSlotRecordAppend(uint32_t array) {
  ByteArray& a = GuestRef<ByteArray>(array);
  const uint8_t count = a.count;
  if (!render::ByteArrayEnsure(array, uint8_t(count + 1), sizeof(ViewSlotRecord)) || count >= a.capacity) {
    ORVIX_LOG_WARN(WorldLog(), "view slot array {:#010x}: no room for record {}", array, count);
    return 0;
  }
  a.count = uint8_t(count + 1);
  // The address is worked out after the growth, from the storage then in use, with the old count
  // as the new record's index.
  return SlotRecordAt(a, count);
}

}  // namespace tarn::app
