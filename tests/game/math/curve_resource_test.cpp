// Curve resources: loaded through the resource registry from archives made by the writer tool,
// shared by reference count, forgotten by the object directory at the last release, and marked
// by the collector.
#include "game/math/curves/curve_resource.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/core/heap_collector.h"
#include "game/core/resource_registry.h"
#include "game/math/curves/curve_storage.h"
#include "game/math/curves/curve_track.h"
#include "game/math/curves/spline_geometry.h"
#include "game/math/float_util.h"
#include "tests/game/math/curve_test_support.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::math {
namespace {

using test::StreamBytes;
using tools::DataArchiveWriter;

class CurveResourceTest : public tarn::test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    CurveWaveStaticInit();
    // The registry finds the loader for a type through this handler table, so registration has to
    // come before the first Load.
    ASSERT_TRUE(core::ResourceHandlerRegister(registry() + offsetof(core::ResourceRegistry, load_handlers),
                                              kCurveResourceType, TARN_GUEST_ADDRESS(CurveResourceLoad)));
  }
  // Acquires the id and waits for its delivery; the resource or 0.
  uint32_t Load(uint32_t id, uint32_t flags = 0) {
    // The slot is where the registry puts the object. It is read after RegistryRunPending has made
    // the delivery, and a request that isn't accepted gives 0.
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), id, flags, 0, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  CurveResource& Res(uint32_t resource) { return At<CurveResource>(resource); }
  // The curve record is embedded in the resource, and the curve functions take the address of that
  // record, not of the resource.
  uint32_t Curve(uint32_t resource) { return resource + offsetof(CurveResource, curve); }
};

TEST_F(CurveResourceTest, CurvesOfEveryKindLoadFromTheArchive) {
  DataArchiveWriter w;
  StreamBytes wave, table, track, spline, truncated;
  // The first word of each payload is the curve kind, 1 to 4, and the rest depends on it.
  wave.U32(1).U32(uint32_t(WaveShape::kRisingSaw)).Floats({0, 1, 2, 1});
  // Two time and value pairs, (0, 1) and (1, 10), so halfway between them the curve gives 1 + 0.5
  // · 9 = 5.5.
  table.U32(2).U16(2).Floats({0, 1, 1, 10});
  track.U32(4).U16(2).U16(0).Floats({0, 0, 0, 0}).U8(0).Floats({1, 1, 0, 0}).U8(0).U16(0);
  spline.U32(3).U32(2).U8(1).U8(1).U8(0).Floats({0, 0, 0, 2, 4, 0});
  // Announces 1000 keys but carries two floats. The resource must still be delivered, with a curve
  // that evaluates to 0 and a report in the log.
  truncated.U32(2).U16(1000).Floats({0, 1});
  w.Add(0x100, kCurveResourceType, {}, wave.bytes());
  w.Add(0x101, kCurveResourceType, {7, 8}, table.bytes());  // a word table in front of the payload
  w.Add(0x102, kCurveResourceType, {}, track.bytes());
  w.Add(0x103, kCurveResourceType, {}, spline.bytes());
  w.Add(0x104, kCurveResourceType, {}, truncated.bytes());
  ASSERT_TRUE(Open(w));

  struct Case {
    uint32_t id;
    CurveKind kind;
    float t, want;
  } cases[] = {
      {0x100, CurveKind::kWave, 0.25f, 1.5f},
      {0x101, CurveKind::kKeyTable, 0.5f, 5.5f},
      {0x102, CurveKind::kTrack, 0.5f, 0.5f},
      {0x104, CurveKind::kKeyTable, 0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A new capture for each load keeps one curve's report from being counted against another.
    orvix::test::LogCapture log;
    const uint32_t resource = Load(c.id);
    ASSERT_NE(resource, 0u);
    // Loaded without kAddReference, the resource is delivered with no reference held.
    EXPECT_EQ(Res(resource).reference_count, 0);
    const CurveRecord& curve = At<CurveRecord>(Curve(resource));
    EXPECT_EQ(curve.kind, uint8_t(c.kind));
    EXPECT_EQ(curve.owned, 1);
    EXPECT_NEAR(CurveEvaluate(Curve(resource), c.t), c.want, 1e-6f);
    EXPECT_EQ(log.lines().empty(), c.id != 0x104) << "only the truncated table is reported";
  }
  // The path is checked by its points, as the table above compares one number per curve. The
  // second point in the payload is (2, 4, 0).
  const uint32_t path = At<CurveRecord>(Curve(Load(0x103))).data;
  EXPECT_EQ(SplinePathPointCount(path), 2u);
  EXPECT_EQ(SplinePathPoint(path, 1).y, 4.0f);
}

TEST_F(CurveResourceTest, TheLastReleaseFreesTheCurveAndForgetsTheResource) {
  DataArchiveWriter w;
  StreamBytes table;
  table.U32(2).U16(1).Floats({0, 3});
  w.Add(0x200, kCurveResourceType, {}, table.bytes());
  ASSERT_TRUE(Open(w));
  // With kAddReference the resource arrives already holding one reference for the caller.
  const uint32_t resource = Load(0x200, core::RequestState::kAddReference);
  ASSERT_NE(resource, 0u);
  EXPECT_EQ(entry(0).object, resource);
  EXPECT_EQ(Res(resource).reference_count, 1);
  // Puts in a second reference by hand, so the first release below just counts down and the curve
  // stays usable.
  Res(resource).reference_count = 2;
  CurveResourceRelease(resource);
  EXPECT_EQ(Res(resource).reference_count, 1);
  EXPECT_EQ(entry(0).object, resource);
  EXPECT_EQ(CurveEvaluate(Curve(resource), 9.0f), 3.0f);
  // The step from 1 to 0 frees the curve and clears the directory's entry, so the old address is
  // not read after this.
  CurveResourceRelease(resource);
  EXPECT_EQ(entry(0).object, 0u) << "the directory no longer knows it";
  // Loaded again, it is built anew.
  const uint32_t again = Load(0x200);
  ASSERT_NE(again, 0u);
  EXPECT_EQ(CurveEvaluate(Curve(again), 9.0f), 3.0f);
  // A release at 0 wraps the count and frees nothing.
  CurveResourceRelease(again);
  // The count is 16 bits wide, so 0 - 1 becomes 0xFFFF. Freeing belongs to the step from 1 to 0,
  // which this release doesn't make.
  EXPECT_EQ(Res(again).reference_count, 0xFFFF);
  EXPECT_EQ(entry(0).object, again);
  EXPECT_EQ(CurveEvaluate(Curve(again), 9.0f), 3.0f);
}

class CurveResourceMarkTest : public test::CurveTest {};

TEST_F(CurveResourceMarkTest, MarkingVisitsOnceAndRelocatesTheCurve) {
  // Allocated ahead of the resource and its table and freed before the collection, this leaves a
  // gap that lets both move.
  const uint32_t hole = core::NewLocked(1024);
  const uint32_t resource = Zeroed(sizeof(CurveResource));
  StreamBytes s;
  s.U32(2).U16(2).Floats({0, 1, 1, 10});
  SetStream(s);
  CurveReadFromStream(resource + offsetof(CurveResource, curve), 0);
  // The table's address before the collection, to compare with the record's pointer afterwards.
  const uint32_t table = At<CurveRecord>(resource + offsetof(CurveResource, curve)).data;
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(resource, tarn::test::FieldKind::kWord);
  // second starts true and is cleared as the callback's last step, so finding it false shows that
  // the callback ran to its end.
  bool first = false, second = true;
  SetRoots([&] {
    MarkRootArray();
    // Roots are marked first because this updates them; Root(root) then gives the address the
    // resource is moving to.
    const uint32_t moved = Root(root);
    GcMarkObjectCB(moved);
    // GcVisitObject returns false for an object that is marked already, which shows that
    // GcMarkObjectCB did the marking.
    first = core::GcVisitObject(moved);
    GcMarkObjectCB(moved);  // marked already: nothing is relocated twice
    second = false;
  });
  core::GcCollect();
  EXPECT_FALSE(first) << "the mark routine set the mark";
  EXPECT_FALSE(second);
  const uint32_t moved = Root(root);
  ASSERT_NE(moved, resource);
  const uint32_t curve = moved + offsetof(CurveResource, curve);
  // The pointer inside the record has to follow the table to its new place, or the evaluation
  // below would read the old one.
  EXPECT_NE(At<CurveRecord>(curve).data, table);
  EXPECT_NEAR(CurveEvaluate(curve, 0.5f), 5.5f, 1e-6f);
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::math
