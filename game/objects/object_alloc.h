// The object services that make new objects: the fresh record, the reference slot, the frame
// arena's handles, and the saved half of the transform that a placed copy keeps as its home.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/render_frame_arena.h"

namespace tarn::objects {

// What a fresh record holds besides zeros.
inline constexpr uint16_t kFreshState = 0x0008;   // ObjectStateBits::kUnbounded
inline constexpr uint8_t kFreshDetailByte = 0x33;  // GameObject::byte9
using render::kNoArenaHandle;
inline constexpr uint16_t kNoIndex = 0xFFFF;       // GameObject::activity_index and view_index

extern bridge::PlacedGuestGlobal<uint8_t> g_object_serial;  // the serial the next record takes

// A fresh 64-byte GameObject from the game heap (taken under the heap lock): count 0, state 0x0008,
// type 0, no parts, detail byte 0x33, no arena handle, the next serial byte and the bounds word's
// change bit, known to the object registry (GameObjectIsLive) until its block is given back. 0 when
// the heap has no room, with nothing written.
uint32_t AllocObjectRecord();

// An empty RefSlot from the game heap (both words 0); 0 when the heap has no room.
uint32_t RefSlotCreate();
// Gives back the slot's count of its held record (which may end the record), then frees the slot.
void RefSlotDestroy(uint32_t slot);

// The address 4 bytes into the frame-arena block that handle names (offset in bits 0-19). A handle
// whose tag (bits 20-30) is not the arena's raises the debug break and still resolves. 0, logged,
// without an arena or when the block's first word would lie past the arena's page. context is not
// read.
uint32_t ArenaHandleResolve(uint32_t context, uint32_t handle);

// With type bit 0x4, copies the present transform into the record's saved half: the whole matrix
// for a full transform, else the position. Otherwise, or without a transform record, nothing.
void ObjectStoreTransform(uint32_t object);

}  // namespace tarn::objects
