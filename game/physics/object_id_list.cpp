/*
 * Takes the first entry equal to an id out of a list, keeping the others in order; a later
 * duplicate stays.
 */
#include "game/physics/object_id_list.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"

namespace tarn::physics {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<core::GrowVector> g_object_id_list{"physics.object_id_list"};

void RemoveFromIdList(uint32_t list, uint32_t id) {
  core::LeastFormCallRecord("RemoveFromIdList", list, id);
  core::GrowVector& v = GuestRef<core::GrowVector>(list);
  if (v.data == 0) return;
  const uint32_t count = v.count <= v.capacity ? uint32_t(v.count) : uint32_t(v.capacity);
  for (uint32_t i = 0; i < count; ++i) {
    if (GuestRef<be<uint32_t>>(v.data + 4 * i) != id) continue;
    // Closes the gap: removing 7 from 5, 7, 9 moves 9 down one place and leaves a count of 2.
    for (uint32_t j = i + 1; j < count; ++j) {
      GuestRef<be<uint32_t>>(v.data + 4 * (j - 1)) = uint32_t(GuestRef<be<uint32_t>>(v.data + 4 * j));
    }
    v.count = count - 1;
    v.word = v.word + 1;
    return;
  }
}

}  // namespace tarn::physics
