// The polygon vertex natives through the VM's native call over an area of polygons of 4, 3 and 5
// vertices, the third standing for a change entry: neighbouring vertex numbers, vertices read
// within their polygon only, ids past the link tables and the entries, and objects without a link.
#include "game/natives/polygon_vertex_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "tests/game/natives/area_native_fixture.h"

namespace tarn::natives {
namespace {

#define ADDR(name) TARN_GUEST_ADDRESS(name)

class PolygonVertexNativesTest : public test::AreaNativeTest {
 protected:
  static constexpr uint32_t kOccupant = 0x5550;

  void SetUp() override {
    AreaNativeTest::SetUp();
    area_ = NewArea({.polygons = {{{0, 0}, {20, 0}, {20, 20}, {0, 20}},
                                  {{2, 2}, {2, 4}, {4, 4}},
                                  {{10, 10}, {10, 12}, {11, 13}, {12, 12}, {12, 10}}}});
    areas::TableRecord& r = RecordOf(area_);
    r.link_tables = {NewZeroed(8), 2, 2};
    r.change_entries = {NewZeroed(8), 1, 1};
    At<areas::AreaChangeEntry>(r.change_entries.data) = {0, kOccupant};
    result_ = NewVec({9, 9, 9});
  }
  math::Vec3f Vertex(uint32_t object, uint32_t id, uint32_t k) {
    Call(ADDR(NativeGetPolygonVertex), {result_, object, id, k});
    return Vec(result_);
  }

  uint32_t area_ = 0;
  uint32_t result_ = 0;
};

TEST_F(PolygonVertexNativesTest, NeighboursWrapAtThePolygonsEnds) {
  struct Case {
    uint32_t id, k, prev, next;
  } cases[] = {
      {kOccupant, 0, 4, 1}, {kOccupant, 3, 2, 4}, {kOccupant, 4, 3, 0}, {kOccupant, 7, 6, 8},
      {1, 0, 2, 1},         {1, 2, 1, 0},         {0, 0, 3, 1},         {2, 0, 3, 1},  // 2 names nothing: polygon 0
      {0xFFFFFFFF, 3, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(ADDR(NativePrevPolygonVertex), {area_, c.id, c.k}), c.prev) << std::hex << c.id << " " << c.k;
    EXPECT_EQ(Call(ADDR(NativeNextPolygonVertex), {area_, c.id, c.k}), c.next) << std::hex << c.id << " " << c.k;
  }
}

TEST_F(PolygonVertexNativesTest, VerticesAreReadWithinTheirPolygonOnly) {
  EXPECT_EQ(Vertex(area_, kOccupant, 2), (math::Vec3f{11, 13, 0})) << "vertex 7 + 2 of the outline";
  EXPECT_EQ(Vertex(area_, 1, 0), (math::Vec3f{2, 2, 0}));
  EXPECT_EQ(Vertex(area_, 0x7000, 1), (math::Vec3f{20, 0, 0})) << "an id that names nothing: polygon 0";
  for (uint32_t k : {3u, 5u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Vertex(area_, 1, k), (math::Vec3f{0, 0, 0})) << k << ": past the polygon, not the next one's";
  }
  EXPECT_EQ(Vertex(area_, kOccupant, 5), (math::Vec3f{0, 0, 0})) << "past the last polygon";
}

TEST_F(PolygonVertexNativesTest, PolygonIdsAreThoseOfTheAreaRecord) {
  struct Case {
    uint32_t id, has;
  } cases[] = {{0, 1}, {1, 1}, {2, 0}, {kOccupant, 1}, {0x7000, 0}, {0xFFFFFFFF, 0}};
  for (const Case& c : cases) EXPECT_EQ(Call(ADDR(NativeAreaHasPolygon), {area_, c.id}), c.has) << std::hex << c.id;
}

TEST_F(PolygonVertexNativesTest, AnObjectWithoutAnAreaHasNoPolygons) {
  const uint32_t unlinked = NewObject(objects::ObjectTypeBits::kPlaced);
  const uint32_t empty = NewArea({.polygons = {}});
  for (uint32_t object : {unlinked, empty, 0u, 0xFFFFFFF0u}) {
    EXPECT_EQ(Call(ADDR(NativeAreaHasPolygon), {object, 1u}), 0u) << object;
    EXPECT_EQ(Call(ADDR(NativePrevPolygonVertex), {object, 0u, 0u}), 0u) << object;
    EXPECT_EQ(Call(ADDR(NativeNextPolygonVertex), {object, 0u, 3u}), 4u) << object;
    EXPECT_EQ(Vertex(object, 0, 0), (math::Vec3f{0, 0, 0})) << object;
  }
  EXPECT_EQ(Call(ADDR(NativeAreaHasPolygon), {empty, 0u}), 1u) << "0 names every area's first polygon";
}

}  // namespace
}  // namespace tarn::natives
