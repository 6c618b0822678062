// The creation routine of shape descriptions (type 0xEE69): a physics::ShapeEntry read from the
// level data, its kind's parameter words in line and copied to the working words.
#pragma once

#include <cstdint>

namespace tarn::objects {

inline constexpr uint16_t kShapeDescType = 0xEE69;

// A new description (physics::ShapeEntryCreateDefault) filled from node's data: u16 flags, u8 kind, u8
// variant, the kind's float words, u8 node, u8 second node (flag kSwept only), u16 mass, u16
// density, eight u16 ids. A node without data gives the description as created; a block too short
// for its kind gives 0 (logged by the stream).
uint32_t ShapeDescLoad(uint32_t node, uint32_t);

}  // namespace tarn::objects
