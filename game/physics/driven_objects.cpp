#include "game/physics/driven_objects.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"

namespace tarn::physics {

bridge::PlacedGuestGlobal<be<uint32_t>> g_driven_object_table{"physics.driven_object_table"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_lookup_driver_table{"physics.lookup_driver_table"};

void SlotTableReset(uint32_t slots) {
  core::LeastFormCallRecord("SlotTableReset", slots);
  core::GuestRef<DrivenSlotTable>(slots) = DrivenSlotTable{};
}

}  // namespace tarn::physics
