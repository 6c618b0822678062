// The physics command dispatcher: PhysicsCommandExecute (declared with the command list) runs one
// command through a table of 59 handlers, each of which copies its payload, changes the kit's
// objects or a few game records and consumes the id's payload words. The payload records and the
// game-data constants the handlers use are here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

// The game data's constants, by role.
inline constexpr float kPhysicsZero = 0.0f;
inline constexpr float kPhysicsUnit = 1.0f;

// Mask word 0 bits that ShapeRecordSetMasks reads.
struct ShapeMaskBits {
  static constexpr uint32_t kFiltered = 0x1;  // with the shape-mask option: the masks are reduced
  static constexpr uint32_t kGroupOne = 0x4;  // the shape's collision group becomes 1
  static constexpr uint32_t kFilteredClears = 0x1 | 0x4 | 0x8;
};

// The game data's shape-mask option byte; nothing in the game writes it.
extern bridge::PlacedGuestGlobal<uint8_t> g_shape_mask_option;

// Payload records, by the commands that carry them. A u8 or u16 field takes the first bytes of
// its word in memory order; the rest of the word is not read.
struct TargetPayload {  // 1, 10, 18, 24, 39, 40
  be<uint32_t> target;  // record index, shape record or kit actor
};
struct ControllerCreatePayload {  // 0
  be<uint32_t> index;
  math::Vec3 position;
  math::Vec3 dimensions;
  be<float> step_offset;
  be<float> slope_limit;
  be<uint32_t> kind;  // low 8 bits: 0 box, 2 capsule
};
static_assert(offsetof(ControllerCreatePayload, dimensions) == 16 && offsetof(ControllerCreatePayload, kind) == 36);
static_assert(sizeof(ControllerCreatePayload) == 40);
struct TargetVectorPayload {  // 2, 13, 14, 19, 27, 28, 48, 49, 50
  be<uint32_t> target;  // record index, shape record, kit actor or system
  math::Vec3 v;
};
static_assert(sizeof(TargetVectorPayload) == 16);
struct ControllerSizePayload {  // 3
  be<uint32_t> index;
  be<uint32_t> kind;
  math::Vec3 d;
};
static_assert(sizeof(ControllerSizePayload) == 20);
struct TargetFloatPayload {  // 4, 7, 23, 25, 37, 38, 46, 47, 53 to 55
  be<uint32_t> target;
  be<float> value;
};
static_assert(sizeof(TargetFloatPayload) == 8);
struct TargetWordPayload {  // 41, 42, 45
  be<uint32_t> target;
  be<uint32_t> value;
};
static_assert(sizeof(TargetWordPayload) == 8);
struct TargetBytePayload {  // 5, 43, 44
  be<uint32_t> target;
  uint8_t flag;
  uint8_t ignored[3];
};
static_assert(offsetof(TargetBytePayload, flag) == 4 && sizeof(TargetBytePayload) == 8);
struct TargetHalfPayload {  // 6, 11
  be<uint32_t> target;
  be<uint16_t> value;
  uint8_t ignored[2];
};
static_assert(offsetof(TargetHalfPayload, value) == 4 && sizeof(TargetHalfPayload) == 8);
struct CapsuleSizePayload {  // 9
  be<uint32_t> record;
  be<float> radius;
  be<float> height;
};
static_assert(sizeof(CapsuleSizePayload) == 12);
struct MasksPayload {  // 12: the words in the order the posters pass them
  be<uint32_t> record;
  be<uint32_t> word1;
  be<uint32_t> word0;
  be<uint32_t> word3;
  be<uint32_t> word2;
};
static_assert(sizeof(MasksPayload) == 20);
struct TargetMatrixPayload {  // 15 to 17, 58
  be<uint32_t> target;  // shape record or game object
  math::Matrix44 m;
};
static_assert(offsetof(TargetMatrixPayload, m) == 4 && sizeof(TargetMatrixPayload) == 68);
struct OrientationPayload {  // 20: the kit's 3x3 matrix, row by row
  be<uint32_t> actor;
  be<float> m[3][3];
};
static_assert(sizeof(OrientationPayload) == 40);
struct QuatPayload {  // 21: x, y, z, w
  be<uint32_t> actor;
  be<float> q[4];
};
static_assert(sizeof(QuatPayload) == 20);
struct PosePayload {  // 22: the kit's 3x3 matrix row by row, then the position
  be<uint32_t> actor;
  be<float> m[3][3];
  math::Vec3 position;
};
static_assert(offsetof(PosePayload, position) == 40 && sizeof(PosePayload) == 52);
struct MassPayload {  // 26
  be<uint32_t> actor;
  be<float> mass;
  be<uint32_t> inertia[3];  // floats, tested as words
};
static_assert(sizeof(MassPayload) == 20);
struct ForcePayload {  // 29, 30, 35, 36
  be<uint32_t> actor;
  math::Vec3 v;
  be<uint32_t> mode;
};
static_assert(sizeof(ForcePayload) == 20);
struct ForceAtPointPayload {  // 31 to 34
  be<uint32_t> actor;
  math::Vec3 force;
  math::Vec3 point;
  be<uint32_t> mode;
};
static_assert(offsetof(ForceAtPointPayload, point) == 16 && sizeof(ForceAtPointPayload) == 32);
struct PairPayload {  // 51, 52
  be<uint32_t> system;
  be<uint32_t> a;
  be<uint32_t> b;
  uint8_t flag;
  uint8_t ignored[3];
};
static_assert(offsetof(PairPayload, flag) == 12 && sizeof(PairPayload) == 16);
struct ShapeEntryMassPayload {  // 56
  be<uint32_t> system;  // not read
  be<uint32_t> actor_ref;
  be<uint32_t> object;
  uint8_t entry_index;
  uint8_t ignored[3];
  be<float> unused;
};
static_assert(offsetof(ShapeEntryMassPayload, entry_index) == 12 && sizeof(ShapeEntryMassPayload) == 20);
struct FlagPayload {  // 57
  uint8_t flag;
  uint8_t ignored[3];
};
static_assert(sizeof(FlagPayload) == 4);

// Command 12's work, also called directly by shape creation: stores the four mask words in the
// shape record (reduced when the shape-mask option asks), hands the record's words to the kit shape
// as its groups mask and sets its group from the record's word 0 kGroupOne bit. A record of 0 does
// nothing.
void ShapeRecordSetMasks(uint32_t record, uint32_t word1, uint32_t word0, uint32_t word3, uint32_t word2);

}  // namespace tarn::physics
