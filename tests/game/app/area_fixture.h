// Areas of the current world for the area queries: area records in the game heap with their
// polygons, height range and vertex normals, and the area objects that carry them, each with a
// child object whose box and position stand for the area.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/app/world_record.h"
#include "game/areas/area_object.h"
#include "game/areas/table_record.h"
#include "game/math/shapes.h"
#include "tests/game/app/world_list_fixture.h"

namespace tarn::app::test {

struct XY {
  float x, y;
};
using Polygon = std::vector<XY>;

struct AreaShape {
  std::vector<Polygon> polygons;
  float min_height = -10.0f;
  float max_height = 10.0f;
  uint16_t mask = 1;
  uint8_t link_flags = areas::AreaLinkBits::kLinked;
  // The child's box and position; the default box holds every point of the tests.
  math::Aabb box = {{-1000, -1000, -1000}, {1000, 1000, 1000}};
  XY position = {0, 0};
  uint16_t own_polygons = 1;  // the record's object count
};

class AreaTest : public WorldListTest {
 protected:
  uint32_t AreaList() { return List(offsetof(WorldRecord, area_list)); }

  // A record's outline arrays: vertices at height 0 and, for polygons given counter-clockwise,
  // outward vertex normals (the mean of the two edges' normals).
  void FillOutline(uint32_t outline, const std::vector<Polygon>& polygons) {
    std::vector<XY> points, normals;
    std::vector<uint16_t> sizes;
    for (const Polygon& p : polygons) {
      const size_t n = p.size();
      for (size_t i = 0; i < n; ++i) {
        const XY prev = p[(i + n - 1) % n], next = p[(i + 1) % n];
        const XY in = Normal(prev, p[i]), out = Normal(p[i], next);
        const float nx = in.x + out.x, ny = in.y + out.y, l = std::sqrt(nx * nx + ny * ny);
        points.push_back(p[i]);
        normals.push_back(l > 0 ? XY{nx / l, ny / l} : XY{0, 0});
      }
      sizes.push_back(uint16_t(n));
    }
    areas::AreaOutline& o = At<areas::AreaOutline>(outline);
    const uint32_t count = uint32_t(points.size());
    o.vertices = {NewZeroed(12 * count + 12), count, count};
    o.vertex_rays = {NewZeroed(12 * count + 12), count, count};
    o.polygon_sizes = {NewZeroed(2 * uint32_t(sizes.size()) + 2), uint32_t(sizes.size()), uint32_t(sizes.size())};
    for (uint32_t i = 0; i < count; ++i) {
      At<math::Vec3>(o.vertices.data + 12 * i) = {points[i].x, points[i].y, 0.0f};
      At<math::Vec3>(o.vertex_rays.data + 12 * i) = {normals[i].x, normals[i].y, 0.0f};
    }
    for (uint32_t i = 0; i < sizes.size(); ++i) At<orvix::be<uint16_t>>(o.polygon_sizes.data + 2 * i) = sizes[i];
  }

  uint32_t NewRecord(const AreaShape& shape) {
    const uint32_t record = NewZeroed(sizeof(areas::TableRecord));
    areas::TableRecord& r = At<areas::TableRecord>(record);
    r.outline.min_height = shape.min_height;
    r.outline.max_height = shape.max_height;
    r.derived = record;
    r.area_id = 0xFFFF;
    FillOutline(record, shape.polygons);
    return record;
  }

  // An area object of the shape, appended to the world's area list.
  uint32_t NewArea(const AreaShape& shape) {
    const uint32_t record = NewRecord(shape);
    const uint32_t object = NewZeroed(sizeof(areas::AreaObject));
    areas::AreaObject& o = At<areas::AreaObject>(object);
    o.link_flags = shape.link_flags;
    o.owner = record;
    o.query_mask = shape.mask;
    const uint32_t child = NewObject(Bits::kPlaced);
    Obj(child).transform = NewZeroed(sizeof(math::Vec3));
    At<math::Vec3>(Obj(child).transform) = {shape.position.x, shape.position.y, 0.0f};
    Obj(child).bounds = NewZeroed(sizeof(math::Aabb));
    At<math::Aabb>(Obj(child).bounds) = shape.box;
    const uint32_t link = NewZeroed(sizeof(areas::AreaChildLink));
    At<areas::AreaChildLink>(link).object = child;
    o.children = NewZeroed(4);
    At<orvix::be<uint32_t>>(o.children) = link;
    o.child_count = 1;
    areas::TableRecord& r = At<areas::TableRecord>(record);
    r.objects = NewZeroed(4 * shape.own_polygons + 4);
    for (uint32_t i = 0; i < shape.own_polygons; ++i) At<orvix::be<uint32_t>>(r.objects + 4 * i) = object;
    r.object_count = shape.own_polygons;
    PushWord(AreaList(), object);
    return object;
  }
  areas::TableRecord& RecordOf(uint32_t area) { return At<areas::TableRecord>(At<areas::AreaObject>(area).owner); }

  uint32_t Point(float x, float y, float z) {
    const uint32_t p = NewZeroed(sizeof(math::Vec3));
    At<math::Vec3>(p) = {x, y, z};
    return p;
  }

 private:
  static XY Normal(XY a, XY b) {
    const float dx = b.x - a.x, dy = b.y - a.y, l = std::sqrt(dx * dx + dy * dy);
    return {dy / l, -dx / l};
  }
};

inline const Polygon kSquare4 = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};

}  // namespace tarn::app::test
