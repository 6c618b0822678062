/*
 * Creates the segment rings of a trail, ages them and drops those that run empty.
 * TrailBlocksUpdate walks the emitter's block list, AgeBlock advances the live segments of one
 * ring, and TrailSegmentStep recomputes colour and points from the stored start and end values, so
 * rounding errors do not build up from frame to frame. The alive mark, the live count and the head
 * index must change together when a segment dies.
 */
#include "game/scene/trails/trail_blocks.h"

#include <algorithm>
#include <bit>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/scene/particles/particle_constants.h"

namespace tarn::scene {
namespace {

// 1.5 x 2^23: the sum's low mantissa bits hold d x t rounded to nearest, offset by 2^22 so that
// negative products keep the same exponent.
inline constexpr double kColourRoundBias = 12582912.0;
inline constexpr uint32_t kMantissaMask = 0x007FFFFF;
inline constexpr int32_t kRoundOffset = 0x00400000;

float Lerp(float a, float b, float t) { return a + t * (b - a); }

void LerpVec3(math::Vec3& out, const math::Vec3& a, const math::Vec3& b, float t) {
  out.x = Lerp(a.x, b.x, t);
  out.y = Lerp(a.y, b.y, t);
  out.z = Lerp(a.z, b.z, t);
}

// The cast to float does the rounding, because floats between 2^23 and 2^24 are whole numbers. For
// d = -100 and t = 0.25 the sum is 12582887, its mantissa bits are 4194279, and taking off 4194304
// leaves -25. The product must stay well within 2^22 either way.
int32_t RoundedProduct(int32_t d, float t) {
  const float sum = float(double(d) * double(t) + kColourRoundBias);
  return int32_t(std::bit_cast<uint32_t>(sum) & kMantissaMask) - kRoundOffset;
}

// Ages one block; true when it has run empty.
bool AgeBlock(uint32_t block, float dt) {
  TrailBlock& b = core::GuestRef<TrailBlock>(block);
  const uint32_t capacity = b.capacity;
  const float step = float(b.age_rate) * dt;
  for (uint32_t j = 0; j < capacity; ++j) {
    const uint32_t segment = TrailBlockSegment(block, j);
    TrailSegment& s = core::GuestRef<TrailSegment>(segment);
    if (s.alive != 1) continue;
    s.age = float(s.age) + step;
    // The strict test keeps the step's division sound: with a non-negative age, the lifetime is
    // above zero and t stays below 1.
    if (float(s.age) < float(s.lifetime)) {
      TrailSegmentStep(segment);
      continue;
    }
    s.alive = 0;
    // Capacity is a power of two, so the mask wraps the index: in a ring of 8, head 7 moves to 0.
    b.head = uint16_t((b.head + 1) & (capacity - 1));
    if (b.live_count != 0) b.live_count = uint16_t(b.live_count - 1);
  }
  // A block of capacity 0 skips the loop and counts as empty, so the next update frees it.
  return b.live_count == 0;
}

}  // namespace

uint32_t TrailBlockCreate(uint32_t count) {
  // The upper limit also keeps the capacity within its 16-bit field, since the next power of two
  // would be 65536.
  const uint32_t capacity = count == 0 || count > kTrailBlockMaxCapacity ? 0 : std::bit_ceil(count);
  // Zeroed memory is what makes the slots free and the indices start at 0. A count of 100 gives
  // 128 slots and 20 + 128 x 128 = 16404 bytes.
  const uint32_t block = core::NewLockedZeroed(uint32_t(sizeof(TrailBlock)) + capacity * uint32_t(sizeof(TrailSegment)));
  if (block == 0) return 0;
  TrailBlock& b = core::GuestRef<TrailBlock>(block);
  b.age_rate = kOneConstant;
  b.tex_coord = kZeroConstant;
  b.capacity = uint16_t(capacity);
  return block;
}

void TrailBlocksUpdate(uint32_t emitter, float dt) {
  TrailEmitter& e = core::GuestRef<TrailEmitter>(emitter);
  uint32_t n = std::min<uint32_t>(e.block_count, kTrailMaxBlocks);
  uint32_t i = 0;
  while (i < n) {
    const uint32_t block = e.blocks[i];
    if (block != 0 && !AgeBlock(block, dt)) {
      ++i;
      continue;
    }
    if (block != 0) core::HeapFreeLocked(block);
    // The index i stays put after a removal because the next block has moved into its place. With
    // A, B, C and B empty, C moves to slot 1, slot 2 becomes 0 and n drops to 2. Empty slots are
    // squeezed out the same way.
    for (uint32_t k = i; k + 1 < n; ++k) e.blocks[k] = uint32_t(e.blocks[k + 1]);
    e.blocks[n - 1] = 0;
    --n;
  }
  e.block_count = uint8_t(n);
}

void TrailSegmentStep(uint32_t segment) {
  TrailSegment& s = core::GuestRef<TrailSegment>(segment);
  const float t = float(s.age) / float(s.lifetime);
  s.colour = ColourLerp(s.colour_start, s.colour_end, t);
  LerpVec3(s.point_a, s.point_a_start, s.point_a_end, t);
  LerpVec3(s.point_b, s.point_b_start, s.point_b_end, t);
}

uint32_t ColourLerp(uint32_t c0, uint32_t c1, float t) {
  uint32_t out = 0;
  for (uint32_t shift = 0; shift < 32; shift += 8) {
    const int32_t e = int32_t((c0 >> shift) & 0xFF);
    const int32_t f = int32_t((c1 >> shift) & 0xFF);
    // For alpha 0x88 fading to 0x00 at t = 0.5, the difference of -136 gives -68, so the channel
    // becomes 0x44. The clamp stops a t outside 0 to 1 from spilling into the neighbouring
    // channel.
    const int32_t r = std::clamp(e + RoundedProduct(f - e, t), 0, 0xFF);
    out |= uint32_t(r) << shift;
  }
  return out;
}

void TrailSegmentSpawn(uint32_t segment, uint32_t a, uint32_t b, uint32_t c, uint32_t d, float lifetime,
                       float tex_coord, uint32_t colour_start, uint32_t colour_end) {
  TrailSegmentSpawn(core::GuestRef<TrailSegment>(segment), core::GuestRef<math::Vec3>(a), core::GuestRef<math::Vec3>(b),
                    core::GuestRef<math::Vec3>(c), core::GuestRef<math::Vec3>(d), lifetime, tex_coord, colour_start,
                    colour_end);
}

void TrailSegmentSpawn(TrailSegment& s, const math::Vec3& a, const math::Vec3& b, const math::Vec3& c,
                       const math::Vec3& d, float lifetime, float tex_coord, uint32_t colour_start,
                       uint32_t colour_end) {
  // Current points start equal to the start points, so the segment has a valid position before its
  // first step.
  s.point_a_start = s.point_a = a;
  s.point_b_start = s.point_b = b;
  s.point_a_end = c;
  s.point_b_end = d;
  s.scale = kOneConstant;
  s.age = kZeroConstant;
  s.lifetime = lifetime;
  s.colour_start = colour_start;
  s.colour_end = colour_end;
  s.tex_coord = tex_coord;
  s.alive = 1;
}

}  // namespace tarn::scene
