// The proximity queries through the VM's native call: the front insertion of each new best with
// the former front moved to the end, the strict range, the cone's ahead limit, slope and scaled
// radius, ranking by score or distance, the self word, and hostile records: dead handles, words
// that are no objects, NaN origins and axes, a candidate array that is also a result array.
#include "game/natives/proximity_query_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "game/math/object_transform.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "game/script/string_cell_pool.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectTypeBits;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class ProximityQueryTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    *script::g_string_cell_pool = script::StringCellPoolCreate();
    *script::g_handle_index_table = script::HandleIndexTableCreate();
    candidates_ = NewArray();
    objects_ = NewArray();
    distances_ = NewArray();
    scores_ = NewArray();
    query_ = NewZeroed(sizeof(QueryRecord));
    QueryRecord& q = Q();
    q.direction[0] = 1.0f;
    q.range = 10.0f;
    q.cone_slope = 0.5f;
    q.radius = 0.0f;
    q.self = 0xDEAD0000u;
    q.candidates = candidates_;
    q.out_objects = objects_;
    q.out_distances = distances_;
    q.out_scores = scores_;
    q.slot1 = q.slot2 = q.slot3 = QueryRecord::kOwnPosition;
  }
  void TearDown() override {
    *script::g_handle_index_table = 0;
    *script::g_string_cell_pool = 0;
    NativeTest::TearDown();
  }
  uint32_t NewArray() {
    const uint32_t handle = script::ScriptArrayCreate(4, 4, 0, 0);
    EXPECT_NE(handle, script::kScriptHandleNone);
    return handle;
  }
  QueryRecord& Q() { return At<QueryRecord>(query_); }
  // A placed object at p, with a matrix transform scaled by scale when scale is not 1.
  uint32_t Candidate(math::Vec3f p, float scale = 1.0f) {
    const uint32_t o = NewObject(ObjectTypeBits::kPlaced | (scale != 1.0f ? ObjectTypeBits::kFullTransform : 0u));
    if (scale != 1.0f) {
      math::Matrix44& m = At<math::Matrix44>(Object(o).transform);
      math::Store(m, {{{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, scale, 0}, {0, 0, 0, 1}}});
    }
    math::Store(VecAt(math::ObjectPositionPtr(o)), p);
    Add(o);
    return o;
  }
  void Add(uint32_t word) {
    const uint32_t a = script::HandleToEntry(candidates_);
    script::ArrayPush(a, script::ArrayRecord(a).count, word);
  }
  std::vector<uint32_t> Words(uint32_t handle) {
    const uint32_t a = script::HandleToEntry(handle);
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < script::ArrayRecord(a).count; ++i) out.push_back(script::ArrayGet(a, i));
    return out;
  }
  std::vector<float> Floats(uint32_t handle) {
    std::vector<float> out;
    for (uint32_t w : Words(handle)) out.push_back(std::bit_cast<float>(w));
    return out;
  }
  void Cone() { Call(TARN_GUEST_ADDRESS(NativeQueryObjectsInCone), {query_}); }
  void Sphere() { Call(TARN_GUEST_ADDRESS(NativeQueryObjectsInSphere), {query_}); }
  math::Vec3& VecAt(uint32_t address) { return At<math::Vec3>(address); }

  uint32_t candidates_ = 0, objects_ = 0, distances_ = 0, scores_ = 0, query_ = 0;
};

TEST_F(ProximityQueryTest, SphereSendsEachNewNearestToTheFrontAndTheFormerFrontToTheEnd) {
  const uint32_t a = Candidate({5, 0, 0}), b = Candidate({3, 0, 0}), c = Candidate({4, 0, 0}),
                 d = Candidate({1, 0, 0}), edge = Candidate({10, 0, 0}), far = Candidate({0, 11, 0});
  (void)edge;
  (void)far;
  Sphere();
  // a front; b new best (a to the end); c appended; d new best (b to the end); edge and far out.
  EXPECT_EQ(Words(objects_), (std::vector<uint32_t>{d, a, c, b}));
  EXPECT_EQ(Floats(distances_), (std::vector<float>{1, 5, 4, 3}));
  EXPECT_EQ(Floats(scores_), (std::vector<float>(4, kSphereScore)));
}

TEST_F(ProximityQueryTest, ResultsAreAppendedToWhatTheArraysHeldAndSelfIsSkippedByItsWordOnly) {
  script::ArrayPush(script::HandleToEntry(objects_), 0, 0x77u);
  const uint32_t me = Candidate({1, 0, 0});
  const uint32_t other = Candidate({2, 0, 0});
  Q().self = me;
  Add(NewZeroed(sizeof(objects::GameObject)));  // an object without a transform: skipped
  Sphere();
  EXPECT_EQ(Words(objects_), (std::vector<uint32_t>{other, 0x77u}));
  EXPECT_EQ(Words(distances_).size(), 1u) << "each array takes its own element";
}

TEST_F(ProximityQueryTest, ConeAcceptsBySlopeAndScaledRadiusAndRanksByScoreOrDistance) {
  const uint32_t on_axis = Candidate({8, 0, 0});   // score 0
  const uint32_t wide = Candidate({2, 2, 0});       // score 1: outside slope 0.5
  const uint32_t near = Candidate({4, 1, 0});       // score 0.25
  const uint32_t behind = Candidate({-2, 0, 0});    // along < limit
  const uint32_t scaled = Candidate({2, 2, 0}, 2.0f);  // radius 0.8 · 2: score (2 - 1.6) / 2
  (void)wide;
  (void)behind;
  Q().radius = 0.8f;
  Cone();
  // By score from the slope: on_axis (0.8 off by radius: -0.1) front; near (0.05) appended;
  // scaled (0.2) appended.
  const std::vector<uint32_t> by_score = Words(objects_);
  ASSERT_EQ(by_score.size(), 3u);
  EXPECT_EQ(by_score[0], on_axis);
  EXPECT_EQ(by_score[1], near);
  EXPECT_EQ(by_score[2], scaled);
  EXPECT_FLOAT_EQ(Floats(scores_)[0], -0.8f / 8.0f);
  EXPECT_FLOAT_EQ(Floats(scores_)[2], (std::sqrt(8.0f) * std::sqrt(0.5f) - 1.6f) / 2.0f);

  for (uint32_t h : {objects_, distances_, scores_}) script::ScriptArrayClear(script::HandleToEntry(h));
  Q().flags = QueryRecord::kRankByDistance;
  Cone();
  EXPECT_EQ(Words(objects_), (std::vector<uint32_t>{scaled, on_axis, near}))
      << "on_axis front, near new front, scaled new front; each old front to the end";
}

TEST_F(ProximityQueryTest, HostileRecordsLeaveTheResultArraysAlone) {
  Candidate({1, 0, 0});
  Add(0);
  Add(0xFFFFFFF0u);
  const uint32_t no_transform = NewObject(0);
  Add(no_transform);
  struct Case {
    const char* what;
    void (*spoil)(QueryRecord&, uint32_t dead);
  } cases[] = {
      {"dead candidates handle", [](QueryRecord& q, uint32_t dead) { q.candidates = dead; }},
      {"dead objects handle", [](QueryRecord& q, uint32_t dead) { q.out_objects = dead; }},
      {"dead distances handle", [](QueryRecord& q, uint32_t dead) { q.out_distances = dead; }},
      {"dead scores handle", [](QueryRecord& q, uint32_t dead) { q.out_scores = dead; }},
      {"no handle", [](QueryRecord& q, uint32_t) { q.out_scores = script::kScriptHandleNone; }},
      {"NaN origin", [](QueryRecord& q, uint32_t) { q.origin[1] = kNaN; }},
      {"NaN range", [](QueryRecord& q, uint32_t) { q.range = kNaN; }},
      {"zero range", [](QueryRecord& q, uint32_t) { q.range = 0.0f; }},
  };
  const uint32_t dead = NewArray();
  script::ScriptArrayDestroy(*script::g_handle_index_table, dead);
  for (const Case& c : cases) {
    const QueryRecord saved = Q();
    c.spoil(Q(), dead);
    Sphere();
    Cone();
    EXPECT_TRUE(Words(objects_).empty()) << c.what;
    EXPECT_TRUE(Words(distances_).empty()) << c.what;
    EXPECT_TRUE(Words(scores_).empty()) << c.what;
    Q() = saved;
  }
  struct Axis {
    const char* what;
    math::Vec3f axis;
    float slope;
  } axes[] = {{"NaN axis", {kNaN, 0, 0}, 0.5f}, {"zero axis", {0, 0, 0}, 0.5f}, {"NaN slope", {1, 0, 0}, kNaN}};
  for (const Axis& a : axes) {
    Q().direction[0] = a.axis.x;
    Q().direction[1] = a.axis.y;
    Q().direction[2] = a.axis.z;
    Q().cone_slope = a.slope;
    Cone();
    EXPECT_TRUE(Words(objects_).empty()) << a.what;
  }
  Call(TARN_GUEST_ADDRESS(NativeQueryObjectsInCone), {0u});
  Call(TARN_GUEST_ADDRESS(NativeQueryObjectsInSphere), {0xFFFFFFF0u});
}

TEST_F(ProximityQueryTest, ACandidateArrayThatIsAlsoTheResultArrayEnds) {
  const uint32_t a = Candidate({1, 0, 0}), b = Candidate({2, 0, 0});
  Q().out_objects = candidates_;
  Sphere();
  // a to the front (the old front, a, to the end), b appended; the rounds stop at the first count.
  EXPECT_EQ(Words(candidates_), (std::vector<uint32_t>{a, b, a, b}));
  EXPECT_EQ(Words(distances_).size(), 2u);
}

}  // namespace
}  // namespace tarn::natives
