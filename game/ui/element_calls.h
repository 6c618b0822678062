// The virtual operations of the framework's element objects, called through their class tables
// so that each object's own class runs.
#pragma once

#include <cstdint>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_records.h"

namespace tarn::ui {

// The routine in slot `slot` of the class table the object starts with.
inline uint32_t ElementSlotTarget(uint32_t object, uint32_t slot) {
  const uint32_t table = core::GuestRef<be<uint32_t>>(object);
  return core::GuestRef<be<uint32_t>>(table + 4 * slot);
}

template <typename R = void, typename... Args>
R ElementCallSlot(uint32_t object, uint32_t slot, Args... args) {
  return bridge::GuestInvoke<R>(ElementSlotTarget(object, slot), object, args...);
}

inline uint32_t TargetKind(uint32_t target) { return ElementCallSlot<uint32_t>(target, kTargetSlotKind); }
// Writes the target's bounds into the ElementRect16 at rect.
inline void TargetBounds(uint32_t target, uint32_t rect) { ElementCallSlot(target, kTargetSlotBounds, rect); }
inline uint32_t LinkKeyDown(uint32_t target, uint32_t link, uint32_t key_record) {
  return ElementCallSlot<uint32_t>(target, kTargetSlotKeyDown, link, key_record);
}
inline uint32_t LinkKeyUp(uint32_t target, uint32_t link, uint32_t key_record) {
  return ElementCallSlot<uint32_t>(target, kTargetSlotKeyUp, link, key_record);
}
inline void TargetEnabledChanged(uint32_t target, uint32_t link) {
  ElementCallSlot(target, kTargetSlotEnabledChanged, link);
}
inline void LinkGainFocus(uint32_t link) { ElementCallSlot(link, kLinkSlotGainFocus); }
inline void LinkLoseFocus(uint32_t link) { ElementCallSlot(link, kLinkSlotLoseFocus); }
// Moves the drawable to the ElementPoint16 at point.
inline void DrawableMoveTo(uint32_t drawable, uint32_t point) { ElementCallSlot(drawable, kDrawableSlotMoveTo, point); }
inline void PictureShowTexture(uint32_t part, uint32_t texture) {
  ElementCallSlot(part, kPictureSlotShowTexture, texture, uint32_t{1});
}

}  // namespace tarn::ui
