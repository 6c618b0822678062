/*
 * Creates, releases and relocates the vertex buffers of two particle rings whose tables lie at
 * fixed guest addresses. Creation fills only empty entries and takes one reference on each new
 * record; release gives the records back and zeroes the entries, so creation can fill them again.
 */
#include "game/render/particle_rings.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_texture.h"
#include "game/render/resources/buffer_records.h"

namespace tarn::render {
namespace {

// Written again every frame, so the buffers are the dynamic kind.
void RingFill(ParticleRingTable& table, uint32_t bytes, const char* ring) {
  for (uint32_t i = 0; i < kParticleRingBuffers; ++i) {
    if (table[i] != 0) continue;
    const uint32_t record = VertexBufferRecordCreate(bytes, kGpuBufferFlagDynamic);
    if (record == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "ParticleRingsCreate: no room for {} buffer {}", ring, i);
    } else {
      GpuBufferRecord& r = core::GuestRef<GpuBufferRecord>(record);
      r.ref_count = uint16_t(r.ref_count + 1);  // the ring's
    }
    table[i] = record;
  }
}

void RingRelease(ParticleRingTable& table) {
  for (auto& record : table) {
    if (record != 0) VertexBufferRecordRelease(record);
    record = 0;
  }
}

}  // namespace

void ParticleRingsCreate() {
  // One quad buffer takes 2048 * 6 * 28 = 344064 bytes, one point buffer 2048 * 20 = 40960.
  RingFill(*kParticleQuadRing, kParticleQuadRingBytes, "quad");
  RingFill(*kParticlePointRing, kParticlePointRingBytes, "point");
  *kParticleQuadCursor = 0;
  *kParticlePointCursor = 0;
  *kParticleQuadIndex = 0;
  *kParticlePointIndex = 0;
}

void ParticleRingsRelease() {
  RingRelease(*kParticleQuadRing);
  RingRelease(*kParticlePointRing);
}

void GcRelocateParticleRings() {
  for (const uint32_t table : {kParticleQuadRing.address(), kParticlePointRing.address()}) {
    // The entry's address is passed, not its value, so the table can follow a record that moves.
    for (uint32_t i = 0; i < kParticleRingBuffers; ++i) GcRelocateMarkField(table + i * uint32_t(sizeof(uint32_t)));
  }
}

}  // namespace tarn::render
