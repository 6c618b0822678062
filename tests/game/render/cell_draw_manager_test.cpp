// The cell draw manager over grids made by the type registry's routines: the slot choice by
// freedom, age and distance; the frame step that commits a build and starts the next; frames
// that gather, sort, queue, build with the card builder and draw in two passes with the saved
// render states read back as they were; slot indices past the nine; full lists; teardown to the
// heap's and the GPU memory count's starting point; and the collector steps.
#include "game/render/cell_draw_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/step_order_log.h"
#include "game/objects/game_object.h"
#include "game/render/cell_grid_draw.h"
#include "game/render/gpu_buffer.h"
#include "game/render/map/item_draw.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/mesh_set.h"
#include "game/types/cell_grid.h"
#include "game/types/instance_layer.h"
#include "orvix/console/graphics.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render::test {

void CellDrawTestRoots() {
  // The global's own word is relocated first, and the manager's contents are then followed from
  // its new address. A value below the plain-number limit, such as 0 when there is no manager, is
  // no pointer and is not followed.
  const uint32_t manager = core::GcRelocateField(*g_cell_draw_manager);
  if (manager >= core::kGcPlainNumberLimit) GcRelocateCellDrawManager(manager);
}
TARN_GUEST_FUNCTION(CellDrawTestRoots);

namespace {

using orvix::be;

constexpr uint32_t kStride = 20;  // the template's vertices: position and u, v floats
// The states are byte offsets, so state 48 is word 12 of the value table. Each is paired by index
// with a start value; these are all different and not 0, so a state restored to zero or to another
// state's value would be noticed.
constexpr uint32_t kFirstStates[] = {48, 60, 80, 96, 100, 312};
constexpr uint32_t kStartValues[] = {7, 3, 5, 2, 9, 4};

// The tests drive the manager through CellGridDraw and CellSlotUpdate, then look at three things:
// the records in guest memory, the state changes the device fixture collects, and the draw calls
// the step log writes to calls_.
class CellDrawTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // An ASSERT that fails in the base returns from the base alone, so this check is needed to
    // keep the rest from running without a device.
    if (HasFatalFailure()) return;
    core::StepOrderLogInstall(&calls_);
    *g_renderer = Zeroed(sizeof(SceneRenderer));
    *types::g_grid_offset_scale = {{types::kCellEdge / 2, types::kCellEdge / 2, 0}, 0};
    for (uint32_t i = 0; i < std::size(kFirstStates); ++i) StateValues()[kFirstStates[i] / 4] = kStartValues[i];
  }
  void TearDown() override {
    // The log writes into calls_, a member of this fixture, so it has to be uninstalled before the
    // fixture goes away.
    core::StepOrderLogInstall(nullptr);
    *g_cell_draw_manager = 0;
    RenderDeviceTest::TearDown();
  }

  // Goes through the global on each use, so it still finds the manager after a collection has
  // moved it.
  CellDrawManager& M() { return At<CellDrawManager>(*g_cell_draw_manager); }
  // There is no range check: k must be below kCellSlotCount.
  CellSlot& Slot(uint32_t k) { return At<CellSlot>(M().slots.data + k * sizeof(CellSlot)); }
  types::InstanceLayer& L(uint32_t layer) { return At<types::InstanceLayer>(layer); }
  CellDrawItem& Item(uint32_t layer, uint32_t cell) { return At<CellDrawItem>(CellDrawItemOf(layer, uint16_t(cell))); }
  CellPendingEntry& Pending(uint32_t i) { return At<CellPendingEntry>(M().pending.data + i * sizeof(CellPendingEntry)); }
  CellVisibleEntry& Visible(uint32_t i) { return At<CellVisibleEntry>(M().visible.data + i * sizeof(CellVisibleEntry)); }

  // A manager whose slots are zeroed records without buffers.
  uint32_t BareManager() {
    // Zeroed slots count as free, because the free state is 0. No card buffers are made, so tests
    // that only look at the bookkeeping can use this manager without building anything.
    const uint32_t manager = Zeroed(sizeof(CellDrawManager));
    At<CellDrawManager>(manager).slots = {Zeroed(kCellSlotCount * sizeof(CellSlot)), kCellSlotCount, kCellSlotCount};
    *g_cell_draw_manager = manager;
    return manager;
  }

  // A template game object whose model's part 0 is a quad of four float vertices.
  uint32_t Template() {
    const uint32_t vb = Zeroed(sizeof(GpuBufferRecord));
    EXPECT_NE(GpuBufferCreateA(vb, 4 * kStride, 0), 0u);
    const uint32_t at = orvix::console::GpuVertexBufferLock(At<GpuBufferRecord>(vb).resource, 0, 0, 0);
    const float quad[4][5] = {{-1, 0, 2, 0, 0.25f}, {-1, 0, 0, 0, 0}, {1, 0, 2, 0.5f, 0.25f}, {1, 0, 0, 0.5f, 0}};
    // Guest memory is big-endian, so the floats are stored one by one through be<float> instead of
    // being copied as a block.
    for (uint32_t i = 0; i < 4; ++i)
      for (uint32_t k = 0; k < 5; ++k) At<be<float>>(at + i * kStride + 4 * k) = quad[i][k];
    orvix::console::GpuVertexBufferUnlock(At<GpuBufferRecord>(vb).resource);
    // The quad is reached through a chain: object, model, mesh set, part 0, mesh resource, vertex
    // buffer. The stride is stored next to the buffer, and it must match the five floats written
    // for each vertex.
    const uint32_t mesh = Zeroed(sizeof(scene::MeshResource));
    At<scene::MeshResource>(mesh).vertex_buffer = vb;
    At<scene::MeshResource>(mesh).vertex_stride = uint8_t(kStride);
    const uint32_t set = Zeroed(uint32_t(offsetof(scene::MeshSet, parts) + sizeof(scene::MeshPart)));
    At<scene::MeshSet>(set).count = 1;
    At<scene::MeshSet>(set).part_count = 1;
    At<scene::MeshPart>(scene::MeshPartAddress(set, 0)).resource = mesh;
    const uint32_t model = Zeroed(sizeof(RenderObject));
    At<RenderObject>(model).mesh_set = set;
    const uint32_t object = Zeroed(sizeof(objects::GameObject));
    At<objects::GameObject>(object).render = model;
    return object;
  }

  // A source of columns × 1 cells of two instances each over (0, 0)..(16·columns, 16), seen
  // within radius.
  uint32_t Layer(uint16_t columns, float radius, bool with_template = true) {
    // The box gives the grid its cells, so the grid must be built before the loop below can size
    // the item lists in them.
    const uint32_t grid = types::InstanceGridCreate(0);
    const uint32_t box = Zeroed(24);
    const float b[6] = {0, 0, 0, types::kCellEdge * columns, types::kCellEdge, 0};
    for (uint32_t i = 0; i < 6; ++i) At<be<float>>(box + 4 * i) = b[i];
    types::InstanceGridBuild(grid, box);
    for (uint32_t c = 0; c < columns; ++c) {
      // The array routine takes a guest address, so the place of the cell's item list is worked
      // out from the start of the cells.
      const uint32_t items = At<types::InstanceGrid>(grid).cells.data + c * sizeof(types::GridCell) +
                             offsetof(types::GridCell, items);
      EXPECT_TRUE(types::ShortArrayEnsure128(items, 2));
      At<core::ShortArray>(items).count = 2;
    }
    const uint32_t layer = Zeroed(sizeof(types::InstanceLayer));
    L(layer).value = radius;
    L(layer).grid = grid;
    // This value comes back in the two-pass test as the 70 set for state 100.
    L(layer).parameter[0] = 70;
    if (with_template) L(layer).template_object = Template();
    return layer;
  }
  // An engine object placed at the origin whose box is the grid's.
  uint32_t Object(uint16_t columns) {
    // With kPositionOnly the transform is three floats, not a matrix, and zeros put the object at
    // the origin. In the bounds, floats 3 and 4 are the upper x and y; the lower corner stays 0.
    const uint32_t object = Zeroed(sizeof(RenderObject));
    At<RenderObject>(object).flags = RenderObjectFlags::kPositionOnly;
    At<RenderObject>(object).transform = Zeroed(12);
    const uint32_t bounds = Zeroed(24);
    At<be<float>>(bounds + 12) = types::kCellEdge * columns;
    At<be<float>>(bounds + 16) = types::kCellEdge;
    At<RenderObject>(object).bounds = bounds;
    return object;
  }
  void Register(uint32_t object, uint32_t layer) {
    // The manager's own address is passed as the array, which works because the source list is its
    // first member. CellGridDraw empties the list, so a source has to be registered again before
    // each frame.
    const uint32_t at = core::ShortArrayAppend(*g_cell_draw_manager, sizeof(CellSourceEntry));
    ASSERT_NE(at, 0u);
    At<CellSourceEntry>(at) = {object, layer};
  }
  // A camera at (x, 8, 0) looking along +x.
  uint32_t Camera(float x) {
    // Row 1 of the matrix is the viewing direction and row 3 the position. Setting y to half a
    // cell puts the viewer level with the centres of a one-row grid.
    const uint32_t camera = Zeroed(sizeof(ViewRenderRecord));
    math::Matrix44& m = At<ViewRenderRecord>(camera).matrix;
    m.m[1][0] = 1.0f;
    m.m[3][0] = x;
    m.m[3][1] = types::kCellEdge / 2;
    return camera;
  }
  // The order matters: the source must be listed before the draw, and the update comes last
  // because it commits what the draw built and starts the next build.
  void Frame(uint32_t object, uint32_t layer, uint32_t camera, uint8_t gather = 1) {
    Register(object, layer);
    CellGridDraw(0, camera, gather);
    CellSlotUpdate();
  }

  // The calls of the frame, each as {routine, first word, third word}, and the state changes.
  std::vector<core::StepOrderEntry> TakeCalls() { return std::exchange(calls_, {}); }
  std::vector<uint32_t> DrawnItems(const std::vector<core::StepOrderEntry>& calls) {
    std::vector<uint32_t> out;
    for (const auto& c : calls)
      if (c.step == "ItemDraw") out.push_back(c.words[1]);
    return out;
  }
  uint32_t Count(const std::vector<core::StepOrderEntry>& calls, std::string_view name) {
    return uint32_t(std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.step == name; }));
  }
  // Both halves are needed: the value shows that the state was restored, and the empty stack shows
  // that each save was matched, which an equal value alone would not prove.
  void ExpectStatesAsTheyWere() {
    for (uint32_t i = 0; i < std::size(kFirstStates); ++i) {
      EXPECT_EQ(StateValues()[kFirstStates[i] / 4], kStartValues[i]) << "state " << kFirstStates[i];
      EXPECT_EQ(Record().save_stacks[kFirstStates[i]].count, 0u) << "state " << kFirstStates[i];
    }
  }

  // The summary block is counted in its own reading, so only differences between two readings mean
  // something.
  uint32_t UsedBytes() {
    const uint32_t summary = core::NewLocked(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary);
    const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
    core::HeapFreeLocked(summary);
    return used;
  }

  std::vector<core::StepOrderEntry> calls_;
};

// One row per slot situation. Arrays shorter than nine are filled with 0, pending holds the queued
// distances, and chosen is -1 when no slot is given. pending_after shows whether the choice sorted
// the queue.
struct ChooseCase {
  const char* name;
  uint8_t states[9];
  uint8_t ages[9];
  uint16_t distances[9];
  std::vector<uint16_t> pending;
  int32_t chosen;
  std::vector<uint16_t> pending_after;
};

TEST_F(CellDrawTest, TheChoiceTakesAFreeSlotThenTheOldestThenTheFarthest) {
  // With every slot building, the queue keeps its order 30, 10, so it is not sorted when no slot
  // can be had. With all ages at 255 distance decides: slots 2 and 4 are both at 90 and the first
  // wins for a cell at 50, but a cell at 90 gets none, as it must be strictly nearer.
  const ChooseCase cases[] = {
      {"a free slot", {2, 2, 1, 0, 0, 2, 2, 2, 2}, {}, {}, {30, 10, 20}, 3, {10, 20, 30}},
      {"all building", {1, 1, 1, 1, 1, 1, 1, 1, 1}, {}, {}, {30, 10}, -1, {30, 10}},
      {"the least age, whatever the distances",
       {2, 2, 2, 2, 2, 2, 2, 2, 2}, {255, 9, 255, 3, 0, 3, 255, 255, 255}, {90, 1, 1, 1, 1, 1, 1, 1, 1}, {5}, 4, {5}},
      {"the first of equal ages", {2, 2, 2, 2, 2, 2, 2, 2, 2}, {7, 7, 7, 7, 7, 7, 7, 7, 7}, {}, {5}, 0, {5}},
      {"the farthest for a nearer cell",
       {2, 2, 2, 2, 2, 2, 2, 2, 2}, {255, 255, 255, 255, 255, 255, 255, 255, 255}, {10, 20, 90, 40, 90, 60, 70, 80, 30},
       {100, 50}, 2, {50, 100}},
      {"none for a cell as far as the farthest",
       {2, 2, 2, 2, 2, 2, 2, 2, 2}, {255, 255, 255, 255, 255, 255, 255, 255, 255}, {10, 20, 90, 40, 90, 60, 70, 80, 30},
       {90, 95}, -1, {90, 95}},
      {"the building slots passed over", {1, 2, 1, 1, 1, 1, 1, 1, 1}, {255, 255}, {0, 8}, {3}, 1, {3}},
  };
  const uint32_t manager = BareManager();
  // Room for four entries covers the longest queue in the table, which has three.
  M().pending = {Zeroed(4 * sizeof(CellPendingEntry)), 4, 0};
  for (const ChooseCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t k = 0; k < kCellSlotCount; ++k) {
      Slot(k).state = c.states[k];
      Slot(k).age = c.ages[k];
      Slot(k).distance = c.distances[k];
    }
    M().pending.count = uint16_t(c.pending.size());
    for (uint32_t i = 0; i < c.pending.size(); ++i) Pending(i) = {0x5000 + i, uint16_t(i), c.pending[i], kNoCellSlot, {}};
    EXPECT_EQ(CellSlotChoose(manager), c.chosen);
    for (uint32_t i = 0; i < c.pending_after.size(); ++i) EXPECT_EQ(Pending(i).distance, c.pending_after[i]) << i;
  }
}

TEST_F(CellDrawTest, TheFrameStepCommitsTheBuildStartsTheNextAndAgesTheSlots) {
  BareManager();
  const uint32_t layer = Layer(4, 50, false);
  Item(layer, 0).buffer_a = 0x1234;  // the build of cell 0 in slot 5 made its vertex buffer
  Item(layer, 0).build_state = CellState::kBuilding;
  // Cell 1 is queued without a slot, so no build may start for it; the 9 in its item must still be
  // there after both steps.
  Item(layer, 1).build_state = CellState::kBuilding;
  Item(layer, 1).primitive_count = 9;
  // The build under way is cell 0 at distance 64 in slot 5. The step sees it as successful because
  // the item was given a vertex buffer above.
  M().build = {layer, 0, 64, 5, {}};
  Slot(5).state = CellState::kBuilding;
  // Slot 2 shows cell 3, which gives it up to the first queued cell, cell 2.
  Slot(2) = {0x6000, 0, 0, layer, 3, CellState::kReady, 0, 40, {}};
  Item(layer, 3).buffer_a = 0x6000;
  Item(layer, 3).build_state = CellState::kReady;
  M().pending = {Zeroed(2 * sizeof(CellPendingEntry)), 2, 2};
  Pending(0) = {layer, 2, 16, 2, {}};
  Pending(1) = {layer, 1, 20, kNoCellSlot, {}};
  // Ages 1, 255 and 0 cover the normal step, the top of the byte and the floor: they become 0, 254
  // and 0. An unchecked decrement would turn the last into 255 and make an unused slot look
  // freshly drawn.
  Slot(7).age = 1;
  Slot(8).age = 255;

  CellSlotUpdate();
  EXPECT_EQ(Item(layer, 0).build_state, CellState::kReady);
  EXPECT_EQ(Slot(5).state, CellState::kReady);
  EXPECT_EQ(M().build.source, layer) << "the next build";
  EXPECT_EQ(M().build.cell_index, 2u);
  EXPECT_EQ(M().build.distance, 16u);
  EXPECT_EQ(M().build.slot_index, 2u);
  EXPECT_EQ(Slot(2).state, CellState::kBuilding);
  EXPECT_EQ(Item(layer, 2).build_state, CellState::kBuilding);
  EXPECT_EQ(Item(layer, 3).buffer_a, 0u) << "the cell that lost its slot is cleared";
  EXPECT_EQ(Item(layer, 3).build_state, CellState::kFree);
  // The queue is emptied by the step even though just one entry was started; a cell that is still
  // wanted is queued again by a later gather.
  EXPECT_EQ(M().pending.count, 0u);
  EXPECT_EQ(Slot(7).age, 0u);
  EXPECT_EQ(Slot(8).age, 254u);
  EXPECT_EQ(Slot(2).age, 0u) << "never below 0";

  // Cell 2's build made nothing: the slot is free again and the cell not built.
  Item(layer, 2).primitive_count = 4;
  // The item of cell 2 still has no vertex buffer, and that is what tells the step that the build
  // failed.
  CellSlotUpdate();
  EXPECT_EQ(Slot(2).state, CellState::kFree);
  EXPECT_EQ(Item(layer, 2).build_state, CellState::kFree);
  EXPECT_EQ(Item(layer, 2).primitive_count, 0u) << "all eleven words cleared";
  EXPECT_EQ(M().build.source, 0u);
  EXPECT_EQ(Item(layer, 1).primitive_count, 9u);
}

// Index 9 is the first one past the slots and 200 lies far beyond them. They are tried in the
// three places that hold an index: the queue, the running build and a ready item.
TEST_F(CellDrawTest, SlotIndicesPastTheNineTouchNothing) {
  const uint32_t manager = BareManager();
  const uint32_t guard = Zeroed(sizeof(CellSlot));  // what lies after the nine slots in the heap
  const uint32_t layer = Layer(4, 50, false);
  M().pending = {Zeroed(sizeof(CellPendingEntry)), 1, 1};
  Pending(0) = {layer, 1, 16, 9, {}};
  M().build = {layer, 0, 64, 200, {}};
  CellSlotUpdate();
  EXPECT_EQ(M().build.source, 0u) << "the committed build is cleared; none started from slot 9";
  EXPECT_EQ(Item(layer, 1).build_state, CellState::kFree);
  for (uint32_t k = 0; k < kCellSlotCount; ++k) EXPECT_EQ(Slot(k).state, CellState::kFree) << k;

  // A ready item naming slot 12 is drawn without ageing any slot.
  Item(layer, 0).build_state = CellState::kReady;
  Item(layer, 0).buffer_a = Zeroed(sizeof(GpuBufferRecord));
  Item(layer, 0).slot_index = 12;
  const uint32_t object = Object(4);
  Frame(object, layer, Camera(0));
  // One cell gives two draws, one in each pass, as its squared distance of 64 is near enough for
  // the second. The bad index stops the ageing, not the drawing.
  EXPECT_EQ(DrawnItems(TakeCalls()).size(), 2u);
  for (uint32_t k = 0; k < kCellSlotCount; ++k) EXPECT_EQ(Slot(k).age, 0u) << k;
  std::vector<uint8_t> zero(sizeof(CellSlot));
  EXPECT_EQ(std::memcmp(&At<uint8_t>(guard), zero.data(), zero.size()), 0);
  (void)manager;
}

TEST_F(CellDrawTest, CellsAreQueuedBuiltOverFramesAndDrawnInTwoPasses) {
  ASSERT_NE(CellDrawManagerCreate(), 0u);
  const uint32_t layer = Layer(4, 50);
  const uint32_t object = Object(4);
  const uint32_t camera = Camera(0);
  // Cells 0 to 3 lie at squared distances 64, 576, 1600 and 3136 in front of the viewer.
  Frame(object, layer, camera);
  ASSERT_EQ(M().visible.count, 4u);
  // The centres lie at x = 8, 24, 40 and 56 and the viewer at x = 0, so the squares are 64, 576,
  // 1600 and 3136. Cell 3 is listed although its centre is farther than the radius of 50, since
  // its near edge is at 48.
  const float expected[] = {64, 576, 1600, 3136};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Visible(i).cell_index, i);
    EXPECT_EQ(float(Visible(i).distance_squared), expected[i]);
  }
  std::vector<core::StepOrderEntry> calls = TakeCalls();
  // The first frame can only queue: the draw finds no ready cell, and the update at its end starts
  // the build of the nearest one.
  EXPECT_EQ(Count(calls, "ItemDraw"), 0u) << "nothing built yet";
  EXPECT_EQ(M().sources.count, 0u);
  EXPECT_EQ(M().build.source, layer);
  EXPECT_EQ(M().build.cell_index, 0u);
  EXPECT_EQ(M().build.slot_index, 0u);
  EXPECT_EQ(Slot(0).state, CellState::kBuilding);
  ExpectStatesAsTheyWere();

  // Each frame builds the cell chosen the frame before; the cell being built is neither drawn nor
  // queued again.
  for (uint32_t frame = 1; frame <= 4; ++frame) {
    SCOPED_TRACE(frame);
    Frame(object, layer, camera);
    // The draw of this frame builds the cell and the update after it makes it ready, so it is
    // first drawn one frame later.
    EXPECT_EQ(Item(layer, frame - 1).build_state, CellState::kReady);
    EXPECT_EQ(Item(layer, frame - 1).buffer_a, Slot(frame - 1).buffer_a);
    EXPECT_EQ(Item(layer, frame - 1).primitive_count, 4u) << "two instances";
    EXPECT_EQ(Slot(frame - 1).state, CellState::kReady);
    EXPECT_EQ(Slot(frame - 1).source, layer);
    // frame - 1 cells were ready when the draw began, and the second pass adds at most cells 0 and
    // 1, as 576 is within its distance and 1600 is not. The four frames give 0, 2, 4 and 5 draws.
    EXPECT_EQ(DrawnItems(TakeCalls()).size(), frame - 1 + std::min(frame - 1, 2u));
  }
  EXPECT_EQ(M().build.source, 0u);

  // All built: front to back, then the two within the second pass's distance back to front; one
  // set-up per pass, as the object stays the same.
  StateCalls().clear();
  Frame(object, layer, camera);
  calls = TakeCalls();
  const uint32_t items[4] = {CellDrawItemOf(layer, 0), CellDrawItemOf(layer, 1), CellDrawItemOf(layer, 2),
                             CellDrawItemOf(layer, 3)};
  EXPECT_EQ(DrawnItems(calls), (std::vector<uint32_t>{items[0], items[1], items[2], items[3], items[1], items[0]}));
  EXPECT_EQ(Count(calls, "ItemDrawBegin"), 2u);
  EXPECT_EQ(calls[0].words[2], object) << "the first pass stores the object in the item";
  // The 70 is the layer's first parameter. The last six entries put the start values back in the
  // order of kFirstStates: 7, 3, 5, 2, 9 and 4.
  const std::vector<StateCall> states = {
      {device_, 96, kNoSampler, 1},  {device_, 100, kNoSampler, 70}, {device_, 48, kNoSampler, 1},
      {device_, 96, kNoSampler, 1},  {device_, 100, kNoSampler, 0},  {device_, 48, kNoSampler, 0},
      {device_, 60, kNoSampler, 1},  {device_, 312, kNoSampler, 0},  {device_, 312, kNoSampler, 1},
      {device_, 80, kNoSampler, 0},  {device_, 48, kNoSampler, 7},   {device_, 60, kNoSampler, 3},
      {device_, 80, kNoSampler, 5},  {device_, 96, kNoSampler, 2},   {device_, 100, kNoSampler, 9},
      {device_, 312, kNoSampler, 4}};
  EXPECT_EQ(StateCalls(), states);
  ExpectStatesAsTheyWere();
  for (uint32_t k = 0; k < 4; ++k) {
    // The draw sets the age to its full value and the update in the same frame takes one off.
    EXPECT_EQ(Slot(k).age, kCellSlotDrawnAge - 1) << k;
    EXPECT_EQ(Slot(k).distance, uint16_t(expected[k])) << k;
  }

  // Without a gather the last list is drawn again, and the sources are still cleared.
  Register(object, layer);
  CellGridDraw(0, camera, 0);
  // The count of 6 is that of the frame before, four draws and then two, because the visible list
  // was kept.
  EXPECT_EQ(DrawnItems(TakeCalls()).size(), 6u);
  EXPECT_EQ(M().sources.count, 0u);
  CellSlotUpdate();

  // From farther away, with the cells all in reach, only the nearest cell, beyond the second pass's distance, is drawn twice.
  L(layer).value = 200;
  // The centres are now 48, 64, 80 and 96 away, so even the nearest, at 2304, is farther than the
  // 1600 that the second pass left out before. The nearest cell is drawn again all the same.
  Frame(object, layer, Camera(-40));
  EXPECT_EQ(DrawnItems(TakeCalls()),
            (std::vector<uint32_t>{items[0], items[1], items[2], items[3], items[0]}));
}

// The grid of an object turned a quarter about z and moved to (100, 0, 0): a viewer at (92, 0, 0)
// looking along +y stands at (0, 8, 0) of the grid looking along its +x.
TEST_F(CellDrawTest, ARigidTransformTakesTheViewerIntoTheGridsSpace) {
  BareManager();
  const uint32_t layer = Layer(4, 50, false);
  const uint32_t object = Object(4);
  const uint32_t matrix = Zeroed(sizeof(math::Matrix44));
  math::Matrix44& m = At<math::Matrix44>(matrix);
  // The rows send the grid's x axis to world +y and its y axis to world -x. The grid point (0, 8,
  // 0) therefore lands at 100 - 8 = 92 on x, which is where the viewer is put.
  m.m[0][1] = 1.0f;
  m.m[1][0] = -1.0f;
  m.m[2][2] = 1.0f;
  m.m[3][3] = 1.0f;
  m.m[3][0] = 100.0f;
  At<RenderObject>(object).flags = 0;
  At<RenderObject>(object).transform = matrix;
  const uint32_t bounds = At<RenderObject>(object).bounds;
  // The 64 by 16 grid, once turned, covers x from 100 - 16 = 84 to 100 and y from 0 to 64. The
  // bounds are in world space, so they have to be rewritten together with the transform.
  const float world_box[6] = {84, 0, 0, 100, 64, 0};
  for (uint32_t i = 0; i < 6; ++i) At<be<float>>(bounds + 4 * i) = world_box[i];
  const uint32_t camera = Zeroed(sizeof(ViewRenderRecord));
  At<ViewRenderRecord>(camera).matrix.m[1][1] = 2.0f;  // any length: the direction is normalised
  At<ViewRenderRecord>(camera).matrix.m[3][0] = 92.0f;
  Register(object, layer);
  CellGridDraw(0, camera, 1);
  ASSERT_EQ(M().visible.count, 4u);
  const float expected[] = {64, 576, 1600, 3136};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Visible(i).cell_index, i);
    EXPECT_EQ(float(Visible(i).distance_squared), expected[i]);
  }
  // Looking the other way, no cell lies in front.
  At<ViewRenderRecord>(camera).matrix.m[1][1] = -1.0f;
  // The draw before emptied the source list; without registering again the count would be 0 for
  // the wrong reason.
  Register(object, layer);
  CellGridDraw(0, camera, 1);
  EXPECT_EQ(M().visible.count, 0u);
  // A sphere that misses the object's box skips the source.
  At<ViewRenderRecord>(camera).matrix.m[1][1] = 1.0f;
  // The direction was put back first, so distance alone decides here: x = 300 is 200 away from the
  // box's edge at 100, and the radius is 50.
  At<ViewRenderRecord>(camera).matrix.m[3][0] = 300.0f;
  Register(object, layer);
  CellGridDraw(0, camera, 1);
  EXPECT_EQ(M().visible.count, 0u);
}

TEST_F(CellDrawTest, AFrameWithoutSourcesSavesNoStateAndStillServesTheQueue) {
  BareManager();
  const uint32_t layer = Layer(2, 50, false);
  // The entry is queued by hand, since without a source nothing is gathered and the queue would
  // stay empty.
  M().pending = {Zeroed(sizeof(CellPendingEntry)), 1, 1};
  Pending(0) = {layer, 1, 16, kNoCellSlot, {}};
  CellGridDraw(0, Camera(0), 1);
  EXPECT_EQ(M().visible.count, 0u);
  EXPECT_TRUE(StateCalls().empty());
  ExpectStatesAsTheyWere();
  EXPECT_EQ(Count(TakeCalls(), "ItemDraw"), 0u);
  // Choosing a slot for the queue does not depend on the sources, so cells queued earlier still
  // get their turn.
  EXPECT_EQ(Pending(0).slot_index, 0u) << "the queued cell gets slot 0";
  CellSlotUpdate();
  EXPECT_EQ(M().build.source, layer);
  // A build whose source has no template is skipped: the slot keeps the cell, and the next step
  // frees it as the item has no vertex buffer.
  CellGridDraw(0, Camera(0), 1);
  // The slot takes over source, cell and distance from the build record even when nothing is
  // built, so the next step knows which cell to clear.
  EXPECT_EQ(Slot(0).source, layer);
  EXPECT_EQ(Slot(0).cell_index, 1u);
  EXPECT_EQ(Slot(0).distance, 16u);
  CellSlotUpdate();
  EXPECT_EQ(Slot(0).state, CellState::kFree);
  EXPECT_EQ(Item(layer, 1).build_state, CellState::kFree);
}

TEST_F(CellDrawTest, AFullPendingListRefusesTheCellInsteadOfWrapping) {
  BareManager();
  const uint32_t layer = Layer(1, 50, false);
  // The list is full at the largest capacity a short array can have, so it cannot grow for one
  // more cell.
  const uint32_t n = core::kShortArrayCapacityLimit;
  M().pending = {Zeroed(n * sizeof(CellPendingEntry)), uint16_t(n), uint16_t(n)};
  // Marks the last entry. Together with the zero in entry 0 it shows whether a refused cell was
  // written over either end of the list.
  Pending(n - 1) = {0x7000, 5, 5, kNoCellSlot, {}};
  Slot(0).state = CellState::kBuilding;
  // With all nine slots building, the choice gives none away and leaves the queue unsorted, so the
  // marker stays in last place.
  for (uint32_t k = 1; k < kCellSlotCount; ++k) Slot(k).state = CellState::kBuilding;
  Register(Object(1), layer);
  CellGridDraw(0, Camera(0), 1);
  EXPECT_EQ(M().pending.count, n);
  EXPECT_EQ(Pending(n - 1).source, 0x7000u);
  EXPECT_EQ(Pending(0).source, 0u);
}

TEST_F(CellDrawTest, DistancesKeepTheirLow16BitsOfTheSaturatedTruncation) {
  // 70000 - 65536 = 4464, and -1.5 truncates to -1, whose low half is 0xFFFF. A huge positive
  // value saturates at 0x7FFFFFFF, with low half 0xFFFF; a huge negative one at 0x80000000, with
  // low half 0. A distance past 65535 can therefore look near.
  const struct {
    float in;
    uint16_t out;
  } cases[] = {{70000.0f, 4464},
               {65535.9f, 65535},
               {-1.5f, 0xFFFF},
               {std::numeric_limits<float>::quiet_NaN(), 0},
               {1.0e30f, 0xFFFF},
               {-1.0e30f, 0}};
  for (const auto& c : cases) EXPECT_EQ(CellDistance16(c.in), c.out) << c.in;
}

TEST_F(CellDrawTest, TheSortKeepsEqualDistancesAndNaNsInPlace) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // cell_index carries the starting position. In {5, 3, 3, 1} the two 3s keep the order 1, 2. A
  // comparison with NaN is false, so no entry moves past one: in {4, 1, NaN, 0} the 4 and 1 change
  // places, but the 0 stays behind the NaN.
  const struct {
    std::vector<float> in;
    std::vector<uint16_t> order;  // cell indices after the sort
  } cases[] = {{{5, 3, 3, 1}, {3, 1, 2, 0}}, {{2, 2, 2}, {0, 1, 2}}, {{4, nan, 1}, {0, 1, 2}}, {{4, 1, nan, 0}, {1, 0, 2, 3}}, {{9}, {0}}, {{}, {}}};
  const uint32_t list = Zeroed(sizeof(core::ShortArray));
  const uint32_t data = Zeroed(4 * sizeof(CellVisibleEntry));
  for (const auto& c : cases) {
    At<core::ShortArray>(list) = {data, 4, uint16_t(c.in.size())};
    for (uint32_t i = 0; i < c.in.size(); ++i)
      At<CellVisibleEntry>(data + i * sizeof(CellVisibleEntry)) = {1, 2, c.in[i], uint16_t(i), {}};
    CellEntrySortByDistance(list);
    for (uint32_t i = 0; i < c.order.size(); ++i)
      EXPECT_EQ(At<CellVisibleEntry>(data + i * sizeof(CellVisibleEntry)).cell_index, c.order[i]) << i;
  }
}

TEST_F(CellDrawTest, TeardownGivesBackTheHeapAndTheGpuMemory) {
  const uint32_t used = UsedBytes();
  const uint32_t gpu = *g_gpu_memory_count;
  const uint32_t manager = CellDrawManagerCreate();
  ASSERT_NE(manager, 0u);
  // The card buffers are all made at creation, one for each of the nine slots, so the GPU memory
  // count rises at once by nine times the size of one.
  EXPECT_EQ(uint32_t(*g_gpu_memory_count), gpu + kCellSlotCount * kCellSlotCardBytes);
  EXPECT_EQ(At<GpuBufferRecord>(Slot(0).buffer_a).extra, kCellSlotCardBytes);
  // Slot 1 shares slot 0's holder; slot 2 has a second buffer with two users.
  const uint32_t shared = Slot(0).buffer_a;
  // The count must be 2 because two slots will name this holder. Teardown releases it once for
  // each, and the second release gives back the buffer.
  At<GpuBufferRecord>(shared).ref_count = 2;
  GpuBufferRelease(Slot(1).buffer_a);  // its own holder is given up for the shared one
  // The record's block is freed by hand after its buffer is released; otherwise it would be
  // missing from the heap total at the end.
  core::HeapFreeLocked(Slot(1).buffer_a);
  Slot(1).buffer_a = shared;
  const uint32_t second = core::NewLockedZeroed(sizeof(GpuBufferRecord));
  At<GpuBufferRecord>(second).ref_count = 2;
  Slot(2).buffer_b = second;
  // 12, 16 and 8 bytes are the sizes of one pending, one visible and one source entry, so each
  // list owns a block that teardown has to free.
  M().pending = {core::NewLockedZeroed(12), 1, 1};
  M().visible = {core::NewLockedZeroed(16), 1, 1};
  M().sources = {core::NewLockedZeroed(8), 1, 0};
  M().build.source = 0x5000;
  CellDrawManagerFree(manager);
  EXPECT_EQ(At<GpuBufferRecord>(second).ref_count, 1u) << "another user keeps it";
  // Teardown clears the manager's fields but keeps its block, so they can still be read here; the
  // test frees the block itself below.
  EXPECT_EQ(At<CellDrawManager>(manager).build.source, 0u);
  EXPECT_EQ(At<CellDrawManager>(manager).slots.data, 0u);
  EXPECT_EQ(At<CellDrawManager>(manager).sources.capacity, 0u);
  core::HeapFreeLocked(second);
  core::HeapFreeLocked(manager);
  EXPECT_EQ(UsedBytes(), used);
  EXPECT_EQ(uint32_t(*g_gpu_memory_count), gpu);
}

TEST_F(CellDrawTest, TheCollectorStepsFollowTheListsAndSlotsToWhereTheyMoved) {
  // Allocated before everything else and freed just before the collection, so the blocks behind it
  // slide to lower addresses. That is why the checks below ask for less than, not merely for
  // different.
  const uint32_t hole = core::NewLocked(0x8000);
  const uint32_t manager = BareManager();
  const uint32_t layer = Layer(2, 50, false);
  const uint32_t object = Object(2);
  Register(object, layer);
  M().visible = {core::NewLockedZeroed(16), 1, 1};
  Visible(0) = {object, layer, 64.0f, 1, {}};
  M().pending = {core::NewLockedZeroed(12), 1, 1};
  Pending(0) = {layer, 1, 64, 3, {}};
  M().build.source = layer;
  const uint32_t holder = core::NewLockedZeroed(sizeof(GpuBufferRecord));
  // The size serves as a mark: finding 0xABCD through the slot's new pointer shows that it leads
  // to the moved holder and not to some other block.
  At<GpuBufferRecord>(holder).size = 0xABCD;
  Slot(4).buffer_a = holder;
  Slot(4).source = layer;
  Slot(4).buffer_b = 100;  // a small number is no pointer

  core::HeapFreeLocked(hole);
  *core::g_gc_root_callback = TARN_GUEST_ADDRESS(CellDrawTestRoots);
  // The callback is installed just for this collection; it is what makes the manager a root, and
  // the manager's step then reaches the lists and slots.
  core::GcCollect();
  *core::g_gc_root_callback = 0;
  const uint32_t moved = *g_cell_draw_manager;
  EXPECT_LT(moved, manager);
  // Five places name the layer: the source list, the visible list, the queue, the running build
  // and slot 4. They must all agree on the new address, or a later frame would read the layer's
  // old place.
  const uint32_t new_layer = At<CellSourceEntry>(M().sources.data).source;
  EXPECT_LT(new_layer, layer);
  EXPECT_EQ(float(L(new_layer).value), 50.0f);
  EXPECT_LT(uint32_t(At<CellSourceEntry>(M().sources.data).object), object);
  EXPECT_EQ(Visible(0).source, new_layer);
  EXPECT_EQ(float(Visible(0).distance_squared), 64.0f);
  EXPECT_EQ(Pending(0).source, new_layer);
  EXPECT_EQ(Pending(0).slot_index, 3u);
  EXPECT_EQ(M().build.source, new_layer);
  EXPECT_EQ(Slot(4).source, new_layer);
  EXPECT_EQ(At<GpuBufferRecord>(Slot(4).buffer_a).size, 0xABCDu);
  EXPECT_LT(uint32_t(Slot(4).buffer_a), holder);
  // The value lies below the plain-number limit, so the collector leaves it as it is.
  EXPECT_EQ(Slot(4).buffer_b, 100u);
}

}  // namespace
}  // namespace tarn::render::test
