/*
 * Groups live effect records by owner into vertex ranges and writes their camera-facing or
 * motion-aligned quads. EffectBatchesBuild only counts: it fills the batch table with one range
 * per owner that has something to show. EffectOwnerQuadsWrite then walks the same live mask for
 * one owner and lets EffectRecordQuadWrite place each quad at the pool's write index. Both phases
 * share the pool's vertex count and limit, so they cannot run interleaved, and the ranges match
 * the written quads only while the records, owners and map flag stay unchanged between them. The
 * pool must exist before either phase runs.
 */
#include "game/render/effects/effect_quads.h"

#include <bit>

#include "game/core/guest_ref.h"
#include "game/math/float_util.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<math::Matrix44> g_map_camera_world{"render.map_camera_world"};
bridge::PlacedGuestGlobal<uint8_t> g_map_pass_flag{"render.map_pass_flag"};

namespace {

using Flags = EffectFlagBits;
using core::GuestRef;

constexpr float kZero = 0.0f;
constexpr float kUnit = 1.0f;

constexpr uint32_t RecordAddress(uint32_t pool, uint32_t k) {
  return pool + uint32_t(offsetof(EffectRecordPool, records)) + k * uint32_t(sizeof(EffectRecord));
}

// Calls visit(k) for every live record k, lowest first; a mask word is read once.
template <typename Visit>
void VisitLiveRecords(const EffectRecordPool& pool, Visit visit) {
  for (uint32_t w = 0; w < kEffectScannedMaskWords; ++w) {
    uint32_t bits = pool.live_mask[w];
    while (bits != 0) {
      const uint32_t k = 32 * w + uint32_t(std::countr_zero(bits));
      bits &= bits - 1;
      visit(k);
    }
  }
}

// An owner that is no readable record shows nowhere: the draw refuses it too.
bool OwnerHiddenOnMap(uint32_t owner) {
  // Outside the map pass the owner is not looked at, so no owner counts as hidden there.
  if (*g_map_pass_flag == 0) return false;
  const EffectOwner* o = core::GuestRecordOrNull<const EffectOwner>(owner);
  return o == nullptr || (uint32_t(o->flags) & kEffectOwnerHiddenOnMap) != 0;
}
// EffectRecordQuadWrite makes the same test. The two must agree, or a batch would reserve vertices
// for a quad that is not written.
bool RecordHiddenOnMap(const EffectRecord& r) {
  return *g_map_pass_flag != 0 && (uint32_t(r.map_word) & kEffectMapHidden) != 0;
}

struct V3 {
  float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(float k, V3 a) { return {k * a.x, k * a.y, k * a.z}; }

V3 Row(const math::Matrix44& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

// Zero length gives the zero vector (the refined estimate alone would give NaN).
V3 Normalised(V3 v) {
  const float s = v.x * v.x + v.y * v.y + v.z * v.z;
  // The negated test sends a NaN length to the zero vector as well.
  if (!(s > kZero)) return {kZero, kZero, kZero};
  const float k = math::ReciprocalSqrtRefined(s);
  return {v.x * k, v.y * k, v.z * k};
}

V3 Cross(V3 n, V3 d) { return {n.y * d.z - n.z * d.y, n.z * d.x - n.x * d.z, n.x * d.y - n.y * d.x}; }

// The first range is the current atlas cell, the second the next one. The defaults show the whole
// texture with a blend weight of 0, which is what a record without animation gets.
struct QuadUv {
  AtlasUv first, second;
  float blend_weight = kZero;
};

// The spawner sets the atlas and the period; any of them 0 leaves the default coordinates.
bool AtlasUsable(const EffectRecord& r) {
  // These values are divisors in the phase and cell arithmetic, so a zero in one of them must be
  // caught before that.
  return r.frame_count != 0 && r.columns != 0 && r.rows != 0 && float(r.animation_period) != kZero;
}

// The fraction of the current animation cycle.
float AnimationPhase(const EffectRecordPool& pool, const EffectRecord& r) {
  const float period = r.animation_period;
  const float e = float(pool.last_time) - float(r.animation_start);
  const float k = kUnit / period;
  const int32_t w = math::TruncateToInt32Saturated(double(e * k));
  // Takes the whole cycles off the elapsed time. With period 2 and 5 units elapsed, e * k is 2.5,
  // w is 2 and the phase is 0.5 * (5 - 4) = 0.5.
  return k * (e - float(w) * period);
}

QuadUv QuadTextureCoordinates(const EffectRecordPool& pool, const EffectRecord& r) {
  QuadUv uv;
  const uint32_t flags = r.flags;
  if ((flags & Flags::kAnimated) == 0 || !AtlasUsable(r)) return uv;
  const float phase = AnimationPhase(pool, r);
  const AtlasCell cell = AtlasCellFromPhase(r, phase);
  uv.first = AtlasCellUv(r, cell.column, cell.row);
  if ((flags & Flags::kFrameBlend) == 0) return uv;
  uv.blend_weight = cell.fraction;
  // One frame's share further on is the next cell, wrapped at the end of the cycle. With 4 frames
  // and phase 0.8, the current frame is 3 with fraction 0.2, and q goes from 1.05 to 0.05, which
  // is frame 0.
  float q = kUnit / float(r.frame_count) + phase;
  if (q - kUnit >= kZero) q = q - kUnit;
  const AtlasCell next = AtlasCellFromPhase(r, q);
  uv.second = AtlasCellUv(r, next.column, next.row);
  return uv;
}

}  // namespace

// Cells are numbered along a row first. With 8 frames in 4 columns and 2 rows, phase 0.7 gives f =
// 5.6, so frame 5 with fraction 0.6; the row is 5 / 8 * 2 = 1.25 cut to 1, and the column is 5 - 4
// * 1 = 1.
AtlasCell AtlasCellFromPhase(const EffectRecord& record, float phase) {
  const uint32_t frames = record.frame_count, columns = record.columns, rows = record.rows;
  AtlasCell cell;
  if (frames == 0 || columns == 0 || rows == 0) return cell;
  const float f = float(frames) * phase;
  const int32_t i = math::TruncateToInt32Saturated(double(f));
  cell.fraction = f - float(i);
  cell.row = math::TruncateToInt32Saturated(double((float(i) / float(columns * rows)) * float(rows)));
  cell.column = int32_t(uint32_t(i) - columns * uint32_t(cell.row));
  return cell;
}

AtlasUv AtlasCellUv(const EffectRecord& record, int32_t column, int32_t row) {
  const uint32_t columns = record.columns, rows = record.rows;
  AtlasUv uv;
  if (columns == 0 || rows == 0) return uv;
  const float w = float(columns), h = float(rows);
  uv.u0 = float(column) / w;
  uv.u1 = float(int32_t(uint32_t(column) + 1)) / w;  // wraps as the console's add does
  // V runs upwards while rows count from the top, hence the subtraction. Column 1, row 1 of a 4 by
  // 2 atlas covers u 0.25 to 0.5 and v 0 to 0.5.
  uv.v_bottom = kUnit - float(int32_t(uint32_t(row) + 1)) / h;
  uv.v_top = kUnit - float(row) / h;
  return uv;
}

void EffectRecordQuadWrite(uint32_t pool_address, uint32_t record) {
  EffectRecordPool& pool = GuestRef<EffectRecordPool>(pool_address);
  const EffectRecord& r = GuestRef<EffectRecord>(record);
  // In 64 bits, so that a limit near 2^32 cannot let the count wrap past it; the write index is
  // held to the same limit, as the writes go there.
  const uint64_t limit = uint32_t(pool.vertex_limit);
  // A quad that fills the range exactly still fits: count 8 passes with limit 12 and is refused
  // with limit 11. A refusal moves neither the count nor the write index.
  if (uint64_t(uint32_t(pool.vertex_count)) + kEffectQuadVertices > limit) return;
  if (uint64_t(uint32_t(pool.vertex_write_index)) + kEffectQuadVertices > limit) return;
  float h = kUnit;
  if (*g_map_pass_flag != 0) {
    if ((uint32_t(r.map_word) & kEffectMapHidden) != 0) return;
    if ((uint32_t(r.map_word) & kEffectMapScaleHeight) != 0) h = kEffectMapHeightFactor;
  }
  if (const uint32_t destination = pool.vertex_destination; destination != 0) {
    const QuadUv uv = QuadTextureCoordinates(pool, r);
    const float sx = r.size[0], sy = float(r.size[1]) * h;
    // The corner factors are -0.5 and 0.5, so the quad is centred on the position and size is its
    // full width and height.
    const float xs[2] = {sx * kEffectCornerLow, kEffectCornerHigh * sx};
    const float ys[2] = {sy * kEffectCornerLow, kEffectCornerHigh * sy};
    const uint32_t flags = r.flags;
    const uint32_t orientation = flags & Flags::kOrientationMask;
    const V3 p{r.position[0], r.position[1], r.position[2]};
    const float s = r.angle_sine, c = r.angle_cosine;
    const math::Matrix44& camera = *g_map_camera_world;
    V3 axis_a{}, axis_b{};
    bool rotate = false;
    if (orientation == Flags::kOrientationCamera) {
      axis_a = Row(camera, 0);
      axis_b = Row(camera, 2);
      // A camera-facing quad turns only when it spins. The motion-aligned one below applies the
      // stored sine and cosine regardless of that flag.
      rotate = (flags & Flags::kSpin) != 0;
    } else if (orientation == Flags::kOrientationMotion) {
      // A record that has not moved gives a zero direction, so both axes are zero and the four
      // corners fall on its position.
      const V3 n = Normalised({r.last_motion[0], r.last_motion[1], r.last_motion[2]});
      const V3 eye = Row(camera, 3);
      const V3 d = Normalised({p.x - eye.x, p.y - eye.y, p.z - eye.z});
      axis_a = n;
      // The second axis is at right angles to both the motion and the line of sight, which turns
      // the quad's face towards the camera as far as the motion allows. Motion straight along that
      // line gives a zero axis and a quad without width.
      axis_b = Normalised(Cross(n, d));
      rotate = true;
    }
    const uint32_t first = pool.vertex_write_index;
    for (uint32_t corner = 0; corner < kEffectQuadVertices; ++corner) {
      // Bit 0 of the corner picks the side and bit 1 the height: low-low, high-low, low-high,
      // high-high. The texture coordinates below use the same two bits and must stay in step.
      const uint32_t ix = corner & 1, iy = corner >> 1;
      const float x = xs[ix], y = ys[iy];
      // Other orientations keep this value: the bare corner offset, with neither position nor
      // camera applied.
      V3 at{x, y, kZero};
      if (orientation == Flags::kOrientationCamera || orientation == Flags::kOrientationMotion) {
        const float a = rotate ? x * c + y * s : x;
        const float b = rotate ? y * c - x * s : y;
        at = p + a * axis_a + b * axis_b;
      }
      EffectVertex& v = GuestRef<EffectVertex>(destination + (first + corner) * uint32_t(sizeof(EffectVertex)));
      v.x = at.x;
      v.y = at.y;
      v.z = at.z;
      v.blend_u = ix == 0 ? uv.second.u0 : uv.second.u1;
      v.blend_v = iy == 0 ? uv.second.v_bottom : uv.second.v_top;
      v.red = float(r.colour[0]);
      v.green = float(r.colour[1]);
      v.blue = float(r.colour[2]);
      v.alpha = float(r.colour[3]);
      v.u = ix == 0 ? uv.first.u0 : uv.first.u1;
      v.v = iy == 0 ? uv.first.v_bottom : uv.first.v_top;
      v.corner_factor = kEffectCornerHigh;
      v.blend_weight = uv.blend_weight;
    }
  }
  // Both advance even with a null destination, so a counting call gives the same total as a
  // writing one.
  pool.vertex_write_index = uint32_t(pool.vertex_write_index) + kEffectQuadVertices;
  pool.vertex_count = uint32_t(pool.vertex_count) + kEffectQuadVertices;
}

uint32_t EffectBatchesBuild(uint32_t, uint32_t, uint32_t) {
  const uint32_t pool_address = *g_effect_pool;
  EffectRecordPool& pool = GuestRef<EffectRecordPool>(pool_address);
  // Cleared before the early return, so that an empty pool does not leave an earlier build's
  // batches in force.
  pool.batch_count = 0;
  if (uint32_t(pool.live_count) == 0) return 0;
  pool.vertex_destination = 0;
  pool.vertex_limit = kEffectVertexBudget;
  pool.vertex_count = 0;
  pool.batches[0] = EffectBatch{};
  // A drawn bit means the record has been dealt with in this build, whether it was counted, hidden
  // or found no room.
  for (auto& word : pool.drawn_mask) word = 0;
  uint32_t cur = 0;
  uint32_t next = 0;
  for (;;) {
    // Each turn of the loop is one pass over the live records that gathers one owner. With owners
    // A, B, A, C the first pass takes records 0 and 2 and notes B as next, the second takes record
    // 1 and notes C, and the third takes record 3 and ends the build.
    EffectBatch& open = pool.batches[uint32_t(pool.batch_count)];
    VisitLiveRecords(pool, [&](uint32_t k) {
      const uint32_t bit = 1u << (k % 32);
      auto& drawn = pool.drawn_mask[k / 32];
      if ((uint32_t(drawn) & bit) != 0) return;
      const uint32_t o = pool.owners[k];
      if (o == 0 || (cur != 0 && o != cur)) {
        // Keeps the first other owner met in this pass. A record without an owner stores 0 here,
        // which changes nothing, and is left undrawn.
        if (next == 0) next = o;
        return;
      }
      if (OwnerHiddenOnMap(o)) {
        drawn = uint32_t(drawn) | bit;
        return;
      }
      // Reached only while no owner is chosen; later passes start with cur and the batch already
      // set up at the bottom of the loop.
      if (cur == 0) {
        open.owner = o;
        open.start = uint32_t(pool.vertex_count);
        open.end = uint32_t(pool.vertex_count);
        cur = o;
      }
      drawn = uint32_t(drawn) | bit;
      // The strict comparison stops one quad short of the budget: with a limit of 12,000 the total
      // ends at 11,996 at most.
      if (!(uint32_t(pool.vertex_count) + kEffectQuadVertices < uint32_t(pool.vertex_limit))) return;
      if (RecordHiddenOnMap(pool.records[k])) return;
      open.end = uint32_t(open.end) + kEffectQuadVertices;
      pool.vertex_count = uint32_t(pool.vertex_count) + kEffectQuadVertices;
    });
    cur = next;
    next = 0;
    // An owner whose records were all hidden leaves an empty range; its entry is then reused for
    // the next owner.
    if (uint32_t(open.end) > uint32_t(open.start)) {
      pool.batch_count = uint32_t(pool.batch_count) + 1;
      // The 256th complete batch leaves no entry for an open one.
      if (uint32_t(pool.batch_count) >= kEffectBatchCount) return pool.vertex_count;
    }
    EffectBatch& fresh = pool.batches[uint32_t(pool.batch_count)];
    fresh.owner = cur;
    fresh.start = uint32_t(pool.vertex_count);
    fresh.end = uint32_t(pool.vertex_count);
    if (cur == 0 || !(uint32_t(pool.vertex_count) + kEffectQuadVertices < uint32_t(pool.vertex_limit)))
      return pool.vertex_count;
  }
}

uint32_t EffectOwnerQuadsWrite(uint32_t, uint32_t owner, uint32_t destination, uint32_t limit) {
  const uint32_t pool_address = *g_effect_pool;
  EffectRecordPool& pool = GuestRef<EffectRecordPool>(pool_address);
  if (uint32_t(pool.live_count) == 0) return 0;
  if (owner != 0 && OwnerHiddenOnMap(owner)) return 0;
  // EffectRecordQuadWrite takes its target and limits from the pool, so these fields must be set
  // before the walk. The write index restarts at 0 because destination is the start of this
  // owner's own range.
  pool.vertex_destination = destination;
  pool.vertex_limit = limit;
  pool.vertex_count = 0;
  pool.current_owner = owner;
  pool.cleared_word = 0;
  pool.vertex_write_index = 0;
  VisitLiveRecords(pool, [&](uint32_t k) {
    const uint32_t o = pool.owners[k];
    // Owner 0 matches nothing, so such a call writes no quads and returns 0.
    if (o != 0 && o == owner) EffectRecordQuadWrite(pool_address, RecordAddress(pool_address, k));
  });
  return pool.vertex_count;
}

}  // namespace tarn::render
