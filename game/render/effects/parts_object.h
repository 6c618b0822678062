// Parts objects: the 24-byte header and its 56-byte part records, their creation, attachment to a
// transform, the stored form of a part, copies from a template or another instance, the switch of a
// part, the per-frame placement and update, the collector's step of a part and the destruction.
// Point parts (kind 3) own a motion history and trail parts (kind 4) a trail emitter of the scene
// code. Particle systems (kind 1) and loader-made records (kind 2) come with their own code: until
// then a part of those kinds keeps no target, and the stored part whose kind data cannot be read
// yet ends its block (logged, recorded).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

using orvix::be;

struct PartKind {
  static constexpr uint32_t kParticleSystem = 1;
  static constexpr uint32_t kLoadedRecord = 2;
  static constexpr uint32_t kPoint = 3;
  static constexpr uint32_t kHistory = 4;
  static constexpr uint32_t kMeshPart = 5;  // not owned
};

struct PartRecord {
  be<uint32_t> kind;    // PartKind
  be<uint32_t> id;      // unique in its object; links between parts name it
  be<uint32_t> target;  // the kind's record, or 0
  be<uint32_t> flags;   // PartRecordFlags; the other bits are only copied
  be<float> offset[3];     // in the owner's space
  be<float> direction[3];  // in the owner's space
  be<float> third[3];      // a particle system's scale
  be<uint32_t> owner_transform;  // a copy of the object's
};
static_assert(offsetof(PartRecord, id) == 4 && offsetof(PartRecord, target) == 8);
static_assert(offsetof(PartRecord, flags) == 12 && offsetof(PartRecord, offset) == 16);
static_assert(offsetof(PartRecord, direction) == 28 && offsetof(PartRecord, third) == 40);
static_assert(offsetof(PartRecord, owner_transform) == 52 && sizeof(PartRecord) == 56);

struct PartRecordFlags {
  static constexpr uint32_t kFullMatrix = 0x1;
  static constexpr uint32_t kActive = 0x2;
  static constexpr uint32_t kWantsBlock = 0x4;
};

struct PartsObject {
  be<uint16_t> flags;  // PartsObjectFlagBits; the other bits are only copied
  uint8_t part_count;
  uint8_t suspended;            // non-zero: the per-frame update passes the object over
  be<uint32_t> owner_transform;  // ObjectTransform (flag kFullMatrix) or a bare position, or 0
  be<uint16_t> settings;  // 1 at creation; a template's stored flags are ORed in
  uint8_t unwritten10[2];
  be<uint32_t> holder;      // the PartsObjectHolder (template) it was made from, one reference, or 0
  be<uint32_t> start_high;  // start stamp: the game clock's seconds as a signed 64-bit integer
  be<uint32_t> start_low;
  PartRecord parts[1];  // part_count of them
};
static_assert(offsetof(PartsObject, part_count) == 2 && offsetof(PartsObject, suspended) == 3);
static_assert(offsetof(PartsObject, owner_transform) == 4 && offsetof(PartsObject, settings) == 8);
static_assert(offsetof(PartsObject, holder) == 12 && offsetof(PartsObject, start_high) == 16);
static_assert(offsetof(PartsObject, start_low) == 20 && offsetof(PartsObject, parts) == 24);
inline constexpr uint32_t kPartsObjectHeaderSize = offsetof(PartsObject, parts);

struct PartsObjectFlagBits {
  static constexpr uint16_t kFullMatrix = 0x1;
  static constexpr uint16_t kRemap = 0x8;  // read by the placement of particle systems
};

inline constexpr uint16_t kPartsObjectInitialSettings = 1;
// A fresh part's offset and direction, and its third vector.
inline constexpr float kPartVectorZero = 0.0f;
inline constexpr float kPartVectorOne = 1.0f;

inline uint32_t PartsObjectPart(uint32_t object, uint32_t i) {
  return object + kPartsObjectHeaderSize + i * uint32_t(sizeof(PartRecord));
}

// A new object of count parts, or 0 when the heap has no room.
uint32_t PartsObjectCreate(uint8_t count);
// Attaches the object and each part to a full-matrix transform (0: none).
void PartsPropagateWord(uint32_t object, uint32_t transform);
// Attaches the object and each part to a bare position (a Vec3).
void PartsAttachPosition(uint32_t object, uint32_t position);
// Reads one stored part from the object directory's load stream into part, with its target: a
// point part's history, a trail part's emitter (its links resolved against object's parts).
void PartLoad(uint32_t part, uint32_t word, uint32_t object);
// The first part of object carrying id when it is a point part (the only kind a trail links), else 0.
uint32_t PartsObjectPointPart(uint32_t object, uint32_t id);

// Makes holder (a PartsObjectHolder, or 0) the object's template, moving one reference.
void PartsObjectSetTemplate(uint32_t object, uint32_t holder);
// Fills dst's parts from src's template (src itself when it has none), as far as both counts go,
// then links dst's trail parts to dst's own point parts.
void PartsObjectRefresh(uint32_t dst, uint32_t src, uint32_t owner);
// Copies part src into part dst with a target of its own (a trail emitter without blocks or links).
void PartCopy(uint32_t dst, uint32_t src, uint32_t owner);
// Takes the template part's vectors and restarts the part's target.
void PartResetFromTemplate(uint32_t part, uint32_t template_part);
// Takes the template's settings word and restarts every part from the template's; an object
// without a template is left as it is (logged).
void PartsObjectResetFromTemplate(uint32_t object);
// The box of the object's parts at out: minimum Vec3 then maximum Vec3.
void PartsObjectBounds(uint32_t object, uint32_t out);
void PartsNoOp();

// Switches the part on (on != 0) or off when its active bit differs; a trail part switched on gets a
// fresh block, switched off it stops.
void BatchRecordRemove(uint32_t part, uint8_t on);
// 1 while the part still shows something (live particles, trail blocks), else 0.
uint32_t PartHasLiveContent(uint32_t part);
// Suspends: every particle system's block freed, its emitting state kept aside.
void PartsFreeDataBlocks(uint32_t object);
// Resumes: a block for every particle system without one, its kept emitting state back.
void PartsAllocParticleBlocks(uint32_t object);

uint32_t PartsObjectIsRemapped(uint32_t object);
// Places every active part from its owner's transform, then advances the targets that move by
// themselves; nothing while the object is suspended.
void PartsObjectUpdate(uint32_t object, float dt);
// Pushes an active point or trail part's world position into its history; a part attached to no
// transform is not placed.
void PartPlace(uint32_t part, uint32_t remap);

// The collector's step of one part: its owner transform, its target and what the target reaches.
void GcMarkPart(uint32_t part);

// Frees every part's target by kind (mesh parts are not owned) and clears it.
void PartsObjectDestroyParts(uint32_t object, uint32_t owner);
// Destroys the parts' targets, lets go of the holder it was made from and frees the object.
void RenderNodeDelete(uint32_t object, uint32_t owner);

}  // namespace tarn::render
