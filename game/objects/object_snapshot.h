// Object snapshot packets: each drawn game object is written into the frame arena's page as a
// packet (placement, box, light copy or render object copy with its attachments) that no longer
// changes while the game goes on, and the reference assignments queued in the arena record are
// applied once per frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/shapes.h"
#include "game/math/types.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/render_frame_arena.h"
#include "game/render/render_object.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

inline constexpr uint16_t kObjectPacketTag = 0x4741;  // "GA"
inline constexpr uint16_t kLightPacketTag = 0x4C49;   // "LI"

struct SnapshotPacketFlags {
  static constexpr uint16_t kWritten = 0x1;
  static constexpr uint16_t kBox = 0x2;         // the box holds the object's bounds
  static constexpr uint16_t kRenderPart = 0x4;  // the render object copy follows
  static constexpr uint16_t kPartsObject = 0x8;  // the type word has kPartsObject
};

struct SnapshotPacketHead {
  be<uint16_t> tag;
  be<uint16_t> flags;  // SnapshotPacketFlags
  math::Matrix44 matrix;
  math::Aabb box;  // kBox: the object's bounds, else zero
};
static_assert(offsetof(SnapshotPacketHead, matrix) == 4 && offsetof(SnapshotPacketHead, box) == 68);
static_assert(sizeof(SnapshotPacketHead) == 92);

inline constexpr uint32_t kLightSnapshotBytes = 192;

struct LightSnapshotPacket {
  SnapshotPacketHead head;
  render::LoadedRecord light;  // its matrix names head.matrix
};
static_assert(offsetof(LightSnapshotPacket, light) == 92 && sizeof(LightSnapshotPacket) == 284);

struct ObjectSnapshotPacket {
  SnapshotPacketHead head;
  render::RenderObject render_part;  // transform names head.matrix, bounds head.box (or 0)
};
static_assert(offsetof(ObjectSnapshotPacket, render_part) == 92 && sizeof(ObjectSnapshotPacket) == 224);

// Writes object's packet at the arena's cursor and returns the packet's tagged cursor; 0 when the
// packet (with its copied arrays) does not fit in the page or the object list is full (logged,
// debug break), with nothing written.
uint32_t ObjectSnapshotWrite(uint32_t state, uint32_t object);

// Copies size bytes (rounded up to 4) from source to cursor in the arena's page and returns the
// cursor after them; 0, logged, when they would leave the page.
uint32_t SnapshotAppendCopy(uint32_t state, uint32_t cursor, uint32_t source, uint32_t size);

// Applies the frame arena's queued reference assignments in order, empties the queue and finishes.
// An entry whose holder, mesh part or slot does not exist is skipped (logged).
void SnapshotApplyQueuedRefs();

// The step after the reference queue was emptied: it changes nothing, the state stays as it is.
void SnapshotQueueFinish(uint32_t state);

}  // namespace tarn::objects
