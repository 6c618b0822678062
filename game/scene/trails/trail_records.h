// Motion histories of point parts and the trail emitters of trail parts, with the ring blocks of
// segments that an emitter lays down. An emitter owns its blocks (dense, newest first) and one
// reference on its resource; it does not own the parts it links.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

using orvix::be;

// The last four positions of a part, newest first, and the directions of travel through them.
struct MotionHistory {
  math::Vec3 p0, p1, p2, p3;
  math::Vec3 d0, d1, d2;
};
static_assert(offsetof(MotionHistory, d0) == 48 && sizeof(MotionHistory) == 84);

inline constexpr uint32_t kTrailMaxLinks = 8;
inline constexpr uint32_t kTrailMaxBlocks = 4;

struct TrailFlags {
  static constexpr uint16_t kEmitting = 0x0001;
  static constexpr uint16_t kEndMidpoint = 0x0002;
  static constexpr uint16_t kEndShape4 = 0x0004;
  static constexpr uint16_t kEndShape8 = 0x0008;
  static constexpr uint16_t kEndSpread = 0x0010;
  static constexpr uint16_t kEndShape20 = 0x0020;
  static constexpr uint16_t kEndShape40 = 0x0040;
  static constexpr uint16_t kAdvanceTexCoord = 0x0080;
};

struct TrailEmitter {
  be<uint32_t> resource;  // counted reference, or 0
  be<uint32_t> reserved_pointer;
  be<uint32_t> colour_start;  // alpha in the top byte, then red, green, blue
  be<uint32_t> colour_end;
  be<float> param_a;
  be<float> lifetime;
  uint8_t link_count;
  uint8_t block_count;
  be<uint16_t> flags;  // TrailFlags
  be<float> param_b;
  be<float> spread;
  be<float> param_c;
  MotionHistory history;
  be<float> param_d;
  be<uint32_t> blocks[kTrailMaxBlocks];  // TrailBlock, the first block_count in use
  be<uint32_t> links[kTrailMaxLinks];    // render::PartRecord of kind point, or 0
};
static_assert(offsetof(TrailEmitter, link_count) == 24 && offsetof(TrailEmitter, flags) == 26);
static_assert(offsetof(TrailEmitter, param_b) == 28 && offsetof(TrailEmitter, history) == 40);
static_assert(offsetof(TrailEmitter, param_d) == 124 && offsetof(TrailEmitter, blocks) == 128);
static_assert(offsetof(TrailEmitter, links) == 144 && sizeof(TrailEmitter) == 176);

struct TrailSegment {
  be<float> age;
  be<float> lifetime;
  be<float> scale;
  be<uint32_t> colour;
  be<uint32_t> colour_start;
  be<uint32_t> colour_end;
  math::Vec3 point_a;
  math::Vec3 point_b;
  math::Vec3 point_a_start;
  math::Vec3 point_b_start;
  math::Vec3 point_a_end;
  math::Vec3 point_b_end;
  be<uint32_t> words96[6];
  be<float> tex_coord;
  uint8_t alive;  // exactly 1 when live
  uint8_t padding125[3];
};
static_assert(offsetof(TrailSegment, point_a) == 24 && offsetof(TrailSegment, point_b_end) == 84);
static_assert(offsetof(TrailSegment, tex_coord) == 120 && offsetof(TrailSegment, alive) == 124);
static_assert(sizeof(TrailSegment) == 128);

// A header and then capacity segments, in one heap block.
struct TrailBlock {
  be<uint16_t> head;  // the oldest segment
  be<uint16_t> write_index;
  be<uint16_t> unused4;
  be<uint16_t> live_count;
  be<float> age_rate;
  be<float> tex_coord;
  be<uint16_t> capacity;  // a power of two, or 0
  uint8_t padding18[2];
};
static_assert(offsetof(TrailBlock, live_count) == 6 && offsetof(TrailBlock, capacity) == 16);
static_assert(sizeof(TrailBlock) == 20);

inline constexpr uint32_t kTrailBlockMaxCapacity = 32768;

inline uint32_t TrailBlockSegment(uint32_t block, uint32_t j) {
  return block + uint32_t(sizeof(TrailBlock)) + j * uint32_t(sizeof(TrailSegment));
}

// The default of param_a and the segments a switched-on trail asks for per link and second.
inline constexpr float kTrailParamDefault = 0.5f;
inline constexpr float kTrailBlockRate = 30.0f;
inline constexpr uint32_t kTrailColourStartDefault = 0x88FFFFFF;
inline constexpr uint32_t kTrailColourEndDefault = 0x00FFFFFF;

}  // namespace tarn::scene
