// The area record: creation, initialisation and release, the info block, and the point-in-area
// tests, judged by a table of cases and by GEOS over random outlines with holes.
#include "game/areas/table_record.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "game/areas/area_constants.h"
#include "tests/game/areas/area_test_support.h"

namespace tarn::areas {
namespace {

using test::kHole;
using test::kSquare4;
using test::Polygon;

class TableRecordTest : public test::AreaTest {};

TEST_F(TableRecordTest, CreationGivesAnEmptyRecordThatIsItsOwnDerivedOutline) {
  const uint32_t record = TableRecordCreate();
  ASSERT_NE(record, 0u);
  const TableRecord& r = Record(record);
  // A new record names itself here; 0 in this field has the same meaning to the functions that
  // follow it.
  EXPECT_EQ(r.derived, record);
  EXPECT_EQ(r.area_id, 0xFFFF);
  EXPECT_EQ(r.object_count, 0);
  EXPECT_EQ(r.connection_count, 0);
  EXPECT_EQ(r.queued, 0);
  EXPECT_EQ(r.outline.vertices.data, 0u);
  EXPECT_EQ(float(r.outline.min_height), kOutlineLowestStart);
  EXPECT_EQ(float(r.outline.max_height), kOutlineHighestStart);
  // Released twice: nothing to free, nothing changes.
  FreeRecordArrays(record);
  FreeRecordArrays(record);
  EXPECT_EQ(r.outline.polygon_circles.data, 0u);
  EXPECT_EQ(r.derived, record);
}

TEST_F(TableRecordTest, InitReservesWhatItIsAskedForAndReleaseKeepsTheHeightsAndTheAreaFields) {
  const uint32_t record = TableRecordCreate();
  Record(record).area_id = 7;
  TableRecordInit(record, 6, 2);
  const AreaOutline& o = Outline(record);
  // The first number sizes the arrays kept per vertex and the second those kept per polygon;
  // index_list gets no room from either.
  for (const AreaVector* v : {&o.vertices, &o.vertex_rays, &o.ray_edges}) EXPECT_EQ(v->capacity, 6u);
  for (const AreaVector* v : {&o.polygon_sizes, &o.polygon_circles}) EXPECT_EQ(v->capacity, 2u);
  EXPECT_EQ(o.index_list.capacity, 0u);
  // Set away from its starting value, so that finding 3 after the release proves the height was
  // left alone while change_table was cleared.
  Outline(record).min_height = 3.0f;
  Outline(record).change_table = 0x1000;
  FreeRecordArrays(record);
  EXPECT_EQ(o.vertices.data, 0u);
  EXPECT_EQ(o.vertex_rays.capacity, 0u);
  EXPECT_EQ(o.change_table, 0u);
  EXPECT_EQ(float(o.min_height), 3.0f);
  EXPECT_EQ(Record(record).area_id, 7);

  // An outline can also exist without a record; here it is destroyed while it holds storage.
  const uint32_t outline = OutlineCreate();
  ASSERT_NE(outline, 0u);
  AddPolygons(outline, {kSquare4});
  OutlineDestroy(outline);
}

// The field all is the answer expected with holes cut out, outer the answer from the outer polygon
// alone. They differ only for a point strictly inside a hole.
struct PointCase {
  const char* what;
  math::Vec3f p;
  uint32_t all, outer;
};

TEST_F(TableRecordTest, PointInAreaTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The height range -1 to 2 is closed: both limits are inside, and the nearest float beyond
  // either is outside. A NaN in any coordinate must give 0, so the tests cannot be written as a
  // mere rejection of values below or above a limit, which NaN would pass.
  const uint32_t record = NewRecord({kSquare4, kHole}, -1.0f, 2.0f);
  const PointCase cases[] = {
      {"inside", {0.5f, 0.5f, 0}, 1, 1},
      {"outside", {5, 5, 0}, 0, 0},
      {"in the hole", {2, 2, 0}, 0, 1},
      {"on an outer edge", {4, 2, 0}, 1, 1},
      {"on an outer vertex", {0, 0, 0}, 1, 1},
      {"on the hole's edge", {1, 2, 0}, 1, 1},
      {"on the hole's vertex", {3, 3, 0}, 1, 1},
      {"at the lowest height", {0.5f, 0.5f, -1.0f}, 1, 1},
      {"at the highest height", {0.5f, 0.5f, 2.0f}, 1, 1},
      {"just above", {0.5f, 0.5f, std::nextafter(2.0f, 3.0f)}, 0, 0},
      {"just below", {0.5f, 0.5f, std::nextafter(-1.0f, -2.0f)}, 0, 0},
      {"NaN x", {nan, 0.5f, 0}, 0, 0},
      {"NaN y", {0.5f, nan, 0}, 0, 0},
      {"NaN z", {0.5f, 0.5f, nan}, 0, 0},
  };
  for (const PointCase& c : cases) {
    const math::Vec3 p{c.p.x, c.p.y, c.p.z};
    EXPECT_EQ(TableRecordContainsPoint(record, &p), c.all) << c.what;
    EXPECT_EQ(TableRecordContainsPointOuter(record, &p), c.outer) << c.what;
  }
}

TEST_F(TableRecordTest, DegeneratePolygonsAndNoPolygonsHoldNothing) {
  // No polygon at all, an empty one, a single point, a segment and two empty ones. The query
  // points lie on both sides of the segment from (0, 0) to (4, 4).
  const std::vector<std::vector<Polygon>> shapes = {
      {}, {{}}, {{{1, 1}}}, {{{0, 0}, {4, 4}}}, {{}, {}},
  };
  for (const auto& shape : shapes) {
    const uint32_t record = NewRecord(shape);
    for (const math::Vec3f& q : {math::Vec3f{1, 2, 0}, math::Vec3f{2, 1, 0}, math::Vec3f{0.5f, 0.4f, 0}}) {
      const math::Vec3 p{q.x, q.y, q.z};
      EXPECT_EQ(TableRecordContainsPoint(record, &p), 0u) << shape.size() << " polygons";
      EXPECT_EQ(TableRecordContainsPointOuter(record, &p), 0u) << shape.size() << " polygons";
    }
  }
}

TEST_F(TableRecordTest, TheDerivedOutlineGivesThePolygonsAndTheRecordTheHeights) {
  const uint32_t record = NewRecord({kSquare4}, 0.0f, 1.0f);
  // The two outlines differ in place and in height range, so each point below tells which record
  // supplied what. At (11, 11) a height of 0.5 is inside, being in the record's 0 to 1, while 55
  // is not, although the derived record spans 50 to 60.
  const uint32_t derived = NewRecord({{{10, 10}, {12, 10}, {12, 12}, {10, 12}}}, 50.0f, 60.0f);
  Record(record).derived = derived;
  const math::Vec3 in_derived{11, 11, 0.5f}, in_own{2, 2, 0.5f}, at_derived_height{11, 11, 55.0f};
  EXPECT_EQ(TableRecordContainsPoint(record, &in_derived), 1u);
  EXPECT_EQ(TableRecordContainsPoint(record, &in_own), 0u);
  EXPECT_EQ(TableRecordContainsPoint(record, &at_derived_height), 0u);
  EXPECT_EQ(TableRecordContainsPointOuter(record, &in_derived), 1u);
  Record(record).derived = 0;  // 0 is the record itself
  EXPECT_EQ(TableRecordContainsPoint(record, &in_own), 1u);
}

// Random star-shaped outlines with star-shaped holes, judged against GEOS's covers (the boundary
// belongs to the area, as OutlineContainsPoint decides). Points closer to a boundary than single
// precision can tell apart are left out.
class GeosOutlineTest : public test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    geos_ = GEOS_init_r();
  }
  void TearDown() override {
    // The context goes last, after the test has destroyed the geometries made with it.
    GEOS_finish_r(geos_);
    AreaTest::TearDown();
  }

  GEOSGeometry* Ring(const Polygon& p) {
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(geos_, uint32_t(p.size() + 1), 2);
    // GEOS wants a closed ring, so the index runs one past the end and wraps to the first vertex:
    // four vertices give five points. The polygon must not be empty, as the wrap divides by its
    // size.
    for (uint32_t i = 0; i <= p.size(); ++i) {
      const test::XY& v = p[i % p.size()];
      GEOSCoordSeq_setXY_r(geos_, s, i, v.x, v.y);
    }
    // The ring takes ownership of the coordinate sequence, so it is not destroyed here.
    return GEOSGeom_createLinearRing_r(geos_, s);
  }
  GEOSGeometry* PolygonOf(const Polygon& outer, const std::vector<Polygon>& holes) {
    std::vector<GEOSGeometry*> rings;
    for (const Polygon& h : holes) rings.push_back(Ring(h));
    // The polygon takes over the outer ring and the hole rings but not the array that lists them.
    // Destroying the polygon therefore frees everything made here.
    return GEOSGeom_createPolygon_r(geos_, Ring(outer), rings.data(), uint32_t(rings.size()));
  }
  // n vertices around (cx, cy) at radii in [r0, r1], counter-clockwise or clockwise.
  Polygon Star(std::mt19937& rng, float cx, float cy, float r0, float r1, uint32_t n, bool clockwise) {
    std::uniform_real_distribution<float> radius(r0, r1), jitter(-0.3f, 0.3f);
    Polygon p;
    for (uint32_t i = 0; i < n; ++i) {
      // Each vertex stays within its own sector of the circle, between 0.2 and 0.8 of its width,
      // so the angles keep their order and the outline does not cross itself. With n = 4, vertex 0
      // falls between 18 and 72 degrees and vertex 1 between 108 and 162.
      const float a = (float(i) + 0.5f + jitter(rng)) * 6.2831853f / float(n) * (clockwise ? -1.0f : 1.0f);
      const float r = radius(rng);
      p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return p;
  }

  GEOSContextHandle_t geos_ = nullptr;
};

TEST_F(GeosOutlineTest, RandomOutlinesWithHolesAgreeWithGeos) {
  // The fixed seed lets a failure be repeated with the same build.
  std::mt19937 rng(124);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  uint32_t compared = 0, holes_seen = 0;
  for (int shape = 0; shape < 40; ++shape) {
    const Polygon outer = Star(rng, 0, 0, 30, 60, 3 + rng() % 30, false);
    GEOSGeometry* outer_only = PolygonOf(outer, {});
    std::vector<Polygon> holes;
    // Twelve tries for at most four holes; a candidate that does not fit is dropped, so the number
    // of holes varies by shape.
    for (int attempt = 0; attempt < 12 && holes.size() < 4; ++attempt) {
      const Polygon hole = Star(rng, 25 * unit(rng), 25 * unit(rng), 2, 8, 3 + rng() % 8, true);
      GEOSGeometry* h = PolygonOf(hole, {});
      // The GEOS predicates return 2 on an error, so comparing with 1 counts an error as not
      // fitting. Holes must lie within the outer ring and must not even touch one another, which
      // keeps the area a valid polygon for GEOS to judge.
      bool fits = GEOSContains_r(geos_, outer_only, h) == 1;
      for (const Polygon& other : holes) {
        GEOSGeometry* o = PolygonOf(other, {});
        // The test is skipped once fits is false, but the geometry is still made and destroyed on
        // each pass.
        fits = fits && GEOSDisjoint_r(geos_, o, h) == 1;
        GEOSGeom_destroy_r(geos_, o);
      }
      GEOSGeom_destroy_r(geos_, h);
      if (fits) holes.push_back(hole);
    }
    holes_seen += uint32_t(holes.size());
    GEOSGeometry* area = PolygonOf(outer, holes);
    GEOSGeometry* boundary = GEOSBoundary_r(geos_, area);
    std::vector<Polygon> polygons = {outer};
    // The outer polygon must come first, since the outer test is compared with that one alone.
    polygons.insert(polygons.end(), holes.begin(), holes.end());
    const uint32_t record = NewRecord(polygons);
    for (int i = 0; i < 200; ++i) {
      // Coordinates reach 70 while no vertex lies farther out than 60, so points outside the
      // outline are drawn too.
      const float x = 70 * unit(rng), y = 70 * unit(rng);
      GEOSGeometry* point = GEOSGeom_createPointFromXY_r(geos_, x, y);
      // Stays 0 if the distance call fails, which leaves the point out. The boundary includes the
      // rings of the holes.
      double distance = 0;
      GEOSDistance_r(geos_, boundary, point, &distance);
      if (distance > 1e-3) {
        const math::Vec3 p{x, y, 0.0f};
        EXPECT_EQ(TableRecordContainsPoint(record, &p), uint32_t(GEOSCovers_r(geos_, area, point)))
            << "shape " << shape << " at " << x << ", " << y;
        EXPECT_EQ(TableRecordContainsPointOuter(record, &p), uint32_t(GEOSCovers_r(geos_, outer_only, point)))
            << "shape " << shape << " at " << x << ", " << y;
        ++compared;
      }
      GEOSGeom_destroy_r(geos_, point);
    }
    GEOSGeom_destroy_r(geos_, boundary);
    GEOSGeom_destroy_r(geos_, area);
    GEOSGeom_destroy_r(geos_, outer_only);
  }
  // 40 shapes with 200 points each give 8000, so fewer than 1000 may be left out as too close; the
  // second check asks for more than one hole per shape on average.
  EXPECT_GT(compared, 7000u);
  EXPECT_GT(holes_seen, 40u);
}

TEST_F(TableRecordTest, TheInfoBlockFollowsTheOutlineAndTakesTheChangeTableOnlyWhenAsked) {
  const uint32_t record = NewRecord({kSquare4, kHole});
  Outline(record).change_table = 0x40001230;
  Outline(record).change_first = 1;
  math::OutlineInfo with{}, without{};
  TableRecordGetInfo(record, &with, ChangeTable::kWith);
  TableRecordGetInfo(record, &without, ChangeTable::kWithout);
  for (const math::OutlineInfo* info : {&with, &without}) {
    EXPECT_EQ(info->contour_count, 2);
    EXPECT_EQ(info->vertex_count, 8);
    EXPECT_EQ(info->contour_circles, Outline(record).polygon_circles.data);
  }
  // The table's address and its first index travel together: both are passed on with kWith, and
  // both stay 0 with kWithout.
  EXPECT_EQ(with.status_table, 0x40001230u);
  EXPECT_EQ(with.status_first, 1u);
  EXPECT_EQ(without.status_table, 0u);
  EXPECT_EQ(without.status_first, 0u);
}

}  // namespace
}  // namespace tarn::areas
