// The interface frame over the render device fixture: its saved states and their order, state 328
// around the draw, the shake, and the layers drawn between the batches' reset and their flush.
#include "game/ui/natives/interface_frame_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/test_call_log.h"
#include "game/render/device_state.h"
#include "game/render/frame_step_records.h"
#include "game/render/renderer.h"
#include "game/ui/element_node.h"
#include "game/ui/element_records.h"
#include "orvix/registration/guest_function.h"
#include "game/ui/interface_draw_state.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::ui {

// Sits in the draw slot of both test screens and records only which screen was drawn, so the log
// shows the order of the layers.
void FrameDrawTestScreenDraw(uint32_t screen) { tarn::test::TestCallRecord("ScreenDraw", screen); }
TARN_GUEST_FUNCTION(FrameDrawTestScreenDraw);

namespace {

using render::ElementOwner;
using render::test::StateCall;

class InterfaceFrameDrawTest : public render::test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    // The recording functions are plain guest functions and reach calls_ through this installed
    // pointer. TearDown takes it out again, because calls_ goes away with the fixture.
    tarn::test::TestCallLogInstall(&calls_);
    *render::g_renderer = Zeroed(sizeof(render::SceneRenderer));
    owner_ = Zeroed(sizeof(ElementOwner));
    *render::g_element_owner = owner_;
    *g_interface_draw_state = InterfaceDrawState{};
    screen_table_ = Zeroed(sizeof(ElementClassTable));
    // Both screens share one class table, so only the node address in a recorded call tells the
    // base screen from the top one.
    At<ElementClassTable>(screen_table_).slots[kNodeSlotDraw] = TARN_GUEST_ADDRESS(FrameDrawTestScreenDraw);
    base_node_ = Zeroed(sizeof(ElementContainer));
    top_node_ = Zeroed(sizeof(ElementContainer));
    At<ElementContainer>(base_node_).node.class_table = screen_table_;
    At<ElementContainer>(top_node_).node.class_table = screen_table_;
    LayerWith(offsetof(ElementOwner, base_draw_layer), base_node_);
    LayerWith(offsetof(ElementOwner, top_draw_layer), top_node_);
  }
  void TearDown() override {
    tarn::test::TestCallLogInstall(nullptr);
    *render::g_element_owner = 0u;
    *render::g_renderer = 0u;
    RenderDeviceTest::TearDown();
  }
  // One entry holding node.
  void LayerWith(size_t layer, uint32_t node) {
    // Builds the layer as a vector of one entry: begin points at the entry, end and storage end
    // lie just behind it, so the draw visits one node and there is no spare room.
    const uint32_t entries = Zeroed(sizeof(ElementLayerEntry));
    At<ElementLayerEntry>(entries).node = node;
    render::ElementLayer& l = At<render::ElementLayer>(owner_ + uint32_t(layer));
    l = {};
    l.begin = entries;
    l.end = l.storage_end = entries + uint32_t(sizeof(ElementLayerEntry));
  }
  ElementOwner& Owner() { return At<ElementOwner>(owner_); }
  // Collects the values written to one render state in the order of the writes. Sampler writes are
  // left out, since their numbers can equal those of render states.
  std::vector<uint32_t> Calls(uint32_t state) {
    std::vector<uint32_t> values;
    for (const StateCall& c : render::test::RenderDeviceTest::StateCalls()) {
      if (c.state == state && c.sampler == render::test::kNoSampler) values.push_back(c.value);
    }
    return values;
  }
  uint32_t screen_table_ = 0;
  uint32_t base_node_ = 0, top_node_ = 0;  // screens whose draw is recorded
  uint32_t owner_ = 0;
  std::vector<tarn::test::TestCall> calls_;
};

TEST_F(InterfaceFrameDrawTest, TheBaseThenTopLayerAreDrawnBetweenTheResetAndTheFlush) {
  const uint32_t base = owner_ + uint32_t(offsetof(ElementOwner, base_draw_layer));
  const uint32_t top = owner_ + uint32_t(offsetof(ElementOwner, top_draw_layer));
  // Quads left over from before the pass are not drawn: the pass starts every batch empty.
  g_interface_draw_state->quad_counts[2] = 7u;
  g_interface_draw_state->overlay_quad_count = 3u;
  InterfaceFrameDraw();
  // The expected calls have three arguments; the unused two are zero.
  const std::vector<tarn::test::TestCall> layers = {{"ScreenDraw", {base_node_, 0, 0}},
                                                   {"ScreenDraw", {top_node_, 0, 0}}};
  EXPECT_EQ(calls_, layers) << "the base stack's screens, then the top stack's";
  EXPECT_NE(base, top);
  const InterfaceDrawState& r = *g_interface_draw_state;
  // After the pass each batch has to be back at its start: no quads, the first vertex of its own
  // region and the reset vertex shader.
  for (uint32_t k = 0; k < kInterfaceBatchCount; ++k) {
    EXPECT_EQ(r.quad_counts[k], 0u) << k;
    EXPECT_EQ(r.start_vertices[k], kInterfaceBatchRegions[k].first_vertex) << k;
    EXPECT_EQ(r.descriptors[k].vertex_shader, kInterfaceResetVertexShader) << k;
  }
  EXPECT_EQ(r.overlay_quad_count, 0u);
  EXPECT_EQ(r.overlay_start_vertex, kOverlayRegion.first_vertex) << "no overlay drawn";
}

TEST_F(InterfaceFrameDrawTest, TenStatesAreSavedAndPutBackInTheirOrderAround328) {
  // One value saved by the caller on each stack: it is still there afterwards.
  for (uint32_t s : kInterfaceSavedStates) {
    // State numbers count in bytes and the value array in words, so state 56 is word 14. For that
    // state 1056 is saved as the caller's value, then 2056 becomes the current one that the frame
    // must save and put back.
    StateValues()[s / 4] = 1000 + s;
    render::CallStateTableEntry(record_, s);
    StateValues()[s / 4] = 2000 + s;
  }
  // Drops the writes made so far, so that the checks below see only those of the frame.
  StateCalls().clear();
  InterfaceFrameDraw();
  // The stack must be as deep as before the frame, with 1056 and not 2056 left for state 56. A
  // missing restore would leave a count of 2.
  for (uint32_t s : kInterfaceSavedStates) {
    EXPECT_EQ(Record().save_stacks[s].count, 1u) << s;
    EXPECT_EQ(Record().save_stacks[s].values[0], 1000 + s) << s;
  }
  // State kInterfaceDrawState is written exactly twice: 1 first, 0 afterwards.
  EXPECT_EQ(Calls(kInterfaceDrawState), (std::vector<uint32_t>{1, 0}));
  // The restores of the states with setters, last of all in the restore order, each with its
  // saved value (the pass sets some of them between).
  std::vector<StateCall> restored;
  for (const StateCall& c : StateCalls()) {
    if (c.state != kInterfaceDrawState && c.sampler == render::test::kNoSampler) restored.push_back(c);
  }
  const std::vector<uint32_t> order = {56, 40, 48, 96, 108, 44, 80, 212, 340};
  // Must hold before the loop, whose index subtracts the two sizes as unsigned numbers.
  ASSERT_GE(restored.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    // Compares only the last nine writes, because the frame may write the same states earlier
    // while drawing.
    const StateCall& c = restored[restored.size() - order.size() + i];
    EXPECT_EQ(c.state, order[i]) << i;
    EXPECT_EQ(c.value, 2000 + order[i]) << order[i];
  }
}

TEST_F(InterfaceFrameDrawTest, ShakeOffsetsStayInTheirRangeAndAreKeptWhenShakeIsOff) {
  // An amplitude of 3 allows the six whole numbers from -3 to 2; the upper end is one short of the
  // amplitude.
  Owner().shake_enabled = 1;
  Owner().shake_amplitude = 3;
  int32_t low = 0, high = 0;
  // Two offsets over 200 frames give 400 samples, enough to expect both ends of so small a range.
  // The bounds are asserted for each sample, the two ends once after the loop.
  for (int i = 0; i < 200; ++i) {
    InterfaceFrameDraw();
    for (int32_t v : {int32_t(Owner().shake_offset[0]), int32_t(Owner().shake_offset[1])}) {
      ASSERT_GE(v, -3);
      ASSERT_LE(v, 2);
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  EXPECT_EQ(low, -3);
  EXPECT_EQ(high, 2);
  // With the shake still on, an amplitude of zero must write zero offsets rather than keep those
  // of the last frame.
  Owner().shake_amplitude = 0;
  InterfaceFrameDraw();
  EXPECT_EQ(Owner().shake_offset[0], 0);
  EXPECT_EQ(Owner().shake_offset[1], 0);
  // 7 and -7 lie outside the range of amplitude 3, so offsets that were drawn anew could not match
  // them by chance.
  Owner().shake_offset[0] = 7;
  Owner().shake_offset[1] = -7;
  Owner().shake_enabled = 0;
  Owner().shake_amplitude = 3;
  InterfaceFrameDraw();
  EXPECT_EQ(Owner().shake_offset[0], 7);
  EXPECT_EQ(Owner().shake_offset[1], -7);
}

}  // namespace
}  // namespace tarn::ui
