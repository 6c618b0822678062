/*
 * Handles the life of a binding that refers to a game object, and the lists that bindings and
 * activated objects are filed in. A binding is initialized, loaded by id with an added reference,
 * marked by the collector, and finally released, which gives the reference back. The attach
 * routines push a binding's address onto the mask record of the holder's target and create that
 * record on first use. BindingPayloadResolve starts an object's own binding list, using the
 * parameter slot pool's list to avoid starting it twice.
 */
#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/short_array.h"
#include "game/objects/creation/binding_groups.h"
#include "game/objects/creation/type_word_hooks.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/object_marks.h"
#include "game/objects/object_release.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"

namespace tarn::objects {

namespace {

using core::GuestRef;

constexpr uint32_t kAcquireAddReference = 2;
// GameObject::flags8: the object has bindings in its mask record.
constexpr uint8_t kHasMaskBindings = 0x04;

ObjectRefBinding& Ref(uint32_t binding) { return GuestRef<ObjectRefBinding>(binding); }

// The holder fields the apply routines read.
static_assert(offsetof(ParamSlot, mode) == 16 && offsetof(ParamSlot, user) == 52);

// Linear search over directory indices, not object addresses; list.data is the guest address of
// the 4-byte words.
bool ActivationListHolds(const core::ShortArray& list, uint32_t index) {
  for (uint32_t k = 0; k < list.count; ++k) {
    if (GuestRef<be<uint32_t>>(list.data + 4 * k) == index) return true;
  }
  return false;
}

}  // namespace

// Returns the target's existing record or makes one. The existing one counts only when the type
// bit is set, the extension exists and its contacts field is non-zero; otherwise a new vector is
// linked in.
uint32_t MaskRecordOf(uint32_t target) {
  const GameObject& t = GuestRef<GameObject>(target);
  if ((t.type & ObjectTypeBits::kContactsEnabled) != 0) {
    if (const ObjectExtension* ext = core::GuestRecordOrNull<ObjectExtension>(t.ext)) {
      if (ext->contacts != 0) return ext->contacts;
    }
  }
  const uint32_t m = LockedVectorCreate();
  if (m == 0) return 0;
  LinkSetWithTypeBit(target, m);
  const ObjectExtension* ext = core::GuestRecordOrNull<ObjectExtension>(GuestRef<GameObject>(target).ext);
  // Reads the link back to learn whether it was stored. Only then is m reachable from the target;
  // if not, it is freed here and the caller gets 0.
  if (ext == nullptr || ext->contacts != m) {
    core::HeapFreeLocked(m);  // an object without an extension has nowhere to keep it
    return 0;
  }
  return m;
}

void ObjectRefBindingInit(uint32_t binding) {
  ObjectRefBinding& r = Ref(binding);
  // A non-zero flags value makes ObjectRefBindingLoad read first and second from the data, so a
  // binding that was initialized and then loaded takes both words.
  r.header.flags = 1;
  r.first = kNoRefValue;
  r.second = 0;
  r.object = 0;
}
TARN_GUEST_FUNCTION(ObjectRefBindingInit);

void ObjectRefBindingRelease(uint32_t binding) {
  ObjectRefBinding& r = Ref(binding);
  if (r.object == 0) return;
  GameObjectRelease(r.object, 0);
  // Clearing the field makes a second release do nothing, so the reference is given back once.
  r.object = 0;
}
TARN_GUEST_FUNCTION(ObjectRefBindingRelease);

void ObjectRefBindingRemove(uint32_t binding) {
  const uint32_t object = Ref(binding).object;
  // Only takes the object out of the world: the field and its reference stay, and
  // ObjectRefBindingRelease is still needed.
  if (object != 0) GameObjectRemoveFromWorld(object, 0);
}
TARN_GUEST_FUNCTION(ObjectRefBindingRemove);

void ObjectRefBindingMark(uint32_t binding) {
  be<uint32_t>& object = Ref(binding).object;
  if (object < core::kGcPlainNumberLimit) return;
  GcMarkChildren(core::GcRelocateField(object));
}
TARN_GUEST_FUNCTION(ObjectRefBindingMark);

void ObjectRefBindingLoad(uint32_t binding) {
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t id = s.Id();
  ObjectRefBinding& r = Ref(binding);
  // The flags value from before the call decides how much is consumed: non-zero reads two more
  // words, 0 reads none and leaves first and second as they were. A wrong value here would
  // misalign everything read afterwards.
  if (r.header.flags != 0) {
    r.first = s.U32();
    r.second = s.U32();
  }
  s.Commit();
  // The acquisition is given the address of the object field to fill, so the binding must stay at
  // this address while it is pending.
  core::RegistryAcquireByIdOfKind(id, kGameObjectLoadKind, kAcquireAddReference, 0,
                                  binding + uint32_t(offsetof(ObjectRefBinding, object)));
  r.header.flags = 1;
}
TARN_GUEST_FUNCTION(ObjectRefBindingLoad);

void ObjectRefBindingLoadAlt(uint32_t binding) { ObjectRefBindingLoad(binding); }
TARN_GUEST_FUNCTION(ObjectRefBindingLoadAlt);

void MaskListAttach(uint32_t binding, uint32_t holder) {
  const uint32_t target = GuestRef<ParamSlot>(holder).user;
  if (target == 0) return;
  const uint32_t m = MaskRecordOf(target);
  if (m == 0) return;
  {
    // The lock covers just the push; the record is found or created before it is taken.
    ObjectLockScope lock;
    core::ShortArrayPushWord(m + uint32_t(offsetof(LockedVector, values)), binding);
  }
  GameObject& t = GuestRef<GameObject>(target);
  t.flags8 = uint8_t(t.flags8 | kHasMaskBindings);
}
TARN_GUEST_FUNCTION(MaskListAttach);

void MaskListAttachAlt(uint32_t binding, uint32_t, uint32_t holder) { MaskListAttach(binding, holder); }
TARN_GUEST_FUNCTION(MaskListAttachAlt);

void MaskListAttachIfClear(uint32_t binding, uint32_t, uint32_t holder) {
  if (GuestRef<ParamSlot>(holder).mode == 0) MaskListAttach(binding, holder);
}
TARN_GUEST_FUNCTION(MaskListAttachIfClear);

void BindingPayloadResolve(uint32_t payload) {
  const uint32_t object = GuestRef<be<uint32_t>>(payload);
  if (object == 0) return;
  const int32_t index = core::DirectoryFindObject(*core::g_object_directory, object);
  const uint32_t pool = *g_param_slot_pool;
  if (index >= 0 && pool != 0) {
    const uint32_t list = pool + uint32_t(offsetof(ParamSlotPool, pointers));
    // An index already in the list means that the object's bindings were started before, so
    // nothing is dispatched again.
    if (ActivationListHolds(GuestRef<core::ShortArray>(list), uint32_t(index))) return;
    // Pushed before the dispatch, so if the dispatch leads back here for the same object, the
    // nested call finds the index and returns. Without a directory index or a pool nothing is
    // recorded, and every call dispatches.
    core::ShortArrayPushWord(list, uint32_t(index));
  }
  BindingListDispatch(object);
}
TARN_GUEST_FUNCTION(BindingPayloadResolve);

}  // namespace tarn::objects
