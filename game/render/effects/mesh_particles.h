// Particle systems whose definition gives a mesh instead of a texture: every drawn particle is one
// instance of that mesh, placed by its position, turned by its orientation and scaled by its size.
#pragma once

#include <cstdint>

#include "game/math/types.h"
#include "game/render/effects/particle_system.h"

namespace tarn::render {

// Title constants of the mesh particle draw.
inline constexpr uint32_t kMeshParticleSizeScaleK = 0x8205885C;  // size byte to matrix scale

// The world matrix of one mesh particle: unit diagonal, translation origin + position, rotation
// from the orientation, the upper 3x3 scaled by size byte x kMeshParticleSizeScaleK.
void MeshParticleMatrix(const math::Vec3& origin, const OrientedParticle& p, math::Matrix44& m);

// Draws the first live / step particles of a system of 64-byte particles (step from its draw
// fraction) through EffectMeshDraw, one matrix each. word is the callers' odd-group flag; the
// mesh draw does not read it. A system of 44-byte particles is refused (logged): its block is too
// short for the 64-byte walk.
void BatchTransformUpdate(uint32_t system, uint32_t word);

}  // namespace tarn::render
