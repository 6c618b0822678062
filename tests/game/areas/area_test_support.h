// What the area tests share: the data archive's environment (guest memory, heap, registry and
// object directory, the program's routines registered), area records built from host polygons,
// a load stream filled with bytes the area data writer made, and corner objects for link tables
// and outline objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/areas/area_vectors.h"
#include "game/areas/link_tables.h"
#include "game/areas/outline_read.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/objects/game_object.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/data_archive_fixture.h"
#include "tools/area_data/area_data_writer.h"
#include "tests/support/directory_block.h"

namespace tarn::areas::test {

struct XY {
  float x, y;
};
using Polygon = std::vector<XY>;

class AreaTest : public tarn::test::DataArchiveTest {
 protected:
  uint32_t NewZeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  TableRecord& Record(uint32_t record) { return At<TableRecord>(record); }
  AreaOutline& Outline(uint32_t outline) { return At<AreaOutline>(outline); }

  // Appends the polygons to the outline at outline (z = 0), then its polygon circles.
  void AddPolygons(uint32_t outline, const std::vector<Polygon>& polygons) {
    for (const Polygon& p : polygons) {
      for (const XY& v : p) {
        const math::Vec3 vertex{v.x, v.y, 0.0f};
        ASSERT_TRUE(Vec3VectorPush(outline + uint32_t(offsetof(AreaOutline, vertices)), &vertex));
      }
      ASSERT_TRUE(U16VectorPush(outline + uint32_t(offsetof(AreaOutline, polygon_sizes)), uint16_t(p.size())));
    }
    OutlinePolygonCircles(outline);
  }
  // A record made by TableRecordCreate with the polygons and the height range.
  uint32_t NewRecord(const std::vector<Polygon>& polygons, float low = -10.0f, float high = 10.0f) {
    const uint32_t record = TableRecordCreate();
    EXPECT_NE(record, 0u);
    AddPolygons(record, polygons);
    Outline(record).min_height = low;
    Outline(record).max_height = high;
    return record;
  }
  math::Vec3f Vertex(uint32_t outline, uint32_t i) {
    return math::Load(At<math::Vec3>(Outline(outline).vertices.data + 12 * i));
  }
  math::Vec3f Ray(uint32_t outline, uint32_t i) {
    return math::Load(At<math::Vec3>(Outline(outline).vertex_rays.data + 12 * i));
  }
  uint32_t RayEdge(uint32_t outline, uint32_t i) {
    return At<orvix::be<uint16_t>>(Outline(outline).ray_edges.data + 2 * i);
  }
  uint32_t U16At(const AreaVector& v, uint32_t i) { return At<orvix::be<uint16_t>>(v.data + 2 * i); }

  // The object directory's load stream over ids, then bytes, in one heap block.
  void SetStream(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& ids = {}) {
    const uint32_t block = tarn::test::DirectoryBlockPut(directory(), ids, bytes);
    ASSERT_NE(block, 0u);
    stream_ids_ = block;
  }
  uint32_t BytesRead() { return directory().block_cursor - directory().payload_start; }
  uint32_t IdsRead() { return (directory().word_table - stream_ids_) / 4; }

  // A placed game object at (x, y, z) whose extension's counted record is table.
  uint32_t NewCorner(float x, float y, float z = 0.0f, uint32_t table = 0) {
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    objects::GameObject& o = At<objects::GameObject>(object);
    o.type = objects::ObjectTypeBits::kPlaced;
    o.transform = NewZeroed(sizeof(math::Vec3));
    At<math::Vec3>(o.transform) = {x, y, z};
    o.ext = NewZeroed(sizeof(objects::ObjectExtension));
    At<objects::ObjectExtension>(o.ext).counted_record = table;
    return object;
  }
  // A u32 vector of the words.
  uint32_t NewWords(const std::vector<uint32_t>& words) {
    const uint32_t v = NewZeroed(sizeof(AreaVector));
    for (uint32_t w : words) {
      const uint32_t slot = AreaVectorEmplace(v, 4);
      EXPECT_NE(slot, 0u);
      At<orvix::be<uint32_t>>(slot) = w;
    }
    return v;
  }
  // A short array of the words.
  void SetWords(core::ShortArray& array, const std::vector<uint32_t>& words) {
    const uint32_t data = NewZeroed(4 * uint32_t(words.size()) + 4);
    for (uint32_t i = 0; i < words.size(); ++i) At<orvix::be<uint32_t>>(data + 4 * i) = words[i];
    array = {data, uint16_t(words.size()), uint16_t(words.size())};
  }

 private:
  uint32_t stream_ids_ = 0;
};

// An outline of the writer from host polygons (z = 0), without rays.
inline tools::OutlineData OutlineOf(const std::vector<Polygon>& polygons) {
  tools::OutlineData d;
  for (const Polygon& p : polygons) {
    for (const XY& v : p) d.vertices.push_back({v.x, v.y, 0.0f});
    d.polygon_sizes.push_back(uint16_t(p.size()));
  }
  return d;
}

inline const Polygon kSquare4 = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
// Clockwise: a hole.
inline const Polygon kHole = {{1, 1}, {1, 3}, {3, 3}, {3, 1}};

}  // namespace tarn::areas::test
