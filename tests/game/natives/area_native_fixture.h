// Areas of the current world for the natives that search them: area records with their polygons,
// height range and outward vertex rays, each carried by an area object on the world's area list
// whose child object's box and position stand for the area.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "game/app/world_record.h"
#include "game/areas/area_object.h"
#include "game/areas/table_record.h"
#include "game/math/shapes.h"
#include "tests/support/native_fixture.h"

namespace tarn::test {

struct AreaXY {
  float x, y;
};
using AreaPolygon = std::vector<AreaXY>;

struct NativeAreaShape {
  std::vector<AreaPolygon> polygons;
  float min_height = -10.0f;
  float max_height = 10.0f;
  uint16_t mask = 1;
  uint16_t link_mask = 0xFFFF;  // the record's area flags
  math::Aabb box = {{-1000, -1000, -1000}, {1000, 1000, 1000}};
  AreaXY position = {0, 0};
};

inline const AreaPolygon kAreaSquare4 = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};

class AreaNativeTest : public WorldNativeTest {
 protected:
  static constexpr uint32_t kAreaListRoom = 16;

  void SetUp() override {
    WorldNativeTest::SetUp();
    app::WorldListRecord& list = World().area_list;
    list.data = NewZeroed(4 * kAreaListRoom);
    list.capacity = kAreaListRoom;
    list.count = 0;
  }

  // The record of the shape: vertices at height 0; counter-clockwise polygons get outward rays.
  uint32_t NewAreaRecord(const NativeAreaShape& shape) {
    const uint32_t record = NewZeroed(sizeof(areas::TableRecord));
    areas::TableRecord& r = At<areas::TableRecord>(record);
    r.outline.min_height = shape.min_height;
    r.outline.max_height = shape.max_height;
    r.derived = record;
    r.area_id = shape.link_mask;
    std::vector<AreaXY> points, rays;
    std::vector<uint16_t> sizes;
    for (const AreaPolygon& p : shape.polygons) {
      const size_t n = p.size();
      for (size_t i = 0; i < n; ++i) {
        const AreaXY in = EdgeNormal(p[(i + n - 1) % n], p[i]), out = EdgeNormal(p[i], p[(i + 1) % n]);
        const float nx = in.x + out.x, ny = in.y + out.y, l = std::sqrt(nx * nx + ny * ny);
        points.push_back(p[i]);
        rays.push_back(l > 0 ? AreaXY{nx / l, ny / l} : AreaXY{0, 0});
      }
      sizes.push_back(uint16_t(n));
    }
    areas::AreaOutline& o = r.outline;
    const uint32_t count = uint32_t(points.size());
    const uint32_t polygons = uint32_t(sizes.size());
    o.vertices = {NewZeroed(12 * count + 12), count, count};
    o.vertex_rays = {NewZeroed(12 * count + 12), count, count};
    o.polygon_sizes = {NewZeroed(2 * polygons + 2), polygons, polygons};
    for (uint32_t i = 0; i < count; ++i) {
      At<math::Vec3>(o.vertices.data + 12 * i) = {points[i].x, points[i].y, 0.0f};
      At<math::Vec3>(o.vertex_rays.data + 12 * i) = {rays[i].x, rays[i].y, 0.0f};
    }
    for (uint32_t i = 0; i < polygons; ++i) At<orvix::be<uint16_t>>(o.polygon_sizes.data + 2 * i) = sizes[i];
    return record;
  }

  // An area object of the shape, appended to the world's area list; the record lists it as the
  // object of its one own polygon.
  uint32_t NewArea(const NativeAreaShape& shape) {
    const uint32_t record = NewAreaRecord(shape);
    const uint32_t object = NewZeroed(sizeof(areas::AreaObject));
    areas::AreaObject& o = At<areas::AreaObject>(object);
    o.link_flags = areas::AreaLinkBits::kLinked;
    o.owner = record;
    o.query_mask = shape.mask;
    const uint32_t child = NewObject(objects::ObjectTypeBits::kPlaced);
    At<math::Vec3>(Object(child).transform) = {shape.position.x, shape.position.y, 0.0f};
    Object(child).bounds = NewZeroed(sizeof(math::Aabb));
    At<math::Aabb>(Object(child).bounds) = shape.box;
    const uint32_t link = NewZeroed(sizeof(areas::AreaChildLink));
    At<areas::AreaChildLink>(link).object = child;
    o.children = NewZeroed(4);
    At<orvix::be<uint32_t>>(o.children) = link;
    o.child_count = 1;
    areas::TableRecord& r = At<areas::TableRecord>(record);
    r.objects = NewZeroed(8);
    At<orvix::be<uint32_t>>(r.objects) = object;
    r.object_capacity = 1;
    r.object_count = 1;
    app::WorldListRecord& list = World().area_list;
    const uint32_t n = list.count;
    EXPECT_LT(n, kAreaListRoom);
    At<orvix::be<uint32_t>>(list.data + 4 * n) = object;
    list.count = n + 1;
    return object;
  }
  areas::TableRecord& RecordOf(uint32_t area) { return At<areas::TableRecord>(At<areas::AreaObject>(area).owner); }

 private:
  static AreaXY EdgeNormal(AreaXY a, AreaXY b) {
    const float dx = b.x - a.x, dy = b.y - a.y, l = std::sqrt(dx * dx + dy * dy);
    return {dy / l, -dx / l};
  }
};

}  // namespace tarn::test
