/*
 * Draws one mesh per live particle of a system. BatchTransformUpdate filters out systems with
 * nothing to draw, finds the mesh through the system's definition and the space origin once, then
 * walks the particle block; for each particle MeshParticleMatrix builds a matrix that goes
 * straight to EffectMeshDraw.
 */
#include "game/render/effects/mesh_particles.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/step_order_log.h"
#include "game/math/quat.h"
#include "game/math/types.h"
#include "game/render/effect_lists.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/effects/particle_system.h"
#include "game/render/effects/particle_vertices.h"

namespace tarn::render {
namespace {

using core::GuestRef;

// EffectTitleConstantsStaticInit stores 0 and 1 at these two addresses.
constexpr uint32_t kTitleZeroK = 0x8209A474;
constexpr uint32_t kTitleOneK = 0x8209A484;

}  // namespace

void MeshParticleMatrix(const math::Vec3& origin, const OrientedParticle& p, math::Matrix44& m) {
  const float zero = TitleK(kTitleZeroK), one = TitleK(kTitleOneK);
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t c = 0; c < 4; ++c) m.m[r][c] = r == c ? one : zero;
  }
  // Row 3 holds the translation, origin plus particle position: origin x 10 and particle x 2 give
  // 12.
  m.m[3][0] = float(origin.x) + float(p.base.position.x);
  m.m[3][1] = float(origin.y) + float(p.base.position.y);
  m.m[3][2] = float(origin.z) + float(p.base.position.z);
  math::QuatToMatrix(&p.orientation, &m, 0);
  // The size byte is the particle's +32 byte, the second key of the 44-byte layout.
  const float size = float(p.base.second_key) * TitleK(kMeshParticleSizeScaleK);
  // Scaling comes after the rotation and stops at the 3x3 part, so size never moves the particle;
  // a size byte of 0 collapses the mesh to a point.
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 3; ++c) m.m[r][c] = float(m.m[r][c]) * size;
  }
}

void BatchTransformUpdate(uint32_t system, uint32_t word) {
  core::StepOrderLogAppend("BatchTransformUpdate", system, word);
  const ParticleSystem& s = GuestRef<ParticleSystem>(system);
  // Written as a negated greater-than, so a fraction equal to the threshold, or NaN, also draws
  // nothing.
  if (!(float(s.draw_fraction) > ParticleDrawFractionThreshold())) return;
  const uint32_t definition = s.definition;
  if (definition == 0) return;
  const uint32_t mesh = GuestRef<MaterialResource>(definition).attachment;
  if (mesh == 0) return;
  // The loop below steps by sizeof(OrientedParticle) and reads an orientation, so plain records
  // would be misread.
  if (s.layout == kParticleLayoutPlain) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "BatchTransformUpdate: system {:#010x} keeps 44-byte particles", system);
    return;
  }
  bridge::GuestStackFrame frame;
  auto origin = frame.Local<math::Vec3>();
  ParticleSystemSpaceOrigin(system, origin.address());
  // Never past the block, whatever the live count says.
  const uint32_t block = s.block;
  // With 120 drawn and a capacity of 100, the loop stops at 100.
  const uint32_t count = block != 0 ? std::min<uint32_t>(ParticleDrawnCount(system), s.capacity) : 0u;
  if (count == 0) return;
  // One frame matrix serves every draw; its contents last only until the next particle overwrites
  // them.
  auto matrix = frame.Local<math::Matrix44>();
  for (uint32_t i = 0; i < count; ++i) {
    MeshParticleMatrix(*origin, GuestRef<OrientedParticle>(block + uint32_t(sizeof(OrientedParticle)) * i), *matrix);
    EffectMeshDraw(mesh, matrix.address());
  }
}

}  // namespace tarn::render
