// The joints of a driven body: its kind record lists up to sixteen joints between pairs of its
// elements, built when the body starts being simulated; and the settle test that ends the
// simulation once every element has come to rest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

inline constexpr uint32_t kElementKindJointCount = 16;

struct ElementJointKind {
  static constexpr uint8_t kRevolute = 0;
  static constexpr uint8_t kSpherical = 1;
};

// One joint between two elements, named by their element ids.
struct JointEntry {
  uint8_t first_element_id;
  uint8_t second_element_id;
  uint8_t joint_kind;  // ElementJointKind; any other value builds nothing
  uint8_t spare;
  math::Vec3 axis;     // in the first element's frame
  be<float> value1;    // revolute: low limit; spherical: swing spring (used when > 0)
  be<float> value2;    // revolute: high limit; spherical: swing limit
  be<float> value3;    // spherical: twist limit (the range is -value3 to +value3)
  be<float> value4;    // spherical: twist spring (used when > 0)
  math::Vec3 second_axis;  // spherical: swing axis in the first element's frame
};
static_assert(offsetof(JointEntry, axis) == 4 && offsetof(JointEntry, value1) == 16);
static_assert(offsetof(JointEntry, value4) == 28 && offsetof(JointEntry, second_axis) == 32);
static_assert(sizeof(JointEntry) == 44);

struct ElementKindRecord {
  uint8_t joint_count;  // entries used, 0 to 16
  uint8_t spare;
  be<uint16_t> enable_mask;  // bit j: entry j is built
  JointEntry joints[kElementKindJointCount];
};
static_assert(offsetof(ElementKindRecord, enable_mask) == 2 && offsetof(ElementKindRecord, joints) == 4);
static_assert(sizeof(ElementKindRecord) == 4 + 16 * 44);

// The kind table: the body layout table (body_layout_table.h), whose four layouts are the records of
// kind indices 0 to 3; 0 when there is none.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_element_kind_table;

// The kind record of a driven body (its kind index into the table); 0 when there is no table or the
// index is past the four layouts.
uint32_t ElementKindRecordOf(uint32_t kind_index);

// One kit joint per enabled entry of the record's kind, anchored and oriented from the elements'
// bone poses now; sets the record's joints-built flag.
void DrivenBodyBuildJoints(uint32_t record, uint32_t game_object);

// After a step in the settle-test state: damps the elements that came to rest; 1 when all have,
// after switching off the joints' limits and springs, else 0.
uint8_t DrivenBodySettleTest(uint32_t record);

}  // namespace tarn::physics
