/*
 * Turns a system's particles into vertices for drawing. ParticleSystemWriteVertices takes a place
 * in two rings of vertex buffers, whose cursors and buffer indices are global, writes six vertices
 * per particle and fills a draw record saying where they start and how many triangles they make.
 * The number written is bounded by ParticleDrawnCount, the capacity and the room left in the
 * buffer. ParticleDrawBind is separate: it binds the state object and shader for one of two
 * formats and answers the vertex stride.
 */
#include "game/render/effects/particle_vertices.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/types.h"
#include "game/render/device_record.h"
#include "game/render/effects/particle_system.h"
#include "game/render/gpu_buffer.h"
#include "game/render/particle_rings.h"
#include "game/render/saved_render_states.h"
#include "game/render/shared_shader_tables.h"
#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"

namespace tarn::render {
namespace {

using core::GuestRef;

constexpr uint32_t kDrawFractionThreshold = 0x82092128;
// The float at this address is also the random offset of the particle updates, so both depend on
// it.
constexpr uint32_t kDrawFractionNumerator = 0x8209A484;
constexpr int32_t kRingFitLimit = 256;
constexpr uint32_t kLockDiscard = 4;  // first lock of a buffer, at cursor 0
constexpr uint32_t kLockAppend = 2;
constexpr uint32_t kPointStateWord = 25, kQuadStateWord = 27;  // words +100 and +108 of the declarations
constexpr uint32_t kPointShader = 2, kQuadShader = 4;
constexpr uint32_t kPointStride = 20, kQuadStride = 28;
constexpr uint32_t kParticleQuadBytes = kParticleQuadVertices * kParticleQuadVertexSize;

struct Corner {
  int16_t u, v, x, y;
};
// Two triangles over a square: entries 0 to 2 are one, 3 to 5 the other, wound the same way and
// sharing corners (1, 1) and (−1, −1). v is 0 where y is 1.
constexpr Corner kCorners[kParticleQuadVertices] = {{0, 0, -1, 1}, {0, 1, -1, -1}, {1, 0, 1, 1},
                                                    {1, 1, 1, -1}, {1, 0, 1, 1},  {0, 1, -1, -1}};

float TitleFloat(uint32_t address) { return *orvix::memory::Memory::active()->At<orvix::be<float>>(address); }

uint32_t RingRecord(const ParticleRingTable& table, uint32_t index) {
  return index < kParticleRingBuffers ? uint32_t(table[index]) : 0u;
}

// The CPU address of size bytes at offset of the ring record's buffer, or 0 (no record, a range
// past the buffer, or the library refusing the lock).
uint32_t RingLock(uint32_t record, uint32_t offset, uint32_t size, uint32_t flags) {
  if (record == 0) return 0;
  const GpuBufferRecord& r = GuestRef<GpuBufferRecord>(record);
  // The size is checked first so that r.size - size cannot wrap below zero. In a buffer of 100
  // bytes, 40 at offset 60 fit and 40 at offset 61 do not.
  if (r.resource == 0 || size > r.size || offset > r.size - size) return 0;
  bridge::GuestStackFrame frame;
  const auto out = frame.Local<orvix::be<uint32_t>>();
  *out.get() = 0;
  GpuBufferLock(record, out.address(), offset, size, flags);
  return *out.get();
}

void RingUnlock(uint32_t record) {
  if (record != 0 && GuestRef<GpuBufferRecord>(record).resource != 0)
    orvix::console::GpuVertexBufferUnlock(GuestRef<GpuBufferRecord>(record).resource);
}

void WriteQuad(ParticleVertex* out, const Particle& p, const math::Vec3f& origin) {
  // The six vertices carry the same centre and differ only in texture and corner values; the
  // position itself holds no size or facing.
  const float x = float(p.position.x) + origin.x, y = float(p.position.y) + origin.y,
              z = float(p.position.z) + origin.z;
  const uint32_t colour = p.colour;
  const int16_t second = p.second_key;
  for (uint32_t k = 0; k < kParticleQuadVertices; ++k) {
    ParticleVertex& v = out[k];
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.colour = colour;
    v.u = kCorners[k].u;
    v.v = kCorners[k].v;
    v.corner_x = kCorners[k].x;
    v.corner_y = kCorners[k].y;
    v.second_key = second;
  }
}

}  // namespace

float ParticleDrawFractionThreshold() { return TitleFloat(kDrawFractionThreshold); }

uint32_t ParticleDrawnCount(uint32_t system) {
  const ParticleSystem& s = GuestRef<ParticleSystem>(system);
  const float step = TitleFloat(kDrawFractionNumerator) / float(s.draw_fraction);
  // The divisor is a whole number: a quotient of 2.5 becomes 2, so 9 live particles give 4. A step
  // larger than the live count gives 0, and a negative one ends as 0 below.
  const int32_t k = math::TruncateToInt32Saturated(double(step));
  if (k == 0) {
    // The guest's divide guard: logged, and the count is 0.
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "particle draw step of system {:#010x} is 0 (divide guard)", system);
    return 0;
  }
  const int32_t n = int32_t(uint32_t(s.live_count)) / k;
  return n > 0 ? uint32_t(n) : 0u;
}

void ParticleSystemWriteVertices(uint32_t system, uint32_t record) {
  const ParticleSystem& s = GuestRef<ParticleSystem>(system);
  ParticleDrawRecord& r = GuestRef<ParticleDrawRecord>(record);
  // Without a definition there is no capacity to fit or particles to draw.
  const uint32_t cap = s.definition != 0 ? uint32_t(GuestRef<MaterialResource>(s.definition).capacity) : 0u;
  // Fit is judged by the capacity, the most the system could write, and not by the live count: a
  // cursor at 200 with a capacity of 64 makes 264 and starts again at 0.
  if (int32_t(uint32_t(*kParticlePointCursor) + cap) > kRingFitLimit) {
    *kParticlePointCursor = 0;
    *kParticlePointIndex = 0;
  }
  // The cursor counts vertices: the whole capacity's quads must fit in the buffer as well.
  const uint32_t quad_bytes = cap * kParticleQuadVertices * kParticleQuadVertexSize;
  if (int32_t(uint32_t(*kParticleQuadCursor) + cap) > kRingFitLimit ||
      uint64_t(*kParticleQuadCursor) * kParticleQuadVertexSize + quad_bytes > kParticleQuadRingBytes) {
    *kParticleQuadCursor = 0;
    *kParticleQuadIndex = 0;
  }
  const uint32_t point_cursor = *kParticlePointCursor, quad_cursor = *kParticleQuadCursor;
  uint32_t n = 0;
  if (s.definition != 0 && s.block != 0 && float(s.draw_fraction) > TitleFloat(kDrawFractionThreshold)) {
    const uint32_t point_record = RingRecord(*kParticlePointRing, *kParticlePointIndex);
    const uint32_t point_lock = RingLock(point_record, kPointStride * point_cursor, kPointStride * cap,
                                         point_cursor == 0 ? kLockDiscard : kLockAppend);
    bridge::GuestStackFrame frame;
    const auto origin = frame.Local<math::Vec3>();
    ParticleSystemSpaceOrigin(system, origin.address());
    const math::Vec3f o = math::Load(*origin.get());
    // Never more than the block holds or than the locked range of the capacity's quads.
    n = std::min({ParticleDrawnCount(system), uint32_t(s.live_count), cap});
    uint32_t quad_record = 0;
    if (n != 0) {
      quad_record = RingRecord(*kParticleQuadRing, *kParticleQuadIndex);
      // A capacity larger than a whole buffer draws what one buffer holds.
      const uint32_t offset = kParticleQuadVertexSize * quad_cursor;
      const uint32_t size = quad_record != 0 ? uint32_t(GuestRef<GpuBufferRecord>(quad_record).size) : 0u;
      // The sizes are compared first because the subtraction is unsigned. With 1000 bytes left and
      // 168 to a quad, room would be 5.
      const uint32_t room = size > offset ? (size - offset) / kParticleQuadBytes : 0u;
      n = std::min(n, room);
      // The locked range can exceed what is written, but n is at most both cap and room, so the
      // writes stay inside it.
      const uint32_t base = n == 0 ? 0u : RingLock(quad_record, offset, kParticleQuadBytes * std::min(cap, room),
                                                   quad_cursor == 0 ? kLockDiscard : kLockAppend);
      if (base == 0) {
        // Clearing the record as well as the count keeps the unlock below from running for a lock
        // that was not given.
        n = 0;
        quad_record = 0;
      } else {
        ParticleVertex* out = &GuestRef<ParticleVertex>(base);
        const Particle* particles = &GuestRef<Particle>(s.block);
        for (uint32_t i = 0; i < n; ++i) WriteQuad(out + kParticleQuadVertices * i, particles[i], o);
      }
    }
    if (point_lock != 0) RingUnlock(point_record);
    if (quad_record != 0) RingUnlock(quad_record);
  }
  // The record is filled on every path, so a system that draws nothing still gets a triangle count
  // of 0. The start values are the cursors from before this system's vertices.
  r.point_start = uint16_t(point_cursor);
  r.point_count = 0;
  r.first_quad_vertex = uint16_t(quad_cursor);
  r.triangle_count = uint16_t(kParticleQuadVertices * n / 3);
  r.point_index = uint8_t(*kParticlePointIndex);
  r.quad_index = uint8_t(*kParticleQuadIndex);
  *kParticleQuadCursor = quad_cursor + kParticleQuadVertices * n;
  *kParticlesWritten = *kParticlesWritten + n;
}

uint32_t ParticleDrawBind(uint32_t point_flag) {
  // Only the low byte of the flag counts: 0x100 selects quads.
  const bool point = (point_flag & 0xFF) != 0;
  const uint32_t stride = point ? kPointStride : kQuadStride;
  const uint32_t dev = *g_device_record_pointer;
  // The stride is answered even when there is no device to bind to.
  if (dev == 0) return stride;
  const DeviceRecord& d = GuestRef<DeviceRecord>(dev);
  const uint32_t device = d.device;
  if (device == 0) return stride;
  // A table too short for the format binds no state object rather than a word past its end.
  orvix::console::GpuBindStateObject(device, StateObjectTableEntry(d, point ? kPointStateWord : kQuadStateWord));
  const uint32_t shader = ShaderObjectOf(g_shader_table_b->entries[point ? kPointShader : kQuadShader]);
  orvix::console::GpuBindShaderB(device, shader);
  return stride;
}

}  // namespace tarn::render
