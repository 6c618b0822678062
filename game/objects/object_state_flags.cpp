#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/render/render_object.h"

namespace tarn::objects {

namespace {

using State = ObjectStateBits;

// Hidden and shown need a render object or a parts object to act on.
bool CanShowOrHide(uint32_t type) {
  return (type & (ObjectTypeBits::kPartsObject | ObjectTypeBits::kRenderObject)) != 0;
}

}  // namespace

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
  }
  old = o.state;
  if ((f ^ old) & State::kKeepShown) {
    if (!CanShowOrHide(type)) {
      f &= ~State::kKeepShown;
    } else if ((f & State::kKeepShown) && (old & State::kHidden)) {
      f &= ~State::kHidden;
    }
  }
  if ((f & State::kCreated) && (type & ObjectTypeBits::kRenderObject) && o.render != 0) {
    render::RenderObject& r = core::GuestRef<render::RenderObject>(o.render);
    r.flags2 = uint16_t(r.flags2 | render::RenderObjectFlags2::kCreated);
  }
  if (type & (ObjectTypeBits::kLoadedRecord | ObjectTypeBits::kAnimation)) f &= ~State::kListReset;
  o.state = f;
}

uint32_t GetLinkedObjectIfIdle(uint32_t object) {
  const GameObject& o = core::GuestRef<GameObject>(object);
  if (!(o.type & ObjectTypeBits::kPhysicsRep) || o.physics == 0) return 0;
  return core::GuestRef<LinkedRecordHead>(o.physics).busy == 0 ? uint32_t(o.physics) : 0;
}

}  // namespace tarn::objects
