// How the interface natives reach the element owner's items: every call reads the owner afresh and
// resolves the item id through the owner's page table (an index past a vector yields none).
#pragma once

#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_records.h"

namespace tarn::natives {

inline uint32_t InterfaceOwner() { return *render::g_element_owner; }

// The item (child link) of item_id, or 0.
inline uint32_t InterfaceItem(uint32_t item_id) {
  const uint32_t owner = InterfaceOwner();
  return owner != 0 ? ui::PtrVectorAtChecked(owner, item_id) : 0;
}

// The target of item_id's item when the target answers kind, or 0.
inline uint32_t InterfaceTargetOfKind(uint32_t item_id, uint32_t kind) {
  const uint32_t link = InterfaceItem(item_id);
  if (link == 0) return 0;
  const uint32_t target = core::GuestRef<ui::ElementChildLink>(link).target;
  return target != 0 && ui::TargetKind(target) == kind ? target : 0;
}

}  // namespace tarn::natives
