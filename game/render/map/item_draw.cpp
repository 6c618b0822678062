/*
 * Turns one cell draw item into GPU draws. ItemDraw works from a local copy of the item: it binds
 * the buffers, sends one vertex constant and repeats the same triangle draw for each pass.
 * ItemStatesRestore relies on one value per entry of kItemSavedStates having been pushed on the
 * current device record beforehand. The begin and draw steps share no state here, as ItemDraw
 * ignores its scratch argument.
 */
#include "game/render/map/item_draw.h"

#include "game/core/guest_ref.h"
#include "game/core/step_order_log.h"
#include "game/render/cell_draw_manager.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/types/instance_cards.h"
#include "orvix/console/graphics.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

namespace {

// The record at the item's +4: its pass count.
struct ItemPassRecord {
  uint8_t bytes0[2];
  uint8_t pass_count;
};
static_assert(offsetof(ItemPassRecord, pass_count) == 2);

constexpr uint32_t kIndicesPerTriangle = 3;

// A zero record gives a zero resource, so an absent buffer can be passed on without a separate
// test.
uint32_t Resource(uint32_t record) { return record != 0 ? uint32_t(core::GuestRef<GpuBufferRecord>(record).resource) : 0u; }

}  // namespace

void ItemDrawBegin(uint32_t renderer, uint32_t item, uint32_t scratch) {
  orvix::console::GuestMemset(scratch, 0, kItemScratchBytes);
  core::StepOrderLogAppend("ItemDrawBegin", renderer, item, core::GuestRef<CellDrawItem>(item).render_object);
}

void ItemDraw(uint32_t renderer, uint32_t item, uint32_t) {
  const CellDrawItem i = core::GuestRef<CellDrawItem>(item);
  core::StepOrderLogAppend("ItemDraw", renderer, item, i.buffer_a);
  const uint32_t record = *g_device_record_pointer;
  const uint32_t device = record != 0 ? uint32_t(core::GuestRef<DeviceRecord>(record).device) : 0u;
  if (device == 0 || i.buffer_a == 0u) return;
  // This is the buffer's resource, not the item's word, and it also picks the draw call below: a
  // record whose resource is 0 draws unindexed too.
  const uint32_t indices = Resource(i.slot_word);
  orvix::console::GpuSetIndices(device, indices);
  // Cards of one buffer carry whole vertices; with a second stream the first holds one card and
  // the second the instances.
  if (i.buffer_b != 0u) {
    orvix::console::GpuSetStreamSource(device, 0, Resource(i.buffer_a), 0, sizeof(types::CardVertexS));
    orvix::console::GpuSetStreamSource(device, 1, Resource(i.buffer_b), 0, sizeof(types::CardInstanceS));
  } else {
    orvix::console::GpuSetStreamSource(device, 0, Resource(i.buffer_a), 0, sizeof(types::CardVertexE));
  }
  // The constant is read through a guest address, so the item's own address is passed here and not
  // that of the local copy.
  SetVsConstantsCached(record, kItemConstantRegister, item + uint32_t(offsetof(CellDrawItem, centre)), 1);
  // An item without this record gets 0 passes: its buffers and constant are set, but nothing is
  // drawn.
  const uint32_t passes = i.material != 0u ? uint32_t(core::GuestRef<ItemPassRecord>(i.material).pass_count) : 0u;
  for (uint32_t p = 0; p < passes; ++p) {
    if (indices != 0) {
      // The call takes an index count, so 10 primitives become 30 indices.
      orvix::console::GpuDrawVerticesAlt(device, scene::PrimitiveType::kTriangleList, 0, 0,
                                         kIndicesPerTriangle * i.primitive_count);
    } else {
      orvix::console::GpuDrawVertices(device, scene::PrimitiveType::kTriangleList, 0, i.vertex_count);
    }
  }
}

void ItemStatesRestore(uint32_t) {
  const uint32_t record = *g_device_record_pointer;
  if (record == 0) return;
  for (const uint32_t s : kItemSavedStates) RenderStateSavePop(record, s);
}

}  // namespace tarn::render
