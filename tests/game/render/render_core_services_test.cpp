// The render core's services for scripts: the colour range, a script's layer formats, the
// renderer's node slots and the map's colour slots.
#include "game/render/render_core_services.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/core/guest_ref.h"
#include "game/render/builtin_shaders.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/map_render.h"
#include "game/render/render_layer_table.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render {
namespace {

// Adds a zeroed renderer and an empty layer table to the base's device record, so every count,
// slot and flag the tests read starts at 0.
class RenderCoreServicesTest : public test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    *g_renderer = Zeroed(sizeof(SceneRenderer));
    *g_layer_table = Zeroed(sizeof(RenderLayerTable));
    Record().render_target_count = 1;  // the back buffer's entry, without a depth surface
  }
  SceneRenderer& R() { return At<SceneRenderer>(*g_renderer); }
};

TEST_F(RenderCoreServicesTest, TheColourRangeForcesItsAlphaAndTakesReciprocals) {
  // The top byte comes from the mode and not from the colour passed in: mode 0 turns 0x12345678
  // into 0x00345678, and mode 1 below gives 0xFF345678. The two durations become rates, 4.0 giving
  // 0.25 and 0.5 giving 2.0.
  DeviceSetColourRange(0x12345678, 0, 4.0, 0.5);
  EXPECT_EQ(Record().fade_colour, 0x00345678u);
  EXPECT_EQ(Record().fade_mode, 0);
  EXPECT_EQ(Record().fade_rate, 0.25f);
  EXPECT_EQ(Record().hold_rate, 2.0f);
  EXPECT_EQ(Record().hold_level, kDeviceConstantB);
  EXPECT_EQ(Record().fade_level, kDeviceConstantB);
  // Zero and a negative duration both fall below the threshold, so kColourRangeFallback is the
  // divisor and neither rate becomes infinite or negative.
  DeviceSetColourRange(0x00345678, 1, 0.0, -3.0);
  EXPECT_EQ(Record().fade_colour, 0xFF345678u);
  EXPECT_EQ(Record().fade_mode, 1);
  EXPECT_EQ(Record().fade_rate, float(kDeviceConstantB / kColourRangeFallback)) << "below the threshold";
  EXPECT_EQ(Record().hold_rate, float(kDeviceConstantB / kColourRangeFallback));
}

TEST_F(RenderCoreServicesTest, LayerCodesMapToEngineFormats) {
  struct Case {
    uint8_t colour, depth;
    uint8_t format;  // the texture's (33 and 32 are made as 30); 0: refused
  } cases[] = {{0, 6, 4}, {3, 6, 2}, {4, 6, 30}, {5, 6, 30}, {6, 6, 0}, {200, 6, 0}, {0, 7, 0}, {0, 42, 0}};
  for (const Case& c : cases) {
    const uint8_t index = RenderLayerCreate(64, 32, c.colour, c.depth, 0, 0, 0, 0);
    SCOPED_TRACE(testing::Message() << int(c.colour) << "/" << int(c.depth));
    if (c.format == 0) {
      EXPECT_EQ(index, kNoLayer) << "no format, or no depth surface to follow";
      // kNoLayer is no position in the table, so a refused case must stop before the lookup below.
      continue;
    }
    ASSERT_NE(index, kNoLayer);
    // The layer list holds big-endian 32-bit record addresses, so layer 2 is found 8 bytes into
    // its data.
    const uint32_t record = At<orvix::be<uint32_t>>(At<RenderLayerTable>(*g_layer_table).layers.data + 4u * index);
    EXPECT_EQ(At<TextureRecord>(record).format, c.format);
  }
}

// Nodes lie 4 bytes apart with their flags in byte 2. Nodes 0 and 1 are primary and nodes 2 to 10
// secondary, so each kind gets exactly one more than it has room for.
TEST_F(RenderCoreServicesTest, ThePrimaryNodeOnceAndEightSecondaryNodesPerFrame) {
  const uint32_t nodes = Zeroed(16 * 4);
  for (uint32_t k = 0; k < 11; ++k) {
    const uint32_t node = nodes + 4 * k;
    At<uint8_t>(node + 2) = k < 2 ? 0 : kNodeFlagSecondary;
    RendererNodeAdd(node);
  }
  EXPECT_EQ(R().primary_node_count, 1);
  EXPECT_EQ(R().loaded_records[0], nodes) << "a second primary node is ignored";
  EXPECT_EQ(R().batch_mode, 1) << "batch mode is on while the primary slot holds a node";
  EXPECT_EQ(R().secondary_node_count, kRendererNodeSlots);
  EXPECT_EQ(R().secondary_node_slots[0], nodes + 8);
  // Slot 7 holds node 9, at 9 * 4 = 36; node 10 found no slot.
  EXPECT_EQ(R().secondary_node_slots[7], nodes + 36) << "the ninth is ignored";

  // A node that goes away leaves its slot; the secondary slots close up behind it.
  RendererNodeForget(nodes);
  // nodes + 12 is node 3, in secondary slot 1. Node 4, at nodes + 16, moves down into that slot,
  // the later ones follow, and slot 7 is left at 0.
  RendererNodeForget(nodes + 12);
  EXPECT_EQ(R().primary_node_count, 0);
  EXPECT_EQ(R().loaded_records[0], 0u);
  EXPECT_EQ(R().batch_mode, 0);
  EXPECT_EQ(R().secondary_node_count, kRendererNodeSlots - 1);
  EXPECT_EQ(R().secondary_node_slots[1], nodes + 16);
  EXPECT_EQ(R().secondary_node_slots[7], 0u);
  // This is the primary node refused earlier; it was not queued and has to be added again.
  RendererNodeAdd(nodes + 4);
  EXPECT_EQ(R().loaded_records[0], nodes + 4) << "the freed primary slot takes the next node";

  // Unbinding empties the primary slot for good: the next node takes it.
  DeviceUnbindAll();
  EXPECT_EQ(R().loaded_records[0], 0u);
  EXPECT_EQ(R().batch_mode, 0);
  RendererNodeAdd(nodes);
  EXPECT_EQ(R().loaded_records[0], nodes);
}

TEST_F(RenderCoreServicesTest, ColourSlotsOneToThreeTakeTheColoursBytes) {
  // Slots are numbered from one, so slot 2 is slots[1]. Of 0x80FF8000 the top byte 0x80 is
  // dropped, and FF, 80 and 00 give 255, 128 and 0 before scaling.
  ColourSlotSet(2, 0x80FF8000);
  const ColourSlotValues& s = g_colour_slots->slots[1];
  EXPECT_EQ(s.rgb[0], 255 * kColourSlotScale);
  EXPECT_EQ(s.rgb[1], 128 * kColourSlotScale);
  EXPECT_EQ(s.rgb[2], 0.0f);
  // Comparing the whole table also catches a write that lands in a neighbouring slot when the
  // number is just outside 1 to 3.
  const ColourSlotTable before = *g_colour_slots;
  ColourSlotSet(0, 0xFFFFFFFF);
  ColourSlotSet(4, 0xFFFFFFFF);
  EXPECT_EQ(std::memcmp(&before, &*g_colour_slots, sizeof(before)), 0);
}

}  // namespace
}  // namespace tarn::render
