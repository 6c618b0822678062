// The render core's start-up and shutdown: the records, the shader key tables with their one
// reference, the loaders, the scene shaders and readers in their order; everything given back and
// cleared after shutdown, which ends holding the device lock; the shared shader tables released by
// the device's shader level; a failing device leaves the lock alone.
#include "game/render/render_system.h"
#include "game/render/lights/loaded_record.h"

#include <gtest/gtest.h>

#include "game/ui/element_owner.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/render/batches/batch_tables.h"
#include "game/render/batches/shader_key_table.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/frame_step_records.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_set.h"
#include "game/render/present_parameters.h"
#include "game/render/render_layer_table.h"
#include "game/render/render_utilities.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_slot_services.h"
#include "game/render/shader_records.h"
#include "game/render/shared_shader_tables.h"
#include "orvix/console/graphics.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/instant_gpu.h"

namespace tarn::render {
namespace {

inline constexpr uint32_t kLayerParameters[] = {33, 0, 1, 0, 267};

class RenderSystemTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    DeviceLockStaticInit();
    ui::OwnerServiceTablesStaticInit();  // the shutdown deletes the owner through its class
    gpu_ = std::make_unique<orvix::test::InstantGpu>(memory());
    // Only the reader table of the registry is touched.
    *core::g_resource_registry =
        core::NewLockedZeroed(uint32_t(offsetof(core::ResourceRegistry, load_handlers) + sizeof(core::ResourceHandlerTable)));
  }
  void TearDown() override {
    RenderCoreShutdown();  // after a shutdown or a failed start-up it finds nothing to give back
    gpu_.reset();
    *core::g_resource_registry = 0;
    GuestKernelTest::TearDown();
  }
  template <typename T>
  T& At(uint32_t address) {
    return *memory().At<T>(address);
  }
  uint8_t Layer(uint16_t width, uint16_t height) {
    const auto& p = kLayerParameters;
    return RenderLayerTableResize(*g_layer_table, width, height, uint8_t(p[0]), uint8_t(p[1]), p[2], uint8_t(p[3]),
                                  p[4], 0);
  }
  // A shader record that someone else also holds, so that a release only lowers its count.
  uint32_t SharedShaderRecord() {
    const uint32_t record = GpuBufferRecordAlloc();
    At<GpuBufferRecord>(record).ref_count = 2;
    return record;
  }
  uint16_t Count(uint32_t record) { return At<GpuBufferRecord>(record).ref_count; }
  bool DeviceLockHeld() { return g_device_lock->owner != kDeviceLockFree; }

  std::unique_ptr<orvix::test::InstantGpu> gpu_;
};

TEST_F(RenderSystemTest, StartUpMakesTheRecordsTablesAndReadersAndLeavesTheLock) {
  ASSERT_EQ(RenderCoreStartup(), 1u);
  ASSERT_NE(*g_device_record_pointer, 0u);
  EXPECT_NE(At<DeviceRecord>(*g_device_record_pointer).device, 0u) << "the graphics device started";
  EXPECT_EQ(gpu_->rings(), 1u);
  const PresentParameters& display = At<PresentParameters>(At<DeviceRecord>(*g_device_record_pointer).present_parameters);
  EXPECT_EQ(display.back_buffer_width, 1280u);
  EXPECT_EQ(display.back_buffer_height, 720u);
  EXPECT_NE(*g_renderer, 0u);
  EXPECT_NE(*g_layer_table, 0u);
  EXPECT_NE(*g_render_state, 0u);
  EXPECT_NE(*g_batch_tables[kVertexShaderTable], *g_batch_tables[kPixelShaderTable]);
  for (const auto& table : g_batch_tables) {
    ASSERT_NE(*table, 0u);
    const ShaderKeyTable& t = At<ShaderKeyTable>(*table);
    EXPECT_EQ(t.reference_count, 1u) << "the render core's reference";
    EXPECT_TRUE(t.count == 0u && t.capacity == 0u && t.recent == 0u && t.previous == 0u);
    EXPECT_TRUE(t.keys == 0u && t.values == 0u);
  }
  EXPECT_EQ(uint32_t(g_record_slot_table->capacity), kRecordSlotCapacity);
  EXPECT_EQ(uint32_t(g_record_matrix_table->capacity), kRecordSlotCapacity);
  EXPECT_EQ(uint32_t(g_record_slot_free_list->capacity), kRecordFreeListCapacity);
  // The owner's constructor makes its first service object on the framework's second base.
  ASSERT_NE(*g_element_owner, 0u);
  EXPECT_EQ(ui::g_interface_owner_list->count, 1) << "the owner registered";
  EXPECT_NE(*g_default_material_set, 0u);
  // The placeholder stands in for textures that are missing: an empty stream entry gets it.
  const uint32_t placeholder = *g_placeholder_texture;
  ASSERT_NE(placeholder, 0u);
  EXPECT_EQ(At<TextureRecord>(placeholder).width, 2u);
  EXPECT_EQ(At<TextureRecord>(placeholder).ref_count, 1u) << "the global's reference";
  EXPECT_EQ(TextureLoadFromStream(0), placeholder);
  EXPECT_FALSE(DeviceLockHeld());
}

TEST_F(RenderSystemTest, ShutdownGivesEverythingBackAndEndsHoldingTheLock) {
  struct Case {
    int32_t shader_level;
    uint16_t last_pixel_count;  // of the pixel table's 14th record, held twice before
  };
  for (const Case c : {Case{12, 2}, Case{-1, 2}, Case{13, 1}, Case{40, 1}}) {
    SCOPED_TRACE(c.shader_level);
    // Each shutdown keeps one more entry of the lock.
    const uint32_t entries_before = DeviceLockHeld() ? uint32_t(g_device_lock->depth) + 1 : 0;
    ASSERT_EQ(RenderCoreStartup(), 1u);
    *g_pixel_shader_profile_id = c.shader_level;
    const uint32_t vertex_b0 = SharedShaderRecord(), vertex_b15 = SharedShaderRecord();
    const uint32_t pixel_a0 = SharedShaderRecord(), pixel_a13 = SharedShaderRecord();
    g_shader_table_b->entries[0] = vertex_b0;
    g_shader_table_b->entries[kShaderTableBCount - 1] = vertex_b15;
    g_shader_table_a->entries[0] = pixel_a0;
    g_shader_table_a->entries[kShaderTableACount - 1] = pixel_a13;
    // The vertex table holds one shader; the pixel table has a second holder.
    ShaderKeyTable& vertex = At<ShaderKeyTable>(*g_batch_tables[kVertexShaderTable]);
    const uint32_t table_shader = SharedShaderRecord();
    vertex.keys = core::HeapReallocLocked(0, 4 * 8);
    vertex.values = core::HeapReallocLocked(0, 4 * 4);
    vertex.capacity = 4;
    vertex.count = 1;
    At<orvix::be<uint32_t>>(vertex.values) = table_shader;
    const uint32_t pixel_table = *g_batch_tables[kPixelShaderTable];
    At<ShaderKeyTable>(pixel_table).reference_count = 2;
    for (auto& list : g_render_core_record_lists) {
      list->data = core::HeapReallocLocked(0, 64);
      list->capacity = 4;
      list->count = 2;
    }

    RenderCoreShutdown();
    EXPECT_TRUE(DeviceLockHeld()) << "kept until the program ends";
    EXPECT_EQ(uint32_t(g_device_lock->depth), entries_before) << "entered once more";
    for (const uint32_t record : {vertex_b0, vertex_b15, pixel_a0, table_shader}) EXPECT_EQ(Count(record), 1u);
    EXPECT_EQ(Count(pixel_a13), c.last_pixel_count);
    EXPECT_EQ(At<ShaderKeyTable>(pixel_table).reference_count, 1u) << "the other holder's table stays";
    EXPECT_EQ(*g_device_record_pointer, 0u);
    EXPECT_EQ(*g_renderer, 0u);
    EXPECT_EQ(*g_layer_table, 0u);
    EXPECT_EQ(*g_render_state, 0u);
    for (const auto& table : g_batch_tables) EXPECT_EQ(*table, 0u);
    EXPECT_EQ(*g_default_material_set, 0u);
    EXPECT_EQ(*g_placeholder_texture, 0u);
    EXPECT_EQ(*g_element_owner, 0u);
    for (const auto& texture : g_render_core_textures) EXPECT_EQ(*texture, 0u);
    for (const auto& list : g_render_core_record_lists) {
      EXPECT_TRUE(list->data == 0u && list->capacity == 0u && list->count == 0u);
    }
    EXPECT_EQ(Layer(64, 64), kNoLayer) << "no table";
    for (const auto* t : {&g_record_slot_table, &g_record_matrix_table, &g_record_slot_free_list}) {
      EXPECT_TRUE((*t)->data == 0u && (*t)->capacity == 0u && (*t)->count == 0u);
    }
    EXPECT_EQ(ui::g_interface_owner_list->count, 0) << "the owner deleted";
  }
}

TEST_F(RenderSystemTest, WithoutAGraphicsDeviceNothingIsMadeAndTheLockIsNotTaken) {
  std::vector<uint32_t> taken;  // no room for the device's ring
  for (uint32_t size = 0x1000000; size >= 0x1000; size /= 16) {
    while (const uint32_t block = orvix::console::GuestPhysicalAlloc(size, 0xFFFFFFFF, 0, 0)) taken.push_back(block);
  }
  EXPECT_EQ(RenderCoreStartup(), 0u);
  for (uint32_t block : taken) orvix::console::GuestPhysicalFree(block);
  EXPECT_FALSE(DeviceLockHeld());
  EXPECT_EQ(uint32_t(g_device_lock->depth), 0u);
  EXPECT_EQ(*g_device_record_pointer, 0u);
  EXPECT_EQ(*g_renderer, 0u);
  EXPECT_EQ(*g_layer_table, 0u);
  for (const auto& table : g_batch_tables) EXPECT_EQ(*table, 0u);
  EXPECT_EQ(g_record_slot_table->data, 0u);
  EXPECT_EQ(*g_element_owner, 0u) << "no owner";
}

}  // namespace
}  // namespace tarn::render
