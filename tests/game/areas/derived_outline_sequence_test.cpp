// Obstacles entering and leaving the rooms of generated layouts frame after frame: after every
// frame's rebuild the derived outline equals one built from scratch from the entries that remain
// (vertices, rays, ray edges, polygon sizes and circles, change-table words), and the obstacles'
// polygons are holes of the area.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string>

#include "game/areas/area_agent.h"
#include "game/areas/area_rebuild_outline.h"
#include "game/areas/outline_add_object_polygon.h"
#include "game/areas/path_request_queue.h"
#include "tests/game/areas/area_test_support.h"
#include "tests/support/area_layout.h"

namespace tarn::areas {
namespace {

using orvix::be;
using tarn::test::AreaLayout;

class DerivedOutlineSequenceTest : public test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    *g_path_request_queue = NewZeroed(sizeof(PathRequestQueue));
  }
  PathRequestQueue& Queue() { return At<PathRequestQueue>(*g_path_request_queue); }

  // The frame's refresh: every queued area rebuilt.
  void EndFrame() {
    for (uint32_t i = 0; i < Queue().refresh_count; ++i) {
      const uint32_t record = Queue().refresh[i];
      AreaRebuildOutline(record, 0);
      Record(record).queued = 0;
    }
    Queue().refresh_count = 0;
  }
  void SetActive(const tarn::test::LayoutObstacle& o, uint8_t state) {
    AreaAgentSetActive(o.agent, o.object, state, 0, kAgentAnyAreaKind);
  }

  // A record with room's base outline and, waiting, the objects of room's change list in order,
  // rebuilt once.
  uint32_t FromScratch(uint32_t room) {
    const uint32_t fresh = TableRecordCreate();
    EXPECT_NE(fresh, 0u);
    EXPECT_TRUE(OutlineCopy(fresh, room));
    Record(fresh).link_tables.count = Record(room).link_tables.count;  // only its count is read
    const AreaVector& entries = Record(room).change_entries;
    for (uint32_t i = 0; i < entries.count; ++i) {
      const uint32_t slot = AreaVectorEmplace(fresh + uint32_t(offsetof(TableRecord, change_entries)), 8);
      EXPECT_NE(slot, 0u);
      At<AreaChangeEntry>(slot) = {kChangeWaiting, At<AreaChangeEntry>(entries.data + 8 * i).object};
    }
    AreaRebuildOutline(fresh, 0);
    return fresh;
  }

  template <typename T>
  std::vector<T> Elements(const AreaVector& v) {
    std::vector<T> out;
    for (uint32_t i = 0; i < v.count; ++i) out.push_back(At<T>(v.data + uint32_t(sizeof(T)) * i));
    return out;
  }
  static std::vector<uint32_t> Words(const std::vector<math::Vec3>& v) {
    std::vector<uint32_t> out;
    for (const math::Vec3& x : v) {
      for (float f : {float(x.x), float(x.y), float(x.z)}) out.push_back(std::bit_cast<uint32_t>(f));
    }
    return out;
  }
  std::vector<uint32_t> CircleWords(const AreaVector& v) {
    std::vector<uint32_t> out;
    const uint32_t words = uint32_t(sizeof(math::ContourCircle)) / 4;
    for (uint32_t i = 0; i < v.count * words; ++i) out.push_back(At<be<uint32_t>>(v.data + 4 * i));
    return out;
  }
  std::vector<uint32_t> EntryWords(uint32_t record) {
    std::vector<uint32_t> out;
    const AreaVector& v = Record(record).change_entries;
    for (uint32_t i = 0; i < v.count; ++i) {
      const AreaChangeEntry& e = At<AreaChangeEntry>(v.data + 8 * i);
      out.push_back(e.state);
      out.push_back(e.object);
    }
    return out;
  }

  // A ray whose polygon of arrival left is cast again along what it was, and ends on the same edge
  // as when it was first cast from its unit direction: the crossing may round by an ulp or two.
  static void ExpectSameRays(const std::vector<math::Vec3>& a, const std::vector<math::Vec3>& b) {
    ASSERT_EQ(a.size(), b.size());
    const auto ulps = [](float p, float q) {
      const auto ordered = [](float f) {
        const int32_t i = std::bit_cast<int32_t>(f);
        return i < 0 ? int64_t(INT32_MIN) - i : int64_t(i);
      };
      return std::abs(ordered(p) - ordered(q));
    };
    for (size_t i = 0; i < a.size(); ++i) {
      const math::Vec3f p = math::Load(a[i]), q = math::Load(b[i]);
      EXPECT_LE(std::max({ulps(p.x, q.x), ulps(p.y, q.y), ulps(p.z, q.z)}), kRayUlps)
          << "ray " << i << ": " << p.x << " " << p.y << " " << p.z << " against " << q.x << " " << q.y << " " << q.z;
    }
  }
  static constexpr int64_t kRayUlps = 4;

  void ExpectSameDerived(uint32_t room, const char* when) {
    SCOPED_TRACE(when);
    const uint32_t fresh = FromScratch(room);
    const uint32_t a = ForwardOrSelf(room), b = ForwardOrSelf(fresh);
    ASSERT_EQ(a == room, b == fresh) << "a derived outline on one side only";
    const AreaOutline& x = Outline(a);
    const AreaOutline& y = Outline(b);
    EXPECT_EQ(Words(Elements<math::Vec3>(x.vertices)), Words(Elements<math::Vec3>(y.vertices)));
    EXPECT_EQ(Elements<be<uint16_t>>(x.polygon_sizes), Elements<be<uint16_t>>(y.polygon_sizes));
    ExpectSameRays(Elements<math::Vec3>(x.vertex_rays), Elements<math::Vec3>(y.vertex_rays));
    EXPECT_EQ(Elements<be<uint16_t>>(x.ray_edges), Elements<be<uint16_t>>(y.ray_edges));
    EXPECT_EQ(CircleWords(x.polygon_circles), CircleWords(y.polygon_circles));
    EXPECT_EQ(x.change_first, y.change_first);
    EXPECT_EQ(EntryWords(room), EntryWords(fresh));
    if (a != room) {
      EXPECT_EQ(x.change_table, Record(room).change_entries.data);
    }
    Record(fresh).link_tables.count = 0;
    TableRecordRelease(fresh);
    core::HeapFreeLocked(fresh);
  }

  bool Contains(uint32_t record, float x, float y) {
    const math::Vec3 p{x, y, 0.0f};
    return TableRecordContainsPoint(record, &p) != 0;
  }
};

tarn::test::AreaLayoutOptions OneRoom(uint64_t seed, uint32_t obstacles) {
  tarn::test::AreaLayoutOptions o;
  o.seed = seed;
  o.rows = 1;
  o.columns = 1;
  o.room_size = 16.0f;
  o.holes = 1;
  o.obstacles = obstacles;
  o.separate_obstacles = true;
  o.link_objects = 0;
  return o;
}

TEST_F(DerivedOutlineSequenceTest, RemovalsBetweenMergedAndWaitingEntries) {
  const AreaLayout l = tarn::test::BuildAreaLayout(OneRoom(1, 4));
  const uint32_t room = l.rooms[0].record;
  const auto& o = l.obstacles;
  for (int i : {0, 1, 2}) SetActive(o[i], 1);
  EndFrame();
  ExpectSameDerived(room, "three merged");
  EXPECT_EQ(Outline(ForwardOrSelf(room)).polygon_sizes.count, 2u + 3u) << "outline, pillar, three obstacles";

  // The list reads {0, 2, 0, 1}: a removal between merged entries, a waiting one at the end.
  SetActive(o[1], 0);
  SetActive(o[3], 1);
  EXPECT_EQ(EntryWords(room), (std::vector<uint32_t>{0, o[0].object, 2, o[1].object, 0, o[2].object, 1, o[3].object}));
  EndFrame();
  ExpectSameDerived(room, "one removed, one added");

  // Removed and re-entered in one frame, and the first entry removed.
  SetActive(o[0], 0);
  SetActive(o[2], 0);
  SetActive(o[2], 1);
  EndFrame();
  ExpectSameDerived(room, "the first removed, one re-entered");

  for (const auto& x : o) SetActive(x, 0);
  EndFrame();
  ExpectSameDerived(room, "all removed");
  EXPECT_EQ(ForwardOrSelf(room), room) << "the record is its own outline again";
  EXPECT_EQ(Record(room).change_entries.count, 0u);
}

TEST_F(DerivedOutlineSequenceTest, WithdrawnEnteredAndWithdrawnAgainInOneFrame) {
  const AreaLayout l = tarn::test::BuildAreaLayout(OneRoom(6, 2));
  const uint32_t room = l.rooms[0].record;
  const auto& o = l.obstacles;
  SetActive(o[0], 1);
  SetActive(o[1], 1);
  EndFrame();
  SetActive(o[0], 0);
  SetActive(o[0], 1);
  EXPECT_EQ(EntryWords(room), (std::vector<uint32_t>{2, o[0].object, 0, o[1].object, 1, o[0].object}));
  SetActive(o[0], 0);
  EXPECT_EQ(EntryWords(room), (std::vector<uint32_t>{2, o[0].object, 0, o[1].object})) << "the new entry goes";
  EndFrame();
  EXPECT_EQ(EntryWords(room), (std::vector<uint32_t>{0, o[1].object}));
  EXPECT_TRUE(Contains(room, o[0].x, o[0].y));
  EXPECT_FALSE(Contains(room, o[1].x, o[1].y));
  ExpectSameDerived(room, "after the frame");
}

TEST_F(DerivedOutlineSequenceTest, FailedEntriesLeaveTheListAndTheAgent) {
  const AreaLayout l = tarn::test::BuildAreaLayout(OneRoom(2, 3));
  const uint32_t room = l.rooms[0].record;
  const auto& o = l.obstacles;
  for (const auto& x : o) SetActive(x, 1);
  EndFrame();
  // Obstacle 1 moves out of the room and leaves again; an entry of an object without an agent
  // waits beside it.
  At<math::Vec3>(At<objects::GameObject>(o[1].object).transform) = {100.0f, 100.0f, 0.0f};
  SetActive(o[1], 0);
  SetActive(o[1], 1);
  const uint32_t stray = NewCorner(4, 4);
  const uint32_t slot = AreaVectorEmplace(room + uint32_t(offsetof(TableRecord, change_entries)), 8);
  ASSERT_NE(slot, 0u);
  At<AreaChangeEntry>(slot) = {kChangeWaiting, stray};
  EndFrame();
  EXPECT_EQ(EntryWords(room), (std::vector<uint32_t>{0, o[0].object, 0, o[2].object}));
  EXPECT_EQ(At<AreaAgent>(o[1].agent).areas.count, 0u) << "the area left the failed obstacle's agent";
  ExpectSameDerived(room, "after the failed entries");
}

TEST_F(DerivedOutlineSequenceTest, ManyFramesOfAddsAndRemoves) {
  for (uint64_t seed = 3; seed < 13; ++seed) {
    const AreaLayout l = tarn::test::BuildAreaLayout(OneRoom(seed, 8));
    const uint32_t room = l.rooms[0].record;
    std::vector<bool> in(l.obstacles.size());
    uint64_t state = seed * 0x9E3779B97F4A7C15ull;
    for (int frame = 0; frame < 24; ++frame) {
      // One to three toggles a frame, by a small LCG of its own.
      for (int k = 0; k < 1 + frame % 3; ++k) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const uint32_t i = uint32_t(state >> 33) % uint32_t(l.obstacles.size());
        in[i] = !in[i];
        SetActive(l.obstacles[i], in[i] ? 1 : 0);
      }
      EndFrame();
      ExpectSameDerived(room, ("seed " + std::to_string(seed) + " frame " + std::to_string(frame)).c_str());
      for (uint32_t i = 0; i < l.obstacles.size(); ++i) {
        const auto& x = l.obstacles[i];
        EXPECT_EQ(Contains(room, x.x, x.y), !in[i]) << "seed " << seed << " frame " << frame << " obstacle " << i;
        EXPECT_TRUE(Contains(room, x.x + x.half + 0.125f, x.y)) << "beside obstacle " << i;
      }
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace tarn::areas
