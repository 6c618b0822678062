/*
 * Builds a small reference record for a loaded resource named by id, and later swaps an object's
 * resolved owner link for a reference slot. ResourceRefCreate reads the id, takes its kind from
 * the object directory through IdKind and passes it to the builder of that kind, which allocates
 * the record and gives the registry the address of its resource word to bind. DeferredRefComplete
 * checks the kind the same way before it touches the object.
 */
#include "game/objects/creation/resource_refs.h"

#include "bridge/guest_function.h"
#include "game/characters/variant_records.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/entry_arrays.h"
#include "game/objects/creation/param_records.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_components.h"
#include "game/physics/physics_body.h"
#include "game/physics/zero_record.h"

namespace tarn::objects {

using core::GuestRef;

// The reference is the object's physics body until its definition is built into one.
static_assert(offsetof(EntryArrayRef, flags) == offsetof(physics::PhysicsBody, flags));

namespace {

constexpr uint32_t kAcquireAddReference = 2;
constexpr uint32_t kNoId = 0xFFFFFFFF;

// The directory's kind of id; false when it does not know the id.
bool IdKind(uint32_t id, uint16_t* kind) {
  const uint32_t dir = *core::g_object_directory;
  const int32_t element = core::DirectoryFindId(dir, id);
  // Element 0 is a usable index, so only a negative result counts as not found; the test has to
  // come before the cast to unsigned.
  if (element < 0) return false;
  const core::IdRegistryEntry* e = core::DirectoryEntry(dir, uint32_t(element));
  if (e == nullptr) return false;
  *kind = e->type;
  return true;
}

uint32_t ParamRefCreate(uint32_t id, uint32_t owner) {
  const uint32_t ref = core::NewLocked(sizeof(ParamRef));
  if (ref == 0) return 0;
  ParamRef& r = GuestRef<ParamRef>(ref);
  r.value = kParamZero;
  // Cleared before the acquire, which is handed this word's address: clearing it afterwards would
  // erase a resource that was bound at once.
  r.resource = 0;
  core::RegistryAcquireByIdOfKind(id, kParamRecordKind, kAcquireAddReference, owner,
                                  ref + uint32_t(offsetof(ParamRef, resource)));
  r.kind = RefKind::kParam;
  return ref;
}

uint32_t EntryArrayRefCreate(uint32_t id, uint32_t owner) {
  const uint32_t ref = core::NewLocked(sizeof(EntryArrayRef));
  if (ref == 0) return 0;
  EntryArrayRef& r = GuestRef<EntryArrayRef>(ref);
  r.zero_record = 0;
  r.byte8 = 0;
  r.byte9 = 1;
  for (be<uint32_t>& w : r.words12) w = 0;
  r.byte24 = 0;
  r.index = kNoRefIndex;
  for (be<uint32_t>& w : r.words28) w = 0;
  r.resource = 0;
  core::RegistryAcquireByIdOfKind(id, kEntryArrayKind, kAcquireAddReference, owner,
                                  ref + uint32_t(offsetof(EntryArrayRef, resource)));
  for (be<uint32_t>& w : r.words44) w = 0;
  r.kind = RefKind::kEntryArray;
  r.flags = physics::PhysicsBodyFlags::kRebuild;
  r.zero_record = physics::ZeroRecord12Create();
  return ref;
}

}  // namespace

uint32_t ResourceRefCreate(core::LoadStream& s, uint32_t owner) {
  const uint32_t id = s.Id();
  uint16_t kind = 0;
  // The "no id" value is tested first, so the directory is never searched for it. A caller also
  // gets 0 when the builder finds no room.
  if (id == kNoId || !IdKind(id, &kind)) return 0;
  if (kind == kParamRecordKind) return ParamRefCreate(id, owner);
  if (kind == kEntryArrayKind) return EntryArrayRefCreate(id, owner);
  return 0;
}

void DeferredRefComplete(uint32_t object, uint32_t, uint32_t target, uint32_t id) {
  uint16_t kind = 0;
  if (id == kNoId || !IdKind(id, &kind) || kind != characters::kVariantSetKind) return;
  const uint32_t set = GuestRef<be<uint32_t>>(target);
  if (set == 0) return;  // nothing resolved: there is no count to hand over
  const uint32_t slot = RefSlotCreate();
  if (slot == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "DeferredRefComplete: no room for the slot of object {:#x}", object);
    return;
  }
  const characters::VariantSet& r = GuestRef<characters::VariantSet>(set);
  // The current index is the set's own word: past its elements the slot's value is 0.
  const uint32_t index = r.reserved;
  // With 3 elements, index 2 reads the word at elements + 8, while index 3 gives 0.
  GuestRef<RefSlot>(slot).selected =
      (r.elements != 0 && index < r.element_count) ? uint32_t(GuestRef<be<uint32_t>>(r.elements + 4 * index)) : 0u;
  // The slot takes the set before the link's own count is released below; in the other order the
  // set could lose its last count while the slot is still being filled.
  RefSlotAssign(slot, set);
  GuestRef<GameObject>(object).owner = slot;
  characters::RefCounted16ReleaseI(set);
}
TARN_GUEST_FUNCTION(DeferredRefComplete);

void EmptyRoutine() {}
TARN_GUEST_FUNCTION(EmptyRoutine);

}  // namespace tarn::objects
