/*
 * Builds one game object from its stored block, read front to back. The stored type word says
 * which part blocks the record holds, and applying it to the new object makes the parts that those
 * blocks then fill. Since the blocks are found only by reading past the ones before, a part that
 * is missing or not wanted still needs its bytes consumed. Template mode makes a reduced object
 * and passes over much of the data. Readers elsewhere share the directory's cursor, so the local
 * stream is handed over and taken back around them. A block that cannot be read ends in Refuse,
 * which undoes what the load has registered so far.
 */
#include "game/objects/creation/game_object_load.h"

#include <cstddef>
#include <type_traits>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/world_controller.h"
#include "game/areas/area_agent.h"
#include "game/characters/variant_records.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/objects/creation/anim_sequences.h"
#include "game/objects/creation/counted_record_loads.h"
#include "game/objects/creation/resource_refs.h"
#include "game/objects/creation/type_word_hooks.h"
#include "game/objects/creation/world_placement.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_part_readers.h"
#include "game/objects/object_release.h"
#include "game/objects/object_services.h"
#include "game/render/lights/light_load.h"
#include "game/render/lights/loaded_record.h"
#include "game/physics/object_part_reads.h"
#include "game/render/lights/typed_record_finish.h"
#include "game/render/render_object.h"
#include "game/render/render_object_load.h"
#include "game/physics/entry_load_0c6d.h"
#include "game/physics/physics_side_record.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/shadows/lighting_record.h"
#include "game/script/component_set.h"
#include "game/types/instance_layer.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::objects {

using core::GuestRef;
using Bits = ObjectTypeBits;

namespace {

constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint32_t kCounted = core::RequestState::kAddReference;
constexpr uint32_t kPlain = 0;
// Just the low byte of the registry's answer is tested; the bits above it do not count as success.
constexpr uint32_t kAcquiredMask = 0xFF;
constexpr uint16_t kTypedRecordReady = 0x0001;
constexpr uint32_t kBoundsBlock = Bits::kBoundsBox | Bits::kLocalBox;
constexpr uint32_t kMatrixFloats = 16;
constexpr uint32_t kVecFloats = 3;
constexpr uint32_t kReferenceMatrix = sizeof(math::Matrix44);           // transform +64
constexpr uint32_t kReferencePosition = sizeof(math::Vec3);             // transform +12
constexpr uint32_t kReferenceMatrixPosition = kReferenceMatrix + offsetof(math::Matrix44, m[3][0]);  // +112
constexpr uint32_t kParamRecordSkip = 8;
constexpr uint32_t kParamHalfField = 4;
constexpr uint32_t kReservedBytes = 6;
constexpr uint8_t kFactoryListed = 1;
constexpr uint32_t kFactoryListA = 1, kFactoryListB = 2;

// A fresh read rather than a saved copy: blocks that fail take their bit out of the word while the
// load is still going on.
uint32_t Type(uint32_t object) { return GuestRef<GameObject>(object).type; }
ObjectExtension& Kind(uint32_t object) { return GuestRef<ObjectExtension>(GuestRef<GameObject>(object).ext); }
uint32_t KindField(uint32_t object, size_t offset) { return GuestRef<GameObject>(object).ext + uint32_t(offset); }

// Hands the stream's cursors to a reader that reads at the directory's and takes them back.
template <typename Reader>
auto Handoff(core::LoadStream& s, Reader read) {
  // Commit publishes the local position so that the reader starts at the right byte, and reopening
  // picks up where it stopped. Without the reopening the stream would go on from the old position
  // and read the same bytes twice. The void case is apart because it has no result to hold across
  // the reopening.
  s.Commit();
  if constexpr (std::is_void_v<decltype(read())>) {
    read();
    s = core::LoadStream::Open();
  } else {
    auto result = read();
    s = core::LoadStream::Open();
    return result;
  }
}

void FloatsRead(core::LoadStream& s, uint32_t at, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) GuestRef<orvix::be<float>>(at + 4 * k) = s.F32();
}
void FloatsCopy(uint32_t from, uint32_t to, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) GuestRef<orvix::be<float>>(to + 4 * k) = float(GuestRef<orvix::be<float>>(from + 4 * k));
}

void TransformRead(core::LoadStream& s, uint32_t object) {
  // The type word must have been applied before this, as it decides between 16 floats and 3, and
  // whether any are stored at all.
  const uint32_t type = Type(object), t = GuestRef<GameObject>(object).transform;
  const bool matrix = type & Bits::kFullTransform;
  const uint32_t n = matrix ? kMatrixFloats : kVecFloats;
  if (t == 0) {
    // No record to hold them: the floats are still the record's.
    if (type & (Bits::kSavedTransform | Bits::kPlaced)) s.Skip(4 * n);
    return;
  }
  if (type & Bits::kSavedTransform) {
    // A saved transform is read into the reference half of the record and copied to the working
    // half: a matrix goes to +64 and then to +0, a position to +12 and then to +0. A transform
    // that is merely placed has no reference half to fill and is read straight to +0.
    const uint32_t reference = t + (matrix ? kReferenceMatrix : kReferencePosition);
    FloatsRead(s, reference, n);
    FloatsCopy(reference, t, n);
  } else if (type & Bits::kPlaced) {
    FloatsRead(s, t, n);
  }
}

// Unchecked: the object is of any of the creation kinds, or made by the game outside the registry.
void PostDeferred(uint32_t routine, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
  core::DeferredCallPost(routine, 1, a1, a2, a3, a4);
}

bool Acquire(uint32_t id, uint32_t flags, uint32_t argument, uint32_t slot) {
  return (core::RegistryAcquireById(*core::g_resource_registry, id, flags, argument, slot) & kAcquiredMask) != 0;
}
bool AcquireOfKind(uint32_t id, core::RecordKinds kinds, uint32_t flags, uint32_t slot) {
  return (core::RegistryAcquireByIdOfKind(id, kinds, flags, 0, slot) & kAcquiredMask) != 0;
}

void EngineObjectBlock(core::LoadStream& s, uint32_t object, uint32_t creation_argument, const WorldEntries& e) {
  if (e.template_mode) {
    // Template mode has no use for a full render object; the summary goes into the instance's
    // first sub-entry, or is read with destination 0 when there is no instance.
    const uint32_t destination =
        e.instance != 0 ? e.instance + uint32_t(offsetof(WorldInstanceEntry, first_sub_entry)) : 0;
    Handoff(s, [&] { return render::RenderObjectReadSummary(destination); });
    return;
  }
  const GameObject& o = GuestRef<GameObject>(object);
  const uint32_t engine = o.render;
  if (engine == 0) return;
  render::RenderObject& r = GuestRef<render::RenderObject>(engine);
  if (o.type & Bits::kBoundsBox) r.bounds = o.bounds;
  if (o.type & Bits::kRenderObject) {
    // The render object gets the address of the object's transform and not a copy of its floats,
    // so both work on one record. The position-only flag has to agree with the form of that
    // record, and is therefore set or cleared here in either case.
    r.transform = o.transform;
    const uint32_t position_only = render::RenderObjectFlags::kPositionOnly;
    r.flags = (o.type & Bits::kFullTransform) ? r.flags & ~position_only : r.flags | position_only;
  }
  // The stored record carries what the state flags and the transform form would choose.
  Handoff(s, [&] { return render::RenderObjectRead(engine, creation_argument); });
}

// The object's lighting: the record as stored is read into the loaded record and copied over the
// working one, which its draws light it with. Without a render object (template mode, or one the
// heap could not give) the bytes are passed over; a record that ends inside them is refused, since
// the blocks after would be read from within them.
bool LightingBlockRead(core::LoadStream& s, uint32_t object) {
  if (s.bytes_left() < scene::kLightingRecordStreamBytes) return false;
  const uint32_t engine = GuestRef<GameObject>(object).render;
  render::RenderObject* r = engine != 0 ? &GuestRef<render::RenderObject>(engine) : nullptr;
  const uint32_t loaded = r != nullptr ? scene::LightingRecordEnsure(r->lighting_loaded) : 0;
  // Requested only when the loaded record exists, so a nonzero working means that both are there
  // and one test covers the two failures.
  const uint32_t working = loaded != 0 ? scene::LightingRecordEnsure(r->lighting) : 0;
  if (working == 0) {
    if (r != nullptr) {
      ORVIX_LOG_WARN(core::CoreLog(), "GameObjectLoad: no room for the lighting records of object {:#010x}", object);
    }
    s.Skip(scene::kLightingRecordStreamBytes);
    return true;
  }
  Handoff(s, [&] { scene::LightingRecordRead(loaded); });
  orvix::console::GuestMemcpy(working, loaded, sizeof(scene::LightingRecord));
  return true;
}

void BoundsRead(core::LoadStream& s, uint32_t object) {
  const uint32_t type = Type(object), b = GuestRef<GameObject>(object).bounds;
  if (b == 0) return;
  const uint32_t lower = b + uint32_t(offsetof(ObjectBounds, local));
  const uint32_t upper = lower + uint32_t(sizeof(math::Vec3));
  // Six floats in one read: the upper corner lies directly behind the lower one.
  FloatsRead(s, lower, 2 * kVecFloats);
  const uint32_t t = GuestRef<GameObject>(object).transform;
  if ((type & Bits::kSavedTransform) && t != 0) {
    // The corners are stored in the reference's space and kept relative to its position. With a
    // reference x of 10, stored corners at x 12 and 16 become 2 and 6. For a matrix the position
    // is its fourth row, and no rotation is applied.
    const uint32_t reference = t + ((type & Bits::kFullTransform) ? kReferenceMatrixPosition : kReferencePosition);
    for (const uint32_t corner : {lower, upper}) {
      for (uint32_t k = 0; k < kVecFloats; ++k) {
        auto& v = GuestRef<orvix::be<float>>(corner + 4 * k);
        v = float(v) - float(GuestRef<orvix::be<float>>(reference + 4 * k));
      }
    }
  }
  math::ObjectUpdateIfMarked(object);
  // The oriented box is read after the update, so nothing the update writes to the bounds can
  // replace the stored values. The 19 floats fill the matrix and the three floats that follow it.
  if (type & Bits::kOrientedBounds) {
    FloatsRead(s, b + uint32_t(offsetof(ObjectBounds, matrix)), kMatrixFloats + kVecFloats);
    GuestRef<GameObject>(object).box_written = GuestRef<GameObject>(object).box_written | kBoxWritten;
  }
}

void ParamRecordRead(core::LoadStream& s, uint32_t object) {
  const uint32_t record = GuestRef<GameObject>(object).record8;
  // All fields are read into locals before the record is tested, so the stream moves on by 16
  // bytes (2 + 2 + 4 + 8) whether or not there is a record to hold them.
  const uint16_t half = s.U16();
  s.Skip(kParamHalfField - 2);
  uint8_t bytes[4];
  for (uint8_t& b : bytes) b = s.U8();
  s.Skip(kParamRecordSkip);
  if (record == 0) return;
  ObjectRecord8& r = GuestRef<ObjectRecord8>(record);
  r.word0 = half;
  for (uint32_t k = 0; k < 4; ++k) r.bytes4[k] = bytes[k];
}

// Returns the flag as stored, even where kind is set back to 0. GameObjectLoad needs the stored
// value to know whether a last id follows at the end of the record. A kind of 1 stays on the
// object only if its counted record was acquired.
uint8_t BoundRecordRead(core::LoadStream& s, uint32_t object) {
  const uint8_t flag = s.U8();
  GuestRef<GameObject>(object).kind = flag;
  if (flag != 1) return flag;
  GameObjectApplyTypeWord(object, Type(object) | Bits::kExtension);
  // Read before the extension is tested, so that the stream is past the id even when the extension
  // could not be made.
  const uint32_t id = s.Id();
  if (GuestRef<GameObject>(object).ext == 0) {
    GuestRef<GameObject>(object).kind = 0;
    return flag;
  }
  Kind(object).counted_record = 0;
  if (id == kNoId || !AcquireOfKind(id, kCountedRecord40Kind, kPlain, KindField(object, offsetof(ObjectExtension, counted_record)))) {
    GuestRef<GameObject>(object).kind = 0;
  }
  return flag;
}

void AreaAgentBlock(core::LoadStream& s, uint32_t object, bool template_mode) {
  if (template_mode || GuestRef<GameObject>(object).ext == 0) {
    // Nothing here can keep the parameters, so they are read only to move the stream on.
    areas::AgentParamsRead(s);
    return;
  }
  uint32_t agent = Kind(object).area_side;
  if (agent == 0) {
    agent = core::NewLocked(sizeof(areas::AreaAgent));
    if (agent == 0) return;
    areas::AreaAgentInit(agent);
    Handoff(s, [&] { return areas::AreaAgentReadParams(agent); });
    // Set after the parameters, so a new agent starts with these two values whatever the read left
    // in them. An agent that already exists does not get them. The extension is given the new
    // agent last, once it is complete.
    GuestRef<areas::AreaAgent>(agent).creation_byte = 0;
    GuestRef<areas::AreaAgent>(agent).search_steps = 1;
    Kind(object).area_side = agent;
    return;
  }
  Handoff(s, [&] { return areas::AreaAgentReadParams(agent); });
}

// The class-factory object is the object's instance layer: the list word is its reader's choice
// of layout, and the built byte says it has been read.
void ClassFactoryBlock(core::LoadStream& s, uint32_t object) {
  const uint32_t layer = GuestRef<GameObject>(object).ext != 0 ? uint32_t(Kind(object).manager_list) : 0;
  // A layer that was built before is taken off its manager list before it is read again; built is
  // what tells the two cases apart.
  if (layer != 0 && GuestRef<types::InstanceLayer>(layer).built != 0) types::ManagerListRemoveObject(layer);
  const uint32_t k = s.U32();
  if (layer == 0) return;
  // A word other than 1 or 2 has no layout to read, yet the layer is still marked as built below.
  if (k == kFactoryListA) Handoff(s, [&] { return types::InstanceLayerReadV1(layer); });
  if (k == kFactoryListB) Handoff(s, [&] { return types::InstanceLayerReadV2(layer); });
  GuestRef<types::InstanceLayer>(layer).built = kFactoryListed;
}

void MaskRecordBlock(core::LoadStream& s, uint32_t object, bool template_mode) {
  if (template_mode) {
    const uint8_t n = s.U8();
    // The count byte is followed by that many ids, so a count of 3 passes over three. The test of
    // the stream ends the loop early when the record runs out before the count does.
    for (uint32_t k = 0; k < n && s.ok(); ++k) s.Id();
    return;
  }
  const uint32_t mask = LockedVectorCreate();
  if (mask == 0) return;
  Handoff(s, [&] { LockedVectorLoadRefs(mask); });
  LinkSetWithTypeBit(object, mask);
  // An object without an extension has nowhere to keep it.
  const ObjectExtension* ext = core::GuestRecordOrNull<ObjectExtension>(GuestRef<GameObject>(object).ext);
  // The object owns the vector only if its extension now names it. Otherwise it still belongs to
  // this method, which releases its contents first and then frees its memory.
  if (ext == nullptr || ext->contacts != mask) {
    ObjectRecord44Release(mask);
    core::HeapFreeLocked(mask);
  }
}

// The part blocks after the typed record, in the record's order; false when a block that cannot be
// read refuses the object.
bool LaterBlocksRead(core::LoadStream& s, uint32_t object, uint32_t creation_argument, uint32_t serialized,
                     bool tm, uint8_t* bound_flag) {
  // The live word may have lost a bit to template mode or to a part that failed, while the bytes
  // of that block are still in the record. Testing the stored word as well keeps the stream in
  // step for such blocks.
  auto either = [&](uint32_t bit) { return ((Type(object) | serialized) & bit) != 0; };
  // A part the type word could not make still has its bytes in a full-mode record.
  if ((tm ? Type(object) : serialized) & Bits::kInstanceEntry) {
    const uint32_t entry = GuestRef<GameObject>(object).ext != 0 ? uint32_t(Kind(object).instance_entry) : 0;
    if (entry != 0) {
      Handoff(s, [&] { physics::InstanceEntryRead(entry); });
    } else {
      s.Skip(physics::kInstanceEntryHeadBytes);
    }
  }
  if (Type(object) & Bits::kComponentSet) {
    const uint32_t script = Handoff(s, [&] { return script::ComponentSetRead(); });
    if (script != 0 && GuestRef<GameObject>(object).ext != 0) {
      Kind(object).component_set = script;
    } else {
      // With the bit taken out, the type word does not claim a component set that the object does
      // not have.
      GameObjectApplyTypeWord(object, Type(object) & ~Bits::kComponentSet);
    }
  }
  if (either(Bits::kPhysicsSide)) {
    if (tm || GuestRef<GameObject>(object).ext == 0) {
      s.Id();
    } else {
      PostDeferred(TARN_GUEST_ADDRESS(LinkFlagSyncTypeBit), object, 0, 0, 0);
      const uint32_t slot = KindField(object, offsetof(ObjectExtension, physics_side));
      if (!AcquireOfKind(s.Id(), physics::kEntry0C6DKind, kCounted, slot)) {
        GuestRef<GameObject>(object).type = Type(object) & ~Bits::kPhysicsSide;
      }
    }
    // These four bytes follow the id in both modes, so they are passed over outside the branch.
    s.Skip(4);
  }
  if (either(Bits::kOwnerLink)) {
    // The id is consumed in template mode too, though only a full object is bound to an owner.
    const uint32_t id = s.Id();
    if (!tm) Handoff(s, [&] { OwnerLinkBind(object, creation_argument, id); });
  }
  // Both bits are needed here; an object with one of them has no bounds block to read.
  if ((Type(object) & kBoundsBlock) == kBoundsBlock) BoundsRead(s, object);
  if (either(Bits::kRecord8)) {
    if (tm) {
      // 4 + 4 + 8 = 16 bytes, the same amount that ParamRecordRead consumes. The two must change
      // together.
      s.Skip(kParamHalfField + 4 + kParamRecordSkip);
    } else {
      ParamRecordRead(s, object);
    }
  }
  *bound_flag = BoundRecordRead(s, object);
  if (either(Bits::kAreaQuery)) AreaAgentBlock(s, object, tm);
  if (Type(object) & Bits::kSoundRecord) {
    const bool read = Handoff(s, [&] {
      return ObjectBindingsRead(Kind(object).sound_emitter, creation_argument, 0, GuestRef<GameObject>(object).ext);
    });
    // The stream's position cannot be relied on after a failed read, so the later blocks are not
    // tried and the caller refuses the object.
    if (!read) return false;
  }
  if (Type(object) & Bits::kChildTable) {
    const uint32_t mesh = Handoff(s, [&] { return physics::TubeMeshReadForObject(creation_argument, object); });
    if (mesh != 0) Kind(object).child_table = mesh;
  }
  if (Type(object) & Bits::kExtWord48) s.Skip(kReservedBytes);
  if (Type(object) & Bits::kManagerList) ClassFactoryBlock(s, object);
  if (either(Bits::kEffectTree)) {
    const uint32_t binding = GuestRef<GameObject>(object).ext != 0 ? uint32_t(Kind(object).batch_binding) : 0;
    // Without a binding to fill, the block is passed over as four bytes and an id.
    if (tm || binding == 0) {
      s.Skip(4);
      s.Id();
    } else {
      Handoff(s, [&] { return scene::BatchBindingReadSource(binding); });
    }
  }
  GuestRef<GameObject>(object).byte9 = s.U8();
  if (either(Bits::kPartsObject)) {
    const uint32_t id = s.Id();
    if (!tm) {
      const uint32_t parts = GuestRef<GameObject>(object).ext != 0 ? uint32_t(Kind(object).parts) : 0;
      // The acquired record goes into the slot at +12 of the parts object. If there is no parts
      // object or the acquire fails, the bit is removed, so the type word matches what the object
      // holds.
      if (parts == 0 || !Acquire(id, kCounted, 0, parts + 12)) {
        GameObjectApplyTypeWord(object, Type(object) & ~Bits::kPartsObject);
      }
    }
  }
  if (either(Bits::kContactsEnabled)) MaskRecordBlock(s, object, tm);
  if ((Type(object) & Bits::kExtBytes56) && GuestRef<GameObject>(object).ext != 0) {
    Kind(object).byte56 = s.U8();
    Kind(object).byte57 = s.U8();
  } else if (Type(object) & Bits::kExtBytes56) {
    // The two bytes are in the record whenever the bit is set, with or without an extension to
    // keep them.
    s.Skip(2);
  }
  return true;
}

// A refused object: the entries made for it would keep it alive in the lists, so they go first;
// the acquisitions and deferred calls its blocks left with the registry would land in freed
// records, so they are taken back.
uint32_t Refuse(const core::LoadStream& s, uint32_t controller, uint32_t element, uint32_t object, WorldEntries& e,
               const char* why) {
  s.Commit();
  ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "GameObjectLoad: the object of element {} is refused: {}", element, why);
  const GameObject& o = GuestRef<GameObject>(object);
  // Each call covers the address range of one record that may hold a slot or be named by a
  // deferred call: the object, its render object, its extension and its bounds. They must run
  // while the object still gives these addresses, hence before the release.
  core::RegistryWithdraw(object, sizeof(GameObject));
  core::RegistryWithdraw(o.render, sizeof(render::RenderObject));
  core::RegistryWithdraw(o.ext, sizeof(ObjectExtension));
  core::RegistryWithdraw(o.bounds, sizeof(ObjectBounds));
  WorldEntriesWithdraw(controller, object, e);
  WorldEntriesEnd(e);
  // The count is raised so that the release has a reference of its own to give back. The object
  // must not be used after the call.
  GuestRef<GameObject>(object).count = uint16_t(o.count + 1);
  GameObjectRelease(object, 0);
  return 0;
}

}  // namespace

void OwnerLinkBind(uint32_t object, uint32_t creation_argument, uint32_t owner_id) {
  GameObject& o = GuestRef<GameObject>(object);
  const uint32_t slot = object + uint32_t(offsetof(GameObject, owner));
  // Without this flag the id does not name an owner: the link is cleared and its type bit removed,
  // so nothing is requested from the registry.
  if (!(o.flags11 & kOwnerById)) {
    o.owner = 0;
    o.type = o.type & ~Bits::kOwnerLink;
    return;
  }
  // The posted call and the acquire are both given the address of the object's owner field. An
  // object dropped before they are done has to be withdrawn from the registry first, as Refuse
  // does.
  PostDeferred(TARN_GUEST_ADDRESS(DeferredRefComplete), object, creation_argument, slot, owner_id);
  // DeferredRefComplete turns the owner into a slot of the variant set it names.
  core::RegistryAcquireByIdOfKind(owner_id, characters::kVariantSetKind, kCounted, object, slot);
}
TARN_GUEST_FUNCTION(OwnerLinkBind);

uint32_t GameObjectLoad(uint32_t creation_argument, uint32_t type_word_out) {
  const uint32_t dir = *core::g_object_directory;
  {
    // The scratch word is needed only for the fetch, so its guest stack frame ends with this
    // scope, before any block is read.
    bridge::GuestStackFrame frame;
    auto scratch = frame.Local<orvix::be<uint32_t>>();
    *scratch = 0;
    if (dir == 0 || core::RegistryBlockFetch(dir, creation_argument, scratch.address()) == 0 || *scratch == 0) return 0;
  }
  const uint32_t controller = *app::kWorldController;
  if (controller == 0) return 0;
  core::LoadStream s = core::LoadStream::Open(dir);
  const uint32_t exclusion = s.U32();
  // The object is made only if the controller's word has a bit that the exclusion mask lacks. With
  // a controller word of 0110, a mask of 0010 leaves 0100 and the load goes on, while a mask of
  // 0110 leaves nothing and it stops. A controller word of 0 makes no object.
  if ((GuestRef<app::WorldController>(controller).record_word_c & ~exclusion) == 0) {
    s.Commit();
    return 0;
  }
  const uint32_t serialized = s.U32();
  const uint16_t state = s.U16();
  if (state & kStateNotCreated) {
    s.Commit();
    return 0;
  }
  // The first allocation comes after both tests, so the exits above have only the stream to commit
  // and nothing to free.
  const uint32_t object = AllocObjectRecord();
  if (object == 0) {
    s.Commit();
    return 0;
  }
  // Stored ahead of the blocks, because later steps read it from the object: the lighting test
  // below and OwnerLinkBind both depend on its bits.
  GuestRef<GameObject>(object).flags11 = s.U8();
  GuestRef<GameObject>(object).flags8 = 0;
  const uint32_t template_id = s.Id();
  // The position is published before the world entries are made and taken up again after, the same
  // exchange as in Handoff.
  s.Commit();
  WorldEntries e = WorldEntriesAtCreation(controller, object, template_id, WorldTemplateModeWanted(controller, template_id));
  s = core::LoadStream::Open(dir);
  const bool tm = e.template_mode;
  // Template mode drops bits from the object's word only. The stored word stays whole in
  // serialized, as it still describes which bytes follow.
  GameObjectApplyTypeWord(object, tm ? serialized & ~kTemplateClearedBits : serialized);
  SetObjectFlags(object, state);
  auto either = [&](uint32_t bit) { return ((Type(object) | serialized) & bit) != 0; };

  TransformRead(s, object);
  if (either(Bits::kPhysicsRep)) {
    if (tm) {
      s.Id();
    } else {
      GuestRef<GameObject>(object).physics = ResourceRefCreate(s, object);
      if (GuestRef<GameObject>(object).physics == 0) GameObjectApplyTypeWord(object, Type(object) & ~Bits::kPhysicsRep);
    }
  }
  if (either(Bits::kRenderObject)) {
    EngineObjectBlock(s, object, creation_argument, e);
    // Lighting is stored directly behind the render block, so its flag counts only when that block
    // is present.
    if ((GuestRef<GameObject>(object).flags11 & kCarriesLighting) && !LightingBlockRead(s, object)) {
      return Refuse(s, controller, creation_argument, object, e, "the lighting record of the object is not held whole");
    }
  }
  if (either(Bits::kAnimation)) {
    if (tm || GuestRef<GameObject>(object).anim == 0) {
      s.Id();
    } else {
      Handoff(s, [&] { ObjectLinkRead(GuestRef<GameObject>(object).anim, object); });
    }
  }
  // Without its typed record the record's bytes cannot be passed over: the object is refused too.
  if (serialized & Bits::kLoadedRecord) {
    const uint32_t typed = (Type(object) & Bits::kLoadedRecord) && GuestRef<GameObject>(object).ext != 0
                               ? uint32_t(Kind(object).loaded_record)
                               : 0u;
    if (typed != 0) Handoff(s, [&] { return render::TypedLoadDispatch(typed); });
    // The ready flag, set in the record itself, is the test of success here; the dispatch's result
    // is not used.
    if (typed == 0 || !(GuestRef<render::LoadedRecord>(typed).flags & kTypedRecordReady)) {
      return Refuse(s, controller, creation_argument, object, e, "its typed record cannot be read");
    }
  }
  uint8_t bound_flag = 0;
  if (!LaterBlocksRead(s, object, creation_argument, serialized, tm, &bound_flag)) {
    return Refuse(s, controller, creation_argument, object, e, "a block of its type word cannot be read whole");
  }
  WorldEntriesAfterBlocks(s, controller, object, serialized, e);
  // A last id is stored only when the flag of the bound record is 0 and the stored word has
  // neither a render object nor an effect tree. The stored word decides, since bits lost during
  // the load do not change the layout.
  if (bound_flag == 0 && !(serialized & (Bits::kRenderObject | Bits::kEffectTree))) s.Id();
  s.Commit();
  WorldEntriesEnd(e);
  // The registry's context word: a word that would run past guest memory is no place to write.
  if (auto* out = core::GuestRecordOrNull<orvix::be<uint32_t>>(type_word_out)) *out = Type(object);
  if ((Type(object) & Bits::kLoadedRecord) && GuestRef<GameObject>(object).ext != 0) {
    const uint32_t typed = Kind(object).loaded_record;
    // Finished here only when no render set is pending, and after the stream is committed and the
    // world entries are ended, so every block of the object has been read by then.
    if (typed != 0 && GuestRef<render::LoadedRecord>(typed).render_set_pending == 0) render::TypedRecordFinish(typed);
  }
  return object;
}
TARN_GUEST_FUNCTION(GameObjectLoad);

}  // namespace tarn::objects
