// The frame arena's allocation, the view snapshot the world update takes into it, the render
// object copy of the snapshot code, and the material commands that script natives queue in the
// arena record for the frame pass to apply to engine objects' parameter blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "game/render/render_frame_arena.h"
#include "game/render/view_record.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

inline constexpr uint16_t kViewSnapshotMagic = 0x5649;  // "VI"
inline constexpr uint32_t kViewSnapshotViewBytes = 464;  // the part of the view record copied

// A view as the frame draws it: a copy of the view, of its render record (which then names the
// copied camera matrix) and of that matrix, all in the arena page.
struct ViewSnapshot {
  be<uint16_t> magic;
  be<uint16_t> zero;
  uint8_t view[kViewSnapshotViewBytes];  // a ViewRecord's first bytes; its render_record names render
  render::ViewRenderRecord render;       // its inverse_target names camera
  math::Matrix44 camera;
};
static_assert(offsetof(ViewSnapshot, view) == 4 && offsetof(ViewSnapshot, render) == 468);
static_assert(offsetof(ViewSnapshot, camera) == 556 && sizeof(ViewSnapshot) == 620);
static_assert(offsetof(render::ViewRecord, render_record) < kViewSnapshotViewBytes);

// ViewRecord::flag_word's bit that the snapshot clears on the source view.
inline constexpr uint32_t kViewSnapshotPendingBit = 0x4;

// A queued change to an engine object's parameter block; data_size bytes of data follow at
// data_offset of the command buffer. The command holds one reference on object.
struct MaterialCommand {
  uint8_t kind;   // MaterialCommandKind
  uint8_t flags;  // MaterialCommandFlags
  be<uint16_t> data_size;
  be<uint32_t> object;       // RefCounted16 engine object; its parameter block is at +68
  be<uint32_t> data_offset;  // the texture pointer of a kind-6 command is its first data word
};
static_assert(offsetof(MaterialCommand, data_size) == 2 && offsetof(MaterialCommand, object) == 4);
static_assert(offsetof(MaterialCommand, data_offset) == 8 && sizeof(MaterialCommand) == 12);

struct MaterialCommandData {
  be<uint32_t> words[4];
};
static_assert(sizeof(MaterialCommandData) == 16);

struct MaterialCommandKind {
  static constexpr uint8_t kVector = 0;         // d0-d2 into the type-0 elements
  static constexpr uint8_t kVectorW = 1;        // d3 into the first list's type-0 element
  static constexpr uint8_t kParamType2 = 2;     // kinds 2 to 5 add an element of their type
  static constexpr uint8_t kParamType6 = 3;
  static constexpr uint8_t kParamType8 = 4;
  static constexpr uint8_t kParamType7 = 5;
  static constexpr uint8_t kTexture = 6;        // the posting native's texture reference
  static constexpr uint8_t kTwoFloatsA = 7;
  static constexpr uint8_t kFloat = 8;
  static constexpr uint8_t kTwoFloatsB = 9;
};

struct MaterialCommandFlags {
  static constexpr uint8_t kSecondList = 0x1;  // the block's list at +24
  static constexpr uint8_t kFirstList = 0x2;   // the block's list at +20
};

// The address of n bytes in the arena's page, which end at the advanced cursor. A request that
// would leave the page returns 0 and leaves the cursor (logged, debug break); a cursor of another
// generation only raises the debug break.
uint32_t ArenaAlloc(uint32_t arena, uint32_t n);

// The storage of one of the arena's per-frame lists, rebuilt at the start of each arena
// generation: size bytes at the front of the freshly reset page (0, logged, without room).
uint32_t NodePoolRebuild(uint32_t arena, uint32_t size);

// Copies the view, its render record and camera matrix into the frame arena and returns the
// snapshot's tagged handle (kNoArenaHandle, logged, without an arena or room in it).
uint32_t ViewSnapshotCreate(uint32_t ignored, uint32_t view);

// Copies the 124-byte render object src to dst.
void RenderObjectCopy(uint32_t dst, uint32_t src);

// Queues a command with the 16 bytes at data for object, taking a reference on it. A buffer without
// room for the whole command drops it (logged) without touching the object.
void MaterialCommandPost(uint32_t ignored, uint32_t object, uint8_t kind, uint8_t flags, uint32_t data);
// The same with size data bytes; false when it was dropped.
bool MaterialCommandPostBytes(uint32_t object, uint8_t kind, uint8_t flags, uint32_t data, uint32_t size);

// The command at offset of a buffer whose first used bytes are checked: 0 when its head or
// data would pass used or the buffer's limit.
uint32_t MaterialCommandAt(const render::FrameArena& arena, uint32_t offset, uint32_t used);

// Applies the queued commands in order, releases their objects and empties the buffer. Commands
// posted while it runs are discarded as MaterialCommandsDiscard does.
void MaterialCommandsApply(uint32_t arena);

// Empties the buffer without applying it: each command's object is released and a texture command
// drops the texture reference its poster took.
void MaterialCommandsDiscard(uint32_t arena);

}  // namespace tarn::objects
