// The frame's entry and the render layers' begin: the renderer's per-frame lists emptied, layers
// bound and pushed on the table's active stack, and what a begin refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/core/step_order_log.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/render_layer_table.h"
#include "game/render/render_target.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "game/render/view_record.h"
#include "orvix/console/graphics_probes.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render::test {
namespace {

// Drives the frame entry, the layer begin and the device-wide unbind against records built in
// zeroed guest memory. The first fixture allocates a renderer and a layer table and stores their
// addresses in the two globals; a test then seeds fields, makes the call and reads the same
// records back. The derived fixture adds a capability record and a probe that notes which samplers
// are unbound. Seeds are mostly distinct nonzero values, so a field that was missed or wrongly
// touched shows up.
constexpr uint32_t kLayers = 4;

class FrameEntryTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // A fatal assertion in the base returns only from the base's own SetUp, so this one has to
    // stop by itself before allocating.
    if (HasFatalFailure()) return;
    renderer_ = Zeroed(sizeof(SceneRenderer));
    *g_renderer = renderer_;
    table_ = Zeroed(sizeof(RenderLayerTable));
    // Four bytes per slot, 16 in all. Zeroed slots are empty ones until Layer fills them.
    Table().layers.data = Zeroed(kLayers * 4);
    Table().layers.capacity = kLayers;
    Table().layers.count = kLayers;
    *g_layer_table = table_;
  }
  // The globals are cleared before the base goes, so neither outlives the fixture with an address
  // into its records.
  void TearDown() override {
    *g_renderer = 0;
    *g_layer_table = 0;
    RenderDeviceTest::TearDown();
  }

  SceneRenderer& R() { return At<SceneRenderer>(renderer_); }
  RenderLayerTable& Table() { return At<RenderLayerTable>(table_); }
  // Slots are big-endian words 4 bytes apart: slot 2 is at data + 8. Nothing checks i, so it must
  // stay below kLayers.
  orvix::be<uint32_t>& Slot(uint32_t i) { return At<orvix::be<uint32_t>>(Table().layers.data + 4 * i); }
  uint32_t Active(uint32_t i) { return At<orvix::be<uint32_t>>(Table().active.data + 4 * i); }
  // A layer of the size in slot i, with a description of its own unless it binds itself (cube).
  uint32_t Layer(uint32_t i, uint16_t width, uint16_t height, uint8_t cube = 0) {
    const uint32_t layer = Zeroed(sizeof(TextureRecord));
    TextureRecord& t = At<TextureRecord>(layer);
    t.width = width;
    t.height = height;
    t.cube = cube;
    t.render_target = Zeroed(sizeof(RenderTargetRecord));
    RenderTargetRecord& d = At<RenderTargetRecord>(t.render_target);
    d.viewport_width = width;
    d.viewport_height = height;
    Slot(i) = layer;
    return layer;
  }

  uint32_t renderer_ = 0;
  uint32_t table_ = 0;
};

TEST_F(FrameEntryTest, FrameEntryEmptiesThe26PerFrameListsAndNothingElse) {
  std::vector<core::ShortArray*> lists;
  for (core::ShortArray* l : RendererFrameLists(R())) lists.push_back(l);
  ASSERT_EQ(lists.size(), 26u);
  // The fields are data, capacity and count. List 0 gets count 1 and list 25 gets count 26, so
  // none starts at the zero the entry must leave.
  for (size_t i = 0; i < lists.size(); ++i) *lists[i] = {uint32_t(0x10000 + 16 * i), 8, uint16_t(1 + i)};
  R().channel_lists[3].owners = {0x20000, 4, 3};
  R().render_objects_c = {0x30000, 4, 2};
  R().pixel_rect = {1, 2, 3, 4};

  FrameEntry(0x1234);  // the argument is not read
  for (size_t i = 0; i < lists.size(); ++i) {
    EXPECT_EQ(lists[i]->count, 0) << i;
    EXPECT_EQ(lists[i]->capacity, 8) << i << ": the storage stays";
    EXPECT_EQ(lists[i]->data, 0x10000 + 16 * i) << i;
  }
  EXPECT_EQ(R().channel_lists[3].owners.count, 3) << "the batch lists are the passes' own";
  EXPECT_EQ(R().render_objects_c.count, 2);
  EXPECT_EQ(R().pixel_rect.width, 3);

  *g_renderer = 0;
  FrameEntry(renderer_);  // no renderer: nothing
}

TEST_F(FrameEntryTest, LayersArePushedAndBoundAndTheRectangleIsTheLastOnes) {
  std::vector<core::StepOrderEntry> calls;
  // The log writes into a local vector, so it has to be uninstalled before this test returns.
  core::StepOrderLogInstall(&calls);
  const uint32_t plain = Layer(1, 320, 200);
  const uint32_t cube = Layer(2, 64, 48, 1);
  // Slots run from 0 to 3, so index 4 is the first one out of range.
  EXPECT_EQ(RenderLayerBegin(0, kLayers), 0u) << "the layer count";
  EXPECT_EQ(Table().active.count, 0);

  EXPECT_EQ(RenderLayerBegin(0, 1), 1u);
  EXPECT_EQ(Record().render_target_count, 1u) << "pushed on the target stack";
  EXPECT_EQ(R().pixel_rect.width, 320);
  EXPECT_EQ(RenderLayerBegin(0x999, 2), 1u);
  core::StepOrderLogInstall(nullptr);
  // The single entry also shows that the plain layer's begin logged no such step.
  EXPECT_EQ(calls, (std::vector<core::StepOrderEntry>{{"SetupRenderTarget", {cube, 1, 0}}})) << "the cube binds itself";
  // Still the one target from the plain layer: the cube added nothing to the target stack, though
  // it does join the active layers below.
  EXPECT_EQ(Record().render_target_count, 1u);
  ASSERT_EQ(Table().active.count, 2);
  EXPECT_EQ(Active(0), plain);
  EXPECT_EQ(Active(1), cube);
  EXPECT_EQ(R().pixel_rect.x, 0);
  EXPECT_EQ(R().pixel_rect.y, 0);
  EXPECT_EQ(R().pixel_rect.width, 64);
  EXPECT_EQ(R().pixel_rect.height, 48);
}

TEST_F(FrameEntryTest, ABeginThatCannotBePushedOrBoundChangesNothing) {
  // Slot 0 holds a usable layer, so the last two cases can be refused only for their full stacks.
  // Slot 3 is never filled.
  Layer(0, 16, 16);
  const uint32_t unbound = Layer(1, 16, 16);
  At<TextureRecord>(unbound).render_target = 0;
  struct Case {
    const char* name;
    uint8_t index;
    uint8_t active;
    uint32_t targets;
  } cases[] = {{"an empty slot", 3, 0, 0},
               {"no description", 1, 0, 0},
               {"255 layers active", 0, 255, 0},
               {"a full target stack", 0, 0, kSavedRenderTargetCount}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table().active = {};
    // Capacity equals count, so there is no spare room that could let a push through without
    // growing the array.
    if (c.active != 0) Table().active = {Zeroed(4 * c.active), c.active, c.active, {}};
    Record().render_target_count = c.targets;
    // Cleared for each case, so a begin that wrote the 16-wide rectangle before refusing would be
    // caught.
    R().pixel_rect = {};
    EXPECT_EQ(RenderLayerBegin(0, c.index), 0u);
    EXPECT_EQ(Table().active.count, c.active);
    EXPECT_EQ(Record().render_target_count, c.targets) << "nothing bound";
    EXPECT_EQ(R().pixel_rect.width, 0);
  }
  // The last case left the target stack full, which would refuse this begin too.
  Record().render_target_count = 0;
  // The accepted side of the limit: 254 entries fill the array, so the push must grow it, and the
  // capacity ends at exactly 255.
  Table().active = {Zeroed(4 * 254), 254, 254, {}};
  EXPECT_EQ(RenderLayerBegin(0, 0), 1u) << "the 255th";
  EXPECT_EQ(Table().active.count, 255);
  EXPECT_EQ(Table().active.capacity, 255);
}

}  // namespace
}  // namespace tarn::render::test

namespace tarn::render::test {
namespace {

// At namespace scope because the probe function receives registers only and has no way to reach
// the fixture.
std::vector<uint32_t> g_unbound_samplers;
void RecordUnboundSampler(orvix::ppc::Register&, orvix::ppc::Register& r4, orvix::ppc::Register& r5) {
  // r4 is the sampler index and r5 the texture. Only calls with a zero texture are unbinds; others
  // are ignored.
  if (r5.u64 == 0) g_unbound_samplers.push_back(uint32_t(r4.u64));
}

class DeviceUnbindAllTest : public FrameEntryTest {
 protected:
  void SetUp() override {
    FrameEntryTest::SetUp();
    if (HasFatalFailure()) return;
    // The vector outlives each test, so entries from an earlier one must be dropped.
    g_unbound_samplers.clear();
    orvix::console::GpuProbeHooks hooks;
    hooks.draw_set_texture = RecordUnboundSampler;
    orvix::console::GpuSetProbeHooks(hooks);
    Record().capability_record = Zeroed(sizeof(orvix::console::GpuDeviceCaps));
  }
  void TearDown() override {
    // Default hooks go back first, so the recorder does not stay installed for later tests.
    orvix::console::GpuSetProbeHooks({});
    FrameEntryTest::TearDown();
  }
  void SetSamplerCount(uint32_t n) {
    // The count sits in the top byte: 3 is stored as 0x03000000. n must be below 256 or its high
    // bits are lost.
    At<orvix::console::GpuDeviceCaps>(Record().capability_record).sampler_count = n << 24;
  }
};

TEST_F(DeviceUnbindAllTest, UnbindsTheCountedSamplersAndForgetsTheRenderersBindings) {
  // No samplers, a few, and 16. Everything below is seeded again on each pass because the previous
  // call cleared it.
  for (const uint32_t samplers : {0u, 3u, 16u}) {
    SCOPED_TRACE(samplers);
    g_unbound_samplers.clear();
    SetSamplerCount(samplers);
    const uint32_t bindings[2] = {Zeroed(sizeof(RendererBindingRecord)), Zeroed(sizeof(RendererBindingRecord))};
    for (int i = 0; i < 2; ++i) {
      At<RendererBindingRecord>(bindings[i]).common_word = 0x55 + i;
      R().unbind_records[i] = bindings[i];
    }
    R().camera_aux = 0x1000;
    // Counted by the renderer and by its view: the renderer's count goes back with it.
    const uint32_t camera = Zeroed(sizeof(ViewRenderRecord));
    // Releasing the renderer's reference takes 2 to 1, so the record still has an owner when its
    // count is read after the call.
    At<ViewRenderRecord>(camera).ref_count = 2;
    R().camera = camera;
    R().main_light = 7;
    for (auto& w : R().loaded_records) w = 9;
    for (auto& w : R().word_block) w = 11;
    R().render_objects_c = {0x30000, 4, 2};
    R().render_objects_d = {0x30040, 4, 3};
    R().projector_list = {0x30080, 4, 1};

    DeviceUnbindAll();
    std::vector<uint32_t> expected;
    // For a count of 3 the expected calls are 0, 1, 2, in that order and once each; for 0 the list
    // stays empty.
    for (uint32_t s = 0; s < samplers; ++s) expected.push_back(s);
    EXPECT_EQ(g_unbound_samplers, expected) << "the capability record's count, from its top byte";
    EXPECT_EQ(R().default_binding, g_default_binding.address());
    EXPECT_EQ(At<RendererBindingRecord>(bindings[0]).common_word, 0u);
    EXPECT_EQ(At<RendererBindingRecord>(bindings[1]).common_word, 0u);
    EXPECT_EQ(R().camera_aux, 0u);
    EXPECT_EQ(R().camera, 0u);
    EXPECT_EQ(At<ViewRenderRecord>(camera).ref_count, 1);
    EXPECT_EQ(R().main_light, 0u);
    for (const auto& w : R().loaded_records) EXPECT_EQ(w, 0u);
    for (const auto& w : R().word_block) EXPECT_EQ(w, 0u);
    EXPECT_EQ(R().render_objects_c.count, 0);
    EXPECT_EQ(R().render_objects_d.count, 0);
    EXPECT_EQ(R().render_objects_d.capacity, 4) << "their storage stays";
    EXPECT_EQ(R().projector_list.count, 1) << "the frame's own list is FrameEntry's";
  }
}

TEST_F(DeviceUnbindAllTest, WithoutACapabilityRecordNoSamplerIsUnboundAndTheRendererIsStillReset) {
  // Replaces the record made in SetUp with a null address, so there is no count to read.
  Record().capability_record = 0;
  R().word_block[0] = 5;
  DeviceUnbindAll();
  EXPECT_TRUE(g_unbound_samplers.empty());
  EXPECT_EQ(R().word_block[0], 0u);
  EXPECT_EQ(R().default_binding, g_default_binding.address());
}

}  // namespace
}  // namespace tarn::render::test
