/*
 * Brings the components on a game object's extension into line with a wanted type word.
 * GameObjectApplyExtensionBits passes a working word through one step per component; a step
 * compares its bit with the stored type word, makes or tears down the component when they differ,
 * and then stores the bit. The extension record is made before the first component and freed after
 * the last one has gone. A component that cannot be made loses its bit in the working word, so the
 * caller gets back a word that matches what the object really has.
 */
#include "game/objects/object_extension.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/object_components.h"
#include "game/objects/object_links.h"
#include "game/objects/object_services.h"
#include "game/objects/sound_emitter.h"
#include "game/physics/child_table.h"
#include "game/physics/slot_table.h"
#include "game/physics/physics_side_record.h"
#include "game/physics/shape_list.h"
#include "game/render/effects/parts_object.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/render_object.h"
#include "game/scene/particles/batch_binding.h"
#include "game/script/component_set.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"
#include "game/sound/sound_front_end.h"
#include "game/types/instance_layer.h"

namespace tarn::objects {

namespace {

using Bits = ObjectTypeBits;
using core::GuestRef;
using orvix::be;

// The steps below rely on this mask to clear every component bit together with the extension bit.
// A bit left over would send a step to write through a null extension.
static_assert(kBitsWithoutExtension == ~(Bits::kExtensionBits | Bits::kExtension));

// Eight u32 slots, so the array takes 32 bytes.
constexpr uint32_t kObjectArraySlots = 8;

GameObject& Object(uint32_t object) { return GuestRef<GameObject>(object); }

// The extension's slots and bytes; nullptr for an object whose type word has the extension bit
// without a record (never made by the type word, but guarded where a record is read).
ObjectExtension* Extension(uint32_t object) {
  const GameObject& o = Object(object);
  if (!(o.type & Bits::kExtension) || o.ext == 0) return nullptr;
  return &GuestRef<ObjectExtension>(o.ext);
}

// How the working word and the stored type word differ in one bit.
enum class Change { kNone, kSet, kClear };

// Compares against the word stored at this moment, so a bit already stored by an earlier step
// reads as no change. With word 5 and stored word 4, bit 1 gives kSet and bit 4 gives kNone.
Change ChangeOf(uint32_t object, uint32_t word, uint32_t bit) {
  const uint32_t stored = Object(object).type;
  if (((word ^ stored) & bit) == 0) return Change::kNone;
  return (word & bit) ? Change::kSet : Change::kClear;
}

// One bit at a time, so that between two steps the stored word tells which components exist; the
// services called on the way read it.
void StoreBit(uint32_t object, uint32_t bit, bool on) {
  GameObject& o = Object(object);
  o.type = on ? o.type | bit : o.type & ~bit;
}

// A part the heap cannot give: its bit stays clear in the working word and in the stored one.
void PartRefused(uint32_t object, uint32_t& word, uint32_t bit, const char* part) {
  ORVIX_LOG_ERROR(core::CoreLog(), "object {:08X}: no room for its {} (type bit {:08X})", object, part, bit);
  // The stored bit was never set on this path, so only the working word needs clearing.
  word &= ~bit;
}

// The extension exists before any part is hung on it; a word that needs none loses every bit
// that would.
void ApplyExtensionBit(uint32_t object, uint32_t& word) {
  GameObject& o = Object(object);
  if (!ExtensionNeeded(word, o.kind)) {
    // Clearing the component bits makes the later steps see kClear for whatever the object still
    // has. The extension itself stays until they have finished.
    word &= kBitsWithoutExtension;
    return;
  }
  word |= Bits::kExtension;
  // A record already there is kept with its contents. A stored extension bit with no record behind
  // it falls through and gets one.
  if ((o.type & Bits::kExtension) && o.ext != 0) return;
  const uint32_t ext = core::NewLockedZeroed(sizeof(ObjectExtension));
  if (ext == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "object {:08X}: no room for its extension; type word {:08X} loses {:08X}",
                    object, word, word & ~kBitsWithoutExtension);
    word &= kBitsWithoutExtension;
    return;
  }
  o.ext = ext;
  // Stored at once, because Extension() answers nullptr while the bit is clear and the steps that
  // follow write through its result.
  StoreBit(object, Bits::kExtension, true);
}

// Setting the bit makes nothing: PartsSetSourceRecord fills the slot and takes the count that is
// given back here when the bit is cleared.
void ApplyPhysicsSideBit(uint32_t object, uint32_t word) {
  const Change c = ChangeOf(object, word, Bits::kPhysicsSide);
  if (c == Change::kNone) return;
  if (c == Change::kClear) {
    if (ObjectExtension* e = Extension(object); e != nullptr && e->physics_side != 0) {
      physics::ShapeListRelease(e->physics_side);
      e->physics_side = 0;
    }
  }
  StoreBit(object, Bits::kPhysicsSide, c == Change::kSet);
}

void ApplyObjectArrayBit(uint32_t object, uint32_t& word) {
  const Change c = ChangeOf(object, word, Bits::kObjectArray);
  if (c == Change::kNone) return;
  ObjectExtension* e = Extension(object);
  // On kSet the extension is known to exist: ApplyExtensionBit either made it or took this bit out
  // of the working word. The other steps rely on this too when they use e unchecked.
  if (c == Change::kSet) {
    const uint32_t array = core::NewLocked(kObjectArraySlots * 4);
    if (array == 0) return PartRefused(object, word, Bits::kObjectArray, "linked-object array");
    e->object_array = array;
    e->object_capacity = uint16_t(kObjectArraySlots);
    e->object_count = 0;
    StoreBit(object, Bits::kObjectArray, true);
    // Refiled only after the array and its bit are in place, so the manager meets the object in
    // its new state.
    BoundsManagerRefile(*g_bounds_manager, object);
    return;
  }
  if (e != nullptr) e->object_count = 0;
  ObjectPtrArrayFree(object);
  StoreBit(object, Bits::kObjectArray, false);
}

void ApplyLoadedRecordBit(uint32_t object, uint32_t& word) {
  const Change c = ChangeOf(object, word, Bits::kLoadedRecord);
  if (c == Change::kNone) return;
  ObjectExtension* e = Extension(object);
  if (c == Change::kSet) {
    const uint32_t record = render::LoadedRecordCreate();
    if (record == 0) return PartRefused(object, word, Bits::kLoadedRecord, "loaded record");
    e->loaded_record = record;
    // The record takes the object's transform word as it stands now, so the object must have its
    // transform before this step runs.
    GuestRef<render::LoadedRecord>(record).matrix = Object(object).transform;
    StoreBit(object, Bits::kLoadedRecord, true);
    SetObjectFlags(object, Object(object).state & ~ObjectStateBits::kUnbounded);
    return;
  }
  if (e != nullptr && e->loaded_record != 0) {
    render::LoadedRecordFree(e->loaded_record);
    e->loaded_record = 0;
  }
  StoreBit(object, Bits::kLoadedRecord, false);
}

void ApplyPartsObjectBit(uint32_t object, uint32_t& word) {
  const Change c = ChangeOf(object, word, Bits::kPartsObject);
  if (c == Change::kNone) return;
  ObjectExtension* e = Extension(object);
  if (c == Change::kSet) {
    // Starts with no parts. ObjectSetPartsObject can later install a filled object, and deletes
    // this one when it does.
    const uint32_t parts = render::PartsObjectCreate(0);
    if (parts == 0) return PartRefused(object, word, Bits::kPartsObject, "parts object");
    e->parts = parts;
    // The parts follow the transform in the form the word gives it: a position or a matrix.
    const uint32_t transform = Object(object).transform;
    if (word & Bits::kFullTransform) {
      render::PartsPropagateWord(parts, transform);
    } else {
      render::PartsAttachPosition(parts, transform);
    }
    StoreBit(object, Bits::kPartsObject, true);
    return;
  }
  if (e != nullptr && e->parts != 0) {
    render::RenderNodeDelete(e->parts, object);
    e->parts = 0;
  }
  StoreBit(object, Bits::kPartsObject, false);
}

// The render object's word mirrors the render-list bit; an object without a render object in the
// working word keeps the bit clear.
void ApplyRenderListBit(uint32_t object, uint32_t& word) {
  const Change c = ChangeOf(object, word, Bits::kAttachable);
  if (c == Change::kNone) return;
  const GameObject& o = Object(object);
  // The render object is looked up through the working word, so one that the same change takes
  // away is not touched.
  const uint32_t render = (word & Bits::kRenderObject) ? uint32_t(o.render) : 0u;
  if (c == Change::kSet) {
    if (render == 0) {
      // Nothing was refused by the heap here, so this is not logged. To keep the bit, the caller
      // must have filled o.render before the call.
      word &= ~Bits::kAttachable;
      return;
    }
    const uint32_t flags = GuestRef<render::RenderObject>(render).flags;
    // The call takes the whole new flag word; the other flags are passed through unchanged.
    render::ObjectListUpdate(render, flags | render::RenderObjectFlags::kLightList);
    StoreBit(object, Bits::kAttachable, true);
    return;
  }
  if (render != 0) {
    const uint32_t flags = GuestRef<render::RenderObject>(render).flags;
    render::ObjectListUpdate(render, flags & ~render::RenderObjectFlags::kLightList);
  }
  StoreBit(object, Bits::kAttachable, false);
}

// The set itself is installed by the code that builds it.
void ApplyComponentSetBit(uint32_t object, uint32_t word) {
  const Change c = ChangeOf(object, word, Bits::kComponentSet);
  if (c == Change::kNone) return;
  ObjectExtension* e = Extension(object);
  if (c == Change::kSet) {
    // The slot starts at 0, so an old address is not taken for a set before the real one is
    // installed.
    e->component_set = 0;
  } else if (e != nullptr && e->component_set != 0) {
    const uint32_t set = e->component_set;
    const uint32_t vm = *script::kGameSingleton;
    // An active set says goodbye to its events first; without a VM there is nobody to hear them.
    if (GuestRef<script::ComponentSet>(set).post_count != 0 && vm != 0) script::ObjectSetFlagAndEmit(vm, object, 0);
    // Destroyed only after the event has gone out, while the slot and the type bit still show the
    // set.
    script::ComponentSetDestroy(set);
    e->component_set = 0;
  }
  StoreBit(object, Bits::kComponentSet, c == Change::kSet);
}

// Zeroed storage would not be enough: unit16 and units60 start at 1, and defaults32 comes from
// kRecord216Defaults.
void InitRecord216(ObjectRecord216& r) {
  r.touching = 0;
  for (uint8_t& b : r.bytes1) b = 0;
  for (auto& f : r.vector4) f = 0.0f;
  r.unit16 = 1.0f;
  for (auto& w : r.words20) w = 0;
  r.byte30 = 0;
  r.byte31 = 0;
  for (int i = 0; i < 4; ++i) r.defaults32[i] = kRecord216Defaults[i];
  for (auto& f : r.vector48) f = 0.0f;
  for (auto& f : r.units60) f = 1.0f;
  for (auto& f : r.floats72) f = 0.0f;
  r.byte96 = 0;
  r.touched = 0;
  for (auto& f : r.floats128) f = 0.0f;
}

void ApplyRecord216Bit(uint32_t object, uint32_t& word) {
  const Change c = ChangeOf(object, word, Bits::kRecord216);
  if (c == Change::kNone) return;
  ObjectExtension* e = Extension(object);
  if (c == Change::kSet) {
    const uint32_t record = core::NewLocked(sizeof(ObjectRecord216));
    if (record == 0) return PartRefused(object, word, Bits::kRecord216, "touch record");
    // Filled before the slot points to it, so the extension does not lead to a half-made record.
    InitRecord216(GuestRef<ObjectRecord216>(record));
    e->record216 = record;
    StoreBit(object, Bits::kRecord216, true);
    return;
  }
  if (e != nullptr && e->record216 != 0) {
    core::HeapFreeLocked(e->record216);
    e->record216 = 0;
  }
  StoreBit(object, Bits::kRecord216, false);
}

// The emitter is made, detached and released only inside the sound lock.
void ApplySoundEmitterBit(uint32_t object, uint32_t& word) {
  const Change c = ChangeOf(object, word, Bits::kSoundRecord);
  if (c == Change::kNone) return;
  // Taken after the test for a change, so an object whose bit stays as it is does not wait for the
  // lock. The scope holds it to every return below, the refusal included.
  sound::SoundLockScope sound_lock;
  ObjectExtension* e = Extension(object);
  if (c == Change::kSet) {
    const uint32_t emitter = SoundEmitterCreate();
    if (emitter == 0) return PartRefused(object, word, Bits::kSoundRecord, "sound emitter");
    e->sound_emitter = emitter;
    StoreBit(object, Bits::kSoundRecord, true);
    return;
  }
  // The manager is told while the emitter is still in its slot; the release follows. Without a
  // manager this part is skipped.
  if (const uint32_t manager = *sound::g_sound_manager; manager != 0) sound::SoundUpdateAll(manager, object, 0, 0, 0.0f);
  if (e != nullptr && e->sound_emitter != 0) {
    SoundEmitterRelease(e->sound_emitter);
    e->sound_emitter = 0;
  }
  StoreBit(object, Bits::kSoundRecord, false);
}

// The table itself is installed by the code that builds it.
void ApplyChildTableBit(uint32_t object, uint32_t word) {
  const Change c = ChangeOf(object, word, Bits::kChildTable);
  if (c == Change::kNone) return;
  // Setting the bit leaves the slot as it is, so a table already put there survives. In a fresh
  // extension the slot is 0, since the record is made zeroed.
  if (c == Change::kClear) {
    if (ObjectExtension* e = Extension(object); e != nullptr) {
      physics::ChildTableRelease(e->child_table, object);
      e->child_table = 0;
    }
  }
  StoreBit(object, Bits::kChildTable, c == Change::kSet);
}

void ApplyWord48Bit(uint32_t object, uint32_t word) {
  const Change c = ChangeOf(object, word, Bits::kExtWord48);
  if (c == Change::kNone) return;
  // Clearing the bit leaves the old value behind; it is wiped here the next time the bit is set.
  if (c == Change::kSet) Extension(object)->word48 = 0;
  StoreBit(object, Bits::kExtWord48, c == Change::kSet);
}

// The list itself is installed by the code that builds it.
void ApplyContactsBit(uint32_t object, uint32_t word) {
  const Change c = ChangeOf(object, word, Bits::kContactsEnabled);
  if (c == Change::kNone) return;
  ObjectExtension* e = Extension(object);
  if (c == Change::kSet) {
    e->contacts = 0;
  } else if (e != nullptr && e->contacts != 0) {
    const uint32_t list = e->contacts;
    // Two stages: first what the list holds is released, then the storage of the list itself is
    // freed.
    ObjectRecord44Release(list);
    core::HeapFreeLocked(list);
    e->contacts = 0;
  }
  StoreBit(object, Bits::kContactsEnabled, c == Change::kSet);
}

void ApplyManagerListBit(uint32_t object, uint32_t& word) {
  const Change c = ChangeOf(object, word, Bits::kManagerList);
  if (c == Change::kNone) return;
  ObjectExtension* e = Extension(object);
  if (c == Change::kSet) {
    const uint32_t layer = types::InstanceLayerCreate(object);
    if (layer == 0) return PartRefused(object, word, Bits::kManagerList, "manager-list record");
    e->manager_list = layer;
    StoreBit(object, Bits::kManagerList, true);
    return;
  }
  if (e != nullptr && e->manager_list != 0) {
    const uint32_t layer = e->manager_list;
    // The layer is taken off the managers' list before its storage goes, or the list would lead to
    // freed memory.
    types::ManagerListRemoveObject(layer);
    core::HeapFreeLocked(layer);
    e->manager_list = 0;
  }
  StoreBit(object, Bits::kManagerList, false);
}

void ApplyBatchBindingBit(uint32_t object, uint32_t& word) {
  const Change c = ChangeOf(object, word, Bits::kEffectTree);
  if (c == Change::kNone) return;
  ObjectExtension* e = Extension(object);
  if (c == Change::kSet) {
    const uint32_t binding = scene::BatchBindingCreate(0);
    if (binding == 0) return PartRefused(object, word, Bits::kEffectTree, "batch binding");
    e->batch_binding = binding;
    StoreBit(object, Bits::kEffectTree, true);
    return;
  }
  if (e != nullptr && e->batch_binding != 0) {
    // This one call is the whole teardown; no heap free follows it here, unlike for the
    // manager-list record.
    scene::BatchBindingDelete(e->batch_binding);
    e->batch_binding = 0;
  }
  StoreBit(object, Bits::kEffectTree, false);
}

void ApplyBytes56Bit(uint32_t object, uint32_t word) {
  const Change c = ChangeOf(object, word, Bits::kExtBytes56);
  if (c == Change::kNone) return;
  if (c == Change::kSet) {
    ObjectExtension* e = Extension(object);
    e->byte56 = 0;
    e->byte57 = 0;
  }
  StoreBit(object, Bits::kExtBytes56, c == Change::kSet);
}

void ApplyAreaSideBit(uint32_t object, uint32_t& word) {
  const Change c = ChangeOf(object, word, Bits::kAreaQuery);
  if (c == Change::kNone) return;
  if (c == Change::kSet) {
    ObjectAreaRecordSet(object, 1);
    // The service returns nothing, so the slot is read to learn whether it has a record. One that
    // was there already counts as success.
    if (Extension(object)->area_side == 0) return PartRefused(object, word, Bits::kAreaQuery, "area-side record");
    StoreBit(object, Bits::kAreaQuery, true);
    return;
  }
  // The service finds the record through the stored extension bit, which is why the extension must
  // outlive this step.
  ObjectAreaRecordSet(object, 0);
  StoreBit(object, Bits::kAreaQuery, false);
}

void ApplyCarriedBit(uint32_t object, uint32_t word) {
  // No component hangs on this bit; it is just copied into the stored word.
  if (ChangeOf(object, word, Bits::kCarriedBit20) == Change::kNone) return;
  StoreBit(object, Bits::kCarriedBit20, (word & Bits::kCarriedBit20) != 0);
}

// Takes entry i off the table's used list and puts it at the head of the free list. Links that
// name no entry of the table are not followed.
void InstanceEntryUnlink(uint32_t table, uint8_t i) {
  physics::SlotTable& t = GuestRef<physics::SlotTable>(table);
  physics::TubeInstance& entry = t.slots[i];
  // Both links are read first, because the entry's next is overwritten when it joins the free
  // list. Take used list 2, 5, 7 and free head 3. Unlinking 5 joins 2 and 7, then sets 5's next to
  // 3 and the free head to 5.
  const uint8_t next = entry.next;
  const uint8_t previous = entry.previous;
  if (next < physics::kSlotCount) t.slots[next].previous = previous;
  // The first entry has no predecessor to patch, so the list head moves on instead. Its successor
  // has just inherited the no-previous mark and is now a proper first entry.
  if (previous == physics::kSlotNoPrevious) {
    t.used_head = next;
  } else if (previous < physics::kSlotCount) {
    t.slots[previous].next = next;
  }
  entry.next = t.free_head;
  t.free_head = i;
}

void ApplyInstanceEntryBit(uint32_t object, uint32_t& word) {
  const Change c = ChangeOf(object, word, Bits::kInstanceEntry);
  if (c == Change::kNone) return;
  ObjectExtension* e = Extension(object);
  if (c == Change::kSet) {
    physics::SlotTableAttachObject(object);
    // Attaching reports through the slot: still 0 means that no entry was given.
    if (e->instance_entry == 0) return PartRefused(object, word, Bits::kInstanceEntry, "instance-table entry");
    StoreBit(object, Bits::kInstanceEntry, true);
    return;
  }
  if (e != nullptr && e->instance_entry != 0) {
    const uint32_t entry = e->instance_entry;
    physics::TubeInstance& p = GuestRef<physics::TubeInstance>(entry);
    // Read as a signed byte, so 0xFF becomes -1 and marks an entry with no place in the table to
    // give back.
    const int8_t i = int8_t(p.own_index);
    const uint32_t table = *physics::g_slot_table;
    // An entry without points is only detached from its owner; its data is not released and its
    // links are not changed.
    if (i >= 0 && table != 0 && p.point_count != 0) {
      physics::InstanceDataRelease(entry);
      InstanceEntryUnlink(table, uint8_t(i));
    }
    // Done for each entry, given back or not, so that it does not keep naming this object. The
    // entry is not freed to the heap here.
    p.owner = 0;
    e->instance_entry = 0;
  }
  StoreBit(object, Bits::kInstanceEntry, false);
}

}  // namespace

bool ExtensionNeeded(uint32_t word, uint8_t kind) {
  // An object of kind kCountedEntry needs the record even if its word selects no component. A word
  // of 0 needs none for any kind, so applying 0 lets the extension go.
  return (word & Bits::kExtensionBits) != 0 || (word != 0 && kind == GameObjectKind::kCountedEntry);
}

// The word is both input and result. If it asks for an object array and a sound emitter and the
// heap refuses the emitter, the array stays, the emitter's bit comes back clear and the call goes
// on.
void GameObjectApplyExtensionBits(uint32_t object, uint32_t& word) {
  ApplyExtensionBit(object, word);
  ApplyPhysicsSideBit(object, word);
  ApplyObjectArrayBit(object, word);
  ApplyLoadedRecordBit(object, word);
  ApplyPartsObjectBit(object, word);
  ApplyRenderListBit(object, word);
  ApplyComponentSetBit(object, word);
  ApplyRecord216Bit(object, word);
  ApplySoundEmitterBit(object, word);
  ApplyChildTableBit(object, word);
  ApplyWord48Bit(object, word);
  ApplyContactsBit(object, word);
  ApplyManagerListBit(object, word);
  ApplyBatchBindingBit(object, word);
  ApplyBytes56Bit(object, word);
  ApplyAreaSideBit(object, word);
  ApplyCarriedBit(object, word);
  ApplyInstanceEntryBit(object, word);
  GameObject& o = Object(object);
  // Only now that every part is gone may the record they hung on go; parts the heap refused may
  // have left nothing that needs it.
  if (!ExtensionNeeded(word, o.kind) && (o.type & Bits::kExtension)) {
    word &= kBitsWithoutExtension;
    if (o.ext != 0) core::HeapFreeLocked(o.ext);
    o.ext = 0;
    o.type = o.type & kBitsWithoutExtension;
  }
  // Bits that no step above handles, such as those of the transform, reach the stored word here.
  if (o.type != word) o.type = word;
  // Tests the final stored word, so a loaded record that was refused does not count.
  if (o.type & (Bits::kLoadedRecord | Bits::kAnimation)) SetObjectFlags(object, o.state & ~ObjectStateBits::kListReset);
}

}  // namespace tarn::objects
