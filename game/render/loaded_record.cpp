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

bool SlotFreeListPush(uint32_t index) {
  const uint16_t slot = GuestRef<be<uint16_t>>(index);
  const uint32_t entry = core::ShortArrayAppend(g_record_slot_free_list.address(), sizeof(uint16_t));
  if (entry == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "the record slot free list cannot take slot {} past {} entries", slot,
                   uint16_t(g_record_slot_free_list->count));
    return false;
  }
  GuestRef<be<uint16_t>>(entry) = slot;
  return true;
}

void LoadedRecordReleaseSlot(uint32_t record) {
  LoadedRecordHead& r = GuestRef<LoadedRecordHead>(record);
  const uint16_t slot = r.slot;
  if (slot == kNoRecordSlot) return;
  const core::ShortArray& table = *g_record_slot_table;
  if (table.data == 0 || slot >= table.count) {
    ORVIX_LOG_WARN(core::CoreLog(), "light {:#010x} holds slot {} outside the record slot table of {}", record, slot,
                   uint16_t(table.count));
  } else {
    SlotFreeListPush(record + offsetof(LoadedRecordHead, slot));
    GuestRef<be<uint32_t>>(table.data + slot * sizeof(uint32_t)) = 0;
  }
  r.slot = kNoRecordSlot;
}

void PartsRecordPrepare(uint32_t record) { core::LeastFormCallRecord("PartsRecordPrepare", record); }

void LoadedRecordSetFlags(uint32_t record, uint16_t flags) {
  LoadedRecordHead& head = core::GuestRef<LoadedRecordHead>(record);
  const uint16_t old = head.flags;
  if (head.type != kPassKindFitted) flags = uint16_t(flags & ~PassRecordFlags::kNotPrepared);
  if ((old & PassRecordFlags::kFinalCandidate) != 0 && (flags & PassRecordFlags::kFinalCandidate) == 0) {
    flags = uint16_t(flags & ~PassRecordFlags::kRendered);
    core::LeastFormCallRecord("LoadedRecordSetFlags", record, flags);
  }
  if ((old & PassRecordFlags::kNotPrepared) == 0 && (flags & PassRecordFlags::kNotPrepared) != 0) head.state = 1;
  head.flags = flags;
}

uint32_t LoadedRecordCameraMatrices(uint32_t record, uint32_t pose, uint32_t projection, uint32_t box, float scale) {
  core::LeastFormCallRecord("LoadedRecordCameraMatrices", record, box, std::bit_cast<uint32_t>(scale));
  const LoadedPassRecord& pass = core::GuestRef<LoadedPassRecord>(record);
  const uint32_t node = NodeMatrixAt(pass.node_index);
  if (node != 0) {
    core::GuestRef<math::Matrix44>(pose) = core::GuestRef<math::Matrix44>(node);
  } else {
    math::Store(core::GuestRef<math::Matrix44>(pose), math::kIdentity);
  }
  math::Store(core::GuestRef<math::Matrix44>(projection), kUnitProjection);
  return pass.head.type == kPassKindFitted ? 1 : 0;
}

bridge::PlacedGuestGlobal<float> g_shadow_distance_sq{"render.shadow_distance_sq"};

void ShadowCascadeSetup(uint32_t light, uint32_t cascades, uint32_t camera, uint32_t box, float texel_scale, float) {
  core::LeastFormCallRecord("ShadowCascadeSetup", light, box, std::bit_cast<uint32_t>(texel_scale));
  const uint32_t node = NodeMatrixAt(core::GuestRef<LoadedPassRecord>(light).node_index);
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

uint32_t ResolveChainRoot(uint32_t record) {
  for (uint32_t step = 0; record != 0 && step < kChainRootSteps; ++step) {
    const uint32_t parent = GuestRef<LoadedRecordHead>(record).parent;
    if (parent == 0) return record;
    record = parent;
  }
  if (record != 0) ORVIX_LOG_WARN(core::CoreLog(), "record {:#010x}: its parent chain does not end", record);
  return 0;
}

void NodeRecordRefresh(uint32_t record, uint32_t node_word) {
  core::LeastFormCallRecord("NodeRecordRefresh", record, node_word);
}

void NodeRecordActivate(uint32_t record) { core::LeastFormCallRecord("NodeRecordActivate", record); }

}  // namespace tarn::render
