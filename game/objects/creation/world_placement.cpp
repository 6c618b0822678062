/*
 * Gives an object being created its world entries and fills them from the load stream.
 * WorldEntriesAtCreation chooses between table entries and a heap block used for the load alone,
 * and puts the choice in a WorldEntries. WorldEntriesAfterBlocks must run next, with the stream
 * standing at the variant bytes, as it writes into those entries. WorldEntriesWithdraw undoes the
 * table entries, and WorldEntriesEnd frees the heap block. A key written into a table entry holds
 * a count on the object it names, which the heap block does not.
 */
#include "game/objects/creation/world_placement.h"

#include "game/app/grow_vector.h"
#include "game/app/world_switch.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/objects/game_object.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object_load.h"
#include "orvix/console/memory_routines.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint32_t kCounted = core::RequestState::kAddReference;
constexpr uint32_t kAcquiredMask = 0xFF;
constexpr uint8_t kListsOn = 1;  // list byte A

app::WorldController& W(uint32_t controller) { return GuestRef<app::WorldController>(controller); }

void Reference(uint32_t object) {
  GameObject& o = GuestRef<GameObject>(object);
  o.count = uint16_t(o.count + 1);
}

// The next entry of a table past its count, cleared to its first bytes; 0 (logged) past its room.
uint32_t Append(uint32_t table, orvix::be<uint32_t>& count, uint32_t room, uint32_t entry_bytes, uint32_t cleared,
                const char* what) {
  if (table == 0 || count >= room) {
    ORVIX_LOG_ERROR(app::WorldLog(), "GameObjectLoad: no room for a {} entry past {} of {}", what, uint32_t(count),
                    room);
    return 0;
  }
  // With 16-byte entries and a count of 3 the new entry lies at table + 48. Only its first cleared
  // bytes are zeroed; the rest keeps what the table held.
  const uint32_t entry = table + count * entry_bytes;
  orvix::console::GuestMemset(entry, 0, cleared);
  count = count + 1;
  return entry;
}

uint32_t PlacementAppend(uint32_t controller, uint32_t key) {
  app::WorldController& c = W(controller);
  const uint32_t entry = Append(c.keyed_table, c.keyed_count, kPlacementEntryRoom, sizeof(WorldPlacementEntry),
                                offsetof(WorldPlacementEntry, byte15), "placement");
  if (entry == 0) return 0;
  GuestRef<WorldPlacementEntry>(entry).key = key;
  Reference(key);
  return entry;
}

uint32_t InstanceAppend(uint32_t controller, uint32_t object) {
  app::WorldController& c = W(controller);
  // Fields not written here keep what the array held; the acquisition below writes the template.
  const uint32_t room = kInstanceEntryRoom;
  if (c.alias_table == 0 || c.alias_count >= room) {
    ORVIX_LOG_ERROR(app::WorldLog(), "GameObjectLoad: no room for an instance entry past {} of {}",
                    uint32_t(c.alias_count), room);
    return 0;
  }
  const uint32_t entry = c.alias_table + c.alias_count * uint32_t(sizeof(WorldInstanceEntry));
  c.alias_count = c.alias_count + 1;
  WorldInstanceEntry& e = GuestRef<WorldInstanceEntry>(entry);
  e.alias_key = object;
  Reference(object);
  // Must be 0 before the template is requested: WorldEntriesAtCreation reads this slot back and
  // takes 0 as not there yet.
  e.target_key = 0;
  return entry;
}

uint32_t TransientEntry(uint32_t object) {
  const uint32_t entry = core::NewLockedZeroed(sizeof(WorldPlacementEntry));
  if (entry != 0) GuestRef<WorldPlacementEntry>(entry).key = object;
  return entry;
}

// Start 3 of 3 variants is kept, start 4 of 3 becomes 0, and with no variants the result is 0
// whatever was read.
uint8_t StartVariant(uint8_t start, uint8_t variants) { return variants != 0 && start <= variants ? start : 0; }

void InstanceVariantsStore(uint32_t instance, uint8_t start, uint8_t variants) {
  WorldInstanceEntry& i = GuestRef<WorldInstanceEntry>(instance);
  i.byte0 = start;
  const uint8_t n = variants & kVariantCountMask;
  i.sub_entry_count = n;
  // Cleared before the early returns, since the appended entry is not zeroed and an old array
  // address could remain in it.
  i.sub_entries = 0;
  if (n < 2) return;
  // The first variant's data lies in the entry itself, so n variants need n - 1 slots: 3 variants
  // take 2 slots, 32 bytes.
  const uint32_t slots = core::NewLocked(uint32_t(sizeof(VariantSlot)) * (n - 1u));
  if (slots == 0) return;
  orvix::console::GuestMemset(slots, 0, uint32_t(sizeof(VariantSlot)) * (n - 1u));
  const uint16_t half = GuestRef<render::RenderObjectSummary>(instance + offsetof(WorldInstanceEntry, first_sub_entry)).light_mask;
  for (uint32_t k = 0; k + 1 < n; ++k) {
    GuestRef<VariantSlot>(slots + k * uint32_t(sizeof(VariantSlot))).engine_half = half;
  }
  GuestRef<WorldInstanceEntry>(instance).sub_entries = slots;
}

// Binds the element to id, a record of kinds; 0 stays in it when the registry does not know the id
// or names another kind.
void BindElement(uint32_t id, core::RecordKinds kinds, uint32_t argument, uint32_t element) {
  GuestRef<orvix::be<uint32_t>>(element) = 0;
  const uint32_t answer = core::RegistryAcquireByIdOfKind(id, kinds, kCounted, argument, element);
  if ((answer & kAcquiredMask) == 0) GuestRef<orvix::be<uint32_t>>(element) = 0;
}

uint32_t ElementArray(uint32_t elements) {
  const uint32_t array = core::NewLocked(4 * elements);
  if (array != 0) orvix::console::GuestMemset(array, 0, 4 * elements);
  return array;
}

// Nothing would keep the arrays of the transient entry, and a pending acquisition would write into
// them once freed: its blocks and ids are only consumed.
void VariantBlocksSkip(core::LoadStream& s, uint32_t placement, uint32_t object) {
  const WorldPlacementEntry& e = GuestRef<WorldPlacementEntry>(placement);
  const uint32_t m = e.count & kVariantCountMask;
  if (m < 2) return;
  for (uint32_t k = 0; k + 1 < m; ++k) {
    // The summary reader takes no stream argument, so the position is committed for it and the
    // stream opened again after it.
    s.Commit();
    render::RenderObjectReadSummary(0);
    s = core::LoadStream::Open();
  }
  // The ids are there only under both conditions, the same pair VariantArraysBuild tests; a
  // difference would leave the stream at another place for whatever is read next.
  if (!(GuestRef<GameObject>(object).type & ObjectTypeBits::kOwnerLink) || !(e.count & kVariantObjectsFollow)) return;
  for (uint32_t k = 0; k + 1 < m; ++k) s.Id();
}

void VariantArraysBuild(core::LoadStream& s, uint32_t placement, uint32_t object) {
  const uint32_t m = GuestRef<WorldPlacementEntry>(placement).count & kVariantCountMask;
  if (m < 2) return;
  const uint32_t engine = ElementArray(m - 1);
  GuestRef<WorldPlacementEntry>(placement).mesh_sets = engine;
  for (uint32_t k = 0; k + 1 < m; ++k) {
    s.Commit();
    const uint32_t id = render::RenderObjectReadSummary(0);
    s = core::LoadStream::Open();
    // The variants' engine objects are mesh sets, marked and released as such.
    if (engine != 0) BindElement(id, render::kMeshSetType, 0, engine + 4 * k);
  }
  const WorldPlacementEntry& e = GuestRef<WorldPlacementEntry>(placement);
  if (!(GuestRef<GameObject>(object).type & ObjectTypeBits::kOwnerLink) || !(e.count & kVariantObjectsFollow)) return;
  const uint32_t objects = ElementArray(m - 1);
  GuestRef<WorldPlacementEntry>(placement).shared_records = objects;
  GuestRef<WorldPlacementEntry>(placement).release_mode = kVariantObjectsBuilt;
  for (uint32_t k = 0; k + 1 < m; ++k) {
    const uint32_t id = s.Id();
    if (objects != 0) BindElement(id, core::kAnyRecordKind, object, objects + 4 * k);
  }
}

}  // namespace

// A first test only: WorldEntriesAtCreation further needs the list byte to be exactly 1 and the
// template to be acquired.
bool WorldTemplateModeWanted(uint32_t controller, uint32_t template_id) {
  return template_id != kNoId && W(controller).tables_byte != 0 && W(controller).keyed_tables_present != 0;
}

WorldEntries WorldEntriesAtCreation(uint32_t controller, uint32_t object, uint32_t template_id, bool template_mode) {
  WorldEntries e;
  const app::WorldController& c = W(controller);
  if (c.tables_byte != kListsOn || c.keyed_tables_present == 0) {
    e.transient = TransientEntry(object);
    e.placement = e.transient;
    return e;
  }
  if (template_mode) e.instance = InstanceAppend(controller, object);
  // Without an instance entry nothing would hold the template: the object is made in full mode.
  if (e.instance != 0) {
    // The registry writes the template's address straight into the instance entry, so the entry
    // must exist before the request.
    const uint32_t slot = e.instance + uint32_t(offsetof(WorldInstanceEntry, target_key));
    const uint32_t answer = core::RegistryAcquireById(*core::g_resource_registry, template_id, kCounted, 0, slot);
    if ((answer & kAcquiredMask) == 1) {
      e.template_mode = true;
      GuestRef<GameObject>(object).flags8 |= kLinkedToTemplate;
      const uint32_t templ = GuestRef<WorldInstanceEntry>(e.instance).target_key;
      // The template is accepted but not there yet, so its address cannot be looked up and no
      // placement entry is set.
      if (templ == 0) return e;
      // Objects of one template share its placement entry: the first appends it, later ones find
      // it. placement_is_own stays false, so WorldEntriesWithdraw leaves it alone.
      e.placement = app::FindKeyedEntry16(controller, templ);
      if (e.placement == 0) e.placement = PlacementAppend(controller, templ);
      return e;
    }
  }
  // Also reached when the template was refused; the instance entry then stays in use beside the
  // object's own placement entry.
  e.placement = PlacementAppend(controller, object);
  e.placement_is_own = e.placement != 0;
  if (e.placement == 0) e.placement = e.transient = TransientEntry(object);
  return e;
}

void WorldEntriesAfterBlocks(core::LoadStream& s, uint32_t controller, uint32_t object, uint32_t serialized_type,
                             WorldEntries& e) {
  if (serialized_type & ObjectTypeBits::kRenderObject) {
    // Both bytes are read whether or not an entry can take them, to keep the stream in step.
    const uint8_t start = s.U8();
    const uint8_t variants = s.U8();
    const uint8_t kept = StartVariant(start, variants);
    if (e.instance != 0) InstanceVariantsStore(e.instance, kept, variants);
    // In template mode the placement entry is the template's, so the object's bytes go to its
    // instance entry alone. Otherwise bytes 2 and 0x83 leave the instance with count 3 and two
    // slots, and the placement with 0x83, whose bit 7 the array steps test.
    if (e.placement != 0 && !e.template_mode) {
      GuestRef<WorldPlacementEntry>(e.placement).byte12 = kept;
      GuestRef<WorldPlacementEntry>(e.placement).count = variants;
    }
  }
  if (W(controller).keyed_tables_present != 0 && e.placement != 0 &&
      (GuestRef<GameObject>(object).type & ObjectTypeBits::kRenderObject)) {
    if (e.placement == e.transient) {
      VariantBlocksSkip(s, e.placement, object);
    } else {
      VariantArraysBuild(s, e.placement, object);
    }
  }
}

void WorldEntriesWithdraw(uint32_t controller, uint32_t object, WorldEntries& e) {
  GameObject& o = GuestRef<GameObject>(object);
  if (e.instance != 0 && GuestRef<WorldInstanceEntry>(e.instance).alias_key == object) {
    // The slot stays: a pending acquisition of the template still writes into it.
    GuestRef<WorldInstanceEntry>(e.instance).alias_key = 0;
    o.count = uint16_t(o.count - 1);
  }
  if (e.placement_is_own && GuestRef<WorldPlacementEntry>(e.placement).key == object) {
    app::WorldController& c = W(controller);
    GuestRef<WorldPlacementEntry>(e.placement).key = 0;
    o.count = uint16_t(o.count - 1);
    // Only the last entry can be taken off the table; one further in stays with key 0, because
    // moving the others would invalidate the addresses that WorldEntries hold.
    const uint32_t last = c.keyed_table + (c.keyed_count - 1) * uint32_t(sizeof(WorldPlacementEntry));
    if (c.keyed_count != 0 && e.placement == last) c.keyed_count = c.keyed_count - 1;
  }
  e.instance = 0;
  e.placement = e.transient;
  e.placement_is_own = false;
}

void WorldEntriesEnd(WorldEntries& e) {
  if (e.transient != 0) core::HeapFreeLocked(e.transient);
  // The placement may be the freed block, so both are cleared; a second call then does nothing.
  e.transient = 0;
  e.placement = 0;
}

}  // namespace tarn::objects
