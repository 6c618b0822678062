// Views and their render records: creation values, the first view's flags, the pooled render
// resource, teardown, and ComputeViewRect into the saved render target and the renderer.
#include "game/render/view_record.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/short_array.h"
#include "game/render/render_target.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/render/view_rect.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render {
namespace {

class ViewRecordTest : public test::RenderDeviceTest {
 protected:
  // The renderer starts as a zeroed record, so its camera is null and its mode 0 until a test sets
  // them. The render target count of one gives Top() an entry to look at.
  void SetUp() override {
    RenderDeviceTest::SetUp();
    *g_renderer = Zeroed(sizeof(SceneRenderer));
    Record().render_target_count = 1;
  }
  void TearDown() override {
    RenderDeviceTest::TearDown();
  }
  // The global is read again at each call, so the reference follows whatever record g_renderer
  // holds then.
  SceneRenderer& R() { return At<SceneRenderer>(*g_renderer); }
  RenderTargetRecord& Top() { return At<RenderTargetRecord>(RenderTargetStackTop(record_)); }
  // This is the address of a list inside the device record, which the tests read as a ShortArray.
  // ViewDelete puts a view's gpu_resource there and ViewCreate takes it out again.
  uint32_t Pool() { return record_ + uint32_t(offsetof(DeviceRecord, deferred_release)); }
};

TEST_F(ViewRecordTest, ANewViewHasItsCreationValues) {
  const uint32_t view = ViewCreate();
  ASSERT_NE(view, 0u);
  const ViewRecord& v = At<ViewRecord>(view);
  EXPECT_EQ(v.panel_flags, 0);
  EXPECT_EQ(v.layers[0], kNoLayer);
  EXPECT_EQ(v.layers[1], kNoLayer);
  EXPECT_EQ(v.marker_byte, kNoLayer);
  EXPECT_EQ(v.flag_word, kViewFlagWordCreated);
  EXPECT_EQ(v.overlay_level, kViewZeroFraction);
  EXPECT_EQ(v.tint, kViewZeroFraction);
  // Each ramp is five values: the zero fraction, the unit fraction, then the three kViewRampValues
  // at indexes 2 to 4.
  for (const auto& ramp : v.ramps) {
    EXPECT_EQ(ramp[0], kViewZeroFraction);
    EXPECT_EQ(ramp[1], kViewUnitFraction);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(ramp[2 + k], kViewRampValues[k]);
  }
  EXPECT_EQ(v.fade, kViewZeroFraction);
  EXPECT_EQ(v.shading, kViewShading);
  EXPECT_EQ(v.status_a, 1);
  EXPECT_EQ(v.caller_byte, 1);
  EXPECT_EQ(v.counter, 1);
  EXPECT_EQ(v.top, 0);
  EXPECT_EQ(v.left, 0);
  EXPECT_EQ(v.width, 0);
  EXPECT_EQ(v.height, 0);
  EXPECT_EQ(v.x_fraction, kViewZeroFraction);
  EXPECT_EQ(v.y_fraction, kViewZeroFraction);
  EXPECT_EQ(v.width_fraction, kViewUnitFraction);
  EXPECT_EQ(v.height_fraction, kViewUnitFraction);
  // This list starts with no storage at all, unlike the two checked below, which get their full
  // capacity at creation while their count is still 0.
  EXPECT_EQ(v.entries.data, 0u);
  EXPECT_EQ(v.entries.capacity, 0);
  for (const core::ShortArray* list : {&v.render_objects, &v.pointers}) {
    EXPECT_NE(list->data, 0u);
    EXPECT_EQ(list->capacity, kViewListCapacity);
    EXPECT_EQ(list->count, 0);
  }
  EXPECT_NE(v.gpu_resource, 0u) << "a new resource: the pool was empty";

  ASSERT_NE(v.render_record, 0u);
  const ViewRenderRecord& r = At<ViewRenderRecord>(v.render_record);
  EXPECT_EQ(r.ref_count, 1) << "the view's reference";
  EXPECT_EQ(r.inverse_dirty, 0);
  // A null inverse_target is a valid state: ViewRenderRecordCamera then falls back to the matrix
  // inside the record, so callers should go through it and not read the field themselves.
  EXPECT_EQ(r.inverse_target, 0u) << "created without a camera pointer";
  EXPECT_EQ(ViewRenderRecordCamera(v.render_record), v.render_record + offsetof(ViewRenderRecord, matrix))
      << "which reads as the record's own matrix";
  EXPECT_EQ(math::Load(r.matrix), math::kIdentity);
  EXPECT_EQ(r.param_a, kRenderRecordParams[0]);
  EXPECT_EQ(r.param_d, kRenderRecordParams[3]);
  ViewDelete(view);
}

TEST_F(ViewRecordTest, OnlyTheFirstViewOfTheRunGetsTheFirstViewFlags) {
  // The two initialisers run from left to right, so `first` really is created before `second`. The
  // check on its flags also needs SetUp to leave the state of a fresh run, since other tests here
  // create views too.
  const uint32_t first = ViewCreate(), second = ViewCreate();
  EXPECT_EQ(At<ViewRecord>(first).flags, kFirstViewFlags);
  EXPECT_EQ(At<ViewRecord>(second).flags, 0);
  // Deleting the first view before creating the third shows that the flags go by the run and not
  // by which views are alive.
  ViewDelete(first);
  const uint32_t third = ViewCreate();
  EXPECT_EQ(At<ViewRecord>(third).flags, 0) << "the byte is never cleared";
  ViewDelete(second);
  ViewDelete(third);
}

TEST_F(ViewRecordTest, ADeletedViewsResourceServesTheNextView) {
  const uint32_t view = ViewCreate();
  // The resource and record addresses are read out now because the view's fields must not be read
  // after ViewDelete.
  const uint32_t resource = At<ViewRecord>(view).gpu_resource;
  ASSERT_NE(resource, 0u);
  const uint32_t record = At<ViewRecord>(view).render_record;
  // The count is raised from 1 to 2 by hand, so ViewDelete takes it down to 1 and the record's
  // block stays in use.
  At<ViewRenderRecord>(record).ref_count = 2;  // shared with another holder
  ViewDelete(view);
  EXPECT_EQ(At<core::ShortArray>(Pool()).count, 1);
  EXPECT_EQ(At<ViewRenderRecord>(record).ref_count, 1);
  EXPECT_TRUE(core::BlockInUse(core::BlockOfPayload(record))) << "the other holder keeps it";

  const uint32_t next = ViewCreate();
  EXPECT_EQ(At<ViewRecord>(next).gpu_resource, resource) << "the pooled resource, not a new one";
  EXPECT_EQ(At<core::ShortArray>(Pool()).count, 0);
  ViewDelete(next);
}

TEST_F(ViewRecordTest, ComputeViewRectSetsTheViewportAndTheRenderersFields) {
  const uint32_t view = ViewCreate();
  ViewRecord& v = At<ViewRecord>(view);
  v.top = 20;
  v.left = 10;
  v.width = 1280;
  v.height = 720;
  // The factor is set directly and expected back unchanged from CurrentPixelSizeFactor below, so
  // ComputeViewRect passes on the stored value. The height fraction is still the 1 from
  // ViewCreate, which keeps the viewport 720 high.
  v.pixel_size_factor = 0.25f;
  // The renderer's camera, counted by the renderer and by its view.
  const uint32_t camera = Zeroed(sizeof(ViewRenderRecord));
  // Two references let the renderer give one back later and leave 1, so the record is still there
  // to be checked.
  At<ViewRenderRecord>(camera).ref_count = 2;
  R().camera = camera;
  // A value that is not zero, so a null argument that changed the mode would show.
  R().render_mode = 0x11000000;
  struct Case {
    float fx, fw;
    uint16_t x, w;
  } cases[] = {{0.0f, 1.0f, 10, 1280}, {0.5f, 0.5f, 10 + 640, 640}};
  // In the second case the left edge is 10 + 0.5 × 1280 = 650 and the width is 0.5 × 1280 = 640.
  // The viewport and the renderer's pixel rectangle must agree in both cases.
  for (const Case& c : cases) {
    v.x_fraction = c.fx;
    v.width_fraction = c.fw;
    ComputeViewRect(view, 0);
    EXPECT_EQ(Top().viewport_x, c.x);
    EXPECT_EQ(Top().viewport_y, 20);
    EXPECT_EQ(Top().viewport_width, c.w);
    EXPECT_EQ(Top().viewport_height, 720);
    EXPECT_EQ(R().camera_aux, view);
    EXPECT_EQ(R().pixel_rect.x, c.x);
    EXPECT_EQ(R().pixel_rect.width, c.w);
  }
  EXPECT_EQ(R().camera, camera) << "a null argument leaves the camera alone";
  EXPECT_EQ(At<ViewRenderRecord>(camera).ref_count, 2);
  EXPECT_EQ(R().render_mode, 0x11000000u);
  EXPECT_EQ(CurrentPixelSizeFactor(), 0.25f);

  const uint32_t argument = Zeroed(sizeof(ViewRenderRecord));
  At<ViewRenderRecord>(argument).ref_count = 1;
  // The byte at offset 2 of the argument ends up as the top byte of render_mode: 0x7E shifted up
  // by 24 bits is the 0x7E000000 expected below.
  At<uint8_t>(argument + 2) = 0x7E;
  ComputeViewRect(view, argument);
  EXPECT_EQ(R().camera, argument);
  EXPECT_EQ(At<ViewRenderRecord>(argument).ref_count, 2) << "the renderer counts its new camera";
  EXPECT_EQ(At<ViewRenderRecord>(camera).ref_count, 1) << "and gives the old one's count back";
  // The renderer already holds this camera, so its count must stay at 2. Taking a reference
  // without giving one back would make it 3, and the record would outlive its holders.
  ComputeViewRect(view, argument);
  EXPECT_EQ(At<ViewRenderRecord>(argument).ref_count, 2) << "the same camera again keeps one count";
  EXPECT_EQ(R().render_mode, 0x7E000000u);
  ViewDelete(view);
}

}  // namespace
}  // namespace tarn::render
