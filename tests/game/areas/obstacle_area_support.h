// Areas with obstacles standing in them: an area record with its rays and circles, obstacle
// objects whose agents carry a box footprint, change entries, and the derived outline that a
// rebuild from nothing would make of the same list, to compare an incremental one against.
#pragma once

#include <cmath>
#include <vector>

#include "game/areas/area_rebuild_outline.h"
#include "game/areas/vertex_rays.h"
#include "tests/game/areas/area_object_support.h"

namespace tarn::areas::test {

class ObstacleAreaTest : public AreaObjectTest {
 protected:
  // An area with its rays and circles; every polygon counts as an own polygon (the change table's
  // entries start after them).
  uint32_t NewArea(const std::vector<Polygon>& polygons) {
    const uint32_t area = NewRecord(polygons);
    EXPECT_TRUE(OutlineComputeVertexRays(area, 0));
    for (size_t i = 0; i < polygons.size(); ++i) {
      EXPECT_NE(AreaVectorEmplace(area + uint32_t(offsetof(TableRecord, link_tables)), 4), 0u);
    }
    return area;
  }
  // A footprint of a box from (-hx, -hy) to (hx, hy), in the object's frame.
  uint32_t NewFootprint(float hx, float hy) {
    const uint32_t shape = NewZeroed(sizeof(CollisionShape));
    CollisionShape& s = At<CollisionShape>(shape);
    s.kind = CollisionShapeKind::kBox;
    s.low = {-hx, -hy, 0.0f};
    s.high = {hx, hy, 1.0f};
    const uint32_t outline = OutlineCreate();
    EXPECT_NE(outline, 0u);
    OutlineFromShape(outline, shape);
    return outline;
  }
  // An object at (x, y) whose agent's own outline is a box of half sizes hx and hy.
  uint32_t NewObstacle(float x, float y, float hx, float hy) {
    const uint32_t agent = NewAgent();
    Agent(agent).outline = NewFootprint(hx, hy);
    return NewObject({x, y, 0.0f}, agent);
  }
  uint32_t AgentOf(uint32_t object) { return Ext(object).area_side; }
  // Appends the change entry, and the area to the agent's areas as the occupancy switch does.
  void AddEntry(uint32_t area, uint32_t state, uint32_t object) {
    const uint32_t slot = U32VectorPush64(area + uint32_t(offsetof(TableRecord, change_entries)));
    ASSERT_NE(slot, 0u);
    At<AreaChangeEntry>(slot) = {state, object};
    if (AgentOf(object) != 0) {
      const uint32_t s = AreaVectorEmplace(AgentOf(object) + uint32_t(offsetof(AreaAgent, areas)), 4);
      ASSERT_NE(s, 0u);
      At<orvix::be<uint32_t>>(s) = area;
    }
  }
  AreaChangeEntry& EntryOf(uint32_t area, uint32_t i) {
    return At<AreaChangeEntry>(Record(area).change_entries.data + 8 * i);
  }
  struct Entry {
    uint32_t state, object;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> Entries(uint32_t area) {
    std::vector<Entry> out;
    for (uint32_t i = 0; i < Record(area).change_entries.count; ++i) {
      out.push_back({EntryOf(area, i).state, EntryOf(area, i).object});
    }
    return out;
  }
  std::vector<uint32_t> AgentAreas(uint32_t object) {
    std::vector<uint32_t> out;
    const AreaVector& v = Agent(AgentOf(object)).areas;
    for (uint32_t i = 0; i < v.count; ++i) out.push_back(At<orvix::be<uint32_t>>(v.data + 4 * i));
    return out;
  }
  uint32_t Derived(uint32_t area) { return Record(area).derived; }

  // A second area with the same base outline whose change list holds area's entries that are not
  // to be removed, all waiting, rebuilt once.
  uint32_t RebuiltFromScratch(uint32_t area) {
    const uint32_t copy = TableRecordCreate();
    EXPECT_NE(copy, 0u);
    const AreaOutline& base = Outline(area);
    std::vector<Polygon> polygons;
    uint32_t first = 0;
    for (uint32_t p = 0; p < base.polygon_sizes.count; ++p) {
      Polygon polygon;
      for (uint32_t v = 0; v < U16At(base.polygon_sizes, p); ++v) {
        polygon.push_back({Vertex(area, first + v).x, Vertex(area, first + v).y});
      }
      first += U16At(base.polygon_sizes, p);
      polygons.push_back(polygon);
    }
    AddPolygons(copy, polygons);
    EXPECT_TRUE(OutlineComputeVertexRays(copy, 0));
    Outline(copy).min_height = base.min_height;
    Outline(copy).max_height = base.max_height;
    for (uint32_t i = 0; i < Record(area).link_tables.count; ++i) {
      EXPECT_NE(AreaVectorEmplace(copy + uint32_t(offsetof(TableRecord, link_tables)), 4), 0u);
    }
    for (const Entry& e : Entries(area)) {
      if (e.state == kChangeRemoval) continue;
      const uint32_t slot = U32VectorPush64(copy + uint32_t(offsetof(TableRecord, change_entries)));
      At<AreaChangeEntry>(slot) = {kChangeWaiting, e.object};
    }
    AreaRebuildOutline(copy, 0);
    return copy;
  }

  // The derived outlines of two areas agree: vertices, polygons, circles, ray edge indices and
  // the change-table words exactly, the rays' planar parts up to rounding (a ray cut again runs
  // from a shortened end).
  void ExpectSameDerived(uint32_t area, uint32_t other) {
    const uint32_t a = ForwardOrSelf(area), b = ForwardOrSelf(other);
    const AreaOutline &oa = Outline(a), &ob = Outline(b);
    ASSERT_EQ(oa.polygon_sizes.count, ob.polygon_sizes.count);
    for (uint32_t p = 0; p < oa.polygon_sizes.count; ++p) {
      ASSERT_EQ(U16At(oa.polygon_sizes, p), U16At(ob.polygon_sizes, p)) << "polygon " << p;
    }
    ASSERT_EQ(oa.vertices.count, ob.vertices.count);
    ASSERT_EQ(oa.vertex_rays.count, oa.vertices.count);
    ASSERT_EQ(oa.ray_edges.count, oa.vertices.count);
    ASSERT_EQ(ob.vertex_rays.count, ob.vertices.count);
    ASSERT_EQ(ob.ray_edges.count, ob.vertices.count);
    for (uint32_t v = 0; v < oa.vertices.count; ++v) {
      const math::Vec3f p = Vertex(a, v), q = Vertex(b, v);
      EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z) << "vertex " << v;
      EXPECT_EQ(RayEdge(a, v), RayEdge(b, v)) << "ray edge of vertex " << v;
      const math::Vec3f r = Ray(a, v), s = Ray(b, v);
      const float tolerance = 1e-4f * (1.0f + std::fabs(s.x) + std::fabs(s.y));
      EXPECT_NEAR(r.x, s.x, tolerance) << "ray of vertex " << v;
      EXPECT_NEAR(r.y, s.y, tolerance) << "ray of vertex " << v;
    }
    ASSERT_EQ(oa.polygon_circles.count, oa.polygon_sizes.count);
    ASSERT_EQ(ob.polygon_circles.count, ob.polygon_sizes.count);
    for (uint32_t p = 0; p < oa.polygon_circles.count; ++p) {
      const auto& c = At<math::ContourCircle>(oa.polygon_circles.data + 12 * p);
      const auto& d = At<math::ContourCircle>(ob.polygon_circles.data + 12 * p);
      EXPECT_TRUE(float(c.x) == float(d.x) && float(c.y) == float(d.y) && float(c.radius) == float(d.radius))
          << "circle " << p << ": " << float(c.x) << " " << float(c.y) << " " << float(c.radius) << " against "
          << float(d.x) << " " << float(d.y) << " " << float(d.radius);
    }
    if (a != area) {
      EXPECT_EQ(oa.change_table, Record(area).change_entries.data);
      EXPECT_EQ(oa.change_first, Record(area).link_tables.count);
    }
    if (b != other) {
      EXPECT_EQ(ob.change_first, oa.change_first);
    }
  }
};

}  // namespace tarn::areas::test
