// The render side's snapshot of the world for the frame: the game side gives the drawn objects
// their render records in the frame arena, copies what the render side walks (the light list, the
// view slots, the HUD pass list, the colour record) into the arena and publishes a copy of the
// world record that names those copies. The render-side jobs (their thread's arena slot set) find
// the copy through CurrentWorld. Beside it, the groups of the render-node list get their "some
// member active" flag once a frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/app/world_record.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

// Raised by every GroupActiveFlagUpdate; a group stamped with the current value was done this frame.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_group_frame_counter;

// MeshGroup::flags bit set while some member's render object has kGroupMemberActive.
inline constexpr uint8_t kGroupSomeMemberActive = 0x20;
// Bit of a member's render object flags that makes its group active.
inline constexpr uint32_t kGroupMemberActive = 0x00010000;

// The world copy runs from the record's start through the last field the render side reads (the
// HUD passes read the batch mesh list); the deferred activations after it are the game side's.
inline constexpr uint32_t kWorldSnapshotBytes =
    uint32_t(offsetof(app::WorldRecord, batch_mesh) + sizeof(app::WorldRecord::batch_mesh));
static_assert(kWorldSnapshotBytes % 4 == 0 && kWorldSnapshotBytes <= sizeof(app::WorldRecord));

// Copies size bytes (rounded up to 4, the padding zeroed) from source to the arena's cursor and
// returns the copy's address; size 0 gives the cursor's address and copies nothing. A copy that
// would pass the page's end is refused: 0, the cursor stays (logged, debug break).
uint32_t ArenaCopy(uint32_t arena, uint32_t source, uint32_t size);

// For each group of the world's render-node list not yet stamped this frame: stamps it and sets
// kGroupSomeMemberActive exactly when a member's render object has kGroupMemberActive.
void GroupActiveFlagUpdate(uint32_t world);

// Gives the objects of lists 3, 16, 18 and 17 without a render record of this frame one, points the
// copied light lists at the render records of the objects they name, and publishes the world copy
// in render::g_world_copy_reference. When any copy does not fit in the page the reference is
// kNoArenaHandle (logged): the render side then works on the live world this frame.
void RenderSnapshotBuild(uint32_t world);

}  // namespace tarn::characters
