#include "game/characters/world_reset.h"

#include <cstddef>
#include <cstring>

#include "bridge/guest_function.h"
#include "game/core/step_order_log.h"
#include "game/app/hud_passes.h"
#include "game/app/script_runtime.h"
#include "game/app/world.h"
#include "game/app/world_sections.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_views.h"
#include "game/characters/character_services.h"
#include "game/characters/character_side_record.h"
#include "game/characters/anim_events.h"
#include "game/characters/object_services.h"
#include "game/characters/object_sets.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/world_object_lists.h"
#include "game/core/guest_ref.h"
#include "game/core/core_log.h"
#include "game/core/core_math.h"
#include "game/math/ptr_array.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/counted_record40.h"
#include "game/objects/game_frame_update.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "game/physics/bone_controller_set.h"
#include "game/physics/slot_table.h"
#include "game/physics/tube_instance.h"
#include "game/physics/object_id_list.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_locks.h"
#include "game/physics/physics_system.h"
#include "game/render/device_lock.h"
#include "game/render/frame_hooks.h"
#include "game/render/render_core_services.h"
#include "game/render/render_frame_arena.h"
#include "game/render/render_engine.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/sound/sound_frame.h"
#include "game/sound/sound_front_end.h"
#include "game/ui/natives/interface_item_content.h"
#include "game/ui/natives/interface_resources.h"

namespace tarn::characters {

namespace {

using app::WorldListRecord;
using app::WorldRecord;
using core::GuestRef;
using objects::GameObject;
using orvix::be;

constexpr uint8_t kSurvivorFlags = objects::ObjectFlagBits::kMarked | objects::ObjectFlagBits::kMarkedToo;

WorldRecord& World(uint32_t world) { return GuestRef<WorldRecord>(world); }

template <typename Field>
uint32_t FieldAddress(uint32_t world, const Field& field) {
  return core::GuestFieldAddress<WorldRecord>(world, field);
}

struct ResetCounts {
  uint32_t kept = 0;
  uint32_t removed = 0;
};

void CharacterHalvesReset() {
  const uint32_t side = *g_character_side_record;
  if (side == 0) return;
  for (uint32_t h = 0; h < kPassHalfCount; ++h) {
    CharacterPassHalf& half = GuestRef<CharacterPassHalf>(CharacterPassHalfAddress(side, h));
    half.cursor = 0;
    half.step = kAnimK1;
    half.count = 0;
    if (half.event_list != 0) GuestRef<EventList>(half.event_list).count = 0;
  }
}

// The used slots give back their instance data, marked released; then the whole table starts
// over. The used list is walked whether or not the driver has started the instances: a slot taken
// before the first frame holds arrays too.
void SlotTableRelease() {
  const uint32_t table = *physics::g_slot_table;
  if (table == 0) return;
  uint32_t slot = GuestRef<physics::SlotTable>(table).used_head;
  // Each slot is visited once: a chain that loops stops after the table's slot count.
  for (uint32_t n = 0; (slot & physics::kSlotNoneBit) == 0 && n < physics::kSlotCount; ++n) {
    const uint32_t instance = physics::SlotAddress(table, slot);
    physics::InstanceDataRelease(instance);
    physics::TubeInstance& t = GuestRef<physics::TubeInstance>(instance);
    t.state = physics::kTubeReleased;
    slot = t.next;
  }
  physics::SlotTableReset(table);
}

// A non-persistent object leaves the world (its entries in both band sets are tagged and their
// references given back); a persistent one stays, marked as a survivor.
void ResetObject(uint32_t world, uint32_t object, uint8_t mode, ResetCounts& counts) {
  GameObject& o = GuestRef<GameObject>(object);
  if ((o.state & objects::ObjectStateBits::kPersistent) == 0) {
    objects::GameObjectRemoveFromWorld(object, mode);
    app::WorldRemoveObject(world, object);
    ++counts.removed;
    return;
  }
  o.flags8 = uint8_t(o.flags8 | kSurvivorFlags);
  app::WorldObjectKeep(world, object);
  ++counts.kept;
}

// Every untagged entry of a list; the list is read afresh after each object, whose removal tags
// entries and may move nothing.
void ResetListObjects(uint32_t world, uint32_t list, uint32_t entry_size, bool pairs, uint8_t mode,
                      ResetCounts& counts) {
  for (uint32_t i = 0; i < app::WorldListReadableCount(list); ++i) {
    const uint32_t entry = GuestRef<WorldListRecord>(list).data + i * entry_size;
    const uint32_t object = GuestRef<be<uint32_t>>(entry);
    if (object == 0 || (object & app::kWorldListTag) != 0) continue;
    if (pairs) GuestRef<app::WorldListPair>(entry).type_word = uint32_t(GuestRef<GameObject>(object).type);
    ResetObject(world, object, mode, counts);
  }
}

void ObjectSetsRemove(uint32_t world, uint8_t mode, ResetCounts& counts) {
  for (const be<uint32_t>& slot : World(world).character_slots) {
    const uint32_t set = slot;
    if (set == 0) continue;
    const uint32_t entries = std::min<uint32_t>(GuestRef<ObjectSet>(set).entry_count, kObjectSetCapacity);
    for (uint32_t k = 0; k < entries; ++k) {
      const uint32_t object = GuestRef<ObjectSet>(set).held[k];
      if (object == 0) continue;
      objects::GameObjectRemoveFromWorld(object, mode);
      ++counts.removed;
    }
  }
}

// The link list's records are released and the list emptied; the areas of the world's sections
// come back with the references a world switch gives them. Left as released entries, they would
// hide the world's only areas from every lookup until the next switch.
void LinkListRelease(uint32_t world) {
  const uint32_t list = FieldAddress(world, World(world).area_list);
  for (uint32_t i = 0; i < app::WorldListReadableCount(list); ++i) {
    const uint32_t record = GuestRef<be<uint32_t>>(GuestRef<WorldListRecord>(list).data + i * app::kWordEntry);
    if (record & app::kWorldListTag) continue;
    if (record != 0) objects::RefCounted16ReleaseH(record);
  }
  app::WorldListReset(list);
  app::WorldSectionAreasCopy(world);
}

// One whole-list slice from a fresh cycle removes every tagged entry.
void CompactList(WorldListRecord& list, uint32_t address, uint32_t entry_size, uint32_t index_field) {
  list.sweep_read = 0;
  list.sweep_write = 0;
  list.tagged_below_write = 0;
  TaggedListCompact(address, entry_size, index_field, kResetCompactPercent);
}

// Pair list, the three band lists, then the last list: in that order.
void CompactGroup(uint32_t world, WorldListRecord (&bands)[app::kWorldBandCount], WorldListRecord& pairs,
                  WorldListRecord& last, uint32_t index_field) {
  CompactList(pairs, FieldAddress(world, pairs), app::kPairEntry, index_field);
  for (WorldListRecord& band : bands) CompactList(band, FieldAddress(world, band), app::kWordEntry, index_field);
  CompactList(last, FieldAddress(world, last), app::kWordEntry, index_field);
}

// The first active view goes back to its whole-screen sub-rectangle.
void FirstViewReset(uint32_t world) {
  const uint32_t view = app::FindFirstActiveMember(world);
  if (view == 0) return;
  render::ViewRecord& v = GuestRef<render::ViewRecord>(view);
  v.counter = 1;
  v.x_fraction = kAnimK0;
  v.y_fraction = kAnimK0;
  v.width_fraction = kAnimK1;
  v.height_fraction = kAnimK1;
}

}  // namespace

void GameWorldReset(uint32_t world, uint8_t mode) {
  if (world == 0) return;
  if (const uint32_t arena = *render::g_render_frame_arena; arena != 0) {
    GuestRef<render::RenderFrameArena>(arena).queue[1].holder = 0;
  }
  const uint32_t world_id = World(world).data_word;
  if (world_id != objects::WorldIds::kNone && world_id != objects::WorldIds::kDark) {
    render::DeviceSetColourRange(0, 1, kResetColourRange, kResetColourRange);
  }
  CharacterHalvesReset();
  AnimFloatBlocksInit(*g_anim_float_blocks);
  AnimManagerReset(*g_anim_manager, 1);
  BindingListsPass();
  render::EngineWorldReset();
  const uint32_t commands = *physics::g_physics_command_list;
  const uint32_t system = *physics::g_physics_system;
  if (commands != 0 && system != 0 && GuestRef<physics::PhysicsCommandList>(commands).busy != 0) {
    physics::EnterLockArray(system);
  }
  SlotTableRelease();
  World(world).update_argument = mode;
  app::WorldLightingBlock& lighting = World(world).lighting;
  if (lighting.colour != 0 && lighting.mirror_colour != 0 && lighting.colour != lighting.mirror_colour) {
    GuestRef<app::WorldColourRecord>(lighting.colour) = GuestRef<app::WorldColourRecord>(lighting.mirror_colour);
  }

  ResetCounts counts;
  WorldRecord& w = World(world);
  ResetListObjects(world, FieldAddress(world, w.active_list), app::kPairEntry, true, mode, counts);
  ObjectSetsRemove(world, mode, counts);
  for (WorldListRecord& band : World(world).activity_bands) {
    ResetListObjects(world, FieldAddress(world, band), app::kWordEntry, false, mode, counts);
  }
  ResetListObjects(world, FieldAddress(world, World(world).dormant_list), app::kWordEntry, false, mode, counts);
  LinkListRelease(world);
  for (uint32_t kind = 0; kind < app::kWorldKindListCount; ++kind) {
    app::WorldListReset(app::WorldKindListAddress(world, kind));
  }
  physics::IdListClear(physics::g_object_id_list.address());
  core::StepOrderLogStep("PhysicsWorldReset", world, 1);
  PhysicsWorldReset(world, 1);
  for (be<uint32_t>& word : World(world).object_slots) word = 0;

  WorldRecord& r = World(world);
  CompactGroup(world, r.activity_bands, r.active_list, r.dormant_list, kFirstGroupIndexField);
  CompactGroup(world, r.view_bands, r.shown_list, r.hidden_list, kSecondGroupIndexField);
  app::WorldViewSlotsPurge(world);
  FirstViewReset(world);
  app::HudPassListReset(world);
  if (const uint32_t paths = *core::g_curve_slot_table; paths != 0) math::PtrArrayReleaseAll(paths);
  if (*sound::g_sound_manager != 0) sound::SoundFrameUpdate();
  app::ScriptRuntimeReset(mode);
  objects::TripleListFrameTick();
  {
    // The renderer's lists are shared with the present job.
    const render::DeviceLockScope lock;
    render::FrameEntry(*render::g_renderer);
  }
  ui::TextureBindingListClear();
  ui::MediaManagerClear(0);
  ORVIX_LOG_INFO(core::CoreLog(), "GameWorldReset: world {:#010x} (mode {}) keeps {} objects and removes {}", world,
                 mode, counts.kept, counts.removed);
}
TARN_GUEST_FUNCTION(GameWorldReset);

}  // namespace tarn::characters
