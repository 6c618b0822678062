/*
 * Makes one instance match its source again, part by part, while it keeps its own place in the
 * world. The transform is saved before any type word changes and put back once the instance has
 * its new transform kind; then come mesh, references, sound, physics and the other parts. Most
 * parts are rebuilt by switching their type bit off and on, then filled from the source. Mesh
 * variants and references come from the keyed object, which can be an ancestor of the source. The
 * Refresh struct carries the state between steps, and some steps depend on earlier ones.
 */
#include <cstring>

#include "bridge/guest_stack_frame.h"
#include "game/areas/area_agent.h"
#include "game/characters/instance_links.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/characters/variant_records.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/objects/instance_object_services.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_components.h"
#include "game/objects/object_services.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "game/physics/physics_rep.h"
#include "game/render/effects/parts_object.h"
#include "game/render/lights/light_copy.h"
#include "game/render/object_mesh_set.h"
#include "game/render/render_object.h"
#include "game/render/render_object_load.h"
#include "game/render/resources/font_load.h"
#include "game/scene/particles/batch_binding.h"
#include "game/script/component_set.h"
#include "orvix/console/memory_routines.h"

namespace tarn::characters {

using core::GuestRef;
using objects::GameObject;
using objects::ObjectExtension;
using orvix::be;
using Bits = objects::ObjectTypeBits;

namespace {

// What a refresh without variant data anywhere up the chain keeps of both type words.
constexpr uint32_t kUnrecordedKeptBits = 0xEA815207;
// Type bits or-ed in from the source at the end.
constexpr uint32_t kSourceCarriedBits = Bits::kBoundsBox | Bits::kAttachable | Bits::kLocalBox | Bits::kOrientedBounds;
static_assert(kSourceCarriedBits == 0x60008200);
constexpr uint16_t kKeptStateBits = 0x8000;
constexpr uint8_t kKeptFlagBits = 0xE9;    // of the instance's behaviour byte
constexpr uint8_t kKeyedFlagBits = 0x16;   // taken from the keyed source
constexpr uint32_t kParameterRequest = 0x80000000;  // the copied parameter word asks for a re-evaluation
constexpr uint32_t kAttachmentShared = 0x1;          // the attachment's first reference follows the source
constexpr float kIdentityDiagonal = 1.0f;
constexpr float kIdentityOffDiagonal = 0.0f;

GameObject& Object(uint32_t object) { return GuestRef<GameObject>(object); }
uint32_t Type(uint32_t object) { return Object(object).type; }
ObjectExtension& Ext(uint32_t object) { return GuestRef<ObjectExtension>(Object(object).ext); }
bool HasExt(uint32_t object) { return Object(object).ext != 0; }

void Apply(uint32_t object, uint32_t word) { objects::GameObjectApplyTypeWord(object, word); }
// The part is built anew. Its old one is torn down through the type word first: storing the word
// without the bit would leave the old part unreleased, at every refresh.
void ReApply(uint32_t object, uint32_t bit) {
  Apply(object, Type(object) & ~bit);
  // The type word is read again, since the call above has just changed it.
  Apply(object, Type(object) | bit);
}

struct Refresh {
  uint32_t instance;
  uint32_t source;
  uint32_t keyed;  // the object owning the variant data
  InstanceLink& link;
  const SourceRecord& record;
  uint32_t saved;         // guest address of the saved transform
  bool has_saved = false;
  // ReferenceSlotStep reads this, so it must run after MeshStep. While it is 0 no variant
  // reference is chosen.
  uint32_t variants = 0;  // the record's variant count; 0 while the mesh step has not run

  bool SourceHas(uint32_t bit) const { return (Type(source) & bit) != 0; }
  bool InstanceHas(uint32_t bit) const { return (Type(instance) & bit) != 0; }
};

void TransformSave(Refresh& r) {
  if (!r.InstanceHas(Bits::kPlaced) || Object(r.instance).transform == 0) return;
  const uint32_t transform = Object(r.instance).transform;
  if (r.InstanceHas(Bits::kFullTransform)) {
    orvix::console::GuestMemmove(r.saved, transform, objects::kTransformMatrixBytes);
  } else {
    // An instance that stores only a position is saved as a full matrix with identity rotation, so
    // that the restore works whichever kind the instance has by then.
    math::Matrix44& m = GuestRef<math::Matrix44>(r.saved);
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 4; ++column) m.m[row][column] = row == column ? kIdentityDiagonal : kIdentityOffDiagonal;
    }
    orvix::console::GuestMemmove(r.saved + objects::kMatrixTranslationOffset, transform, objects::kTransformPositionBytes);
    // Written after the move, so the corner is 1 whatever the position copy put there.
    m.m[3][3] = kIdentityDiagonal;
  }
  r.has_saved = true;
}

void TransformKind(Refresh& r) {
  // A source with a transform gives its kind to the instance: an unplaced instance takes over all
  // the transform bits, a placed one swaps only kFullTransform and may gain kSavedTransform, never
  // lose it. A source without a transform takes the instance's away. If neither is placed, nothing
  // changes.
  const uint32_t word = Type(r.instance), from = Type(r.source);
  if (!(word & Bits::kPlaced) && (from & Bits::kPlaced)) {
    Apply(r.instance, word | (from & Bits::kTransformBits));
  } else if ((word & Bits::kPlaced) && (from & Bits::kPlaced)) {
    Apply(r.instance, ((word & ~Bits::kFullTransform) | (from & Bits::kFullTransform)) | (from & Bits::kSavedTransform));
  } else if ((word & Bits::kPlaced) && !(from & Bits::kPlaced)) {
    Apply(r.instance, word & ~Bits::kPlaced);
  }
}

void TransformRestore(const Refresh& r) {
  // The type is read anew here, after TransformKind. A position-only instance that became a full
  // one gets identity rotation at its old position; one that went the other way keeps only its
  // position. An instance without a transform before has nothing saved and is left as it is.
  if (!r.has_saved || !r.InstanceHas(Bits::kPlaced) || Object(r.instance).transform == 0) return;
  if (r.InstanceHas(Bits::kFullTransform)) {
    orvix::console::GuestMemmove(Object(r.instance).transform, r.saved, objects::kTransformMatrixBytes);
  } else {
    math::ObjectSetPosition(r.instance, r.saved + objects::kMatrixTranslationOffset);
  }
}

uint32_t EngineOf(uint32_t object) { return Object(object).render; }

// The link's variant index brought below the count (255 for none), and the mesh set it shows.
uint32_t VariantMeshSet(Refresh& r) {
  const uint32_t n = r.record.variant_byte & SourceVariantBits::kCountMask;
  r.variants = n;
  uint8_t index = n == 0 ? 0 : r.link.variant_index;
  // With 3 variants a stored index of 7 becomes 2, and 0 becomes 1 on the next line. With 1
  // variant it becomes 0, with none it wraps to 255.
  if (index >= n) index = uint8_t(n - 1);
  if (index == 0 && n >= 2) index = 1;
  r.link.variant_index = index;
  // The list starts at variant 1, so index 2 reads its second entry. The index is at least 1 here
  // because n is at least 2. In the other cases the mesh set is the one the keyed object shows
  // now.
  if (index != r.record.current_variant && n >= 2 && r.record.mesh_list != 0) {
    return GuestRef<be<uint32_t>>(r.record.mesh_list + 4 * (index - 1u));
  }
  const uint32_t engine = EngineOf(r.keyed);
  return engine != 0 ? uint32_t(GuestRef<render::RenderObject>(engine).mesh_set) : 0u;
}

// The link's block goes once: its kind and pointer are cleared with it.
void LinkBlockRelease(InstanceLink& link) {
  if (link.block_kind < kLinkOwnsBlock) return;
  if (link.block != 0) core::HeapFreeLocked(link.block);
  link.block = 0;
  link.block_kind = 0;
}

void MeshStep(Refresh& r, uint32_t link) {
  // Without a render object on the source, the whole step is skipped: the variant count stays 0,
  // and the link keeps its block and its engine settings.
  if (!r.SourceHas(Bits::kRenderObject)) return;
  ReApply(r.instance, Bits::kRenderObject);
  // Fetched after the type word calls, because they replace the render object and an earlier
  // address would be stale.
  const uint32_t engine = EngineOf(r.instance);
  if (engine != 0 && EngineOf(r.keyed) != 0) render::ObjectListRebuild(engine, EngineOf(r.keyed));
  const uint32_t set = VariantMeshSet(r);
  if (engine != 0) {
    render::ObjectAssignMeshSet(engine, set);
    // The settings follow the mesh set, as their buffers are only used when their number matches
    // its part count.
    InstanceEngineSettingsApply(engine, link + uint32_t(offsetof(InstanceLink, engine_settings)));
  }
  LinkBlockRelease(r.link);
  if (r.SourceHas(Bits::kAttachable)) ReApply(r.instance, Bits::kAttachable);
}

// Gives the instance a new reference slot, going by the keyed object and not the source. The slot
// holds the reference of the shown variant, or else what the keyed object's own slot holds.
void ReferenceSlotStep(Refresh& r) {
  if (!(Type(r.keyed) & Bits::kOwnerLink)) return;
  ReApply(r.instance, Bits::kOwnerLink);
  uint32_t held = 0;
  const bool variant = (r.record.variant_byte & SourceVariantBits::kReferences) && r.variants >= 2 &&
                       r.InstanceHas(Bits::kRenderObject) && r.link.variant_index != r.record.current_variant &&
                       r.record.reference_list != 0;
  if (variant) {
    // VariantMeshSet has left the index at 1 or more whenever there are two variants, so the
    // subtraction cannot go below 0.
    held = GuestRef<be<uint32_t>>(r.record.reference_list + 4 * (r.link.variant_index - 1u));
  } else if (const uint32_t slot = Object(r.keyed).owner; slot != 0) {
    held = GuestRef<objects::RefSlot>(slot).held;
  }
  // The slot the type word made is replaced, not lost.
  if (Object(r.instance).owner != 0) objects::RefSlotDestroy(Object(r.instance).owner);
  const uint32_t slot = objects::RefSlotCreate();
  Object(r.instance).owner = slot;
  if (slot == 0) return;
  objects::RefSlotAssign(slot, held);
  if (held == 0) return;
  const auto& list = GuestRef<objects::OwnerElementList>(held);
  // A new slot starts on the list's first element; with an empty list no selection is made here.
  if (list.count != 0 && list.elements != 0) GuestRef<objects::RefSlot>(slot).selected = objects::OwnerElementAt(list, 0);
}

void LoadedObjectStep(Refresh& r) {
  // Unlike the mesh and parts steps, which leave the instance alone when the source lacks the
  // part, this one takes the part away. When the source has it, the record is updated in place and
  // not built anew.
  if (!r.SourceHas(Bits::kLoadedRecord)) {
    Apply(r.instance, Type(r.instance) & ~Bits::kLoadedRecord);
    return;
  }
  Apply(r.instance, Type(r.instance) | Bits::kLoadedRecord);
  if (!HasExt(r.instance) || !HasExt(r.source) || Ext(r.instance).loaded_record == 0) return;
  const uint32_t loaded = Ext(r.instance).loaded_record;
  render::LoadedObjectUpdate(loaded, Ext(r.source).loaded_record, 0);
  // The record points at the instance's own matrix, so this address has to be set again whenever
  // the transform has been replaced.
  GuestRef<render::LoadedRecord>(loaded).matrix = uint32_t(Object(r.instance).transform);
  // The saved matrix is written a second time, so the instance's own placement stands whatever the
  // update did to it.
  if (r.InstanceHas(Bits::kFullTransform) && r.has_saved && Object(r.instance).transform != 0) {
    orvix::console::GuestMemmove(Object(r.instance).transform, r.saved, objects::kTransformMatrixBytes);
  }
}

void ComponentSetStep(Refresh& r) {
  if (!r.SourceHas(Bits::kComponentSet)) return;
  // The first refresh gives the instance a clone of the source's set; later ones copy into the set
  // it already has. The two sets must be different objects for the copy.
  if (!r.InstanceHas(Bits::kComponentSet)) {
    Apply(r.instance, Type(r.instance) | Bits::kComponentSet);
    if (HasExt(r.instance) && HasExt(r.source)) Ext(r.instance).component_set = script::ComponentSetClone(Ext(r.source).component_set);
  } else if (HasExt(r.instance) && HasExt(r.source)) {
    const uint32_t to = Ext(r.instance).component_set, from = Ext(r.source).component_set;
    // An instance takes its source's layout as is: no references of a group to remap.
    if (to != 0 && from != 0 && to != from) script::ComponentSetCopyFrom(to, from, 0, 0, 0);
  }
}

void AddReference(uint32_t record) {
  if (record == 0) return;
  // The count is the first 16-bit word of the record.
  be<uint16_t>& count = GuestRef<be<uint16_t>>(record);
  count = uint16_t(count + 1);
}

void AttachmentStep(Refresh& r) {
  if (!r.SourceHas(Bits::kSoundRecord) || !HasExt(r.source) || Ext(r.source).sound_emitter == 0) return;
  const objects::SoundEmitter& from = GuestRef<objects::SoundEmitter>(Ext(r.source).sound_emitter);
  // On the first refresh the emitter is filled completely and shares both records with the source,
  // each gaining one reference. Later refreshes leave flags, tuning and record_b alone, and change
  // record_a only while the shared flag is set.
  if (!r.InstanceHas(Bits::kSoundRecord)) {
    Apply(r.instance, Type(r.instance) | Bits::kSoundRecord);
    if (!HasExt(r.instance) || Ext(r.instance).sound_emitter == 0) return;
    objects::SoundEmitter& to = GuestRef<objects::SoundEmitter>(Ext(r.instance).sound_emitter);
    to.flags = uint32_t(from.flags);
    to.record_a = uint32_t(from.record_a);
    to.record_b = uint32_t(from.record_b);
    AddReference(to.record_a);
    AddReference(to.record_b);
    for (int i = 0; i < 3; ++i) to.tuning[i] = float(from.tuning[i]);
    return;
  }
  if (!HasExt(r.instance) || Ext(r.instance).sound_emitter == 0) return;
  objects::SoundEmitter& to = GuestRef<objects::SoundEmitter>(Ext(r.instance).sound_emitter);
  // Equal records stop here, so the release below never drops the record that is about to be
  // taken.
  if (!(to.flags & kAttachmentShared) || to.record_a == from.record_a) return;
  if (to.record_a != 0) objects::RefCounted16ReleaseE(to.record_a);
  to.record_a = uint32_t(from.record_a);
  AddReference(to.record_a);
}

void PartsStep(Refresh& r) {
  if (!r.SourceHas(Bits::kPartsObject)) return;
  ReApply(r.instance, Bits::kPartsObject);
  const uint32_t p = HasExt(r.source) ? uint32_t(Ext(r.source).parts) : 0u;
  if (p == 0) return;
  const uint32_t q = GuestRef<render::PartsObject>(p).holder;
  const uint32_t named = q != 0 ? uint32_t(GuestRef<render::PartsObjectHolder>(q).object) : 0u;
  // The part count comes from the object named by the source's holder when there is one, otherwise
  // from the source's own parts object.
  const uint8_t count = named != 0 ? GuestRef<render::PartsObject>(named).part_count : GuestRef<render::PartsObject>(p).part_count;
  const uint32_t parts = render::PartsObjectCreate(count);
  if (parts == 0) return;
  render::PartsObjectRefresh(parts, p, r.instance);
  objects::ObjectSetPartsObject(r.instance, parts);
}

void ParameterStep(Refresh& r) {
  if (!r.SourceHas(Bits::kAreaQuery)) return;
  ReApply(r.instance, Bits::kAreaQuery);
  if (!HasExt(r.instance) || !HasExt(r.source) || Ext(r.instance).area_side == 0 || Ext(r.source).area_side == 0) return;
  areas::AreaAgent& to = GuestRef<areas::AreaAgent>(Ext(r.instance).area_side);
  const areas::AreaAgent& from = GuestRef<areas::AreaAgent>(Ext(r.source).area_side);
  // The request bit goes only into the live word; the default below is copied without it.
  to.parameter_word = from.parameter_word | kParameterRequest;
  to.parameter_word_default = uint32_t(from.parameter_word_default);
  to.parameter_float = float(from.parameter_float);
  to.parameter_float_default = float(from.parameter_float_default);
  to.parameter_byte = from.parameter_byte;
  to.parameter_byte_default = from.parameter_byte_default;
  to.parameter_half = uint16_t(from.parameter_half);
}

void UnrecordedRefresh(uint32_t instance, uint32_t source) {
  // The source is cut down with the same mask as the instance. The child table bit 0x02000000 is
  // in the mask, so composite data stays.
  Apply(instance, Type(instance) & kUnrecordedKeptBits);
  if (source != 0) Apply(source, Type(source) & kUnrecordedKeptBits);
}

}  // namespace

void InstanceRefreshFromSource(uint32_t instance, uint32_t link, uint32_t record) {
  InstanceLink& l = GuestRef<InstanceLink>(link);
  const uint32_t source = l.source;
  if (record == 0 || source == 0) {
    UnrecordedRefresh(instance, source);
    return;
  }
  const SourceRecord& rec = GuestRef<SourceRecord>(record);
  // The record may belong to an ancestor of the source. A record without a source falls back to
  // the direct one.
  const uint32_t keyed = rec.source != 0 ? uint32_t(rec.source) : source;
  bridge::GuestStackFrame frame;
  auto saved = frame.Local<math::Matrix44>();
  Refresh r{instance, source, keyed, l, rec, saved.address()};

  GameObject& o = Object(instance);
  // The top bit stays the instance's own and the other 15 come from the source: 0x8003 with a
  // source of 0x0005 gives 0x8005.
  o.state = uint16_t((o.state & kKeptStateBits) | (Object(source).state & ~kKeptStateBits));
  TransformSave(r);
  // The whole byte comes from the source for now; three of its bits are replaced from the keyed
  // object near the end.
  o.flags11 = Object(source).flags11;
  if (r.SourceHas(Bits::kRecord8)) {
    ReApply(instance, Bits::kRecord8);
    if (o.record8 != 0 && Object(source).record8 != 0) {
      // The contents are copied, not the pointer, so each object keeps a record of its own.
      GuestRef<objects::ObjectRecord8>(o.record8) = GuestRef<objects::ObjectRecord8>(Object(source).record8);
    }
  }
  TransformKind(r);
  // Must follow TransformKind, which decides whether a matrix or a position is stored, and precede
  // the steps that use the instance's transform.
  TransformRestore(r);
  MeshStep(r, link);
  ReferenceSlotStep(r);
  if (r.SourceHas(Bits::kPhysicsRep)) {
    ReApply(instance, Bits::kPhysicsRep);
    o.physics = physics::PhysicsRepCreate(Object(source).physics);
  }
  if (r.SourceHas(Bits::kAnimation)) {
    ReApply(instance, Bits::kAnimation);
    AnimRecordCopy(o.anim, Object(source).anim);
  }
  LoadedObjectStep(r);
  ComponentSetStep(r);
  AttachmentStep(r);
  PartsStep(r);
  for (const uint32_t bit : {Bits::kObjectArray, Bits::kRecord216}) {
    // These bits are only added: a part the instance already has is neither torn down nor copied
    // over.
    if (r.SourceHas(bit)) Apply(instance, Type(instance) | bit);
  }
  // The keyed source is not read by the physics item's sync.
  InstancePhysicsItemSync(instance, source);
  for (const uint32_t bit : {Bits::kWantsExtension, Bits::kInstanceEntry}) {
    if (r.SourceHas(bit)) ReApply(instance, bit);
  }
  if (r.SourceHas(Bits::kContactsEnabled)) {
    ReApply(instance, Bits::kContactsEnabled);
    if (HasExt(instance) && HasExt(source)) Ext(instance).contacts = objects::ComponentItemClone(Ext(source).contacts);
  }
  if (r.SourceHas(Bits::kExtWord48)) Apply(instance, Type(instance) | Bits::kExtWord48);
  if (r.SourceHas(Bits::kEffectTree)) {
    ReApply(instance, Bits::kEffectTree);
    const uint32_t from = HasExt(source) ? uint32_t(Ext(source).batch_binding) : 0u;
    if (HasExt(instance)) {
      // The binding gets the first word of the source's binding as its source, or 0 when the
      // source has none.
      scene::BatchBindingSetSource(Ext(instance).batch_binding, from != 0 ? uint32_t(GuestRef<be<uint32_t>>(from)) : 0u);
    }
  }
  ParameterStep(r);
  o.kind = Object(source).kind;
  // The two masks share no bit and together fill the byte. With 0xFF from the source and 0x02 from
  // the keyed object, the result is 0xEB.
  o.flags11 = uint8_t((o.flags11 & kKeptFlagBits) | (Object(keyed).flags11 & kKeyedFlagBits));
  // Bits are added and never removed, so an instance keeps its bounds box bit even if the source
  // has lost it.
  Apply(instance, Type(instance) | (Type(source) & kSourceCarriedBits));
  // Tested after the bits were carried over, since the bounds box may have come from the source
  // just now.
  if (r.InstanceHas(Bits::kBoundsBox)) math::ObjectMarkAndUpdate(instance);
  objects::ObjectSavePreviousTransform(instance);
}

}  // namespace tarn::characters
