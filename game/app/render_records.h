// The render records of the frame arena as the game side's records name them: a game object's
// render-record handle (GameObject::arena_handle) names its snapshot packet, whose render record
// (the copy of its render object or of its light) follows the packet's head.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/objects/object_snapshot.h"

namespace tarn::app {

inline constexpr uint32_t kPacketRenderRecordOffset = sizeof(objects::SnapshotPacketHead);
static_assert(kPacketRenderRecordOffset == offsetof(objects::ObjectSnapshotPacket, render_part) &&
              kPacketRenderRecordOffset == offsetof(objects::LightSnapshotPacket, light));

// Whether the handle names a block of the arena's current generation (a handle of none never does).
bool RenderRecordHandleCurrent(uint32_t handle);

// The address of the object's render record of this frame; 0 without one, and 0 for a handle of an
// older generation, which also raises the debug break: the record it named is gone.
uint32_t ObjectRenderRecordGet(uint32_t object);

}  // namespace tarn::app
