/*
 * Evaluates a material channel's curves at a given time and turns them into a texture-coordinate
 * matrix for the vertex shader. The matrix starts with an offset in row 3, then takes the scale,
 * rotation and scroll whose group bits are set, in that order, and ends with a bias added to the
 * offset. MaterialCurveValue supplies every curve value, and the result is copied to guest memory
 * before the upload.
 */
#include "game/render/batches/texture_transform.h"

#include <bit>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/curves/curve.h"
#include "game/math/matrix_product.h"
#include "game/math/rotation.h"
#include "game/render/batches/batch_constants.h"
#include "game/render/device_record.h"
#include "game/render/material_record.h"
#include "game/render/render_utilities.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

using core::GuestRef;

float MaterialCurveValue(uint32_t curve, float time) {
  const math::CurveRecord& c = GuestRef<math::CurveRecord>(curve);
  // A constant curve keeps its value as float bits in the data word, so 0x3F800000 there gives 1.0
  // without an evaluation.
  if (math::CurveKind(c.kind) == math::CurveKind::kConstant) return std::bit_cast<float>(uint32_t(c.data));
  return math::CurveEvaluate(curve, time);
}

void TextureTransformUpload(uint32_t material, uint32_t channel, uint32_t first, float time) {
  const MaterialRecord& r = GuestRef<MaterialRecord>(material);
  const uint32_t channels = r.channel_info >> 4;
  if (r.channels == 0u || channel >= channels) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureTransformUpload: material {:#010x} holds {} channels, not channel {}",
                    material, r.channels == 0u ? 0u : channels, channel);
    return;
  }
  const uint32_t c = MaterialChannelAddress(r.channels, channel);
  const uint8_t groups = GuestRef<scene::MaterialChannel>(c).groups;
  const auto curve = [c, time](uint32_t role) { return MaterialCurveValue(scene::MaterialChannelCurve(c, role), time); };

  math::Matrix44 m{};
  for (uint32_t i = 0; i < 4; ++i)
    for (uint32_t j = 0; j < 4; ++j) m.m[i][j] = i == j ? kMatrixUnit : kMatrixZero;
  m.m[3][0] = kTexTransformPivot;
  m.m[3][1] = kTexTransformPivot;
  if (groups & scene::MaterialChannelGroups::kPairB) {
    const float su = curve(scene::kChannelPairBCurve);
    const float sv = curve(scene::kChannelPairBCurve + 1);
    ScaleMatrixBuild(&m, su, sv, kMatrixUnit, 0);
    // The offset set above must scale with the axes, so row 3 takes the same two factors.
    m.m[3][0] = su * m.m[3][0];
    m.m[3][1] = sv * m.m[3][1];
  }
  if (groups & scene::MaterialChannelGroups::kSingle) {
    math::Matrix44 turn;
    math::Matrix44BuildAxisRotation(&turn, curve(scene::kChannelSingleCurve) * kTexRotationScale);
    math::Matrix44Multiply(&m, &m, &turn);
  }
  if (groups & scene::MaterialChannelGroups::kPairA) {
    m.m[3][0] = m.m[3][0] + curve(scene::kChannelPairACurve);
    m.m[3][1] = m.m[3][1] + curve(scene::kChannelPairACurve + 1);
  }
  m.m[3][0] = m.m[3][0] + kTexTransformBias;
  m.m[3][1] = m.m[3][1] + kTexTransformBias;

  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<math::Matrix44> rows = frame.Local<math::Matrix44>();
  // The copy is transposed: output row 0 is m[0][0], m[1][0], m[2][0], m[3][0], which puts the u
  // offset in the fourth component. The first two rows fill the two registers.
  for (uint32_t i = 0; i < 4; ++i)
    for (uint32_t j = 0; j < 4; ++j) rows->m[i][j] = m.m[j][i];
  orvix::console::GpuSetVertexShaderConstants(CurrentGpuDevice(), first, rows.address(), kTextureTransformRegisters);
}

}  // namespace tarn::render
