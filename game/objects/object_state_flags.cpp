/*
 * Replaces an object's 16-bit state word and carries the side effects of the bits that change to
 * its parts object, render object and bounds manager entry. The requested word is first reduced to
 * a combination the object's type allows, then compared with the stored one, and the final store
 * comes last. A separate query hands out the object's physics handle while that is not busy.
 */
#include "game/core/guest_ref.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/render/effects/parts_object.h"
#include "game/render/render_object.h"
#include "game/scene/ptr_array_object_reset.h"

namespace tarn::objects {

namespace {

using State = ObjectStateBits;
using Type = ObjectTypeBits;

// Hidden and shown need a render object or a parts object to act on.
bool CanShowOrHide(uint32_t type) { return (type & (Type::kPartsObject | Type::kRenderObject)) != 0; }

// Does not test kPartsObject, so the caller has to check that bit first.
uint32_t PartsObjectOf(const GameObject& o) {
  if (!(o.type & Type::kExtension) || o.ext == 0) return 0;
  return core::GuestRef<ObjectExtension>(o.ext).parts;
}

// An eligible object with bounds joins the bounds manager when kUnbounded goes and leaves it when
// kUnbounded comes back. The manager keeps out any object whose stored word has kUnbounded, so the
// insert sees the new word and the removal the old one.
void RefileInBoundsManager(uint32_t object, GameObject& o, uint16_t f, uint16_t old) {
  if (!(o.type & Type::kBoundsBox) || !(o.flags8 & ObjectFlagBits::kBoundsEligible)) return;
  if (!((f ^ old) & State::kUnbounded)) return;
  const uint32_t manager = *g_bounds_manager;
  if (manager == 0) return;
  if (!(f & State::kUnbounded)) {
    // Only the kUnbounded bit is merged into the old word here; the other changed bits stay
    // unstored until SetObjectFlags ends.
    ObjectStateStore(o, uint16_t((old & ~State::kUnbounded) | (f & State::kUnbounded)));
    BoundsManagerInsert(manager, object, 0);
    return;
  }
  const uint16_t slots = core::GuestRef<BoundsManager>(manager).object_slots;
  if (slots != 0) BoundsManagerRemove(manager, object, slots);
}

}  // namespace

// The low 16 bits of flags replace the whole word, so a caller changing one bit must pass the
// current state with that bit edited. If both kHidden and kKeepShown are requested, kHidden wins.
void SetObjectFlags(uint32_t object, uint32_t flags) {
  GameObject& o = core::GuestRef<GameObject>(object);
  const uint32_t type = o.type;
  uint16_t f = uint16_t(flags);
  if (f & State::kDormant) f &= ~State::kKeepActive;
  if (f & State::kHidden) f &= ~State::kKeepShown;
  uint16_t old = o.state;
  if ((f ^ old) & State::kHidden) {
    if (!CanShowOrHide(type)) {
      f &= ~State::kHidden;
    } else if ((f & State::kHidden) && (old & State::kKeepShown)) {
      f &= ~State::kKeepShown;
    }
    // Runs when kHidden is requested to change in either direction, so showing frees the blocks as
    // well as hiding.
    if (type & Type::kPartsObject) {
      if (const uint32_t parts = PartsObjectOf(o); parts != 0) render::PartsFreeDataBlocks(parts);
    }
  }
  old = o.state;
  if ((f ^ old) & State::kKeepShown) {
    if (!CanShowOrHide(type)) {
      f &= ~State::kKeepShown;
    } else if ((f & State::kKeepShown) && (old & State::kHidden)) {
      f &= ~State::kHidden;
    }
  }
  if ((f & State::kCreated) && (type & Type::kRenderObject) && o.render != 0) {
    render::RenderObject& r = core::GuestRef<render::RenderObject>(o.render);
    r.flags2 = uint16_t(r.flags2 | render::RenderObjectFlags2::kCreated);
  }
  RefileInBoundsManager(object, o, f, old);
  // Clearing the bit before the comparison means that an old word which still had it counts as a
  // change and resets the array once.
  if (type & (Type::kLoadedRecord | Type::kAnimation)) f &= ~State::kListReset;
  if (((f ^ old) & State::kListReset) && (type & Type::kRenderObject) && o.render != 0) {
    const uint32_t array = core::GuestRef<render::RenderObject>(o.render).pointer_array;
    if (array != 0) scene::PtrArrayObjectReset(array);
  }
  ObjectStateStore(o, f);
}

// Returns the physics handle, not the object; 0 covers a null object, no representation and a busy
// one alike.
uint32_t GetLinkedObjectIfIdle(uint32_t object) {
  if (object == 0) return 0;
  const GameObject& o = core::GuestRef<GameObject>(object);
  if (!(o.type & Type::kPhysicsRep) || o.physics == 0) return 0;
  return core::GuestRef<LinkedRecordHead>(o.physics).busy == 0 ? uint32_t(o.physics) : 0;
}

}  // namespace tarn::objects
