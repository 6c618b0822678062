#include "game/render/loaded_record.h"

#include <bit>
#include <limits>

#include "game/core/guest_ref.h"
#include "game/core/core_log.h"
#include "game/core/least_form_calls.h"
#include "game/render/scene_record.h"
#include "game/render/scene_services.h"
#include "orvix/log.h"

namespace tarn::render {

using core::GuestRef;
using orvix::be;

void PartsRecordPrepare(uint32_t record) { core::LeastFormCallRecord("PartsRecordPrepare", record); }

uint32_t PassRecordCameraMatrices(uint32_t record, uint32_t pose, uint32_t projection, uint32_t box, float scale) {
  core::LeastFormCallRecord("PassRecordCameraMatrices", record, box, std::bit_cast<uint32_t>(scale));
  const LoadedRecord& pass = core::GuestRef<LoadedRecord>(record);
  const uint32_t node = NodeMatrixAt(pass.slot);
  if (node != 0) {
    core::GuestRef<math::Matrix44>(pose) = core::GuestRef<math::Matrix44>(node);
  } else {
    math::Store(core::GuestRef<math::Matrix44>(pose), math::kIdentity);
  }
  math::Store(core::GuestRef<math::Matrix44>(projection), kUnitProjection);
  return pass.type == kPassKindFitted ? 1 : 0;
}

bridge::PlacedGuestGlobal<float> g_shadow_distance_sq{"render.shadow_distance_sq"};

void PassRecordCascadeSetup(uint32_t light, uint32_t cascades, uint32_t, uint32_t box, float texel_scale, float) {
  core::LeastFormCallRecord("PassRecordCascadeSetup", light, box, std::bit_cast<uint32_t>(texel_scale));
  const uint32_t node = NodeMatrixAt(core::GuestRef<LoadedRecord>(light).slot);
  for (uint32_t i = 0; i < kCascadeCount; ++i) {
    CascadeRecord& c = core::GuestRef<CascadeRecord>(cascades + i * sizeof(CascadeRecord));
    if (node != 0) {
      c.pose = core::GuestRef<math::Matrix44>(node);
    } else {
      math::Store(c.pose, math::kIdentity);
    }
    math::Store(c.projection, kUnitProjection);
  }
  *g_shadow_distance_sq = std::numeric_limits<float>::max();
}

}  // namespace tarn::render

namespace tarn::render {

void NodeRecordRefresh(uint32_t record, uint32_t node_word) {
  core::LeastFormCallRecord("NodeRecordRefresh", record, node_word);
}

void NodeRecordActivate(uint32_t record) { core::LeastFormCallRecord("NodeRecordActivate", record); }

}  // namespace tarn::render
