// Views: a new view's fractions and render record, its pixel rectangle, and its teardown.
#include "game/render/view_record.h"

#include <gtest/gtest.h>

#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/render/renderer.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

class ViewRecordTest : public test::GameHeapTest {};

TEST_F(ViewRecordTest, ANewViewCoversItsWholeAreaThroughItsOwnRenderRecord) {
  const uint32_t view = ViewCreate();
  ASSERT_NE(view, 0u);
  const ViewRecord& v = At<ViewRecord>(view);
  EXPECT_EQ(v.x_fraction, kViewZeroFraction);
  EXPECT_EQ(v.y_fraction, kViewZeroFraction);
  EXPECT_EQ(v.width_fraction, kViewUnitFraction);
  EXPECT_EQ(v.height_fraction, kViewUnitFraction);
  EXPECT_EQ(v.flags, 0) << "inactive";
  ASSERT_NE(v.render_record, 0u);
  const ViewRenderRecord& c = At<ViewRenderRecord>(v.render_record);
  EXPECT_EQ(c.ref_count, 1);
  EXPECT_EQ(c.inverse_target, v.render_record + offsetof(ViewRenderRecord, matrix));
  EXPECT_EQ(math::Load(c.matrix), math::kIdentity);
  ViewDelete(view);
}

TEST_F(ViewRecordTest, ThePixelRectangleTruncatesOffsetsAndRoundsExtents) {
  const uint32_t view = ViewCreate();
  ViewRecord& v = At<ViewRecord>(view);
  v.top = 10;
  v.left = 20;
  v.width = 1000;
  v.height = 500;
  v.x_fraction = 0.1239f;       // 123.9: 123
  v.y_fraction = 0.5f;          // 250
  v.width_fraction = 0.1239f;   // rounds to 124
  v.height_fraction = 0.2501f;  // 125.05: 125
  const ViewPixelRect r = ComputeViewRect(view);
  EXPECT_EQ(r.left, 20u + 123);
  EXPECT_EQ(r.top, 10u + 250);
  EXPECT_EQ(r.width, 124);
  EXPECT_EQ(r.height, 125);
  ViewUpdateParams(view);
  EXPECT_EQ(v.aspect, 124.0f / 125.0f);
  v.height = 0;
  ViewUpdateParams(view);
  EXPECT_EQ(v.aspect, 124.0f / 125.0f) << "no height: the aspect is kept";
  ViewDelete(view);
}

TEST_F(ViewRecordTest, DeletingAViewDropsOneReferenceToItsRenderRecord) {
  const uint32_t view = ViewCreate();
  const uint32_t camera = At<ViewRecord>(view).render_record;
  At<ViewRenderRecord>(camera).ref_count = 2;  // shared with another holder
  ViewDelete(view);
  EXPECT_EQ(At<ViewRenderRecord>(camera).ref_count, 1);
  EXPECT_TRUE(core::BlockInUse(core::BlockOfPayload(camera))) << "the other holder keeps it";
}

}  // namespace
}  // namespace tarn::render
