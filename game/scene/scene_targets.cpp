/*
 * Keeps the renderer's square target textures in step with the requested size levels.
 * SceneTargetTexturesUpdate decides which of the two groups is due, records the levels as built
 * and picks the format; the two build functions then replace the textures and recompute the
 * parameters and matrices that depend on their size. All state lives in the SceneRenderer, and the
 * built levels there are what lets an unforced call with unchanged levels return at once.
 */
#include "game/scene/scene_targets.h"

#include "game/core/guest_ref.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_setup.h"
#include "game/scene/scene_renderer.h"

namespace tarn::scene {
namespace {

using core::GuestRef;
using render::SceneRenderer;

constexpr uint32_t kShiftLimit = 32;  // a logical shift by 32 to 63 gives 0

// Builds a scale with one shared x and y offset. The offset sits in row 3, so for a row vector x
// becomes x * diagonal_00 + row3 and y becomes y * diagonal_11 + row3, while z passes through.
void SetMatrix(math::Matrix44& m, float diagonal_00, float diagonal_11, float row3) {
  for (auto& row : m.m)
    for (auto& e : row) e = kZero;
  m.m[0][0] = diagonal_00;
  m.m[1][1] = diagonal_11;
  m.m[2][2] = kUnit;
  m.m[3][3] = kUnit;
  m.m[3][0] = row3;
  m.m[3][1] = row3;
}

// The renderer's extra reference on a new target, which stays out of the resource registry.
void TargetKeep(uint32_t texture) {
  if (texture == 0) return;
  render::TextureRecord& t = GuestRef<render::TextureRecord>(texture);
  t.ref_count = uint16_t(t.ref_count + 1);
  t.flags = uint8_t(t.flags | render::TextureFlags::kSubTexture);  // not entered in the registry
}

void LargeTargetBuild(SceneRenderer& r, uint32_t edge, uint32_t format) {
  // The old target is released before the new one is made, and the field is then overwritten even
  // with 0, so it does not go on naming a released texture.
  if (r.large_target != 0) render::TextureRecordRelease(r.large_target);
  const uint32_t texture = render::TextureRecordCreate(kTargetKind, kTargetMode);
  r.large_target = texture;
  if (texture != 0) {
    render::TextureRecordSetupTarget(texture, edge, edge, format, kTargetUsage, 1, 1, r.target_mode);
    TargetKeep(texture);
  }
  r.large_target_dirty = 0;
  // The width is read back from the record, so the parameters follow the texture as set up; the
  // requested edge stands in when no texture was made.
  const float w = texture != 0 ? float(uint16_t(GuestRef<render::TextureRecord>(texture).width)) : float(edge);
  // Half a texel in texture space: a width of 2048 gives 0.5 / 2048, about 0.000244. The step
  // parameters below are multiples of it.
  const float q = kTargetM / w;
  render::LargeTargetParams& p = r.large_target_params;
  p.large_one = kTargetParamA;
  p.large_texel = kUnit / w;
  p.large_tunable = kLargeTargetTunable;
  p.large_f = kSharedCameraHeight;
  p.large_size = w;
  p.large_step_m = q;
  p.large_step_mm = q * kTargetM;
  p.large_step_f = q * kSharedCameraHeight;
  p.large_step_n = q * kTargetN;
  p.large_edge = kTargetP * (kUnit - q * kTargetM);
  // At width 2048 the offset is 0.25 + 0.000244, so clip x from -1 to 1 lands on about 0.0002 to
  // 0.5002. The negative y scale turns clip y = 1 into the top edge. The next matrix differs only
  // in its offset, 0.75 instead of 0.25.
  SetMatrix(r.large_target_matrices[0], kTargetS1, kTargetS2, kTargetS1 + kTargetN / w);
  SetMatrix(r.large_target_matrices[1], kTargetS1, kTargetS2, kTargetN / w + kTargetS3);
  for (math::Matrix44& m : r.target_matrices) SetMatrix(m, kUnit, kUnit, kZero);
}

void SmallTargetsBuild(SceneRenderer& r, uint32_t edge, uint32_t format) {
  for (uint32_t i = 0; i < render::kSmallTargetCount; ++i) {
    if (r.small_targets[i] != 0) render::TextureReleaseOrForward(r.small_targets[i]);
    const uint32_t texture = render::TextureRecordCreate(kTargetKind, kTargetMode);
    r.small_targets[i] = texture;
    if (texture != 0) {
      render::TextureRecordSetup(texture, edge, edge, format, kTargetUsage, 1, 1, r.target_mode, 0, 0);
      TargetKeep(texture);
    }
    // Reset for each slot, whether or not its texture could be made, so a tag set for the replaced
    // texture does not carry over.
    r.small_target_tags[i] = kSmallTargetUntagged;
  }
  const float s = float(edge);
  const float q = kUnit / s;
  render::SmallTargetParams& p = r.small_target_params;
  p.small_one = kTargetParamA;
  p.small_size = s;
  p.small_texel = q;
  p.small_step_m = q * kTargetM;
  // Maps the whole clip square onto the whole texture, shifted by half a texel: at an edge of 512
  // the offset is 0.5 + 0.5 / 512, about 0.501.
  SetMatrix(r.small_target_matrix, kTargetN, kTargetS4, q * kTargetN + kTargetN);
}

}  // namespace

uint32_t TargetEdge(uint32_t base, uint32_t minimum, uint8_t level) {
  // C++ leaves a 32-bit shift by 32 or more undefined, so such levels are caught first. For the
  // small targets level 3 gives 512 >> 3 = 64, while level 5 gives 16, which is raised to 32.
  const uint32_t edge = level < kShiftLimit ? base >> level : 0;
  return edge < minimum ? minimum : edge;
}

uint32_t SceneTargetTexturesUpdate(uint32_t renderer, uint8_t force) {
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const bool large_due = force != 0 || r.large_target_level != r.built_large_level;
  const bool small_due = force != 0 || r.small_target_level != r.built_small_level;
  if (!large_due && !small_due) return 0;
  // Both levels can be stored even when one group is due, because the other's values are already
  // equal. They are stored before building, so a texture that could not be made is next tried when
  // its level changes or the call is forced.
  r.built_large_level = r.large_target_level;
  r.built_small_level = r.small_target_level;
  const uint32_t format = r.target_mode != 0 ? kTargetFormatWithDepth : kTargetFormatPlain;
  if (large_due) LargeTargetBuild(r, TargetEdge(kLargeTargetEdge, kLargeTargetMinimum, r.large_target_level), format);
  if (small_due) SmallTargetsBuild(r, TargetEdge(kSmallTargetEdge, kSmallTargetMinimum, r.small_target_level), format);
  return 1;
}

}  // namespace tarn::scene
