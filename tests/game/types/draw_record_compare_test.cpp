// The draw-list order: the view plane in an object's space, the comparison's cases (priority,
// reach of both objects on the first record's box, ties, values that are not numbers), and the runtime library's
// sort with it over random draw lists, which ends in that order and never leaves the array.
#include "game/types/draw_record_compare.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/math/types.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/scene/draw_record.h"
#include "game/scene/mesh_set.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/search.h"
#include "orvix/memory/memory.h"
#include "tests/support/definition_fixture.h"

namespace tarn::test {
namespace {

using namespace types;
using orvix::be;

// Builds small scenes in guest memory and checks the draw order against values worked out on the
// host. Guest structures refer to one another by 32-bit address, so a scene is made from the
// inside out: boxes into a mesh set, the set into an object, the object into a record. The
// comparison and the sorts take no view argument; their results depend on the renderer behind the
// global pointer, so tests set the plane before comparing and put the pointer back after clearing
// it. The sort tests run the same list through the library's sort and DrawRecordsSort and compare
// where the records end.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The low and high corners in the object's own space, in x, y, z order.
struct Box {
  float lo[3], hi[3];
};

class DrawRecordCompareTest : public DefinitionTest {
 protected:
  void SetUp() override {
    DefinitionTest::SetUp();
    // The view matrix starts as zeros, so the plane is 0, 0, 0, 0 until SetPlane runs.
    renderer_ = Zeroed(sizeof(render::SceneRenderer));
    *render::g_renderer = renderer_;
  }
  // Returns a guest address. Fields a test does not fill in read as 0.
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  // The view matrix's plane column.
  void SetPlane(const float c[4]) {
    // Points are row vectors, so the plane is read down one column: a world point has the value
    // c[0]x + c[1]y + c[2]z + c[3]. With the plane 0, 0, 1, 0 that value is simply the world z.
    for (int i = 0; i < 4; ++i) At<render::SceneRenderer>(renderer_).view_matrix.m[i][1] = c[i];
  }
  uint32_t MeshSet(const std::vector<Box>& boxes) {
    // The parts follow the set's header in the same block, so the size grows with the number of
    // boxes. The count is stored in one byte, which limits a set to 255 boxes.
    const uint32_t set = Zeroed(uint32_t(offsetof(scene::MeshSet, parts) + boxes.size() * sizeof(scene::MeshPart)));
    At<scene::MeshSet>(set).part_count = uint8_t(boxes.size());
    for (uint32_t i = 0; i < boxes.size(); ++i) {
      const uint32_t resource = Zeroed(sizeof(scene::MeshResource));
      scene::MeshResource& r = At<scene::MeshResource>(resource);
      r.low_x = boxes[i].lo[0], r.low_y = boxes[i].lo[1], r.low_z = boxes[i].lo[2];
      r.high_x = boxes[i].hi[0], r.high_y = boxes[i].hi[1], r.high_z = boxes[i].hi[2];
      At<scene::MeshPart>(scene::MeshPartAddress(set, i)).resource = resource;
    }
    return set;
  }
  // The flags and the transform must agree: with kPositionOnly the address leads to a Vec3, with 0
  // to a full Matrix44.
  uint32_t Object(int8_t priority, uint32_t set, uint32_t flags, uint32_t transform) {
    const uint32_t object = Zeroed(sizeof(render::RenderObject));
    render::RenderObject& o = At<render::RenderObject>(object);
    o.flags = flags;
    o.mesh_set = set;
    o.transform = transform;
    // The field is an unsigned byte, so -2 is stored as 0xFE and keeps its meaning only if it is
    // read back as signed.
    o.held_byte = uint8_t(priority);
    return object;
  }
  uint32_t PositionObject(int8_t priority, uint32_t set, const float p[3]) {
    const uint32_t transform = Zeroed(sizeof(math::Vec3));
    At<math::Vec3>(transform) = {p[0], p[1], p[2]};
    return Object(priority, set, render::RenderObjectFlags::kPositionOnly, transform);
  }
  // rows[0..2] the axes, rows[3] the position (fourth floats 0, 0, 0, 1).
  uint32_t MatrixObject(int8_t priority, uint32_t set, const float rows[4][3]) {
    const uint32_t transform = Zeroed(sizeof(math::Matrix44));
    math::Matrix44& m = At<math::Matrix44>(transform);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 3; ++j) m.m[i][j] = rows[i][j];
      m.m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
    return Object(priority, set, 0, transform);
  }
  // The part index is not checked against the object's mesh set, which lets a test name a part the
  // set does not hold.
  uint32_t Record(uint32_t object, uint8_t part) {
    const uint32_t record = Zeroed(sizeof(scene::DrawRecord));
    At<scene::DrawRecord>(record).entry = object;
    At<scene::DrawRecord>(record).part = part;
    return record;
  }
  // Through the guest call path, as the sort calls it.
  int32_t Compare(uint32_t a, uint32_t b) {
    return bridge::GuestInvoke<int32_t>(TARN_GUEST_ADDRESS(DrawRecordCompare), a, b);
  }

  uint32_t renderer_ = 0;
};

TEST_F(DrawRecordCompareTest, TheLocalPlaneGivesThePlanesValueAtEachPointsWorldPosition) {
  const float c[4] = {1, 2, 3, 4};
  SetPlane(c);
  const uint32_t view = renderer_ + uint32_t(offsetof(render::SceneRenderer, view_matrix));
  // A quarter turn in x and y, a doubled z and an offset. With the plane 1, 2, 3, 4 the local
  // plane is 2, -1, 6, 24; the point (2, -5, 3) gives 4 + 5 + 18 + 24 = 51, the same as its world
  // position (10, -1, 13) gives.
  const float rows[4][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}, {5, -3, 7}};
  const float identity[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, -3, 7}};
  const uint32_t objects[] = {MatrixObject(0, 0, rows), MatrixObject(0, 0, identity), PositionObject(0, 0, rows[3])};
  const uint32_t out = Zeroed(16);
  const float points[][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, -5, 3}};
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE("object " + std::to_string(k));
    // The position-only object has no axes of its own, so its expected values come from the
    // identity rows with the same position.
    const float (&m)[4][3] = k == 0 ? rows : identity;
    ViewPlaneToObject(objects[k], out, view);
    const be<float>* plane = &At<be<float>>(out);
    for (const auto& p : points) {
      float world[3];
      for (int j = 0; j < 3; ++j) world[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
      const float expected = c[0] * world[0] + c[1] * world[1] + c[2] * world[2] + c[3];
      // Exact equality is possible because the inputs are small integers, which floats hold
      // without rounding.
      EXPECT_EQ(plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3], expected);
    }
  }
}

TEST_F(DrawRecordCompareTest, RecordsOrderByPriorityThenByHowFarEachReachesOnTheFirstRecordsBox) {
  const float depth[4] = {0, 0, 1, 0};
  const float against[4] = {0, 0, -1, 0};
  const float origin[3] = {0, 0, 0};
  const Box unit{{0, 0, 0}, {1, 1, 1}}, tall{{0, 0, 0}, {1, 1, 100}}, double_height{{0, 0, 0}, {1, 1, 2}};
  const Box across{{0, 0, -5}, {1, 1, 3}}, nan_box{{0, 0, kNaN}, {1, 1, kNaN}};
  struct Side {
    int8_t priority;
    Box box;
    float position[3];
  };
  // In "b is measured on a's box", a is tall at z 0 and b is a unit box at z 10. On a's box they
  // reach 100 and 110, so b goes first and the result is 1; with b as the first record its unit
  // box gives 11 against 1, so b still goes first. Had each been measured on its own box, 100
  // against 11 would put a first.
  struct Case {
    const char* name;
    const float* plane;
    Side a, b;
    // The results of Compare(a, b) and Compare(b, a). Different priorities give b's minus a's, so
    // 3 against -2 gives -5. Equal priorities give -1 when the first record reaches farther and 1
    // otherwise; a tie is therefore 1 in both directions, not 0.
    int32_t ab, ba;
  } cases[] = {
      {"higher priority first whatever the depth", depth, {3, unit, {0, 0, 0}}, {-2, tall, {0, 0, 50}}, -5, 5},
      {"the priority is signed", depth, {-1, tall, {0, 0, 0}}, {1, unit, {0, 0, 0}}, 2, -2},
      {"the farther first", depth, {0, unit, {0, 0, 10}}, {0, unit, {0, 0, 0}}, -1, 1},
      {"equal reaches on either box: 1 both ways", depth, {0, unit, {0, 0, 5}}, {0, double_height, {0, 0, 5}}, 1, 1},
      {"a reach that is no number: 1 both ways", depth, {0, nan_box, {0, 0, 0}}, {0, nan_box, {0, 0, 0}}, 1, 1},
      {"b is measured on a's box", depth, {0, tall, {0, 0, 0}}, {0, unit, {0, 0, 10}}, 1, -1},
      {"against the axis the lower first", against, {0, across, {0, 0, 0}}, {0, across, {0, 0, 1}}, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPlane(c.plane);
    const uint32_t a = Record(PositionObject(c.a.priority, MeshSet({c.a.box}), c.a.position), 0);
    const uint32_t b = Record(PositionObject(c.b.priority, MeshSet({c.b.box}), c.b.position), 0);
    EXPECT_EQ(Compare(a, b), c.ab);
    EXPECT_EQ(Compare(b, a), c.ba);
  }

  SetPlane(depth);
  {
    // b's z axis is -2: on the box from -5 to 3 it reaches 7 with its far corner, a 3; their near
    // corners would order them the other way (-9 against -5).
    SCOPED_TRACE("a box across the plane reaches with its far corner");
    const float flipped[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -2}, {0, 0, -3}};
    const uint32_t a = Record(PositionObject(0, MeshSet({across}), origin), 0);
    const uint32_t b = Record(MatrixObject(0, MeshSet({across}), flipped), 0);
    EXPECT_EQ(Compare(a, b), 1);
    EXPECT_EQ(Compare(b, a), -1);
  }
  SCOPED_TRACE("two parts of one object tie, both measured on the first one's box");
  // Both records share one object and so one local plane. Whichever box is used, the unit one or
  // the tall one, it gives both the same reach.
  const uint32_t object = PositionObject(0, MeshSet({unit, tall}), origin);
  const uint32_t near = Record(object, 0), far = Record(object, 1);
  EXPECT_EQ(Compare(near, far), 1);
  EXPECT_EQ(Compare(far, near), 1);

  SCOPED_TRACE("a part the set does not hold, or without a mesh, is measured at the origin");
  const uint32_t bare = MeshSet({unit});
  // The set still counts one part, but that part has no mesh resource and so no box to measure.
  At<scene::MeshPart>(scene::MeshPartAddress(bare, 0)).resource = 0;
  const float ahead[3] = {0, 0, 0.5f};
  // Part 2 is one past the set's parts 0 and 1. At the origin the first record reaches 0 and the
  // other, moved along z, 0.5, so the second goes first.
  EXPECT_EQ(Compare(Record(object, 2), Record(PositionObject(0, bare, ahead), 0)), 1) << "0 against 0.5";
  EXPECT_EQ(Compare(Record(PositionObject(0, bare, ahead), 0), Record(object, 2)), -1);

  SCOPED_TRACE("without a renderer the reaches tie");
  // With the renderer in place these would reach 1 and 1.5 and be ordered; only the cleared
  // pointer makes them tie.
  const uint32_t ahead_of = Record(PositionObject(0, MeshSet({unit}), ahead), 0);
  *render::g_renderer = 0;
  EXPECT_EQ(Compare(near, ahead_of), 1);
  EXPECT_EQ(Compare(ahead_of, near), 1);
  *render::g_renderer = renderer_;

  SCOPED_TRACE("a position alone reaches as far as identity axes at that position");
  const float at[3] = {3, -4, 6};
  const float identity[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, -4, 6}};
  // Sharing one set leaves the form of the transform as the only difference. Both reach 6 + 3 = 9.
  const uint32_t set = MeshSet({across});
  const uint32_t positioned = Record(PositionObject(0, set, at), 0);
  const uint32_t placed = Record(MatrixObject(0, set, identity), 0);
  EXPECT_EQ(Compare(positioned, placed), 1);
  EXPECT_EQ(Compare(placed, positioned), 1);
}

// Random lists of exact small integers: every reach is exact, ties are frequent.
class DrawListSortTest : public DrawRecordCompareTest {
 protected:
  // What the host expects of one part of one object, worked out apart from the code under test.
  struct Part {
    int priority;
    double reach;  // NaN for a box that is not a number
  };
  // The size of the border on either side of the sorted array, filled with kGuard so that a stray
  // write shows.
  static constexpr uint32_t kGuardBytes = 64;
  static constexpr uint8_t kGuard = 0xA5;
};

TEST_F(DrawListSortTest, TheSortEndsInPriorityThenReachOrderAndStaysInsideTheArray) {
  // A fixed seed, so a failing list comes back on the next run with the same standard library.
  std::mt19937 random(68);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int list = 0; list < 24; ++list) {
    // Lists 3, 7, 11, 15, 19 and 23 may hold NaN boxes. Lists 7 and 19 are also one-box lists, and
    // the reach order is not checked there.
    const bool with_nan = list % 4 == 3;
    // With one box for every part the reaches order the list; with many, each comparison measures
    // both records on its first record's box and only the two sorts' agreement is checked.
    const bool one_box = list % 3 == 1;
    // The first four lists have 0, 1, 2 and 3 records, which covers the empty and the shortest
    // arrays; the others have 2 to 400.
    const uint32_t count = list < 4 ? uint32_t(list) : uint32_t(uniform(2, 400));
    SCOPED_TRACE("list " + std::to_string(list) + " of " + std::to_string(count) + (with_nan ? ", with NaN" : "") + (one_box ? ", one box" : ""));
    float plane[4];
    for (float& p : plane) p = float(uniform(-2, 2));
    SetPlane(plane);

    // Objects: position-only or axes permuted with signs, three parts each.
    std::map<std::pair<uint32_t, uint32_t>, Part> parts;
    std::vector<std::pair<uint32_t, uint8_t>> choices;
    std::vector<Box> shared;
    for (int k = 0; k < 12; ++k) {
      float rows[4][3] = {};
      const int perm = uniform(0, 2);
      // Row i gets its single 1 or -1 in column (i + perm) % 3. With perm 1 the x axis lies along
      // y, y along z and z along x, so the reaches stay whole numbers.
      for (int i = 0; i < 3; ++i) rows[i][(i + perm) % 3] = float(uniform(0, 1) ? 1 : -1);
      for (float& p : rows[3]) p = float(uniform(-20, 20));
      const bool position_only = uniform(0, 1) == 0;
      if (position_only) {
        // PositionObject passes on only rows[3], so the axes used for the expected reach must
        // become the identity as well.
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) rows[i][j] = i == j ? 1.0f : 0.0f;
      }
      std::vector<Box> boxes(3);
      for (Box& b : boxes) {
        for (int j = 0; j < 3; ++j) {
          const int lo = uniform(-6, 6);
          b.lo[j] = float(lo);
          // The extent is 0 or more, so the high corner is never below the low one, and flat boxes
          // occur.
          b.hi[j] = float(lo + uniform(0, 6));
        }
        if (with_nan && uniform(0, 4) == 0) b.lo[2] = b.hi[2] = kNaN;
      }
      if (one_box) {
        // The first object's first box is kept for the whole list and given to all three parts of
        // all twelve objects.
        if (shared.empty()) shared.assign(3, boxes[0]);
        boxes = shared;
      }
      const int8_t priority = int8_t(uniform(-2, 2));
      const uint32_t set = MeshSet(boxes);
      const uint32_t object =
          position_only ? PositionObject(priority, set, rows[3]) : MatrixObject(priority, set, rows);
      for (uint8_t p = 0; p < 3; ++p) {
        // The plane in the object's space: n_i = axis_i · c, w = position · c + c3.
        double n[3], w = plane[3];
        for (int i = 0; i < 3; ++i) n[i] = rows[i][0] * plane[0] + rows[i][1] * plane[1] + rows[i][2] * plane[2];
        for (int j = 0; j < 3; ++j) w += rows[3][j] * plane[j];
        double reach = w;
        // The farthest corner can be found one axis at a time: a factor of -1 on a side from -5 to
        // 3 adds max(5, -3) = 5. With these ranges a reach that is a number stays within 194
        // either way, so floats hold it exactly too.
        for (int j = 0; j < 3; ++j) reach += std::max(n[j] * boxes[p].lo[j], n[j] * boxes[p].hi[j]);
        if (std::isnan(boxes[p].lo[2])) reach = std::numeric_limits<double>::quiet_NaN();
        parts[{object, p}] = {priority, reach};
        choices.push_back({object, p});
      }
    }

    const uint32_t block = Zeroed(count * sizeof(scene::DrawRecord) + 2 * kGuardBytes);
    // This also fills the records, so the fields not set below hold the same bytes throughout. Two
    // records with the same object and part are then identical, and swapping them cannot be seen.
    orvix::console::GuestMemset(block, kGuard, count * sizeof(scene::DrawRecord) + 2 * kGuardBytes);
    const uint32_t base = block + kGuardBytes;
    std::map<std::pair<uint32_t, uint32_t>, int> before;
    for (uint32_t i = 0; i < count; ++i) {
      // Drawn with repetition from 36 choices, so longer lists hold duplicates; the counts in
      // before keep track of them.
      const auto& [object, part] = choices[uniform(0, int(choices.size()) - 1)];
      scene::DrawRecord& r = At<scene::DrawRecord>(base + i * sizeof(scene::DrawRecord));
      r.entry = object;
      r.part = part;
      ++before[{object, part}];
    }
    // The draw lists' own sort, over a copy: it must leave every record where the library's sort does.
    const uint32_t bytes = count * uint32_t(sizeof(scene::DrawRecord));
    // The extra byte keeps the request above zero for the empty list.
    const uint32_t copy = Zeroed(bytes + 1);
    if (bytes != 0) std::memcpy(&At<uint8_t>(copy), &At<uint8_t>(base), bytes);
    // The library's sort calls the comparison by its guest address, while DrawRecordsSort is given
    // only the list and its length. Both work on the same starting bytes.
    orvix::console::GuestQsort(base, count, sizeof(scene::DrawRecord), TARN_GUEST_ADDRESS(DrawRecordCompare));
    DrawRecordsSort(copy, count);
    if (bytes != 0) {
      EXPECT_EQ(std::memcmp(&At<uint8_t>(copy), &At<uint8_t>(base), bytes), 0) << "the two sorts part ways";
    }

    for (uint32_t i = 0; i < kGuardBytes; ++i) {
      ASSERT_EQ(At<uint8_t>(block + i), kGuard) << "byte " << i << " before the array";
      ASSERT_EQ(At<uint8_t>(base + count * sizeof(scene::DrawRecord) + i), kGuard) << "byte " << i << " after it";
    }
    std::map<std::pair<uint32_t, uint32_t>, int> after;
    const Part* previous = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      const scene::DrawRecord& r = At<scene::DrawRecord>(base + i * sizeof(scene::DrawRecord));
      const auto key = std::make_pair(uint32_t(r.entry), uint32_t(r.part));
      // A record made of mixed halves or foreign bytes would give a pair that was never created.
      // The check comes before parts[key], which would otherwise add an empty entry.
      ASSERT_TRUE(parts.count(key)) << "record " << i << " is none of the list's";
      ++after[key];
      const Part& current = parts[key];
      if (previous != nullptr) {
        // Priority is compared before reach, so this must hold for all lists, including those with
        // NaN or with many boxes.
        ASSERT_GE(previous->priority, current.priority) << "record " << i;
        // Only one box makes reaches comparable across the whole list. A NaN ties with its
        // neighbours, so the numbers on either side of it need not be in order.
        if (!with_nan && one_box && previous->priority == current.priority) {
          ASSERT_GE(previous->reach, current.reach) << "record " << i;
        }
      }
      previous = &current;
    }
    // Comparing the counts catches a record that was lost or doubled, which the order checks alone
    // would let through.
    EXPECT_EQ(after, before) << "the sort only moves records";
  }
}

// Reaches of both zero signs and of either sign's extremes tie or order as the floats compare:
// the records end where the library's sort leaves them, measured on their own boxes and on one box
// for all (where the comparison orders priority and reach alone).
TEST_F(DrawListSortTest, ZerosOfBothSignsAndExtremeReachesSortAsTheLibrarysSortDoes) {
  // The plane's -0 components give -0 at the positive side of x and y and +0 at the negative; the
  // box's top in z, at or above its bottom, adds itself, and so does the object's height.
  const float plane[4] = {-0.0f, -0.0f, 1.0f, -0.0f};
  SetPlane(plane);
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  // Both zeros, values close to the largest float, the smallest denormals and both infinities.
  const std::vector<float> values = {-0.0f, 0.0f, 3.4e38f, -3.4e38f, 1e-45f, -1e-45f, kInfinity, -kInfinity};
  const uint32_t one_box = MeshSet({{{0, 0, -0.0f}, {1, 1, -0.0f}}});
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "one box, the heights apart" : "a box of each top");
    std::vector<uint32_t> objects;
    for (const float value : values) {
      const uint32_t set = shared ? one_box : MeshSet({{{0, 0, -3.4e38f}, {1, 1, value}}});
      // The sign of x and y decides the sign of the zero they add: 1 times -0 is -0, while -1
      // times -0 is +0.
      for (const float side : {1.0f, -1.0f}) {
        // The two ends of the signed byte are 255 apart, more than a signed byte can hold, so a
        // difference cut down to eight bits would order them wrongly.
        for (const int8_t priority : {int8_t(-128), int8_t(0), int8_t(127)}) {
          const float at[3] = {side, side, shared ? value : -0.0f};
          objects.push_back(PositionObject(priority, set, at));
        }
      }
    }
    constexpr uint32_t kCount = 70;
    const uint32_t bytes = kCount * uint32_t(sizeof(scene::DrawRecord));
    const uint32_t library = Zeroed(bytes), ours = Zeroed(bytes);
    for (uint32_t i = 0; i < kCount; ++i) {
      for (const uint32_t base : {library, ours}) {
        scene::DrawRecord& r = At<scene::DrawRecord>(base + i * sizeof(scene::DrawRecord));
        // There are 8 * 2 * 3 = 48 objects, and 7 shares no factor with 48. The first 48 records
        // therefore visit each object once in a scattered order, and the last 22 repeat the first
        // 22.
        r.entry = objects[(i * 7) % objects.size()];
        // The number makes each record's bytes unique, so the byte comparison also sees tied
        // records that changed places.
        r.first_index = i;
      }
    }
    orvix::console::GuestQsort(library, kCount, sizeof(scene::DrawRecord), TARN_GUEST_ADDRESS(DrawRecordCompare));
    DrawRecordsSort(ours, kCount);
    EXPECT_EQ(std::memcmp(&At<uint8_t>(ours), &At<uint8_t>(library), bytes), 0) << "the two sorts part ways";
  }
}

// Without a view every reach ties; the records move only as the library's sort moves them. A list
// on a read-only page is refused untouched.
TEST_F(DrawListSortTest, WithoutAViewAndOnAReadOnlyPageTheSortDoesWhatTheLibrarysDoes) {
  constexpr uint32_t kCount = 9;
  const float at[3] = {0, 0, 0};
  const uint32_t set = MeshSet({{{0, 0, 0}, {1, 1, 1}}});
  orvix::memory::Memory& memory = *orvix::memory::Memory::active();
  // The list gets a page of its own because its protection is changed later, which must not touch
  // other allocations.
  const uint32_t page = memory.ReserveFreeRange(0x40000000, 0x80000000, 0x10000, 0x10000, false);
  ASSERT_NE(page, 0u);
  ASSERT_TRUE(memory.Commit(page, 0x1000));
  const uint32_t library = Zeroed(kCount * sizeof(scene::DrawRecord));
  for (uint32_t i = 0; i < kCount; ++i) {
    for (const uint32_t base : {page, library}) {
      scene::DrawRecord& r = At<scene::DrawRecord>(base + i * sizeof(scene::DrawRecord));
      // Each call makes a new object, so the entries differ between the two lists. That is why the
      // results are compared by first_index and not byte by byte.
      r.entry = PositionObject(int8_t(i % 3), set, at);
      r.first_index = i;
    }
  }
  *render::g_renderer = 0;
  // Both sorts run while the pointer is cleared. Priorities 0, 1 and 2 still separate the records;
  // within one priority all of them tie.
  orvix::console::GuestQsort(library, kCount, sizeof(scene::DrawRecord), TARN_GUEST_ADDRESS(DrawRecordCompare));
  DrawRecordsSort(page, kCount);
  *render::g_renderer = renderer_;
  std::vector<uint32_t> ours, theirs;
  for (uint32_t i = 0; i < kCount; ++i) {
    ours.push_back(At<scene::DrawRecord>(page + i * sizeof(scene::DrawRecord)).first_index);
    theirs.push_back(At<scene::DrawRecord>(library + i * sizeof(scene::DrawRecord)).first_index);
  }
  EXPECT_EQ(ours, theirs);

  ASSERT_TRUE(memory.Protect(page, 0x1000, orvix::memory::kProtectRead));
  // Tried once with a view, starting at the second record, and once without a view on the whole
  // list, so both ways into the sort meet the read-only page.
  DrawRecordsSort(page + sizeof(scene::DrawRecord), kCount - 1);
  *render::g_renderer = 0;
  DrawRecordsSort(page, kCount);
  *render::g_renderer = renderer_;
  std::vector<uint32_t> after;
  for (uint32_t i = 0; i < kCount; ++i) after.push_back(At<scene::DrawRecord>(page + i * sizeof(scene::DrawRecord)).first_index);
  // The order left by the earlier sort is the reference, and reading it back is still allowed
  // under the read-only protection.
  EXPECT_EQ(after, ours) << "a read-only list is left as it lies";
  EXPECT_TRUE(memory.Release(page, 0x10000));
}

}  // namespace
}  // namespace tarn::test
