/*
 * Works on the current world's object lists in three ways: it switches to an alternate object set
 * and back, removes objects by layer, and lets scripts scan the placed objects for those that list
 * the target descriptor. Entries can be empty or tagged, and the walks here skip both. Removal
 * changes lists while they are being walked, so those loops look up the list record afresh for
 * every entry. The scan keeps no state here: its position is entirely in the cursor word that the
 * script passes back.
 */
#include "game/natives/object_scan_natives.h"

#include <algorithm>
#include <cstddef>

#include "bridge/guest_function.h"
#include "game/app/world.h"
#include "game/app/world_bands.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_lists.h"
#include "game/app/world_record.h"
#include "game/characters/character_ids.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/world_object_lists.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "game/script/component_set.h"
#include "game/script/script_vm.h"

namespace tarn::natives {
namespace {

using app::WorldListRecord;

inline constexpr uint8_t kNotListed = 0xFF;

// The placed-object list of the current world, or null.
const WorldListRecord* PlacedList() {
  const uint32_t world = *app::kCurrentWorld;
  return world != 0 ? &core::GuestRef<app::WorldRecord>(world).placed_list : nullptr;
}
// The entries a walk may read: the count, kept within the capacity and 0 without storage.
uint32_t Readable(const WorldListRecord& l) { return l.data == 0 ? 0u : std::min<uint32_t>(l.count, l.capacity); }
// The word is returned raw, so callers must test it for 0 and for kWorldListTag before using it as
// an object.
uint32_t EntryObject(const WorldListRecord& l, uint32_t i) {
  return core::GuestRef<app::WorldListPair>(l.data + i * uint32_t(sizeof(app::WorldListPair))).object;
}

// Whether the object's component set lists the script's target descriptor.
bool Matches(uint32_t object) {
  const objects::GameObject& o = Object(object);
  // The type bit and the extension are both needed before the component set address can be read.
  if ((o.type & objects::ObjectTypeBits::kComponentSet) == 0 || o.ext == 0) return false;
  const uint32_t set = core::GuestRef<objects::ObjectExtension>(o.ext).component_set;
  const uint32_t vm = *script::kGameSingleton;
  if (set == 0 || vm == 0) return false;
  return script::ByteListIndexOf(set, core::GuestRef<script::ScriptVm>(vm).target_descriptor) != kNotListed;
}

// GameObject::byte51: the layer in the high four bits, the class in the low four.
inline constexpr uint8_t kKeptClass = 0xE;
inline constexpr uint16_t kNoOrientation = 0xFFFF;

// A byte51 of 0x3E means layer 3 and class 0xE, the class that both removal passes leave alone.
uint8_t LayerOf(const objects::GameObject& o) { return uint8_t(o.byte51 >> 4); }
bool IsKept(const objects::GameObject& o) { return (o.byte51 & 0xF) == kKeptClass; }
// With only_marked 0 no object lacks the mark, so the state is not looked at.
bool LacksMark(const objects::GameObject& o, uint8_t only_marked) {
  return only_marked != 0 && (o.state & objects::ObjectStateBits::kListReset) == 0;
}

// Every live character's orientation words, as the alternate set starts.
void ResetCharacterOrientations(uint32_t world) {
  app::WorldListForEachWord(app::WorldKindListAddress(world, app::kKindListCharacters), [](uint32_t character) {
    const uint32_t anim = Object(character).anim;
    if (anim == 0) return;
    characters::AnimRecord& a = core::GuestRef<characters::AnimRecord>(anim);
    a.orientation_tail = kNoOrientation;
    a.word86 = kNoOrientation;
  });
}

// The first pass: placed objects below the layer limit are released and their entries tagged.
void ReleasePlacedBelow(uint32_t world, uint32_t layer_limit, uint8_t only_marked) {
  const uint32_t list = world + uint32_t(offsetof(app::WorldRecord, placed_list));
  // Fixed before the loop, so entries added by a release during the walk are not visited.
  const uint32_t end = app::WorldListReadableCount(list);
  for (uint32_t i = 0; i < end; ++i) {
    const WorldListRecord& l = core::GuestRef<WorldListRecord>(list);
    if (l.data == 0 || i >= l.capacity) return;  // the release gave the list new storage
    const uint32_t object = EntryObject(l, i);
    if (object == 0 || (object & app::kWorldListTag) != 0) continue;
    const objects::GameObject& o = Object(object);
    // Objects with either state bit stay, whatever their layer. The second pass has no such test.
    if ((o.state & (objects::ObjectStateBits::kKeepActive | objects::ObjectStateBits::kDormant)) != 0) continue;
    if (LayerOf(o) >= layer_limit || LacksMark(o, only_marked) || IsKept(o)) continue;
    // Must come before the release, since it needs the anim address out of the object.
    if (o.type & objects::ObjectTypeBits::kAnimation) characters::ObjectIdListUnregister(o.anim);
    objects::GameObjectRelease(object, 0);
    // Tagging leaves the other entries in their places, so the index stays right for the next
    // step.
    characters::TaggedListRemove(list, i, sizeof(app::WorldListPair));
  }
}

// The second pass: the objects of per-layer list k leave the world, marked dying.
void RemoveLayerList(uint32_t k, uint8_t only_marked) {
  // The list address is worked out once from this world, whereas the removal below asks for the
  // current world again each time.
  const uint32_t first_world = *app::kCurrentWorld;
  const uint32_t list = first_world + uint32_t(offsetof(app::WorldRecord, activity_bands)) + k * uint32_t(sizeof(WorldListRecord));
  const uint32_t end = app::WorldListReadableCount(list);
  for (uint32_t i = 0; i < end; ++i) {
    const WorldListRecord& l = core::GuestRef<WorldListRecord>(list);
    if (l.data == 0 || i >= l.capacity) return;
    // These lists hold plain 4-byte object words, not the pairs of the placed list.
    const uint32_t object = core::GuestRef<orvix::be<uint32_t>>(l.data + 4 * i);
    if (object == 0 || (object & app::kWorldListTag) != 0) continue;
    objects::GameObject& o = Object(object);
    if (LacksMark(o, only_marked) || IsKept(o)) continue;
    // Marked before the removal, so the object already carries both bits when the world takes it
    // out.
    o.flags8 = uint8_t(o.flags8 | objects::ObjectFlagBits::kMarked | objects::ObjectFlagBits::kMarkedToo);
    const uint32_t world = *app::kCurrentWorld;
    if (world != 0) app::WorldRemoveObject(world, object);
  }
}

}  // namespace

void NativeBeginAlternateObjectSet() {
  const uint32_t world = *app::kCurrentWorld;
  if (world == 0) return;
  app::WorldRecord& w = core::GuestRef<app::WorldRecord>(world);
  // Only the first call switches over. Later calls find the mode already set and just add another
  // object to the set.
  if (w.registration_mode == 0) {
    w.source_pair_list = world + uint32_t(offsetof(app::WorldRecord, registration_list));
    w.registration_mode = 1;
    app::WorldListReset(w.source_pair_list);
    // Has to run before the loop below, which empties the kind lists, the character list that this
    // walks among them.
    ResetCharacterOrientations(world);
    for (uint32_t k = 0; k < app::kWorldKindListCount; ++k) app::WorldListReset(app::WorldKindListAddress(world, k));
  }
  app::WorldAddObjectToLists(world, CurrentObject());
}
TARN_GUEST_FUNCTION(NativeBeginAlternateObjectSet, 820FCDD0);

void NativeEndAlternateObjectSet() { app::WorldRestoreMainObjectSet(*app::kCurrentWorld); }
TARN_GUEST_FUNCTION(NativeEndAlternateObjectSet, 820FCE98);

void NativeRefreshWorldObjects() {
  const uint32_t world = *app::kCurrentWorld;
  if (world != 0) app::WorldBandsFullRefresh(world);
}
TARN_GUEST_FUNCTION(NativeRefreshWorldObjects, 820FCEA8);

void NativeRemoveLayerObjects(uint32_t layer_limit, uint8_t only_marked) {
  const uint32_t world = *app::kCurrentWorld;
  if (world == 0) return;
  ReleasePlacedBelow(world, layer_limit, only_marked);
  // The limit is exclusive, so 3 clears layer lists 0, 1 and 2; the cap keeps a larger limit
  // within the lists that exist.
  const uint32_t lists = std::min<uint32_t>(layer_limit, app::kWorldBandCount);
  for (uint32_t k = 0; k < lists && *app::kCurrentWorld != 0; ++k) RemoveLayerList(k, only_marked);
}
TARN_GUEST_FUNCTION(NativeRemoveLayerObjects, 820FCF00);

// The start flag with index 0 tells the first step to examine entry 0 itself and not the one after
// it.
uint32_t NativeBeginObjectScan() { return kScanStartAt; }
TARN_GUEST_FUNCTION(NativeBeginObjectScan, 820FD480);

// With matches at entries 2 and 5 of 6, the calls return 2, then 5, then 6 with kScanFinished set.
// A finished cursor comes back unchanged, so further calls are harmless to the script's loop.
uint32_t NativeNextScanObject(uint32_t cursor) {
  if (cursor & kScanFinished) return cursor;
  const uint32_t start = (cursor & kScanStartAt) ? (cursor & kScanIndexMask) : cursor + 1;
  if (const WorldListRecord* l = PlacedList()) {
    const uint32_t count = Readable(*l);
    for (uint32_t i = start; i < count; ++i) {
      const uint32_t object = EntryObject(*l, i);
      if (object != 0 && (object & app::kWorldListTag) == 0 && Matches(object)) return i;
    }
  }
  // Also the answer without a world; the index part is where the search began, not the list's
  // length.
  return start | kScanFinished;
}
TARN_GUEST_FUNCTION(NativeNextScanObject, 820FD4F0);

uint32_t NativeGetScanObject(uint32_t cursor) {
  const WorldListRecord* l = PlacedList();
  if ((cursor & kScanFinished) || l == nullptr || cursor >= Readable(*l)) return 0;
  const uint32_t object = EntryObject(*l, cursor);
  // The entry may have been tagged since the cursor was handed out, so the tag is tested again.
  return (object & app::kWorldListTag) != 0 ? 0u : object;
}
TARN_GUEST_FUNCTION(NativeGetScanObject, 820FD488);

// Ends a scan early in the same form as a natural end: cursor 5 becomes 6 with kScanFinished,
// while a cursor that has not yet stepped keeps its index.
uint32_t NativeEndObjectScan(uint32_t cursor) {
  if (cursor & kScanFinished) return cursor;
  if (cursor & kScanStartAt) return (cursor & kScanIndexMask) | kScanFinished;
  return (cursor + 1) | kScanFinished;
}
TARN_GUEST_FUNCTION(NativeEndObjectScan, 820FD4C8);

}  // namespace tarn::natives
