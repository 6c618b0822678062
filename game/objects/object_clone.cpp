#include "game/objects/object_clone.h"

#include "game/areas/area_agent.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_components.h"
#include "game/objects/object_services.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "game/physics/instance_data.h"
#include "game/physics/physics_rep.h"
#include "game/physics/shape_list.h"
#include "game/render/effects/parts_object.h"
#include "game/render/lights/light_copy.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/render_object_load.h"
#include "game/render/resources/font_load.h"
#include "game/scene/particles/batch_binding.h"
#include "game/script/component_set.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"
#include "game/types/instance_layer.h"
#include "orvix/console/memory_routines.h"

namespace tarn::objects {

namespace {

using core::GuestRef;
using Bits = ObjectTypeBits;

// The state flags a copy keeps from before it was filled.
constexpr uint16_t kKeptStateBits = 0x9000;
// The flag-byte bits a rebuilt copy starts without: the world's active and shown marks and its
// listed mark, since the copy is in none of the world's lists.
constexpr uint8_t kRebuildClearedFlags = ObjectFlagBits::kActive | ObjectFlagBits::kShown | ObjectFlagBits::kListed;
constexpr uint8_t kModeByteCopyCleared = 0x80;
constexpr uint32_t kAreaWordCopied = 0x80000000;

GameObject& Object(uint32_t object) { return GuestRef<GameObject>(object); }

ObjectExtension* ExtensionOf(uint32_t object) {
  const GameObject& o = Object(object);
  return (o.type & Bits::kExtension) && o.ext != 0 ? &GuestRef<ObjectExtension>(o.ext) : nullptr;
}

void CopyBytes(uint32_t to, uint32_t from, uint32_t bytes) { orvix::console::GuestMemcpy(to, from, bytes); }

// Step 8: the copy's transform has the source's form unless the type word could not make it.
void CopyTransform(uint32_t copy, uint32_t source, uint32_t word) {
  const GameObject& c = Object(copy);
  const GameObject& s = Object(source);
  if (!(word & (Bits::kPlaced | Bits::kFullTransform))) return;
  if (c.transform == 0 || s.transform == 0) return;
  if ((c.type & Bits::kTransformBits) != (word & Bits::kTransformBits)) return;
  const uint32_t one = (word & Bits::kFullTransform) ? kTransformMatrixBytes : kTransformPositionBytes;
  if (word & Bits::kSavedTransform) CopyBytes(c.transform + one, s.transform + one, one);
  CopyBytes(c.transform, s.transform, one);
}

uint32_t BoundsWordsBytes(uint32_t word) {
  if (!(word & Bits::kLocalBox)) return kBoundsBoxBytes;
  return (word & Bits::kOrientedBounds) ? kOrientedBoundsBytes : kLocalBoxBoundsBytes;
}

// Step 12: the box, and the local box and the matrix with its tail where the source has them.
void CopyBounds(uint32_t copy, uint32_t source, uint32_t word) {
  const GameObject& c = Object(copy);
  const GameObject& s = Object(source);
  if (c.bounds == 0 || s.bounds == 0 || (c.type & Bits::kBoundsBits) != (word & Bits::kBoundsBits)) return;
  CopyBytes(c.bounds, s.bounds, BoundsWordsBytes(word));
}

// Step 13: a slot of the copy's own holding the source slot's record, with the same element
// selected when the copy's list has it.
void CopyOwnerLink(uint32_t copy, uint32_t source, uint32_t copy_entry_type) {
  GameObject& c = Object(copy);
  if ((copy_entry_type & Bits::kOwnerLink) && c.owner != 0) RefSlotDestroy(c.owner);
  c.owner = RefSlotCreate();
  if (c.owner == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "object copy {:08X}: no room for its reference slot", copy);
    return;
  }
  const uint32_t source_slot = Object(source).owner;
  const uint32_t held = source_slot != 0 ? uint32_t(GuestRef<RefSlot>(source_slot).held) : 0u;
  RefSlotAssign(c.owner, held);
  if (held == 0) return;
  const uint32_t i = RefSlotSelectedIndex(source);
  RefSlot& slot = GuestRef<RefSlot>(c.owner);
  const OwnerElementList& list = GuestRef<OwnerElementList>(slot.held);
  if (i < list.count && list.elements != 0) slot.selected = OwnerElementAt(list, i);
}

// Step 15: the set the type word may have given the copy goes; the copy gets a clone of the
// source's, or none.
void CloneComponentSet(uint32_t copy, ObjectExtension& c, const ObjectExtension* s) {
  if (const uint32_t set = c.component_set; set != 0) {
    const uint32_t singleton = *script::kGameSingleton;
    if (GuestRef<script::ComponentSet>(set).post_count != 0 && singleton != 0) {
      script::ObjectSetFlagAndEmit(singleton, copy, 0);
    }
    script::ComponentSetDestroy(set);
    c.component_set = 0;
  }
  const uint32_t from = s != nullptr ? uint32_t(s->component_set) : 0u;
  c.component_set = from != 0 ? script::ComponentSetClone(from) : 0u;
}

// Step 16: the copy's instance layer (its manager-list record) takes the source's.
void CopyManagerList(uint32_t copy, ObjectExtension& c, const ObjectExtension* s) {
  if (c.manager_list == 0) c.manager_list = types::InstanceLayerCreate(copy);
  if (c.manager_list == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "object copy {:08X}: no room for its manager-list record", copy);
    return;
  }
  if (s != nullptr && s->manager_list != 0) types::InstanceLayerCopy(c.manager_list, s->manager_list);
}

// Step 17: the copy's own binding and instance, over the source binding's source.
void CopyBatchBinding(uint32_t copy, ObjectExtension& c, const ObjectExtension* s) {
  if (c.batch_binding == 0) c.batch_binding = scene::BatchBindingCreate(0);
  if (c.batch_binding == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "object copy {:08X}: no room for its batch binding", copy);
    return;
  }
  const uint32_t from = s != nullptr ? uint32_t(s->batch_binding) : 0u;
  if (from != 0) scene::BatchBindingSetSource(c.batch_binding, GuestRef<scene::BatchBinding>(from).source);
  scene::BatchBindingRefresh(c.batch_binding);
}

// A counted reference field: the old reference dropped, the new one taken.
void AssignCounted(orvix::be<uint32_t>& field, uint32_t record, void (*release)(uint32_t)) {
  const uint32_t held = field;
  if (held == record) return;
  if (held != 0) release(held);
  field = record;
  if (record != 0) {
    orvix::be<uint16_t>& count = GuestRef<orvix::be<uint16_t>>(record);
    count = uint16_t(count + 1);
  }
}

// Step 20: the copy's emitter shares the source's two counted records and takes its tuning and
// first word.
void CopySoundEmitter(uint32_t copy, ObjectExtension& c, const ObjectExtension* s) {
  if (c.sound_emitter == 0) c.sound_emitter = SoundEmitterCreate();
  if (c.sound_emitter == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "object copy {:08X}: no room for its sound emitter", copy);
    return;
  }
  if (s == nullptr || s->sound_emitter == 0) return;
  SoundEmitter& to = GuestRef<SoundEmitter>(c.sound_emitter);
  const SoundEmitter& from = GuestRef<SoundEmitter>(s->sound_emitter);
  AssignCounted(to.record_a, from.record_a, RefCounted16ReleaseE);
  AssignCounted(to.record_b, from.record_b, RefCounted16ReleaseD);
  for (uint32_t i = 0; i < 3; ++i) to.tuning[i] = float(from.tuning[i]);
  to.flags = uint32_t(from.flags);
}

// Step 22: the copy shares the source's children, each with one reference more.
void CopyChildTable(uint32_t copy, ObjectExtension& c, const ObjectExtension* s, uint32_t copy_entry_type) {
  if ((copy_entry_type & Bits::kChildTable) && c.child_table != 0) physics::InstanceDataFree(c.child_table);
  c.child_table = 0;
  const uint32_t from = s != nullptr ? uint32_t(s->child_table) : 0u;
  if (from != 0) c.child_table = physics::InstanceDataCreate(from, copy, physics::kInstanceDataShare);
}

// Step 23: the area-side fields a copy takes over; the copy's word asks for its re-evaluation.
void CopyAreaRecord(const ObjectExtension& c, const ObjectExtension* s) {
  if (c.area_side == 0 || s == nullptr || s->area_side == 0) return;
  areas::AreaAgent& to = GuestRef<areas::AreaAgent>(c.area_side);
  const areas::AreaAgent& from = GuestRef<areas::AreaAgent>(s->area_side);
  to.parameter_word = uint32_t(from.parameter_word) | kAreaWordCopied;
  to.parameter_word_default = uint32_t(from.parameter_word_default);
  to.parameter_float = float(from.parameter_float);
  to.parameter_float_default = float(from.parameter_float_default);
  to.parameter_byte = from.parameter_byte;
  to.parameter_byte_default = from.parameter_byte_default;
  to.parameter_half = uint16_t(from.parameter_half);
}

// Step 24: a new parts object of as many parts as the source's template has, filled from the
// source's, following the copy's transform.
void CopyPartsObject(uint32_t copy, ObjectExtension& c, const ObjectExtension* s, uint32_t word) {
  if (c.parts != 0) render::RenderNodeDelete(c.parts, copy);
  c.parts = 0;
  const uint32_t from = s != nullptr ? uint32_t(s->parts) : 0u;
  if (from == 0) return;
  uint32_t shape = from;
  if (const uint32_t holder = GuestRef<render::PartsObject>(from).holder; holder != 0) {
    if (const uint32_t object = GuestRef<render::PartsObjectHolder>(holder).object; object != 0) shape = object;
  }
  const uint32_t parts = render::PartsObjectCreate(GuestRef<render::PartsObject>(shape).part_count);
  if (parts == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "object copy {:08X}: no room for its parts object", copy);
    return;
  }
  render::PartsObjectRefresh(parts, from, copy);
  c.parts = parts;
  const uint32_t transform = Object(copy).transform;
  if (word & Bits::kFullTransform) {
    render::PartsPropagateWord(parts, transform);
  } else {
    render::PartsAttachPosition(parts, transform);
  }
}

// The extension's source record, component set, instance layer and batch binding.
void CopyExtensionHead(uint32_t copy, ObjectExtension& c, const ObjectExtension* s, uint32_t copy_word) {
  constexpr uint32_t kSourceRecordBits = Bits::kExtension | Bits::kPhysicsSide;
  if ((copy_word & kSourceRecordBits) == kSourceRecordBits && s != nullptr && s->physics_side != 0) {
    const uint32_t record = s->physics_side;
    const uint32_t own = GuestRef<physics::ShapeList>(record).next_list;
    PartsSetSourceRecord(copy, own != 0 ? own : record);
  }
  if (copy_word & Bits::kComponentSet) CloneComponentSet(copy, c, s);
  if (copy_word & Bits::kManagerList) CopyManagerList(copy, c, s);
  if (copy_word & Bits::kEffectTree) CopyBatchBinding(copy, c, s);
}

// The extension's light, sound emitter, parameter lists, children, area fields, parts object and
// mode bytes.
void CopyExtensionTail(uint32_t copy, uint32_t source, ObjectExtension& c, const ObjectExtension* s, uint32_t word,
                       uint32_t copy_word, uint32_t copy_entry_type) {
  if ((word & Bits::kLoadedRecord) && c.loaded_record != 0 && s != nullptr && s->loaded_record != 0) {
    render::LoadedObjectUpdate(c.loaded_record, s->loaded_record, source);
    GuestRef<render::LoadedRecord>(c.loaded_record).matrix = uint32_t(Object(copy).transform);
  }
  if (copy_word & Bits::kSoundRecord) CopySoundEmitter(copy, c, s);
  if (word & Bits::kContactsEnabled) {
    const uint32_t from = s != nullptr ? uint32_t(s->contacts) : 0u;
    c.contacts = from != 0 ? LockedVectorClone(from) : 0u;
  }
  if (word & Bits::kChildTable) CopyChildTable(copy, c, s, copy_entry_type);
  if (word & Bits::kAreaQuery) CopyAreaRecord(c, s);
  if (word & Bits::kPartsObject) CopyPartsObject(copy, c, s, word);
  if ((word & Bits::kExtBytes56) && s != nullptr) {
    c.byte56 = uint8_t(s->byte56 & ~kModeByteCopyCleared);
    c.byte57 = s->byte57;
  }
}

// GameObjectCopyComponents with the source's type word given: a rebuild reads it with bit 0x4
// taken away.
void CopyComponents(uint32_t copy, uint32_t source, uint32_t word) {
  GameObject& c = Object(copy);
  const GameObject& s = Object(source);
  const uint32_t copy_entry_type = c.type;
  const uint16_t copy_entry_state = c.state;
  SetObjectFlags(copy, 0);
  c.kind = s.kind;
  GameObjectApplyTypeWord(copy, word);
  const uint32_t copy_word = c.type;
  c.flags11 = s.flags11;
  if (copy_word & Bits::kPartsObject) {
    if (const ObjectExtension* e = ExtensionOf(copy); e != nullptr && e->parts != 0) {
      GuestRef<render::PartsObject>(e->parts).suspended = 0;
    }
  }
  c.flags8 = s.flags8;
  SetObjectFlags(copy, uint32_t(c.state) | s.state);
  SetObjectFlags(copy, uint32_t(c.state) | (copy_entry_state & kKeptStateBits));
  if (s.kind == GameObjectKind::kCountedEntry) {
    c.kind = GameObjectKind::kCountedEntry;
    GameObjectApplyTypeWord(copy, c.type | Bits::kExtension);
  }
  c.byte9 = s.byte9;
  CopyTransform(copy, source, word);
  if (word & Bits::kPhysicsRep) {
    if (c.physics != 0) physics::PhysicsRepDestroy(c.physics);
    c.physics = s.physics != 0 ? physics::PhysicsRepCreate(s.physics) : 0u;
  }
  if ((word & Bits::kRecord8) && c.record8 != 0 && s.record8 != 0) {
    CopyBytes(c.record8, s.record8, sizeof(ObjectRecord8));
  }
  if ((word & Bits::kRenderObject) && c.render != 0 && s.render != 0) render::ObjectListRebuild(c.render, s.render);
  if (word & Bits::kBoundsBox) CopyBounds(copy, source, word);
  if (word & Bits::kOwnerLink) CopyOwnerLink(copy, source, copy_entry_type);
  ObjectExtension* ext = ExtensionOf(copy);
  const ObjectExtension* source_ext = ExtensionOf(source);
  if (ext != nullptr) CopyExtensionHead(copy, *ext, source_ext, copy_word);
  if (word & Bits::kAnimation) characters::AnimRecordCopy(c.anim, s.anim);
  if (ext != nullptr) CopyExtensionTail(copy, source, *ext, source_ext, word, copy_word, copy_entry_type);
}

}  // namespace

void GameObjectCopyComponents(uint32_t copy, uint32_t source) { CopyComponents(copy, source, Object(source).type); }

uint32_t GameObjectRebuildComponents(uint32_t source, uint8_t without_stored_transform) {
  const uint32_t copy = AllocObjectRecord();
  if (copy == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "no room for a copy of object {:08X}", source);
    return 0;
  }
  uint32_t word = Object(source).type;
  if (without_stored_transform != 0 && !(word & Bits::kChildTable)) word &= ~Bits::kSavedTransform;
  CopyComponents(copy, source, word);
  GameObject& c = Object(copy);
  c.flags8 = uint8_t(c.flags8 & ~kRebuildClearedFlags);
  return copy;
}

}  // namespace tarn::objects
